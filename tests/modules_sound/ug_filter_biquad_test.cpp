// "Moog Filter": small-signal DC gain 1 / (1 + r) and a 24 dB per octave
// slope, with r = Resonance * exp((1 - p) * 1.386249), p = (k + 1) / 2,
// k = 3.6 f - 1.6 f^2 - 1, f = 2 fc / rate.
#include "modules/sound/ug_filter_biquad.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <cstdint>
#include <functional>
#include <vector>

#include "testing/lane_widths.h"
#include "modules/sound/filter_common.h"
#include "tests/modules_sound/filter_bench.h"

namespace {

using namespace filter_bench;
using F = ug_filter_biquad;

double FeedbackFor(double fc, double resonance) {
    const double f = 2.0 * fc / kRate;
    const double k = 3.6 * f - 1.6 * f * f - 1.0;
    const double p = (k + 1.0) * 0.5;
    return resonance * std::exp((1.0 - p) * 1.386249);
}

TEST(MoogFilter, SmallSignalDcGain) {
    for (float resonance : {0.0f, 0.5f, 0.8f}) {
        ModuleBench bench({kRate, 96});
        auto& f = bench.Create<ug_filter_biquad>();
        bench.SetAudio(F::PN_RESONANCE, 0, resonance);
        bench.SetAudio(F::PN_SIGNAL, 0, 0.001f);
        bench.Run(20000, 512);
        const double r = FeedbackFor(440.0, resonance);
        EXPECT_NEAR(f.FeedbackAmount(), r, 1e-3 * (1.0 + r));
        EXPECT_NEAR(bench.Audio(F::PN_OUTPUT).back(), 0.001 / (1.0 + r), 2e-7) << resonance;
    }
}

TEST(MoogFilter, FourPoleSlope) {
    // Cutoff 220 Hz, no resonance: an octave well above it loses 24 dB (and
    // a little more from the stages' zeros at Nyquist, 2 cos(w/2) each).
    auto setup = [](ModuleBench& b) {
        b.SetAudio(F::PN_PITCH, 0, 0.4f);
        b.SetAudio(F::PN_RESONANCE, 0, 0.0f);
    };
    const int k1 = 150, k2 = 300; // 1615 Hz and 3230 Hz
    const auto h1 = Response<ug_filter_biquad>(F::PN_SIGNAL, F::PN_OUTPUT, k1, setup, 0.01);
    const auto h2 = Response<ug_filter_biquad>(F::PN_SIGNAL, F::PN_OUTPUT, k2, setup, 0.01);
    auto zeros = [](double hz) { return std::pow(std::cos(signal_analysis::kPi * hz / kRate), 4); };
    const double db = 20.0 * std::log10(std::abs(h2) / std::abs(h1) / (zeros(BinHz(k2)) / zeros(BinHz(k1))));
    EXPECT_NEAR(db, -24.0, 1.0);
    // "Mode" and "Boost/Cut" change nothing.
    auto extra = [&](ModuleBench& b) {
        setup(b);
        b.SetValue(F::PN_MODE, 0, int32_t(3));
        b.SetAudio(F::PN_BOOST_CUT, 0, 0.7f);
    };
    EXPECT_EQ(Response<ug_filter_biquad>(F::PN_SIGNAL, F::PN_OUTPUT, k1, extra, 0.01), h1);
}

TEST(MoogFilter, SilenceSettlesAndSleepsAndNonFiniteIsCleared) {
    ModuleBench bench({kRate, 96});
    bench.Create<ug_filter_biquad>();
    bench.SetAudio(F::PN_RESONANCE, 0, 0.9f);
    bench.SetAudioStream(F::PN_SIGNAL, 0, [](uint32_t t) {
        return t < 300 ? std::numeric_limits<float>::quiet_NaN() : 0.5f * std::sin(0.05f * t);
    });
    bench.SetAudio(F::PN_SIGNAL, 50000, 0.0f);
    bench.Run(3 * 44100, 512);
    const auto& out = bench.Audio(F::PN_OUTPUT);
    EXPECT_TRUE(std::isfinite(out[49000]));
    EXPECT_EQ(out.back(), 0.0f);
    EXPECT_TRUE(bench.IsAsleep());
    const auto states = bench.States(F::PN_OUTPUT);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back().second, ST_STATIC);
}

// The flush that leaves the ladder's chain for values it cannot change gives,
// bit for bit, what the two additions give: around its threshold, for tiny
// values, NaNs and infinities alike.
TEST(MoogFilter, FlushInTheRecursionIsThePlainFlush) {
    std::vector<uint32_t> mantissas{0u, 1u, 2u, 0x400000u, 0x7FFFFEu, 0x7FFFFFu};
    for (uint32_t m = 3; m < 0x7FFFFFu; m += 4099u)
        mantissas.push_back(m);
    for (uint32_t sign : {0u, 0x80000000u}) {
        for (uint32_t exponent = 0; exponent < 256; ++exponent) {
            for (uint32_t m : mantissas) {
                const uint32_t bits = sign | (exponent << 23) | m;
                const float v = std::bit_cast<float>(bits);
                ASSERT_EQ(std::bit_cast<uint32_t>(FilterFlushInRecursion(v)), std::bit_cast<uint32_t>(FilterFlush(v)))
                    << std::hex << bits;
            }
        }
    }
}

// The ladder written out plainly, one sample at a time: the module's loops
// (coefficients computed inline, state held in locals) must give the same
// samples bit for bit, whichever process function runs.
struct ReferenceMoog {
    float rate;
    int freqScale;
    std::vector<float> kp, scaleTable;
    float x1 = 0, y1 = 0, y2 = 0, y3 = 0, y4 = 0, y1o = 0, y2o = 0, y3o = 0;

    ReferenceMoog(float r, int scale) : rate(r), freqScale(scale) {
        for (int i = 0; i < kFilterTableEntries; ++i) {
            float hz = FilterTableHz(i);
            if (!(hz < rate / 2.0f))
                hz = rate / 2.0f;
            float k, sc;
            F::CutoffCoefficients(hz, rate, k, sc);
            // The shared tables store values below 1e-20 in magnitude as 0.
            kp.push_back(k > -1e-20f && k < 1e-20f ? 0.0f : k);
            scaleTable.push_back(sc > -1e-20f && sc < 1e-20f ? 0.0f : sc);
        }
    }

    float Step(float s, float pitch, float res) {
        float k, sc;
        if (pitch >= 0.0f && freqScale == 0) {
            const float xc = pitch > 1.0f ? 1.0f : pitch;
            k = FilterTableRead(kp.data(), xc);
            sc = FilterTableRead(scaleTable.data(), xc);
        } else {
            float hz = PitchToHz(pitch, static_cast<short>(freqScale));
            if (!(double(hz) < double(kFilterMaxRatio) * double(rate)))
                hz = static_cast<float>(double(kFilterMaxRatio) * double(rate));
            if (hz < 0.0f)
                hz = 0.0f;
            F::CutoffCoefficients(hz, rate, k, sc);
        }
        const float p = (k + 1.0f) * 0.5f;
        const float r = res * sc;
        const float x = s - r * y4;
        y1 = (x + x1) * p - k * y1;
        y2 = (y1 + y1o) * p - k * y2;
        y3 = (y2 + y2o) * p - k * y3;
        y4 = (y3 + y3o) * p - k * y4;
        const float t = y4;
        y4 = y4 - y4 * y4 * y4 * 0.16666667f;
        if (std::signbit(y4) != std::signbit(t))
            y4 = 0.0f;
        x1 = x;
        y1o = y1;
        y2o = y2;
        y3o = y3;
        y4 = (y4 + 1e-18f) - 1e-18f;
        return y4;
    }
};

float Noise(uint32_t t) {
    uint32_t s = t * 747796405u + 2891336453u;
    s = ((s >> ((s >> 28) + 4)) ^ s) * 277803737u;
    return static_cast<float>((s >> 9) & 0xFFFF) / 65536.0f - 0.5f;
}

TEST(MoogFilter, EveryProcessFunctionMatchesTheLadderBitForBit) {
    struct Case {
        const char* name;
        int freqScale;
        bool pitchStreams, resonanceStreams;
        std::function<float(uint32_t)> pitch, resonance;
    };
    const Case cases[] = {
        {"static pitch and resonance", 0, false, false, [](uint32_t) { return 0.45f; }, [](uint32_t) { return 0.7f; }},
        {"table path, above 10 V at the peaks", 0, true, true,
         [](uint32_t t) { return 0.55f + 0.5f * std::sin(0.003f * t); },
         [](uint32_t t) { return 0.5f + 0.45f * std::sin(0.0011f * t); }},
        {"negative pitch takes the computed path", 0, true, false,
         [](uint32_t t) { return 0.1f + 0.3f * std::sin(0.002f * t); }, [](uint32_t) { return 0.9f; }},
        {"1 Volt/kHz", 1, true, false, [](uint32_t t) { return 0.2f + 0.19f * std::sin(0.004f * t); },
         [](uint32_t) { return 0.6f; }},
    };
    constexpr int kSamples = 6000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleBench bench({kRate, 96});
        bench.Create<ug_filter_biquad>();
        bench.SetValue(F::PN_FREQ_SCALE, 0, int32_t(c.freqScale));
        bench.SetAudioStream(F::PN_SIGNAL, 0, [](uint32_t t) { return Noise(t); });
        if (c.pitchStreams)
            bench.SetAudioStream(F::PN_PITCH, 0, c.pitch);
        else
            bench.SetAudio(F::PN_PITCH, 0, c.pitch(0));
        if (c.resonanceStreams)
            bench.SetAudioStream(F::PN_RESONANCE, 0, c.resonance);
        else
            bench.SetAudio(F::PN_RESONANCE, 0, c.resonance(0));
        bench.Run(kSamples, 441);
        const auto& out = bench.Audio(F::PN_OUTPUT);
        ASSERT_GE(out.size(), size_t(kSamples));
        ReferenceMoog reference(kRate, c.freqScale);
        for (uint32_t t = 0; t < kSamples; ++t) {
            const float expected = reference.Step(Noise(t), c.pitch(t), c.resonance(t));
            ASSERT_EQ(std::bit_cast<uint32_t>(out[t]), std::bit_cast<uint32_t>(expected))
                << "sample " << t << ": " << out[t] << " vs " << expected;
        }
    }
}

// The batched forms run every lane as its process function does, bit for
// bit, at every lane width the CPU has and with several groups of lanes in one
// call (the last partly filled): each lane a filter on a bench of its own,
// with its own signal, pitch, resonance and state, over stretches that end
// inside a vector. Among the lanes are pitches below 0 V and above 10 V, one
// that is not a number now and then, and filters on the kHz scale, which take
// the computed path beside lanes that read the tables, and signals loud
// enough for the output's clip to flip the sign or quiet enough for the
// flush to change the output. A creeping cutoff, as an envelope's decay
// moves it, keeps most lanes within two neighbouring table steps over a
// stretch (the batch then reads the tables once per stretch), beside lanes
// held at the top of the table, lanes on the kHz scale and a lane that is
// not a number now and then.
class MoogUnderTest : public ug_filter_biquad {
public:
    ug_base* Create() override { return new MoogUnderTest; }
    static lane_func_ptr Batched(process_func_ptr scalar) {
        if (scalar == static_cast<process_func_ptr>(&F::ProcessModulated))
            return &RunLanes<true, false>;
        if (scalar == static_cast<process_func_ptr>(&F::ProcessSignal))
            return &RunLanes<false, false>;
        if (scalar == static_cast<process_func_ptr>(&F::ProcessStaticInput))
            return &RunLanes<false, true>;
        return nullptr;
    }
};

struct MoogLane {
    ModuleBench bench{{kRate, 96}};
    MoogUnderTest* filter = nullptr;
    float* out = nullptr;

    enum class Cutoff { kFixed, kMoving, kCreeping };

    MoogLane(int l, bool signalStreams, Cutoff cutoff) {
        const bool pitchStreams = cutoff != Cutoff::kFixed;
        filter = &bench.Create<MoogUnderTest>();
        const float rate = 0.001f + 0.00037f * static_cast<float>(l);
        const bool wide = l % 5 == 3;
        const bool kiloHertz = l % 7 == 6;
        bench.SetValue(F::PN_FREQ_SCALE, 0, int32_t(kiloHertz ? 1 : 0));
        // Some lanes loud enough for the output's clip to flip the sign,
        // some quiet enough for the flush to change the output.
        const bool loud = l % 13 == 12;
        const float gain = loud ? 40.0f : l % 13 == 5 ? 1e-10f : 1.0f;
        if (signalStreams && loud)
            bench.SetAudioStream(F::PN_SIGNAL, 0, [](uint32_t t) { return (t / 40u) % 2u != 0u ? 40.0f : -40.0f; });
        else if (signalStreams)
            bench.SetAudioStream(F::PN_SIGNAL, 0,
                                 [l, gain](uint32_t t) { return gain * Noise(t * 7u + static_cast<uint32_t>(l)); });
        else
            bench.SetAudio(F::PN_SIGNAL, 0, gain * (0.3f - 0.004f * static_cast<float>(l)));
        if (pitchStreams) {
            const bool creeping = cutoff == Cutoff::kCreeping;
            bench.SetAudioStream(F::PN_PITCH, 0, [l, rate, wide, creeping](uint32_t t) {
                if (l % 11 == 10 && t % 17 == 0)
                    return std::numeric_limits<float>::quiet_NaN();
                if (creeping) {
                    // Up, down or still by a table step in 25 to 60 samples;
                    // the wide lanes above 10 V.
                    const float slope = 0.00003f * static_cast<float>(l % 3 - 1) * (1.0f + 0.1f * (l % 4));
                    return (wide ? 1.1f : 0.3f + 0.013f * l) + slope * static_cast<float>(t);
                }
                return wide ? 0.5f + 0.8f * std::sin(rate * t) : 0.45f + 0.4f * std::sin(rate * t);
            });
            bench.SetAudioStream(F::PN_RESONANCE, 0,
                                 [rate](uint32_t t) { return 0.5f + 0.4f * std::cos(0.7f * rate * t); });
        } else {
            // Below 0 V on the kHz scale the filter stands still at 0 Hz and
            // sleeps at once; it takes the computed path at 0.05 (500 Hz).
            const float still = kiloHertz ? 0.05f : -0.1f;
            bench.SetAudio(F::PN_PITCH, 0, wide ? still : 0.3f + 0.01f * static_cast<float>(l));
            bench.SetAudio(F::PN_RESONANCE, 0, 0.8f);
        }
        bench.Run(96);
        out = filter->GetPlug(F::PN_OUTPUT)->GetSamplePtr();
    }
};

TEST(MoogFilter, BatchedFormsMatchTheProcessFunctionsBitForBit) {
    struct Case {
        const char* name;
        bool signalStreams;
        MoogLane::Cutoff cutoff;
        void (F::*process)(int, int) noexcept;
    };
    const Case cases[] = {
        {"moving cutoff", true, MoogLane::Cutoff::kMoving, &F::ProcessModulated},
        {"creeping cutoff", true, MoogLane::Cutoff::kCreeping, &F::ProcessModulated},
        {"fixed cutoff", true, MoogLane::Cutoff::kFixed, &F::ProcessSignal},
        {"still input", false, MoogLane::Cutoff::kFixed, &F::ProcessStaticInput},
    };
    struct Stretch {
        int offset, count;
    };
    const Stretch stretches[] = {{0, 96}, {3, 29}, {5, 1}, {1, 66}, {0, 96}};
    const std::vector<int> widths = VectorLaneWidths();
    constexpr int kBlock = 96;
    for (const Case& c : cases) {
        for (int width : widths) {
            for (int n : {2, 5, 9, 16, 37, 64}) {
                SCOPED_TRACE(testing::Message() << c.name << ", width " << width << ", " << n << " lanes");
                std::vector<std::unique_ptr<MoogLane>> scalar, batched;
                std::vector<ug_base*> running;
                for (int l = 0; l < n; ++l) {
                    scalar.push_back(std::make_unique<MoogLane>(l, c.signalStreams, c.cutoff));
                    batched.push_back(std::make_unique<MoogLane>(l, c.signalStreams, c.cutoff));
                    ASSERT_EQ(batched[l]->filter->GetProcessFunction(), static_cast<process_func_ptr>(c.process))
                        << "lane " << l;
                    running.push_back(batched[l]->filter);
                }
                const lane_func_ptr lanes = MoogUnderTest::Batched(static_cast<process_func_ptr>(c.process));
                for (const Stretch& s : stretches) {
                    for (int l = 0; l < n; ++l) {
                        std::fill(scalar[l]->out, scalar[l]->out + kBlock, -7.0f);
                        std::fill(batched[l]->out, batched[l]->out + kBlock, -7.0f);
                        (scalar[l]->filter->*(c.process))(s.offset, s.count);
                    }
                    lanes(running.data(), n, width, s.offset, s.count);
                    // The settle test clears small stages but not their old
                    // values, which the next run then starts from.
                    if (c.process == &F::ProcessStaticInput) {
                        for (int l = 0; l < n; ++l) {
                            scalar[l]->filter->Settled();
                            batched[l]->filter->Settled();
                        }
                    }
                    for (int l = 0; l < n; ++l)
                        ASSERT_EQ(std::memcmp(scalar[l]->out, batched[l]->out, kBlock * sizeof(float)), 0)
                            << "lane " << l << ", offset " << s.offset << ", count " << s.count;
                }
            }
        }
    }
}

} // namespace
