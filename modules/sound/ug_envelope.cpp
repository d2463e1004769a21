/*
 * Plays an envelope as a chain of segments that move the level to a target or hold it. HandleGate
 * reacts to gate edges and NextSegment steps curSegment_; StartSegment then reads the plugs and
 * picks the segment function that writes the samples. RunBlock calls that function until the block
 * is full, and ScanGate cuts the block at edges while the gate streams. The shared step_ tells
 * StartSegment to hold (0) or to move (anything else). Segment functions advance clock_, and
 * RunBlock and ScanGate set it back. ug_adsr and ug_8_stage supply the pins and segment numbers.
 */
#include "modules/sound/ug_envelope.h"

#include <algorithm>
#include <cmath>

#include "engine/lane_samples.h"
#include "engine/lanes.h"
#include "modules/sound/sound_pins.h"

// ---- ug_envelope_base --------------------------------------------------------

ug_envelope_base::ug_envelope_base() { SelectRunBlock(); }

// The end segment is the one that goes to 0 and rests there; the clamp keeps it inside the
// segments in use.
int ug_envelope_base::EndSegment() const { return std::clamp<int>(endSegment_, 0, segmentCount_ - 1); }

void ug_envelope_base::SelectRunBlock() { SetProcessFunction(&ug_envelope_base::RunBlock, &RunBlockLanes); }

// Starts at rest: step_ 0 on the end segment makes StartSegment hold a target of 0. A derived
// class must fill in its pin arrays before this runs, because StartSegment reads them.
int ug_envelope_base::Open() {
    ug_control::Open();
    step_ = 0.0f;
    curSegment_ = static_cast<int16_t>(EndSegment());
    auto find = [this](const char16_t* name, int& pin, float*& buffer) {
        UPlug* plug = FindPlugByName(CString(name));
        pin = plug ? plug->GetIndex() : -1;
        buffer = plug ? plug->GetSamplePtr() : nullptr;
    };
    find(u"Signal Out", outPin_, outPtr_);
    find(u"Gate", gatePin_, gatePtr_);
    find(u"Overall Level", overallPin_, overallPtr_);
    ResetStaticCountdown();
    StartSegment();
    return 0;
}

void ug_envelope_base::Resume() {
    ug_control::Resume();
    level_ = 0.0f;
    step_ = 0.0f;
    curSegment_ = static_cast<int16_t>(EndSegment());
    gateState_ = false;
    Wake();
    // The gate is read in a posted event, not here; with gateState_ cleared, a gate that is
    // already high then reaches HandleGate as a change.
    PostFunctionEvent(GetClock(), static_cast<ug_func>(&ug_envelope_base::ResumeGate));
}

void ug_envelope_base::ResumeGate() { HandleGate(PresentValue(gatePtr_)); }

void ug_envelope_base::HandleGate(float gate) {
    const bool high = gate > 0.0f;
    if (high == gateState_)
        return;
    gateState_ = high;
    if (high) {
        if (!released_)
            return;
        released_ = false;
        // NextSegment raises this to 0, so the first segment starts from the level reached so far.
        curSegment_ = -1;
        NextSegment();
    } else {
        if (released_)
            return;
        released_ = true;
        // A release from the sustain segment plays the segments after it; from elsewhere it jumps
        // to the end segment. With sustain 3 and end 6, a gate that drops in segment 3 goes on to
        // 4, while one that drops in segment 1 sets 5, which NextSegment raises to 6.
        if (!(curSegment_ == sustainSegment_ && sustainSegment_ < EndSegment()))
            curSegment_ = static_cast<int16_t>(EndSegment() - 1);
        NextSegment();
    }
}

// Stays on the sustain segment with step_ 0 while the gate is high, and on the end segment
// whatever the gate does; otherwise moves one segment on.
void ug_envelope_base::NextSegment() {
    step_ = 0.0f;
    if (curSegment_ < EndSegment()) {
        if (curSegment_ != sustainSegment_ || PresentValue(gatePtr_) <= 0.0f) {
            step_ = 1.0f; // the segment moves
            ++curSegment_;
        }
    }
    if (!Streams(gatePin_))
        SelectRunBlock();
    StartSegment();
}

// Runs segment functions until the clock has advanced by count; the engine
// advances the clock itself after the process function, so it is set back.
void ug_envelope_base::RunBlock(int offset, int count) noexcept {
    const timestamp_t start = clock_;
    const timestamp_t end = start + static_cast<uint32_t>(count);
    // A segment function may return without advancing the clock only if it has moved to the next
    // segment; otherwise this loop would not end. The count passed on is at least 1.
    while (clock_ != end) {
        const int done = static_cast<int>(clock_ - start);
        (this->*segmentFunction_)(offset + done, count - done);
    }
    clock_ = start;
}

// Runs the stretches between gate edges: edges at 20 and 50 in a block of 64 give 20, 30 and 14
// samples. The clock reaches the edge before HandleGate, so that the new segment's state change
// carries the right time. HandleGate makes gateState_ match sample j, so the next stretch is never
// empty.
void ug_envelope_base::ScanGate(int offset, int count) noexcept {
    const timestamp_t start = clock_;
    const int end = offset + count;
    int i = offset;
    while (i < end) {
        int j = i;
        while (j < end && (gatePtr_[j] > 0.0f) == gateState_)
            ++j;
        if (j > i) {
            RunBlock(i, j - i);
            clock_ += static_cast<uint32_t>(j - i);
        }
        if (j < end)
            HandleGate(gatePtr_[j]);
        i = j;
    }
    clock_ = start;
}

// Leaves the output buffer as it stands; SegmentStatic switches here once its countdown has run
// out.
void ug_envelope_base::SegmentIdle(int /*offset*/, int count) noexcept { clock_ += static_cast<uint32_t>(count); }

void ug_envelope_base::SegmentStatic(int offset, int count) noexcept {
    std::fill(outPtr_ + offset, outPtr_ + offset + count, level_ * overallLevel_);
    clock_ += static_cast<uint32_t>(count);
    // A gate that still streams is scanned on after the constant is written.
    if (!CountdownStatic(count, {.maySleep = !Streams(gatePin_)}))
        SetSegmentFunction(&ug_envelope_base::SegmentIdle);
}

void ug_envelope_base::SegmentHold(int offset, int count) noexcept {
    float* out = outPtr_ + offset;
    const float* overall = overallPtr_ + offset;
    const float level = level_;
    for (int i = 0; i < count; ++i)
        out[i] = level * overall[i];
    clock_ += static_cast<uint32_t>(count);
}

namespace {

// The ramp of a linear segment, in one lane type: float for one envelope, a
// lane vector for several (engine/lanes.h), so that a lane is bit for bit the
// envelope alone. `store`(i, value) writes sample i.
template <typename T, typename Store>
[[gnu::always_inline]] inline T LinearRamp(T scaledLevel, T scaledStep, int m, const Store& store) {
    for (int i = 0; i < m; ++i) {
        scaledLevel += scaledStep;
        store(i, scaledLevel);
    }
    return scaledLevel;
}

struct SampleStore {
    float* out;
    [[gnu::always_inline]] void operator()(int i, float v) const { out[i] = v; }
};

// Sample i of every lane into block[i].
template <typename V>
struct BlockStore {
    V* block;
    [[gnu::always_inline]] void operator()(int i, V v) const { block[i] = v; }
};

} // namespace

// A finished segment is left at the next call, not when its last sample is written, so one that
// ends exactly with the block changes over in the next.
void ug_envelope_base::SegmentLinear(int offset, int count) noexcept {
    if (remaining_ == 0) {
        NextSegment();
        return;
    }
    const int m = std::min(count, remaining_);
    float* out = outPtr_ + offset;
    FinishLinear(out, m, LinearRamp(scaledLevel_, scaledStep_, m, SampleStore{out}));
    clock_ += static_cast<uint32_t>(m);
}

// Must follow the ramp, whose last sample it may replace. level_ is kept unscaled for a later
// segment or a new "Overall Level" to start from. At the end the exact target is used, so rounding
// in the repeated additions does not reach the next segment.
void ug_envelope_base::FinishLinear(float* out, int m, float ramp) {
    remaining_ -= m;
    level_ += step_ * static_cast<float>(m);
    scaledLevel_ = ramp;
    if (remaining_ == 0) {
        level_ = targetLevel_;
        out[m - 1] = scaledLevel_ = targetLevel_ * overallLevel_;
    }
}

void ug_envelope_base::SegmentLinearOverall(int offset, int count) noexcept {
    if (remaining_ == 0) {
        NextSegment();
        return;
    }
    const int m = std::min(count, remaining_);
    float* out = outPtr_ + offset;
    const float* overall = overallPtr_ + offset;
    float level = level_;
    // The level stays unscaled here because "Overall Level" differs from sample to sample.
    for (int i = 0; i < m; ++i) {
        level += step_;
        out[i] = level * overall[i];
    }
    remaining_ -= m;
    if (remaining_ == 0) {
        level = targetLevel_;
        out[m - 1] = targetLevel_ * overall[m - 1];
    }
    level_ = level;
    clock_ += static_cast<uint32_t>(m);
}

// ---- lanes -----------------------------------------------------------------------

// A linear segment with a fixed "Overall Level" that does not end before the
// span does is one call of SegmentLinear over the whole span, with no event
// and no change of segment: those envelopes share lanes, packed side by side
// from the whole batch. Any other runs RunBlock itself, as the scalar walk
// would; it touches no other lane, so it may run before the lanes.
void ug_envelope_base::RunBlockLanes(ug_base* const* lanes, int laneCount, int width, int offset, int count) noexcept {
    ug_envelope_base* linear[kMaxBatchLanes];
    ug_envelope_base* alone[kMaxBatchLanes];
    int linearCount = 0;
    int aloneCount = 0;
    for (int l = 0; l < laneCount; ++l) {
        auto* e = static_cast<ug_envelope_base*>(lanes[l]);
        // remaining_ equal to count still qualifies: FinishLinear settles the last sample and
        // NextSegment waits for the next call.
        if (e->remaining_ >= count && e->segmentFunction_ == &ug_envelope_base::SegmentLinear)
            linear[linearCount++] = e;
        else
            alone[aloneCount++] = e;
    }
    for (int l = 0; l < aloneCount; ++l)
        alone[l]->RunBlock(offset, count);
    if (linearCount == 1)
        linear[0]->RunBlock(offset, count);
    else if (linearCount > 4 && width >= 8) // eight lanes only where the CPU has AVX2
        LinearLanes8(linear, linearCount, offset, count);
    else if (linearCount > 1)
        LinearLanes<4>(linear, linearCount, offset, count);
}

// Groups of W lanes; lanes past laneCount in the last group repeat its last
// envelope and are never written back. The ramp goes out a block of samples
// at a time, each block transposed from vectors of one sample into each
// lane's run of samples (engine/lane_samples.h).
template <int W>
[[gnu::always_inline]] inline void ug_envelope_base::LinearLanes(ug_envelope_base* const* lanes, int laneCount,
                                                                 int offset, int count) {
    for (int first = 0; first < laneCount; first += W)
        LinearGroup<W>(lanes + first, std::min(W, laneCount - first), offset, count);
}

template <int W>
[[gnu::always_inline]] inline void ug_envelope_base::LinearGroup(ug_envelope_base* const* lanes, int laneCount,
                                                                 int offset, int count) {
    using V = LaneFloat<W>;
    constexpr int B = kLaneBlock<V>;
    float* out[W];
    V scaledLevel, scaledStep;
    for (int l = 0; l < W; ++l) {
        const ug_envelope_base* e = lanes[l < laneCount ? l : laneCount - 1];
        out[l] = e->outPtr_ + offset;
        scaledLevel[l] = e->scaledLevel_;
        scaledStep[l] = e->scaledStep_;
    }
    V block[B];
    // If B is 8, a count of 100 makes 12 blocks and a rest of 4, written sample by sample.
    const int blocks = count / B;
    for (int b = 0; b < blocks; ++b) {
        scaledLevel = LinearRamp(scaledLevel, scaledStep, B, BlockStore<V>{block});
        StoreLaneRows<V>(out, laneCount, b * B, block);
    }
    const int done = blocks * B;
    const int rest = count - done;
    scaledLevel = LinearRamp(scaledLevel, scaledStep, rest, BlockStore<V>{block});
    for (int i = 0; i < rest; ++i)
        for (int l = 0; l < laneCount; ++l)
            out[l][done + i] = block[i][l];
    // clock_ needs no change, because RunBlock too leaves it as it found it.
    for (int l = 0; l < laneCount; ++l)
        lanes[l]->FinishLinear(out[l], count, scaledLevel[l]);
}

LANES_AVX2 void ug_envelope_base::LinearLanes8(ug_envelope_base* const* lanes, int laneCount, int offset, int count) {
    LinearLanes<8>(lanes, laneCount, offset, count);
}

// ---- ug_envelope -----------------------------------------------------------------

ug_envelope::ug_envelope() {
    // Gives RunBlock a function to call before Open has chosen one.
    SetSegmentFunction(&ug_envelope_base::SegmentIdle);
    ignoreProgramChange = true;
}

// Each volt doubles the time: rate 0 gives about 0.0098 s and rate 1, which is 10 V, about 10.1 s.
float ug_envelope::SegmentSeconds(float rate) {
    const float volts = rate * 10.0f;
    return std::exp2((volts * 1200.0f - 8000.0f) / 1200.0f);
}

// The time is for a move of 1.0, so shorter moves take less: at 44100 Hz and rate 0 the step is
// about 0.0023, and a move of 0.5 takes 217 samples.
float ug_envelope::RateToStep(float rate) const { return 1.0f / (sampleRate_ * SegmentSeconds(rate)); }

// Runs at a change of segment and again when a plug in use changes; in the middle of a move it
// carries on from level_. step_ must already say whether to hold or move. A streaming level or
// rate needs work per sample; with both steady, the length of the ramp is worked out here once.
void ug_envelope::StartSegment() {
    sampleRate_ = GetSampleRate();
    const int end = EndSegment();
    if (curSegment_ > end)
        curSegment_ = static_cast<int16_t>(end);
    if (curSegment_ < 0)
        curSegment_ = 0;
    const int k = curSegment_;
    const int levelPin = levelPin_[k];
    const int ratePin = ratePin_[k];
    bool levelStreams = false;
    if (k == end) {
        targetLevel_ = 0.0f;
    } else if (levelPin >= 0) {
        targetLevel_ = PresentValue(pins_[levelPin]);
        levelStreams = Streams(levelPin);
    } else {
        targetLevel_ = fixedLevel_[k];
    }
    if (Streams(gatePin_))
        SetProcessFunction(&ug_envelope_base::ScanGate);
    else
        SelectRunBlock();

    state_type state = ST_RUN;
    if (step_ == 0.0f) {
        // Unless it is also the sustain segment, the end segment takes the constant even while
        // "Overall Level" streams, since its 0 stays 0 when scaled.
        if (levelStreams) {
            SetSegmentFunction(&ug_envelope::SegmentFollow);
        } else if (Streams(overallPin_) && k == sustainSegment_) {
            SetSegmentFunction(&ug_envelope_base::SegmentHold);
        } else {
            overallLevel_ = PresentValue(overallPtr_);
            level_ = targetLevel_;
            SetSegmentFunction(&ug_envelope_base::SegmentStatic);
            ResetStaticCountdown();
            state = ST_STATIC;
        }
    } else if (levelStreams) {
        SetSegmentFunction(&ug_envelope::SegmentRateMovingTarget);
    } else if (Streams(ratePin)) {
        SetSegmentFunction(&ug_envelope::SegmentRate);
    } else {
        if (Streams(overallPin_))
            SetSegmentFunction(&ug_envelope_base::SegmentLinearOverall);
        else
            SetSegmentFunction(&ug_envelope_base::SegmentLinear);
        const float distance = targetLevel_ - level_;
        const float rate = ratePin >= 0 ? PresentValue(pins_[ratePin]) : 0.0f;
        // Replaces the 1.0 that NextSegment left as a marker. The step takes the sign of the
        // distance, so the quotient below is not negative.
        step_ = std::copysign(RateToStep(rate), distance);
        float n = distance / step_;
        if (!std::isfinite(n))
            n = 0.0f;
        // The limit keeps the conversion within int32_t. At least one sample is kept, so that even
        // a distance of 0 writes its target.
        const int32_t whole = n < 2147483647.0f ? static_cast<int32_t>(n) : 2147483647;
        remaining_ = whole >= 2 ? whole : 1;
        overallLevel_ = PresentValue(overallPtr_);
        // Scaling once leaves a single addition per sample. This holds while "Overall Level" is
        // fixed; OnPlugStateChange restarts the segment when it changes.
        scaledStep_ = step_ * overallLevel_;
        scaledLevel_ = level_ * overallLevel_;
    }
    GetPlug(outPin_)->TransmitState(clock_, state);
}

void ug_envelope::OnPlugStateChange(timestamp_t /*time*/, connector* c, state_type state) {
    UPlug* changed = ChangedPlug(c);
    if (changed == nullptr)
        return;
    const int pin = changed->GetIndex();
    if (pin == gatePin_) {
        if (state == ST_RUN) {
            SetProcessFunction(&ug_envelope_base::ScanGate);
        } else {
            // Read before HandleGate, which may already replace ScanGate. The restart serves a
            // gate that stops streaming without an edge: StartSegment then goes back to RunBlock.
            const bool scanning = GetProcessFunction() == static_cast<process_func_ptr>(&ug_envelope_base::ScanGate);
            HandleGate(PresentValue(gatePtr_));
            if (scanning)
                StartSegment();
        }
        return;
    }
    // At rest on the end segment, a change of rate, level or "Overall Level" makes no difference
    // to the target of 0.
    if (step_ == 0.0f && curSegment_ >= EndSegment())
        return;
    const int k = std::clamp<int>(curSegment_, 0, kMaxSegments - 1);
    // Other segments read their plugs when they start.
    if (pin == overallPin_ || pin == ratePin_[k] || pin == levelPin_[k])
        StartSegment();
}

void ug_envelope::SegmentFollow(int offset, int count) noexcept {
    const float* in = pins_[levelPin_[curSegment_]] + offset;
    const float* overall = overallPtr_ + offset;
    float* out = outPtr_ + offset;
    for (int i = 0; i < count; ++i)
        out[i] = in[i] * overall[i];
    // The next move starts from level_, so it keeps the last value followed, without "Overall
    // Level".
    level_ = in[count - 1];
    clock_ += static_cast<uint32_t>(count);
}

void ug_envelope::SegmentRate(int offset, int count) noexcept { RunRate(offset, count, false); }

void ug_envelope::SegmentRateMovingTarget(int offset, int count) noexcept { RunRate(offset, count, true); }

// Works out a new step for each sample. The direction is fixed once per call from the first
// target; if a moving target then crosses the level, the end test is met and the segment finishes
// there. A distance of 0 counts as down and ends on the first sample.
void ug_envelope::RunRate(int offset, int count, bool movingTarget) {
    const int k = curSegment_;
    const float* rate = pins_[ratePin_[k]] + offset;
    const float* target = movingTarget ? pins_[levelPin_[k]] + offset : nullptr;
    const float* overall = Streams(overallPin_) ? overallPtr_ + offset : nullptr;
    float* out = outPtr_ + offset;
    if (movingTarget)
        targetLevel_ = target[0];
    const bool up = targetLevel_ - level_ > 0.0f;
    float level = level_;
    for (int i = 0; i < count; ++i) {
        if (movingTarget)
            targetLevel_ = target[i];
        const float step = RateToStep(rate[i]);
        const float o = overall ? overall[i] : overallLevel_;
        bool done;
        if (up) {
            level += step;
            done = level >= targetLevel_;
        } else {
            level -= step;
            done = level <= targetLevel_;
        }
        if (done) {
            level_ = targetLevel_;
            out[i] = targetLevel_ * o;
            // Advances by i, not i + 1: the next segment starts on this same sample and writes it
            // again.
            clock_ += static_cast<uint32_t>(i);
            NextSegment();
            return;
        }
        out[i] = level * o;
    }
    level_ = level;
    clock_ += static_cast<uint32_t>(count);
}

// ---- ug_adsr ---------------------------------------------------------------------

ug_adsr::ug_adsr() {
    // Segments 0, 1 and 2 are attack, decay and release; the level is sustained on segment 1. The
    // attack aims at this fixed 1.0.
    fixedLevel_[0] = 1.0f;
    fixedLevel_[2] = 0.0f;
    sustainSegment_ = 1;
    endSegment_ = 2;
    segmentCount_ = 3;
}

void ug_adsr::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_adsr::Open() {
    ratePin_[0] = PN_ATTACK;
    ratePin_[1] = PN_DECAY;
    levelPin_[1] = PN_SUSTAIN;
    ratePin_[2] = PN_RELEASE;
    return ug_envelope::Open();
}

// ---- ug_8_stage ------------------------------------------------------------------

void ug_8_stage::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_8_stage::Open() {
    segmentCount_ = kMaxSegments;
    for (int n = 0; n < kMaxSegments; ++n) {
        // Rate and level plugs alternate, so segment 3 uses PN_RATE0 + 6 and PN_LEVEL0 + 6; the
        // pin numbering must keep that spacing.
        ratePin_[n] = PN_RATE0 + 2 * n;
        levelPin_[n] = PN_LEVEL0 + 2 * n;
    }
    return ug_envelope::Open();
}
