// "VCA" against its curve formulas computed here in double precision.
#include "modules/utility/ug_vca.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "testing/lane_widths.h"
#include "engine/ulookup.h"
#include "testing/module_bench.h"
#include "tests/engine/lane_checks.h"

namespace {

using V = ug_vca;

double ExpCurve(double v) { return 1.0 - (1.0 - std::exp(-3.0 * (1.0 - v))) / (1.0 - std::exp(-3.0)); }
double DbOldCurve(double v) {
    double c = (v - 1.0) * 5.0;
    if (c < -4.0)
        c = (c + 4.0) * 3.0 - 4.0;
    return std::pow(10.0, c);
}
double DbCurve(double v) {
    double r = std::pow(10.0, (v - 1.0) * 3.8888888 * 0.5);
    if (v < 0.1)
        r *= std::sin(v * 3.14159265358979 / 2.0 * 10.0);
    return r;
}

struct VcaBench {
    ModuleBench bench;
    explicit VcaBench(int16_t curve) {
        bench.Create<ug_vca>();
        bench.SetValue(V::PN_RESPONSE_CURVE, 0, int32_t(curve));
    }
};

// A static "Volume" goes through the exact formula: "Output" = Signal x gain.
TEST(Vca, StaticVolumeGainsOfTheFourCurves) {
    struct Case {
        float volume;
        double gains[4];
    }; // Decibel (old), Exponential, Linear, Decibel
    const Case cases[] = {
        {1.0f, {1.0, 1.0, 1.0, 1.0}},
        {1.2f, {10.0, 1.8652, 1.2, 2.4484}},
        {0.5f, {0.0031623, 0.18243, 0.5, 0.10661}},
        {0.2f, {0.0001, 0.043075, 0.2, 0.027826}},
    };
    for (const Case& c : cases) {
        for (int16_t curve = 0; curve < 4; ++curve) {
            VcaBench r(curve);
            r.bench.SetAudio(V::PN_SIGNAL, 0, 0.5f);
            r.bench.SetAudio(V::PN_VOLUME, 0, c.volume);
            r.bench.Run(300, 100);
            const double want = 0.5 * c.gains[curve];
            EXPECT_NEAR(r.bench.Audio(V::PN_OUTPUT)[10], want, 2e-4 * want + 1e-9)
                << "curve " << curve << " volume " << c.volume;
            EXPECT_TRUE(r.bench.IsAsleep()) << "curve " << curve;
            const auto states = r.bench.States(V::PN_OUTPUT);
            ASSERT_FALSE(states.empty());
            EXPECT_EQ(states.front(), std::make_pair(0u, ST_STATIC));
        }
    }
}

// Exact zeros on either input make the output a static 0 whatever the other
// input does; a negative static volume does too, except with the Linear
// curve, which keeps streaming zeros.
TEST(Vca, StaticZeroInputs) {
    auto noise = [](uint32_t t) { return std::sin(0.1f * static_cast<float>(t)); };
    struct Case {
        int16_t curve;
        float volume;
        bool signalStreams;
        bool volumeStreams;
        bool outputStreams;
    };
    const Case cases[] = {
        {1, 0.0f, true, false, false},  {2, 0.0f, true, false, false},  {1, -0.1f, true, false, false},
        {0, -0.1f, true, false, false}, {3, -0.1f, true, false, false}, {2, -0.1f, true, false, true},
        {1, 0.5f, false, true, false}, // "Signal" static at 0
    };
    for (const Case& c : cases) {
        VcaBench r(c.curve);
        if (c.signalStreams)
            r.bench.SetAudioStream(V::PN_SIGNAL, 0, noise);
        else
            r.bench.SetAudio(V::PN_SIGNAL, 0, 0.0f);
        if (c.volumeStreams)
            r.bench.SetAudioStream(V::PN_VOLUME, 0, noise);
        else
            r.bench.SetAudio(V::PN_VOLUME, 0, c.volume);
        r.bench.Run(400, 100);
        for (float s : r.bench.Audio(V::PN_OUTPUT))
            ASSERT_EQ(s, 0.0f) << "curve " << c.curve;
        const auto states = r.bench.States(V::PN_OUTPUT);
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.back().second, c.outputStreams ? ST_RUN : ST_STATIC) << "curve " << c.curve;
        EXPECT_EQ(r.bench.IsAsleep(), !c.outputStreams) << "curve " << c.curve;
    }
}

// A streaming "Volume" reads the shared tables with linear interpolation;
// above 10 V it uses the formula; negative volumes read entry 0.
TEST(Vca, StreamingVolumeReadsTheCurveTables) {
    struct Case {
        int16_t curve;
        float volume;
        double want;
        double tolerance;
    };
    const double h = 0.2 * 512.0; // 102.4
    const double f = h - 102.0;
    auto oldEntry = [](int q) {
        double d = q * 50.0 / 512.0 - 50.0;
        if (d < -40.0)
            d = (d + 40.0) * 3.0 - 40.0;
        return std::pow(10.0, d * 0.1);
    };
    const double oldAt2V = oldEntry(102) + f * (oldEntry(103) - oldEntry(102));
    const Case cases[] = {
        {0, 0.2f, oldAt2V, 1e-3 * oldAt2V},
        {1, 0.37f, ExpCurve(0.37), 1e-4},
        {3, 0.63f, DbCurve(0.63), 1e-4},
        {3, 0.05f, DbCurve(0.05), 1e-4},
        {1, 1.2f, 1.8652, 1e-4},
        {0, -0.3f, 0.0, 0.0},
        {2, -0.3f, 0.0, 0.0},
        {2, 0.7f, 0.7, 1e-6},
    };
    EXPECT_NEAR(oldAt2V, 0.0001, 0.00001);
    for (const Case& c : cases) {
        VcaBench r(c.curve);
        const float v = c.volume;
        r.bench.SetAudio(V::PN_SIGNAL, 0, 1.0f);
        r.bench.SetAudioStream(V::PN_VOLUME, 0, [v](uint32_t) { return v; });
        r.bench.Run(200, 100);
        EXPECT_NEAR(r.bench.Audio(V::PN_OUTPUT)[150], c.want, c.tolerance) << "curve " << c.curve << " " << v;
        EXPECT_FALSE(r.bench.IsAsleep());
    }
}

// A volume sample that is not a number reads entry 0 (silence), and the
// curve can change while the volume streams.
TEST(Vca, NotANumberAndCurveChange) {
    VcaBench r(1);
    r.bench.SetAudio(V::PN_SIGNAL, 0, 1.0f);
    r.bench.SetAudioStream(V::PN_VOLUME, 0, [](uint32_t t) { return t < 100 ? NAN : 0.5f; });
    r.bench.SetValue(V::PN_RESPONSE_CURVE, 200, int32_t(0));
    r.bench.Run(300, 100);
    const auto& out = r.bench.Audio(V::PN_OUTPUT);
    EXPECT_EQ(out[50], 0.0f);
    EXPECT_NEAR(out[150], ExpCurve(0.5), 1e-4);
    EXPECT_NEAR(out[250], DbOldCurve(0.5), 1e-5);
}

// A "Response Curve" outside its list (stored, sent or set) is read as the
// pin's default, Exponential; it used to leave the module without a table.
TEST(Vca, CurveOutsideTheListPlaysTheDefaultCurve) {
    for (int16_t curve : {4, -1, 7, 300}) {
        VcaBench r(curve);
        r.bench.SetAudio(V::PN_SIGNAL, 0, 1.0f);
        r.bench.SetAudioStream(V::PN_VOLUME, 0, [](uint32_t t) { return 0.001f * static_cast<float>(t % 1000); });
        r.bench.SetAudio(V::PN_VOLUME, 600, 0.5f);
        r.bench.Run(800, 100);
        const auto& out = r.bench.Audio(V::PN_OUTPUT);
        EXPECT_NEAR(out[370], ExpCurve(0.37), 1e-4) << curve; // streaming: the exponential table
        EXPECT_NEAR(out[700], ExpCurve(0.5), 1e-4) << curve;  // static: the exponential formula
    }
}

// Below 10 mV the static gain fades: Linear gives v x v x 1000.
TEST(Vca, FadeBelowTenMillivolts) {
    VcaBench r(2);
    r.bench.SetAudio(V::PN_SIGNAL, 0, 1.0f);
    r.bench.SetAudio(V::PN_VOLUME, 0, 0.0005f);
    r.bench.Run(100);
    EXPECT_NEAR(r.bench.Audio(V::PN_OUTPUT)[5], 0.00025, 1e-9);
}

// The tables are built once per registry: a second builder finds the filled
// mark and leaves the entries alone.
TEST(Vca, SharedTablesAreBuiltOnce) {
    VcaBench r(3);
    r.bench.Run(10);
    ULookup* db = r.bench.Application().lookupTables.FindOrCreateFloatTable(u"db Curve", -1);
    ULookup* old = r.bench.Application().lookupTables.FindOrCreateFloatTable(u"db Curve - old", -1);
    ULookup* exp = r.bench.Application().lookupTables.FindOrCreateFloatTable(u"UVCA Trunc Exp Curve", -1);
    for (ULookup* t : {db, old, exp}) {
        ASSERT_TRUE(t->filled);
        EXPECT_EQ(t->count, 514);
        EXPECT_EQ(t->GetValue(0), 0.0f);
        EXPECT_NEAR(t->GetValue(512), 1.0f, 1e-6f);
    }
    EXPECT_NEAR(exp->GetValue(256), ExpCurve(0.5), 1e-6);
    EXPECT_NEAR(db->GetValue(30), DbCurve(30.0 / 512.0), 1e-6);
    db->SetValue(100, 42.0f);
    ULookup* again = nullptr;
    BuildDbCurve(&r.bench.Module(), &again);
    EXPECT_EQ(again, db);
    EXPECT_EQ(db->GetValue(100), 42.0f);
}

// The batched forms compute every sample's bytes as the process functions
// do, at four, eight and sixteen lanes, over stretches that end inside a
// vector, with volumes of every kind side by side in one vector: negative,
// -0, 0, denormal, inside the table, exactly 10 V, above it (the formula),
// infinite and not a number. Each lane is a VCA of its own, with its own
// signal, volumes and curve table, that writes its own output; lanes past
// the count given stay untouched.
class VcaUnderTest : public ug_vca {
public:
    ug_base* Create() override { return new VcaUnderTest; }
};

// Sub-blocks of 128 samples, so that the spans the batched forms know ahead
// (32, 64 and 128 samples) fit in them.
constexpr int kBenchBlock = 128;

// A VCA on a bench of its own, after one sub-block of its inputs.
struct VcaLane {
    ModuleBench bench{ModuleBenchOptions{44100.0f, kBenchBlock}};
    VcaUnderTest* vca = nullptr;
    float* out = nullptr;
    std::vector<float> want; // the process function's output

    // A static volume where `volume` is empty.
    void Start(int16_t curve, std::function<float(uint32_t)> signal, std::function<float(uint32_t)> volume,
               float staticVolume) {
        vca = &bench.Create<VcaUnderTest>();
        bench.SetValue(V::PN_RESPONSE_CURVE, 0, int32_t(curve));
        bench.SetAudioStream(V::PN_SIGNAL, 0, std::move(signal));
        if (volume)
            bench.SetAudioStream(V::PN_VOLUME, 0, std::move(volume));
        else
            bench.SetAudio(V::PN_VOLUME, 0, staticVolume);
        bench.Run(kBenchBlock);
        out = vca->GetPlug(V::PN_OUTPUT)->GetSamplePtr();
    }
};

// The most lanes a batched form is given here.
constexpr int kGroupLanes = 8;

TEST(Vca, BatchedFormsMatchTheProcessFunctionsBitForBit) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float volumes[] = {-1.0f, -0.0f, 0.0f, 1e-40f, 1e-4f, 0.3f, 0.999f, 1.0f, 1.2f, 1.0000001f, kInf, NAN, 7.0f};
    constexpr int kCount = sizeof volumes / sizeof volumes[0];
    constexpr int kBlock = kBenchBlock;
    struct Case {
        std::vector<int16_t> curves; // lane l's: curves[l % size]
        bool volumeStreams;
        void (ug_vca::*process)(int, int) noexcept;
    };
    const Case cases[] = {
        {{V::kExponential}, true, &ug_vca::ProcessTableCurve},
        {{V::kDecibel}, true, &ug_vca::ProcessTableCurve},
        {{V::kDecibelOld}, true, &ug_vca::ProcessTableCurve},
        {{V::kExponential, V::kDecibel, V::kDecibelOld}, true, &ug_vca::ProcessTableCurve},
        {{V::kLinear}, true, &ug_vca::ProcessLinear},
        {{V::kExponential}, false, &ug_vca::ProcessFixedGain}, // a static volume of its own in each lane
    };
    struct Stretch {
        int offset, count;
    };
    const Stretch stretches[] = {{0, 96}, {3, 29}, {5, 1}, {1, 66}, {0, 32}, {96, 32}, {64, 64}, {0, 128}};
    const int laneCounts[] = {1, 3, 4, 5, 8};
    const std::vector<int> widths = VectorLaneWidths();
    for (const Case& c : cases) {
        VcaLane lanes[kGroupLanes];
        ug_base* running[kGroupLanes];
        for (int l = 0; l < kGroupLanes; ++l) {
            const auto slope = 0.0371f + 0.0113f * static_cast<float>(l);
            const int16_t curve = c.curves[static_cast<size_t>(l) % c.curves.size()];
            std::function<float(uint32_t)> volume;
            if (c.volumeStreams)
                volume = [&volumes, l](uint32_t t) { return volumes[(t + 5u * static_cast<uint32_t>(l)) % kCount]; };
            lanes[l].Start(
                curve, [slope](uint32_t t) { return 0.75f - slope * static_cast<float>(t); }, volume,
                0.15f + 0.13f * static_cast<float>(l));
            ASSERT_EQ(lanes[l].vca->GetProcessFunction(), static_cast<process_func_ptr>(c.process))
                << "curve " << curve << ", lane " << l;
            running[l] = lanes[l].vca;
        }
        const process_func_ptr scalar = lanes[0].vca->GetProcessFunction();
        const lane_func_ptr batched = lanes[0].vca->GetLaneFunction();
        ASSERT_NE(batched, nullptr);
        for (const Stretch& s : stretches) {
            for (VcaLane& lane : lanes) {
                (lane.vca->*scalar)(s.offset, s.count);
                lane.want.assign(lane.out, lane.out + kBlock);
            }
            for (int width : widths) {
                for (int n : laneCounts) {
                    SCOPED_TRACE(::testing::Message()
                                 << "curve " << c.curves[0] << " (" << c.curves.size() << " curves), offset "
                                 << s.offset << ", count " << s.count << ", " << n << " lanes of width " << width);
                    for (VcaLane& lane : lanes)
                        std::fill(lane.out, lane.out + kBlock, -7.0f);
                    batched(running, n, width, s.offset, s.count);
                    for (int l = 0; l < kGroupLanes; ++l) {
                        const int count = l < n ? s.count : 0;
                        ASSERT_TRUE(StretchWritten(lanes[l].out, lanes[l].want.data(), kBlock, s.offset, count, -7.0f))
                            << "lane " << l;
                    }
                }
            }
        }
    }
}

} // namespace

// Per-voice signals on both "Signal" and "Volume" make the VCA non-linear for
// the voice builder (it is cloned per voice); one per-voice input alone is
// linear (the shared instance sums the voices).
TEST(Vca, PolyphonicNonLinearInputNeedsBothInputsPerVoice) {
    struct Case {
        bool signal, volume, want;
    };
    const Case cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
    for (const Case& c : cases) {
        ModuleBench bench;
        auto& vca = bench.Create<ug_vca>();
        if (c.signal)
            vca.GetPlug(V::PN_SIGNAL)->SetFlag(UPF_POLYPHONIC);
        if (c.volume)
            vca.GetPlug(V::PN_VOLUME)->SetFlag(UPF_POLYPHONIC);
        EXPECT_EQ(vca.HasPolyphonicNonLinearInput(), c.want) << c.signal << c.volume;
    }
}
