// What a host thread's calls send the engine, on the demo with 43 level
// sliders made in this process (48 host parameters): a bank restore whose
// messages are four times the GUI-to-DSP queue, and floods of values, made
// on a UI thread between the blocks of an audio thread, land whole at the
// next block. Under ThreadSanitizer the queue's hand-over of its overflow
// blocks between the two threads is checked as well.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads/thread_role.h"
#include "shell/wb_vst.h"
#include "testing/demo_project.h"
#include "tests/e2e/multi_instance.h"
#include "tests/tsan/in_process_demo.h"

namespace mi = multi_instance;

namespace {

// Instances of the demo with 43 level sliders, written once.
const mi::EffectFactory& LevelsFactory() {
    static const mi::EffectFactory factory = [] {
        DemoProjectOptions options;
        options.levelSliders = 43;
        return InProcessDemo(options);
    }();
    return factory;
}

// An instance, started; closed when the value goes.
class Levels {
public:
    Levels() {
        effect = LevelsFactory()();
        if (effect != nullptr)
            mi::Start(effect);
    }
    ~Levels() {
        if (effect != nullptr)
            mi::Close(effect);
    }
    Levels(const Levels&) = delete;
    Levels& operator=(const Levels&) = delete;

    // One block on the calling thread; both channels.
    std::vector<float> Block() {
        std::vector<std::vector<float>> out(2, std::vector<float>(mi::kBlock));
        float* channels[2] = {out[0].data(), out[1].data()};
        effect->processReplacing(effect, nullptr, channels, mi::kBlock);
        out[0].insert(out[0].end(), out[1].begin(), out[1].end());
        return out[0];
    }
    std::vector<float> Values() {
        std::vector<float> values;
        for (int i = 0; i < effect->numParams; ++i)
            values.push_back(effect->getParameter(effect, i));
        return values;
    }

    AEffect* effect = nullptr;
};

// A host's UI thread: each call made there, one after the other, between
// the blocks of the thread that renders.
void OnUiThread(const std::function<void()>& call) { std::thread(call).join(); }

// A host call made from the host's callback inside a processing call.
void InsideABlock(const std::function<void()>& call) {
    std::thread([&] {
        ThreadRoleScope inBlock(ThreadRole::Audio);
        call();
    }).join();
}

float FloodValue(int round, int index) { return static_cast<float>((round * 5 + index * 3) % 61 + 1) / 64.0f; }

} // namespace

TEST(HostQueueThreads, ABankRestoreFromTheUiThreadIsWholeAtTheNextBlock) {
    std::vector<uint8_t> bank;
    std::vector<float> restored;
    {
        Levels maker;
        ASSERT_NE(maker.effect, nullptr);
        ASSERT_EQ(maker.effect->numParams, 48);
        for (int i = 0; i < maker.effect->numParams; ++i)
            maker.effect->setParameter(maker.effect, i, FloodValue(7, i));
        bank = mi::GetChunk(maker.effect);
        restored = maker.Values();
    }
    ASSERT_FALSE(bank.empty());
    // The same calls with the values set one by one: a few messages only.
    Levels direct;
    std::vector<std::vector<float>> expected{direct.Block()};
    OnUiThread([&] {
        for (int i = 0; i < direct.effect->numParams; ++i)
            direct.effect->setParameter(direct.effect, i, restored[static_cast<size_t>(i)]);
    });
    for (int i = 0; i < 3; ++i)
        expected.push_back(direct.Block());
    OnUiThread([&] { mi::Dispatch(direct.effect, effIdle); });
    expected.push_back(direct.Block());
    ASSERT_NE(expected[0], expected[1]) << "the bank must change the level";

    Levels synth;
    std::vector<std::vector<float>> output{synth.Block()};
    OnUiThread([&] { mi::SetChunk(synth.effect, bank); });
    for (int i = 0; i < 3; ++i)
        output.push_back(synth.Block());
    OnUiThread([&] { mi::Dispatch(synth.effect, effIdle); });
    output.push_back(synth.Block());
    EXPECT_EQ(synth.Values(), restored);
    ASSERT_EQ(output.size(), expected.size());
    for (size_t i = 0; i < output.size(); ++i)
        EXPECT_EQ(output[i], expected[i]) << "block " << i;
}

TEST(HostQueueThreads, AFloodFromTheUiThreadRendersAsTheFinalValues) {
    for (int rounds : {33, 2000}) {
        SCOPED_TRACE(testing::Message() << rounds << " values of each parameter");
        Levels flooded, direct;
        ASSERT_NE(flooded.effect, nullptr);
        ASSERT_EQ(flooded.Block(), direct.Block());
        const int parameters = flooded.effect->numParams;
        OnUiThread([&] {
            for (int round = 0; round < rounds; ++round)
                for (int i = 0; i < parameters; ++i)
                    flooded.effect->setParameter(flooded.effect, i, FloodValue(round, i));
        });
        OnUiThread([&] {
            for (int i = 0; i < parameters; ++i)
                direct.effect->setParameter(direct.effect, i, FloodValue(rounds - 1, i));
        });
        EXPECT_EQ(flooded.Block(), direct.Block()) << "the block after the flood";
        EXPECT_EQ(flooded.Block(), direct.Block()) << "the block after that";
        EXPECT_EQ(flooded.Values(), direct.Values());
    }
}

// A program the host chose inside a block, then calls from the UI thread
// that work with programs and values: the engine hears the same whatever
// idle work ran in between (none; the host's idle call; an idle step that
// the clock made overdue, run by a parameter read).
TEST(HostQueueThreads, AProgramChosenInsideABlockAndLaterCallsPlayAlikeWhateverIdleStepsRan) {
    enum class Between { kNothing, kHostIdle, kOverdueStep };
    std::vector<std::vector<float>> outputs;
    std::vector<intptr_t> programs;
    for (Between between : {Between::kNothing, Between::kHostIdle, Between::kOverdueStep}) {
        Levels synth;
        ASSERT_NE(synth.effect, nullptr);
        AEffect* effect = synth.effect;
        const auto ui = [&](const std::function<void()>& call) {
            OnUiThread(call);
            if (between == Between::kHostIdle)
                OnUiThread([&] { mi::Dispatch(effect, effIdle); });
            if (between == Between::kOverdueStep) {
                std::this_thread::sleep_for(std::chrono::milliseconds(WbVst::kIdleOverdueMs + 20));
                OnUiThread([&] { (void)effect->getParameter(effect, 0); });
            }
        };
        std::vector<float> output = synth.Block();
        const auto block = [&] {
            const std::vector<float> b = synth.Block();
            output.insert(output.end(), b.begin(), b.end());
        };
        InsideABlock([&] { mi::Dispatch(effect, effSetProgram, 0, 2); });
        ui([&] { effect->setParameter(effect, 10, 0.5f); });
        block();
        ui([&] { mi::Dispatch(effect, effSetProgram, 0, 1); });
        block();
        block();
        // Left again before the next block: the host's last choice holds.
        InsideABlock([&] { mi::Dispatch(effect, effSetProgram, 0, 3); });
        ui([&] { effect->setParameter(effect, 20, 0.25f); });
        ui([&] { mi::Dispatch(effect, effSetProgram, 0, 0); });
        for (int i = 0; i < 8; ++i) // past the sliders' glide
            block();
        outputs.push_back(std::move(output));
        programs.push_back(mi::Dispatch(effect, effGetProgram));
    }
    EXPECT_EQ(programs, (std::vector<intptr_t>{0, 0, 0}));
    ASSERT_EQ(outputs.size(), 3u);
    // Program 0 holds the values it started with: the level comes back.
    EXPECT_EQ(outputs[0].back(), outputs[0][mi::kBlock - 1])
        << "the engine plays another program than the host's: " << outputs[0].back();
    EXPECT_EQ(outputs[1], outputs[0]) << "the host's idle calls changed the sound";
    EXPECT_EQ(outputs[2], outputs[0]) << "an overdue idle step changed the sound";
}
