// Program changes by MIDI on the demo made in this process. Played beside a
// host UI thread that idles the instance and reads it during the blocks, a
// life of program changes is race-free under ThreadSanitizer and plays the
// bytes it plays alone, on the saw and on the noise demo. And a program the
// host chose inside a block, which a MIDI program change has overtaken on
// the DSP side, stays overtaken whatever GUI-side call comes next. Values the
// host sets after MIDI program changes, between blocks or inside one, play
// the same beside a thread that idles the instance without pause.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads/thread_role.h"
#include "tests/e2e/multi_instance.h"
#include "tests/tsan/in_process_demo.h"

namespace mi = multi_instance;

namespace {

// A fresh instance, started and played on a thread of its own, then closed.
std::vector<float> PlayFresh(const mi::EffectFactory& make, const std::function<std::vector<float>(AEffect*)>& play) {
    std::vector<float> heard;
    std::thread([&] {
        AEffect* effect = make();
        if (effect == nullptr)
            return;
        mi::Start(effect);
        heard = play(effect);
        mi::Close(effect);
    }).join();
    return heard;
}

DemoProjectOptions Waveform(int32_t waveform) {
    DemoProjectOptions options;
    options.waveform = waveform;
    return options;
}

} // namespace

TEST(ProgramChanges, ByMidiBesideAUiThreadRaceFreeAndAsAlone) {
    const struct {
        const char* name;
        DemoProjectOptions options;
    } projects[] = {{"saw", Waveform(1)}, {"noise", Waveform(5)}};
    for (const auto& project : projects) {
        const mi::EffectFactory make = InProcessDemo(project.options);
        for (int apart : {1, 3}) {
            SCOPED_TRACE(std::string(project.name) + ", program changes " + std::to_string(apart) + " apart");
            const std::vector<mi::Call> life = mi::ProgramChangeLife(60, 2, 3, apart);
            const auto replay = [&](AEffect* effect) { return mi::Replay(effect, life, {}, false, mi::Keep::kAudio); };
            const std::vector<float> alone = PlayFresh(make, replay);
            ASSERT_FALSE(alone.empty());
            for (int run = 0; run < 2; ++run) {
                const std::vector<float> beside = PlayFresh(
                    make, [&](AEffect* effect) { return mi::BesideUiThread(effect, [&] { return replay(effect); }); });
                EXPECT_TRUE(mi::SameBytes(alone, beside))
                    << "run " << run << " beside a UI thread parts at " << mi::FirstDifference(alone, beside) << " of "
                    << alone.size();
            }
        }
    }
}

// The host chooses program 1 from its callback inside a block; the ring takes
// it to the DSP side at the next block start, and a MIDI program change to 2
// follows a block later. The GUI side, which no call has brought up to date
// yet, then gets an idle call or a read: it shows program 2, and the DSP side
// stays there.
TEST(ProgramChanges, AHostsChoiceInsideABlockOvertakenByMidiStaysOvertaken) {
    const mi::EffectFactory make = InProcessDemo();
    const auto life = [&](const std::vector<mi::Call>& between, int& program) {
        return PlayFresh(make, [&](AEffect* effect) {
            const auto play = [&](const std::vector<mi::Call>& calls, std::vector<float>& heard) {
                const std::vector<float> part = mi::Replay(effect, calls, {}, false, mi::Keep::kAudio);
                heard.insert(heard.end(), part.begin(), part.end());
            };
            std::vector<float> heard;
            play({{mi::Call::kBlock, 1, 57}}, heard);
            {
                ThreadRoleScope inBlock(ThreadRole::Audio);
                mi::Dispatch(effect, effSetProgram, 0, 1);
            }
            play({{mi::Call::kBlock}, {mi::Call::kBlock, 3, 2}}, heard);
            play(between, heard);
            play(std::vector<mi::Call>(12, mi::Call{mi::Call::kBlock}), heard);
            program = static_cast<int>(mi::Dispatch(effect, effGetProgram));
            return heard;
        });
    };
    int program = -1;
    const std::vector<float> quiet = life({}, program);
    ASSERT_FALSE(quiet.empty());
    EXPECT_EQ(program, 2);
    const struct {
        const char* what;
        std::vector<mi::Call> calls;
    } between[] = {
        {"an idle call", {{mi::Call::kIdle}}},
        {"an editor idle call", {{mi::Call::kEditIdle}}},
        {"a read of the parameters", {{mi::Call::kReadParameters, 0}}},
        {"a read of the chunk", {{mi::Call::kReadChunk, 0}}},
    };
    for (const auto& call : between) {
        const std::vector<float> heard = life(call.calls, program);
        EXPECT_TRUE(mi::SameBytes(quiet, heard))
            << "after " << call.what << " the audio parts at " << mi::FirstDifference(quiet, heard);
        EXPECT_EQ(program, 2) << "after " << call.what;
    }
}

// Two MIDI program changes in one block (to 3, then to 1), then a value the
// host sets between blocks, sixteen times over, while a host UI thread idles
// the instance without pause (effIdle, effEditIdle, and what a host shows):
// each value plays from the next block start, in program 1, on every render
// as on the render with no other thread, whatever the host answers to the
// process level. The UI thread's idle step may read the report of the first
// change before the block has made the second.
TEST(ProgramChanges, AValueSetAfterTwoMidiProgramChangesInABlockPlaysTheSameBesideIdleCalls) {
    std::vector<mi::Call> life{{mi::Call::kBlock, 1, 60}};
    for (int k = 0; k < 16; ++k) {
        mi::Call changes{mi::Call::kBlock, 3, 3};
        changes.c = 1;
        life.push_back(changes);
        life.push_back({mi::Call::kParameter, 3, 0, 0.953f - 0.05f * static_cast<float>(k)});
        life.push_back({mi::Call::kBlock});
    }
    std::vector<mi::Call> notSet;
    std::copy_if(life.begin(), life.end(), std::back_inserter(notSet),
                 [](const mi::Call& call) { return call.kind != mi::Call::kParameter; });
    for (const int level : {0, static_cast<int>(kVstProcessLevelRealtime), static_cast<int>(kVstProcessLevelOffline)}) {
        SCOPED_TRACE("process level " + std::to_string(level));
        const mi::EffectFactory make = InProcessDemo({}, mi::CallbackAtProcessLevel(level));
        const auto replay = [&](AEffect* effect) { return mi::Replay(effect, life, {}, false, mi::Keep::kAudio); };
        const std::vector<float> alone = PlayFresh(make, replay);
        ASSERT_FALSE(alone.empty());
        const std::vector<float> unset =
            PlayFresh(make, [&](AEffect* effect) { return mi::Replay(effect, notSet, {}, false, mi::Keep::kAudio); });
        EXPECT_FALSE(mi::SameBytes(alone, unset)) << "the values play";
        for (int render = 0; render < 6; ++render) {
            const std::vector<float> beside = PlayFresh(
                make, [&](AEffect* effect) { return mi::BesideUiThread(effect, [&] { return replay(effect); }); });
            EXPECT_TRUE(mi::SameBytes(alone, beside)) << "render " << render << " beside a UI thread parts at "
                                                      << mi::FirstDifference(alone, beside) << " of " << alone.size();
        }
    }
}

// A value the host sets from inside a processing call (its callback) after a
// MIDI program change: the value the instance started with, which the new
// program does not hold. It plays from the next block start whether or not
// a UI thread's idle step has taken the DSP side's reports of the change.
TEST(ProgramChanges, AValueSetInsideABlockAfterAMidiProgramChangePlaysTheSameBesideIdleCalls) {
    const mi::EffectFactory make = InProcessDemo();
    const auto life = [](AEffect* effect, bool set) {
        std::vector<float> heard;
        const auto play = [&](const std::vector<mi::Call>& calls) {
            const std::vector<float> part = mi::Replay(effect, calls, {}, false, mi::Keep::kAudio);
            heard.insert(heard.end(), part.begin(), part.end());
        };
        const float first = effect->getParameter(effect, 3);
        play({{mi::Call::kBlock, 1, 60}});
        for (int k = 0; k < 8; ++k) {
            play({{mi::Call::kBlock, 3, 1 + k % 3}, {mi::Call::kBlock}});
            if (set) {
                ThreadRoleScope inBlock(ThreadRole::Audio);
                effect->setParameter(effect, 3, first);
            }
            play({{mi::Call::kBlock}, {mi::Call::kBlock}});
        }
        return heard;
    };
    const std::vector<float> alone = PlayFresh(make, [&](AEffect* effect) { return life(effect, true); });
    ASSERT_FALSE(alone.empty());
    EXPECT_FALSE(mi::SameBytes(alone, PlayFresh(make, [&](AEffect* effect) { return life(effect, false); })))
        << "the value plays";
    for (int render = 0; render < 6; ++render) {
        const std::vector<float> beside = PlayFresh(
            make, [&](AEffect* effect) { return mi::BesideUiThread(effect, [&] { return life(effect, true); }); });
        EXPECT_TRUE(mi::SameBytes(alone, beside)) << "render " << render << " beside a UI thread parts at "
                                                  << mi::FirstDifference(alone, beside) << " of " << alone.size();
    }
}
