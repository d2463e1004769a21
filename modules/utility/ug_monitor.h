// The debugging monitors "MIDI Monitor" and "Monitor". Both print text lines
// to their panel's text window as "prnt" messages in the DSP-to-GUI queue:
// the MIDI monitor one line per MIDI message; the signal monitor passes an
// audio signal through unchanged while it checks the stream states it
// receives against the samples, counts denormal samples and prints readings.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

// A text line built in place (no allocation on the audio thread). Numbers are
// formatted with the C locale's rules whatever the host's locale.
class MonitorLine {
public:
    static constexpr int kCapacity = 400;

    void Clear() { length_ = 0; }
    MonitorLine& Text(std::string_view text);
    MonitorLine& Text(std::u16string_view text);
    // printf-style integer formats ("%3d", "%02x", "%.3d", ...).
    MonitorLine& Int(const char* format, int64_t value);
    // %.<precision>f and %.<precision>g.
    MonitorLine& Fixed(double value, int precision);
    MonitorLine& General(double value, int precision);
    // "%01d:%02d+%05d " of a sample time at a sample rate.
    MonitorLine& TimePrefix(timestamp_t time, float sampleRate);
    // Breaks a line longer than `width` once: its first `width` characters, a
    // line feed and `indent` blanks, then the rest.
    void Wrap(int width, int indent);

    std::u16string_view View() const { return {text_, static_cast<size_t>(length_)}; }

private:
    char16_t text_[kCapacity];
    int length_ = 0;
};

class ug_midi_monitor : public ug_base {
public:
    enum Pin { PN_MIDI_IN, PN_CHANNEL, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;

    ug_midi_monitor() = default;
    ug_base* Create() override { return new ug_midi_monitor; }
    void ListPins(PlugDescriptionList& list) override;
    int Open() override;
    // [audio] A MIDI message is decoded and printed.
    void HandleEvent(WirebloomEvent* event) override;

    // The line printed for a message (without the final line feed), as the
    // module builds it.
    static void DecodeLine(MonitorLine& line, timestamp_t time, float sampleRate, int32_t size, const uint8_t* bytes);

protected:
    // [audio] Sends the text as one "prnt" message.
    void Print(std::u16string_view text);

    uint8_t midiIn_ = 0;
    int16_t channel_ = -1; // stored; every channel is printed
};

inline constexpr ModulePin ug_midi_monitor::kPins[] = {
    {PN_MIDI_IN, Bind<&ug_midi_monitor::midiIn_>, u"MIDI In", kPinIn, DT_MIDI, u"", u"", 0, u"MIDI Input Plug"},
    {PN_CHANNEL, Bind<&ug_midi_monitor::channel_>, u"Channel", kPinIn, DT_ENUM, u"-1", kMidiChannelList,
     IO_NON_LINEAR | IO_IGNORE_PROGRAM_CHANGE, u"MIDI Channel"},
};
WB_CHECK_PIN_TABLE(ug_midi_monitor::kPins, ug_midi_monitor::kPinCount);
inline constexpr ModuleDescriptor ug_midi_monitor::kType{"MIDI Monitor", 477, 292, MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW,
                                                         kPins};

class ug_monitor : public ug_midi_monitor {
public:
    enum Pin {
        PN_SIGNAL_IN = ug_midi_monitor::kPinCount,
        PN_SIGNAL_OUT,
        PN_PRINT_TIME,
        PN_PRINT_STAT_CHANGES,
        PN_PRINT_TICK,
        PN_DISP_MODE,
        PN_USE_TRACE,
        PN_OVERLOAD_TEST,
        kPinCount
    };
    static const ModulePin kOwnPins[];
    static const std::array<ModulePin, kPinCount> kPins;
    static const ModuleDescriptor kType;
    enum DisplayMode { DM_FUNC_LIST, DM_FUNC_CHANGES, DM_IN_VOLTAGE, DM_DENORMAL_COUNT };
    static constexpr int32_t kNoStateYet = -1000;
    static constexpr int32_t kNoStateReported = -1001;

    ug_monitor();
    ug_base* Create() override { return new ug_monitor; }
    void ListPins(PlugDescriptionList& list) override;
    int Open() override;
    // [audio]
    void HandleEvent(WirebloomEvent* event) override;
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    void PassThrough(int offset, int count) noexcept;
    void OnTick();
    void OnPeriodicPrint();

    int32_t DenormalCount() const { return denormalCount_; }

    // Message body of a MIDI message for this module (no time, no line feed).
    static void DecodeBody(MonitorLine& line, int32_t size, const uint8_t* bytes);

protected:
    // [audio] The overload test's stall of the audio thread.
    virtual void Stall(int milliseconds);

private:
    void PrintTime(timestamp_t time);
    void SchedulePeriodicPrint(timestamp_t from);

    int16_t displayMode_ = DM_IN_VOLTAGE;
    int32_t shownState_ = ST_STOP;
    float* signalIn_ = nullptr;
    float* signalOut_ = nullptr;
    int32_t denormalCount_ = 0;
    int32_t printedDenormalCount_ = -1;
    bool printStatChanges_ = true;
    bool printTick_ = false; // stored, no effect
    bool useTrace_ = false;  // stored, no effect
    int32_t printPeriod_ = 0;
    double printTime_ = 0.0;
    int32_t refreshedState_ = ST_STOP;
    int32_t tickPeriod_ = 0;
    float printedVoltage_ = 0.0f;
    float lastSample_ = 0.0f;
    int32_t inputState_ = kNoStateYet;
    bool overloadTest_ = false;
    bool printPending_ = false;
};

inline constexpr ModulePin ug_monitor::kOwnPins[] = {
    {PN_SIGNAL_IN, Bind<&ug_monitor::signalIn_>, u"Signal in", kPinIn, DT_AUDIO, u"0", u"", IO_LINEAR_INPUT,
     u"Signal to Monitor, passed direct through to Output"},
    {PN_SIGNAL_OUT, Bind<&ug_monitor::signalOut_>, u"Signal Out", kPinOut, DT_AUDIO},
    {PN_PRINT_TIME, Bind<&ug_monitor::printTime_>, u"Print Time", kPinIn, DT_DOUBLE, u"0", u"", IO_MINIMISED,
     u"Time in seconds between debug window printouts. (0 for none"},
    {PN_PRINT_STAT_CHANGES, Bind<&ug_monitor::printStatChanges_>, u"Print Input Stat Changes", kPinIn, DT_BOOL, u"1",
     u"", IO_MINIMISED, u"Print changes in input status to debug window"},
    {PN_PRINT_TICK, Bind<&ug_monitor::printTick_>, u"Print 'tick' processing", kPinIn, DT_BOOL, u"0", u"", IO_MINIMISED,
     u"Prints debug info for every processed sample (passthru routine)"},
    {PN_DISP_MODE, Bind<&ug_monitor::displayMode_>, u"Disp Mode", kPinIn, DT_ENUM, u"2",
     u"Func List, Func Changes, In Voltage, Denormal Count"},
    {PN_USE_TRACE, Bind<&ug_monitor::useTrace_>, u"Use Trace Window", kPinIn, DT_BOOL, u"0", u"", IO_MINIMISED,
     u"Prints debug info to C++ trace window"},
    {PN_OVERLOAD_TEST, Bind<&ug_monitor::overloadTest_>, u"Engine Overload test", kPinIn, DT_BOOL, u"0", u"",
     IO_MINIMISED, u"Overloads audio engine briefly when pressed"},
};

inline constexpr std::array<ModulePin, ug_monitor::kPinCount> ug_monitor::kPins =
    JoinRows(ug_midi_monitor::kPins, kOwnPins);
WB_CHECK_PIN_TABLE(ug_monitor::kPins, ug_monitor::kPinCount);
inline constexpr ModuleDescriptor ug_monitor::kType{"Monitor", 420, 324, MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW, kPins};
