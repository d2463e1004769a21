// "Oscillator": band-limited sine, saw, ramp, triangle and pulse read from the
// shared wavetable sets, white and pink noise; 1 V/octave or 1 V/kHz pitch,
// pulse width, phase modulation and hard sync. A table change fades in over
// 20 samples, a sync reset (with the cross-fade on) over 4.
#pragma once

#include <cstdint>

#include "engine/ug_base.h"
#include "modules/sound/osc_tables.h"
#include "catalogue/module_descriptor.h"

class ULookup_Integer;

class ug_oscillator2 : public ug_base {
public:
    enum Pin {
        PN_PITCH,
        PN_PULSE_WIDTH,
        PN_WAVEFORM,
        PN_OUT,
        PN_SYNC,
        PN_PHASE_MOD,
        PN_FREQ_SCALE,
        PN_PM_DEPTH,
        PN_SMOOTH,
        PN_SYNC_XFADE,
        kPinCount
    };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;
    enum Waveform { WS_SINE, WS_SAW, WS_RAMP, WS_TRIANGLE, WS_PULSE, WS_WHITE_NOISE, WS_PINK_NOISE };

    ug_oscillator2();
    ug_base* Create() override { return new ug_oscillator2; }
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    void ListPins(PlugDescriptionList& list) override;
    // [gui] Engine start: builds or reuses the shared tables.
    int Open() override;

    // [audio] The operations below.
    void OnStart();
    void ChooseProcess(int position);
    void SelectWaveTableSet(int position);
    void SelectTableForIncrement(uint32_t increment, int position);
    void SyncReset(float phaseMod, float depth, uint32_t newPhase);
    uint32_t PitchToIncrement(float x) const { return OscPitchToIncrement(pitchTable_, freqScale_, x, sampleRate_); }

    // Process functions.
    template <int Kind, bool PitchRuns, bool PhaseModRuns>
    void Generate(int offset, int count) noexcept;
    // The batched Generate (engine/lanes.h). A clone whose increment and
    // offsets hold through the stretch runs alone, in vectors of its
    // consecutive samples; the others run side by side in lanes.
    template <int Kind, bool PitchRuns, bool PhaseModRuns>
    static void GenerateLanes(ug_base* const* lanes, int laneCount, int width, int offset, int count) noexcept;
    void ProcessWhiteNoise(int offset, int count) noexcept;
    void ProcessPinkNoise(int offset, int count) noexcept;
    void ProcessTableFade(int offset, int count) noexcept;
    void ProcessSync(int offset, int count) noexcept;

    static constexpr int kTableFadeSamples = 20;
    static constexpr int kSyncFadeSamples = 4;

private:
    enum GeneratorKind { GK_TABLE, GK_RAMP, GK_PULSE, GK_PULSE_MODULATED };
    // Clones side by side, W lanes at a time.
    template <int W, int Kind, bool PitchRuns, bool PhaseModRuns>
    static void GenerateGroup(ug_base* const* lanes, int laneCount, int offset, int count) noexcept;
    template <int Kind, bool PitchRuns, bool PhaseModRuns>
    LANES_AVX2 static void GenerateGroup8(ug_base* const* lanes, int laneCount, int offset, int count) noexcept;
    template <int Kind, bool PitchRuns, bool PhaseModRuns>
    static void GenerateGroups(ug_base* const* lanes, int laneCount, int offset, int count) noexcept;
    // Each clone in turn, W consecutive samples a vector: for a generator
    // whose increment and offsets hold.
    template <int W, int Kind>
    static void GenerateSteady(ug_base* const* lanes, int laneCount, int offset, int count) noexcept;
    template <int Kind>
    LANES_AVX2 static void GenerateSteady8(ug_base* const* lanes, int laneCount, int offset, int count) noexcept;
    // The sample at a phase that a generator of the kind writes.
    template <int Kind, typename Table, typename Word>
    static auto GeneratorOutput(const Table& t, Word phase, Word pulseOffset);
    void RunSyncFade(int offset, int count);
    bool Runs(int pin) const { return GetPlug(pin)->GetState() == ST_RUN; }

    // Pins.
    float* pitchPtr_ = nullptr;
    float* pulseWidthPtr_ = nullptr;
    float* outPtr_ = nullptr;
    float* syncPtr_ = nullptr;
    float* phaseModPtr_ = nullptr;
    float* pmDepthPtr_ = nullptr;
    int16_t waveform_ = 0;
    int16_t freqScale_ = 0;
    bool smooth_ = true;
    bool syncXfade_ = true;

    uint32_t phase_ = 0;
    uint32_t increment_ = 0;
    // The increments the current table still serves; lower > upper: none
    // (the largest increment, 0xFFFFFFFF, is a real one).
    uint32_t keepLower_ = 0xFFFFFFFFu;
    uint32_t keepUpper_ = 0;
    const Uwavetable* currentTable_ = nullptr;
    const Uwavetable* nextTable_ = nullptr;
    const OscWavetableSet* currentSet_ = nullptr;
    const float* entries_ = nullptr;
    ULookup_Integer* pitchLookup_ = nullptr;
    const int32_t* pitchTable_ = nullptr;
    float sampleRate_ = 44100.0f;
    uint32_t pulseOffset_ = 0x80000000u;
    int32_t pmOffset_ = 0;
    bool syncLow_ = false;
    float lastSync_ = 0.0f;
    int32_t syncPhaseJump_ = 0;
    int32_t syncFadeCount_ = 0;
    int32_t tableFadeCount_ = 0;
    process_func_ptr syncInner_ = nullptr;
    process_func_ptr fadeInner_ = nullptr;
    PinkNoiseFilter pink_;
};

inline constexpr ModulePin ug_oscillator2::kPins[] = {
    {PN_PITCH, Bind<&ug_oscillator2::pitchPtr_>, u"Pitch", kPinIn, DT_AUDIO, u"5", u"100, 0, 10, 0", IO_NON_LINEAR,
     u"1 Volt per Octave, 5V = Middle A"},
    {PN_PULSE_WIDTH, Bind<&ug_oscillator2::pulseWidthPtr_>, u"Pulse Width", kPinIn, DT_AUDIO, u"5", u"", IO_NON_LINEAR,
     u"Width of rectangular pulse. -10 to 10 Volts = 0 to 100%"},
    {PN_WAVEFORM, Bind<&ug_oscillator2::waveform_>, u"Waveform", kPinIn, DT_ENUM, u"1",
     u"Sine, Saw, Ramp, Triangle, Pulse,White Noise,Pink Noise", IO_NON_LINEAR, u"Selects different wave shapes"},
    {PN_OUT, Bind<&ug_oscillator2::outPtr_>, u"Audio Out", kPinOut, DT_AUDIO, u"0"},
    {PN_SYNC, Bind<&ug_oscillator2::syncPtr_>, u"Sync", kPinIn, DT_AUDIO, u"0", u"100, 0, 5, -5", IO_NON_LINEAR,
     u"Syncs this Oscillator to an external signal, usually another oscillator to produce a gnarly sound."},
    {PN_PHASE_MOD, Bind<&ug_oscillator2::phaseModPtr_>, u"Phase Mod", kPinIn, DT_AUDIO, u"0", u"100, 0, 10, 0",
     IO_NON_LINEAR,
     u"Varies the phase (-5 to +5 Volts), used for yamaha style frequency modulation.  Don't work on Pulse "
     u"waveform."},
    {PN_FREQ_SCALE, Bind<&ug_oscillator2::freqScale_>, u"Freq Scale", kPinIn, DT_ENUM, u"0",
     u"1 Volt/Octave, 1 Volt/kHz ", IO_MINIMISED, u"Switches between 1 Volt per Octave or 1 Volt per kHz response."},
    {PN_PM_DEPTH, Bind<&ug_oscillator2::pmDepthPtr_>, u"PM Depth", kPinIn, DT_AUDIO, u"5", u"100, 0, 10, 0",
     IO_NON_LINEAR, u"Varies the phase modulation depth (0 to 10 Volts)"},
    {PN_SMOOTH, Bind<&ug_oscillator2::smooth_>, u"Smooth Peaks (Gibbs Effect)", kPinIn, DT_BOOL, u"1", u"",
     IO_MINIMISED, u"Improves the Wave Appearance by rolling off upper harmonics, reduces wave 'brightness' though."},
    {PN_SYNC_XFADE, Bind<&ug_oscillator2::syncXfade_>, u"Sync X-Fade (Anti Alias)", kPinIn, DT_BOOL, u"1", u"",
     IO_MINIMISED,
     u"Reduces Alias noise when Syncing at Audio rates. Can be disabled to provide precise note-on phase sync "
     u"(usefull for phase modulation patches)"},
};
WB_CHECK_PIN_TABLE(ug_oscillator2::kPins, ug_oscillator2::kPinCount);
inline constexpr ModuleDescriptor ug_oscillator2::kType{"Oscillator", 32819, 32820, MTF_STRUCTURE_VIEW, kPins};

// [gui] Engine start: gets "osc pitch lookup" for the module's rate (refilled
// for a new rate) and returns its entries.
const int32_t* BuildOscPitchTable(float sampleRate, ug_base* module, ULookup_Integer*& table);

// trunc(v) reduced to 32 bits with wrap-around (phase offsets); 0 for a value
// that is not finite.
uint32_t WrapToPhase(double v);
