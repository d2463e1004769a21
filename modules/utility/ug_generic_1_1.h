// ug_generic_1_1: the base of modules that turn one audio input into one
// audio output sample by sample. The base declares "Signal in" and "Signal
// Out", passes the input's stream state on to the output and swaps between a
// streaming and a static routine; a subclass supplies only SubProcess.
// Also here: "Inverter", "Rectifier", "Denormal Detector" and "Denormal
// Cleaner", which add nothing but their per-sample work.
// [audio] Except ListPins, OnPlugsCreated, BindHostControl and Open, which run on
// the GUI side when the engine starts, before the first block.
#pragma once

#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

class ug_generic_1_1 : public ug_base {
public:
    enum Pin { PN_IN, PN_OUT, kPinCount };
    static const ModulePin kPins[];

    void ListPins(PlugDescriptionList& list) override;
    // Engine start: the streaming routine, then the base Open.
    int Open() override;
    // [audio] The output follows the input's state.
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    // [audio] Count samples of "Signal in" from offset into "Signal Out".
    virtual void SubProcess(int offset, int count) noexcept = 0;

    void ProcessStreaming(int offset, int count) noexcept;
    void ProcessStatic(int offset, int count) noexcept;

protected:
    float* input_ = nullptr;
    float* output_ = nullptr;
};

inline constexpr ModulePin ug_generic_1_1::kPins[] = {
    {PN_IN, Bind<&ug_generic_1_1::input_>, u"Signal in", kPinIn, DT_AUDIO, u"0", u"", IO_NON_LINEAR},
    {PN_OUT, Bind<&ug_generic_1_1::output_>, u"Signal Out", kPinOut, DT_AUDIO},
};
WB_CHECK_PIN_TABLE(ug_generic_1_1::kPins, ug_generic_1_1::kPinCount);

// -x.
class ug_inverter : public ug_generic_1_1 {
public:
    static constexpr ModuleDescriptor kType{"Inverter", 426, 144, MTF_STRUCTURE_VIEW, kPins};
    ug_base* Create() override { return new ug_inverter; }
    void SubProcess(int offset, int count) noexcept override;
};

// |x|, computed in double precision.
class ug_rectifier : public ug_generic_1_1 {
public:
    static constexpr ModuleDescriptor kType{"Rectifier", 451, 303, MTF_STRUCTURE_VIEW, kPins};
    ug_base* Create() override { return new ug_rectifier; }
    void SubProcess(int offset, int count) noexcept override;
};

// 5.0 for a sample whose bits 20..30 are clear while bits 0..19 are not, else 0.
class ug_denormal_detect : public ug_generic_1_1 {
public:
    static constexpr ModuleDescriptor kType{"Denormal Detector", 505, 324, MTF_STRUCTURE_VIEW, kPins};
    ug_base* Create() override { return new ug_denormal_detect; }
    void SubProcess(int offset, int count) noexcept override;
};

// +0.0 for a sample whose bits 20..30 are clear, else the sample unchanged.
class ug_denormal_stop : public ug_generic_1_1 {
public:
    static constexpr ModuleDescriptor kType{"Denormal Cleaner", 504, 324, MTF_STRUCTURE_VIEW, kPins};
    ug_base* Create() override { return new ug_denormal_stop; }
    void SubProcess(int offset, int count) noexcept override;
};
