// A small SoundFont 2 bank written by the tests: samples, instruments with
// zones (key and velocity ranges, loops, a global zone) and presets, laid out
// as a bank file lays them out, with the terminal records of each table.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/ulookup.h"
#include "modules/players/sound_font_data.h"
#include "platform/classlib/cfile.h"

namespace sf2test {

using Generators = std::vector<std::pair<uint16_t, int16_t>>;

inline int16_t Range(int low, int high) { return static_cast<int16_t>(low | high << 8); }

struct Sample {
    std::string name;
    uint32_t start, end, loopStart, loopEnd, rate;
    uint8_t root;
    int8_t correction;
    uint16_t link, type;
};
struct Instrument {
    std::string name;
    std::vector<Generators> zones;
};
struct Preset {
    std::string name;
    uint16_t program, bank;
    std::vector<Generators> zones;
};

struct Bank {
    std::vector<int16_t> samples;
    std::vector<Sample> sampleHeaders;
    std::vector<Instrument> instruments;
    std::vector<Preset> presets;
    std::string formType = "sfbk";
    std::vector<std::string> omit; // chunk ids left out

    // One bag record per zone (its first generator's index and modulator
    // index 0) and the zone's generators, for the preset and the instrument
    // chunks alike; the terminal zone closes each list.
    static void PutZones(const std::vector<Generators>& zones, std::vector<uint8_t>& bag, std::vector<uint8_t>& gen,
                         uint16_t& bags, uint16_t& gens) {
        for (const Generators& z : zones) {
            Put16(bag, gens);
            Put16(bag, 0);
            ++bags;
            for (auto [g, a] : z) {
                Put16(gen, g);
                Put16(gen, static_cast<uint16_t>(a));
                ++gens;
            }
        }
    }
    static void PutTerminalZone(std::vector<uint8_t>& bag, std::vector<uint8_t>& gen, uint16_t gens) {
        Put16(bag, gens);
        Put16(bag, 0);
        Put16(gen, 0);
        Put16(gen, 0);
    }

    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> smpl;
        for (int16_t s : samples)
            Put16(smpl, static_cast<uint16_t>(s));
        std::vector<uint8_t> phdr, pbag, pgen, inst, ibag, igen, shdr;
        uint16_t bags = 0, gens = 0;
        for (const Preset& p : presets) {
            PutName(phdr, p.name);
            Put16(phdr, p.program);
            Put16(phdr, p.bank);
            Put16(phdr, bags);
            phdr.resize(phdr.size() + 12, 0);
            PutZones(p.zones, pbag, pgen, bags, gens);
        }
        PutName(phdr, "EOP");
        Put16(phdr, 0);
        Put16(phdr, 0);
        Put16(phdr, bags);
        phdr.resize(phdr.size() + 12, 0);
        PutTerminalZone(pbag, pgen, gens);
        bags = gens = 0;
        for (const Instrument& i : instruments) {
            PutName(inst, i.name);
            Put16(inst, bags);
            PutZones(i.zones, ibag, igen, bags, gens);
        }
        PutName(inst, "EOI");
        Put16(inst, bags);
        PutTerminalZone(ibag, igen, gens);
        for (const Sample& s : sampleHeaders) {
            PutName(shdr, s.name);
            for (uint32_t v : {s.start, s.end, s.loopStart, s.loopEnd, s.rate})
                Put32(shdr, v);
            shdr.push_back(s.root);
            shdr.push_back(static_cast<uint8_t>(s.correction));
            Put16(shdr, s.link);
            Put16(shdr, s.type);
        }
        PutName(shdr, "EOS");
        shdr.resize(shdr.size() + 26, 0);
        const std::vector<uint8_t> modulators(10, 0);

        std::vector<uint8_t> info = Chunk("ifil", {2, 0, 1, 0});
        std::vector<uint8_t> sdta = Chunk("smpl", smpl);
        std::vector<uint8_t> pdta;
        for (auto& [id, body] : std::vector<std::pair<std::string, std::vector<uint8_t>>>{{"phdr", phdr},
                                                                                          {"pbag", pbag},
                                                                                          {"pmod", modulators},
                                                                                          {"pgen", pgen},
                                                                                          {"inst", inst},
                                                                                          {"ibag", ibag},
                                                                                          {"imod", modulators},
                                                                                          {"igen", igen},
                                                                                          {"shdr", shdr}}) {
            const std::vector<uint8_t> c = Chunk(id, body);
            pdta.insert(pdta.end(), c.begin(), c.end());
        }
        std::vector<uint8_t> form(formType.begin(), formType.end());
        for (auto [type, body] : std::vector<std::pair<std::string, std::vector<uint8_t>>>{
                 {"INFO", info}, {"sdta", sdta}, {"pdta", pdta}}) {
            std::vector<uint8_t> list(type.begin(), type.end());
            list.insert(list.end(), body.begin(), body.end());
            const std::vector<uint8_t> c = Chunk("LIST", list, true);
            form.insert(form.end(), c.begin(), c.end());
        }
        return Chunk("RIFF", form, true);
    }

    // The position of a chunk's header in the built bytes (npos when absent).
    static size_t Find(const std::vector<uint8_t>& bytes, const char* id) {
        for (size_t i = 12; i + 8 <= bytes.size(); ++i) {
            if (std::memcmp(bytes.data() + i, id, 4) == 0)
                return i;
        }
        return std::string::npos;
    }

private:
    std::vector<uint8_t> Chunk(const std::string& id, const std::vector<uint8_t>& body, bool always = false) const {
        std::vector<uint8_t> out;
        if (!always) {
            for (const std::string& o : omit) {
                if (o == id)
                    return out;
            }
        }
        out.insert(out.end(), id.begin(), id.end());
        Put32(out, static_cast<uint32_t>(body.size()));
        out.insert(out.end(), body.begin(), body.end());
        if (body.size() % 2)
            out.push_back(0);
        return out;
    }
    static void Put16(std::vector<uint8_t>& out, uint16_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    static void Put32(std::vector<uint8_t>& out, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    static void PutName(std::vector<uint8_t>& out, const std::string& name) {
        for (size_t i = 0; i < 20; ++i)
            out.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
    }
};

// Sample words: a constant level over each sample's range, 8 zero words of
// padding after each. Sample indices of the standard bank.
enum SampleIndex { kLooped, kRight, kLeft, kRom, kOneShot };
constexpr int16_t kLoopedLevel = 16384; // reads 0.125 through the interpolation
constexpr int16_t kRightLevel = 8192;
constexpr int16_t kLeftLevel = -8192;

// The standard bank:
// - instrument 0 "Keys": a global zone (release 1200), keys 48-72 velocities
//   0-63 looped mono (mode 1, loop 20-80), keys 48-72 velocities 64-127 the
//   left sample of a stereo pair (own release -1200), keys 0-47 one-shot;
// - instrument 1 "Rom": one zone on a ROM sample;
// - instrument 2 "Held": mode 3 on the looped sample, root 60;
// - instrument 3 "Half": scale tuning 50, root 69;
// - presets: bank 0 program 0 "Grand" (keys 36-60 over instrument 0),
//   bank 1 program 5 "RomOnly", bank 0 program 3 "Held", bank 0 program 2
//   "Half", bank 128 program 0 "Kit" (instrument 0).
inline Bank StandardBank() {
    Bank b;
    auto add = [&b](int16_t level, uint32_t length) {
        const uint32_t start = static_cast<uint32_t>(b.samples.size());
        b.samples.insert(b.samples.end(), length, level);
        b.samples.insert(b.samples.end(), 8, 0);
        return start;
    };
    const uint32_t looped = add(kLoopedLevel, 100);
    const uint32_t right = add(kRightLevel, 100);
    const uint32_t left = add(kLeftLevel, 100);
    const uint32_t oneShot = add(kLoopedLevel, 50);
    b.sampleHeaders = {
        {"Looped", looped, looped + 100, looped + 20, looped + 80, 44100, 60, 0, 0, 1},
        {"Right", right, right + 100, right + 20, right + 80, 44100, 60, 0, kLeft, 2},
        {"Left", left, left + 100, left + 20, left + 80, 44100, 60, 0, kRight, 4},
        {"Rom", 0, 100, 20, 80, 44100, 60, 0, 0, 0x8001},
        {"OneShot", oneShot, oneShot + 50, oneShot, oneShot + 50, 44100, 60, 0, 0, 1},
    };
    b.instruments = {
        {"Keys",
         {{{SF2_VOL_ENV_RELEASE, 1200}},
          {{SF2_KEY_RANGE, Range(48, 72)},
           {SF2_VELOCITY_RANGE, Range(0, 63)},
           {SF2_SAMPLE_MODES, 1},
           {SF2_SAMPLE_ID, kLooped}},
          {{SF2_KEY_RANGE, Range(48, 72)},
           {SF2_VELOCITY_RANGE, Range(64, 127)},
           {SF2_VOL_ENV_RELEASE, -1200},
           {SF2_SAMPLE_ID, kLeft}},
          {{SF2_KEY_RANGE, Range(0, 47)}, {SF2_SAMPLE_ID, kOneShot}}}},
        {"Rom", {{{SF2_SAMPLE_ID, kRom}}}},
        {"Held", {{{SF2_SAMPLE_MODES, 3}, {SF2_VOL_ENV_RELEASE, 8000}, {SF2_SAMPLE_ID, kLooped}}}},
        {"Half",
         {{{SF2_SCALE_TUNING, 50}, {SF2_OVERRIDING_ROOT_KEY, 69}, {SF2_SAMPLE_MODES, 1}, {SF2_SAMPLE_ID, kLooped}}}},
    };
    b.presets = {
        {"Grand", 0, 0, {{{SF2_KEY_RANGE, Range(36, 60)}, {SF2_INSTRUMENT, 0}}}},
        {"RomOnly", 5, 1, {{{SF2_INSTRUMENT, 1}}}},
        {"Held", 3, 0, {{{SF2_INSTRUMENT, 2}}}},
        {"Half", 2, 0, {{{SF2_INSTRUMENT, 3}}}},
        {"Kit", 0, 128, {{{SF2_INSTRUMENT, 0}}}},
    };
    return b;
}

// A bank whose looped samples click where a note wraps unless its taps
// follow the loop: each sample is a sine of 40-word period (16000 peak)
// whose loop is its first 1000 words (25 periods, so the loop itself is
// seamless), with words that are neither the loop's end (-20000) before its
// start nor its start (+-20000 alternating, 200 words) after its end. Root
// key 60. Presets of bank 0: program 0 mode 1, program 1 mode 3, program 2
// mode 1 on a stereo pair (the zone names the left sample). Program 1
// releases over 2 s.
enum LoopSeamSample { kSeamMono, kSeamRight, kSeamLeft };
constexpr uint32_t kSeamLoop = 1000;
constexpr uint32_t kSeamAfterLoop = 200;
inline Bank LoopSeamBank() {
    Bank b;
    auto add = [&b](double phase) {
        b.samples.insert(b.samples.end(), 8, -20000);
        const auto start = static_cast<uint32_t>(b.samples.size());
        for (uint32_t i = 0; i < kSeamLoop; ++i)
            b.samples.push_back(static_cast<int16_t>(std::lround(16000.0 * std::sin(0.15707963267948966 * i + phase))));
        for (uint32_t i = 0; i < kSeamAfterLoop; ++i)
            b.samples.push_back(static_cast<int16_t>(i % 2 ? 20000 : -20000));
        b.samples.insert(b.samples.end(), 8, 0);
        return start;
    };
    const uint32_t mono = add(0.0);
    const uint32_t right = add(0.5);
    const uint32_t left = add(1.0);
    auto header = [](const char* name, uint32_t start, uint16_t link, uint16_t type) {
        return Sample{name, start, start + kSeamLoop + kSeamAfterLoop, start, start + kSeamLoop, 44100, 60, 0,
                      link, type};
    };
    b.sampleHeaders = {header("Mono", mono, 0, 1), header("Right", right, kSeamLeft, 2),
                       header("Left", left, kSeamRight, 4)};
    b.instruments = {
        {"Looped", {{{SF2_SAMPLE_MODES, 1}, {SF2_SAMPLE_ID, kSeamMono}}}},
        {"Held", {{{SF2_SAMPLE_MODES, 3}, {SF2_VOL_ENV_RELEASE, 1200}, {SF2_SAMPLE_ID, kSeamMono}}}},
        {"Pair", {{{SF2_SAMPLE_MODES, 1}, {SF2_SAMPLE_ID, kSeamLeft}}}},
    };
    b.presets = {
        {"Looped", 0, 0, {{{SF2_INSTRUMENT, 0}}}},
        {"Held", 1, 0, {{{SF2_INSTRUMENT, 1}}}},
        {"Pair", 2, 0, {{{SF2_INSTRUMENT, 2}}}},
    };
    return b;
}

// The interpolation table the SoundFont modules read, for tests that play
// notes without an engine.
inline const float* InterpolationTable() {
    static ULookup table;
    if (!table.filled) {
        table.SetSize(kSincTableSize);
        FillSincInterpolationTable(table);
        table.filled = true;
    }
    return table.GetData();
}

// A bank loaded from bytes, holding the caller's first reference; null when
// Load refused it.
inline SoundFontData* LoadBank(const std::vector<uint8_t>& bytes) {
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    auto* data = new SoundFontData;
    data->AddRef();
    if (data->Load(&file) != 0) {
        data->Release();
        return nullptr;
    }
    return data;
}

} // namespace sf2test
