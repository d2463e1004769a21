// ModuleBench: runs one module type on the real engine with scripted inputs
// and captures its outputs.
//
//   ModuleBench bench({.sampleRate = 48000.0f, .subBlockSize = 64});
//   auto& vca = bench.Create<ug_vca>();
//   bench.SetAudio(0, 0, 0.5f);                  // input pin 0: 0.5 from sample 0
//   bench.SetAudioStream(1, 100, [](uint32_t t) { return t * 0.01f; });
//   bench.SetValue(2, 300, 1.0f);                // a float pin changes at 300
//   bench.Run(1000, 100);                        // 1000 samples in host blocks of 100
//   bench.Audio(3)[250];                         // output pin 3 at sample 250
//   bench.States(3);                             // its stream-state reports
//   bench.Pin(u"Signal");                        // a plug index by pin name
//
// Every input pin of the module is wired to an output of a driver module that
// runs first in each sub-block; every output pin feeds a capture module that
// runs last. Before the first block each driver output holds the pin's
// default value, which reaches the module at time 0 as an unconnected pin's
// value would. Pins are addressed by the module's plug index. The bench
// services the GUI-to-DSP queue at the start of each host block, as the host
// output module does in a plug-in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/interface_object.h"
#include "catalogue/module_records.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "engine/wb_audio_master.h"
#include "testing/test_dsp_application.h"

class BenchDriver;
class BenchCapture;

// A message box the engine asked the application for: its text as UTF-8 and
// its flags (-1 when the message carries none).
struct CapturedMessageBox {
    std::string text;
    int32_t flags = -1;
};

struct ModuleBenchOptions {
    float sampleRate = 44100.0f;
    int subBlockSize = 96;
    // False: the capture module keeps nothing (outputs stay empty), so that
    // the bench itself allocates nothing while blocks run.
    bool record = true;
    // The host's announced block size (0: unknown).
    int hostBlockSize = 0;
    // Copies of the module (voice 1 and up are its clones, as a voice's
    // modules are cloned), each with inputs and captures of its own, side by
    // side in one process order, so that the engine may run them in SIMD
    // lanes (engine/lanes.h) at the master's lane width.
    int voices = 1;
    // Output plug indices left unwired (a module may choose a cheaper
    // process function then); their captures stay empty.
    std::vector<int> unwiredOutputs{};
    // False: the thread that calls Run is the GUI side too, and each Run
    // releases what was sent the DSP side before it, as a host call does
    // when it lets go (WbAudioMaster::RequestQueueService). True: a thread
    // of the test's own is the GUI side, and releases what it sends.
    bool guiThreadOfItsOwn = false;
};

// A stream-state report or value that reached the capture module.
struct BenchEvent {
    uint32_t time = 0;
    int32_t type = 0; // UET_EVENT_SETPIN, _STREAMING_START, _STOP, UET_EVENT_MIDI
    std::vector<uint8_t> bytes;

    float AsFloat() const;
    int32_t AsInt() const;
};

// A module with `spares` spare audio plugs (Direction 0 inputs, 1 outputs)
// after its listed pins, as the engine makes them from the document module's
// plugs for a pin that duplicates itself.
template <class Module, int Direction>
class WithSparePlugs : public Module {
public:
    explicit WithSparePlugs(int spares) : spares_(spares) {}
    void OnPlugsCreated() override {
        for (int i = 0; i < spares_; ++i)
            this->AddPlug(new UPlug(this, Direction, DT_AUDIO));
        Module::OnPlugsCreated();
    }

private:
    int spares_;
};

// A module whose type lists no pins of its own: its plugs come from the
// type's constant pin table, each pointed at the module's member by
// BindHostControl (with the pin's table index), as the engine does when it
// builds such a module from a document.
template <class Module>
class WithPinTable : public Module {
public:
    WithPinTable(const StaticPinRecord* pins, int32_t count) : pins_(pins), count_(count) {}
    void ListPins(PlugDescriptionList& list) override {
        for (int32_t i = 0; i < count_; ++i)
            list.push_back(new InterfaceObject(i, pins_[i]));
    }
    void OnPlugsCreated() override {
        for (UPlug* p : this->plugs)
            this->BindHostControl(p->GetPinId(), p);
        Module::OnPlugsCreated();
    }

private:
    const StaticPinRecord* pins_;
    int32_t count_;
};

class ModuleBench {
public:
    explicit ModuleBench(ModuleBenchOptions options = {});
    ~ModuleBench();
    ModuleBench(const ModuleBench&) = delete;
    ModuleBench& operator=(const ModuleBench&) = delete;

    // Makes the module under test (plugs from its pin list) and wires it.
    template <typename T>
    T& Create() {
        auto* module = new T();
        Install(module);
        return *module;
    }
    // The same for a module made elsewhere (a catalogue factory); the bench
    // takes ownership.
    ug_base& Install(ug_base* module);
    // The module of a catalogue type, made by its DSP factory.
    ug_base& CreateFromCatalogue(const CString& typeId);
    ug_base& Module() const { return *module_; }
    // Voice 0 is the module itself.
    ug_base& Voice(int voice) const { return *voices_.at(static_cast<size_t>(voice)); }
    // The Set*, SendMidi and DefaultAudio calls that follow address this
    // voice's inputs (0 at first).
    void ScriptVoice(int voice);
    // The plug index of the pin of that name (exact match).
    int Pin(const CString& name) const;

    // Scripted inputs, by input plug index, at absolute sample times. Times
    // of one pin must not decrease; a time before the first unrun sample
    // takes effect at that sample.
    void SetAudio(int pin, uint32_t time, float value);
    void SetAudioStream(int pin, uint32_t time, std::function<float(uint32_t)> signal);
    void SetValue(int pin, uint32_t time, float value);
    void SetValue(int pin, uint32_t time, int32_t value);
    void SetValue(int pin, uint32_t time, bool value);
    void SetValue(int pin, uint32_t time, double value);
    void SetValue(int pin, uint32_t time, const CString& text);
    // The value a project stores for the input, before the engine opens: in
    // the member of the module and of each of its clones, and in the bench's
    // sources of the pin, as the engine connects a stored value; it reaches
    // every voice at time 0 too.
    void SetStoredValue(int pin, const CString& text);
    // Raw value bytes, as the datatype of the pin carries them in events.
    void SetRaw(int pin, uint32_t time, std::vector<uint8_t> bytes);
    void SendMidi(int pin, uint32_t time, std::vector<uint8_t> bytes);

    // The value an audio input holds before its script starts (the pin's
    // default).
    float DefaultAudio(int pin) const;

    // Runs `samples` samples in host blocks of `hostBlock` (the first run
    // opens the engine).
    void Run(int samples, int hostBlock = 0);
    uint32_t Clock() const { return master_->SampleClock(); }

    // Captured outputs, by output plug index: every sample since the start,
    // and the reports and values in arrival order.
    const std::vector<float>& Audio(int pin, int voice = 0) const;
    const std::vector<BenchEvent>& Events(int pin, int voice = 0) const;
    // The stream states reported on an output: (time, state) pairs, where
    // state is ST_RUN for a start and ST_STATIC for a stop.
    std::vector<std::pair<uint32_t, state_type>> States(int pin) const;
    // The MIDI messages sent on an output: (time, bytes) pairs.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Midi(int pin, int voice = 0) const;

    // True while the module is out of the active list (asleep).
    bool IsAsleep() const { return module_->IsIdle(); }
    // DSP-to-GUI messages the engine wrote since the last call.
    std::vector<CapturedMessage> TakeGuiMessages();
    // The message boxes ("mbox") among those messages; the others are
    // dropped. A box whose text does not fit its message reads
    // "(damaged message box)".
    std::vector<CapturedMessageBox> TakeMessageBoxes();
    // The texts of those message boxes alone.
    std::vector<std::string> TakeMessageBoxTexts();

    WbAudioMaster& Master() { return *master_; }
    TestDspApplication& Application() { return app_; }
    ug_container& Container() { return *container_; }

private:
    void Open();

    ModuleBenchOptions options_;
    TestDspApplication app_;
    std::unique_ptr<WbAudioMaster> master_;
    std::unique_ptr<ug_container> container_;
    ug_base* module_ = nullptr;
    std::vector<ug_base*> voices_;
    int scriptVoice_ = 0;
    BenchDriver* driver_ = nullptr;
    BenchCapture* capture_ = nullptr;
    bool open_ = false;
    int blocksRun_ = 0; // host blocks run; allocations count after the first
};
