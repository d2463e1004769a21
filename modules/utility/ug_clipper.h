// "Clipper" limits an audio signal to the window between "Lo Limit" and "Hi
// Limit"; the "Hi Limit" test comes first, so with the limits crossed an
// input above Hi gives Hi and one below Lo gives Lo.
#pragma once

#include "engine/ug_base.h"

class ug_clipper : public ug_base {
public:
    enum Pin { PN_SIGNAL_IN, PN_HI_LIMIT, PN_LO_LIMIT, PN_SIGNAL_OUT };

    ug_clipper() = default;
    ug_base* Create() override { return new ug_clipper; }
    void ListPins(PlugDescriptionList& list) override;
    int Open() override;
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;

    // [audio] Process functions.
    void ProcessStreaming(int offset, int count) noexcept;
    void ProcessStatic(int offset, int count) noexcept;

private:
    float* inputPtr_ = nullptr;
    float* outputPtr_ = nullptr;
    float* hiPtr_ = nullptr;
    float* loPtr_ = nullptr;
};
