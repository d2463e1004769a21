// "LED Indicator" and "Peak Meter": measure an audio signal and publish a
// number on "patchValue", which the module's patch parameter carries to the
// panel lamp or bar graph. Values leave at most six times a second (the lamp
// also lights at once); the timer stops once the input has become static.
#pragma once

#include <cstdint>

#include <array>

#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

// Serves both module types: mode_ selects the routines in Open, and the rest of the control flow
// is shared. Pin indexes used in the shared code must therefore mean the same plug in both pin
// tables.
class ug_led : public ug_base {
public:
    // The order must match the rows of kPins: five own rows, then the three panel rows.
    enum Pin {
        PN_SIGNAL_IN,
        PN_THRESHOLD,
        PN_APPEARANCE,
        PN_MIDI_IN,
        PN_MIDI_OUT,
        PN_PATCH_VALUE,
        PN_PATCH_VALUE_OUT,
        PN_SHOW_TITLE,
        kPinCount
    };
    // The last rows of both types: "patchValue" (bound to the module's patch
    // parameter), the panel's view of it and a panel setting.
    static const ModulePin kPanelPins[];
    static const ModulePin kOwnPins[];
    static const std::array<ModulePin, kPinCount> kPins;
    static const ModuleDescriptor kType;
    enum Mode : int16_t { MODE_LED = 0, MODE_PEAK_METER = 1 };

    ug_led();
    ug_base* Create() override { return new ug_led; }
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    // Each type needs its own override, because kPins is a static member and its name is resolved
    // in the class that contains the function.
    void ListPins(PlugDescriptionList& list) override;
    int Open() override;

    // Looks for the first sample above the threshold at the same position and publishes right
    // there if the lamp was off.
    void LedSamples(int offset, int count) noexcept;
    // Only raises level_; publishing is left to PeakTick.
    void PeakSamples(int offset, int count) noexcept;
    // Publishes the period's result if it differs from the last one, then clears level_ for the
    // next period.
    void LedTick();
    // Converts level_ to the display scale and moves lastSent_ toward it, with a limited fall.
    void PeakTick();

    int32_t TimerPeriod() const { return timerPeriod_; }
    bool TimerRunning() const { return timerRunning_; }

protected:
    // Sends ten times lastSent_ at the module's clock, so callers must update lastSent_ first: a
    // lit lamp sends 1000, a full display value of 1.0 sends 10.
    void Publish();
    // Queues timerRoutine_, so Open must have chosen it before the first call.
    void PostTick(timestamp_t time);

    // Read in Open only, so it has to be set by then.
    int16_t mode_ = MODE_LED;
    int16_t response_ = 0; // peak meter: 0 Decibel, 1 Linear
    float* signalIn_ = nullptr;
    // Bound by the LED's pin table only; it stays null in a peak meter, so PeakSamples and
    // PeakTick must not read it.
    float* threshold_ = nullptr;
    float patchValue_ = 0.0f;
    // LED: 0 or 100 for the current period. Peak meter: the highest sample so far, on the input's
    // own scale.
    float level_ = 0.0f;
    // The last published value before the factor of ten; for the peak meter also the position from
    // which the display moves on.
    float lastSent_ = 0.0f;
    // Tells LedTick that the input was already not running at the tick before; PeakTick does not
    // use it.
    bool inputStatic_ = false;
    // True while a tick is queued, which keeps a state change from starting a second chain of
    // ticks.
    bool timerRunning_ = false;
    // Kept so that the routine can be put back after DoNothing or SleepWhenIdle has taken its
    // place.
    process_func_ptr sampleRoutine_ = nullptr;
    ug_func timerRoutine_ = nullptr;
    int32_t timerPeriod_ = 1;
};

inline constexpr ModulePin ug_led::kPanelPins[] = {
    {PN_PATCH_VALUE, Bind<&ug_led::patchValue_>, u"patchValue", kPinOut, DT_FLOAT, u"0", u"",
     IO_IGNORE_PROGRAM_CHANGE | IO_PRIVATE | IO_PARAMETER_BOUND},
    {PN_PATCH_VALUE_OUT, kUnbound, u"patchValue", kPinOut, DT_FLOAT, u"", u"",
     IO_IGNORE_PROGRAM_CHANGE | IO_PRIVATE | IO_GUI_PIN | IO_PARAMETER_BOUND},
    {PN_SHOW_TITLE, kUnbound, u"Show Title On Panel", kPinIn, DT_BOOL, u"1", u"", IO_PRIVATE | IO_GUI_PIN},
};

inline constexpr ModulePin ug_led::kOwnPins[] = {
    {PN_SIGNAL_IN, Bind<&ug_led::signalIn_>, u"Signal in", kPinIn, DT_AUDIO, u"0", u"", IO_LINEAR_INPUT,
     u"Input signal"},
    {PN_THRESHOLD, Bind<&ug_led::threshold_>, u"Threshold", kPinIn, DT_AUDIO, u"3.333", u"100, 0, 10, 0",
     IO_LINEAR_INPUT, u"Voltage where light switches on"},
    {PN_APPEARANCE, kUnbound, u"Appearance", kPinIn, DT_ENUM, u"0", u"LED", IO_PRIVATE, u"Not currently Used"},
    {PN_MIDI_IN, kUnbound, u"MIDI In", kPinIn, DT_MIDI, u"0", u"", IO_PRIVATE},
    {PN_MIDI_OUT, kUnbound, u"MIDI Out", kPinOut, DT_MIDI, u"", u"", IO_PRIVATE},
};

inline constexpr std::array<ModulePin, ug_led::kPinCount> ug_led::kPins = JoinRows(kOwnPins, kPanelPins);
WB_CHECK_PIN_TABLE(ug_led::kPins, ug_led::kPinCount);
inline constexpr ModuleDescriptor ug_led::kType{"LED Indicator", 449, 32829, MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW,
                                                kPins};

// Adds no processing of its own: it selects the peak routines through mode_ and replaces the LED's
// five own pin rows with a Response choice and fillers.
class ug_peak_meter : public ug_led {
public:
    enum Pin { PN_SIGNAL_IN, PN_RESPONSE, PN_MIDI_IN, PN_MIDI_OUT, PN_DUMMY, PN_PATCH_VALUE };
    // Publish, compiled in the base, sends on ug_led::PN_PATCH_VALUE, so that index has to be 5
    // here too; PN_DUMMY fills the row that keeps it there.
    static_assert(static_cast<int>(PN_PATCH_VALUE) == ug_led::PN_PATCH_VALUE);
    static const ModulePin kOwnPins[];
    static const std::array<ModulePin, ug_led::kPinCount> kPins;
    static const ModuleDescriptor kType;

    ug_peak_meter() { mode_ = MODE_PEAK_METER; }
    ug_base* Create() override { return new ug_peak_meter; }
    void ListPins(PlugDescriptionList& list) override;
};

inline constexpr ModulePin ug_peak_meter::kOwnPins[] = {
    {PN_SIGNAL_IN, Bind<&ug_peak_meter::signalIn_>, u"Signal in", kPinIn, DT_AUDIO, u"0", u"", IO_LINEAR_INPUT,
     u"Input signal"},
    {PN_RESPONSE, Bind<&ug_peak_meter::response_>, u"Response", kPinIn, DT_ENUM, u"0", u"Decibel, Linear"},
    {PN_MIDI_IN, kUnbound, u"MIDI In", kPinIn, DT_MIDI, u"0", u"", IO_PRIVATE},
    {PN_MIDI_OUT, kUnbound, u"MIDI Out", kPinOut, DT_MIDI, u"", u"", IO_PRIVATE},
    {PN_DUMMY, kUnbound, u"Dummy", kPinIn, DT_BOOL, u"0", u"", IO_PRIVATE},
};

// Five own rows plus the three shared panel rows give the same eight as the LED.
inline constexpr std::array<ModulePin, ug_led::kPinCount> ug_peak_meter::kPins = JoinRows(kOwnPins, ug_led::kPanelPins);
WB_CHECK_PIN_TABLE(ug_peak_meter::kPins, ug_led::kPinCount);
inline constexpr ModuleDescriptor ug_peak_meter::kType{"Peak Meter", 460, 32829, MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW,
                                                       kPins};
