// "Oscillator" on the module bench, measured from its output.
#include "modules/sound/ug_oscillator2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "testing/lane_widths.h"
#include "testing/module_bench.h"
#include "tests/modules_sound/signal_analysis.h"

namespace sa = signal_analysis;

namespace {

using O = ug_oscillator2;
constexpr float kRate = 44100.0f;

double NominalHz(float pitch) { return 440.0 * std::pow(2.0, double(pitch) * 10.0 - 5.0); }

struct OscRun {
    std::unique_ptr<ModuleBench> bench;
    const std::vector<float>& Out() const { return bench->Audio(O::PN_OUT); }
};

OscRun RunOsc(int waveform, float pitch, int samples, bool smooth = true) {
    OscRun r{std::make_unique<ModuleBench>(ModuleBenchOptions{kRate, 96})};
    r.bench->Create<ug_oscillator2>();
    r.bench->SetValue(O::PN_WAVEFORM, 0, int32_t(waveform));
    r.bench->SetValue(O::PN_SMOOTH, 0, smooth);
    r.bench->SetAudio(O::PN_PITCH, 0, pitch);
    r.bench->Run(samples, 512);
    return r;
}

TEST(Oscillator, SawAtFiveVoltsIs440Hz) {
    auto r = RunOsc(O::WS_SAW, 0.5f, 70000);
    const auto mag = sa::Spectrum(r.Out(), 1024, 65536);
    EXPECT_NEAR(sa::PeakFrequency(mag, kRate / 65536.0), 440.0, 0.02);
    // A rising saw of about +-5 V.
    float lo = 1, hi = -1;
    for (size_t i = 1000; i < 3000; ++i) {
        lo = std::min(lo, r.Out()[i]);
        hi = std::max(hi, r.Out()[i]);
    }
    EXPECT_NEAR(hi, 0.5f, 0.06f);
    EXPECT_NEAR(lo, -0.5f, 0.06f);
    int rising = 0;
    for (size_t i = 1000; i < 3000; ++i)
        rising += r.Out()[i + 1] > r.Out()[i];
    EXPECT_GT(rising, 1800);
}

TEST(Oscillator, KilohertzScale) {
    ModuleBench bench({kRate, 96});
    bench.Create<ug_oscillator2>();
    bench.SetValue(O::PN_WAVEFORM, 0, int32_t(O::WS_SINE));
    bench.SetValue(O::PN_FREQ_SCALE, 0, int32_t(1));
    bench.SetAudio(O::PN_PITCH, 0, 0.125f); // 1.25 V: 1250 Hz
    bench.Run(70000, 512);
    const auto mag = sa::Spectrum(bench.Audio(O::PN_OUT), 1024, 65536);
    EXPECT_NEAR(sa::PeakFrequency(mag, kRate / 65536.0), 1250.0, 0.02);
}

// The worst component that is not a harmonic of the fundamental (aliases of
// the table's images and harmonics), across the audible range.
TEST(Oscillator, BandLimitedResidues) {
    struct Case {
        int waveform;
        bool smooth;
        double limitDb;
    };
    const Case cases[] = {
        {O::WS_SAW, false, -55.0},
        {O::WS_SAW, true, -70.0},
        {O::WS_TRIANGLE, false, -100.0},
    };
    const float pitches[] = {0.08f, 0.17f, 0.31f, 0.44f, 0.5f, 0.63f, 0.76f, 0.84f, 0.92f, 0.96f, 0.99f, 1.02f, 1.03f};
    for (const Case& c : cases) {
        double worstOfAll = -400.0;
        for (float pitch : pitches) {
            auto r = RunOsc(c.waveform, pitch, 1024 + 65536, c.smooth);
            const auto mag = sa::Spectrum(r.Out(), 1024, 65536);
            const double db = sa::WorstResidueDb(mag, kRate / 65536.0, NominalHz(pitch));
            worstOfAll = std::max(worstOfAll, db);
            EXPECT_LT(db, c.limitDb) << "waveform " << c.waveform << " smooth " << c.smooth << " at "
                                     << NominalHz(pitch) << " Hz";
        }
        RecordProperty("worst_db_" + std::to_string(c.waveform) + (c.smooth ? "s" : ""), std::to_string(worstOfAll));
    }
}

// A pitch so high that the phase increment saturates (0xFFFFFFFF) from the
// very first sample, as a hostile MIDI tuning can ask: the oscillator still
// reads a table (once it read none and crashed) and gives silence.
TEST(Oscillator, ASaturatedIncrementFromTheStartReadsATable) {
    for (int waveform : {int(O::WS_SINE), int(O::WS_TRIANGLE), int(O::WS_SAW), int(O::WS_RAMP), int(O::WS_PULSE)}) {
        const OscRun r = RunOsc(waveform, 1000.0f, 2000);
        for (size_t i = 96 + O::kTableFadeSamples; i < 2000; ++i)
            ASSERT_EQ(r.Out()[i], 0.0f) << waveform << " " << i;
    }
}

TEST(Oscillator, FadesToSilenceAboveTheFundamentalLimitAndComesBack) {
    // 2^(-1/6) of Nyquist is 19645 Hz at 44.1 kHz; 10.5 V is 19912 Hz.
    ModuleBench bench({kRate, 96});
    bench.Create<ug_oscillator2>();
    bench.SetValue(O::PN_WAVEFORM, 0, int32_t(O::WS_SAW));
    bench.SetAudio(O::PN_PITCH, 0, 1.05f);
    bench.SetAudio(O::PN_PITCH, 2000, 1.0f); // 14080 Hz: the tone returns
    bench.Run(4000, 256);
    const auto& out = bench.Audio(O::PN_OUT);
    // The start selects a table set twice (waveform, smoothing); the second
    // fade runs at the start of the next sub-block.
    for (size_t i = 96 + O::kTableFadeSamples; i < 2000; ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
    float peak = 0;
    for (size_t i = 2100; i < 4000; ++i)
        peak = std::max(peak, std::fabs(out[i]));
    EXPECT_GT(peak, 0.3f);
}

TEST(Oscillator, PulseDuty) {
    struct Case {
        float width;
        double duty;
    };
    const Case cases[] = {{0.0f, 0.5}, {0.5f, 0.25}, {-0.5f, 0.75}, {0.995f, 0.005}};
    for (const Case& c : cases) {
        ModuleBench bench({kRate, 96});
        bench.Create<ug_oscillator2>();
        bench.SetValue(O::PN_WAVEFORM, 0, int32_t(O::WS_PULSE));
        bench.SetAudio(O::PN_PULSE_WIDTH, 0, c.width);
        bench.SetAudio(O::PN_PITCH, 0, 0.2f); // 55 Hz: sharp edges, long cycles
        bench.Run(44100, 512);
        const auto& out = bench.Audio(O::PN_OUT);
        float lo = 1e9f, hi = -1e9f;
        for (size_t i = 4000; i < out.size(); ++i) {
            lo = std::min(lo, out[i]);
            hi = std::max(hi, out[i]);
        }
        const float mid = 0.5f * (lo + hi);
        size_t high = 0;
        for (size_t i = 4000; i < out.size(); ++i)
            high += out[i] > mid;
        EXPECT_NEAR(double(high) / double(out.size() - 4000), c.duty, 0.01) << c.width;
    }
}

TEST(Oscillator, StaticSyncRestartsTheCycle) {
    // With the cross-fade off, the wave after a rising Sync is the wave of a
    // freshly started oscillator.
    auto make = [](bool sync) {
        auto bench = std::make_unique<ModuleBench>(ModuleBenchOptions{kRate, 96});
        bench->Create<ug_oscillator2>();
        bench->SetValue(O::PN_WAVEFORM, 0, int32_t(O::WS_SAW));
        bench->SetValue(O::PN_SYNC_XFADE, 0, false);
        bench->SetAudio(O::PN_PITCH, 0, 0.47f);
        if (sync) {
            bench->SetAudio(O::PN_SYNC, 1000, 0.5f);
            bench->SetAudio(O::PN_SYNC, 3000, 0.0f); // a falling edge does nothing
        }
        bench->Run(4000, 512);
        return bench;
    };
    auto synced = make(true);
    auto fresh = make(false);
    const auto& a = synced->Audio(O::PN_OUT);
    const auto& b = fresh->Audio(O::PN_OUT);
    for (size_t n = 96 + O::kTableFadeSamples; n < 2900; ++n)
        ASSERT_EQ(a[1000 + n], b[n]) << n;
    // With the cross-fade on, the jump is spread over 4 samples.
    auto faded = std::make_unique<ModuleBench>(ModuleBenchOptions{kRate, 96});
    faded->Create<ug_oscillator2>();
    faded->SetValue(O::PN_WAVEFORM, 0, int32_t(O::WS_SAW));
    faded->SetAudio(O::PN_PITCH, 0, 0.47f);
    faded->SetAudio(O::PN_SYNC, 1000, 0.5f);
    faded->Run(2000, 512);
    const auto& f = faded->Audio(O::PN_OUT);
    int differing = 0;
    for (size_t n = 0; n < 4; ++n)
        differing += f[1000 + n] != a[1000 + n];
    EXPECT_GE(differing, 3);
    for (size_t n = 4; n < 900; ++n)
        ASSERT_EQ(f[1000 + n], a[1000 + n]) << n;
}

TEST(Oscillator, StreamingSyncLocksToTheMasterPeriod) {
    // A 300 Hz square of exactly 147 samples per period crossing zero between
    // samples: the synced saw repeats exactly with that period.
    ModuleBench bench({kRate, 96});
    bench.Create<ug_oscillator2>();
    bench.SetValue(O::PN_WAVEFORM, 0, int32_t(O::WS_SAW));
    bench.SetValue(O::PN_SYNC_XFADE, 0, false);
    bench.SetAudio(O::PN_PITCH, 0, 0.53f);
    bench.SetAudioStream(O::PN_SYNC, 0, [](uint32_t t) {
        const double ph = std::fmod((double(t) + 0.3) / 147.0, 1.0);
        return ph < 0.5 ? 0.5f : -0.5f;
    });
    bench.Run(6000, 256);
    const auto& out = bench.Audio(O::PN_OUT);
    for (size_t n = 1000; n < 5800; ++n)
        ASSERT_NEAR(out[n + 147], out[n], 1e-6f) << n;
}

TEST(Oscillator, PhaseModulation) {
    // Static: half a cycle of offset inverts a sine. Streaming: a jump of
    // Phase Mod acts from the next sample on.
    auto make = [](float pm, bool streamJump) {
        auto bench = std::make_unique<ModuleBench>(ModuleBenchOptions{kRate, 96});
        bench->Create<ug_oscillator2>();
        bench->SetValue(O::PN_WAVEFORM, 0, int32_t(O::WS_SINE));
        bench->SetAudio(O::PN_PITCH, 0, 0.5f);
        bench->SetAudio(O::PN_PM_DEPTH, 0, 1.0f);
        if (streamJump)
            bench->SetAudioStream(O::PN_PHASE_MOD, 0, [](uint32_t t) { return t < 1000 ? 0.0f : 0.5f; });
        else
            bench->SetAudio(O::PN_PHASE_MOD, 0, pm);
        bench->Run(2000, 512);
        return bench;
    };
    auto plain = make(0.0f, false);
    auto inverted = make(0.5f, false);
    auto jump = make(0.0f, true);
    const auto& p = plain->Audio(O::PN_OUT);
    const auto& i = inverted->Audio(O::PN_OUT);
    const auto& j = jump->Audio(O::PN_OUT);
    for (size_t n = 30; n < 2000; ++n)
        ASSERT_NEAR(i[n], -p[n], 2e-6f) << n;
    for (size_t n = 30; n <= 1000; ++n)
        ASSERT_EQ(j[n], p[n]) << n;
    for (size_t n = 1001; n < 2000; ++n)
        ASSERT_NEAR(j[n], -p[n], 2e-6f) << n;
}

// Each engine's noise starts from state 0 and goes on from where its own
// oscillators left it: an engine that runs in between draws from a sequence
// of its own and changes nothing in the first one.
TEST(Oscillator, NoiseFromTheEnginesOwnGenerator) {
    for (int waveform : {int(O::WS_WHITE_NOISE), int(O::WS_PINK_NOISE)}) {
        ModuleBench first({kRate, 96});
        ModuleBench other({kRate, 96});
        for (ModuleBench* bench : {&first, &other}) {
            bench->Create<ug_oscillator2>();
            bench->SetValue(O::PN_WAVEFORM, 0, int32_t(waveform));
            EXPECT_EQ(bench->Master().NoiseState(), 0u);
        }
        first.Run(2500, 512);
        other.Run(3000, 512);
        first.Run(2500, 512);
        for (ModuleBench* bench : {&first, &other}) {
            const auto& out = bench->Audio(O::PN_OUT);
            // The reference: the generator's recurrence from 0 and the pink
            // filter written out here.
            uint32_t s = 0;
            const double p[6] = {0.997, 0.985, 0.95, 0.85, 0.62, 0.25};
            const double q[6] = {0.029591, 0.032534, 0.048056, 0.090579, 0.10899, 0.255784};
            double b[6] = {};
            size_t start = 0;
            while (start < out.size() && out[start] == 0.0f)
                ++start;
            ASSERT_LT(start, 200u);
            for (size_t n = start; n < out.size(); ++n) {
                s = s * 1664525u + 1013904223u;
                const double w = double(s & 0x7FFFFF) / 8388608.0 - 0.5;
                if (waveform == O::WS_WHITE_NOISE) {
                    ASSERT_EQ(double(out[n]), w) << n;
                } else {
                    double sum = 0;
                    for (int k = 0; k < 6; ++k)
                        sum += (b[k] = b[k] * p[k] + w * q[k]);
                    ASSERT_NEAR(out[n], sum, 1e-5) << n;
                }
            }
            EXPECT_EQ(bench->Master().NoiseState(), s);
        }
    }
}

// The wavetable sets are built once per process: an engine opened at another
// rate reuses them, and an instance already running at the first rate goes
// on reading valid tables (a rebuild would have freed them under it).
TEST(Oscillator, WavetablesOutliveEnginesAtOtherRates) {
    const Uwavetable* saw = OscSawSet().front().get();
    ModuleBench first({44100.0f, 96});
    first.Create<ug_oscillator2>();
    first.SetValue(O::PN_WAVEFORM, 0, int32_t(O::WS_SAW));
    first.Run(2000, 512);
    {
        ModuleBench second({96000.0f, 64});
        second.Create<ug_oscillator2>();
        second.SetValue(O::PN_WAVEFORM, 0, int32_t(O::WS_SAW));
        second.Run(2000, 512);
        const auto mag = sa::Spectrum(second.Audio(O::PN_OUT), 0, 1024);
        EXPECT_GT(*std::max_element(mag.begin(), mag.end()), 1.0);
    }
    first.Run(70000, 512);
    EXPECT_EQ(OscSawSet().front().get(), saw);
    const auto mag = sa::Spectrum(first.Audio(O::PN_OUT), 4000, 65536);
    EXPECT_NEAR(sa::PeakFrequency(mag, kRate / 65536.0), 440.0, 0.02);
}

// The batched forms write every clone's samples as its process function
// does, bit for bit, at every lane width the CPU has, over stretches that end
// inside a vector and in lane counts that leave groups part full, and leave
// each clone's phase where the process function leaves it (each stretch
// starts from the last one's). The clones read different tables (the silent
// one above the fundamental's limit among them), with phases that wrap, for
// each waveform with its inputs still (each clone in turn, in vectors of its
// samples) and with pitch, pulse width or phase modulation streaming (clones
// side by side).
struct OscLane {
    ModuleBench bench{{kRate, 96}};
    ug_base* osc = nullptr;
    float* out = nullptr;

    OscLane(int l, int waveform, bool pitchStreams, bool pwStreams, bool pmStreams) {
        osc = &bench.Create<ug_oscillator2>();
        bench.SetValue(O::PN_WAVEFORM, 0, int32_t(waveform));
        const float pitch = l % 6 == 5 ? 1.3f : 0.1f + 0.083f * static_cast<float>(l % 11);
        const float rate = 0.002f + 0.0007f * static_cast<float>(l);
        if (pitchStreams)
            bench.SetAudioStream(O::PN_PITCH, 0,
                                 [pitch, rate](uint32_t t) { return pitch + 0.01f * std::sin(rate * t); });
        else
            bench.SetAudio(O::PN_PITCH, 0, pitch);
        if (pwStreams)
            bench.SetAudioStream(O::PN_PULSE_WIDTH, 0, [rate](uint32_t t) { return 1.2f * std::sin(3.0f * rate * t); });
        else
            bench.SetAudio(O::PN_PULSE_WIDTH, 0, -0.6f + 0.1f * static_cast<float>(l % 13));
        if (pmStreams)
            bench.SetAudioStream(O::PN_PHASE_MOD, 0, [rate](uint32_t t) { return 0.3f * std::cos(5.0f * rate * t); });
        bench.Run(400);
        out = osc->GetPlug(O::PN_OUT)->GetSamplePtr();
    }
};

TEST(Oscillator, BatchedFormsMatchTheProcessFunctionsBitForBit) {
    struct Case {
        int waveform;
        bool pitchStreams, pwStreams, pmStreams;
    };
    const Case cases[] = {
        {O::WS_SAW, false, false, false},  {O::WS_SINE, false, false, false},  {O::WS_TRIANGLE, false, false, false},
        {O::WS_RAMP, false, false, false}, {O::WS_PULSE, false, false, false}, {O::WS_SAW, true, false, false},
        {O::WS_SINE, false, false, true},  {O::WS_PULSE, false, true, false},
    };
    struct Stretch {
        int offset, count;
    };
    const Stretch stretches[] = {{0, 96}, {3, 29}, {5, 1}, {1, 66}, {7, 8}, {0, 96}};
    const std::vector<int> widths = VectorLaneWidths();
    constexpr int kBlock = 96;
    for (const Case& c : cases) {
        for (int width : widths) {
            for (int n : {1, 3, 8, 13}) {
                SCOPED_TRACE(testing::Message()
                             << "waveform " << c.waveform << (c.pitchStreams ? ", pitch" : "")
                             << (c.pwStreams ? ", pulse width" : "") << (c.pmStreams ? ", phase mod" : "") << ", width "
                             << width << ", " << n << " lanes");
                std::vector<std::unique_ptr<OscLane>> scalar, batched;
                std::vector<ug_base*> running;
                for (int l = 0; l < n; ++l) {
                    scalar.push_back(
                        std::make_unique<OscLane>(l, c.waveform, c.pitchStreams, c.pwStreams, c.pmStreams));
                    batched.push_back(
                        std::make_unique<OscLane>(l, c.waveform, c.pitchStreams, c.pwStreams, c.pmStreams));
                    running.push_back(batched[l]->osc);
                }
                const process_func_ptr process = running[0]->GetProcessFunction();
                const lane_func_ptr lanes = running[0]->GetLaneFunction();
                ASSERT_NE(lanes, nullptr);
                for (int l = 0; l < n; ++l)
                    ASSERT_EQ(running[l]->GetProcessFunction(), process) << "lane " << l;
                for (const Stretch& s : stretches) {
                    for (int l = 0; l < n; ++l) {
                        std::fill(scalar[l]->out, scalar[l]->out + kBlock, -7.0f);
                        std::fill(batched[l]->out, batched[l]->out + kBlock, -7.0f);
                        (scalar[l]->osc->*process)(s.offset, s.count);
                    }
                    lanes(running.data(), n, width, s.offset, s.count);
                    for (int l = 0; l < n; ++l)
                        ASSERT_EQ(std::memcmp(scalar[l]->out, batched[l]->out, kBlock * sizeof(float)), 0)
                            << "lane " << l << ", offset " << s.offset << ", count " << s.count;
                }
            }
        }
    }
}

} // namespace
