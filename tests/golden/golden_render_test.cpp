// Golden renders: every registered type with a DSP half runs a fixed script
// on the module bench (its audio inputs stream, go constant one by one, wake
// with a new constant and stream again; its other inputs change once), and
// what reaches the capture (every output sample, every value and
// stream-state report) must match, byte for byte, the digest stored in
// tests/golden/<type>.golden, named after the type id (GoldenFileName). The
// stored file also keeps a few samples of the first output, to show where a
// render went astray.
//
// A type is rendered as its catalogue entry makes it, with the common script
// and its defaults; the table below (GoldenTypes) holds only what a type needs
// beyond that: spare plugs its pins duplicate into, a test double that reports
// what the module did, list inputs held at each value, or a script of its own
// (modules driven by MIDI or by a file, the counters, sample and hold and the
// denormal detector, which the common script would not make count, resample
// or detect), or why the type is not rendered here. A newly registered type
// is rendered without a row, and fails, naming the type, until its file is
// written. The obsolete modules, which stay silent, report the message boxes
// they ask for.
//
// WB_GOLDEN_REWRITE=1 rewrites them (tests/golden/golden_file.h).
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/builtin_pin_tables.h"
#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "controls/evaluator.h"
#include "engine/ug_adder2.h"
#include "modules/midi/ug_drum_trigger.h"
#include "modules/midi/ug_midi_controllers.h"
#include "modules/midi/ug_midi_to_cv.h"
#include "modules/midi/ug_notesource.h"
#include "modules/players/ug_wave_in.h"
#include "modules/sound/ug_control_plugs.h"
#include "modules/utility/ug_fixed_values.h"
#include "modules/utility/ug_float_to_volts.h"
#include "modules/utility/ug_freq_anal.h"
#include "modules/utility/ug_generic_1_1.h"
#include "modules/utility/ug_logic_complex.h"
#include "modules/utility/ug_logic_gate.h"
#include "modules/utility/ug_sample_hold.h"
#include "modules/utility/ug_switch.h"
#include "modules/utility/ug_system_command.h"
#include "modules/utility/ug_voice_splitter.h"
#include "modules/utility/ug_volt_meter.h"
#include "modules/utility/ug_wave_shaper.h"
#include "modules/sound/osc_tables.h"
#include "platform/win/crt_random.h"
#include "shell/builtin_modules.h"
#include "testing/allocation_count.h"
#include "testing/module_bench.h"
#include "tests/golden/golden_file.h"
#include "tests/modules_midi/midi_test_support.h"
#include "testing/wav_fixture.h"

namespace {

constexpr int kHostBlock = 256;

// One list-type input held at one value for a whole render.
struct Setting {
    const char16_t* pin;
    int32_t value;
};

struct Variant {
    std::string name;
    std::vector<Setting> settings;
};

// A script of a module's own: scripts and runs the bench, and returns the
// sample times to show in the excerpt.
using GoldenScript = std::function<std::vector<uint32_t>(ModuleBench&, ug_base&)>;

// What a type's render needs beyond the default, by type id; a row with
// `notRendered` says why the type has no render here.
struct GoldenType {
    const char* typeId;
    std::function<ug_base*()> make = nullptr; // none: the catalogue's DSP factory
    std::vector<Variant> variants = {};       // none: the defaults alone
    // What the module did besides its outputs, as a line of the file.
    std::function<std::string(ModuleBench&)> report = nullptr;
    GoldenScript script = nullptr; // none: the common script
    // Why the module allocates on the audio thread after its first block;
    // none: it must not.
    const char* allocates = nullptr;
    const char* notRendered = nullptr;
};

// One render: a registered type with what its row adds.
struct GoldenModule {
    std::string name; // file name under tests/golden/, made from the type id
    GoldenType type;
};

void PrintTo(const GoldenModule& m, std::ostream* os) { *os << m.type.typeId; }

template <typename T>
std::function<ug_base*()> Make() {
    return [] { return new T(); };
}

// A type whose pins come from its constant pin table (the catalogue's DSP
// factory leaves them to the document).
template <typename T>
std::function<ug_base*()> MakeFromTable(const StaticPinTable& table) {
    return [&table] { return new WithPinTable<T>(table.pins, table.count); };
}

// A module with `spares` spare audio plugs after its listed pins (Direction
// 0 inputs, 1 outputs), as a document gives a pin that duplicates itself.
template <typename T, int Direction>
std::function<ug_base*()> WithSpares(int spares) {
    return [spares] { return new WithSparePlugs<T, Direction>(spares); };
}

// Records the time of each start instead of starting the command.
class RecordedCommand : public ug_system_command {
public:
    ug_base* Create() override { return new RecordedCommand; }
    std::string Starts() const {
        std::ostringstream line;
        line << "  starts:";
        for (const uint32_t t : starts_)
            line << " " << t;
        line << "\n";
        return line.str();
    }

protected:
    void Launch() override {
        const UncountedScope recording; // the test's record of the start
        starts_.push_back(GetClock());
    }

private:
    std::vector<uint32_t> starts_;
};

// The analyser with the panel's arrays of bins and bands, whose last
// contents the report digests.
class PanelFreqAnalyser : public ug_freq_anal {
public:
    PanelFreqAnalyser() { SetPanelArrays(bins_.data(), bands_.data()); }
    ug_base* Create() override { return new PanelFreqAnalyser; }
    std::string Panel() const {
        GoldenDigest d;
        for (const auto& v : bins_)
            d.Add(v.load());
        for (const auto& v : bands_)
            d.Add(v.load());
        return "  panel " + GoldenHex(d.h) + "\n";
    }

private:
    std::array<std::atomic<float>, kBins> bins_{};
    std::array<std::atomic<float>, kBands> bands_{};
};

// The values a control-plugs module last reported to its panel, and the
// messages it sent there.
std::string ControlPlugsReport(ModuleBench& bench) {
    auto& m = static_cast<ug_control_plugs&>(bench.Module());
    std::ostringstream out;
    out << "  reported:";
    for (int i = 0; i < m.GetPlugCount(); ++i)
        out << GoldenSample(m.GetReportedValue(i));
    const std::vector<CapturedMessage> messages = bench.TakeGuiMessages();
    GoldenDigest d;
    for (const CapturedMessage& msg : messages) {
        d.Add(msg.id);
        d.Add(msg.payload.data(), msg.payload.size());
    }
    out << "\n  panel messages " << messages.size() << " " << GoldenHex(d.h) << "\n";
    return out.str();
}

// Variants for a list input with `count` entries, named "<prefix>N".
std::vector<Variant> EachValue(const char16_t* pin, const std::string& prefix, int count) {
    std::vector<Variant> out;
    for (int32_t v = 0; v < count; ++v)
        out.push_back({prefix + std::to_string(v), {{pin, v}}});
    return out;
}

// Each (time, message) into the module's MIDI input, then the run; a note
// source plays its notes on itself.
GoldenScript MidiScript(int midiPin, std::vector<std::pair<uint32_t, std::vector<uint8_t>>> midi, uint32_t length) {
    return [midiPin, midi, length](ModuleBench& bench, ug_base& module) {
        LoopbackVoices voices(&module);
        auto* source = dynamic_cast<ug_notesource*>(&module);
        if (source)
            source->SetVoiceAllocator(&voices);
        for (const auto& [time, bytes] : midi)
            bench.SendMidi(midiPin, time, bytes);
        bench.Run(static_cast<int>(length), kHostBlock);
        if (source)
            source->SetVoiceAllocator(nullptr); // `voices` ends with this call
        std::vector<uint32_t> times{0};
        for (const auto& m : midi)
            times.push_back(m.first + 40);
        times.push_back(length - 1);
        return times;
    };
}

// Notes, a glide, bend and pressure; quiet for a second; then a late note.
GoldenScript MidiToCvScript() {
    auto script = MidiScript(ug_midi_to_cv::PN_MIDI_IN,
                             {{100, {0x90, 60, 127}},
                              {2000, {0xE0, 0, 96}},
                              {4000, {0xD0, 80}},
                              {6000, {0x80, 60, 64}},
                              {8000, {0x90, 64, 90}},
                              {8500, {0x90, 67, 40}},
                              {9000, {0xE0, 0, 64}},
                              {12000, {0xB0, 123, 0}},
                              {70000, {0x90, 72, 100}},
                              {72000, {0x80, 72, 0}}},
                             120000);
    return [script](ModuleBench& bench, ug_base& module) {
        bench.SetValue(ug_midi_to_cv::PN_PORTAMENTO, 0, 0.3f);
        return script(bench, module);
    };
}

// A kick, a snare, closed then open hi-hat; quiet; a late crash.
GoldenScript DrumTriggerScript() {
    auto script = MidiScript(ug_drum_trigger::PN_MIDI_IN,
                             {{100, {0x99, 36, 127}},
                              {300, {0x89, 36, 0}},
                              {1000, {0x99, 38, 64}},
                              {2000, {0x99, 42, 100}},
                              {3000, {0x99, 46, 80}},
                              {3500, {0x89, 46, 0}},
                              {60000, {0x99, 49, 110}},
                              {61000, {0x89, 49, 0}}},
                             110000);
    return [script](ModuleBench& bench, ug_base& module) {
        static_cast<ug_drum_trigger&>(module).AssignDrumVoices();
        return script(bench, module);
    };
}

// Each output moves, twice for one; quiet; then a late change.
GoldenScript ControllersScript() {
    return MidiScript(ug_midi_controllers::PN_MIDI_IN,
                      {{100, {0xB0, 1, 64}},
                       {200, {0xB0, 33, 100}},
                       {1000, {0xB0, 2, 127}},
                       {2000, {0xE0, 0, 0}},
                       {3000, {0xD0, 90}},
                       {3300, {0xB0, 1, 10}},
                       {60000, {0xB0, 4, 30}}},
                      110000);
}

// A 16-bit file written here: plays from the start, runs out and falls
// quiet, the gate falls and rises again to replay it, then stays low.
GoldenScript WavePlayerScript() {
    return [](ModuleBench& bench, ug_base&) {
        std::vector<int16_t> pcm(3000);
        for (size_t j = 0; j < pcm.size(); ++j)
            pcm[j] = static_cast<int16_t>(12000.0 * std::sin(0.05 * double(j)));
        wav_fixture::TempFolder folder;
        const std::string file =
            folder.Write("golden.wav", wav_fixture::Wav(wav_fixture::Fmt(1, 1, 44100, 16), wav_fixture::Pcm16(pcm)));
        bench.SetValue(ug_wave_player::PN_FILE_NAME, 0, CString::FromUtf8(file));
        bench.SetAudio(ug_wave_player::PN_GATE, 0, 1.0f);
        bench.SetAudio(ug_wave_player::PN_GATE, 40000, 0.0f);
        bench.SetAudio(ug_wave_player::PN_GATE, 40500, 1.0f);
        bench.SetAudioStream(ug_wave_player::PN_GATE, 41000, [](uint32_t t) { return t < 42000 ? 1.0f : 0.0f; });
        bench.SetAudio(ug_wave_player::PN_GATE, 50000, 0.0f);
        const float pitch = bench.DefaultAudio(ug_wave_player::PN_PITCH);
        bench.SetAudioStream(ug_wave_player::PN_PITCH, 41500,
                             [pitch](uint32_t t) { return pitch + 0.05f * std::sin(0.01f * float(t)); });
        bench.SetAudio(ug_wave_player::PN_PITCH, 43000, pitch);
        bench.Run(100000, 256);
        return std::vector<uint32_t>{0, 100, 2900, 3100, 40600, 41600, 43500, 99999};
    };
}

// A square wave of `period` samples between 0 and 0.5 (logic high), high for
// its first half; high at sample 0.
std::function<float(uint32_t)> Square(uint32_t period) {
    return [period](uint32_t t) { return t % period < period / 2 ? 0.5f : 0.0f; };
}

// Counters: a clock streaming from the first sample (whose edge there
// counts for the step and decade counters alone), a reset pulse that holds
// the count across clock edges, a slow sine clock crossing the thresholds
// and one that wanders inside them; quiet; then single clock and reset
// steps, one clock edge rising while reset is high.
std::vector<uint32_t> CounterScript(ModuleBench& bench, ug_base&) {
    constexpr int kClock = ug_logic_counter::PN_CLOCK;
    constexpr int kReset = ug_logic_counter::PN_RESET;
    static_assert(kClock == ug_logic_Bin_Count::PN_CLOCK && kReset == ug_logic_Bin_Count::PN_RESET);
    bench.SetAudioStream(kClock, 0, Square(200));
    bench.SetAudio(kReset, 3050, 0.5f);
    bench.SetAudio(kReset, 3650, 0.0f);
    bench.SetAudioStream(kClock, 8000, [](uint32_t t) { return 0.25f + 0.3f * std::sin(0.0071f * float(t)); });
    bench.SetAudioStream(kClock, 14000, [](uint32_t t) { return 0.25f + 0.07f * std::sin(0.05f * float(t)); });
    bench.SetAudio(kClock, 16000, 0.0f);
    // Awake again: two counted edges, a reset, an edge under reset, one after.
    const std::vector<std::pair<uint32_t, float>> clock = {{30000, 0.5f}, {30100, 0.0f}, {30200, 0.5f}, {30400, 0.0f},
                                                           {30500, 0.5f}, {30700, 0.0f}, {30800, 0.5f}};
    for (const auto& [t, v] : clock)
        bench.SetAudio(kClock, t, v);
    bench.SetAudio(kReset, 30300, 0.5f);
    bench.SetAudio(kReset, 30600, 0.0f);
    bench.Run(40000, kHostBlock);
    return {0, 150, 250, 3100, 3700, 9000, 15000, 30050, 30250, 30350, 30550, 30850, 39999};
}

// Sample and hold: a sine sampled by short pulses of the hold input (re-armed
// at exactly 0, then below it), by a sine hold; the audio goes constant
// while the hold still streams; quiet; then single hold steps sample the
// audio's later constants.
std::vector<uint32_t> SampleHoldScript(ModuleBench& bench, ug_base&) {
    constexpr int kAudio = ug_sample_hold::PN_AUDIO;
    constexpr int kHold = ug_sample_hold::PN_HOLD;
    bench.SetAudioStream(kAudio, 0, [](uint32_t t) { return 0.4f * std::sin(0.0131f * float(t)); });
    bench.SetAudio(kAudio, 20000, 0.3f);
    bench.SetAudio(kAudio, 23000, 0.35f);
    bench.SetAudio(kAudio, 70000, -0.2f);
    bench.SetAudioStream(kHold, 0, [](uint32_t t) { return t % 300 < 40 ? 0.5f : (t < 8000 ? 0.0f : -0.3f); });
    bench.SetAudioStream(kHold, 15000, [](uint32_t t) { return 0.2f * std::sin(0.021f * float(t)); });
    bench.SetAudioStream(kHold, 19000, Square(700));
    bench.SetAudio(kHold, 22000, 0.0f);
    bench.SetAudio(kHold, 25000, 0.5f);
    bench.SetAudio(kHold, 70050, 0.0f);
    bench.SetAudio(kHold, 70100, 0.5f);
    bench.Run(120000, kHostBlock);
    return {0, 100, 350, 8350, 15500, 19500, 21000, 24000, 25050, 70075, 70150, 119999};
}

// The denormal detector on exact bit patterns (no arithmetic, which the
// floating-point mode could flush): a table of edge cases, then a walk over
// the low 21 bits of both signs; a denormal held constant; quiet; then a
// normal constant and the walk again.
std::vector<uint32_t> DenormalScript(ModuleBench& bench, ug_base&) {
    static constexpr uint32_t kCases[] = {0x00000001u, 0x000FFFFFu, 0x00100000u, 0x001FFFFFu, 0x80000001u, 0x800FFFFFu,
                                          0x00000000u, 0x80000000u, 0x00800000u, 0x3F800000u, 0xBF800000u, 0x7F800000u,
                                          0x7FC00000u, 0x000116C2u, 0x00080000u, 0x80080000u};
    const auto bits = [](uint32_t b) {
        float f;
        std::memcpy(&f, &b, sizeof f);
        return f;
    };
    const auto walk = [bits](uint32_t t) { return bits(((t * 40503u) & 0x001FFFFFu) | (t & 1u ? 0x80000000u : 0u)); };
    bench.SetAudioStream(ug_generic_1_1::PN_IN, 0,
                         [bits](uint32_t t) { return bits(kCases[t / 7 % std::size(kCases)]); });
    bench.SetAudioStream(ug_generic_1_1::PN_IN, 2000, walk);
    bench.SetAudio(ug_generic_1_1::PN_IN, 6000, bits(0x00000400u));
    bench.SetAudio(ug_generic_1_1::PN_IN, 60000, 0.25f);
    bench.SetAudioStream(ug_generic_1_1::PN_IN, 61000, walk);
    bench.SetAudio(ug_generic_1_1::PN_IN, 63000, bits(0x80000003u));
    bench.Run(110000, kHostBlock);
    return {0, 7, 14, 21, 28, 35, 42, 91, 2001, 2002, 6050, 60050, 61001, 63050, 109999};
}

// The message boxes the module asked for, as lines of the file.
std::string MessageBoxReport(ModuleBench& bench) {
    std::ostringstream out;
    for (const CapturedMessageBox& box : bench.TakeMessageBoxes())
        out << "  message box " << box.flags << ": " << box.text << "\n";
    return out.str();
}

// Why a type is not rendered here.
constexpr const char* kInAProject = "rendered in a project, with the partners it needs (golden_project_test.cpp)";
constexpr const char* kPlaysAFile = "plays a file it is given; its tests in tests/modules_players give it one";
constexpr const char* kOutputLeaves = "what reaches it leaves the graph (a file, the sound card or the host)";
constexpr const char* kFromOutside =
    "its pins or its work come from its container, the document or the host, which the bench does not make";
constexpr const char* kPanelDriven = "driven by its panel or its panel document, or reports only to it";
constexpr const char* kMidiOnly = "MIDI in and MIDI out; its tests in tests/modules_midi send it the messages";

const std::vector<GoldenType>& GoldenTypes() {
    static const std::vector<GoldenType> types = {
        {.typeId = "Float Adder2", .make = WithSpares<ug_adder2, 0>(2)},
        {.typeId = "Oscillator", .variants = EachValue(u"Waveform", "waveform", 7)},
        {.typeId = "AND Gate", .make = WithSpares<ug_logic_AND, 0>(2)},
        {.typeId = "XOR Gate", .make = WithSpares<ug_logic_XOR, 0>(2)},
        {.typeId = "OR Gate", .make = WithSpares<ug_logic_OR, 0>(2)},
        {.typeId = "NOR Gate", .make = WithSpares<ug_logic_NOR, 0>(2)},
        {.typeId = "NAND Gate", .make = WithSpares<ug_logic_NAND, 0>(2)},
        {.typeId = "Step Counter", .make = WithSpares<ug_logic_counter, 1>(3), .script = CounterScript},
        {.typeId = "Step Counter2", .make = WithSpares<ug_logic_counter2, 1>(3), .script = CounterScript},
        {.typeId = "Binary Counter", .script = CounterScript},
        {.typeId = "Decade Counter", .script = CounterScript},
        {.typeId = "Sample and Hold", .script = SampleHoldScript},
        {.typeId = "Denormal Detector", .script = DenormalScript},
        {.typeId = "Switch (1->Many)", .make = WithSpares<ug_switch, 1>(3)},
        {.typeId = "Switch (Many->1)", .make = WithSpares<ug_switch2, 0>(3)},
        {.typeId = "VCA", .variants = EachValue(u"Response Curve", "curve", 4)},
        {.typeId = "VoiceSplitter", .make = WithSpares<ug_voice_splitter, 1>(2)},
        {.typeId = "Fixed Values", .make = WithSpares<ug_fixed_values, 1>(2)},
        {.typeId = "WaveShaper2",
         .make =
             [] {
                 // The formula interpreter the plug-in installs at registration.
                 ug_wave_shaper2::SetFormulaEvaluator(EvaluateShapeFormula);
                 return new ug_wave_shaper2();
             }},
        {.typeId = "Peak Meter", .variants = EachValue(u"Response", "response", 2)},
        {.typeId = "Freq Analyser",
         .make = Make<PanelFreqAnalyser>(),
         .report = [](ModuleBench& bench) { return static_cast<PanelFreqAnalyser&>(bench.Module()).Panel(); }},
        {.typeId = "Control Plugs",
         .make =
             [] {
                 // The document's plugs: three audio inputs and a text.
                 auto* m = new ug_control_plugs;
                 for (const int32_t datatype : {DT_AUDIO, DT_AUDIO, DT_AUDIO, DT_TEXT})
                     m->AddPlug(new UPlug(m, 0, datatype));
                 return m;
             },
         .report = ControlPlugsReport},
        {.typeId = "FloatToVolts",
         .make = MakeFromTable<ug_float_to_volts>(kFloatToVoltsPins),
         .variants = EachValue(u"Smoothing", "smoothing", 3)},
        {.typeId = "VoltsToFloat",
         .make = MakeFromTable<ug_volts_to_float>(kVoltsToFloatPins),
         .variants = EachValue(u"Response", "response", 7)},
        {.typeId = "OS Command",
         .make = Make<RecordedCommand>(),
         .report = [](ModuleBench& bench) { return static_cast<RecordedCommand&>(bench.Module()).Starts(); }},
        {.typeId = "Button", .report = MessageBoxReport},
        {.typeId = "Switch_obs", .report = MessageBoxReport},
        {.typeId = "Switch2_obs", .report = MessageBoxReport},
        {.typeId = "Midi to CV", .script = MidiToCvScript()},
        {.typeId = "Drum Trigger", .script = DrumTriggerScript()},
        {.typeId = "Controllers", .script = ControllersScript()},
        {.typeId = "Wave Player", .script = WavePlayerScript()},
        {.typeId = "Sound In", .notRendered = kInAProject},
        {.typeId = "Sound Out", .notRendered = kInAProject},
        {.typeId = "Voice Combiner", .notRendered = kInAProject},
        {.typeId = "Feedback Delay", .notRendered = kInAProject},
        {.typeId = "Audio In", .notRendered = kPlaysAFile},
        {.typeId = "MIDI Player", .notRendered = kPlaysAFile},
        {.typeId = "Soundfont Oscillator", .notRendered = kPlaysAFile},
        {.typeId = "Soundfont Player", .notRendered = kPlaysAFile},
        {.typeId = "Audio Out", .notRendered = kOutputLeaves},
        {.typeId = "Wave Recorder", .notRendered = kOutputLeaves},
        {.typeId = "MIDI Recorder", .notRendered = kOutputLeaves},
        {.typeId = "MIDI Out", .notRendered = kOutputLeaves},
        {.typeId = "VST Output", .notRendered = kOutputLeaves},
        {.typeId = "Container", .notRendered = kFromOutside},
        {.typeId = "IO Mod", .notRendered = kFromOutside},
        {.typeId = "Plugin", .notRendered = kFromOutside},
        {.typeId = "VST Plugin", .notRendered = kFromOutside},
        {.typeId = "VST Input", .notRendered = kFromOutside},
        {.typeId = "MIDI In", .notRendered = kFromOutside},
        {.typeId = "VoiceMonitor", .notRendered = kFromOutside},
        {.typeId = "MIDI Automator", .notRendered = kFromOutside},
        {.typeId = "MIDI Automator Output", .notRendered = kFromOutside},
        {.typeId = "WB Patch Automator", .notRendered = kFromOutside},
        {.typeId = "WB Patch Parameter Setter", .notRendered = kFromOutside},
        {.typeId = "WB Patch Parameter Watcher", .notRendered = kFromOutside},
        {.typeId = "KeyBoard", .notRendered = kPanelDriven},
        {.typeId = "Step Sequencer", .notRendered = kPanelDriven},
        {.typeId = "Drum Sequencer", .notRendered = kPanelDriven},
        {.typeId = "Monitor", .notRendered = kPanelDriven},
        {.typeId = "MIDI Monitor", .notRendered = kPanelDriven},
        {.typeId = "MIDI Adder2", .notRendered = kMidiOnly},
        {.typeId = "MIDI Filter", .notRendered = kMidiOnly},
        {.typeId = "Thrasher", .notRendered = "does nothing at run time: its outputs stay at 0 V"},
    };
    return types;
}

// The file name of a type's render: its id in lower case, each run of other
// characters than letters and digits one underscore ("Switch (1->Many)":
// switch_1_many).
std::string GoldenFileName(const std::string& typeId) {
    std::string name;
    for (const char c : typeId) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name;
}

// Every registered type with a DSP half, with its row where it has one.
const std::vector<GoldenModule>& Modules() {
    static const std::vector<GoldenModule> modules = [] {
        RegisterBuiltinModules();
        std::vector<GoldenModule> out;
        for (const auto& [id, info] : ModuleRegistry::Instance().Types()) {
            if (info->GetDspFactory() == nullptr)
                continue;
            GoldenType type{.typeId = id.c_str()};
            for (const GoldenType& row : GoldenTypes())
                if (id == row.typeId)
                    type = row;
            if (type.notRendered != nullptr)
                continue;
            if (!type.make)
                type.make = [catalogued = info.get()] { return catalogued->CreateDspObject(); };
            out.push_back({GoldenFileName(id), type});
        }
        return out;
    }();
    return modules;
}

constexpr uint32_t kStreamEnd = 1500; // the first input goes constant here
constexpr uint32_t kStagger = 400;    // and each further input this much later
constexpr uint32_t kSettleTime = 46000;

// Scripts every input of the bench's module and runs it; returns the sample
// times to show in the excerpt.
std::vector<uint32_t> CommonScript(ModuleBench& bench, ug_base& module, const Variant& variant) {
    for (const Setting& s : variant.settings)
        bench.SetValue(bench.Pin(s.pin), 0, s.value);

    std::vector<int> audioIns, valueIns;
    for (int i = 0; i < module.GetPlugCount(); ++i) {
        UPlug* p = module.GetPlug(i);
        if (p->GetDirection() != 0)
            continue;
        if (p->GetDatatype() == DT_AUDIO)
            audioIns.push_back(i);
        else
            valueIns.push_back(i);
    }
    const uint32_t allStatic = kStreamEnd + kStagger * static_cast<uint32_t>(audioIns.size());
    // Filters look for their settled state once a second: the module gets
    // more than that to settle before it wakes, and two seconds at the end.
    const uint32_t wake = allStatic + kSettleTime;
    const uint32_t restream = wake + 1200;
    const uint32_t length = restream + 300 + 2 * kSettleTime;

    for (size_t k = 0; k < audioIns.size(); ++k) {
        const int pin = audioIns[k];
        const float base = bench.DefaultAudio(pin);
        const float w = 0.013f * static_cast<float>(k + 1);
        const float step = 0.1f * static_cast<float>(k + 1);
        bench.SetAudioStream(pin, 0, [base, w](uint32_t t) { return base + 0.4f * std::sin(w * float(t)); });
        bench.SetAudio(pin, kStreamEnd + kStagger * static_cast<uint32_t>(k), base + step);
        if (k == 0) {
            bench.SetAudio(pin, wake, base - step);
            bench.SetAudioStream(pin, restream, [base, w](uint32_t t) { return base + 0.2f * std::sin(w * float(t)); });
            bench.SetAudio(pin, restream + 300, base);
        }
    }
    // Value inputs change once, while the audio inputs still stream; list
    // inputs a variant holds keep their value.
    std::vector<bool> held(static_cast<size_t>(module.GetPlugCount()));
    for (const Setting& s : variant.settings)
        held.at(static_cast<size_t>(bench.Pin(s.pin))) = true;
    for (const int pin : valueIns) {
        if (held[static_cast<size_t>(pin)])
            continue;
        switch (module.GetPlug(pin)->GetDatatype()) {
        case DT_FLOAT: bench.SetValue(pin, 700, 0.75f); break;
        case DT_DOUBLE: bench.SetValue(pin, 700, 0.75); break;
        case DT_BOOL: bench.SetValue(pin, 700, true); break;
        case DT_INT: bench.SetValue(pin, 700, int32_t(1)); break;
        default: break;
        }
    }
    bench.Run(static_cast<int>(length), kHostBlock);
    return {0u, 100u, kStreamEnd + 50, allStatic + 50, wake + 50, restream + 50, length - 1};
}

// Runs the module's script and returns the variant's lines of the golden
// file.
std::string Render(const GoldenType& m, const Variant& variant) {
    // Each render starts from the run-time's random state of a new thread,
    // whatever ran before it in this process (the oscillators' noise starts
    // from 0 with each engine).
    CrtSrand(1);
    ModuleBench bench;
    ug_base& module = bench.Install(m.make());
    ResetAudioThreadAllocations();
    const std::vector<uint32_t> excerpt = m.script ? m.script(bench, module) : CommonScript(bench, module, variant);
    const uint32_t length = bench.Clock();
    if (m.allocates == nullptr) {
        EXPECT_EQ(AudioThreadAllocations(), 0u)
            << variant.name << ": allocations on the audio thread after the first block";
    }

    std::vector<int> outs;
    for (int i = 0; i < module.GetPlugCount(); ++i) {
        if (module.GetPlug(i)->GetDirection() != 0)
            outs.push_back(i);
    }
    GoldenDigest d;
    for (const int pin : outs) {
        d.Add(pin);
        const auto& audio = bench.Audio(pin);
        if (!audio.empty())
            d.Add(audio.data(), audio.size() * sizeof(float));
        for (const BenchEvent& e : bench.Events(pin)) {
            d.Add(e.time);
            d.Add(e.type);
            if (!e.bytes.empty())
                d.Add(e.bytes.data(), e.bytes.size());
        }
    }
    std::ostringstream out;
    out << variant.name << " " << GoldenHex(d.h) << " samples " << length << " asleep " << bench.IsAsleep() << "\n";
    // An excerpt of the first audio output: around each change of the script.
    for (const int pin : outs) {
        const auto& audio = bench.Audio(pin);
        if (audio.empty())
            continue;
        out << "  pin " << pin << ":";
        for (const uint32_t t : excerpt) {
            out << GoldenSample(audio.at(t));
        }
        out << "\n";
        break;
    }
    if (m.report)
        out << m.report(bench);
    for (const int pin : outs) {
        const auto& audio = bench.Audio(pin);
        out << GoldenWindows(std::to_string(pin), audio);
    }
    return out.str();
}

class GoldenRender : public ::testing::TestWithParam<GoldenModule> {};

TEST_P(GoldenRender, MatchesStoredRender) {
    ASSERT_TRUE(AllocationCountingLinked());
    const GoldenType& m = GetParam().type;
    SCOPED_TRACE(std::string("type \"") + m.typeId + "\"");
    std::string rendered;
    if (m.variants.empty())
        rendered = Render(m, {"default", {}});
    for (const Variant& v : m.variants)
        rendered += Render(m, v);

    ExpectMatchesGolden(GetParam().name, rendered);
}

INSTANTIATE_TEST_SUITE_P(Modules, GoldenRender, ::testing::ValuesIn(Modules()),
                         [](const auto& info) { return info.param.name; });

// Each row names a registered type with a DSP half, once, and no two types
// share a file.
TEST(GoldenRenderTable, RowsNameRegisteredTypesOnce) {
    RegisterBuiltinModules();
    std::set<std::string> rows, files;
    for (const GoldenType& row : GoldenTypes()) {
        EXPECT_TRUE(rows.insert(row.typeId).second) << "two rows for \"" << row.typeId << '"';
        Module_Info* info = ModuleRegistry::Instance().Find(CString::FromCp1252(row.typeId));
        EXPECT_TRUE(info != nullptr && info->GetDspFactory() != nullptr)
            << "a row for \"" << row.typeId << "\", which is no registered type with a DSP half";
    }
    for (const GoldenModule& m : Modules())
        EXPECT_TRUE(files.insert(m.name).second) << "two types render to " << m.name << ".golden";
}

// The table and the stored files agree both ways: every stored file is
// rendered, by the table or by a project, and every type with a file named
// after it renders it. A new type without a file fails on its own (no stored
// render); a row turned into "not rendered", or a project dropped, would
// leave its file behind unread, and fails here.
TEST(GoldenRenderTable, EveryStoredFileIsRenderedAndEveryTypeWithAFileRendersIt) {
    std::set<std::string> rendered, byProjects;
    for (const GoldenModule& m : Modules())
        rendered.insert(m.name);
    for (const std::string& name : GoldenProjectNames()) {
        rendered.insert(name);
        byProjects.insert(name);
    }
    const std::vector<std::string> stored = StoredGoldenNames();
    ASSERT_FALSE(stored.empty()) << "no stored renders found under $WB_SOURCE_DIR/tests/golden";
    for (const std::string& name : stored)
        EXPECT_TRUE(rendered.count(name) > 0)
            << "tests/golden/" << name << ".golden is rendered by no test: give its type a row that renders it "
            << "(or no row), or remove the file with the type";

    const std::set<std::string> files(stored.begin(), stored.end());
    for (const auto& [id, info] : ModuleRegistry::Instance().Types()) {
        const std::string name = GoldenFileName(id);
        if (info->GetDspFactory() == nullptr || files.count(name) == 0 || byProjects.count(name) > 0)
            continue;
        const char* why = nullptr;
        for (const GoldenType& row : GoldenTypes())
            if (id == row.typeId)
                why = row.notRendered;
        EXPECT_EQ(why, nullptr) << "\"" << id << "\" has a stored render (" << name
                                << ".golden), but its row says it is not rendered: " << why;
    }
}

} // namespace
