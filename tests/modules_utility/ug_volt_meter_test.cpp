// "Volt Meter", "Voltage To List" and "VoltsToFloat": the values they send.
#include "modules/utility/ug_volt_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "catalogue/builtin_pin_tables.h"
#include "catalogue/interface_object.h"
#include "engine/document_twin.h"
#include "testing/module_bench.h"

namespace {

using Sent = std::vector<std::pair<uint32_t, float>>;

Sent Floats(const ModuleBench& bench, int pin) {
    Sent out;
    for (const auto& e : bench.Events(pin))
        out.emplace_back(e.time, e.AsFloat());
    return out;
}

// ---- Volt Meter -------------------------------------------------------------------

using VM = ug_volt_meter;

// DC: a tenth of the way per 100-sample sub-block; settles on 5.0 for 5 V,
// publishes twice a second and sleeps once the reading is static.
TEST(VoltMeter, DcAverage) {
    ModuleBench bench({44100.0f, 100});
    auto& meter = bench.Create<ug_volt_meter>();
    bench.SetAudio(VM::PN_SIGNAL_IN, 0, 0.5f);
    bench.Run(100, 100);
    EXPECT_FLOAT_EQ(meter.Average(), 0.05f);
    bench.Run(100, 100);
    EXPECT_FLOAT_EQ(meter.Average(), 0.095f);
    bench.Run(200000, 1000);
    const Sent sent = Floats(bench, VM::PN_PATCH_VALUE);
    ASSERT_EQ(sent.size(), 2u); // settled within the first period
    EXPECT_EQ(sent[0], std::make_pair(0u, 0.0f));
    EXPECT_EQ(sent[1].first, 22050u);
    EXPECT_NEAR(sent[1].second, 5.0f, 1e-5f);
    EXPECT_FALSE(meter.TimerRunning());
    EXPECT_TRUE(bench.IsAsleep());
}

// AC RMS shows ten times the mean square (1.25 for a 5 V sine), not the RMS.
TEST(VoltMeter, AcRmsShowsMeanSquare) {
    ModuleBench bench;
    bench.Create<ug_volt_meter>();
    bench.SetValue(VM::PN_MODE, 0, int32_t{VM::MODE_AC_RMS});
    bench.SetAudioStream(VM::PN_SIGNAL_IN, 0, [](uint32_t t) {
        return 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * t / 100.0));
    });
    bench.Run(100000, 512);
    const Sent sent = Floats(bench, VM::PN_PATCH_VALUE);
    ASSERT_GE(sent.size(), 4u);
    EXPECT_NEAR(sent.back().second, 1.25f, 0.03f);
}

// Publications per second by "Update Rate" (0 reads as 2).
TEST(VoltMeter, UpdateRates) {
    struct Case {
        int32_t rate;
        size_t perSecond;
    };
    for (const Case c : {Case{0, 2}, Case{2, 2}, Case{5, 5}}) {
        ModuleBench bench;
        bench.Create<ug_volt_meter>();
        bench.SetValue(VM::PN_UPDATE_RATE, 0, c.rate);
        bench.SetAudioStream(VM::PN_SIGNAL_IN, 0, [](uint32_t t) { return static_cast<float>(t % 13) * 0.01f; });
        bench.Run(44100, 441);
        EXPECT_EQ(Floats(bench, VM::PN_PATCH_VALUE).size(), c.perSecond) << c.rate;
    }
}

// An average that has become not a number restarts at 0; no such reading is
// published.
TEST(VoltMeter, NotANumberRestarts) {
    ModuleBench bench;
    auto& meter = bench.Create<ug_volt_meter>();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    bench.SetAudioStream(VM::PN_SIGNAL_IN, 0, [nan](uint32_t t) { return t == 30000 ? nan : 0.2f; });
    bench.Run(50000, 512);
    for (const auto& s : Floats(bench, VM::PN_PATCH_VALUE))
        EXPECT_TRUE(std::isfinite(s.second)) << s.first;
    EXPECT_TRUE(std::isfinite(meter.Average()));
    EXPECT_GT(meter.Average(), 0.0f);
    EXPECT_LT(meter.Average(), 0.2f); // started again from 0 at 44100
}

// ---- Voltage To List ----------------------------------------------------------------

using VL = ug_voltage_to_enum;

std::vector<std::pair<uint32_t, int32_t>> Items(const ModuleBench& bench) {
    std::vector<std::pair<uint32_t, int32_t>> out;
    for (const auto& e : bench.Events(VL::PN_LIST_OUT))
        out.emplace_back(e.time, e.AsInt());
    return out;
}

// Static inputs choose at once; the values are the list's item values.
TEST(VoltageToList, ChoosesItems) {
    struct Case {
        const char16_t* list;
        float input;
        int32_t value;
    };
    const Case cases[] = {
        {u"x,y,z", 0.5f, 1},  {u"x,y,z", 1.0f, 2},      {u"x,y,z", 0.0f, 0},      {u"x,y,z", 0.24f, 0},
        {u"x,y,z", 0.26f, 1}, {u"a=5,b=9,c", 1.5f, 10}, {u"a=5,b=9,c", -3.0f, 5}, {u"a=5,b=9,c", 0.5f, 9},
        {u"one", 0.7f, 0},    {u"one=7", -0.2f, 7},
    };
    for (const Case& c : cases) {
        ModuleBench bench;
        auto& m = bench.Create<ug_voltage_to_enum>();
        m.LoadList(CString(c.list));
        bench.SetAudio(VL::PN_SIGNAL_IN, 0, c.input);
        bench.Run(300, 100);
        const auto items = Items(bench);
        ASSERT_EQ(items.size(), 1u) << c.input;
        EXPECT_EQ(items[0], std::make_pair(0u, c.value)) << c.input;
        EXPECT_TRUE(bench.IsAsleep());
    }
}

// Two items and a rising then falling input: up only above 0.6667, down only
// below 0.3333.
TEST(VoltageToList, Hysteresis) {
    ModuleBench bench;
    auto& m = bench.Create<ug_voltage_to_enum>();
    m.LoadList(u"off,on");
    auto triangle = [](uint32_t t) { return t < 1000 ? t * 0.001f : (2000 - t) * 0.001f; };
    bench.SetAudio(VL::PN_SIGNAL_IN, 0, 0.0f);
    bench.SetAudioStream(VL::PN_SIGNAL_IN, 1, triangle);
    bench.Run(2000, 128);
    const auto items = Items(bench);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], std::make_pair(0u, 0));
    EXPECT_EQ(items[1].second, 1);
    EXPECT_GT(triangle(items[1].first), 2.0f / 3.0f);
    EXPECT_LE(triangle(items[1].first - 1), 2.0f / 3.0f + 1e-6f);
    EXPECT_EQ(items[2].second, 0);
    EXPECT_LT(triangle(items[2].first), 1.0f / 3.0f);
    EXPECT_GE(triangle(items[2].first - 1), 1.0f / 3.0f - 1e-6f);
}

// An empty list sends nothing; samples that are not numbers are skipped.
TEST(VoltageToList, EmptyListAndNotANumber) {
    {
        ModuleBench bench;
        bench.Create<ug_voltage_to_enum>();
        bench.SetAudioStream(VL::PN_SIGNAL_IN, 0, [](uint32_t t) { return t * 0.01f; });
        bench.Run(300, 100);
        EXPECT_TRUE(Items(bench).empty());
    }
    ModuleBench bench;
    auto& m = bench.Create<ug_voltage_to_enum>();
    m.LoadList(u"a,b");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    bench.SetAudioStream(VL::PN_SIGNAL_IN, 0, [nan](uint32_t t) { return t < 50 ? nan : 0.9f; });
    bench.Run(100, 100);
    const auto items = Items(bench);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], std::make_pair(50u, 1));
}

// A document module that answers only the list of a plug, and records which
// plug was asked for.
class ListTwin final : public DocumentTwin {
public:
    explicit ListTwin(const char16_t* list) : list_(list) {}
    Module_Info* GetModuleType() const override { return nullptr; }
    int32_t GetModuleHandle() const override { return 0; }
    CString GetModuleTitle() override { return u"List"; }
    std::vector<DocumentPlugFacts> GetPlugFacts() override { return {}; }
    void ConnectHostControl(const CString&, UPlug*) override {}
    CString GetPlugEnumList(int32_t direction, int n) override {
        asked.emplace_back(direction, n);
        return list_;
    }
    std::atomic<bool>& RefreshMark() override { return mark_; }
    CObject* GetArchiveObject() override { return nullptr; }

    std::vector<std::pair<int32_t, int>> asked;

private:
    CString list_;
    std::atomic<bool> mark_{false};
};

// Open takes the list of the first output list plug from the document
// module; an empty answer offers no item.
TEST(VoltageToList, TakesTheListOfItsDocumentModule) {
    struct Case {
        const char16_t* list;
        size_t itemsSent;
        int32_t value;
    };
    const Case cases[] = {{u"low=3,high=8", 1, 8}, {u"a,b,c", 1, 1}, {u"", 0, 0}};
    for (const Case& c : cases) {
        ListTwin twin(c.list);
        ModuleBench bench;
        auto& m = bench.Create<ug_voltage_to_enum>();
        m.SetDocumentModule(&twin);
        bench.SetAudio(VL::PN_SIGNAL_IN, 0, 0.5f);
        bench.Run(300, 100);
        EXPECT_EQ(twin.asked, (std::vector<std::pair<int32_t, int>>{{1, 0}})) << CString(c.list).ToUtf8();
        const auto items = Items(bench);
        ASSERT_EQ(items.size(), c.itemsSent) << CString(c.list).ToUtf8();
        if (c.itemsSent != 0) {
            EXPECT_EQ(items[0].second, c.value);
        }
    }
}

// ---- VoltsToFloat -----------------------------------------------------------------

using VF = ug_volts_to_float;

// Plugs from the type's constant pin table, bound as the engine binds them.
struct TableVoltsToFloat : WithPinTable<ug_volts_to_float> {
    TableVoltsToFloat() : WithPinTable(kVoltsToFloatPins.pins, kVoltsToFloatPins.count) {}
};

// "Volts In" is a plain audio input: it offers no item list (the smoothing
// list belongs to "FloatToVolts").
TEST(VoltsToFloat, VoltsInHasNoList) {
    const InterfaceObject volts(0, kVoltsToFloatPins.pins[0]);
    EXPECT_EQ(volts.NameRef(), CString(u"Volts In"));
    EXPECT_TRUE(volts.MetadataRef().IsEmpty());
}

// Settled readings of a constant input, by response.
TEST(VoltsToFloat, SettledReadings) {
    // The single-precision followers stop short of their target by a few
    // thousandths of a dB with the slow PPM attack.
    struct Case {
        int32_t response;
        float input;
        float reading;
    };
    const Case cases[] = {
        {VF::R_DB_VU, 1.0f, 10.0f},        {VF::R_DB_PPM, 1.0f, 9.998f},      {VF::R_DB_PEAK, -1.0f, 10.0f},
        {VF::R_DB_HEADROOM, 1.0f, -10.0f}, {VF::R_VOLTS_DC_FAST, 0.3f, 3.0f}, {VF::R_VOLTS_DC_AVERAGE, -0.4f, -4.0f},
        {VF::R_VOLTS_RMS, -0.5f, 5.0f},    {VF::R_DB_VU, 0.0f, -150.0f},      {VF::R_DB_HEADROOM, 0.0f, 150.0f},
        {VF::R_DB_PEAK, 0.1f, -10.0f},
    };
    for (const Case& c : cases) {
        ModuleBench bench;
        bench.Create<TableVoltsToFloat>();
        bench.SetValue(VF::PN_RESPONSE, 0, c.response);
        bench.SetAudio(VF::PN_VOLTS_IN, 0, c.input);
        bench.Run(200000, 512);
        const Sent sent = Floats(bench, VF::PN_FLOAT_OUT);
        ASSERT_FALSE(sent.empty());
        EXPECT_NEAR(sent.back().second, c.reading, 2e-3f) << c.response << " " << c.input;
        EXPECT_TRUE(bench.IsAsleep()) << c.response;
    }
}

// "Volts DC (Fast)": ten times the input sample at each tick, every 4396
// samples at 10 Hz; a reading that has not moved is not sent again.
TEST(VoltsToFloat, FastReadingAndPeriod) {
    ModuleBench bench;
    auto& m = bench.Create<TableVoltsToFloat>();
    bench.SetAudioStream(VF::PN_VOLTS_IN, 0, [](uint32_t t) { return t < 10000 ? t * 1e-5f : 0.1f; });
    bench.Run(30000, 512);
    EXPECT_EQ(m.Period(), 4396);
    const Sent sent = Floats(bench, VF::PN_FLOAT_OUT);
    ASSERT_EQ(sent.size(), 4u); // ticks 0, 4396, 8792, 13188; later ones find no change
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].first, 4396u * i);
        EXPECT_FLOAT_EQ(sent[i].second, 10.0f * (4396.0f * static_cast<float>(i) * 1e-5f));
    }
    EXPECT_EQ(sent[3].first, 13188u);
    EXPECT_FLOAT_EQ(sent[3].second, 1.0f);

    bench.SetValue(VF::PN_UPDATE_RATE, 30000, int32_t{20});
    bench.Run(100, 100);
    EXPECT_EQ(m.Period(), static_cast<int32_t>(44100.0f / 20.03f));
}

// "dB Peak" rises at once and falls back with a 30 ms time constant.
TEST(VoltsToFloat, PeakAttackAndRelease) {
    ModuleBench bench;
    bench.Create<TableVoltsToFloat>();
    bench.SetValue(VF::PN_RESPONSE, 0, int32_t{VF::R_DB_PEAK});
    bench.SetAudioStream(VF::PN_VOLTS_IN, 0, [](uint32_t t) { return t == 4390 ? 0.5f : 0.0f; });
    bench.Run(9000, 512);
    const Sent sent = Floats(bench, VF::PN_FLOAT_OUT);
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[1].first, 4396u);
    const double release = std::exp(-1.0 / (0.03 * 44100.0));
    const double level = 0.5 * std::pow(release, 4395 - 4390);
    EXPECT_NEAR(sent[1].second, 20.0 * std::log10(level) + 10.0, 1e-3);
    EXPECT_NEAR(sent[2].second, 20.0 * std::log10(0.5 * std::pow(release, 8791 - 4390)) + 10.0, 1e-2);
}

} // namespace
