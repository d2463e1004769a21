#pragma once
// A small VST 2 host: loads a plug-in library as a host does (dlopen by
// absolute path, VSTPluginMain or main, effOpen, sample rate, block size),
// answers the plug-in's callback like a real host (version 2400, time info
// from a tempo map, canDo), hands MIDI to it as VstEvents at their sample
// offsets, collects the MIDI it sends, and renders blocks. Between blocks it
// calls effIdle once for every 25 ms of rendered audio, as a host's UI thread
// would while playing in real time (and whether or not the plug-in asked for
// idle calls), so that a plug-in's GUI-side work keeps pace with the audio
// without any waiting on the clock. A caller that looks at the plug-in
// between blocks does so from the render's afterBlock call.
//
// One thread drives it: the host's "GUI" and "audio" calls come from the same
// thread, one after the other, as in an offline render.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/vst2/vst2_interface.h"
#include "platform/win/dynamic_library.h"
#include "tools/midi_file.h"
#include "tools/wav_file.h"

// A MIDI message at an absolute sample frame.
struct HostMidiEvent {
    std::int64_t frame = 0;
    std::vector<std::uint8_t> bytes;
};

struct PluginInfo {
    std::string name;
    std::string vendor;
    std::int32_t uniqueId = 0;
    int inputs = 0;
    int outputs = 0;
    int parameters = 0;
    int programs = 0;
    bool synth = false;
    bool chunks = false;
};

// A unique id as the summaries print it: "0x" and eight hex digits.
std::string FormatUniqueId(std::int32_t id);

struct RenderSettings {
    std::int64_t frames = 0;
    bool accumulate = false;           // use the accumulating process call
    const WavData* input = nullptr;    // else silence
    std::vector<HostMidiEvent> events; // sorted by frame
    std::string outputPath;            // empty: no file
    bool showProgress = true;          // progress lines on standard error for long renders
    // Called after each block is processed, before the idle calls that follow
    // it, with the block's first frame, the frame after its last, and the
    // plug-in's output channels holding the block's samples. Empty: none.
    std::function<void(std::int64_t start, std::int64_t end, float* const* outputs)> afterBlock;
    // Called with true just before a block's events and process call reach
    // the plug-in, and with false just after them, with the block's first
    // frame: what runs between is the plug-in on its audio thread. Empty: none.
    std::function<void(std::int64_t start, bool entering)> aroundProcess;
};

struct RenderResult {
    double seconds = 0.0;
    double peak = 0.0;
    double rms = 0.0;
    double realtime = 0.0; // seconds of audio per CPU second
    std::int64_t nonFinite = 0;
};

class VstHost {
public:
    VstHost() = default;
    ~VstHost();
    VstHost(const VstHost&) = delete;
    VstHost& operator=(const VstHost&) = delete;

    // The plug-in's entry point: takes the host callback, answers the effect.
    using EntryPoint = std::function<AEffect*(audioMasterCallback)>;

    // Loads the plug-in and opens it at this rate and block size.
    bool Load(const std::string& path, double sampleRate, int blockSize, std::string& error);
    // Opens an effect that this process makes itself (a plug-in's entry code
    // linked in), as Load opens a library's; `name` stands for the library's
    // path in messages and in the summary.
    bool Open(const EntryPoint& entry, const std::string& name, double sampleRate, int blockSize, std::string& error);
    // Suspends, closes and unloads; nothing when nothing is loaded.
    void Unload();

    AEffect* Effect() const { return effect_; }
    PluginInfo Info();

    bool SetProgram(int program, std::string& error);
    bool SetParameter(int index, float value, std::string& error);
    void SetTempoMap(const TempoMap& tempo) { tempo_ = tempo; }

    // Resumes, renders `settings.frames` frames block by block, suspends.
    bool Render(const RenderSettings& settings, RenderResult& result, std::string& error);
    // For a caller that makes the processing calls itself: between true and
    // false the host answers as inside its own render (offline processing).
    void SetProcessing(bool processing) { processing_ = processing; }
    // What the host answers to audioMasterGetCurrentProcessLevel inside its
    // render (offline; 0 for a host that never says, as some do in export).
    void SetProcessingLevel(int level) { processingLevel_ = level; }

    // The MIDI the plug-in sent during the last render, at absolute frames.
    const std::vector<HostMidiEvent>& MidiFromPlugin() const { return midiOut_; }
    // What the plug-in asked of the host so far.
    bool WantsMidi() const { return wantsMidi_; }
    // The plug-in's audioMasterAutomate calls so far (parameter index and
    // value), as a host records automation; cleared by ClearAutomation.
    struct Automation {
        int index;
        float value;
    };
    const std::vector<Automation>& Automated() const { return automated_; }
    // The plug-in's audioMasterBeginEdit, audioMasterAutomate and
    // audioMasterEndEdit calls so far, in the order they came (the value
    // only for automation); cleared by ClearAutomation.
    struct Edit {
        int32_t opcode;
        int index;
        float value;
    };
    const std::vector<Edit>& Edits() const { return edits_; }
    void ClearAutomation() {
        automated_.clear();
        edits_.clear();
    }
    bool WantsIdle() const { return wantsIdle_; }

    // The host callback; finds its host through the effect's user field.
    static intptr_t Callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

private:
    intptr_t OnCallback(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);
    std::string Text(int32_t opcode, int32_t index = 0);
    void UpdateTimeInfo(std::int64_t frame, bool first);
    void CollectEvents(const VstEvents* events);
    // effIdle for each idle period that ended by `frame`.
    void IdleUpTo(std::int64_t frame, std::int64_t period, std::int64_t& nextIdle);
    bool Start(const EntryPoint& entry, double sampleRate, int blockSize, std::string& error);

    DynamicLibrary library_;
    std::string path_;
    AEffect* effect_ = nullptr;
    double sampleRate_ = 44100.0;
    int blockSize_ = 512;
    TempoMap tempo_;
    VstTimeInfo timeInfo_{};
    std::int64_t blockStart_ = 0;
    bool processing_ = false;
    int processingLevel_ = kVstProcessLevelOffline;
    bool wantsMidi_ = false;
    bool wantsIdle_ = false;
    std::vector<HostMidiEvent> midiOut_;
    std::vector<Automation> automated_;
    std::vector<Edit> edits_;
};
