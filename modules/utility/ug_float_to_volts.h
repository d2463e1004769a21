// "FloatToVolts": a float value pin as an audio voltage of the same number
// of volts, optionally smoothed by a short linear ramp. Its pins come from
// the type's constant pin table; BindHostControl points the plugs at the
// members.
// [audio] Except ListPins, OnPlugsCreated, BindHostControl and Open, which run on
// the GUI side when the engine starts, before the first block.
#pragma once

#include "engine/ramp_output.h"
#include "engine/ug_base.h"

class ug_float_to_volts : public ug_base {
public:
    enum Pin { PN_SMOOTHING, PN_FLOAT_IN, PN_VOLTS_OUT };
    enum Smoothing : int16_t { kNone = 0, kFast = 1, kSmooth = 2 };

    ug_float_to_volts();
    ug_base* Create() override { return new ug_float_to_volts; }
    // [audio]
    void Resume() override;
    // [audio] A new "Float In" value ramps the output to it.
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    int Open() override;
    void BindHostControl(int32_t pinIndex, UPlug* plug) override;

    void ProcessRamp(int offset, int count) noexcept;
    // The ramp length for a change at `time` (0 at the engine's start).
    int32_t RampLength(timestamp_t time) const;

private:
    float floatIn_ = 0.0f;
    RampOutput output_;
    int16_t smoothing_ = kSmooth;
};
