// "Monostable": one logic pulse of a set length ("Pulse Length", 10 V = 1 s)
// for each rising edge of "Signal in". The pulse starts at the edge's sample
// and ends at the sample its length gives; both changes are reported as
// ST_STATIC. A rising edge during a pulse is ignored.
// [audio] Except ListPins, OnPlugsCreated, BindHostControl and Open, which run on
// the GUI side when the engine starts, before the first block.
#pragma once

#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

class ug_monostable : public ug_base {
public:
    enum Pin { PN_IN, PN_PULSE_LENGTH, PN_OUT, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;

    ug_base* Create() override { return new ug_monostable; }
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    void ListPins(PlugDescriptionList& list) override;
    int Open() override;

    void ProcessSignal(int offset, int count) noexcept;
    // [audio] At the module's clock.
    void Trigger();
    void EndPulse();
    void SendStaticOutput();

    timestamp_t PulseEndTime() const { return pulseEnd_; }

private:
    // Writes the output level while the input keeps its logic state; returns
    // the samples written and triggers at a crossing.
    int ScanInput(const float* in, float* out, int n);

    float* input_ = nullptr;
    float* output_ = nullptr;
    static constexpr timestamp_t kNoPulseEnd = ~timestamp_t{0};
    timestamp_t pulseEnd_ = kNoPulseEnd;
    bool inputState_ = false;
    float outputLevel_ = 0.0f;
    state_type inputStreamState_ = ST_STOP;
};

inline constexpr ModulePin ug_monostable::kPins[] = {
    {PN_IN, Bind<&ug_monostable::input_>, u"Signal in", kPinIn, DT_AUDIO, u"0", u"", IO_NON_LINEAR},
    {PN_PULSE_LENGTH, kUnbound, u"Pulse Length", kPinIn, DT_AUDIO, u"0.1", u"", IO_NON_LINEAR, u"10 Volt = 1 Second"},
    {PN_OUT, Bind<&ug_monostable::output_>, u"Signal Out", kPinOut, DT_AUDIO},
};
WB_CHECK_PIN_TABLE(ug_monostable::kPins, ug_monostable::kPinCount);
inline constexpr ModuleDescriptor ug_monostable::kType{"Monostable", 489, 325, MTF_STRUCTURE_VIEW, kPins};
