/*
 * Computes low-pass, high-pass, band-pass and band-reject outputs together from a two-integrator
 * recursion whose state is low_ and band_. Open obtains the shared lookup tables and notes which
 * outputs are wired. OnPlugStateChange derives the fixed coefficients and picks the cheapest
 * kernel that covers the wired outputs and streaming controls. The kernels share the same state,
 * so one can take over from another in mid-signal. When the input is constant and the filter has
 * come to rest, Settled lets ProcessStatic fill the outputs with constants.
 */
#include "modules/sound/ug_filter_sv.h"

#include <algorithm>
#include <cmath>

#include "engine/ulookup.h"
#include "engine/wb_audio_master.h"
#include "modules/sound/filter_common.h"
#include "modules/sound/sound_pins.h"

namespace {
// The lowest cutoff coefficient: also keeps a negative frequency (kHz scale)
// from making the recursion diverge.
constexpr float kMinCutoff = 0.00001f;
} // namespace

ug_filter_sv::ug_filter_sv() {
    WatchSettling(&ug_filter_sv::Settled, &ug_filter_sv::ProcessStatic,
                  {PN_LOW_PASS, PN_HI_PASS, PN_BAND_PASS, PN_BAND_REJECT});
}

void ug_filter_sv::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

// The coefficient is 2 * pi * hz / sampleRate, with hz held at half the rate, so no entry exceeds
// pi. At 44100 Hz, an entry for 441 Hz is about 0.063.
float ug_filter_sv::CutoffTableEntry(int i, float sampleRate) {
    float hz = FilterTableHz(i);
    if (!(hz < sampleRate / 2.0f))
        hz = sampleRate / 2.0f;
    return kFilterPi * 2.0f * hz / sampleRate;
}

// Highest cutoff coefficient allowed at resonance i / 512. The recursion needs f * f + 2 * q * f <
// 4, so heavy damping tolerates less cutoff: at i = 0, q is 2 and f must stay below about 0.83,
// and the entry is 0.78. At i = 256, q is 1, the bound is about 1.24 and the entry about 1.17.
float ug_filter_sv::ResonanceLimitEntry(int i) {
    const float fi = static_cast<float>(i);
    const float v = 0.000025f * fi * fi + 0.009f * fi + 7.8f;
    return v * 0.1f;
}

int ug_filter_sv::Open() {
    PostFunctionEvent(GetClock(), static_cast<ug_func>(&ug_filter_sv::InitStateFromInput));
    sampleRate_ = GetSampleRate();
    // Cutoff entries depend on the sample rate, so the rate is part of the request. The resonance
    // limits do not, and use the fixed key -1.
    GetSharedLookupTable(u"ug_filter_sv Cutoff", &cutoffTable_, static_cast<int32_t>(sampleRate_));
    GetSharedLookupTable(u"ug_filter_sv Resonance Limit", &limitTable_, -1);
    // The tables are shared, so the filled flag spares later instances the calculation. Cutoff
    // reads entry 512, so the table needs at least 513 entries.
    if (!cutoffTable_->filled) {
        cutoffTable_->SetSize(kFilterTableEntries);
        for (int i = 0; i < kFilterTableEntries; ++i)
            cutoffTable_->SetValue(i, CutoffTableEntry(i, sampleRate_));
        cutoffTable_->filled = true;
    }
    if (!limitTable_->filled) {
        limitTable_->SetSize(kFilterTableEntries);
        for (int i = 0; i < kFilterTableEntries; ++i)
            limitTable_->SetValue(i, ResonanceLimitEntry(i));
        limitTable_->filled = true;
    }
    // Fetched only after the table has been given its size.
    cutoffEntries_ = cutoffTable_->GetData();
    ug_base::Open();
    SetProcessFunction(&ug_filter_sv::ProcessAll);
    lowPassOnly_ = highPassOnly_ = false;
    // With neither band output wired, a lone Low Pass or Hi Pass sets just its own flag. If both
    // are wired neither flag is set, and if none is wired both are.
    if (!GetPlug(PN_BAND_PASS)->IsConnected() && !GetPlug(PN_BAND_REJECT)->IsConnected()) {
        lowPassOnly_ = !GetPlug(PN_HI_PASS)->IsConnected();
        highPassOnly_ = !GetPlug(PN_LOW_PASS)->IsConnected();
    }
    return 0;
}

// Starts the filter at rest on a constant input, so it does not have to swing up from zero.
void ug_filter_sv::InitStateFromInput() {
    if (!Runs(PN_SIGNAL))
        low_ = GetPlug(PN_SIGNAL)->GetValue();
}

// The negated comparisons send NaN to 0. The upper bound keeps the damping 2 - 2 * r at 0.0016 or
// more, so the filter still rings out.
float ug_filter_sv::ClampResonance(float r) {
    if (!(r > 0.0f))
        r = 0.0f;
    if (!(r < 0.9992f))
        r = 0.9992f;
    return r;
}

float ug_filter_sv::LookupResonanceLimit(float resonance) const {
    // Truncates to a table step: 0.5 gives 256, and the highest clamped value gives 511.
    const int i = static_cast<int>(ClampResonance(resonance) * 512.0f);
    return limitTable_->GetValue(std::min(i, 511));
}

// The cutoff coefficient of a pitch, before the resonance limit.
float ug_filter_sv::Cutoff(float p) const {
    // The table spans pitch 0 to 1 in 512 steps with linear interpolation: p = 0.3 gives position
    // 153.6, six tenths of the way from entry 153 to 154. Negative pitches and the kHz scale are
    // computed directly.
    if (p >= 0.0f && freqScale_ == 0) {
        const float position = p * 512.0f;
        // Returning the last entry here keeps index + 1 within the table.
        if (!(position < 512.0f))
            return cutoffEntries_[512];
        const int index = static_cast<int>(position);
        const float fraction = position - static_cast<float>(index);
        return cutoffEntries_[index] + fraction * (cutoffEntries_[index + 1] - cutoffEntries_[index]);
    }
    const float value = kFilterTwoPi * PitchToHz(p, freqScale_) / sampleRate_;
    return value < kMinCutoff ? kMinCutoff : value;
}

// Reads limit_, so the limit for the current resonance must be stored first. The floor is applied
// again because the table path of Cutoff has none.
float ug_filter_sv::CalcCutoff(float p) const {
    float value = Cutoff(p);
    if (value < kMinCutoff)
        value = kMinCutoff;
    return value >= limit_ ? limit_ : value;
}

void ug_filter_sv::TransmitOutputStates(timestamp_t time, state_type state) {
    for (int pin : {PN_LOW_PASS, PN_HI_PASS, PN_BAND_PASS, PN_BAND_REJECT})
        GetPlug(pin)->TransmitState(time, state);
}

void ug_filter_sv::OnPlugStateChange(timestamp_t time, connector* c, state_type state) {
    UPlug* changed = ChangedPlug(c);
    // Skipped when the change is to a streaming state, where a single value would not describe the
    // control.
    if ((changed == GetPlug(PN_RESONANCE) || changed == GetPlug(PN_PITCH) || changed == GetPlug(PN_FREQ_SCALE)) &&
        state < ST_RUN) {
        const float r = GetPlug(PN_RESONANCE)->GetValue();
        q_ = CalcDamping(r);
        // Must come before CalcCutoff, which clamps to limit_.
        limit_ = LookupResonanceLimit(r);
        f_ = std::min(CalcCutoff(GetPlug(PN_PITCH)->GetValue()), limit_);
    }
    if (changed == GetPlug(PN_SIGNAL))
        TransmitOutputStates(time, ST_RUN);
    // A streaming resonance needs the full kernel, whichever outputs are used.
    const bool fixedResonance = !Runs(PN_RESONANCE);
    // The low-pass test comes first and so also takes the case where no output is wired. Hi Pass
    // with a streaming Pitch has no kernel of its own and uses ProcessAll.
    if (fixedResonance && lowPassOnly_)
        SetProcessFunction(Runs(PN_PITCH) ? &ug_filter_sv::ProcessLowPassModulated : &ug_filter_sv::ProcessLowPass);
    else if (fixedResonance && highPassOnly_ && !Runs(PN_PITCH))
        SetProcessFunction(&ug_filter_sv::ProcessHighPass);
    else
        SetProcessFunction(&ug_filter_sv::ProcessAll);
    Unsettle();
}

bool ug_filter_sv::Settled() {
    // The state feeds back into itself, so a NaN or infinity would persist if it were not cleared
    // here.
    if (!std::isfinite(low_))
        low_ = 0.0f;
    if (!std::isfinite(band_))
        band_ = 0.0f;
    if (Runs(PN_SIGNAL))
        return false;
    const float x = GetPlug(PN_SIGNAL)->GetValue();
    // At rest on a constant input the low integrator equals the input and the band integrator is
    // zero; d is the distance from that point.
    const float d = std::fabs(low_ - x) + std::fabs(band_);
    // Compare the output the running process function writes: with only
    // Hi Pass wired the Low Pass buffer is never written and would look
    // settled at once.
    const bool highOnly = GetProcessFunction() == static_cast<process_func_ptr>(&ug_filter_sv::ProcessHighPass);
    const float* watched = highOnly ? hiPassPtr_ : lowPassPtr_;
    const int n = AudioMaster()->GetSubBlockSize();
    const int pos = BlockPosition();
    if (!(watched[pos] == watched[(pos + n - 1) % n] || double(d) < double(0.000001f)))
        return false;
    // Moves the state exactly onto the resting point, so ProcessStatic writes the input value
    // itself and a later kernel resumes without a leftover.
    low_ = x;
    band_ = 0.0f;
    return true;
}

// Derives damping, limit and cutoff from the buffers for each sample, so it does not depend on q_,
// limit_ or f_ being current.
void ug_filter_sv::ProcessAll(int offset, int count) noexcept {
    const float* in = signalPtr_ + offset;
    const float* pitch = pitchPtr_ + offset;
    const float* resonance = resonancePtr_ + offset;
    float* lp = lowPassPtr_ + offset;
    float* hp = hiPassPtr_ + offset;
    float* bp = bandPassPtr_ + offset;
    float* br = bandRejectPtr_ + offset;
    float low = low_, band = band_;
    for (int i = 0; i < count; ++i) {
        const float r = ClampResonance(resonance[i]);
        const float q = 2.0f - 2.0f * r;
        const float limit = LookupResonanceLimit(r);
        const float f = std::min(Cutoff(pitch[i]), limit);
        // The order matters: low takes the previous band, high takes the new low, and band takes
        // the new high. From zero state with f = 0.5, q = 1 and input 1, band becomes 0.5; the
        // next sample gives low 0.25, high 0.25 and band 0.625.
        low = low + f * band;
        const float high = in[i] - q * band - low;
        band = FilterFlush(band + f * high);
        lp[i] = low;
        hp[i] = high;
        bp[i] = band;
        // Equals the input minus q * band, which removes the region around the cutoff.
        br[i] = high + low;
    }
    low_ = low;
    band_ = band;
}

void ug_filter_sv::ProcessLowPassModulated(int offset, int count) noexcept {
    const float* in = signalPtr_ + offset;
    const float* pitch = pitchPtr_ + offset;
    float* lp = lowPassPtr_ + offset;
    float low = low_, band = band_;
    // Resonance is fixed in this kernel, so its limit is read once and only the cutoff follows the
    // buffer.
    const float q = q_, limit = limit_;
    for (int i = 0; i < count; ++i) {
        const float f = std::min(Cutoff(pitch[i]), limit);
        low = low + f * band;
        const float high = in[i] - q * band - low;
        band = FilterFlush(band + f * high);
        lp[i] = low;
    }
    low_ = low;
    band_ = band;
}

void ug_filter_sv::ProcessLowPass(int offset, int count) noexcept {
    const float* in = signalPtr_ + offset;
    float* lp = lowPassPtr_ + offset;
    float low = low_, band = band_;
    // Both controls are constant here, and f_ already has the resonance limit applied.
    const float f = f_, q = q_;
    for (int i = 0; i < count; ++i) {
        low = low + f * band;
        const float high = in[i] - q * band - low;
        band = FilterFlush(band + f * high);
        lp[i] = low;
    }
    low_ = low;
    band_ = band;
}

void ug_filter_sv::ProcessHighPass(int offset, int count) noexcept {
    const float* in = signalPtr_ + offset;
    float* hp = hiPassPtr_ + offset;
    float low = low_, band = band_;
    const float f = f_, q = q_;
    for (int i = 0; i < count; ++i) {
        // The low integrator is still needed to form high, although the Low Pass buffer is not
        // written.
        low = low + f * band;
        const float high = in[i] - q * band - low;
        band = FilterFlush(band + f * high);
        hp[i] = high;
    }
    low_ = low;
    band_ = band;
}

// Band Reject holds the settled input (high + low of the running filter).
void ug_filter_sv::ProcessStatic(int offset, int count) noexcept {
    // With band at zero and low equal to the input, the recursion gives zero for high and band,
    // hence the constants below.
    std::fill(lowPassPtr_ + offset, lowPassPtr_ + offset + count, low_);
    std::fill(hiPassPtr_ + offset, hiPassPtr_ + offset + count, 0.0f);
    std::fill(bandPassPtr_ + offset, bandPassPtr_ + offset + count, 0.0f);
    std::fill(bandRejectPtr_ + offset, bandRejectPtr_ + offset + count, low_);
    CountdownSettled(count);
}
