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

// The variables behind the "MIDI In" and "MIDI Out" pins of the setter and
// the watcher: never read, one pair per instance so that no two instances
// share a variable. The pins only order the two modules in the graph.
struct OrderingPins {
    enum Pin { PN_MIDI_IN, PN_MIDI_OUT };
    static constexpr std::size_t kCount = PN_MIDI_OUT + 1;
    static constexpr std::array<ModulePin, kCount> Table(int32_t flags) {
        return {{
            {PN_MIDI_IN, u"MIDI In", kPinIn, DT_MIDI, u"0", u"", flags},
            {PN_MIDI_OUT, u"MIDI Out", kPinOut, DT_MIDI, u"", u"", flags},
        }};
    }
    std::array<PinBinding, kCount> Bindings() { return {&midiIn, &midiOut}; }

    uint8_t midiIn = 0;
    midi_output midiOut;
};

class ug_patch_param_setter : public ug_base, public VoiceParameterSink {
public:
    enum Pin {
        PN_MIDI_IN = OrderingPins::PN_MIDI_IN,
        PN_MIDI_OUT = OrderingPins::PN_MIDI_OUT,
        PN_VOICE_ACTIVE,
        PN_VOICE_ID,
        PN_GATE,
    };
    static constexpr ModulePin kOwnPins[] = {
        {PN_VOICE_ACTIVE, u"VoiceActive", kPinOut, DT_FLOAT},
        {PN_VOICE_ID, u"VoiceId", kPinOut, DT_INT},
        {PN_GATE, u"Gate", kPinOut, DT_FLOAT},
    };
    static constexpr auto kPins = JoinRows(OrderingPins::Table(0), kOwnPins);
    static_assert(PinRowsInOrder(kPins));
    static constexpr ModuleDescriptor kType{"WB Patch Parameter Setter", 146, 32829, MTF_STRUCTURE_VIEW, kPins};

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
    OrderingPins orderingPins_;
    std::vector<float> voiceActive_;
    float gate_ = 0.0f;
    float voiceActiveValue_ = 1.0f;
    int32_t voiceId_ = 0;
};

class ug_patch_param_watcher : public ug_base, public PatchParameterWatcher {
public:
    // The inputs of the watched parameters follow the listed pins; they are
    // added as the graph is built (WatchParameter).
    enum Pin {
        PN_MIDI_IN = OrderingPins::PN_MIDI_IN,
        PN_MIDI_OUT = OrderingPins::PN_MIDI_OUT,
        PN_VOICE_ID,
        kFirstWatchedPin,
    };
    static constexpr ModulePin kOwnPins[] = {
        {PN_VOICE_ID, u"Voice/VirtualVoiceId", kPinIn, DT_INT, u"", u"", IO_HOST_CONNECT | IO_POLYPHONIC},
    };
    static constexpr auto kPins = JoinRows(OrderingPins::Table(IO_PRIVATE), kOwnPins);
    static_assert(PinRowsInOrder(kPins));
    static constexpr ModuleDescriptor kType{"WB Patch Parameter Watcher", 153, 32829, MTF_STRUCTURE_VIEW, kPins};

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

    OrderingPins orderingPins_;
    std::vector<dsp_patch_parameter_base*> watched_;
    std::vector<bool> polyphonic_;
    int32_t voiceId_ = 0;
};
