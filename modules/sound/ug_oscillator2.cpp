/*
 * Generates waves by stepping a 32-bit phase through shared tables, and noise from a state shared
 * through the audio master. Pin changes arrive in OnPlugStateChange, which updates the increment,
 * offsets or table set and then lets ChooseProcess install the generator that fits the streaming
 * pins. During a sync or table fade a wrapper is installed instead, which calls the generator
 * twice over the same samples and mixes the results. Both runs use phase_, pmOffset_ and entries_,
 * so the wrapper restores them in between. Open builds the tables before it posts OnStart, which
 * sets the starting phase.
 */
#include "modules/sound/ug_oscillator2.h"

#include <algorithm>
#include <cmath>

#include "engine/lane_samples.h"
#include "engine/ulookup.h"
#include "engine/wb_audio_master.h"
#include "modules/sound/sound_pins.h"

uint32_t WrapToPhase(double v) {
    // The remainder of an infinity is NaN, and converting NaN to an integer is undefined, so such
    // values leave here as 0.
    if (!std::isfinite(v))
        return 0;
    double m = std::fmod(std::trunc(v), 4294967296.0);
    // fmod keeps the sign of its dividend, so negative values are moved up one full turn: -1.5
    // truncates to -1 and becomes 4294967295.
    if (m < 0.0)
        m += 4294967296.0;
    return static_cast<uint32_t>(static_cast<uint64_t>(m));
}

namespace {

// trunc(m * d * 2^32), the product in single precision.
int32_t PhaseModOffset(float m, float d) {
    // A full turn of phase is 2^32. A product m * d of 0.25 gives 1073741824; 0.75 gives
    // 3221225472, which as a signed value is -1073741824, the same point on the circle.
    const float product = m * d * 4294967296.0f;
    return static_cast<int32_t>(WrapToPhase(product));
}

// trunc((1 - c) * 2^31) with c limited to [-0.99, 0.99].
uint32_t PulseOffset(float c) {
    // The limit keeps the result inside 32 bits: c = -1 would give 2^32, which does not fit a
    // uint32_t. At c = 0 the offset is 2147483648, half a cycle.
    c = std::clamp(c, -0.99f, 0.99f);
    const float w = (1.0f - c) * 2147483648.0f;
    return static_cast<uint32_t>(w);
}

} // namespace

const int32_t* BuildOscPitchTable(float sampleRate, ug_base* module, ULookup_Integer*& table) {
    module->GetSharedIntegerLookupTable(u"osc pitch lookup", &table, static_cast<int32_t>(sampleRate));
    // The table is shared, so only the caller that finds it unfilled computes the entries; later
    // ones just take the pointer.
    if (!table->filled) {
        // The size is set before GetData is called, since the span covers kOscTableEntries entries
        // of that storage.
        table->SetSize(kOscTableEntries);
        FillOscPitchEntries(std::span<int32_t>(table->GetData(), kOscTableEntries), sampleRate);
        table->filled = true;
    }
    return table->GetData();
}

ug_oscillator2::ug_oscillator2() = default;

void ug_oscillator2::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_oscillator2::Open() {
    // Read first, because both the pitch table and PitchToIncrement depend on it.
    sampleRate_ = GetSampleRate();
    pitchTable_ = BuildOscPitchTable(sampleRate_, this, pitchLookup_);
    // Build the process-wide sets now, on the thread that starts the engine,
    // never on the audio thread.
    OscSineSet();
    OscSilentTable();
    OscSmoothSawSet();
    OscSawSet();
    OscTriangleSet();
    ug_base::Open();
    // OnStart is posted as an event at the current clock, not called here, because it reads the
    // pin buffers at the block position.
    PostFunctionEvent(GetClock(), static_cast<ug_func>(&ug_oscillator2::OnStart));
    return 0;
}

void ug_oscillator2::OnStart() {
    GetPlug(PN_OUT)->TransmitState(GetClock(), ST_RUN);
    const int pos = BlockPosition();
    pmOffset_ = PhaseModOffset(phaseModPtr_[pos], pmDepthPtr_[pos]);
    // phase_ is kept with the modulation offset already subtracted, so phase_ + pmOffset_ is the
    // unmodulated phase, here 0. An offset of 1073741824 makes phase_ start at 3221225472. The
    // other methods keep this relation.
    phase_ = 0u - static_cast<uint32_t>(pmOffset_);
    // Taking the present level as the starting state keeps a sync input that is already high from
    // counting as a rise.
    syncLow_ = syncPtr_[pos] <= 0.0f;
}

void ug_oscillator2::OnPlugStateChange(timestamp_t /*time*/, connector* c, state_type state) {
    UPlug* changed = ChangedPlug(c);
    const int pos = BlockPosition();
    // Streaming pins are followed sample by sample in the process functions; only a pin that has
    // stopped streaming needs its value picked up once here.
    const bool settled = state != ST_RUN;

    if (changed == GetPlug(PN_PHASE_MOD) && settled) {
        const int32_t offset = PhaseModOffset(phaseModPtr_[pos], pmDepthPtr_[pos]);
        // Adding the old offset and taking off the new one leaves phase_ + pmOffset_ unchanged:
        // going from 100 to 300 lowers phase_ by 200. The unsigned types make the wrap-around well
        // defined.
        phase_ += static_cast<uint32_t>(pmOffset_) - static_cast<uint32_t>(offset);
        pmOffset_ = offset;
    }
    if (changed == GetPlug(PN_SYNC) && settled) {
        const bool low = syncPtr_[pos] <= 0.0f;
        // Only a change of side matters, and only low to high resets. The level stepped at this
        // very sample, so the new phase is exactly 0, without the fraction ProcessSync works out.
        if (low != syncLow_) {
            const bool rose = syncLow_;
            syncLow_ = low;
            if (rose)
                SyncReset(phaseModPtr_[pos], pmDepthPtr_[pos], 0);
        }
    }
    // The two noise waveforms are last in the enum, so this comparison leaves them out; they use
    // no increment.
    if ((changed == GetPlug(PN_PITCH) || changed == GetPlug(PN_FREQ_SCALE)) && settled && waveform_ < WS_WHITE_NOISE) {
        increment_ = PitchToIncrement(pitchPtr_[pos]);
        SelectTableForIncrement(increment_, pos);
    }
    if (changed == GetPlug(PN_WAVEFORM) || changed == GetPlug(PN_SMOOTH))
        SelectWaveTableSet(pos);
    // Comes last, because the choice depends on the pin states, the waveform and the fade counters
    // that the steps above may have changed.
    ChooseProcess(pos);
}

void ug_oscillator2::SelectWaveTableSet(int position) {
    // Ramp and pulse share the saw's sets: GeneratorOutput negates a saw read for the ramp and
    // takes the difference of two for the pulse.
    switch (waveform_) {
    case WS_SINE: currentSet_ = &OscSineSet(); break;
    case WS_TRIANGLE: currentSet_ = &OscTriangleSet(); break;
    case WS_SAW:
    case WS_RAMP:
    case WS_PULSE: currentSet_ = smooth_ ? &OscSmoothSawSet() : &OscSawSet(); break;
    default: currentSet_ = nullptr; break;
    }
    // An empty range: the next increment, the largest one included, selects
    // its table (and the table's entries) anew.
    keepLower_ = 0xFFFFFFFFu;
    keepUpper_ = 0;
    if (currentSet_) {
        // Starting from the set's first table gives the selection below a table to fade from.
        currentTable_ = nextTable_ = currentSet_->front().get();
        if (waveform_ < WS_PINK_NOISE)
            increment_ = PitchToIncrement(pitchPtr_[position]);
    } else {
        // Noise has no set, but a real table stays in place so the table pointers are not null.
        // With currentSet_ null, SelectTableForIncrement starts no fade.
        currentTable_ = nextTable_ = OscSineSet().front().get();
        increment_ = 0;
    }
    SelectTableForIncrement(increment_, position);
}

void ug_oscillator2::SelectTableForIncrement(uint32_t a, int position) {
    // While a fade runs its target must not change, so new increments are ignored;
    // ProcessTableFade calls here again when it finishes. Otherwise the table stays as long as the
    // increment lies within its bounds.
    if (tableFadeCount_ > 0 || (keepLower_ <= a && a <= keepUpper_))
        return;
    if (nextTable_ && currentSet_) {
        // Only nextTable_ moves here. currentTable_ and entries_ stay on the old table, so a
        // Generate call that triggered the selection finishes its stretch on it, and
        // ProcessTableFade makes the switch.
        nextTable_ = &OscSelectTable(*currentSet_, a);
        tableFadeCount_ = kTableFadeSamples;
        ChooseProcess(position);
        keepLower_ = nextTable_->lowerKeepBound;
        keepUpper_ = nextTable_->upperLimit;
    }
    if (currentTable_)
        entries_ = currentTable_->GetData();
}

namespace {

using G = ug_oscillator2;

// A generator's process function and its batched form. The function is
// typed as the oscillator's own, as the batched form's registration needs.
struct GeneratorForms {
    void (G::*process)(int, int) noexcept;
    lane_func_ptr lanes;
};

template <int Kind, bool PitchRuns, bool PhaseModRuns>
constexpr GeneratorForms Forms() {
    return {&G::Generate<Kind, PitchRuns, PhaseModRuns>, &G::GenerateLanes<Kind, PitchRuns, PhaseModRuns>};
}

} // namespace

// Installs the process function for the present waveform, pin states and fades. Anything that
// changes one of these has to call it afterwards, or the old function keeps running.
void ug_oscillator2::ChooseProcess(int position) {
    if (waveform_ == WS_WHITE_NOISE) {
        SetProcessFunction(&ug_oscillator2::ProcessWhiteNoise);
        return;
    }
    if (waveform_ == WS_PINK_NOISE) {
        SetProcessFunction(&ug_oscillator2::ProcessPinkNoise);
        return;
    }
    const bool pulse = waveform_ == WS_PULSE;
    const bool pwRuns = Runs(PN_PULSE_WIDTH);
    // A steady width is turned into an offset once and held in pulseOffset_; a streaming one is
    // converted for each sample by the GK_PULSE_MODULATED generators.
    if (pulse && !pwRuns)
        pulseOffset_ = PulseOffset(pulseWidthPtr_[position]);

    int kind = GK_TABLE;
    if (waveform_ == WS_RAMP)
        kind = GK_RAMP;
    else if (pulse)
        kind = pwRuns ? GK_PULSE_MODULATED : GK_PULSE;

    // Generators by [kind][pitch streams][phase mod streams].
    static constexpr GeneratorForms kGenerators[4][2][2] = {
        {{Forms<GK_TABLE, false, false>(), Forms<GK_TABLE, false, true>()},
         {Forms<GK_TABLE, true, false>(), Forms<GK_TABLE, true, true>()}},
        {{Forms<GK_RAMP, false, false>(), Forms<GK_RAMP, false, true>()},
         {Forms<GK_RAMP, true, false>(), Forms<GK_RAMP, true, true>()}},
        {{Forms<GK_PULSE, false, false>(), Forms<GK_PULSE, false, true>()},
         {Forms<GK_PULSE, true, false>(), Forms<GK_PULSE, true, true>()}},
        {{Forms<GK_PULSE_MODULATED, false, false>(), Forms<GK_PULSE_MODULATED, false, true>()},
         {Forms<GK_PULSE_MODULATED, true, false>(), Forms<GK_PULSE_MODULATED, true, true>()}},
    };
    // The two flags index as 0 or 1, and the rows follow GeneratorKind: a ramp with streaming
    // pitch and steady phase modulation takes kGenerators[1][1][0].
    const GeneratorForms forms = kGenerators[kind][Runs(PN_PITCH)][Runs(PN_PHASE_MOD)];
    const process_func_ptr generator = static_cast<process_func_ptr>(forms.process);
    syncInner_ = fadeInner_ = generator;

    // An unfinished sync fade keeps ProcessSync installed even after the sync pin has stopped. If
    // a table fade is due as well, the calls nest: ProcessSync, then ProcessTableFade, then the
    // generator.
    if (Runs(PN_SYNC) || syncFadeCount_ > 0) {
        SetProcessFunction(&ug_oscillator2::ProcessSync);
        if (tableFadeCount_ > 0)
            syncInner_ = static_cast<process_func_ptr>(&ug_oscillator2::ProcessTableFade);
    } else if (tableFadeCount_ > 0) {
        SetProcessFunction(&ug_oscillator2::ProcessTableFade);
    } else {
        // Only the bare generator is registered with its batched form; the fade and sync wrappers
        // are installed without one.
        SetProcessFunction(forms.process, forms.lanes);
    }
}

namespace {

// A generator's phase after one sample: the increment, and with phase
// modulation the step from the last sample's offset to this one's.
template <bool PhaseModRuns, typename Word>
[[gnu::always_inline]] inline void AdvancePhase(Word& phase, Word increment, Word& pmOffset, Word nextPmOffset) {
    if constexpr (PhaseModRuns) {
        // Keeps phase + pmOffset advancing by exactly the increment. With increment 1000 and the
        // offset going from 200 to 500, phase moves 700 and the sum moves 1000.
        phase += increment + pmOffset - nextPmOffset;
        pmOffset = nextPmOffset;
    } else {
        phase += increment;
    }
}

} // namespace

// Table and Word may be scalar or lane types, so the single and the vector generators share one
// formula per kind.
template <int Kind, typename Table, typename Word>
[[gnu::always_inline]] inline auto ug_oscillator2::GeneratorOutput(const Table& t, Word phase, Word pulseOffset) {
    if constexpr (Kind == GK_TABLE)
        return OscReadTable(t, phase);
    else if constexpr (Kind == GK_RAMP)
        return -OscReadTable(t, phase);
    else
        return OscReadTableDifference(t, phase, pulseOffset);
}

template <int Kind, bool PitchRuns, bool PhaseModRuns>
void ug_oscillator2::Generate(int offset, int count) noexcept {
    // The table is chosen from the stretch's first pitch value and then held for the whole
    // stretch, even if the pitch goes on moving.
    if constexpr (PitchRuns)
        SelectTableForIncrement(PitchToIncrement(pitchPtr_[offset]), offset);
    float* out = outPtr_ + offset;
    const float* pitch = pitchPtr_ + offset;
    const float* pm = phaseModPtr_ + offset;
    const float* depth = pmDepthPtr_ + offset;
    const float* pw = pulseWidthPtr_ + offset;
    const float* t = entries_;
    uint32_t phase = phase_;
    uint32_t increment = increment_;
    uint32_t pmOffset = static_cast<uint32_t>(pmOffset_);
    uint32_t pulseOffset = pulseOffset_;

    for (int i = 0; i < count; ++i) {
        if constexpr (Kind == GK_PULSE_MODULATED)
            pulseOffset = PulseOffset(pw[i]);
        // The sample is read before the phase moves, so the pitch at i sets the step from sample i
        // to i + 1.
        out[i] = GeneratorOutput<Kind>(t, phase, pulseOffset);
        if constexpr (PitchRuns)
            increment = PitchToIncrement(pitch[i]);
        uint32_t nextPmOffset = 0;
        if constexpr (PhaseModRuns)
            nextPmOffset = static_cast<uint32_t>(PhaseModOffset(pm[i], depth[i]));
        AdvancePhase<PhaseModRuns>(phase, increment, pmOffset, nextPmOffset);
    }
    // The local increment is not stored: it has not changed if the pitch is steady, and
    // OnPlugStateChange recomputes increment_ when a streaming pitch settles.
    phase_ = phase;
    pmOffset_ = static_cast<int32_t>(pmOffset);
}

// Generate over W lanes: lane l is clone l's Generate, its phase, increment
// and offsets in lane l of the vectors. What a clone computes alone from its
// pins (increments, pulse and phase offsets) each lane computes with the
// same functions. Lanes past laneCount repeat the last clone's and are never
// written back.
template <int W, int Kind, bool PitchRuns, bool PhaseModRuns>
[[gnu::always_inline]] inline void ug_oscillator2::GenerateGroup(ug_base* const* lanes, int laneCount, int offset,
                                                                 int count) noexcept {
    using Word = OscLaneWord<W>;
    ug_oscillator2* o[W];
    for (int l = 0; l < W; ++l)
        o[l] = static_cast<ug_oscillator2*>(lanes[l < laneCount ? l : laneCount - 1]);
    // Has to precede the copying of entries_ below, since a selection may set it. It covers only
    // the real clones, not the repeated lanes.
    if constexpr (PitchRuns) {
        for (int l = 0; l < laneCount; ++l)
            o[l]->SelectTableForIncrement(o[l]->PitchToIncrement(o[l]->pitchPtr_[offset]), offset);
    }
    OscLaneTables<W> t;
    Word phase, increment, pmOffset, pulseOffset;
    for (int l = 0; l < W; ++l) {
        t.entries[l] = o[l]->entries_;
        phase[l] = o[l]->phase_;
        increment[l] = o[l]->increment_;
        pmOffset[l] = static_cast<uint32_t>(o[l]->pmOffset_);
        pulseOffset[l] = o[l]->pulseOffset_;
    }

    // The outputs go out a block of samples at a time, transposed from
    // vectors of one sample into each lane's run of samples.
    using V = LaneFloat<W>;
    constexpr int B = kLaneBlock<V>;
    float* out[W];
    for (int l = 0; l < W; ++l)
        out[l] = o[l]->outPtr_;
    V block[B];
    int filled = 0;
    const int end = offset + count;
    for (int i = offset; i < end; ++i) {
        if constexpr (Kind == GK_PULSE_MODULATED) {
            for (int l = 0; l < W; ++l)
                pulseOffset[l] = PulseOffset(o[l]->pulseWidthPtr_[i]);
        }
        block[filled++] = GeneratorOutput<Kind>(t, phase, pulseOffset);
        if (filled == B) {
            // i + 1 - B is the first sample of the full block: if B is 8 and i is offset + 7, the
            // rows start at offset.
            StoreLaneRows<V>(out, laneCount, i + 1 - B, block);
            filled = 0;
        }
        if constexpr (PitchRuns) {
            for (int l = 0; l < W; ++l)
                increment[l] = o[l]->PitchToIncrement(o[l]->pitchPtr_[i]);
        }
        Word nextPmOffset{};
        if constexpr (PhaseModRuns) {
            for (int l = 0; l < W; ++l)
                nextPmOffset[l] = static_cast<uint32_t>(PhaseModOffset(o[l]->phaseModPtr_[i], o[l]->pmDepthPtr_[i]));
        }
        AdvancePhase<PhaseModRuns>(phase, increment, pmOffset, nextPmOffset);
    }
    // Stores the samples of the last, partly filled block. With 4 left over they go to end - 4
    // through end - 1.
    for (int b = 0; b < filled; ++b)
        for (int l = 0; l < laneCount; ++l)
            out[l][end - filled + b] = block[b][l];
    for (int l = 0; l < laneCount; ++l) {
        o[l]->phase_ = phase[l];
        o[l]->pmOffset_ = static_cast<int32_t>(pmOffset[l]);
    }
}

// A wrapper of its own because LANES_AVX2 applies per function; the always-inlined body is
// compiled with the instruction set of the function it lands in.
template <int Kind, bool PitchRuns, bool PhaseModRuns>
void ug_oscillator2::GenerateGroup8(ug_base* const* lanes, int laneCount, int offset, int count) noexcept {
    GenerateGroup<8, Kind, PitchRuns, PhaseModRuns>(lanes, laneCount, offset, count);
}

template <int Kind, bool PitchRuns, bool PhaseModRuns>
void ug_oscillator2::GenerateGroups(ug_base* const* lanes, int laneCount, int offset, int count) noexcept {
    // Five clones already take the 8-lane form, with the fifth repeated in the last three lanes.
    if (laneCount <= 4)
        GenerateGroup<4, Kind, PitchRuns, PhaseModRuns>(lanes, laneCount, offset, count);
    else
        GenerateGroup8<Kind, PitchRuns, PhaseModRuns>(lanes, laneCount, offset, count);
}

// Generate for each clone in turn, W samples at a time: lane k of a vector is
// sample k, its phase the phase k increments on (the same 32-bit sum the
// sample loop reaches), and the stretch's last samples one at a time. Every
// lane reads the clone's one table, and the vectors go straight to the
// output, with no transpose.
template <int W, int Kind>
[[gnu::always_inline]] inline void ug_oscillator2::GenerateSteady(ug_base* const* lanes, int laneCount, int offset,
                                                                  int count) noexcept {
    using Word = OscLaneWord<W>;
    Word steps;
    for (int k = 0; k < W; ++k)
        steps[k] = static_cast<uint32_t>(k);
    // The part that fills whole vectors: a count of 30 with W = 8 gives 24, and the last 6 samples
    // go through the scalar loop.
    const int rest = count / W * W;
    for (int l = 0; l < laneCount; ++l) {
        ug_oscillator2& o = *static_cast<ug_oscillator2*>(lanes[l]);
        const float* t = o.entries_;
        const uint32_t increment = o.increment_;
        const uint32_t pulseOffset = o.pulseOffset_;
        float* out = o.outPtr_ + offset;
        // With phase_ 0, increment 100 and W = 4 the lanes hold 0, 100, 200 and 300, and each
        // vector step adds the stride of 400.
        Word phase = o.phase_ + steps * increment;
        const uint32_t stride = static_cast<uint32_t>(W) * increment;
        for (float* const end = out + rest; out != end; out += W) {
            StoreLanes(out, GeneratorOutput<Kind>(t, phase, Word{} + pulseOffset));
            phase += stride;
        }
        // Multiplying wraps modulo 2^32 just as repeated adding does, so the stored phase matches
        // what Generate would leave.
        uint32_t last = o.phase_ + static_cast<uint32_t>(rest) * increment;
        for (int i = rest; i < count; ++i) {
            *out++ = GeneratorOutput<Kind>(t, last, pulseOffset);
            last += increment;
        }
        o.phase_ = last;
    }
}

template <int Kind>
void ug_oscillator2::GenerateSteady8(ug_base* const* lanes, int laneCount, int offset, int count) noexcept {
    GenerateSteady<8, Kind>(lanes, laneCount, offset, count);
}

template <int Kind, bool PitchRuns, bool PhaseModRuns>
void ug_oscillator2::GenerateLanes(ug_base* const* lanes, int laneCount, int width, int offset, int count) noexcept {
    // The steady form needs an increment, phase offset and pulse offset that hold for the whole
    // stretch; if one of them streams, the clones go side by side in lanes.
    if constexpr (PitchRuns || PhaseModRuns || Kind == GK_PULSE_MODULATED) {
        RunInLaneGroups<&G::GenerateGroups<Kind, PitchRuns, PhaseModRuns>>(lanes, laneCount, width, offset, count);
    } else if (width >= 8) {
        GenerateSteady8<Kind>(lanes, laneCount, offset, count);
    } else {
        GenerateSteady<4, Kind>(lanes, laneCount, offset, count);
    }
}

void ug_oscillator2::ProcessWhiteNoise(int offset, int count) noexcept {
    float* out = outPtr_ + offset;
    // The noise state belongs to the audio master and is written back after the loop, so the next
    // user continues the sequence instead of repeating it.
    uint32_t s = AudioMaster()->NoiseState();
    for (int i = 0; i < count; ++i)
        out[i] = OscNoise::Next(s);
    AudioMaster()->NoiseState() = s;
}

void ug_oscillator2::ProcessPinkNoise(int offset, int count) noexcept {
    float* out = outPtr_ + offset;
    uint32_t s = AudioMaster()->NoiseState();
    PinkNoiseFilter pink = pink_;
    for (int i = 0; i < count; ++i)
        out[i] = pink.Next(OscNoise::Next(s));
    pink_ = pink;
    AudioMaster()->NoiseState() = s;
}

void ug_oscillator2::ProcessTableFade(int offset, int count) noexcept {
    // With 20 samples to fade and a count of 64, the first 20 are rendered twice and mixed, and
    // the other 44 are rendered once from the new table.
    const int n = std::min(count, tableFadeCount_);
    float old[kTableFadeSamples];
    float* out = outPtr_ + offset;

    // Both renderings have to start from the same phase and offset, or the mix would blend two
    // waves that are out of step.
    const uint32_t phase = phase_;
    const int32_t pmOffset = pmOffset_;
    (this->*fadeInner_)(offset, n);
    std::copy(out, out + n, old);
    phase_ = phase;
    pmOffset_ = pmOffset;

    const Uwavetable* oldTable = currentTable_;
    currentTable_ = nextTable_;
    entries_ = currentTable_->GetData();
    (this->*fadeInner_)(offset, n);

    float x = static_cast<float>(tableFadeCount_) / static_cast<float>(kTableFadeSamples);
    for (int i = 0; i < n; ++i) {
        // The step comes before the mix, so a fade done in one call weights the old wave from
        // 20/21 down to 1/21, never fully 1 or 0.
        x -= 1.0f / 21.0f;
        out[i] = (1.0f - x) * out[i] + x * old[i];
    }
    tableFadeCount_ -= n;
    if (count > n)
        (this->*fadeInner_)(offset + n, count - n);

    // An unfinished fade puts the old table back as current, so the next call can again render the
    // old wave first and the new one second.
    if (tableFadeCount_ > 0) {
        currentTable_ = oldTable;
        entries_ = currentTable_->GetData();
    } else {
        const int last = offset + count - 1;
        // Selections were ignored during the fade, so the latest pitch is checked now.
        // ChooseProcess then installs the plain generator, or this function again if another fade
        // has begun.
        SelectTableForIncrement(PitchToIncrement(pitchPtr_[last]), last);
        ChooseProcess(last);
    }
}

void ug_oscillator2::SyncReset(float m, float d, uint32_t p) {
    const int32_t offset = PhaseModOffset(m, d);
    // The distance from the new phase back to the old one, so it must be taken before phase_ is
    // overwritten. With phase_ 5000, offset 0 and p 200 it is 4800, and 200 + 4800 leads back to
    // 5000.
    syncPhaseJump_ = static_cast<int32_t>(phase_ + static_cast<uint32_t>(offset) - p);
    phase_ = p - static_cast<uint32_t>(offset);
    pmOffset_ = offset;
    // With the cross-fade off the counter is left alone and the wave jumps straight to the new
    // phase.
    if (syncXfade_)
        syncFadeCount_ = kSyncFadeSamples;
}

void ug_oscillator2::RunSyncFade(int offset, int count) {
    const int n = std::min(count, syncFadeCount_);
    float old[kSyncFadeSamples];
    float* out = outPtr_ + offset;

    // The wave as it would have gone on without the reset. A table fade
    // inside must not advance twice, so its state is kept as well.
    const uint32_t phase = phase_;
    const int32_t pmOffset = pmOffset_;
    const int32_t tableFade = tableFadeCount_;
    const Uwavetable* table = currentTable_;
    const float* entries = entries_;
    // The inner call may be ProcessTableFade, which calls ChooseProcess when it finishes and so
    // replaces the process function and syncInner_. Both are put back for the second run to take
    // the same path.
    const process_func_ptr process = GetProcessFunction();
    const process_func_ptr inner = syncInner_;
    // Undoes the reset for the first run only; the saved phase comes back before the second.
    phase_ += static_cast<uint32_t>(syncPhaseJump_);
    (this->*syncInner_)(offset, n);
    std::copy(out, out + n, old);
    phase_ = phase;
    pmOffset_ = pmOffset;
    tableFadeCount_ = tableFade;
    currentTable_ = table;
    entries_ = entries;
    SetProcessFunction(process);
    syncInner_ = inner;

    (this->*syncInner_)(offset, n);
    float x = static_cast<float>(syncFadeCount_) / static_cast<float>(kSyncFadeSamples);
    for (int i = 0; i < n; ++i) {
        // The old wave's weights over a whole fade are 0.8, 0.6, 0.4 and 0.2.
        x -= 0.2f;
        out[i] = (1.0f - x) * out[i] + x * old[i];
    }
    syncFadeCount_ -= n;
    if (count > n)
        (this->*syncInner_)(offset + n, count - n);
}

void ug_oscillator2::ProcessSync(int offset, int count) noexcept {
    const int end = offset + count;
    const float* sync = syncPtr_;
    int i = offset;
    while (true) {
        int j = i;
        // Finds the next sample on the other side of zero from syncLow_, so the stretch before it
        // can run in one call. If the very first sample has crossed, the stretch is empty and
        // skipped.
        while (j < end && (sync[j] <= 0.0f) == syncLow_)
            ++j;
        if (j > i) {
            if (syncFadeCount_ > 0)
                RunSyncFade(i, j - i);
            else
                (this->*syncInner_)(i, j - i);
        }
        if (j >= end)
            break;
        const bool rose = syncLow_;
        syncLow_ = !syncLow_;
        // A fall only ends the stretch and flips syncLow_; the phase is reset on a rise.
        if (rose) {
            const float c = sync[j];
            // For a rise on the block's first sample, the value before it is the last one of the
            // previous call.
            const float b = j > offset ? sync[j - 1] : lastSync_;
            // The part of a sample that has passed since the straight line from b to c crossed
            // zero. With b = -1 and c = 3 it is 0.75, so the new phase is three quarters of an
            // increment.
            const float fraction = c / (c - b);
            const uint32_t inc = PitchToIncrement(pitchPtr_[j]);
            SyncReset(phaseModPtr_[j], pmDepthPtr_[j], WrapToPhase(double(inc) * double(fraction)));
        }
        i = j;
    }
    // The plain generator may return only when the sync pin has stopped and no fade is left to
    // play out.
    if (syncFadeCount_ <= 0 && GetPlug(PN_SYNC)->GetState() == ST_STOP)
        ChooseProcess(end - 1);
    // Kept for a rise on the next call's first sample; count must be at least 1 for this read.
    lastSync_ = sync[end - 1];
}
