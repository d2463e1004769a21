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
    static constexpr int kControllers = 4;
    static constexpr int kOutputs = 6; // aftertouch, bender, four controllers
    // One "Type" input and one "Controller" output a controller.
    enum Pin {
        PN_MIDI_IN,
        PN_CHANNEL,
        PN_TYPE0,
        PN_AFTERTOUCH = PN_TYPE0 + kControllers,
        PN_BENDER,
        PN_CONTROLLER0,
        kPinCount = PN_CONTROLLER0 + kControllers,
    };
    static constexpr const char16_t* kTypeDefaults[kControllers] = {u"1", u"2", u"3", u"4"};
    static constexpr const char16_t* kTypeHint = u"Choose which MIDI controller you want converted to a Voltage output";
    static const ModulePin kInputPins[];
    static const std::array<ModulePin, kPinCount> kPins;
    static const ModuleDescriptor kType;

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

inline constexpr ModulePin ug_midi_controllers::kInputPins[] = {
    {PN_MIDI_IN, Bind<&ug_midi_controllers::midiIn>, u"MIDI In", kPinIn, DT_MIDI, u"0"},
    {PN_CHANNEL, Bind<&ug_midi_controllers::midiChannel>, u"Channel", kPinIn, DT_ENUM, u"-1", kMidiChannelList,
     IO_NON_LINEAR | IO_IGNORE_PROGRAM_CHANGE, u"MIDI Channel"},
};

inline constexpr std::array<ModulePin, ug_midi_controllers::kPinCount> ug_midi_controllers::kPins = [] {
    constexpr auto types = BindElements<&ug_midi_controllers::type_, 0, kControllers>();
    std::array<ModulePin, kPinCount> rows{};
    for (const ModulePin& row : kInputPins)
        rows[row.pin] = row;
    for (int n = 0; n < kControllers; ++n)
        rows[PN_TYPE0 + n] = {PN_TYPE0 + n,        types[n],      u"Type",  kPinIn, DT_ENUM, kTypeDefaults[n],
                              kControllerNameText, IO_NON_LINEAR, kTypeHint};
    rows[PN_AFTERTOUCH] = {PN_AFTERTOUCH, kUnbound, u"Aftertouch", kPinOut, DT_AUDIO};
    rows[PN_BENDER] = {PN_BENDER, kUnbound, u"Bender", kPinOut, DT_AUDIO};
    for (int n = 0; n < kControllers; ++n)
        rows[PN_CONTROLLER0 + n] = {PN_CONTROLLER0 + n, kUnbound, u"Controller", kPinOut, DT_AUDIO};
    return rows;
}();
WB_CHECK_PIN_TABLE(ug_midi_controllers::kPins, ug_midi_controllers::kPinCount);
inline constexpr ModuleDescriptor ug_midi_controllers::kType{"Controllers", 431, 292, MTF_STRUCTURE_VIEW, kPins};
