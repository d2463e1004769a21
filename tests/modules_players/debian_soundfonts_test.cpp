// The General MIDI banks Debian ships (packages fluid-soundfont-gm and
// timgm6mb-soundfont), read end to end: every preset plays key 60 through
// the "Soundfont Oscillator", and the fundamental of each output is measured
// once the note has settled. Both outputs must carry the same note (the same
// fundamental within 1 % wherever either has a clear one), and the piano
// presets must sound middle C, 261.63 Hz, within 1 %. How many presets with
// a clear pitch sound a C within 1 % is printed: the others are sounds
// without a steady pitch, presets tuned at preset level (which the players
// do not apply) or pitches the measure takes for another. A bank that is not
// installed is skipped, saying so.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "modules/players/ug_osc_sf.h"
#include "platform/classlib/cfile.h"
#include "testing/loop_seams.h"
#include "testing/module_bench.h"

namespace {

// Half the usual rate halves the work; the fundamentals measured stay far
// below its limit.
constexpr double kRate = 22050.0;
constexpr double kMiddleC = 261.6256;
constexpr int kWindow = 1024;       // samples compared per lag
constexpr int kLongestPeriod = 350; // 63 Hz
constexpr int kSettle = 6615;       // 0.3 s: past the attack and its stretched partials
constexpr int kNote = kSettle + kWindow + kLongestPeriod + 64;

struct BankRelease {
    void operator()(SoundFontData* d) const {
        if (d)
            d->Release();
    }
};
using BankPtr = std::unique_ptr<SoundFontData, BankRelease>;

// The fundamental frequency of x[from...] by the cumulative-mean-normalised
// difference function: the first lag whose normalised difference dips below
// the threshold, at its local minimum, refined by a parabola. 0 when the
// signal is silent or has no clear period.
double Fundamental(const std::vector<float>& x, size_t from) {
    std::vector<double> d(kLongestPeriod + 1, 0.0);
    double energy = 0.0;
    for (int j = 0; j < kWindow; j += 2)
        energy += static_cast<double>(x[from + j]) * x[from + j];
    if (energy < 1e-9)
        return 0.0;
    for (int lag = 1; lag <= kLongestPeriod; ++lag) {
        double sum = 0.0;
        for (int j = 0; j < kWindow; j += 2) {
            const double diff = static_cast<double>(x[from + j]) - x[from + j + lag];
            sum += diff * diff;
        }
        d[lag] = sum;
    }
    std::vector<double> norm(kLongestPeriod + 1, 1.0);
    double running = 0.0;
    for (int lag = 1; lag <= kLongestPeriod; ++lag) {
        running += d[lag];
        norm[lag] = running > 0.0 ? d[lag] * lag / running : 1.0;
    }
    for (int lag = 10; lag < kLongestPeriod; ++lag) {
        if (norm[lag] >= 0.12)
            continue;
        while (lag + 1 < kLongestPeriod && norm[lag + 1] < norm[lag])
            ++lag;
        const double a = norm[lag - 1], b = norm[lag], c = norm[lag + 1];
        const double shift = (a - 2 * b + c) != 0.0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0.0;
        return kRate / (lag + shift);
    }
    return 0.0;
}

// How far f is from the nearest C, in cents.
double CentsFromC(double f) {
    const double octaves = std::log2(f / kMiddleC);
    return 1200.0 * (octaves - std::round(octaves));
}

struct Measured {
    int bank, program;
    std::string name;
    double left, right;
    bool silent;
};

// Every preset of the bank plays key 60 for kNote samples, one after the other.
std::vector<Measured> PlayEveryPreset(SoundFontData& bank) {
    SoundFontPanelState panel;
    bank.AddRef();
    panel.HandOverAtStart(&bank);
    ModuleBench bench({.sampleRate = static_cast<float>(kRate), .subBlockSize = 512});
    auto& osc = bench.Create<ug_osc_sf>();
    osc.SetPanel(&panel);
    bench.SetAudio(ug_osc_sf::PN_PITCH, 0, 0.5f + (60 - 69) / 120.0f);
    std::vector<Measured> out;
    uint32_t t = 0;
    for (int i = 0; i + 1 < bank.PresetCount(); ++i) {
        const sfPresetHeader& preset = *bank.PresetHeader(i);
        bank.SelectPreset(0, preset.bank, preset.preset);
        // Each change of a static gate to another value above 0 starts the
        // note again.
        bench.SetAudio(ug_osc_sf::PN_GATE, t + 1, 0.5f + 0.1f * static_cast<float>(i % 2));
        bench.Run(kNote + 1);
        const std::vector<float>& left = bench.Audio(ug_osc_sf::PN_LEFT);
        const std::vector<float>& right = bench.Audio(ug_osc_sf::PN_RIGHT);
        const size_t from = t + 1 + kSettle;
        double peak = 0.0;
        for (size_t j = from; j < from + kWindow; ++j)
            peak = std::max({peak, std::fabs(static_cast<double>(left[j])), std::fabs(static_cast<double>(right[j]))});
        const auto end = std::find(preset.name.begin(), preset.name.end(), '\0');
        out.push_back({preset.bank, preset.preset, std::string(preset.name.begin(), end), Fundamental(left, from),
                       Fundamental(right, from), peak < 1e-4});
        t += kNote + 1;
    }
    return out;
}

// The bank at path, read whole; left null, with the test skipped or failed,
// when it is not installed or cannot be read.
void ReadInstalledBank(const char* path, BankPtr& bank) {
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << path << " is not installed (scripts/install-deps installs it)";
    CFile file;
    ASSERT_TRUE(file.Open(CString::FromUtf8(path), CFile::modeRead));
    BankPtr read(new SoundFontData);
    read->AddRef();
    ASSERT_EQ(read->Load(&file), 0) << path;
    bank = std::move(read);
}

void CheckBank(const char* path, bool pianos) {
    BankPtr bank;
    ReadInstalledBank(path, bank);
    if (!bank)
        return;
    const std::vector<Measured> presets = PlayEveryPreset(*bank);
    ASSERT_GT(presets.size(), 128u);
    int pitched = 0, silent = 0, pianoCount = 0, onC = 0;
    double worstPair = 0.0;
    for (const Measured& m : presets) {
        const std::string what = std::string(path) + " bank " + std::to_string(m.bank) + " program " +
                                 std::to_string(m.program) + " \"" + m.name + "\"";
        silent += m.silent;
        // Both outputs carry the same note: when either has a clear pitch,
        // the other has the same within 1 %.
        if (m.left > 0.0 || m.right > 0.0) {
            EXPECT_NEAR(m.left, m.right, 0.01 * std::max(m.left, m.right)) << what;
            worstPair = std::max(worstPair, std::fabs(m.left - m.right) / std::max(m.left, m.right));
        }
        if (m.left > 0.0 && m.right > 0.0) {
            ++pitched;
            onC += std::fabs(CentsFromC(m.left)) < 17.2; // 1 %
        }
        if (pianos && m.bank == 0 && m.program < 4) {
            ++pianoCount;
            EXPECT_NEAR(m.left, kMiddleC, 0.01 * kMiddleC) << what;
            EXPECT_NEAR(m.right, kMiddleC, 0.01 * kMiddleC) << what;
            std::printf("  %-22s left %.1f Hz, right %.1f Hz\n", m.name.c_str(), m.left, m.right);
        }
    }
    std::printf(
        "%s: %zu presets, %d silent at key 60, %d with a clear pitch on both outputs (%d of them a C "
        "within 1 %%); left and right differ by at most %.3f %%\n",
        path, presets.size(), silent, pitched, onC, 100.0 * worstPair);
    if (pianos) {
        EXPECT_EQ(pianoCount, 4);
    }
}

// TimGM6mb's piano holds middle C on a loop whose words after its end are
// not its start: held for 4 s, it is as smooth where it wraps as in the
// loop's inside.
TEST(DebianSoundfonts, TimGM6mbPianoHoldsMiddleCWithoutClicks) {
    BankPtr bank;
    ReadInstalledBank("/usr/share/sounds/sf2/TimGM6mb.sf2", bank);
    if (!bank)
        return;
    bank->SelectPreset(0, 0, 0);
    SoundFontPanelState panel;
    bank->AddRef();
    panel.HandOverAtStart(bank.get());
    ModuleBench bench({.sampleRate = 44100.0f});
    auto& osc = bench.Create<ug_osc_sf>();
    osc.SetPanel(&panel);
    bench.SetAudio(ug_osc_sf::PN_PITCH, 0, 0.5f + (60 - 69) / 120.0f);
    bench.SetAudio(ug_osc_sf::PN_GATE, 1, 0.5f);
    const std::vector<size_t> wraps = loop_seams::RunFindingWraps(bench, osc, 4 * 44100);
    ASSERT_GE(wraps.size(), 30u);
    const double worst = std::max(loop_seams::WorstSeam(bench.Audio(ug_osc_sf::PN_LEFT), wraps),
                                  loop_seams::WorstSeam(bench.Audio(ug_osc_sf::PN_RIGHT), wraps));
    std::printf("%zu wraps; second difference at a wrap at most %.2f times the loop's inside\n", wraps.size(), worst);
    EXPECT_LT(worst, 1.5);
}

TEST(DebianSoundfonts, FluidR3EveryPresetPlaysKey60OnBothOutputs) {
    CheckBank("/usr/share/sounds/sf2/FluidR3_GM.sf2", true);
}

TEST(DebianSoundfonts, TimGM6mbEveryPresetPlaysKey60OnBothOutputs) {
    CheckBank("/usr/share/sounds/sf2/TimGM6mb.sf2", false);
}

} // namespace
