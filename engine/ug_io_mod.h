// ug_io_mod ("IO Mod"): a container's boundary module. Its outputs stand for
// the container's inputs, so they do not count as drivers of what they feed,
// and the hidden sources of unconnected inputs live on it. Its one job at run
// time is to announce, once at the start, the default value of every input
// it feeds; then it sleeps.
#pragma once

#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

class ug_io_mod : public ug_base {
public:
    enum Pin { PN_SPARE, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;
    ug_io_mod();
    ug_base* Create() override { return new ug_io_mod(); }
    // The auto-duplicated "Spare" pin; its plugs come from the document.
    void ListPins(PlugDescriptionList& list) override;
    // Engine start: sleeps when idle and posts itself notification 1 at its
    // clock, which transmits every changed (default-value) output.
    int Open() override;
};

inline constexpr ModulePin ug_io_mod::kPins[] = {
    {PN_SPARE, kUnbound, u"Spare", kPinIn, DT_AUDIO, u"0", u"",
     IO_NON_LINEAR | IO_AUTO_RENAME | IO_AUTO_DUPLICATE | IO_CONTAINER_IO | IO_IO_PLUG,
     u"Connection to modules outside (at higher level of structure)"},
};
WB_CHECK_PIN_TABLE(ug_io_mod::kPins, ug_io_mod::kPinCount);
inline constexpr ModuleDescriptor ug_io_mod::kType{"IO Mod", 404, 0,
                                                   MTF_CARRIED_BIT1 | MTF_IO_MODULE | MTF_STRUCTURE_VIEW, kPins};
