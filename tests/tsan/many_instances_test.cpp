// The many-instance torture run of the end-to-end tests on the demo made in
// this process: eight instances, each played on a thread of its own with
// programs, bank chunks, parameters and chunk reads between its blocks,
// while other threads idle them, open and close more instances and, on a
// display, their editors. Under ThreadSanitizer a race between instances
// (the timer list, the windows, an effect's own members) is reported; each
// output equals the instance played alone. Then seeded random sequences of
// host calls on the demo playing noise and on the demo with many
// parameters, eight of them replayed at once (with and without pauses past
// the idle bound), each as it sounds and reads alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/multi_instance.h"
#include "tests/tsan/in_process_demo.h"

namespace mi = multi_instance;

TEST(ManyInstances, EightInstancesOnEightThreadsRaceFreeAndEachAsAlone) {
    const mi::EffectFactory make = InProcessDemo();
    const mi::Banks banks = mi::MakeBanks(make);
    ASSERT_FALSE(banks.a.empty());
    const std::vector<mi::Script> scripts = mi::TortureScripts(8, 90);
    std::vector<std::vector<float>> alone;
    for (mi::Script script : scripts) {
        script.idleEvery = 4;
        AEffect* effect = make();
        ASSERT_NE(effect, nullptr);
        mi::Start(effect);
        alone.push_back(mi::Play(effect, script, banks));
        mi::Close(effect);
    }
    // On a display (not in the suite's ThreadSanitizer stage, which has
    // none) an editor thread opens, idles and closes their editors too.
    std::atomic<int> editorsOpened{0};
    const mi::EditorRound editors = mi::EditorsOnDisplay(editorsOpened, 1);
    const std::vector<std::vector<float>> together = mi::PlayInParallel(make, scripts, banks, editors);
    ASSERT_EQ(together.size(), alone.size());
    for (size_t i = 0; i < alone.size(); ++i) {
        ASSERT_EQ(together[i].size(), alone[i].size()) << i;
        EXPECT_EQ(std::memcmp(together[i].data(), alone[i].data(), alone[i].size() * sizeof(float)), 0)
            << "instance " << i << " sounds otherwise among the others";
    }
    if (editors) {
        EXPECT_GT(editorsOpened.load(), 0);
    }
}

TEST(ManyInstances, RandomCallSequencesInParallelRaceFreeAndEachAsAlone) {
    DemoProjectOptions pinkNoise;
    pinkNoise.waveform = 6;
    DemoProjectOptions manyParameters;
    manyParameters.waveform = 5;
    manyParameters.levelSliders = 43;
    const struct {
        const char* name;
        DemoProjectOptions options;
        int calls;
    } projects[] = {{"pink noise", pinkNoise, 140}, {"48 parameters", manyParameters, 100}};
    for (const auto& project : projects) {
        SCOPED_TRACE(project.name);
        const mi::EffectFactory make = InProcessDemo(project.options);
        const mi::Banks banks = mi::MakeBanks(make);
        ASSERT_FALSE(banks.b.empty());
        AEffect* probe = make();
        ASSERT_NE(probe, nullptr);
        const int parameters = probe->numParams;
        mi::Dispatch(probe, effClose);
        std::vector<std::vector<mi::Call>> calls;
        std::vector<std::vector<float>> alone;
        for (uint32_t i = 0; i < 8; ++i) {
            mi::ReplayOptions options;
            options.seed = 500 + i;
            options.calls = project.calls;
            options.parameters = parameters;
            options.floods = true;
            calls.push_back(mi::RandomCalls(options));
            AEffect* effect = make();
            ASSERT_NE(effect, nullptr);
            mi::Start(effect);
            alone.push_back(mi::Replay(effect, calls.back(), banks, false));
            mi::Close(effect);
        }
        for (bool pauses : {false, true}) {
            SCOPED_TRACE(pauses ? "with pauses" : "without pauses");
            const std::vector<std::vector<float>> together = mi::RunInParallel(
                make, calls.size(),
                [&](AEffect* effect, size_t i) { return mi::Replay(effect, calls[i], banks, pauses); }, banks, false);
            ASSERT_EQ(together.size(), alone.size());
            for (size_t i = 0; i < alone.size(); ++i)
                EXPECT_TRUE(mi::SameBytes(alone[i], together[i])) << "instance " << i << " parts from its run alone at "
                                                                  << mi::FirstDifference(alone[i], together[i]);
        }
    }
}
