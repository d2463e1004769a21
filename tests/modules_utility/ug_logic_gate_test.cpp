// Logic gates: hysteresis of the input levels, the five functions over wired
// inputs, ST_STATIC reports at the changing sample, sleeping, and "NOT Gate".
#include "modules/utility/ug_logic_gate.h"

#include <gtest/gtest.h>

#include <cmath>

#include "catalogue/interface_object.h"
#include "testing/module_bench.h"

namespace {

// A gate with n wired "Input" plugs, as the document's duplicates give.
template <class Gate>
class WiredGate : public Gate {
public:
    explicit WiredGate(int n) : n_(n) {}
    ug_base* Create() override { return new WiredGate(n_); }
    void ListPins(PlugDescriptionList& list) override {
        Gate::ListPins(list); // "Output", and the spare "Input" that makes no plug
        for (int i = 0; i < n_; ++i)
            list.push_back(new InterfaceObject(nullptr, PinValueType::SampleBlockPointer, u"Input", 0, DT_AUDIO, u"",
                                               u"", IO_NON_LINEAR));
    }

private:
    int n_;
};

template <class Gate>
ug_logic_gate& MakeGate(ModuleBench& bench, int n) {
    auto* gate = new WiredGate<Gate>(n);
    bench.Install(gate);
    return *gate;
}

// The gate's output level (volts) for static input levels.
template <class Gate>
float GateVolts(std::initializer_list<float> volts) {
    ModuleBench bench({44100.0f, 32});
    MakeGate<Gate>(bench, static_cast<int>(volts.size()));
    int pin = 1;
    for (float v : volts)
        bench.SetAudio(pin++, 0, v / 10.0f);
    bench.Run(64, 32);
    return bench.Audio(0)[40] * 10.0f;
}

TEST(LogicGates, FunctionsOfStaticInputs) {
    struct Case {
        const char* what;
        float (*run)(std::initializer_list<float>);
        std::initializer_list<float> in;
        float want;
    };
    const Case cases[] = {
        {"AND none", GateVolts<ug_logic_AND>, {}, 5.0f},
        {"OR none", GateVolts<ug_logic_OR>, {}, 0.0f},
        {"XOR none", GateVolts<ug_logic_XOR>, {}, 0.0f},
        {"NAND none", GateVolts<ug_logic_NAND>, {}, 0.0f},
        {"NOR none", GateVolts<ug_logic_NOR>, {}, 5.0f},
        {"AND 0 0", GateVolts<ug_logic_AND>, {0, 0}, 0.0f},
        {"NOR 0 0", GateVolts<ug_logic_NOR>, {0, 0}, 5.0f},
        {"AND 5 5", GateVolts<ug_logic_AND>, {5, 5}, 5.0f},
        {"AND 5 0", GateVolts<ug_logic_AND>, {5, 0}, 0.0f},
        {"OR 0 5", GateVolts<ug_logic_OR>, {0, 5}, 5.0f},
        {"NAND 5 5", GateVolts<ug_logic_NAND>, {5, 5}, 0.0f},
        {"NAND 5 0", GateVolts<ug_logic_NAND>, {5, 0}, 5.0f},
        {"XOR 5 5 5", GateVolts<ug_logic_XOR>, {5, 5, 5}, 5.0f},
        {"XOR 5 5 0", GateVolts<ug_logic_XOR>, {5, 5, 0}, 0.0f},
        {"OR 3.3333334 (not above 1/3)", GateVolts<ug_logic_OR>, {3.3333334f}, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.run(c.in), c.want) << c.what;
}

// A slow rise turns the input true at the first sample above 1/3, a slow
// fall false at the first below 1/6; the output never streams.
TEST(LogicGates, HysteresisOnAStreamingInput) {
    ModuleBench bench({44100.0f, 32});
    MakeGate<ug_logic_OR>(bench, 1);
    // Up 0.001 per sample from 0 to 0.5, then down.
    auto tri = [](uint32_t t) {
        return t <= 500 ? 0.001f * static_cast<float>(t) : 0.001f * static_cast<float>(1000 - t);
    };
    bench.SetAudioStream(1, 0, tri);
    bench.Run(1000, 64);
    uint32_t on = 0;
    while (!(tri(on) > 0.33333334f))
        ++on;
    uint32_t off = 501;
    while (!(tri(off) < 0.16666667f))
        ++off;
    const auto& out = bench.Audio(0);
    EXPECT_EQ(out[on - 1], 0.0f);
    EXPECT_EQ(out[on], 0.5f);
    EXPECT_EQ(out[off - 1], 0.5f);
    EXPECT_EQ(out[off], 0.0f);
    const auto states = bench.States(0);
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0], std::make_pair(0u, ST_STATIC));
    EXPECT_EQ(states[1], std::make_pair(on, ST_STATIC));
    EXPECT_EQ(states[2], std::make_pair(off, ST_STATIC));
}

// OR with one input held high: switching the other sends nothing.
TEST(LogicGates, UnchangedOutputSendsNothing) {
    ModuleBench bench({44100.0f, 32});
    MakeGate<ug_logic_OR>(bench, 2);
    bench.SetAudio(1, 0, 0.5f);
    bench.SetAudioStream(2, 0, [](uint32_t t) { return (t / 50) % 2 ? 0.5f : 0.0f; });
    bench.Run(400, 64);
    for (float s : bench.Audio(0))
        ASSERT_EQ(s, 0.5f);
    EXPECT_EQ(bench.States(0).size(), 1u);
}

// Static inputs: the gate sleeps once its output has stayed constant for a
// sub-block; a later static change wakes it and the new level is announced
// at that change's sample.
TEST(LogicGates, SleepsAndWakesOnStaticChanges) {
    ModuleBench bench({44100.0f, 32});
    MakeGate<ug_logic_AND>(bench, 2);
    bench.SetAudio(1, 0, 0.5f);
    bench.SetAudio(2, 0, 0.0f);
    bench.Run(128, 32);
    EXPECT_TRUE(bench.IsAsleep());
    bench.SetAudio(2, 150, 0.5f);
    bench.Run(256, 32);
    const auto& out = bench.Audio(0);
    EXPECT_EQ(out[149], 0.0f);
    EXPECT_EQ(out[150], 0.5f);
    EXPECT_EQ(bench.States(0).back(), std::make_pair(150u, ST_STATIC));
    EXPECT_TRUE(bench.IsAsleep());
}

TEST(LogicGates, NotGate) {
    using G = ug_generic_1_1;
    {
        ModuleBench bench({44100.0f, 32});
        bench.Create<ug_logic_not>();
        bench.Run(64, 32);
        EXPECT_EQ(bench.Audio(G::PN_OUT)[10], 0.5f); // 0 V in: 5 V out
    }
    // A rising input turns the output off at the first sample above 1/3,
    // reported there; a not-a-number sample keeps the output.
    ModuleBench bench({44100.0f, 32});
    bench.Create<ug_logic_not>();
    auto signal = [](uint32_t t) {
        if (t == 300)
            return NAN;
        return t < 100 ? 0.004f * static_cast<float>(t) : (t < 200 ? 0.5f : 0.0f);
    };
    bench.SetAudioStream(G::PN_IN, 0, signal);
    bench.Run(400, 64);
    uint32_t on = 0;
    while (!(signal(on) > 0.33333334f))
        ++on;
    const auto& out = bench.Audio(G::PN_OUT);
    EXPECT_EQ(out[on - 1], 0.5f);
    EXPECT_EQ(out[on], 0.0f);
    EXPECT_EQ(out[199], 0.0f);
    EXPECT_EQ(out[200], 0.5f);
    EXPECT_EQ(out[300], 0.5f);
    const auto states = bench.States(G::PN_OUT);
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[1], std::make_pair(on, ST_STATIC));
    EXPECT_EQ(states[2], std::make_pair(200u, ST_STATIC));
}

// A static 5 V on "NOT Gate": the output is 0 V from the change's sample.
TEST(LogicGates, NotGateStaticChange) {
    using G = ug_generic_1_1;
    ModuleBench bench({44100.0f, 32});
    bench.Create<ug_logic_not>();
    bench.SetAudio(G::PN_IN, 70, 0.5f);
    bench.Run(160, 32);
    const auto& out = bench.Audio(G::PN_OUT);
    EXPECT_EQ(out[69], 0.5f);
    EXPECT_EQ(out[70], 0.0f);
    EXPECT_EQ(bench.States(G::PN_OUT).back(), std::make_pair(70u, ST_STATIC));
}

} // namespace
