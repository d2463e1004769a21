// Modules of the polyphonic graph tests: constant signals and the shared
// sink the voices are summed into.
#pragma once

#include <cstdint>
#include <vector>

#include "catalogue/interface_object.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "engine/wb_audio_master.h"
#include "testing/test_dsp_application.h"

// A constant 5 V signal (0.5), announced static at the start.
class ConstantSignal : public ug_base {
public:
    ug_base* Create() override { return new ConstantSignal; }
    void ListPins(PlugDescriptionList& list) override {
        list.push_back(
            new InterfaceObject(nullptr, PinValueType::SampleBlockPointer, u"Out", 1, DT_AUDIO, u"0", u"", 0));
    }
    int Open() override {
        const int result = ug_base::Open();
        GetPlug(0)->GetSampleBlock()->Fill(0.5f, AudioMaster()->GetSubBlockSize());
        GetPlug(0)->TransmitState(0, ST_STATIC);
        SetProcessFunction(&ug_base::SleepWhenIdle);
        return result;
    }
};

// The same constant with an input it ignores ("Key"): wired from the note
// source, it lies downstream of it and so can be made per voice.
class VoiceConstant : public ConstantSignal {
public:
    ug_base* Create() override { return new VoiceConstant; }
    void ListPins(PlugDescriptionList& list) override {
        ConstantSignal::ListPins(list);
        list.push_back(
            new InterfaceObject(nullptr, PinValueType::SampleBlockPointer, u"Key", 0, DT_AUDIO, u"0", u"", 0));
    }
};

// The shared module the voices are summed into: records every sample.
class Sink : public ug_base {
public:
    Sink() { SetProcessFunction(&Sink::Capture); }
    ug_base* Create() override { return new Sink; }
    void ListPins(PlugDescriptionList& list) override {
        list.push_back(new InterfaceObject(nullptr, PinValueType::SampleBlockPointer, u"In", 0, DT_AUDIO, u"0", u"",
                                           IO_LINEAR_INPUT, u"", reinterpret_cast<USampBlock**>(&in)));
    }
    void Capture(int offset, int count) noexcept { samples.insert(samples.end(), in + offset, in + offset + count); }
    float* in = nullptr;
    std::vector<float> samples;
};

// Registers them as module types (once), so projects can name them.
void RegisterGraphTestTypes();

// A MIDI message for `pin` of `target`, at sample `time`.
void SendMidi(WbAudioMaster& master, ug_base* target, int32_t pin, uint32_t time, const std::vector<uint8_t>& bytes);
// Runs `samples` samples in blocks of 64.
void RunSamples(WbAudioMaster& master, int samples);

// A root container built by hand on a real audio master (sub-blocks of 32):
// a test adds and wires its modules, then calls Start().
struct MidiGraphRig {
    explicit MidiGraphRig(float sampleRate = 44100.0f);
    ~MidiGraphRig() { master.SetRunning(false); }
    MidiGraphRig(const MidiGraphRig&) = delete;
    MidiGraphRig& operator=(const MidiGraphRig&) = delete;

    template <typename T>
    T* Add() {
        auto* m = new T;
        root.AddModule(m);
        master.RegisterWithNewHandle(m);
        m->CreatePlugsFromPinList();
        m->OnPlugsCreated();
        return m;
    }
    // As the document module does: every unconnected input gets its pin's
    // default through a hidden source of the IO module.
    static void SetUnconnectedDefaults(ug_base* m);
    // Resolves and sorts the wired modules, builds the voices and starts the master.
    void Start();
    void Run(int samples) { RunSamples(master, samples); }

    TestDspApplication app;
    WbAudioMaster master{&app};
    ug_container root;
};
