// "Delay" and "Delay2": circular-buffer delay lines with feedback, a
// modulation input that scales the delay time and optional linear
// interpolation. When the input stops streaming the line runs on until it has
// drained to silence, then its output turns static and it sleeps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

class ug_delay : public ug_base {
public:
    enum Pin { PN_IN, PN_MODULATION, PN_OUT, PN_DELAY_TIME, PN_INTERPOLATE, PN_FEEDBACK, kPinCount };
    // The table of both delay lines, with the texts in which "Delay2"
    // differs: the range of "Modulation" and the default length of the line.
    // Defined below the class, as are the table and the descriptor of
    // "Delay", which it makes.
    static constexpr std::array<ModulePin, kPinCount> DelayPins(const char16_t* modulationDefault,
                                                                const char16_t* modulationRange,
                                                                const char16_t* modulationHint,
                                                                const char16_t* timeDefault);
    static const std::array<ModulePin, kPinCount> kPins;
    static const ModuleDescriptor kType;
    // The longest line, in seconds.
    static constexpr int kMaxSeconds = 10;

    ug_delay() = default;
    ug_base* Create() override { return new ug_delay; }
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    void ListPins(PlugDescriptionList& list) override;
    // Engine start.
    int Open() override;

    // Allocates a line of the delay time (contents lost); set-up, and on a
    // change of "Delay Time (secs)".
    void AllocateBuffer();
    void SetReadOffset(float modulation);

    template <bool Interpolate, bool ModulationRuns, bool FeedbackRuns>
    void Process(int offset, int count) noexcept;
    void ProcessDrain(int offset, int count) noexcept;

    int32_t BufferLength() const { return length_; }
    int32_t ReadOffset() const { return readOffset_; }
    // The bytes the line holds: what Open reserved, or a longer line made
    // since.
    std::size_t LineBytes() const { return static_cast<std::size_t>(capacity_) * sizeof(float); }

protected:
    float modulationBase_ = 0.5f;
    float delayTime_ = 0.25f;

private:
    bool Runs(int pin) const { return GetPlug(pin)->GetState() == ST_RUN; }
    void ChooseProcess();
    int32_t LongestLine() const;
    // The line for a delay time, in samples.
    int32_t LineLength(float seconds) const;
    // Whether "Delay Time (secs)" can take a new value once the engine runs:
    // a wire or a patch parameter (the panel, host automation, programs)
    // drives it. A value the project stores reaches it from the container's
    // IO module, which drives nothing.
    bool TimeCanChange() const;
    // The delay time as the engine will give it to the plug.
    float OpeningTime() const;
    void Reserve(int32_t samples);

    float* inPtr_ = nullptr;
    float* modulationPtr_ = nullptr;
    float* outPtr_ = nullptr;
    float* feedbackPtr_ = nullptr;
    bool interpolate_ = false;
    // Room made at Open: the line of the delay time when that cannot change,
    // else the longest line (kMaxSeconds at the sample rate), so that a new
    // time never allocates on the audio thread. The line in use is its first
    // length_ samples.
    std::unique_ptr<float[]> buffer_;
    int32_t capacity_ = 0;
    int32_t length_ = 0;
    int32_t write_ = 0;
    int32_t readOffset_ = 1;
    float fraction_ = 0.0f;
    float feedback_ = 0.0f;
    float lastOutput_ = 0.0f;
    process_func_ptr inner_ = nullptr;
};

constexpr std::array<ModulePin, ug_delay::kPinCount> ug_delay::DelayPins(const char16_t* modulationDefault,
                                                                         const char16_t* modulationRange,
                                                                         const char16_t* modulationHint,
                                                                         const char16_t* timeDefault) {
    return {{
        {PN_IN, Bind<&ug_delay::inPtr_>, u"Signal In", kPinIn, DT_AUDIO, u"", u"", IO_LINEAR_INPUT},
        {PN_MODULATION, Bind<&ug_delay::modulationPtr_>, u"Modulation", kPinIn, DT_AUDIO, modulationDefault,
         modulationRange, IO_NON_LINEAR, modulationHint},
        {PN_OUT, Bind<&ug_delay::outPtr_>, u"Signal Out", kPinOut, DT_AUDIO},
        {PN_DELAY_TIME, Bind<&ug_delay::delayTime_>, u"Delay Time (secs)", kPinIn, DT_FLOAT, timeDefault, u"",
         IO_MINIMISED, u"Max delay time in Seconds. Limited to maximum 10s."},
        {PN_INTERPOLATE, Bind<&ug_delay::interpolate_>, u"Interpolate Output", kPinIn, DT_BOOL, u"0", u"", IO_MINIMISED,
         u"Provides smoother modulation of delay time, but increases CPU load"},
        {PN_FEEDBACK, Bind<&ug_delay::feedbackPtr_>, u"Feedback", kPinIn, DT_AUDIO, u"0", u"10,0,10,0", IO_NON_LINEAR},
    }};
}

inline constexpr std::array<ModulePin, ug_delay::kPinCount> ug_delay::kPins =
    DelayPins(u"5", u"5,-5,5,-5", u"Varies the delay time dynamically ( -5V to +5V )", u"0.25");
WB_CHECK_PIN_TABLE(ug_delay::kPins, ug_delay::kPinCount);
inline constexpr ModuleDescriptor ug_delay::kType{"Delay", 417, 32829, MTF_STRUCTURE_VIEW, kPins};

class ug_delay2 : public ug_delay {
public:
    static constexpr auto kPins =
        DelayPins(u"10", u"10,0,10,0", u"Varies the delay time dynamically ( 0 to 10V )", u"1.0");
    static constexpr ModuleDescriptor kType{"Delay2", 517, 317, MTF_STRUCTURE_VIEW, kPins};
    ug_delay2() {
        modulationBase_ = 1.0f;
        delayTime_ = 1.0f; // the pin's default, so that Open sizes the line right
    }
    ug_base* Create() override { return new ug_delay2; }
    void ListPins(PlugDescriptionList& list) override;
};
WB_CHECK_PIN_TABLE(ug_delay2::kPins, ug_delay2::kPinCount);
