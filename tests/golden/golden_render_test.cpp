// Golden renders: every sound and utility module, and the adder, runs a fixed
// script on the module bench (its audio inputs stream, go constant one by
// one, wake with a new constant and stream again; its other inputs change
// once), and what reaches the capture (every output sample, every value and
// stream-state report) must match, byte for byte, the digest stored in
// tests/golden/<module>.golden. The stored file also keeps a few samples of the
// first output, to show where a render went astray.
//
// Modules driven by MIDI or by a file run a script of their own instead,
// which likewise goes quiet, settles and wakes again.
//
// WB_GOLDEN_REWRITE=1 writes the files from the current renders instead of
// comparing (after a change that is meant to alter the sound).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/ug_adder2.h"
#include "modules/midi/ug_drum_trigger.h"
#include "modules/midi/ug_midi_controllers.h"
#include "modules/midi/ug_midi_to_cv.h"
#include "modules/midi/ug_notesource.h"
#include "modules/players/ug_wave_in.h"
#include "modules/sound/ug_delay.h"
#include "modules/sound/ug_envelope.h"
#include "modules/sound/ug_envelope_ms.h"
#include "modules/sound/ug_filter_1pole.h"
#include "modules/sound/ug_filter_allpass.h"
#include "modules/sound/ug_filter_biquad.h"
#include "modules/sound/ug_filter_eq_parametric.h"
#include "modules/sound/ug_filter_sv.h"
#include "modules/sound/ug_oscillator2.h"
#include "modules/sound/ug_oscillator_pd.h"
#include "modules/utility/ug_clipper.h"
#include "modules/utility/ug_comparator.h"
#include "modules/utility/ug_generic_1_1.h"
#include "modules/utility/ug_logic_complex.h"
#include "modules/utility/ug_logic_gate.h"
#include "modules/utility/ug_math_base.h"
#include "modules/utility/ug_monostable.h"
#include "modules/utility/ug_pan.h"
#include "modules/utility/ug_peak_det.h"
#include "modules/utility/ug_random.h"
#include "modules/utility/ug_sample_hold.h"
#include "modules/utility/ug_switch.h"
#include "modules/utility/ug_test_tone.h"
#include "modules/utility/ug_vca.h"
#include "modules/utility/ug_voice_splitter.h"
#include "modules/utility/ug_volt_meter.h"
#include "modules/utility/ug_wave_shaper.h"
#include "testing/module_bench.h"
#include "tests/modules_midi/midi_test_support.h"
#include "tests/modules_players/wav_fixture.h"

namespace {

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

struct GoldenModule {
    std::string name; // file name under tests/golden/
    std::function<ug_base*()> make;
    std::vector<Variant> variants; // none: the defaults alone
    GoldenScript script = nullptr; // none: the common script
};

void PrintTo(const GoldenModule& m, std::ostream* os) { *os << m.name; }

template <typename T>
std::function<ug_base*()> Make() {
    return [] { return new T(); };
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
        if (auto* source = dynamic_cast<ug_notesource*>(&module))
            source->SetVoiceAllocator(&voices);
        for (const auto& [time, bytes] : midi)
            bench.SendMidi(midiPin, time, bytes);
        bench.Run(static_cast<int>(length), 256);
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

const std::vector<GoldenModule>& Modules() {
    static const std::vector<GoldenModule> modules = {
        {"adder2", [] { return new WithSparePlugs<ug_adder2, 0>(2); }, {}},
        {"adsr", Make<ug_adsr>(), {}},
        {"8_stage", Make<ug_8_stage>(), {}},
        {"multistage_env", Make<ug_envelope_ms>(), {}},
        {"delay", Make<ug_delay>(), {}},
        {"delay2", Make<ug_delay2>(), {}},
        {"filter_1pole_lp", Make<ug_filter_1pole>(), {}},
        {"filter_1pole_hp", Make<ug_filter_1pole_hp>(), {}},
        {"filter_allpass", Make<ug_filter_allpass>(), {}},
        {"filter_moog", Make<ug_filter_biquad>(), {}},
        {"filter_eq_parametric", Make<ug_filter_eq_parametric>(), {}},
        {"filter_sv", Make<ug_filter_sv>(), {}},
        {"oscillator", Make<ug_oscillator2>(), EachValue(u"Waveform", "waveform", 7)},
        {"oscillator_pd", Make<ug_oscillator_pd>(), {}},
        {"clipper", Make<ug_clipper>(), {}},
        {"comparator", Make<ug_comparator>(), {}},
        {"inverter", Make<ug_inverter>(), {}},
        {"rectifier", Make<ug_rectifier>(), {}},
        {"denormal_stop", Make<ug_denormal_stop>(), {}},
        {"logic_and", Make<ug_logic_AND>(), {}},
        {"logic_xor", Make<ug_logic_XOR>(), {}},
        {"logic_not", Make<ug_logic_not>(), {}},
        {"logic_counter", [] { return new WithSparePlugs<ug_logic_counter, 1>(3); }, {}},
        {"logic_shift", Make<ug_logic_shift>(), {}},
        {"math_div", Make<ug_math_div>(), {}},
        {"math_mult", Make<ug_math_mult>(), {}},
        {"math_sub", Make<ug_math_sub>(), {}},
        {"multiplier", Make<ug_multiplier>(), {}},
        {"quantiser", Make<ug_quantiser>(), {}},
        {"math_floor", Make<ug_math_floor>(), {}},
        {"monostable", Make<ug_monostable>(), {}},
        {"pan", Make<ug_pan>(), {}},
        {"cross_fade", Make<ug_cross_fade>(), {}},
        {"peak_follower", Make<ug_peak_det>(), {}},
        {"random", Make<ug_random>(), {}},
        {"sample_hold", Make<ug_sample_hold>(), {}},
        {"switch_1_to_many", [] { return new WithSparePlugs<ug_switch, 1>(3); }, {}},
        {"switch_many_to_1", [] { return new WithSparePlugs<ug_switch2, 0>(3); }, {}},
        {"test_tone", Make<ug_test_tone>(), {}},
        {"vca", Make<ug_vca>(), EachValue(u"Response Curve", "curve", 4)},
        {"voice_splitter", [] { return new WithSparePlugs<ug_voice_splitter, 1>(2); }, {}},
        {"volt_meter", Make<ug_volt_meter>(), {}},
        {"voltage_to_list", Make<ug_voltage_to_enum>(), {}},
        {"wave_shaper2", Make<ug_wave_shaper2>(), {}},
        {"midi_to_cv", Make<ug_midi_to_cv>(), {}, MidiToCvScript()},
        {"drum_trigger", Make<ug_drum_trigger>(), {}, DrumTriggerScript()},
        {"midi_controllers", Make<ug_midi_controllers>(), {}, ControllersScript()},
        {"wave_player", Make<ug_wave_player>(), {}, WavePlayerScript()},
    };
    return modules;
}

constexpr int kHostBlock = 256;
constexpr uint32_t kStreamEnd = 1500; // the first input goes constant here
constexpr uint32_t kStagger = 400;    // and each further input this much later
constexpr uint32_t kSettleTime = 46000;

// FNV-1a, 64 bits.
struct Digest {
    uint64_t h = 0xcbf29ce484222325ull;
    void Add(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; ++i)
            h = (h ^ p[i]) * 0x100000001b3ull;
    }
    template <typename T>
    void Add(const T& v) {
        Add(&v, sizeof v);
    }
};

std::string Hex(uint64_t v) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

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
    bool held[64] = {};
    for (const Setting& s : variant.settings)
        held[bench.Pin(s.pin)] = true;
    for (const int pin : valueIns) {
        if (held[pin])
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
std::string Render(const GoldenModule& m, const Variant& variant) {
    ModuleBench bench;
    ug_base& module = bench.Install(m.make());
    const std::vector<uint32_t> excerpt = m.script ? m.script(bench, module) : CommonScript(bench, module, variant);
    const uint32_t length = bench.Clock();

    std::vector<int> outs;
    for (int i = 0; i < module.GetPlugCount(); ++i) {
        if (module.GetPlug(i)->GetDirection() != 0)
            outs.push_back(i);
    }
    Digest d;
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
    out << variant.name << " " << Hex(d.h) << " samples " << length << " asleep " << bench.IsAsleep() << "\n";
    // An excerpt of the first audio output: around each change of the script.
    for (const int pin : outs) {
        const auto& audio = bench.Audio(pin);
        if (audio.empty())
            continue;
        out << "  pin " << pin << ":";
        for (const uint32_t t : excerpt) {
            char buf[40];
            std::snprintf(buf, sizeof buf, " %a", double(audio.at(t)));
            out << buf;
        }
        out << "\n";
        break;
    }
    return out.str();
}

std::string GoldenPath(const std::string& name) {
    const char* root = std::getenv("WB_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/golden/" + name + ".golden";
}

bool Rewriting() {
    const char* v = std::getenv("WB_GOLDEN_REWRITE");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

class GoldenRender : public ::testing::TestWithParam<GoldenModule> {};

TEST_P(GoldenRender, MatchesStoredRender) {
    const GoldenModule& m = GetParam();
    std::string rendered;
    if (m.variants.empty())
        rendered = Render(m, {"default", {}});
    for (const Variant& v : m.variants)
        rendered += Render(m, v);

    const std::string path = GoldenPath(m.name);
    if (Rewriting()) {
        std::ofstream(path, std::ios::binary) << rendered;
        GTEST_SKIP() << "rewrote " << path;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "no stored render " << path << " (WB_GOLDEN_REWRITE=1 writes it)";
    std::stringstream stored;
    stored << in.rdbuf();
    EXPECT_EQ(stored.str(), rendered) << m.name;
}

INSTANTIATE_TEST_SUITE_P(Modules, GoldenRender, ::testing::ValuesIn(Modules()),
                         [](const auto& info) { return info.param.name; });

} // namespace
