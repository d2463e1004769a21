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
    static constexpr ModuleDescriptor kType{"LED Indicator", 449, 32829, MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW};
    enum Pin { PN_SIGNAL_IN, PN_THRESHOLD, PN_APPEARANCE, PN_MIDI_IN, PN_MIDI_OUT, PN_PATCH_VALUE };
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
    static constexpr ModuleDescriptor kType{"Peak Meter", 460, 32829, MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW};
    enum Pin { PN_SIGNAL_IN, PN_RESPONSE, PN_MIDI_IN, PN_MIDI_OUT, PN_DUMMY, PN_PATCH_VALUE };

    ug_peak_meter() { mode_ = MODE_PEAK_METER; }
    ug_base* Create() override { return new ug_peak_meter; }
    void ListPins(PlugDescriptionList& list) override;
};
