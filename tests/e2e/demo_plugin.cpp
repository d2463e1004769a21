/*
 * Builds plug-ins by running the command-line tools into a scratch folder, hosts them in-process,
 * renders scores of timed MIDI, automation and program changes through them, and measures the
 * audio that comes back. A test packs a plug-in, opens a DemoInstance on it, checks Loaded(), and
 * only then dispatches or renders, since those calls go straight through the effect pointer.
 * Render keeps the plug-in running between calls, so a second score starts from the state the
 * first one left. The helpers at the end compare renders sample by sample to find where one stops
 * matching another.
 */
#include "tests/e2e/demo_plugin.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <thread>

#include "tests/modules_sound/signal_analysis.h"

namespace {

ScratchFolder& Scratch() {
    static ScratchFolder folder;
    return folder;
}

std::string ToolMessages(const ToolRun& run) { return run.out + run.err; }

} // namespace

std::string ScratchPath(const std::string& name) { return Scratch().Path(name); }

// Whatever an earlier call left under this name is deleted, so ask for the folder before writing
// into it. A plug-in packed under the same name is not touched, as its path ends in ".so".
std::string FreshFolder(const std::string& name) {
    const std::string path = ScratchPath(name);
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

// Returns the path of the packed plug-in, or an empty string with the tool's output in `error`. On
// success `error` is left as it was.
std::string PackFile(const std::string& projectPath, const std::string& name, std::string& error) {
    const std::string plugin = ScratchPath(name + ".so");
    const ToolRun pack = RunTool(WBPACK_PATH, {projectPath, WIREBLOOM_PATH, "-o", plugin});
    if (pack.status != 0) {
        error = "wbpack: " + ToolMessages(pack);
        return "";
    }
    return plugin;
}

// Two steps under one name: the project is written to name.wb1, then packed to name.so. The
// caller's arguments follow the project path on the command line.
std::string PackProject(const std::string& name, const std::vector<std::string>& wbdemoArguments, std::string& error) {
    const std::string project = ScratchPath(name + ".wb1");
    std::vector<std::string> arguments{project};
    arguments.insert(arguments.end(), wbdemoArguments.begin(), wbdemoArguments.end());
    const ToolRun write = RunTool(WBDEMO_PATH, arguments);
    if (write.status != 0) {
        error = "wbdemo: " + ToolMessages(write);
        return "";
    }
    return PackFile(project, name, error);
}

// Built on the first call and shared for the rest of the process. A failed build throws and leaves
// the static unset, so the next call tries again.
const DemoBuild& Demo() {
    static const DemoBuild build = [] {
        DemoBuild b;
        std::string error;
        b.plugin = PackProject("demo", {}, error);
        if (b.plugin.empty())
            throw std::runtime_error(error);
        b.project = ScratchPath("demo.wb1");
        return b;
    }();
    return build;
}

int64_t Frame(double seconds) { return static_cast<int64_t>(std::llround(seconds * kRate)); }

// Equal temperament from key 69 at 440 Hz: key 57 is twelve below, which gives 220 Hz.
double KeyFrequency(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

// ---- Score -----------------------------------------------------------------------

Score& Score::Seconds(double seconds) {
    // Sets the length rather than adding to it. Notes do not extend the score, and events at or
    // past its end are never sent.
    frames = Frame(seconds);
    return *this;
}

Score& Score::Note(int key, int velocity, double start, double length, int channel) {
    midi.push_back({Frame(start),
                    {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(key), static_cast<uint8_t>(velocity)}});
    // A length of zero or less writes no note-off, so the note stays held after the score ends.
    // The end is rounded from start + length as a whole, so rounding errors of the two do not add
    // up.
    if (length > 0.0)
        midi.push_back({Frame(start + length), {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(key), 0}});
    return *this;
}

Score& Score::Controller(int number, int value, double at, int channel) {
    midi.push_back(
        {Frame(at), {static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(number), static_cast<uint8_t>(value)}});
    return *this;
}

Score& Score::Automate(int index, float value, double at) {
    automation.push_back({Frame(at), index, value});
    return *this;
}

// ---- DemoInstance ----------------------------------------------------------------

DemoInstance::DemoInstance(const std::string& plugin, int blockSize) : blockSize_(blockSize) {
    if (host_.Load(plugin, kRate, blockSize, error_))
        effect_ = host_.Effect();
}

namespace {

// The logs of the logged instances, by effect; the one being opened takes
// the calls made before its effect is known.
std::map<const AEffect*, HostCallLog*>& Logs() {
    static std::map<const AEffect*, HostCallLog*> logs;
    return logs;
}
// Set only while a logged instance is being opened. There is one for the whole process, so logged
// instances must be opened one at a time.
HostCallLog* gOpeningLog = nullptr;

// Records the opcode, then passes the call on unchanged, so the plug-in gets the same answers as
// without a log.
intptr_t LoggingCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    auto it = Logs().find(effect);
    HostCallLog* log = it != Logs().end() ? it->second : gOpeningLog;
    if (log != nullptr)
        log->opcodes.push_back(opcode);
    return VstHost::Callback(effect, opcode, index, value, ptr, opt);
}

} // namespace

int HostCallLog::Count(int32_t opcode) const {
    return static_cast<int>(std::count(opcodes.begin(), opcodes.end(), opcode));
}

DemoInstance::DemoInstance(HostCallLog& log, const std::string& plugin) : blockSize_(512) {
    if (!library_.Open(plugin)) {
        error_ = library_.ErrorText();
        return;
    }
    using Entry = AEffect* (*)(audioMasterCallback);
    auto main = reinterpret_cast<Entry>(library_.Symbol("VSTPluginMain"));
    if (main == nullptr) {
        error_ = plugin + ": no entry point";
        return;
    }
    gOpeningLog = &log;
    // The lambda ignores the callback the host offers and gives the plug-in the logging one, which
    // forwards to VstHost::Callback itself.
    const bool opened =
        host_.Open([main](audioMasterCallback) { return main(&LoggingCallback); }, plugin, kRate, blockSize_, error_);
    // Cleared before the result is checked, so a failed opening leaves no pointer to the caller's
    // log behind.
    gOpeningLog = nullptr;
    if (!opened)
        return;
    effect_ = host_.Effect();
    // From here on calls are matched by effect. The map keeps a bare pointer, so the log must
    // outlive the instance.
    Logs()[effect_] = &log;
}

DemoInstance::~DemoInstance() {
    // Unloading comes before the log is forgotten, so calls the plug-in makes while closing are
    // still recorded.
    host_.Unload();
    if (effect_ != nullptr)
        Logs().erase(effect_);
}

intptr_t DemoInstance::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

std::string DemoInstance::ParameterName(int index) {
    char text[256] = {};
    Dispatch(effGetParamName, index, 0, text);
    return text;
}

std::string DemoInstance::ProgramName(int index) {
    char text[256] = {};
    Dispatch(effGetProgramNameIndexed, index, -1, text);
    return text;
}

// Asks the plug-in for names in index order and returns the first exact match, or -1 when there is
// none.
int DemoInstance::ParameterIndex(const std::string& name) {
    for (int i = 0; i < effect_->numParams; ++i) {
        if (ParameterName(i) == name)
            return i;
    }
    return -1;
}

std::vector<uint8_t> DemoInstance::GetChunk(bool oneProgram) {
    void* data = nullptr;
    const intptr_t size = Dispatch(effGetChunk, oneProgram ? 1 : 0, 0, &data);
    if (size <= 0 || data == nullptr)
        return {};
    // The plug-in hands out a pointer to its own memory; copying the bytes lets the result outlive
    // later calls and the instance itself.
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

intptr_t DemoInstance::SetChunk(std::vector<uint8_t> chunk, bool oneProgram) {
    return Dispatch(effSetChunk, oneProgram ? 1 : 0, static_cast<intptr_t>(chunk.size()), chunk.data());
}

// Renders block by block: automation, program changes and MIDI due in a block are delivered first,
// then its audio is processed and copied to the result, indexed by channel and frame.
std::vector<std::vector<float>> DemoInstance::Render(const Score& score) {
    const int channels = effect_->numOutputs;
    std::vector<std::vector<float>> result(static_cast<size_t>(channels),
                                           std::vector<float>(static_cast<size_t>(score.frames)));
    std::vector<std::vector<float>> inputs(static_cast<size_t>(std::max(effect_->numInputs, 0)),
                                           std::vector<float>(static_cast<size_t>(blockSize_), 0.0f));
    std::vector<std::vector<float>> outputs(static_cast<size_t>(channels),
                                            std::vector<float>(static_cast<size_t>(blockSize_)));
    std::vector<float*> in;
    std::vector<float*> out;
    for (auto& c : inputs)
        in.push_back(c.data());
    for (auto& c : outputs)
        out.push_back(c.data());

    std::vector<Score::Midi> midi = score.midi;
    // Stable, so events on the same frame keep the order in which they were added to the score.
    std::stable_sort(midi.begin(), midi.end(), [](const auto& a, const auto& b) { return a.frame < b.frame; });
    std::vector<Score::Automation> automation = score.automation;
    std::stable_sort(automation.begin(), automation.end(),
                     [](const auto& a, const auto& b) { return a.frame < b.frame; });
    std::vector<Score::Program> programs = score.programs;
    std::stable_sort(programs.begin(), programs.end(), [](const auto& a, const auto& b) { return a.frame < b.frame; });
    size_t nextProgram = 0;
    // One record per message, sized up front: the event list holds pointers into this vector, so
    // it must not grow. The list has room for all messages falling into a single block.
    std::vector<VstMidiEvent> records(midi.size());
    std::vector<uint8_t> listBytes(VstEventsSize(midi.size()));
    auto* list = reinterpret_cast<VstEvents*>(listBytes.data());

    // Processing is switched on by the first render alone. Later renders continue without a
    // restart, so held notes and tails carry over.
    if (!resumed_) {
        Dispatch(effMainsChanged, 0, 1);
        Dispatch(effStartProcess);
        resumed_ = true;
    }
    size_t nextMidi = 0;
    size_t nextAutomation = 0;
    const int64_t idlePeriod = Frame(0.025);
    int64_t nextIdle = idlePeriod;
    const auto began = std::chrono::steady_clock::now();
    for (int64_t start = 0; start < score.frames;) {
        // Waits for a time counted from the beginning, not from the previous block, so a late
        // block does not delay all that follow.
        if (score.paced)
            std::this_thread::sleep_until(began + std::chrono::microseconds(static_cast<int64_t>(1e6 * start / kRate)));
        // The last block may be short: 1200 frames in blocks of 512 run as 512, 512 and 176.
        const int n = static_cast<int>(std::min<int64_t>(blockSize_, score.frames - start));
        // Parameters and programs have no offset within a block, so they take effect at its start:
        // with blocks of 512, a change at frame 700 is made before frame 512 is rendered.
        // Parameters go before programs, whatever their frames within the block.
        for (; nextAutomation < automation.size() && automation[nextAutomation].frame < start + n; ++nextAutomation)
            SetParameter(automation[nextAutomation].index, automation[nextAutomation].value);
        for (; nextProgram < programs.size() && programs[nextProgram].frame < start + n; ++nextProgram)
            SetProgram(programs[nextProgram].program);
        list->numEvents = 0;
        list->reserved = 0;
        for (; nextMidi < midi.size() && midi[nextMidi].frame < start + n; ++nextMidi) {
            VstMidiEvent& e = records[nextMidi];
            std::memset(&e, 0, sizeof e);
            e.type = kVstMidiType;
            e.byteSize = sizeof e;
            // MIDI keeps its exact place: frame 700 in the block starting at 512 gets offset 188.
            // Only a negative frame can lie before its block, and it is moved to the block's
            // start.
            e.deltaFrames = static_cast<int32_t>(std::max<int64_t>(midi[nextMidi].frame - start, 0));
            for (size_t b = 0; b < midi[nextMidi].bytes.size() && b < 3; ++b)
                e.midiData[b] = static_cast<char>(midi[nextMidi].bytes[b]);
            (&list->events[0])[list->numEvents++] = reinterpret_cast<VstEvent*>(&e);
        }
        if (list->numEvents > 0)
            Dispatch(effProcessEvents, 0, 0, list);
        host_.SetProcessing(true);
        effect_->processReplacing(effect_, in.data(), out.data(), n);
        host_.SetProcessing(false);
        for (int c = 0; c < channels; ++c)
            std::copy_n(outputs[static_cast<size_t>(c)].begin(), n, result[static_cast<size_t>(c)].begin() + start);
        start += n;
        // Checked once per block and counted from the block's end: with a period of 1200 frames
        // and blocks of 512, idles follow frames 1536 and 3072.
        if (score.hostIdles && start >= nextIdle) {
            Dispatch(effIdle);
            nextIdle = start + idlePeriod;
        }
    }
    return result;
}

// ---- measurements ----------------------------------------------------------------

double MeasuredPitch(const std::vector<float>& x, int64_t start, int64_t n, double expected) {
    // Finds the lag at which the signal best matches itself, searching 0.6 to 1.7 expected
    // periods. That range leaves out half and double the expected period, where an octave error
    // would lie.
    const double period = kRate / expected;
    const auto lo = static_cast<int64_t>(std::floor(0.6 * period));
    const auto hi = static_cast<int64_t>(std::ceil(1.7 * period));
    // Leaves room for the longest lag, hi + 1, so the last sample read is start + n - 1. The
    // window must therefore be longer than that lag.
    const int64_t length = n - hi - 1;
    auto correlation = [&](int64_t lag) {
        double sum = 0.0;
        double e0 = 0.0;
        double e1 = 0.0;
        for (int64_t i = 0; i < length; ++i) {
            const double a = x[static_cast<size_t>(start + i)];
            const double b = x[static_cast<size_t>(start + i + lag)];
            sum += a * b;
            e0 += a * a;
            e1 += b * b;
        }
        // Normalised by both energies, so a decaying note does not favour short lags. The floor
        // avoids dividing by zero in silence, where the result is then kRate / lo rather than
        // zero.
        return sum / std::sqrt(std::max(e0 * e1, 1e-30));
    };
    int64_t best = lo;
    double bestValue = -2.0;
    // One extra lag on either side gives a peak at the edge of the range both its neighbours.
    std::vector<double> values(static_cast<size_t>(hi - lo + 3));
    for (int64_t lag = lo - 1; lag <= hi + 1; ++lag)
        values[static_cast<size_t>(lag - lo + 1)] = correlation(lag);
    for (int64_t lag = lo; lag <= hi; ++lag) {
        const double v = values[static_cast<size_t>(lag - lo + 1)];
        if (v > bestValue) {
            bestValue = v;
            best = lag;
        }
    }
    const double a = values[static_cast<size_t>(best - lo)];
    const double b = values[static_cast<size_t>(best - lo + 1)];
    const double c = values[static_cast<size_t>(best - lo + 2)];
    // A parabola through the peak and its neighbours places it between whole lags: 0.8, 1.0, 0.9
    // gives an offset of about +0.17, towards the larger neighbour.
    const double denominator = a - 2.0 * b + c;
    const double offset = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return kRate / (static_cast<double>(best) + offset);
}

double ToneLevel(const std::vector<float>& x, int64_t start, int64_t n, double f) {
    // The window is cut to whole periods of `f`, so a partial cycle does not disturb the level. It
    // must hold at least one period, or the length becomes 0.
    const double periods = std::floor(static_cast<double>(n) * f / kRate);
    const auto length = static_cast<size_t>(std::llround(periods * kRate / f));
    return std::abs(signal_analysis::Correlate(x, static_cast<size_t>(start), length, f, kRate));
}

double EnergyAbove(const std::vector<float>& x, int64_t start, int64_t n, double hz) {
    size_t size = 1;
    // Takes the largest power of two that fits: of 5000 frames, the first 4096 are analysed.
    while (size * 2 <= static_cast<size_t>(n))
        size *= 2;
    const std::vector<double> mag = signal_analysis::Spectrum(x, static_cast<size_t>(start), size, 8.0);
    const double binHz = kRate / static_cast<double>(size);
    double energy = 0.0;
    for (size_t i = 0; i < mag.size(); ++i) {
        if (static_cast<double>(i) * binHz >= hz)
            energy += mag[i] * mag[i];
    }
    return energy;
}

double Rms(const std::vector<float>& x, int64_t start, int64_t n) {
    double sum = 0.0;
    for (int64_t i = 0; i < n; ++i)
        sum += static_cast<double>(x[static_cast<size_t>(start + i)]) * x[static_cast<size_t>(start + i)];
    return n > 0 ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

// Keys go round: with three keys from 60 the notes are 60, 61, 62, 60. `to` bounds the note-ons;
// the last note-off may fall after it. `keys` must not be zero.
void NotesEvery(Score& score, int64_t every, int64_t length, int64_t from, int64_t to, int keys, int firstKey) {
    int n = 0;
    for (int64_t f = from; f < to; f += every, ++n) {
        const auto key = static_cast<uint8_t>(firstKey + n % keys);
        score.midi.push_back({f, {0x90, key, 100}});
        score.midi.push_back({f + length, {0x80, key, 0}});
    }
}

int64_t FirstDifference(const std::vector<float>& a, const std::vector<float>& b, int64_t from, float tolerance) {
    const auto n = static_cast<int64_t>(std::min(a.size(), b.size()));
    for (int64_t i = std::max<int64_t>(from, 0); i < n; ++i)
        if (std::fabs(a[static_cast<size_t>(i)] - b[static_cast<size_t>(i)]) > tolerance)
            return i;
    // No difference gives the size of `a`, even where `b` is shorter; frames beyond the shorter
    // one are not compared.
    return static_cast<int64_t>(a.size());
}

// Notes last 40 of every 64 frames, so one ends before the next begins. Messages are added after
// the notes, so one on the same frame as a note is sent after it.
Score DenseNotes(int64_t from, int64_t end, const std::vector<ShortMidi>& messages, int keys, int firstKey) {
    Score score;
    score.frames = end + 4096;
    score.hostIdles = false;
    NotesEvery(score, 64, 40, from, end, keys, firstKey);
    for (const ShortMidi& m : messages)
        score.midi.push_back({m.frame, {m.status, m.data}});
    return score;
}

std::vector<float> LeftOfRender(const std::string& plugin, int level, int block, const Score& score) {
    DemoInstance instance(plugin, block);
    if (!instance.Loaded())
        return {};
    instance.Host().SetProcessingLevel(level);
    std::vector<std::vector<float>> out = instance.Render(score);
    return out.empty() ? std::vector<float>{} : out[0];
}

// Compares `render` with fresh offline renders in which the message of `status` and `program` is
// sent at frame 0. Returns the first differing frame in the range, or `to` when they match
// throughout.
int64_t FirstFrameNotPlaying(const std::vector<float>& render, const std::string& plugin, int block, uint8_t status,
                             int program, int64_t from, int64_t to, int64_t end, int keys, int firstKey) {
    // The notes of the whole sequence from `first` on, each on the key it
    // has there (the keys go round from the first note).
    const auto differsWithNotesFrom = [&](int64_t first) {
        Score score = DenseNotes(0, end, {{0, status, static_cast<uint8_t>(program)}}, keys, firstKey);
        // Drops earlier notes but keeps the message at frame 0. As `first` lies on the 64-frame
        // grid and notes last 40, a note-on and its note-off are dropped or kept together.
        std::erase_if(score.midi, [&](const Score::Midi& m) {
            const uint8_t kind = m.bytes.empty() ? 0 : m.bytes[0] & 0xF0;
            return m.frame < first && (kind == 0x80 || kind == 0x90);
        });
        const std::vector<float> alone = LeftOfRender(plugin, kVstProcessLevelOffline, block, score);
        return FirstDifference(render, alone, from, 1e-5f);
    };
    // A patch may sound a note a few frames after its key (its gate comes
    // that much later): the note struck last before `from` may sound from
    // `from` itself, and then plays what plays there. Either reading of that
    // one note will do; every later note must match.
    const int64_t firstNote = (from + 63) / 64 * 64;
    // The next note at or after `from`: 100 rounds up to 128, so the second reading starts at 64.
    // It is rendered only if the first one fails, and the later difference counts.
    int64_t differs = differsWithNotesFrom(firstNote);
    if (differs < to && firstNote != from)
        differs = std::max(differs, differsWithNotesFrom(firstNote - 64));
    return std::min(differs, to);
}
