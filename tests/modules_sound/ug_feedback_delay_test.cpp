// The feedback delay pair, placed as a graph with a loop places it: the
// output half first, then the module that reads "Audio Out", and the input
// half last.
#include "modules/sound/ug_feedback_delay.h"

#include <gtest/gtest.h>

#include "engine/ug_container.h"
#include "testing/module_bench.h"

namespace {

using In = ug_feedback_delay;
using Out = ug_feedback_delay_out;

// The bench drives the input half's "Audio In"; its capture, re-wired to the
// output half's plugs as the graph's wiring would (the linked plugs), reads
// "Audio Out" before the input half runs.
struct PairBench {
    ModuleBench bench{{44100.0f, 96}};
    In* input = nullptr;
    Out* output = nullptr;

    PairBench()
    {
        input = &bench.Create<ug_feedback_delay>();
        output = static_cast<Out*>(MakeFeedbackDelayOutput(input, nullptr));
        bench.Container().AddModule(output);
        bench.Master().RegisterWithNewHandle(output);
        output->OnPlugsCreated();
        EXPECT_EQ(input->Partner(), output);
        EXPECT_EQ(output->Partner(), input);
        for (int pin : {In::PN_OUT, In::PN_DELAY_TIME_OUT}) {
            UPlug* from = input->GetPlug(pin);
            EXPECT_EQ(from->GetLinkedPlug(), output->GetPlug(pin));
            UPlug* to = from->connectors.front()->to;
            delete from->connectors.front();
            ug_base::ConnectPlugs(output->GetPlug(pin), to);
        }
        output->SetSortOrder(3);  // before the bench's driver (2), module (1) and capture (0)
        input->SetSortOrder(-1);  // after the capture
    }
};

TEST(FeedbackDelay, DelaysByOneSubBlock)
{
    PairBench p;
    p.bench.SetAudioStream(In::PN_IN, 0, [](uint32_t t) { return 0.001f * float(t % 1000); });
    p.bench.SetAudio(In::PN_IN, 3000, 0.25f);
    p.bench.Run(5000, 512);
    const auto& out = p.bench.Audio(In::PN_OUT);
    for (size_t t = 96; t < 3000; ++t)
        ASSERT_EQ(out[t], 0.001f * float((t - 96) % 1000)) << t;
    EXPECT_EQ(out[3096], 0.25f);
    EXPECT_EQ(out.back(), 0.25f);
    // The output's state follows the input's one sub-block later.
    const auto states = p.bench.States(In::PN_OUT);
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states[states.size() - 2], std::make_pair(uint32_t(96), ST_RUN));
    EXPECT_EQ(states.back(), std::make_pair(uint32_t(3096), ST_STATIC));
}

TEST(FeedbackDelay, DelayTimeOut)
{
    PairBench p;
    p.bench.Run(1000, 512);
    const auto& time = p.bench.Audio(In::PN_DELAY_TIME_OUT);
    EXPECT_NEAR(time[500] * 10.0f, 2.18f, 0.005f);  // volts: 96 samples at 44.1 kHz = 2.18 ms
    EXPECT_FLOAT_EQ(time[500], 96.0f * 100.0f / 44100.0f);
}

TEST(FeedbackDelay, UnconnectedInputStaysSilentAndStatic)
{
    PairBench p;
    p.bench.Run(2000, 512);
    for (float v : p.bench.Audio(In::PN_OUT))
        ASSERT_EQ(v, 0.0f);
    for (const auto& s : p.bench.States(In::PN_OUT))
        EXPECT_NE(s.second, ST_RUN);
}

} // namespace
