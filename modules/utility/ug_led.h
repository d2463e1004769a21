// "LED Indicator" and "Peak Meter": measure an audio signal and publish a
// number on "patchValue", which the module's patch parameter carries to the
// panel lamp or bar graph. Values leave at most six times a second (the lamp
// also lights at once); the timer stops once the input has become static.
#pragma once

#include <cstdint>

#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

class ug_led : public ug_base {
public:
    enum Pin {
        PN_SIGNAL_IN,
        PN_THRESHOLD,
        PN_APPEARANCE,
        PN_MIDI_IN,
        PN_MIDI_OUT,
        PN_PATCH_VALUE,
        PN_PATCH_VALUE_OUT,
        PN_SHOW_TITLE,
    };
    // The last rows of both types: "patchValue" (bound to the module's patch
    // parameter), the panel's view of it and a panel setting.
    static constexpr ModulePin kPanelPins[] = {
        {PN_PATCH_VALUE, u"patchValue", kPinOut, DT_FLOAT, u"0", u"",
         IO_IGNORE_PROGRAM_CHANGE | IO_PRIVATE | IO_PARAMETER_BOUND},
        {PN_PATCH_VALUE_OUT, u"patchValue", kPinOut, DT_FLOAT, u"", u"",
         IO_IGNORE_PROGRAM_CHANGE | IO_PRIVATE | IO_GUI_PIN | IO_PARAMETER_BOUND},
        {PN_SHOW_TITLE, u"Show Title On Panel", kPinIn, DT_BOOL, u"1", u"", IO_PRIVATE | IO_GUI_PIN},
    };
    static constexpr ModulePin kOwnPins[] = {
        {PN_SIGNAL_IN, u"Signal in", kPinIn, DT_AUDIO, u"0", u"", IO_LINEAR_INPUT, u"Input signal"},
        {PN_THRESHOLD, u"Threshold", kPinIn, DT_AUDIO, u"3.333", u"100, 0, 10, 0", IO_LINEAR_INPUT,
         u"Voltage where light switches on"},
        {PN_APPEARANCE, u"Appearance", kPinIn, DT_ENUM, u"0", u"LED", IO_PRIVATE, u"Not currently Used"},
        {PN_MIDI_IN, u"MIDI In", kPinIn, DT_MIDI, u"0", u"", IO_PRIVATE},
        {PN_MIDI_OUT, u"MIDI Out", kPinOut, DT_MIDI, u"", u"", IO_PRIVATE},
    };
    static constexpr auto kPins = JoinRows(kOwnPins, kPanelPins);
    static_assert(PinRowsInOrder(kPins));
    static constexpr ModuleDescriptor kType{"LED Indicator", 449, 32829, MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW, kPins};
    enum Mode : int16_t { MODE_LED = 0, MODE_PEAK_METER = 1 };

    ug_led();
    ug_base* Create() override { return new ug_led; }
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    void ListPins(PlugDescriptionList& list) override;
    int Open() override;

    void LedSamples(int offset, int count) noexcept;
    void PeakSamples(int offset, int count) noexcept;
    void LedTick();
    void PeakTick();

    int32_t TimerPeriod() const { return timerPeriod_; }
    bool TimerRunning() const { return timerRunning_; }

protected:
    void Publish();
    void PostTick(timestamp_t time);

    int16_t mode_ = MODE_LED;
    int16_t response_ = 0; // peak meter: 0 Decibel, 1 Linear
    float* signalIn_ = nullptr;
    float* threshold_ = nullptr;
    float patchValue_ = 0.0f;
    float level_ = 0.0f;
    float lastSent_ = 0.0f;
    bool inputStatic_ = false;
    bool timerRunning_ = false;
    process_func_ptr sampleRoutine_ = nullptr;
    ug_func timerRoutine_ = nullptr;
    int32_t timerPeriod_ = 1;
};

class ug_peak_meter : public ug_led {
public:
    enum Pin { PN_SIGNAL_IN, PN_RESPONSE, PN_MIDI_IN, PN_MIDI_OUT, PN_DUMMY, PN_PATCH_VALUE };
    static_assert(static_cast<int>(PN_PATCH_VALUE) == ug_led::PN_PATCH_VALUE);
    static constexpr ModulePin kOwnPins[] = {
        {PN_SIGNAL_IN, u"Signal in", kPinIn, DT_AUDIO, u"0", u"", IO_LINEAR_INPUT, u"Input signal"},
        {PN_RESPONSE, u"Response", kPinIn, DT_ENUM, u"0", u"Decibel, Linear"},
        {PN_MIDI_IN, u"MIDI In", kPinIn, DT_MIDI, u"0", u"", IO_PRIVATE},
        {PN_MIDI_OUT, u"MIDI Out", kPinOut, DT_MIDI, u"", u"", IO_PRIVATE},
        {PN_DUMMY, u"Dummy", kPinIn, DT_BOOL, u"0", u"", IO_PRIVATE},
    };
    static constexpr auto kPins = JoinRows(kOwnPins, ug_led::kPanelPins);
    static_assert(PinRowsInOrder(kPins));
    static constexpr ModuleDescriptor kType{"Peak Meter", 460, 32829, MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW, kPins};

    ug_peak_meter() { mode_ = MODE_PEAK_METER; }
    ug_base* Create() override { return new ug_peak_meter; }
    void ListPins(PlugDescriptionList& list) override;
};
