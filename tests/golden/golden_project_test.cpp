// Golden renders of the modules that need a host, voices or a partner: each
// runs in a small project, loaded by the plug-in and driven through its
// binary interface, with a fixed script of audio input and notes that plays,
// goes quiet and then settles for two seconds. Every output sample and the
// times at which modules fall asleep or wake must match what
// tests/golden/<name>.golden holds (a digest of the output, a few of its
// samples, and the number of modules awake each time it changed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/wb_audio_master.h"
#include "modules/sound/osc_tables.h"
#include "platform/vst2/audio_effect.h"
#include "platform/win/crt_random.h"
#include "shell/cwirebloom_doc_vst.h"
#include "shell/vst_entry.h"
#include "shell/wb_vst.h"
#include "testing/allocation_count.h"
#include "testing/project_writer.h"
#include "tests/golden/golden_file.h"
#include "tools/vst_host.h"
#include "tools/wav_file.h"

namespace {

constexpr int32_t kIn = 0;
constexpr int32_t kOut = 1;
constexpr int32_t kMidi = 2;
constexpr int32_t kAudio = 5;

constexpr double kRate = 44100.0;
constexpr int kBlock = 128;

// The root patch of a golden project: the host's audio and MIDI come in
// through its IO module, one audio output goes back.
struct Patch {
    ProjectWriter& writer;
    ModuleFixture* root;
    PlugFixture& audioIn;
    PlugFixture& midiIn;
    PlugFixture& audioOut;

    ProjectWriter::Module Add(const CString& typeId, const std::map<CString, CString>& values = {}) {
        return writer.AddModule(root, typeId, typeId, values);
    }
    void Wire(PlugFixture& from, PlugFixture& to) { writer.Wire(root, from, to); }
};

struct GoldenProject {
    std::string name;  // file name under tests/golden/
    CString polyphony; // the root's "Polyphony" text; empty: its default
    std::function<void(Patch&)> build;
};

void PrintTo(const GoldenProject& p, std::ostream* os) { *os << p.name; }

std::vector<BYTE> ProjectBytes(const GoldenProject& project) {
    ProjectWriter writer;
    ProjectWriter::Module top = writer.AddModule(nullptr, u"Container", u"Main");
    std::map<CString, CString> rootValues;
    if (!project.polyphony.IsEmpty())
        rootValues[u"Polyphony"] = project.polyphony;
    ProjectWriter::Module root = writer.AddModule(top.fixture, u"Container", u"Golden", rootValues);
    ProjectWriter::Module io = writer.AddModule(root.fixture, u"IO Mod", u"IO Mod");
    Patch patch{writer, root.fixture, writer.BoundaryPlug(root.fixture, io, u"Audio In", kIn, kAudio),
                writer.BoundaryPlug(root.fixture, io, u"MIDI In", kIn, kMidi),
                writer.BoundaryPlug(root.fixture, io, u"Audio Out", kOut, kAudio)};
    root.fixture->plugs.push_back(writer.SparePlug(root));
    io.fixture->plugs.push_back(writer.SparePlug(io));
    top.fixture->plugs.push_back(writer.SparePlug(top));
    project.build(patch);

    return writer.WriteEffectProject(top.fixture, u"WbGd");
}

// A feedback delay whose output, halved, goes back to its input beside
// `source`; the output goes to the host.
void Echo(Patch& p, PlugFixture& source) {
    ProjectWriter::Module delay = p.Add(u"Feedback Delay");
    ProjectWriter::Module vca = p.Add(u"VCA", {{u"Volume", u"5"}, {u"Response Curve", u"0"}});
    p.Wire(source, delay.Find(u"Audio In", kIn));
    p.Wire(delay.Find(u"Audio Out", kOut), vca.Find(u"Signal", kIn));
    p.Wire(vca.Find(u"Output", kOut), delay.Find(u"Audio In", kIn));
    p.Wire(delay.Find(u"Audio Out", kOut), p.audioOut);
}

const std::vector<GoldenProject>& Projects() {
    static const std::vector<GoldenProject> projects = {
        // The host's input reaches the output beside Sound In's silence;
        // Sound Out swallows it.
        {"sound_in_out",
         {},
         [](Patch& p) {
             ProjectWriter::Module in = p.Add(u"Sound In");
             ProjectWriter::Module out = p.Add(u"Sound Out");
             p.Wire(p.audioIn, out.Find(u"1", kIn));
             p.Wire(p.audioIn, p.audioOut);
             p.Wire(in.Find(u"1", kOut), p.audioOut);
         }},
        // Four voices of an enveloped oscillator, summed.
        {"voice_combiner", u"4",
         [](Patch& p) {
             ProjectWriter::Module notes = p.Add(u"Midi to CV", {{u"Polyphony", u"4"}});
             ProjectWriter::Module osc = p.Add(u"Oscillator");
             ProjectWriter::Module env = p.Add(u"ADSR", {{u"Decay", u"3"}, {u"Sustain", u"6"}, {u"Release", u"3"}});
             ProjectWriter::Module vca = p.Add(u"VCA");
             ProjectWriter::Module sum = p.Add(u"Voice Combiner");
             p.Wire(p.midiIn, notes.Find(u"MIDI In", kIn));
             p.Wire(notes.Find(u"Pitch", kOut), osc.Find(u"Pitch", kIn));
             p.Wire(notes.Find(u"Gate", kOut), env.Find(u"Gate", kIn));
             p.Wire(osc.Find(u"Audio Out", kOut), vca.Find(u"Signal", kIn));
             p.Wire(env.Find(u"Signal Out", kOut), vca.Find(u"Volume", kIn));
             p.Wire(vca.Find(u"Output", kOut), sum.Find(u"In", kIn));
             p.Wire(sum.Find(u"Out", kOut), p.audioOut);
         }},
        // An echo of the host's input (the input and the delayed output,
        // halved, feed the delay), and a note's envelope, which goes quiet,
        // delayed.
        {"feedback_delay",
         {},
         [](Patch& p) {
             ProjectWriter::Module notes = p.Add(u"Midi to CV");
             ProjectWriter::Module env = p.Add(u"ADSR", {{u"Decay", u"3"}, {u"Sustain", u"6"}, {u"Release", u"3"}});
             p.Wire(p.midiIn, notes.Find(u"MIDI In", kIn));
             p.Wire(notes.Find(u"Gate", kOut), env.Find(u"Gate", kIn));
             Echo(p, p.audioIn);
             ProjectWriter::Module delay = p.Add(u"Feedback Delay");
             p.Wire(env.Find(u"Signal Out", kOut), delay.Find(u"Audio In", kIn));
             p.Wire(delay.Find(u"Audio Out", kOut), p.audioOut);
         }},
    };
    return projects;
}

// The script: a tone on the input for the first half second, notes (a chord,
// then one note held over the tone's end), then two seconds of quiet.
constexpr double kToneEnd = 0.5;
constexpr double kSeconds = 3.5;

WavData Input() {
    WavData wav;
    wav.channels = 1;
    wav.sampleRate = kRate;
    const auto frames = static_cast<size_t>(kSeconds * kRate);
    const auto toneEnd = static_cast<size_t>(kToneEnd * kRate);
    wav.samples.assign(1, std::vector<float>(frames, 0.0f));
    for (size_t t = 0; t < toneEnd; ++t)
        wav.samples[0][t] = 0.5f * std::sin(0.031f * static_cast<float>(t));
    return wav;
}

std::vector<HostMidiEvent> Notes() {
    auto at = [](double seconds) { return static_cast<int64_t>(seconds * kRate); };
    std::vector<HostMidiEvent> events;
    for (const uint8_t key : {60, 64, 67}) {
        events.push_back({at(0.1), {0x90, key, 100}});
        events.push_back({at(0.6), {0x80, key, 0}});
    }
    events.push_back({at(0.8), {0x90, 72, 80}});
    events.push_back({at(1.2), {0x80, 72, 0}});
    std::stable_sort(events.begin(), events.end(),
                     [](const HostMidiEvent& a, const HostMidiEvent& b) { return a.frame < b.frame; });
    return events;
}

// The number of modules in the engine's active list (those awake).
int AwakeModules(AEffect* effect) {
    auto* vst = dynamic_cast<WbVst*>(AudioEffect::FromRecord(effect));
    WbAudioMaster* engine = vst ? vst->Application().GetEngine() : nullptr;
    int n = 0;
    for (EventProcessor* p = engine ? engine->FirstActiveProcessor() : nullptr; p; p = p->NextProcessor())
        ++n;
    return n;
}

// Loads the project into a plug-in instance made in this process and plays
// the script through the host's render, block by block (the notes before the
// block that holds them, an idle call every 25 ms of audio). Returns the
// lines of the golden file: the digest of the output, a few of its samples,
// and when the number of modules awake changed (at block ends), which shows
// where they fall asleep.
std::string Render(const GoldenProject& project, std::string& error) {
    // The module handles and any random module start from the state of a
    // new process, whatever ran before in this one (the oscillators' noise
    // starts from 0 with each engine).
    CrtSrand(1);
    const std::vector<BYTE> bytes = ProjectBytes(project);
    VstHost host;
    auto entry = [&bytes](audioMasterCallback callback) {
        WbVstOptions options;
        options.libraryPath = "/nonexistent/golden.so";
        options.loader = [&bytes](CWirebloomDocVST& document, const std::string&) {
            return document.LoadProjectBytes(bytes.data(), bytes.size(), CString(u"golden"));
        };
        return CreateWirebloomEffect(callback, &options);
    };
    if (!host.Open(entry, project.name, kRate, kBlock, error))
        return "";
    AEffect* effect = host.Effect();
    if (effect->numInputs > 1 || effect->numOutputs != 1) {
        error = "the project has " + std::to_string(effect->numInputs) + " inputs and " +
                std::to_string(effect->numOutputs) + " outputs";
        return "";
    }
    const WavData input = Input();
    const auto frames = static_cast<int64_t>(input.Frames());
    std::vector<float> output(static_cast<size_t>(frames));
    std::ostringstream awake;
    int lastAwake = -1;
    RenderSettings settings;
    settings.frames = frames;
    settings.input = &input; // unread when nothing in the patch takes it
    settings.events = Notes();
    settings.showProgress = false;
    settings.afterBlock = [&](int64_t start, int64_t end, float* const* out) {
        std::copy(out[0], out[0] + (end - start), output.begin() + start);
        const int count = AwakeModules(effect);
        if (count != lastAwake)
            awake << " " << end << ":" << count;
        lastAwake = count;
    };
    // Allocations on the audio thread count after the first block.
    std::optional<AudioThreadScope> counted;
    settings.aroundProcess = [&counted](int64_t start, bool entering) {
        if (entering && start > 0)
            counted.emplace();
        else
            counted.reset();
    };
    ResetAudioThreadAllocations();
    RenderResult result;
    const bool rendered = host.Render(settings, result, error);
    EXPECT_EQ(AudioThreadAllocations(), 0u)
        << project.name << ": allocations on the audio thread after the first block";
    host.Unload();
    if (!rendered)
        return "";

    GoldenDigest d;
    d.Add(output.data(), output.size() * sizeof(float));
    std::ostringstream out;
    out << "default " << GoldenHex(d.h) << " samples " << frames << "\n  out:";
    for (const double s : {0.0, 0.05, 0.3, 0.55, 0.9, 1.3, kSeconds})
        out << GoldenSample(output[std::min(output.size() - 1, static_cast<size_t>(s * kRate))]);
    out << "\n  awake:" << awake.str() << "\n";
    out << GoldenWindows("out", output);
    return out.str();
}

class GoldenProjectRender : public ::testing::TestWithParam<GoldenProject> {
protected:
    void SetUp() override { EnsureShellRegistrations(); }
};

TEST_P(GoldenProjectRender, MatchesStoredRender) {
    std::string error;
    const std::string rendered = Render(GetParam(), error);
    ASSERT_FALSE(rendered.empty()) << error;
    ExpectMatchesGolden(GetParam().name, rendered);
}

INSTANTIATE_TEST_SUITE_P(Projects, GoldenProjectRender, ::testing::ValuesIn(Projects()),
                         [](const auto& info) { return info.param.name; });

} // namespace

std::vector<std::string> GoldenProjectNames() {
    std::vector<std::string> names;
    for (const GoldenProject& project : Projects())
        names.push_back(project.name);
    return names;
}
