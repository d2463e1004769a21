// "Soundfont Oscillator": plays one sample of a SoundFont bank as a
// gate-triggered oscillator. A rising "Gate" picks the zone of MIDI channel 1
// from the "Pitch" and "Velocity" voltages and starts its sample; "Pitch"
// then sets the speed continuously, 1 V per octave. No envelope, no voices of
// its own (a polyphonic container gives each voice its own copy).
//
// Two process functions: the outer one the engine runs (the gate scanner
// while "Gate" streams, else the render function itself) and the render
// function (silence, or a fixed- or streaming-pitch render, mono or stereo).
//
// [audio] After Open; SetPanel on the GUI thread before the engine runs.
#pragma once

#include <cstdint>

#include "engine/ug_base.h"
#include "modules/players/ug_soundfont_module.h"
#include "platform/classlib/cstring.h"
#include "catalogue/module_descriptor.h"

class ug_osc_sf : public ug_soundfont_module<ug_base> {
public:
    enum Pin {
        PN_UNUSED,
        PN_BANK,
        PN_PATCH,
        PN_GATE,
        PN_PITCH,
        PN_VELOCITY,
        PN_LEFT,
        PN_RIGHT,
        PN_IGNORE_PROGRAM_CHANGE,
        PN_FILE_NAME,
        kPinCount
    };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;

    ug_osc_sf();
    ug_base* Create() override { return new ug_osc_sf; }
    void ListPins(PlugDescriptionList& list) override;
    int Open() override;
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    void SelectBankProgram(int32_t channel, int32_t program) override;

    // Key and velocity of "Pitch" and "Velocity" values (engine scale).
    static int32_t KeyOfPitch(float pitch);
    static int32_t VelocityOfValue(float velocity);
    // The 8.24 increment for a "Pitch" value with the current zone.
    int32_t IncrementForPitch(float pitch) const;
    bool IsPlaying() const { return noteOn_; }

    // Process functions.
    void ScanGate(int offset, int count) noexcept;
    void RenderSilence(int offset, int count) noexcept;
    void RenderFixedMono(int offset, int count) noexcept;
    void RenderFixedStereo(int offset, int count) noexcept;
    void RenderStreamingMono(int offset, int count) noexcept;
    void RenderStreamingStereo(int offset, int count) noexcept;

protected:
    void StartAgainOnNewBank(timestamp_t time) override;

private:
    ug_osc_sf* VoiceZero() const { return static_cast<ug_osc_sf*>(GetOriginal()); }
    void ReportStaticAtStart();
    void GateEdge(float gate);
    void Start(float pitch, float velocity);
    void Restart();
    void Stop(timestamp_t time);
    void ChooseRender();
    void UseOuterFunction();
    template <bool Stereo, bool StreamingPitch>
    void Render(int offset, int count);

    CString unused_;
    int16_t bank_ = 0;
    int16_t patch_ = 0;
    float* gateIn_ = nullptr;
    float* pitchIn_ = nullptr;
    float* velocityIn_ = nullptr;
    float* leftOut_ = nullptr;
    float* rightOut_ = nullptr;
    CString fileName_;

    bool gateState_ = false;
    bool noteOn_ = false; // a note sounds (the bank it plays: ug_soundfont_user::playing_)
    bool gateStreaming_ = false;
    float pitchOffset_ = 0.0f;
    float pitchScale_ = 1.0f;
    process_func_ptr render_ = nullptr;
    // The sample time and buffer offset of the change being handled.
    timestamp_t nowTime_ = 0;
    int nowOffset_ = 0;
    // While the gate scanner runs: the offset its span starts at, so that a
    // render knows the sample time of its first sample.
    bool scanning_ = false;
    int spanOffset_ = 0;
    // The buffer offset of the render under way's first sample.
    int renderOffset_ = 0;
};

inline constexpr ModulePin ug_osc_sf::kPins[] = {
    {PN_UNUSED, Bind<&ug_osc_sf::unused_>, u"Unused", kPinIn, DT_TEXT, u"", u"sf2",
     IO_IGNORE_PROGRAM_CHANGE | IO_FILENAME | IO_PRIVATE,
     u"A Soundfont-2 (*.sf2) file. (Use a 'Audio In' module for wave files, *.wav)"},
    BankPin(PN_BANK, Bind<&ug_osc_sf::bank_>),
    PatchPin(PN_PATCH, Bind<&ug_osc_sf::patch_>),
    {PN_GATE, Bind<&ug_osc_sf::gateIn_>, u"Gate", kPinIn, DT_AUDIO, u"0", u"", IO_NON_LINEAR,
     u"Triggers the sample when greater then 0 V "},
    {PN_PITCH, Bind<&ug_osc_sf::pitchIn_>, u"Pitch", kPinIn, DT_AUDIO, u"5", u"100, 0, 10, 0", IO_NON_LINEAR,
     u"1 Volt per Octave, 5V = Middle A"},
    {PN_VELOCITY, Bind<&ug_osc_sf::velocityIn_>, u"Velocity", kPinIn, DT_AUDIO, u"8", u"100, 0, 10, 0", IO_NON_LINEAR,
     u"Chooses between velocity-split samples in soundfont file (if any)"},
    {PN_LEFT, Bind<&ug_osc_sf::leftOut_>, u"Left (mono)", kPinOut, DT_AUDIO},
    {PN_RIGHT, Bind<&ug_osc_sf::rightOut_>, u"Right", kPinOut, DT_AUDIO},
    {PN_IGNORE_PROGRAM_CHANGE, kUnbound, u"Ignore Program Change", kPinIn, DT_BOOL, u"1", u"",
     IO_PRIVATE | IO_MINIMISED},
    FileNamePin(PN_FILE_NAME, Bind<&ug_osc_sf::fileName_>),
};
WB_CHECK_PIN_TABLE(ug_osc_sf::kPins, ug_osc_sf::kPinCount);
inline constexpr ModuleDescriptor ug_osc_sf::kType{"Soundfont Oscillator", 514, 144,
                                                   MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW, kPins};
