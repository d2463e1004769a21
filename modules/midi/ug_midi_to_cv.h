// "Midi to CV": one instance per voice writes that voice's Gate, Pitch,
// Velocity and Aftertouch as audio-rate signals; the voice-0 instance is the
// container's MIDI parser (ug_notesource). "Pitch" is 1 V per octave with
// 5 V (0.5) for key 69, bent and gliding (mono legato with "Portamento
// Time"); the other outputs ramp through RampOutput.
#pragma once

#include <cstdint>

#include "engine/ramp_output.h"
#include "modules/midi/ug_notesource.h"
#include "catalogue/module_descriptor.h"

class ug_midi_to_cv : public ug_notesource {
public:
    enum Pin {
        PN_BEND_RANGE = ug_notesource::kPinCount,
        PN_GATE,
        PN_PITCH,
        PN_VELOCITY,
        PN_AFTERTOUCH,
        PN_MONO_MODE,
        PN_RETRIGGER,
        PN_PORTAMENTO,
        PN_MONO_NOTE_PRIORITY,
        PN_POLYPHONY,
        PN_POLYPHONY_RESERVE,
        PN_POLYPHONY_MODE,
        kPinCount
    };
    static const ModulePin kOwnPins[];
    static const std::array<ModulePin, kPinCount> kPins;
    static const ModuleDescriptor kType;

    ug_midi_to_cv();
    ug_base* Create() override { return new ug_midi_to_cv; }
    void ListPins(PlugDescriptionList& list) override;
    int Open() override;
    // [audio]
    void Resume() override;
    void HandleEvent(WirebloomEvent* event) override;
    void OnMidi(int32_t size, const uint8_t* bytes) override;
    void NoteOn(int16_t key, int16_t velocity, int32_t tuning) override;
    void NoteOff(int16_t key, int16_t velocity) override;
    void OnPitchBend(float bend) override;
    void OnAftertouch(float pressure) override;
    void OnRetune(float semitones) override;
    void SubProcess(int offset, int count) noexcept override;

    // Conversions: the pitch of a tuning in 1/16384 semitone, the bend offset
    // of a bend -1..1, the glide time in seconds of a "Portamento Time" value.
    static float NotePitch(float tuning) { return (tuning / 16384.0f - 69.0f) / 120.0f + 0.5f; }
    float BendOffset(float bend) const { return static_cast<float>(bendRange_) * bend / 120.0f; }
    static float GlideTime(float portamento);

private:
    void RaiseGate();
    void LowerGate();
    void StartPitchRamp(float from, float to);
    void WritePitchPieces(int offset, int count);
    float Portamento() const { return GetPlug(PN_PORTAMENTO)->GetValue(); }

    int16_t bendRange_ = 12;
    RampOutput gate_;
    RampOutput velocity_;
    RampOutput aftertouch_;
    float* pitchBlock_ = nullptr;
    float pitchTarget_ = 0.5f;
    float pitchIncrement_ = 0.0f;
    float pitch_ = 0.5f;
    float notePitch_ = 0.5f;
    float glideSlope_ = 0.0f;
    float glidePosition_ = 0.5f;
    float bend_ = 0.0f;
    float bendTarget_ = 0.0f;
    float bendIncrement_ = 0.0f;
    timestamp_t gateOnTime_ = 0;
    bool firstNote_ = true;
    // "Polyphony" and "Polyphony Reserve" are read by the document module
    // when it builds the container's voices; the module keeps no value of
    // them.
    int32_t polyphonyPlaceholder_ = 0;
    int32_t reservePlaceholder_ = 0;
    float* portamentoPtr_ = nullptr;
};

inline constexpr ModulePin ug_midi_to_cv::kOwnPins[] = {
    {PN_BEND_RANGE, Bind<&ug_midi_to_cv::bendRange_>, u"Bend Range", kPinIn, DT_ENUM, u"12", u"range 0,12", 0,
     u"Maximum MIDI bender range in semitones"},
    {PN_GATE, kUnbound, u"Gate", kPinOut, DT_AUDIO, u"0", u"", 0, u"Use this to control an envelope (ADSR)"},
    {PN_PITCH, kUnbound, u"Pitch", kPinOut, DT_AUDIO, u"0", u"", 0,
     u"Use this to control an Oscillator or Filter Pitch"},
    {PN_VELOCITY, kUnbound, u"Velocity", kPinOut, DT_AUDIO, u"0", u"", 0,
     u"Provides MIDI velocity level (How fast you hit the key)"},
    {PN_AFTERTOUCH, kUnbound, u"Aftertouch", kPinOut, DT_AUDIO, u"0", u"", 0, u"Provides MIDI Aftertouch level"},
    {PN_MONO_MODE, Bind<&ug_midi_to_cv::monoMode_>, u"Mono Mode", kPinIn, DT_ENUM, u"0", u"On=1,Off=0",
     IO_IGNORE_PROGRAM_CHANGE, u"Limit sound to one voice. Enables the Retrigger option"},
    {PN_RETRIGGER, Bind<&ug_midi_to_cv::retrigger_>, u"Retrigger", kPinIn, DT_ENUM, u"1", u"On=1,Off=0",
     IO_IGNORE_PROGRAM_CHANGE,
     u"Retrigger Envelopes when playing legato (you hit a note before releasing previous). "
     u"Used with Mono Mode."},
    {PN_PORTAMENTO, Bind<&ug_midi_to_cv::portamentoPtr_>, u"Portamento Time", kPinIn, DT_AUDIO, u"0", u"",
     IO_IGNORE_PROGRAM_CHANGE | IO_LINEAR_INPUT, u"Time for pitch to slide to a new note (When you play legato)"},
    {PN_MONO_NOTE_PRIORITY, Bind<&ug_midi_to_cv::monoNotePriority_>, u"Mono Note Priority", kPinIn, DT_ENUM, u"3",
     u"Off,Low,High,Last", IO_IGNORE_PROGRAM_CHANGE},
    {PN_POLYPHONY, Bind<&ug_midi_to_cv::polyphonyPlaceholder_>, u"Polyphony", kPinIn, DT_INT, u"6", u"",
     IO_NO_AUTOMATION},
    {PN_POLYPHONY_RESERVE, Bind<&ug_midi_to_cv::reservePlaceholder_>, u"Polyphony Reserve", kPinIn, DT_INT, u"3", u"",
     IO_NO_AUTOMATION},
    {PN_POLYPHONY_MODE, Bind<&ug_midi_to_cv::polyphonyMode_>, u"Polyphony Mode", kPinIn, DT_ENUM, u"1",
     u"Soft Steal, Hard Steal, Overlap"},
};

inline constexpr std::array<ModulePin, ug_midi_to_cv::kPinCount> ug_midi_to_cv::kPins =
    JoinRows(ug_notesource::kPins, kOwnPins);
WB_CHECK_PIN_TABLE(ug_midi_to_cv::kPins, ug_midi_to_cv::kPinCount);
inline constexpr ModuleDescriptor ug_midi_to_cv::kType{
    "Midi to CV", 409, 292, MTF_POLYPHONY_SOURCE | MTF_OWN_CONTAINER | MTF_STRUCTURE_VIEW, kPins};
