// The demo synth as a user meets it: the project written by wbdemo, packed by
// wbpack into a copy of the plug-in, and driven here through the VST 2
// binary interface exactly as a host drives it (dlopen, the entry point, the
// dispatcher, processReplacing), with MIDI and automation at given frames.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/tools/tool_runner.h"
#include "platform/win/dynamic_library.h"
#include "tools/vst_host.h"

constexpr double kRate = 44100.0;

// The packed plug-ins, made once per test run in a scratch folder.
struct DemoBuild {
    std::string project; // demo.wb1
    std::string plugin;  // demo.so
};
const DemoBuild& Demo();
// Writes a project with wbdemo's extra arguments and packs it; the path of
// the plug-in, or "" with the tools' messages in `error`.
std::string PackProject(const std::string& name, const std::vector<std::string>& wbdemoArguments, std::string& error);
// Packs a project file as it stands.
std::string PackFile(const std::string& projectPath, const std::string& name, std::string& error);
std::string ScratchPath(const std::string& name);
// A scratch folder emptied first: a test repeated in one process
// (--gtest_repeat) finds none of what its last run made there.
std::string FreshFolder(const std::string& name);

// What happens during a render, at absolute frames.
struct Score {
    struct Midi {
        int64_t frame;
        std::vector<uint8_t> bytes;
    };
    struct Automation {
        int64_t frame; // applied before the block that holds this frame
        int index;
        float value;
    };
    int64_t frames = 0;
    // effIdle every 25 ms of audio, as a host's UI thread calls it; false
    // for a host that never idles its plug-ins.
    bool hostIdles = true;
    // Blocks handed over no faster than real time, as a live host plays
    // them (each block waits until the wall clock has reached its audio).
    bool paced = false;
    std::vector<Midi> midi;
    std::vector<Automation> automation;
    // effSetProgram between two blocks: before the block that holds `frame`.
    struct Program {
        int64_t frame;
        int program;
    };
    std::vector<Program> programs;

    Score& Seconds(double seconds);
    Score& Note(int key, int velocity, double start, double length, int channel = 0);
    Score& Controller(int number, int value, double at, int channel = 0);
    Score& Automate(int index, float value, double at);
};

int64_t Frame(double seconds);

// Every call the plug-in makes to its host, in order (opcodes), as a host
// that takes some of them for edits sees them.
struct HostCallLog {
    std::vector<int32_t> opcodes;
    int Count(int32_t opcode) const;
    void Clear() { opcodes.clear(); }
};

// One instance of a plug-in.
class DemoInstance {
public:
    explicit DemoInstance(const std::string& plugin = Demo().plugin, int blockSize = 512);
    // The same, with every host call the plug-in makes written to `log`.
    DemoInstance(HostCallLog& log, const std::string& plugin = Demo().plugin);
    ~DemoInstance();
    DemoInstance(const DemoInstance&) = delete;
    DemoInstance& operator=(const DemoInstance&) = delete;
    bool Loaded() const { return effect_ != nullptr; }
    const std::string& Error() const { return error_; }
    AEffect* Effect() const { return effect_; }
    VstHost& Host() { return host_; }

    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);
    // The index of the parameter with that name, -1 when none.
    int ParameterIndex(const std::string& name);
    std::string ParameterName(int index);
    std::string ProgramName(int index);
    void SetProgram(int program) { Dispatch(effSetProgram, 0, program); }
    int GetProgram() { return static_cast<int>(Dispatch(effGetProgram)); }
    void SetParameter(int index, float value) { effect_->setParameter(effect_, index, value); }
    float GetParameter(int index) { return effect_->getParameter(effect_, index); }
    std::vector<uint8_t> GetChunk(bool oneProgram = false);
    intptr_t SetChunk(std::vector<uint8_t> chunk, bool oneProgram = false);

    // Resumes when suspended and renders the score block by block; the
    // channels as the plug-in wrote them.
    std::vector<std::vector<float>> Render(const Score& score);

private:
    DynamicLibrary library_; // the logged instance's own load; outlives host_
    VstHost host_;
    AEffect* effect_ = nullptr;
    std::string error_;
    int blockSize_;
    bool resumed_ = false;
};

// ---- measurements ----------------------------------------------------------------

// The fundamental frequency of x[start, start + n), from the autocorrelation
// peak between 0.6 and 1.7 periods of `expected`, refined by a parabola.
double MeasuredPitch(const std::vector<float>& x, int64_t start, int64_t n, double expected);
// Amplitude of the component at frequency f over a whole number of its periods.
double ToneLevel(const std::vector<float>& x, int64_t start, int64_t n, double f);
// Energy of x[start, start + n) above `hz`, from a windowed spectrum.
double EnergyAbove(const std::vector<float>& x, int64_t start, int64_t n, double hz);
double Rms(const std::vector<float>& x, int64_t start, int64_t n);
double KeyFrequency(int key);

// ---- what plays across a switch of file ----------------------------------------------

// Notes of `length` frames every `every` frames over [from, to), on keys that
// go round 60 .. 60 + keys - 1 (no note takes the voice of the one before
// for its key).
void NotesEvery(Score& score, int64_t every, int64_t length, int64_t from, int64_t to, int keys = 8, int firstKey = 60);
// A MIDI message of two bytes at a frame (a program change).
struct ShortMidi {
    int64_t frame;
    uint8_t status;
    uint8_t data;
};
// Notes of 40 frames every 64 frames over [from, end) (keys as NotesEvery
// goes round them), the messages at their frames, and 4096 frames after.
Score DenseNotes(int64_t from, int64_t end, const std::vector<ShortMidi>& messages, int keys = 8, int firstKey = 60);
// The left channel of a render of `score` at process level `level` in
// blocks of `block` frames (empty when the plug-in does not load).
std::vector<float> LeftOfRender(const std::string& plugin, int level, int block, const Score& score);
// The first frame from which `a` and `b` differ by more than `tolerance`
// (a.size() when none), from `from` on.
int64_t FirstDifference(const std::vector<float>& a, const std::vector<float>& b, int64_t from, float tolerance = 0.0f);

// The first frame in [from, to) at which `render` differs (by more than
// 1e-5: the voices may mix in another order) from an offline render of
// `plugin` in blocks of `block` that plays `program` (a MIDI program change
// with `status` at its first frame) from the start and only the notes of
// DenseNotes(0, end, ..., keys, firstKey) from the first at or after `from`
// (or from the one before it, when that matches longer: a note may sound a
// few frames after its key, from `from` itself), each on the key it has
// there; `to` when none.
int64_t FirstFrameNotPlaying(const std::vector<float>& render, const std::string& plugin, int block, uint8_t status,
                             int program, int64_t from, int64_t to, int64_t end, int keys, int firstKey);
