// Every process function a module type can choose in place of its general
// one computes what the general one computes, byte for byte: the cheaper
// functions it picks when some outputs are unwired (the SV filter's low-pass
// kernels) and the batched forms that run voice clones in SIMD lanes. The
// types come from the catalogue, each run on the module bench with its audio
// inputs in every mix of streaming and constant (constants changing, to 0 V
// among other values, and streams stopping and starting, inside sub-blocks,
// so that process calls start at offsets other than 0); a render with some
// outputs unwired must match on the wired ones the render with all of them
// wired, and a render of five voices in lanes of 4, 8 and 16 (as the CPU has
// them) the render of the same voices one by one.
//
// Every type that offers a batched form (its class registers one:
// LaneCapableClasses) must have run in lanes here, so that a batched form
// chosen only at some inputs is compared too: the table below (LaneTypes)
// gives a type the list settings that choose its other batched forms, or says
// why it does not run in lanes here.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shell/builtin_modules.h"
#include "catalogue/module_registry.h"
#include "testing/lane_widths.h"
#include "testing/module_bench.h"

namespace {

constexpr int kSubBlock = 32;
constexpr int kHostBlock = 50; // not a multiple of the sub-block
constexpr int kSamples = 400;
constexpr int kVoices = 5; // one group of four lanes and one lane alone
// Subsets of more pins than this are sampled rather than all tried.
constexpr int kAllSubsetsUpTo = 4;

// One list input held at one value for a whole render.
struct Setting {
    const char16_t* pin;
    int32_t value;
};

// What a type that offers lanes needs here beyond the common script: list
// settings, each rendered in turn (the other batched forms they choose); or,
// with `noLanes`, why it does not run in lanes on the bench.
struct LaneType {
    const char* typeId;
    std::vector<std::vector<Setting>> variants = {};
    const char* noLanes = nullptr;
};

// Each value of a list input with `count` entries.
std::vector<std::vector<Setting>> EachValue(const char16_t* pin, int count) {
    std::vector<std::vector<Setting>> out;
    for (int32_t v = 0; v < count; ++v)
        out.push_back({{pin, v}});
    return out;
}

const std::vector<LaneType>& LaneTypes() {
    static const std::vector<LaneType> types = {
        // Each curve's gain kernel.
        {.typeId = "VCA", .variants = EachValue(u"Response Curve", 4)},
        // Each generator: table, ramp, pulse (noise has no batched form).
        {.typeId = "Oscillator", .variants = EachValue(u"Waveform", 7)},
        {.typeId = "Multistage Env",
         .noLanes = "its clones step their sort order below the original's, so they share no lane group "
                    "(ug_base::LaneGroup)"},
    };
    return types;
}

// One render: which audio inputs stream, which outputs are unwired, how many
// voices at which lane width (1: no lanes), and the list settings.
struct Take {
    std::vector<int> streaming;
    std::vector<int> unwired;
    int voices = 1;
    int width = 1;
    std::vector<Setting> settings = {};
};

struct Rendered {
    // By voice, then by output plug index (empty for an unwired one).
    std::vector<std::vector<std::vector<float>>> audio;
    // The process functions of every voice after each host block: what the
    // type chose.
    std::vector<process_func_ptr> processFunctions;
    uint64_t laneBatches = 0; // batched calls the engine ran
};

struct Pins {
    std::vector<int> audioIn;
    std::vector<int> audioOut;
    int count = 0;
};

Pins AudioPins(ModuleBench& bench) {
    Pins pins;
    ug_base& m = bench.Module();
    pins.count = m.GetPlugCount();
    for (int i = 0; i < pins.count; ++i) {
        UPlug* p = m.GetPlug(i);
        if (p->GetDatatype() != DT_AUDIO)
            continue;
        (p->GetDirection() == 0 ? pins.audioIn : pins.audioOut).push_back(i);
    }
    return pins;
}

// A streaming input's signal, other for each input and voice, mostly within
// 0..1 (0..10 V).
float Stream(int pin, int voice, uint32_t t) {
    return 0.45f + 0.4f * std::sin(0.031f * static_cast<float>(pin + 1) * static_cast<float>(t) +
                                   0.7f * static_cast<float>(voice));
}

// The script of one voice: the streaming inputs stream from 0, stop at 133
// and stream again from 211; the others hold a constant that changes at 37,
// to 0 V at 150 (where a module may choose other functions) and again at 291.
// Every change falls inside a sub-block.
void Script(ModuleBench& bench, const Pins& pins, const std::vector<int>& streaming, int voice) {
    bench.ScriptVoice(voice);
    for (int pin : pins.audioIn) {
        const auto stream = [pin, voice](uint32_t t) { return Stream(pin, voice, t); };
        const bool streams = std::find(streaming.begin(), streaming.end(), pin) != streaming.end();
        if (streams) {
            bench.SetAudioStream(pin, 0, stream);
            bench.SetAudio(pin, 133, Stream(pin, voice, 133));
            bench.SetAudioStream(pin, 211, stream);
        } else {
            const float base = 0.3f + 0.05f * static_cast<float>(pin) + 0.02f * static_cast<float>(voice);
            bench.SetAudio(pin, 0, base);
            bench.SetAudio(pin, 37, base + 0.1f);
            bench.SetAudio(pin, 150, 0.0f);
            bench.SetAudio(pin, 291, base - 0.2f);
        }
    }
}

Rendered RenderType(const CString& typeId, const Take& r) {
    ModuleBenchOptions options;
    options.subBlockSize = kSubBlock;
    options.voices = r.voices;
    options.unwiredOutputs = r.unwired;
    ModuleBench bench(options);
    bench.Master().SetLaneWidth(r.width);
    bench.CreateFromCatalogue(typeId);
    const Pins pins = AudioPins(bench);
    for (int v = 0; v < r.voices; ++v) {
        Script(bench, pins, r.streaming, v);
        for (const Setting& s : r.settings)
            bench.SetValue(bench.Pin(s.pin), 0, s.value);
    }
    Rendered out;
    for (int done = 0; done < kSamples; done += kHostBlock) {
        bench.Run(kHostBlock, kHostBlock);
        for (int v = 0; v < r.voices; ++v) {
            out.processFunctions.push_back(bench.Voice(v).GetProcessFunction());
        }
    }
    out.laneBatches = bench.Master().LaneBatchesRun();
    out.audio.resize(static_cast<size_t>(r.voices));
    for (int v = 0; v < r.voices; ++v) {
        out.audio[static_cast<size_t>(v)].resize(static_cast<size_t>(pins.count));
        for (int pin : pins.audioOut)
            if (std::find(r.unwired.begin(), r.unwired.end(), pin) == r.unwired.end())
                out.audio[static_cast<size_t>(v)][static_cast<size_t>(pin)] = bench.Audio(pin, v);
    }
    return out;
}

// Every subset of `pins`, or, for more than kAllSubsetsUpTo pins, none, all,
// each pin alone and all but each pin.
std::vector<std::vector<int>> Subsets(const std::vector<int>& pins) {
    std::vector<std::vector<int>> out;
    const size_t n = pins.size();
    if (n <= kAllSubsetsUpTo) {
        for (uint32_t mask = 0; mask < (1u << n); ++mask) {
            std::vector<int> s;
            for (size_t i = 0; i < n; ++i)
                if (mask & (1u << i))
                    s.push_back(pins[i]);
            out.push_back(s);
        }
        return out;
    }
    out.push_back({});
    out.push_back(pins);
    for (size_t i = 0; i < n; ++i) {
        out.push_back({pins[i]});
        std::vector<int> allBut = pins;
        allBut.erase(allBut.begin() + static_cast<std::ptrdiff_t>(i));
        out.push_back(allBut);
    }
    return out;
}

std::string Describe(const std::vector<int>& pins) {
    std::ostringstream s;
    s << '{';
    for (size_t i = 0; i < pins.size(); ++i)
        s << (i ? "," : "") << pins[i];
    s << '}';
    return s.str();
}

// The first sample where two captures part, or "" when they are the same
// bytes.
std::string FirstDifference(const std::vector<float>& want, const std::vector<float>& got) {
    if (want.size() != got.size())
        return std::to_string(got.size()) + " samples, want " + std::to_string(want.size());
    for (size_t t = 0; t < want.size(); ++t)
        if (std::bit_cast<uint32_t>(want[t]) != std::bit_cast<uint32_t>(got[t])) {
            std::ostringstream s;
            s << "sample " << t << ": " << got[t] << ", want " << want[t];
            return s.str();
        }
    return "";
}

// The wired outputs of every voice of `got` against `want`.
void ExpectSameOutputs(const Rendered& want, const Rendered& got, const Pins& pins, const std::vector<int>& unwired,
                       const std::string& what) {
    for (size_t v = 0; v < got.audio.size(); ++v)
        for (int pin : pins.audioOut) {
            if (std::find(unwired.begin(), unwired.end(), pin) != unwired.end())
                continue;
            const std::string difference =
                FirstDifference(want.audio[v][static_cast<size_t>(pin)], got.audio[v][static_cast<size_t>(pin)]);
            EXPECT_EQ(difference, "") << what << ", voice " << v << ", output " << pin;
        }
}

std::string Describe(const std::vector<Setting>& settings) {
    std::string out;
    for (const Setting& s : settings)
        out += ", " + CString(s.pin).ToUtf8() + " " + std::to_string(s.value);
    return out;
}

// A type's row in LaneTypes, or the empty row.
LaneType LaneRow(const std::string& key) {
    for (const LaneType& row : LaneTypes())
        if (key == row.typeId)
            return row;
    return {.typeId = nullptr};
}

TEST(ProcessPaths, EveryChosenProcessFunctionRendersAsTheGeneralOne) {
    RegisterBuiltinModules();
    const std::vector<int> widths = VectorLaneWidths();
    std::set<std::string> choseByWiring, ranLanes, offersLanes, notRepeatable;
    for (const auto& [key, type] : ModuleRegistry::Instance().Types()) {
        if (type->GetDspFactory() == nullptr)
            continue;
        const CString typeId = type->GetTypeId();
        Pins pins;
        {
            ModuleBench probe;
            probe.CreateFromCatalogue(typeId);
            pins = AudioPins(probe);
            if (LaneCapableClasses::Offers(probe.Module()))
                offersLanes.insert(key);
        }
        if (pins.audioOut.empty())
            continue;
        std::vector<std::vector<Setting>> variants = LaneRow(key).variants;
        if (variants.empty())
            variants.push_back({});
        for (const std::vector<Setting>& settings : variants) {
            for (const std::vector<int>& streaming : Subsets(pins.audioIn)) {
                const std::string inputs = key + ", streaming inputs " + Describe(streaming) + Describe(settings);
                const Rendered general = RenderType(typeId, {streaming, {}, 1, 1, settings});
                // A type whose render is not repeatable (a seed of its own per
                // instance) has nothing to compare with.
                const Rendered again = RenderType(typeId, {streaming, {}, 1, 1, settings});
                bool repeatable = true;
                for (int pin : pins.audioOut)
                    repeatable = repeatable && FirstDifference(general.audio[0][static_cast<size_t>(pin)],
                                                               again.audio[0][static_cast<size_t>(pin)])
                                                   .empty();
                if (!repeatable) {
                    notRepeatable.insert(key);
                    break;
                }
                for (const std::vector<int>& unwired : Subsets(pins.audioOut)) {
                    if (unwired.empty() || unwired.size() == pins.audioOut.size())
                        continue;
                    const Rendered cheaper = RenderType(typeId, {streaming, unwired, 1, 1, settings});
                    for (process_func_ptr f : cheaper.processFunctions)
                        if (std::find(general.processFunctions.begin(), general.processFunctions.end(), f) ==
                            general.processFunctions.end())
                            choseByWiring.insert(key);
                    ExpectSameOutputs(general, cheaper, pins, unwired, inputs + ", unwired " + Describe(unwired));
                }
                const Rendered voices = RenderType(typeId, {streaming, {}, kVoices, 1, settings});
                for (int width : widths) {
                    const Rendered lanes = RenderType(typeId, {streaming, {}, kVoices, width, settings});
                    if (lanes.laneBatches > 0)
                        ranLanes.insert(key);
                    ExpectSameOutputs(voices, lanes, pins, {}, inputs + ", lanes of " + std::to_string(width));
                }
            }
        }
    }
    // The catalogue holds types of both kinds; a bench that never reached
    // them would compare nothing.
    EXPECT_FALSE(choseByWiring.empty());
    EXPECT_FALSE(ranLanes.empty());
    // Every type that offers a batched form ran in it, unless its row says
    // why it never does; and only those ran in lanes.
    for (const std::string& key : offersLanes) {
        const LaneType row = LaneRow(key);
        if (row.noLanes != nullptr) {
            EXPECT_EQ(ranLanes.count(key), 0u) << '"' << key << "\" ran in lanes, but its row in LaneTypes says it "
                                               << "does not: " << row.noLanes;
            continue;
        }
        EXPECT_EQ(ranLanes.count(key), 1u)
            << '"' << key << "\" offers a batched form but never ran in lanes here: give it a row in LaneTypes with "
            << "the settings that choose it, or say why it does not run in lanes here";
    }
    for (const std::string& key : ranLanes)
        EXPECT_EQ(offersLanes.count(key), 1u) << '"' << key << "\" ran in lanes but its class is not registered as one "
                                              << "that offers them (LaneCapableClasses)";
    for (const LaneType& row : LaneTypes())
        EXPECT_EQ(offersLanes.count(row.typeId), 1u)
            << "a row in LaneTypes for \"" << row.typeId << "\", which is no registered type that offers lanes";
    std::string chose;
    for (const std::string& key : choseByWiring)
        chose += " \"" + key + "\"";
    chose += "; in lanes:";
    for (const std::string& key : ranLanes)
        chose += " \"" + key + "\"";
    chose += "; not repeatable:";
    for (const std::string& key : notRepeatable)
        chose += " \"" + key + "\"";
    RecordProperty("ChoseByWiring", chose);
    std::printf("chose by wiring:%s\n", chose.c_str());
}

} // namespace
