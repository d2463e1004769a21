// The packed demo as one of many instances in one host process, each played
// on a thread of its own as hosts with parallel track threads play them:
// - eight instances on eight threads, with programs, bank chunks, parameters
//   and chunk reads between their blocks while other threads idle them, open
//   and close more instances and (on a display) their editors, each sound
//   byte for byte as it does alone;
// - a thread that has played audio restores bank chunks and reads chunks
//   while another thread idles a second instance or reads the first one's
//   parameters: no restore is lost and no chunk comes back empty;
// - parameters set between blocks on the playing thread play the same on
//   every run and land at the same place, whichever thread made the
//   instance, with or without idle calls.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/win/dynamic_library.h"
#include "tests/e2e/demo_plugin.h"
#include "tests/e2e/multi_instance.h"

namespace mi = multi_instance;

namespace {

// Instances of the packed demo, from one load of the library.
mi::EffectFactory PackedDemo() {
    static DynamicLibrary library;
    static AEffect* (*entry)(audioMasterCallback) = nullptr;
    if (entry == nullptr) {
        if (!library.Open(Demo().plugin))
            return {};
        entry = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(library.Symbol("VSTPluginMain"));
    }
    return [] { return entry != nullptr ? entry(&mi::Callback) : nullptr; };
}

// The output of a script played alone on a new instance, on this thread.
std::vector<float> Alone(const mi::EffectFactory& make, const mi::Script& script, const mi::Banks& banks) {
    AEffect* effect = make();
    EXPECT_NE(effect, nullptr);
    if (effect == nullptr)
        return {};
    mi::Start(effect);
    std::vector<float> out = mi::Play(effect, script, banks);
    mi::Close(effect);
    return out;
}

} // namespace

TEST(ManyInstances, EightInstancesOnEightThreadsEachSoundAsAlone) {
    const mi::EffectFactory make = PackedDemo();
    ASSERT_TRUE(make);
    const mi::Banks banks = mi::MakeBanks(make);
    ASSERT_FALSE(banks.a.empty());
    ASSERT_NE(banks.a, banks.b);
    std::vector<mi::Script> scripts = mi::TortureScripts(8, 240);
    std::vector<std::vector<float>> alone;
    for (mi::Script script : scripts) {
        // Alone, a host's idle calls come from the playing thread itself.
        script.idleEvery = 4;
        alone.push_back(Alone(make, script, banks));
    }
    // On a display, a host UI thread also opens, idles and closes the
    // instances' editors in turn while they play.
    std::atomic<int> editorsOpened{0};
    const mi::EditorRound editors = mi::EditorsOnDisplay(editorsOpened, 2);
    const std::vector<std::vector<float>> together = mi::PlayInParallel(make, scripts, banks, editors);
    ASSERT_EQ(together.size(), alone.size());
    int differing = 0;
    for (size_t i = 0; i < alone.size(); ++i) {
        EXPECT_FALSE(alone[i].empty());
        if (!mi::SameBytes(alone[i], together[i])) {
            ++differing;
            ADD_FAILURE() << "instance " << i << " sounds otherwise among the others";
        }
    }
    EXPECT_EQ(differing, 0);
    if (editors) {
        EXPECT_GT(editorsOpened.load(), 0);
    }
}

// The case hosts meet when they restore a session on a track thread or
// after an offline render on their main thread.
TEST(ManyInstances, NoRestoreOrChunkReadIsLostToAnotherThread) {
    const mi::EffectFactory make = PackedDemo();
    ASSERT_TRUE(make);
    const mi::Banks banks = mi::MakeBanks(make);
    ASSERT_FALSE(banks.a.empty());
    // What each bank shows a host once restored: its program and values.
    struct Shown {
        int program = -1;
        std::vector<float> values;
    };
    const auto show = [](AEffect* effect) {
        Shown shown{static_cast<int>(mi::Dispatch(effect, effGetProgram)), {}};
        for (int i = 0; i < 4; ++i)
            shown.values.push_back(effect->getParameter(effect, i));
        return shown;
    };
    Shown expected[2];
    {
        AEffect* fresh = make();
        ASSERT_NE(fresh, nullptr);
        mi::Start(fresh);
        mi::SetChunk(fresh, banks.a);
        expected[0] = show(fresh);
        mi::SetChunk(fresh, banks.b);
        expected[1] = show(fresh);
        mi::Close(fresh);
    }
    ASSERT_NE(expected[0].values, expected[1].values);

    for (bool sameInstance : {false, true}) {
        SCOPED_TRACE(sameInstance ? "another thread reads the parameters" : "another thread idles another instance");
        AEffect* restored = make();
        AEffect* other = make();
        ASSERT_NE(restored, nullptr);
        ASSERT_NE(other, nullptr);
        mi::Start(restored);
        mi::Start(other);
        std::atomic<bool> stop{false};
        std::thread busy([&] {
            for (int k = 0; !stop.load(); ++k) {
                if (sameInstance) {
                    (void)restored->getParameter(restored, k % 4);
                } else {
                    mi::Dispatch(other, effIdle);
                    mi::Dispatch(other, effEditIdle);
                }
            }
        });
        int lost = 0;
        int empty = 0;
        std::thread host([&] {
            mi::Script warmUp;
            warmUp.blocks = 20;
            warmUp.programs = warmUp.chunks = warmUp.parameters = false;
            (void)mi::Play(restored, warmUp, banks);
            for (int k = 0; k < 1000; ++k) {
                mi::SetChunk(restored, k % 2 == 0 ? banks.a : banks.b);
                const Shown shown = show(restored);
                const Shown& wanted = expected[k % 2];
                if (shown.program != wanted.program || shown.values != wanted.values)
                    ++lost;
                if (mi::GetChunk(restored).empty())
                    ++empty;
            }
        });
        host.join();
        stop = true;
        busy.join();
        EXPECT_EQ(lost, 0) << "restores of 1000 not in effect when the call returned";
        EXPECT_EQ(empty, 0) << "chunk reads of 1000 that came back empty";
        mi::Close(other);
        mi::Close(restored);
    }
}

TEST(ManyInstances, ParametersSetBetweenBlocksPlayTheSameOnEveryRun) {
    const mi::EffectFactory make = PackedDemo();
    ASSERT_TRUE(make);
    const mi::Banks banks;
    struct Case {
        const char* name;
        bool madeOnThePlayingThread;
        int idleEvery;
        // A host UI thread idles the instance all along, as while playing.
        bool uiThreadIdles;
    } cases[] = {{"made on the playing thread", true, 0, false},
                 {"made on the playing thread, idled after every block", true, 1, false},
                 {"made on the playing thread, idled by a UI thread", true, 0, true},
                 {"made on another thread", false, 0, false},
                 {"made on another thread, idled every other block", false, 2, false},
                 {"made on another thread, idled by a UI thread", false, 0, true}};
    std::vector<float> first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mi::Script script;
        script.seed = 3;
        script.blocks = 400;
        script.programs = script.chunks = false;
        script.idleEvery = c.idleEvery;
        std::vector<float> runs[2];
        for (auto& out : runs) {
            AEffect* effect = nullptr;
            if (!c.madeOnThePlayingThread) {
                effect = make();
                ASSERT_NE(effect, nullptr);
                mi::Start(effect);
            }
            std::atomic<AEffect*> shown{effect};
            std::atomic<bool> done{false};
            std::thread ui([&] {
                while (c.uiThreadIdles && !done.load()) {
                    if (AEffect* e = shown.load()) {
                        mi::Dispatch(e, effEditIdle);
                        mi::Dispatch(e, effIdle);
                    }
                }
            });
            std::thread([&] {
                if (effect == nullptr) {
                    effect = make();
                    mi::Start(effect);
                    shown = effect;
                }
                out = mi::Play(effect, script, banks);
            }).join();
            done = true;
            ui.join();
            mi::Close(effect);
        }
        ASSERT_FALSE(runs[0].empty());
        EXPECT_TRUE(mi::SameBytes(runs[0], runs[1])) << "two runs of the same calls sound otherwise";
        // Every value lands at the start of the block after it, on every
        // path: whichever thread made the instance, the calls sound the same.
        if (first.empty())
            first = runs[0];
        EXPECT_TRUE(mi::SameBytes(first, runs[0])) << "sounds otherwise than " << cases[0].name;
    }
}
