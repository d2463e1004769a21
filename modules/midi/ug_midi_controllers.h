// "Controllers": channel pressure, pitch bend and four selectable MIDI
// controllers (14-bit with their LSB partners) as control voltages. Each new
// value is reached through a short linear ramp; the module writes its six
// outputs only while a ramp or a one-sub-block static countdown runs, and
// sleeps otherwise. Messages of every channel act.
// [audio]
#pragma once

#include <array>
#include <cstdint>

#include "engine/dsp_helpers.h"
#include "engine/ramp_output.h"
#include "engine/ug_midi_device.h"
#include "catalogue/module_descriptor.h"

class ug_midi_controllers : public ug_midi_device {
public:
    static constexpr ModuleDescriptor kType{"Controllers", 431, 292, MTF_STRUCTURE_VIEW};
    enum Pin { PN_MIDI_IN, PN_CHANNEL, PN_TYPE0, PN_AFTERTOUCH = 6, PN_BENDER, PN_CONTROLLER0 };
    static constexpr int kControllers = 4;
    static constexpr int kOutputs = 6; // aftertouch, bender, four controllers

    ug_midi_controllers() = default;
    ug_base* Create() override { return new ug_midi_controllers; }
    void ListPins(PlugDescriptionList& list) override;
    int Open() override;
    // [audio]
    void Resume() override;
    void OnMidi(int32_t size, const uint8_t* bytes) override;
    // Process function: writes the ramps and countdowns, sleeps when none runs.
    void ProcessOutputs(int offset, int count) noexcept;

    // The ramp length for a sample rate: a sixtieth of a second.
    static int32_t RampLength(float sampleRate) { return static_cast<int32_t>(sampleRate) / 60; }

private:
    void MoveOutput(int output, float value);

    std::array<int16_t, kControllers> type_{1, 2, 3, 4}; // controller numbers, -1 none
    std::array<MidiValue14, kControllers> value_{};
    std::array<RampOutput, kOutputs> outputs_{};
};
