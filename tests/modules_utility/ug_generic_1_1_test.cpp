// One-in one-out modules: "Inverter", "Rectifier", "Denormal Detector" and
// "Denormal Cleaner", and the base's state following and sleeping.
#include "modules/utility/ug_generic_1_1.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "testing/module_bench.h"

namespace {

using G = ug_generic_1_1;

float FromBits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}
uint32_t BitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Runs one module type on a static input and returns the output's bits.
template <class T>
uint32_t OutputBitsFor(float input) {
    ModuleBench bench({44100.0f, 32});
    bench.Create<T>();
    bench.SetAudio(G::PN_IN, 0, input);
    bench.Run(64, 32);
    return BitsOf(bench.Audio(G::PN_OUT)[10]);
}

TEST(Generic11, PerSampleWorkOfTheFourModules) {
    struct Case {
        const char* what;
        uint32_t (*run)(float);
        uint32_t input;
        uint32_t want;
    };
    const Case cases[] = {
        {"inverter 3 V", OutputBitsFor<ug_inverter>, BitsOf(0.3f), BitsOf(-0.3f)},
        {"rectifier -0", OutputBitsFor<ug_rectifier>, 0x80000000u, 0x00000000u},
        {"rectifier -7 V", OutputBitsFor<ug_rectifier>, BitsOf(-0.7f), BitsOf(0.7f)},
        {"detector 2^-130", OutputBitsFor<ug_denormal_detect>, 0x00080000u, BitsOf(5.0f)},
        {"detector -2^-130", OutputBitsFor<ug_denormal_detect>, 0x80080000u, BitsOf(5.0f)},
        {"detector 2^-128", OutputBitsFor<ug_denormal_detect>, 0x00200000u, 0u},
        {"detector +0", OutputBitsFor<ug_denormal_detect>, 0u, 0u},
        {"detector -0", OutputBitsFor<ug_denormal_detect>, 0x80000000u, 0u},
        {"detector +inf", OutputBitsFor<ug_denormal_detect>, 0x7F800000u, 0u},
        {"detector nan", OutputBitsFor<ug_denormal_detect>, 0x7FC00000u, 0u},
        {"cleaner 2^-130", OutputBitsFor<ug_denormal_stop>, 0x00080000u, 0u},
        {"cleaner 2^-128", OutputBitsFor<ug_denormal_stop>, 0x00200000u, 0x00200000u},
        {"cleaner -0", OutputBitsFor<ug_denormal_stop>, 0x80000000u, 0u},
        {"cleaner 1.0", OutputBitsFor<ug_denormal_stop>, BitsOf(1.0f), BitsOf(1.0f)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.run(FromBits(c.input)), c.want) << c.what;
}

// A static input: the output follows at the change's sample, reports
// ST_STATIC there and the module sleeps after one sub-block of samples.
TEST(Generic11, StaticInputIsWrittenForOneSubBlockThenSleeps) {
    ModuleBench bench({44100.0f, 32});
    bench.Create<ug_inverter>();
    bench.SetAudio(G::PN_IN, 40, 0.3f);
    bench.Run(160, 32);
    const auto& out = bench.Audio(G::PN_OUT);
    EXPECT_EQ(out[39], -0.0f);
    EXPECT_EQ(out[40], -0.3f);
    EXPECT_EQ(out[71], -0.3f);
    const auto states = bench.States(G::PN_OUT);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[1], std::make_pair(40u, ST_STATIC));
    EXPECT_TRUE(bench.IsAsleep());
}

// The output's state follows the input's: ST_RUN while it streams, and
// ST_STATIC at the sample where it turns static again.
TEST(Generic11, OutputStateFollowsTheInput) {
    ModuleBench bench({44100.0f, 32});
    bench.Create<ug_rectifier>();
    bench.SetAudioStream(G::PN_IN, 10, [](uint32_t t) { return std::sin(0.1f * static_cast<float>(t)); });
    bench.SetAudio(G::PN_IN, 100, -0.2f);
    bench.Run(100, 32);
    EXPECT_FALSE(bench.IsAsleep());
    bench.Run(100, 32);
    const auto states = bench.States(G::PN_OUT);
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[1], std::make_pair(10u, ST_RUN));
    EXPECT_EQ(states[2], std::make_pair(100u, ST_STATIC));
    const auto& out = bench.Audio(G::PN_OUT);
    EXPECT_FLOAT_EQ(out[50], std::fabs(std::sin(5.0f)));
    EXPECT_EQ(out[150], 0.2f);
    EXPECT_TRUE(bench.IsAsleep());
}

} // namespace
