/*
 * Turns a 32-bit phase into sound by bending it along straight segments before reading a cosine
 * table. BuildBreakpoints lays the segments of both waves end to end in one array; Generate walks
 * them sample by sample and moves to the next wave when the phase wraps. PitchToIncrement keeps
 * tooHigh_ current, and ChooseProcess uses it to pick a sounding or a silent function. Open must
 * run first, since it sets the tables, limit and filter coefficient the others read.
 */
#include "modules/sound/ug_oscillator_pd.h"

#include <cmath>

#include "engine/ulookup.h"
#include "modules/sound/sound_pins.h"
#include "modules/sound/ug_oscillator2.h"

namespace {

// Breakpoints of each wave as (x0, d), or (x0, window) for the resonant ones;
// y = x0 except for Dbl Sine, whose y runs 0, 1, 2.
struct WaveShape {
    int count;
    float points[6][2];
};

// Rows follow the Wave enum, which indexes them. Each wave starts at position 0 and ends at 1 at
// any depth; Generate relies on this to stop its search inside the wave.
constexpr WaveShape kShapes[ug_oscillator_pd::PD_WAVE_COUNT] = {
    {3, {{0, 0}, {0.5f, -0.5f}, {1, 0}}},                                          // Saw
    {6, {{0, 0}, {0, 0.25f}, {0.5f, -0.25f}, {0.5f, 0.25f}, {1, -0.25f}, {1, 0}}}, // Square
    {4, {{0, 0}, {0, 0.5f}, {1, -0.5f}, {1, 0}}},                                  // Pulse
    {3, {{0, 0}, {0.5f, -0.5f}, {1, 0}}},                                          // Dbl Sine
    {4, {{0, 0}, {0.5f, 0}, {1, -0.5f}, {1, 0}}},                                  // Saw-Pulse
    {2, {{0, 1}, {1, 0}}},                                                         // Reso1
    {3, {{0, 0}, {0.5f, 1}, {1, 0}}},                                              // Reso2
    {3, {{0, 1}, {0.5f, 1}, {1, 0}}},                                              // Reso3
};

// Whole cycles drop out in the narrowing: 1.5 becomes 0x180000000, then 0x80000000, half a cycle.
// A direct cast from a double beyond the uint32_t range would be undefined.
uint32_t ToPhase(float v) { return static_cast<uint32_t>(static_cast<int64_t>(double(v) * 4294967296.0)); }

} // namespace

void ug_oscillator_pd::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_oscillator_pd::Open() {
    sampleRate_ = GetSampleRate();
    pitchTable_ = BuildOscPitchTable(sampleRate_, this, pitchLookup_);
    const Uwavetable& cosine = *OscCosineSet().front();
    ug_base::Open();
    increment_ = 0;
    entries_ = cosine.GetData();
    cosineLimit_ = cosine.upperLimit;
    BuildBreakpoints();
    // Each instance keeps the coefficient of its own rate.
    hpCoefficient_ = 2.0f * std::sin(kHighPassHz * 3.1415927f / sampleRate_);
    GetPlug(PN_OUT)->TransmitState(GetClock(), ST_RUN);
    return 0;
}

void ug_oscillator_pd::BuildBreakpoints() {
    currentBreakpoint_ = 0;
    sequencePosition_ = 0;
    breakpointCount_ = 0;
    sequenceCount_ = 0;
    // A stored value outside the list plays Saw as Wave1 and nothing as Wave2.
    const int waves[2] = {(wave1_ >= 0 && wave1_ < PD_WAVE_COUNT) ? int(wave1_) : int(PD_SAW),
                          (wave2_ >= 0 && wave2_ < PD_WAVE_COUNT) ? int(wave2_) : int(PD_NONE)};
    for (int wave : waves) {
        if (wave == PD_NONE)
            continue;
        const bool resonant = wave >= PD_RESO1;
        // The start is an index into the shared array: Square followed by Reso1 gives entries
        // starting at 0 and 6.
        sequence_[sequenceCount_++] = {breakpointCount_, resonant};
        const WaveShape& shape = kShapes[wave];
        for (int i = 0; i < shape.count; ++i) {
            const float x0 = shape.points[i][0];
            // Each half of Dbl Sine spans a full unit of y, so the cosine is read through once per
            // half cycle.
            const float y = wave == PD_DBL_SINE ? static_cast<float>(i) : x0;
            breakpoints_[breakpointCount_++] = {x0, y, shape.points[i][1]};
        }
    }
    resonant_ = sequence_[0].resonant;
}

uint32_t ug_oscillator_pd::PitchToIncrement(float x) {
    const uint32_t inc = OscPitchToIncrement(pitchTable_, freqScale_, x, sampleRate_);
    const bool tooHigh = cosineLimit_ < inc;
    // This may run for every sample, so the process function is chosen again only when the limit
    // is crossed.
    if (tooHigh != tooHigh_) {
        tooHigh_ = tooHigh;
        ChooseProcess();
    }
    return inc;
}

void ug_oscillator_pd::OnPlugStateChange(timestamp_t /*time*/, connector* c, state_type state) {
    UPlug* changed = ChangedPlug(c);
    if ((changed == GetPlug(PN_PITCH) || changed == GetPlug(PN_FREQ_SCALE)) && state != ST_RUN)
        increment_ = PitchToIncrement(pitchPtr_[BlockPosition()]);
    if (changed == GetPlug(PN_WAVE1) || changed == GetPlug(PN_WAVE2))
        BuildBreakpoints();
    ChooseProcess();
}

void ug_oscillator_pd::ChooseProcess() {
    const bool pitchRuns = GetPlug(PN_PITCH)->GetState() == ST_RUN;
    if (tooHigh_) {
        if (pitchRuns)
            SetProcessFunction(&ug_oscillator_pd::ProcessSilentPitch);
        else
            SetProcessFunction(&ug_oscillator_pd::ProcessSilent);
    } else if (pitchRuns) {
        SetProcessFunction(&ug_oscillator_pd::Generate<true>);
    } else {
        SetProcessFunction(&ug_oscillator_pd::Generate<false>);
    }
}

void ug_oscillator_pd::NextSequenceEntry() {
    if (++sequencePosition_ >= sequenceCount_)
        sequencePosition_ = 0;
    currentBreakpoint_ = sequence_[sequencePosition_].first;
    resonant_ = sequence_[sequencePosition_].resonant;
}

template <bool PitchRuns>
void ug_oscillator_pd::Generate(int offset, int count) noexcept {
    float* out = outPtr_ + offset;
    const float* depth = depthPtr_ + offset;
    const float* pitch = pitchPtr_ + offset;
    const float* t = entries_;
    const Breakpoint* bp = breakpoints_;
    const float c = hpCoefficient_;
    float hp = hpState_;
    uint32_t phase = phase_;
    int k = currentBreakpoint_;

    for (int i = 0; i < count; ++i) {
        float u = depth[i];
        // The negated test also turns NaN into 0. The top of 0.97 keeps breakpoints from meeting:
        // in Square, 0.25 * u and 0.5 - 0.25 * u would both be 0.25 at u = 1.
        if (!(u > 0.0f))
            u = 0.0f;
        else if (u > 0.97f)
            u = 0.97f;
        const float w = static_cast<float>(phase >> 9) * (1.0f / 8388608.0f);
        const bool resonant = resonant_;
        auto position = [&](int n) { return resonant ? bp[n].x0 : bp[n].x0 + u * bp[n].d; };
        // Depth moves the breakpoints under the phase, so k may have to go either way. The <=
        // steps over segments of zero length, such as the first of Square at depth 0, which keeps
        // p1 - p0 above 0 as a divisor.
        while (position(k + 1) <= w)
            ++k;
        while (w < position(k))
            --k;
        const float p0 = position(k);
        const float p1 = position(k + 1);
        float value;
        if (resonant) {
            const float h = bp[k].d + (w - p0) * (bp[k + 1].d - bp[k].d) / (p1 - p0);
            const float bent = w * (u * 10.0f + 1.0f);
            const float r = OscReadTable(t, ToPhase(bent));
            value = 0.5f - 0.5f * h + h * r;
        } else {
            // Saw at u = 0.5 has its middle breakpoint at 0.25 with y = 0.5, so w = 0.125 reads
            // the cosine at 0.25.
            const float v = bp[k].y + (w - p0) * (bp[k + 1].y - bp[k].y) / (p1 - p0);
            value = OscReadTable(t, ToPhase(v));
        }
        out[i] = value - hp;
        hp = hp - c * (hp - value);

        const uint32_t inc = PitchRuns ? PitchToIncrement(pitch[i]) : increment_;
        const uint32_t before = phase;
        phase += inc;
        // The increment is below 2^32, so a sum smaller than the old phase means exactly one wrap.
        if (phase < before) {
            currentBreakpoint_ = k;
            NextSequenceEntry();
            k = currentBreakpoint_;
        }
    }
    currentBreakpoint_ = k;
    phase_ = phase;
    hpState_ = hp;
}

void ug_oscillator_pd::ProcessSilent(int offset, int count) noexcept {
    std::fill(outPtr_ + offset, outPtr_ + offset + count, 0.0f);
}

void ug_oscillator_pd::ProcessSilentPitch(int offset, int count) noexcept {
    // Tests one pitch sample per call. Once it is back within the limit, PitchToIncrement selects
    // Generate, but this call still ends silent; phase_ stands still meanwhile.
    PitchToIncrement(pitchPtr_[offset]);
    std::fill(outPtr_ + offset, outPtr_ + offset + count, 0.0f);
}
