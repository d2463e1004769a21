// "Clipper" limits an audio signal to the window between "Lo Limit" and "Hi
// Limit"; the "Hi Limit" test comes first, so with the limits crossed an
// input above Hi gives Hi and one below Lo gives Lo.
#pragma once

#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

class ug_clipper : public ug_base {
public:
    enum Pin { PN_SIGNAL_IN, PN_HI_LIMIT, PN_LO_LIMIT, PN_SIGNAL_OUT, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;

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

inline constexpr ModulePin ug_clipper::kPins[] = {
    {PN_SIGNAL_IN, Bind<&ug_clipper::inputPtr_>, u"Signal In", kPinIn, DT_AUDIO, u"0", u"", IO_NON_LINEAR},
    {PN_HI_LIMIT, Bind<&ug_clipper::hiPtr_>, u"Hi Limit", kPinIn, DT_AUDIO, u"5", u"", IO_NON_LINEAR,
     u"Clips any input signal above this voltage"},
    {PN_LO_LIMIT, Bind<&ug_clipper::loPtr_>, u"Lo Limit", kPinIn, DT_AUDIO, u"-2", u"-100, 0, 0, -10", IO_NON_LINEAR,
     u"Clips any input signal below this voltage"},
    {PN_SIGNAL_OUT, Bind<&ug_clipper::outputPtr_>, u"Signal Out", kPinOut, DT_AUDIO},
};
WB_CHECK_PIN_TABLE(ug_clipper::kPins, ug_clipper::kPinCount);
inline constexpr ModuleDescriptor ug_clipper::kType{"Clipper", 419, 317, MTF_STRUCTURE_VIEW, kPins};
