// Segment envelopes. ug_envelope_base holds the gate logic (sustain hold and
// release), the segment sequencing, the running level scaled by "Overall
// Level", the time keeping inside a sub-block and sleeping while the output is
// constant. ug_envelope adds segments that ramp linearly to a target level at
// a rate given in volts. "ADSR" (ug_adsr) and "8 Stage Env" (ug_8_stage) are
// ug_envelopes with three and eight segments.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/ug_control.h"
#include "catalogue/module_descriptor.h"

class ug_envelope_base : public ug_control {
public:
    ug_envelope_base();
    // [audio] A reused voice restarts from 0 and re-reads the gate.
    void Resume() override;
    // Engine start.
    int Open() override;

    // [audio] The operations below.
    virtual void StartSegment() = 0;
    virtual void NextSegment();
    void HandleGate(float gate);

    // Process functions.
    void RunBlock(int offset, int count) noexcept;
    void ScanGate(int offset, int count) noexcept;
    // RunBlock of several envelopes at once (engine/lanes.h): those in a
    // linear segment that goes on past the span share lanes, the others run
    // RunBlock alone.
    static void RunBlockLanes(ug_base* const* lanes, int laneCount, int width, int offset, int count) noexcept;

    // Segment functions: each writes its samples from offset and advances the
    // clock by the samples it finished.
    void SegmentIdle(int offset, int count) noexcept;
    void SegmentStatic(int offset, int count) noexcept;
    void SegmentHold(int offset, int count) noexcept;
    void SegmentLinear(int offset, int count) noexcept;
    void SegmentLinearOverall(int offset, int count) noexcept;

    // Why a curve rests where it does, for tests.
    int CurrentSegment() const { return curSegment_; }
    float Level() const { return level_; }

protected:
    using segment_func = void (ug_envelope_base::*)(int offset, int count);
    template <typename T>
    void SetSegmentFunction(void (T::*f)(int, int)) {
        segmentFunction_ = static_cast<segment_func>(f);
    }
    // The end segment, held within the segments that exist.
    int EndSegment() const;
    void SelectRunBlock();
    bool Streams(int pin) const { return pin >= 0 && GetPlug(pin)->GetState() == ST_RUN; }
    float PresentValue(const float* buffer) const { return buffer[BlockPosition()]; }
    // "Overall Level" at sample i of a segment call: the sample when it
    // streams, else the value stored when the segment started.
    void ResumeGate();

    int16_t sustainSegment_ = 0;
    int16_t endSegment_ = 0;
    int16_t curSegment_ = 7;
    int16_t segmentCount_ = 8;
    int32_t remaining_ = 0;
    float step_ = 0.0f;
    float level_ = 0.0f;
    float scaledStep_ = 0.0f;
    float scaledLevel_ = 0.0f;
    float overallLevel_ = 0.0f;
    float targetLevel_ = 0.0f;
    int outPin_ = -1;
    int gatePin_ = -1;
    int overallPin_ = -1;
    segment_func segmentFunction_ = &ug_envelope_base::SegmentIdle;
    bool gateState_ = false;
    bool released_ = true;
    float* outPtr_ = nullptr;
    float* overallPtr_ = nullptr;
    float* gatePtr_ = nullptr;

private:
    // What a linear segment keeps after m samples from `out` whose scaled
    // level ended at `ramp`.
    void FinishLinear(float* out, int m, float ramp);
    template <int W>
    static void LinearLanes(ug_envelope_base* const* lanes, int laneCount, int offset, int count);
    template <int W>
    static void LinearGroup(ug_envelope_base* const* lanes, int laneCount, int offset, int count);
    static void LinearLanes8(ug_envelope_base* const* lanes, int laneCount, int offset, int count);
};

class ug_envelope : public ug_envelope_base {
public:
    static constexpr int kMaxSegments = 8;
    static constexpr int kMaxPins = 21;

    ug_envelope();
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    void StartSegment() override;

    // The per-sample step for a rate input: a 10 V change takes
    // 2^((V * 1200 - 8000) / 1200) seconds.
    float RateToStep(float rate) const;
    static float SegmentSeconds(float rate);

    void SegmentFollow(int offset, int count) noexcept;
    void SegmentRate(int offset, int count) noexcept;
    void SegmentRateMovingTarget(int offset, int count) noexcept;

protected:
    void RunRate(int offset, int count, bool movingTarget);
    // Each segment's fixed target level and the pins of its rate and level.
    float fixedLevel_[kMaxSegments] = {};
    int ratePin_[kMaxSegments] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int levelPin_[kMaxSegments] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // Sample pointers of the audio pins, by pin index.
    float* pins_[kMaxPins] = {};
    float sampleRate_ = 44100.0f;
};

class ug_adsr : public ug_envelope {
public:
    enum Pin { PN_GATE, PN_ATTACK, PN_DECAY, PN_SUSTAIN, PN_RELEASE, PN_OVERALL, PN_OUT, kPinCount };
    // The audio pins are served by pins_, by pin index.
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;
    ug_adsr();
    ug_base* Create() override { return new ug_adsr; }
    void ListPins(PlugDescriptionList& list) override;
    int Open() override;
};

inline constexpr ModulePin ug_adsr::kPins[] = {
    {PN_GATE, BindAt<&ug_adsr::pins_, PN_GATE>, u"Gate", kPinIn, DT_AUDIO, u"1", u"", IO_NON_LINEAR,
     u"Triggers the Attack phase when greater then 0 V "},
    {PN_ATTACK, BindAt<&ug_adsr::pins_, PN_ATTACK>, u"Attack", kPinIn, DT_AUDIO, u"0", u"", IO_NON_LINEAR,
     u"Controls the rate of the attack, 0 V is quickest, 10 V slowest"},
    {PN_DECAY, BindAt<&ug_adsr::pins_, PN_DECAY>, u"Decay", kPinIn, DT_AUDIO, u"5", u"", IO_NON_LINEAR,
     u"The Decay rate"},
    {PN_SUSTAIN, BindAt<&ug_adsr::pins_, PN_SUSTAIN>, u"Sustain", kPinIn, DT_AUDIO, u"7", u"", IO_NON_LINEAR,
     u"The 'hold' level, while the gate is high (key is down)"},
    {PN_RELEASE, BindAt<&ug_adsr::pins_, PN_RELEASE>, u"Release", kPinIn, DT_AUDIO, u"4", u"", IO_NON_LINEAR,
     u"The Release rate"},
    {PN_OVERALL, BindAt<&ug_adsr::pins_, PN_OVERALL>, u"Overall Level", kPinIn, DT_AUDIO, u"10", u"", IO_NON_LINEAR,
     u"Controls the overall output level.  Handy for adding Velocity sensitivity"},
    {PN_OUT, BindAt<&ug_adsr::pins_, PN_OUT>, u"Signal Out", kPinOut, DT_AUDIO, u"0"},
};
WB_CHECK_PIN_TABLE(ug_adsr::kPins, ug_adsr::kPinCount);
static_assert(std::size(ug_adsr::kPins) <= ug_envelope::kMaxPins, "ug_adsr::kPins: more pins than pins_ holds");
inline constexpr ModuleDescriptor ug_adsr::kType{"ADSR", 402, 144, MTF_STRUCTURE_VIEW, kPins};

// The "Rate n" and "Level n" rows of the eight segments, in pairs, from pin
// `firstPin` on, bound to `members` in row order.
constexpr std::array<ModulePin, 2 * ug_envelope::kMaxSegments> EightStageSegmentPins(
    std::int32_t firstPin, const std::array<PinMember, 2 * ug_envelope::kMaxSegments>& members) {
    constexpr const char16_t* kRateNames[] = {u"Rate 0", u"Rate 1", u"Rate 2", u"Rate 3",
                                              u"Rate 4", u"Rate 5", u"Rate 6", u"Rate 7"};
    constexpr const char16_t* kLevelNames[] = {u"Level 0", u"Level 1", u"Level 2", u"Level 3",
                                               u"Level 4", u"Level 5", u"Level 6", u"Level 7"};
    constexpr const char16_t* kRateDefaults[] = {u"2", u"5", u"6", u"3", u"6", u"6", u"6", u"6"};
    constexpr const char16_t* kLevelDefaults[] = {u"10", u"6", u"8", u"2", u"0", u"0", u"0", u"0"};
    constexpr const char16_t* kRateHint = u"Segment rate ( 0 - fastest, 10 - slowest )";
    constexpr const char16_t* kLevelHint = u"End level    (0 - 10V)";
    std::array<ModulePin, 2 * ug_envelope::kMaxSegments> rows{};
    for (std::size_t n = 0; n < static_cast<std::size_t>(ug_envelope::kMaxSegments); ++n) {
        const auto pin = firstPin + 2 * static_cast<std::int32_t>(n);
        ModulePin* pair = &rows[2 * n];
        pair[0] = {pin, members[2 * n], kRateNames[n], kPinIn, DT_AUDIO, kRateDefaults[n],
                   u"", IO_NON_LINEAR,  kRateHint};
        pair[1] = {pin + 1, members[2 * n + 1], kLevelNames[n], kPinIn, DT_AUDIO, kLevelDefaults[n],
                   u"",     IO_NON_LINEAR,      kLevelHint};
    }
    return rows;
}

class ug_8_stage : public ug_envelope {
public:
    enum Pin {
        PN_GATE,
        PN_RATE0,
        PN_LEVEL0,
        PN_OVERALL = PN_RATE0 + 2 * kMaxSegments,
        PN_OUT,
        PN_SUS_SEG,
        PN_END_SEG,
        kPinCount
    };

    // The audio pins are served by pins_, by pin index.
    static const ModulePin kGatePins[];
    static const ModulePin kTailPins[];
    static const std::array<ModulePin, kPinCount> kPins;
    static const ModuleDescriptor kType;
    ug_8_stage() = default;
    ug_base* Create() override { return new ug_8_stage; }
    void ListPins(PlugDescriptionList& list) override;
    int Open() override;
};

inline constexpr ModulePin ug_8_stage::kGatePins[] = {
    {PN_GATE, BindAt<&ug_8_stage::pins_, PN_GATE>, u"Gate", kPinIn, DT_AUDIO, u"1", u"", IO_NON_LINEAR,
     u"Triggers the Attack phase when greater then 0 V "},
};

inline constexpr ModulePin ug_8_stage::kTailPins[] = {
    {PN_OVERALL, BindAt<&ug_8_stage::pins_, PN_OVERALL>, u"Overall Level", kPinIn, DT_AUDIO, u"10", u"", IO_NON_LINEAR,
     u"Controls the overall output level.  Handy for adding Velocity sensitivity"},
    {PN_OUT, BindAt<&ug_8_stage::pins_, PN_OUT>, u"Signal Out", kPinOut, DT_AUDIO, u"0"},
    {PN_SUS_SEG, Bind<&ug_8_stage::sustainSegment_>, u"Sus Seg", kPinIn, DT_ENUM, u"2", u"None=10,0=0,1,2,3,4,5,6,7", 0,
     u"Which segment to 'hold' at until key is released"},
    {PN_END_SEG, Bind<&ug_8_stage::endSegment_>, u"End Seg", kPinIn, DT_ENUM, u"4", u"range 0,7", 0,
     u"Which segment to stop at, subsequent segments are ignored."},
};

inline constexpr std::array<ModulePin, ug_8_stage::kPinCount> ug_8_stage::kPins =
    JoinRows(JoinRows(kGatePins,
                      EightStageSegmentPins(PN_RATE0, BindElements<&ug_8_stage::pins_, PN_RATE0, 2 * kMaxSegments>())),
             kTailPins);
WB_CHECK_PIN_TABLE(ug_8_stage::kPins, ug_8_stage::kPinCount);
static_assert(std::size(ug_8_stage::kPins) <= ug_envelope::kMaxPins, "ug_8_stage::kPins: more pins than pins_ holds");
inline constexpr ModuleDescriptor ug_8_stage::kType{"8 Stage Env", 450, 32829, MTF_STRUCTURE_VIEW, kPins};
