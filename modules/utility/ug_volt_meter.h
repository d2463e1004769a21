// Modules that turn an audio signal into a slower value: "Volt Meter" (a
// running average or mean square for a panel readout), "Voltage To List" (an
// item of the wired list chosen from the input voltage, with hysteresis) and
// "VoltsToFloat" (a level-meter reading sent as a float at a chosen rate).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/ug_base.h"
#include "platform/classlib/cstring.h"
#include "catalogue/module_descriptor.h"

class ug_volt_meter : public ug_base {
public:
    enum Pin {
        PN_SIGNAL_IN,
        PN_MODE,
        PN_UPDATE_RATE,
        PN_MIDI_IN,
        PN_MIDI_OUT,
        PN_PATCH_VALUE,
        PN_PATCH_VALUE_OUT,
        kPinCount
    };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;
    enum Mode : int16_t { MODE_DC = 0, MODE_AC_RMS = 1 };

    ug_volt_meter();
    ug_base* Create() override { return new ug_volt_meter; }
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    void ListPins(PlugDescriptionList& list) override;
    int Open() override;

    void AverageDc(int offset, int count) noexcept;
    void AverageRms(int offset, int count) noexcept;
    void OnTimer();

    float Average() const { return average_; }
    bool TimerRunning() const { return timerRunning_; }

private:
    void ChooseAveraging();
    int32_t Period();

    int16_t mode_ = MODE_DC;
    int16_t updateRate_ = 0;
    float* signalIn_ = nullptr;
    bool inputStatic_ = false;
    bool timerRunning_ = false;
    float average_ = 0.0f;
    float patchValue_ = 0.0f;
    process_func_ptr averaging_ = nullptr;
    float lastSent_ = 0.0f;
};

inline constexpr ModulePin ug_volt_meter::kPins[] = {
    {PN_SIGNAL_IN, Bind<&ug_volt_meter::signalIn_>, u"Signal in", kPinIn, DT_AUDIO, u"0", u"", IO_LINEAR_INPUT,
     u"Input signal"},
    {PN_MODE, Bind<&ug_volt_meter::mode_>, u"Mode", kPinIn, DT_ENUM, u"0", u"DC,AC RMS", IO_MINIMISED,
     u"Choose between DC Average Voltage, or AC RMS Voltage Readout"},
    {PN_UPDATE_RATE, Bind<&ug_volt_meter::updateRate_>, u"Update Rate", kPinIn, DT_ENUM, u"0", u"Regular=2, Fast=5",
     IO_MINIMISED, u"Chooses how often the display is updated"},
    {PN_MIDI_IN, kUnbound, u"MIDI In", kPinIn, DT_MIDI, u"0", u"", IO_PRIVATE},
    {PN_MIDI_OUT, kUnbound, u"MIDI Out", kPinOut, DT_MIDI, u"", u"", IO_PRIVATE},
    {PN_PATCH_VALUE, Bind<&ug_volt_meter::patchValue_>, u"patchValue", kPinOut, DT_FLOAT, u"0", u"",
     IO_IGNORE_PROGRAM_CHANGE | IO_PRIVATE | IO_PARAMETER_BOUND},
    {PN_PATCH_VALUE_OUT, kUnbound, u"patchValue", kPinOut, DT_FLOAT, u"", u"",
     IO_IGNORE_PROGRAM_CHANGE | IO_PRIVATE | IO_GUI_PIN | IO_PARAMETER_BOUND},
};
WB_CHECK_PIN_TABLE(ug_volt_meter::kPins, ug_volt_meter::kPinCount);
inline constexpr ModuleDescriptor ug_volt_meter::kType{"Volt Meter", 500, 32828, MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW,
                                                       kPins};

class ug_voltage_to_enum : public ug_base {
public:
    enum Pin { PN_SIGNAL_IN, PN_LIST_OUT, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;

    ug_voltage_to_enum();
    ug_base* Create() override { return new ug_voltage_to_enum; }
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    void ListPins(PlugDescriptionList& list) override;
    // Reads the list in effect on the document module's "List Out" plug,
    // which its document twin answers.
    int Open() override;

    // Set-up: takes the items of an enum-list text; Open calls it with the
    // list of the input "List Out" is wired to.
    void LoadList(const CString& listText);
    void Streaming(int offset, int count) noexcept;

    int16_t CurrentValue() const { return current_; }
    float LowerBound() const { return lower_; }
    float UpperBound() const { return upper_; }

private:
    void ChooseItem(timestamp_t time, float x);

    float* signalIn_ = nullptr;
    float lower_ = 0.0f;
    float upper_ = 0.0f;
    int16_t current_ = 0;
    float itemCount_ = 0.0f;
    std::vector<int16_t> items_;
};

inline constexpr ModulePin ug_voltage_to_enum::kPins[] = {
    {PN_SIGNAL_IN, Bind<&ug_voltage_to_enum::signalIn_>, u"Signal in", kPinIn, DT_AUDIO, u"0", u"", IO_LINEAR_INPUT,
     u"Input signal"},
    {PN_LIST_OUT, Bind<&ug_voltage_to_enum::current_>, u"List Out", kPinOut, DT_ENUM, u"0"},
};
WB_CHECK_PIN_TABLE(ug_voltage_to_enum::kPins, ug_voltage_to_enum::kPinCount);
inline constexpr ModuleDescriptor ug_voltage_to_enum::kType{"Voltage To List", 499, 299, MTF_STRUCTURE_VIEW, kPins};

class ug_volts_to_float : public ug_base {
public:
    // Pin indices of the constant pin table.
    enum Pin { PN_VOLTS_IN, PN_RESPONSE, PN_UPDATE_RATE, PN_FLOAT_OUT };
    enum Response : int16_t {
        R_DB_VU,
        R_DB_PPM,
        R_DB_PEAK,
        R_DB_HEADROOM,
        R_VOLTS_DC_FAST,
        R_VOLTS_DC_AVERAGE,
        R_VOLTS_RMS,
    };

    ug_volts_to_float();
    ug_base* Create() override { return new ug_volts_to_float; }
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    int Open() override;
    // Set-up: points a plug made from the pin table at its member.
    void BindHostControl(int32_t pinIndex, UPlug* plug) override;

    void DetectPeak(int offset, int count) noexcept;
    void DetectAverage(int offset, int count) noexcept;
    void DetectRms(int offset, int count) noexcept;
    void OnTimer();

    int32_t Period() const { return period_; }
    float Level() const { return level_; }

private:
    void SetCoefficients();
    void ComputePeriod();

    int16_t response_ = R_DB_PEAK;
    int16_t updateRate_ = 10;
    float* voltsIn_ = nullptr;
    float floatOut_ = 0.0f;
    bool inputStatic_ = false;
    bool timerRunning_ = false;
    process_func_ptr detector_ = nullptr;
    ug_func timerRoutine_ = nullptr;
    int32_t period_ = 0;
    float attack_ = 0.0f;
    float release_ = 0.0f;
    float level_ = 0.0f;
    float meanSquare_ = 0.0f;
    float meanSquareCoefficient_ = 0.0f;
    float lastSent_ = 0.0f;
};
