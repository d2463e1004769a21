// ug_io_mod ("IO Mod"): a container's boundary module. Its outputs stand for
// the container's inputs, so they do not count as drivers of what they feed,
// and the hidden sources of unconnected inputs live on it.
#pragma once

#include "engine/ug_base.h"

class ug_io_mod : public ug_base {
public:
    ug_io_mod();
    ug_base* Create() override { return new ug_io_mod(); }
    int Open() override;
};
