// "WB Patch Parameter Setter" and "WB Patch Parameter Watcher": the hidden
// voice-0 modules of a container through which per-voice values reach the
// modules of one voice (the setter: VoiceActive, VoiceId, Gate and further
// hidden outputs), and module outputs flow back into patch parameters (the
// watcher, one input per watched parameter).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/midi_output.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "engine/voice_list.h"
#include "catalogue/module_descriptor.h"

class dsp_patch_parameter_base;

// The "MIDI In" and "MIDI Out" pins of the setter and the watcher, which only
// order the two modules in the graph. Each module binds them to a pair of
// variables of its own (never read), so that no two instances share one.
struct OrderingPins {
    enum Pin { PN_MIDI_IN, PN_MIDI_OUT, kPinCount };
    static constexpr std::array<ModulePin, kPinCount> Table(int32_t flags, PinMember midiIn, PinMember midiOut) {
        return {{
            {PN_MIDI_IN, midiIn, u"MIDI In", kPinIn, DT_MIDI, u"0", u"", flags},
            {PN_MIDI_OUT, midiOut, u"MIDI Out", kPinOut, DT_MIDI, u"", u"", flags},
        }};
    }
};

class ug_patch_param_setter : public ug_base, public VoiceParameterSink {
public:
    enum Pin {
        PN_MIDI_IN = OrderingPins::PN_MIDI_IN,
        PN_MIDI_OUT = OrderingPins::PN_MIDI_OUT,
        PN_VOICE_ACTIVE,
        PN_VOICE_ID,
        PN_GATE,
        kPinCount
    };
    static const ModulePin kOwnPins[];
    static const std::array<ModulePin, kPinCount> kPins;
    static const ModuleDescriptor kType;

    ug_patch_param_setter();
    ug_base* Create() override { return new ug_patch_param_setter; }
    void ListPins(PlugDescriptionList& list) override;
    // Engine start: sizes the per-voice list and sends the three values to
    // every wired input of every voice.
    int Open() override;
    // [audio]
    void HandleEvent(WirebloomEvent* event) override;

    // [audio] From the voice allocator. VoiceActive is sent only when
    // it changes for that voice; VoiceId and Gate every time.
    void SetVoiceActive(timestamp_t time, int32_t voice, float value) override;
    void SetVoiceId(timestamp_t time, int32_t voice, int32_t key) override;
    void SetVoiceGate(timestamp_t time, int32_t voice, float value) override;
    // Posts the value to the inputs wired to the pin that belong to the voice.
    void SendToVoice(timestamp_t time, int32_t pin, int32_t voice, int32_t datatype, const void* bytes);

private:
    // "MIDI In" and "MIDI Out" (OrderingPins); never read.
    uint8_t orderingMidiIn_ = 0;
    midi_output orderingMidiOut_;
    std::vector<float> voiceActive_;
    float gate_ = 0.0f;
    float voiceActiveValue_ = 1.0f;
    int32_t voiceId_ = 0;
};

inline constexpr ModulePin ug_patch_param_setter::kOwnPins[] = {
    {PN_VOICE_ACTIVE, Bind<&ug_patch_param_setter::voiceActiveValue_>, u"VoiceActive", kPinOut, DT_FLOAT},
    {PN_VOICE_ID, Bind<&ug_patch_param_setter::voiceId_>, u"VoiceId", kPinOut, DT_INT},
    {PN_GATE, Bind<&ug_patch_param_setter::gate_>, u"Gate", kPinOut, DT_FLOAT},
};

inline constexpr std::array<ModulePin, ug_patch_param_setter::kPinCount> ug_patch_param_setter::kPins =
    JoinRows(OrderingPins::Table(0, Bind<&ug_patch_param_setter::orderingMidiIn_>,
                                 Bind<&ug_patch_param_setter::orderingMidiOut_>),
             kOwnPins);
WB_CHECK_PIN_TABLE(ug_patch_param_setter::kPins, ug_patch_param_setter::kPinCount);
inline constexpr ModuleDescriptor ug_patch_param_setter::kType{"WB Patch Parameter Setter", 146, 32829,
                                                               MTF_STRUCTURE_VIEW, kPins};

class ug_patch_param_watcher : public ug_base, public PatchParameterWatcher {
public:
    // The inputs of the watched parameters follow the listed pins; they are
    // added as the graph is built (WatchParameter).
    enum Pin {
        PN_MIDI_IN = OrderingPins::PN_MIDI_IN,
        PN_MIDI_OUT = OrderingPins::PN_MIDI_OUT,
        PN_VOICE_ID,
        kFirstWatchedPin,
        kPinCount = kFirstWatchedPin
    };
    static const ModulePin kOwnPins[];
    static const std::array<ModulePin, kPinCount> kPins;
    static const ModuleDescriptor kType;

    ug_patch_param_watcher();
    ug_base* Create() override { return new ug_patch_param_watcher; }
    void ListPins(PlugDescriptionList& list) override;
    void OnPlugsCreated() override;
    int Open() override;
    // [audio] A watched input changed; its parameter takes the value
    // for the voice that produced it.
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;

    // Engine build, on the voice-0 watcher: one more input, wired from the
    // parameter's module output. The first call also wires "MIDI Out" to the
    // "Hidden Input" of the container's "MIDI Automator Output", so that the
    // watcher runs before it.
    void WatchParameter(dsp_patch_parameter_base* parameter) override;
    const std::vector<dsp_patch_parameter_base*>& Watched() const { return watched_; }

private:
    ug_patch_param_watcher* Original() const { return static_cast<ug_patch_param_watcher*>(GetOriginal()); }

    // "MIDI In" and "MIDI Out" (OrderingPins); never read.
    uint8_t orderingMidiIn_ = 0;
    midi_output orderingMidiOut_;
    std::vector<dsp_patch_parameter_base*> watched_;
    std::vector<bool> polyphonic_;
    int32_t voiceId_ = 0;
};

inline constexpr ModulePin ug_patch_param_watcher::kOwnPins[] = {
    {PN_VOICE_ID, Bind<&ug_patch_param_watcher::voiceId_>, u"Voice/VirtualVoiceId", kPinIn, DT_INT, u"", u"",
     IO_HOST_CONNECT | IO_POLYPHONIC},
};

inline constexpr std::array<ModulePin, ug_patch_param_watcher::kPinCount> ug_patch_param_watcher::kPins =
    JoinRows(OrderingPins::Table(IO_PRIVATE, Bind<&ug_patch_param_watcher::orderingMidiIn_>,
                                 Bind<&ug_patch_param_watcher::orderingMidiOut_>),
             kOwnPins);
WB_CHECK_PIN_TABLE(ug_patch_param_watcher::kPins, ug_patch_param_watcher::kPinCount);
inline constexpr ModuleDescriptor ug_patch_param_watcher::kType{"WB Patch Parameter Watcher", 153, 32829,
                                                                MTF_STRUCTURE_VIEW, kPins};
