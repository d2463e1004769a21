// Counters and the shift register: counting rising clock edges, resets, the
// first-sample rule, and output changes reported at their sample.
#include "modules/utility/ug_logic_complex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "catalogue/interface_object.h"
#include "testing/module_bench.h"

namespace {

// "Step Counter" types with n wired "Out" plugs, as the document gives them.
template <class Counter>
class WiredCounter : public Counter {
public:
    explicit WiredCounter(int n) : n_(n) {}
    ug_base* Create() override { return new WiredCounter(n_); }
    void ListPins(PlugDescriptionList& list) override {
        Counter::ListPins(list); // the spare "Out" makes no plug
        for (int i = 0; i < n_; ++i)
            list.push_back(
                new InterfaceObject(nullptr, PinValueType::SampleBlockPointer, u"Out", 1, DT_AUDIO, u"", u"", 0));
    }

private:
    int n_;
};

constexpr uint32_t kFirstPulse = 100;
constexpr uint32_t kPeriod = 20;

// Static pulses on a pin: high at kFirstPulse + k * kPeriod, low 10 samples later.
void Pulses(ModuleBench& bench, int pin, int count, uint32_t first = kFirstPulse) {
    for (int k = 0; k < count; ++k) {
        const uint32_t t = first + static_cast<uint32_t>(k) * kPeriod;
        bench.SetAudio(pin, t, 0.5f);
        bench.SetAudio(pin, t + 10, 0.0f);
    }
}

// The output levels (true for 5 V) at sample t.
std::vector<bool> Levels(const ModuleBench& bench, int firstPin, int count, uint32_t t) {
    std::vector<bool> out;
    for (int k = 0; k < count; ++k) {
        const float v = bench.Audio(firstPin + k)[t];
        EXPECT_TRUE(v == 0.0f || v == 0.5f) << v;
        out.push_back(v == 0.5f);
    }
    return out;
}

std::vector<bool> Bits(uint32_t value, int count) {
    std::vector<bool> out;
    for (int k = 0; k < count; ++k)
        out.push_back(((value >> k) & 1u) != 0);
    return out;
}

TEST(Counters, BinaryCounterCountsModulo256) {
    using B = ug_logic_Bin_Count;
    for (int pulses : {3, 5, 255, 256, 258}) {
        ModuleBench bench({44100.0f, 32});
        bench.Create<B>();
        Pulses(bench, B::PN_CLOCK, pulses);
        const uint32_t end = kFirstPulse + static_cast<uint32_t>(pulses) * kPeriod + 100;
        bench.Run(static_cast<int>(end), 64);
        EXPECT_EQ(Levels(bench, B::PN_B0, 8, end - 1), Bits(static_cast<uint32_t>(pulses) % 256, 8)) << pulses;
        EXPECT_TRUE(bench.IsAsleep()) << pulses;
    }
}

// A clock edge while "Reset" is high does not count; the reset edge clears.
TEST(Counters, BinaryCounterReset) {
    using B = ug_logic_Bin_Count;
    ModuleBench bench({44100.0f, 32});
    bench.Create<B>();
    Pulses(bench, B::PN_CLOCK, 6);          // edges at 100, 120, ..., 200
    bench.SetAudio(B::PN_RESET, 135, 0.5f); // reset high over the edges at 140 and 160
    bench.SetAudio(B::PN_RESET, 165, 0.0f);
    bench.Run(260, 64);
    EXPECT_EQ(Levels(bench, B::PN_B0, 8, 134), Bits(2, 8));
    EXPECT_EQ(Levels(bench, B::PN_B0, 8, 170), Bits(0, 8));
    EXPECT_EQ(Levels(bench, B::PN_B0, 8, 259), Bits(2, 8));
    // B1 falls at the reset edge, reported at that sample.
    const auto states = bench.States(B::PN_B0 + 1);
    bool seen = false;
    for (const auto& s : states)
        seen |= s == std::make_pair(135u, ST_STATIC);
    EXPECT_TRUE(seen);
}

// A clock already high at the engine's first sample: "Binary Counter" and
// "Step Counter2" do not count it, "Step Counter" and "Decade Counter" do.
TEST(Counters, ClockHighAtTheFirstSample) {
    {
        ModuleBench bench({44100.0f, 32});
        bench.Create<ug_logic_Bin_Count>();
        bench.SetAudio(ug_logic_Bin_Count::PN_CLOCK, 0, 0.5f);
        bench.Run(64, 32);
        EXPECT_EQ(Levels(bench, ug_logic_Bin_Count::PN_B0, 8, 63), Bits(0, 8));
    }
    struct Case {
        const char* what;
        ug_logic_counter* counter;
        int32_t wantStep;
    };
    const Case cases[] = {
        {"step counter", new WiredCounter<ug_logic_counter>(3), 1},
        {"step counter2", new WiredCounter<ug_logic_counter2>(3), 0},
        {"decade", new ug_logic_decade, 1},
    };
    for (const Case& c : cases) {
        ModuleBench bench({44100.0f, 32});
        bench.Install(c.counter);
        bench.SetAudio(ug_logic_counter::PN_CLOCK, 0, 0.5f);
        bench.Run(64, 32);
        EXPECT_EQ(c.counter->CurrentStep(), c.wantStep) << c.what;
        EXPECT_EQ(bench.Audio(2 + c.wantStep)[63], 0.5f) << c.what;
        EXPECT_EQ(bench.Audio(2 + (1 - c.wantStep))[63], 0.0f) << c.what;
    }
}

// Three wired outputs: the high output cycles 0, 1, 2, 0; a reset returns to
// 0. A single wired output stays high.
TEST(Counters, StepCounterCyclesThroughWiredOutputs) {
    using C = ug_logic_counter;
    ModuleBench bench({44100.0f, 32});
    bench.Install(new WiredCounter<C>(3));
    Pulses(bench, C::PN_CLOCK, 5); // edges 100, 120, 140, 160, 180
    bench.SetAudio(C::PN_RESET, 190, 0.5f);
    bench.SetAudio(C::PN_RESET, 195, 0.0f);
    bench.SetAudio(C::PN_RESET, 220, 0.5f); // already at 0: stays high
    bench.Run(260, 64);
    EXPECT_EQ(Levels(bench, 2, 3, 99), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(Levels(bench, 2, 3, 100), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(Levels(bench, 2, 3, 120), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(Levels(bench, 2, 3, 140), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(Levels(bench, 2, 3, 189), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(Levels(bench, 2, 3, 190), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(Levels(bench, 2, 3, 259), (std::vector<bool>{true, false, false}));

    ModuleBench single({44100.0f, 32});
    single.Install(new WiredCounter<C>(1));
    Pulses(single, C::PN_CLOCK, 4);
    single.Run(200, 64);
    for (uint32_t t = 0; t < 200; ++t)
        ASSERT_EQ(single.Audio(2)[t], 0.5f) << t;
}

TEST(Counters, DecadeCounter) {
    using C = ug_logic_decade;
    for (int pulses : {9, 10}) {
        ModuleBench bench({44100.0f, 32});
        bench.Create<C>();
        Pulses(bench, C::PN_CLOCK, pulses);
        bench.Run(400, 64);
        const int high = pulses % 10;
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ(bench.Audio(2 + k)[399], k == high ? 0.5f : 0.0f) << pulses << " B" << k;
    }
}

// Streaming clock: every output change is still reported as ST_STATIC at
// its own sample.
TEST(Counters, StreamingInputsReportStaticChangesAtTheirSample) {
    using C = ug_logic_decade;
    ModuleBench bench({44100.0f, 32});
    bench.Create<C>();
    bench.SetAudioStream(C::PN_CLOCK, 0, [](uint32_t t) { return (t % 50) >= 25 ? 0.5f : 0.0f; });
    bench.Run(300, 64); // rising edges at 25, 75, 125, ...
    const auto b1 = bench.States(3);
    ASSERT_GE(b1.size(), 3u);
    EXPECT_EQ(b1[1], std::make_pair(25u, ST_STATIC));
    EXPECT_EQ(b1[2], std::make_pair(75u, ST_STATIC));
    for (const auto& s : b1)
        EXPECT_EQ(s.second, ST_STATIC);
    EXPECT_EQ(bench.Audio(3)[24], 0.0f);
    EXPECT_EQ(bench.Audio(3)[25], 0.5f);
    EXPECT_EQ(bench.Audio(3)[75], 0.0f);
    EXPECT_EQ(bench.Audio(4)[75], 0.5f);
    EXPECT_FALSE(bench.IsAsleep());
}

TEST(Counters, ShiftRegister) {
    using S = ug_logic_shift;
    ModuleBench bench({44100.0f, 32});
    bench.Create<S>();
    bench.SetAudio(S::PN_INPUT, 90, 0.5f);
    bench.SetAudio(S::PN_INPUT, 115, 0.0f); // high for the clock at 100 only
    Pulses(bench, S::PN_CLOCK, 11);         // clocks 100 ... 300
    bench.Run(340, 64);
    for (int k = 0; k < 10; ++k) {
        const uint32_t t = kFirstPulse + static_cast<uint32_t>(k) * kPeriod;
        EXPECT_EQ(Levels(bench, S::PN_B0, 10, t), Bits(1u << k, 10)) << k;
    }
    EXPECT_EQ(Levels(bench, S::PN_B0, 10, 339), Bits(0, 10));

    // "Reset" and "Clock" rising at one sample leave only the new data bit.
    ModuleBench both({44100.0f, 32});
    both.Create<S>();
    both.SetAudio(S::PN_INPUT, 0, 0.5f);
    Pulses(both, S::PN_CLOCK, 3);
    both.SetAudio(S::PN_RESET, 140, 0.5f);
    both.Run(200, 64);
    EXPECT_EQ(Levels(both, S::PN_B0, 10, 139), Bits(3, 10));
    EXPECT_EQ(Levels(both, S::PN_B0, 10, 199), Bits(1, 10));
}

} // namespace
