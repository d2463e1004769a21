// Host calls from another thread while a block runs, on the demo made in
// this process. The audio thread is held inside a long block (a processor at
// the head of the engine's active list parks it in the block's first
// sub-block) while a second thread makes the call; then the block ends. What
// the call changes must start at the next block start: the render equals the
// one with the call made after that block, byte for byte, and an idle step
// changes nothing at all.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/event_processor.h"
#include "engine/wb_audio_master.h"
#include "platform/threads/thread_role.h"
#include "shell/wb_vst.h"
#include "tests/e2e/multi_instance.h"
#include "tests/tsan/in_process_demo.h"

namespace mi = multi_instance;

namespace {

// Long enough that the engine services its queues several times inside it.
constexpr int kLongBlock = 8192;

// Holds the audio thread, once armed, in the first sub-block it runs, until
// the test releases it. A fault that never parks or never releases fails the
// test after a long bound instead of hanging it.
class BlockParker : public EventProcessor {
public:
    explicit BlockParker(WbAudioMaster* master) : EventProcessor(master) { SetSortOrder(INT32_MAX); }

    void RunSubBlock(int, int count) noexcept override {
        clock_ += static_cast<timestamp_t>(count);
        if (!armed_.exchange(false))
            return;
        parked_.store(true);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!released_.load() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
    }

    void Arm() {
        parked_.store(false);
        released_.store(false);
        armed_.store(true);
    }
    // [not audio] Whether the audio thread parked (false after the bound).
    bool WaitUntilParked() const {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!parked_.load() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        return parked_.load();
    }
    void Release() { released_.store(true); }

private:
    std::atomic<bool> armed_{false};
    std::atomic<bool> parked_{false};
    std::atomic<bool> released_{false};
};

WbAudioMaster* EngineOfEffect(AEffect* effect) {
    auto* vst = static_cast<WbVst*>(AudioEffect::FromRecord(effect));
    return vst != nullptr ? vst->Application().GetEngine() : nullptr;
}

// Where the second thread's call is made: between the first and the second
// block, while the second runs, after it, or not at all.
enum class CallTime { kBefore, kDuring, kAfter, kNever };

struct LifeAroundABlock {
    // Made before the first block, on the rendering thread (what puts the
    // instance in the state the call works on).
    std::function<void(AEffect*)> setUp;
    // Sent with the first block (a status byte of 0: none).
    uint8_t status = 0;
    uint8_t data = 0;
    // Made on a second thread.
    std::function<void(AEffect*)> call;
};

void PlayLongBlock(AEffect* effect, uint8_t status, uint8_t data1, uint8_t data2, std::vector<float>& heard) {
    VstMidiEvent event{};
    event.type = kVstMidiType;
    event.byteSize = sizeof(VstMidiEvent);
    event.midiData[0] = static_cast<char>(status);
    event.midiData[1] = static_cast<char>(data1);
    event.midiData[2] = static_cast<char>(data2);
    VstEvents list{};
    list.numEvents = status != 0 ? 1 : 0;
    list.events[0] = reinterpret_cast<VstEvent*>(&event);
    mi::Dispatch(effect, effProcessEvents, 0, 0, &list);
    std::vector<std::vector<float>> out(static_cast<size_t>(effect->numOutputs), std::vector<float>(kLongBlock));
    std::vector<std::vector<float>> in(static_cast<size_t>(effect->numInputs), std::vector<float>(kLongBlock, 0.0f));
    std::vector<float*> outPointers, inPointers;
    for (auto& channel : out)
        outPointers.push_back(channel.data());
    for (auto& channel : in)
        inPointers.push_back(channel.data());
    effect->processReplacing(effect, inPointers.data(), outPointers.data(), kLongBlock);
    for (const auto& channel : out)
        heard.insert(heard.end(), channel.begin(), channel.end());
}

void CallOnSecondThread(AEffect* effect, const std::function<void(AEffect*)>& call) {
    std::thread([&] { call(effect); }).join();
}

// A fresh instance in blocks of kLongBlock frames: the life's first block
// with a note (and its MIDI), then three more; the call made `when`.
std::vector<float> RenderAroundABlock(const mi::EffectFactory& make, const LifeAroundABlock& life, CallTime when) {
    std::vector<float> heard;
    AEffect* effect = make();
    if (effect == nullptr)
        return heard;
    mi::Dispatch(effect, effOpen);
    mi::Dispatch(effect, effSetSampleRate, 0, 0, nullptr, mi::kRate);
    mi::Dispatch(effect, effSetBlockSize, 0, kLongBlock);
    mi::Dispatch(effect, effMainsChanged, 0, 1);
    WbAudioMaster* engine = EngineOfEffect(effect);
    if (engine == nullptr) {
        mi::Close(effect);
        return heard;
    }
    BlockParker parker(engine);
    {
        ThreadRoleScope audio(ThreadRole::Audio);
        engine->AddProcessor(&parker);
    }
    if (life.setUp)
        life.setUp(effect);
    PlayLongBlock(effect, 0x90, 60, 100, heard);
    if (life.status != 0)
        PlayLongBlock(effect, life.status, life.data, 0, heard);
    if (when == CallTime::kBefore)
        CallOnSecondThread(effect, life.call);
    if (when == CallTime::kDuring) {
        parker.Arm();
        std::thread caller([&] {
            if (parker.WaitUntilParked())
                life.call(effect);
            parker.Release();
        });
        PlayLongBlock(effect, 0, 0, 0, heard);
        caller.join();
    } else {
        PlayLongBlock(effect, 0, 0, 0, heard);
    }
    if (when == CallTime::kAfter)
        CallOnSecondThread(effect, life.call);
    PlayLongBlock(effect, 0, 0, 0, heard);
    PlayLongBlock(effect, 0x80, 60, 0, heard);
    {
        ThreadRoleScope audio(ThreadRole::Audio);
        engine->RemoveProcessor(&parker);
    }
    mi::Close(effect);
    return heard;
}

std::vector<float> RenderOnItsOwnThread(const mi::EffectFactory& make, const LifeAroundABlock& life, CallTime when) {
    std::vector<float> heard;
    std::thread([&] { heard = RenderAroundABlock(make, life, when); }).join();
    return heard;
}

DemoProjectOptions DemoWithWaveform(int32_t waveform) {
    DemoProjectOptions options;
    options.waveform = waveform;
    return options;
}

} // namespace

// A program, a value or a bank the host sets from another thread while a
// block runs plays from the next block start, as if set after that block
// (and not as if set before it: the block had begun).
TEST(CallsDuringABlock, TakeEffectAtTheNextBlockStart) {
    const struct {
        const char* name;
        DemoProjectOptions options;
    } projects[] = {{"saw", DemoWithWaveform(1)}, {"noise", DemoWithWaveform(5)}};
    for (const auto& project : projects) {
        const mi::EffectFactory make = InProcessDemo(project.options);
        const mi::Banks banks = mi::MakeBanks(make);
        const struct {
            const char* name;
            LifeAroundABlock life;
        } cases[] = {
            {"setProgram", {{}, 0, 0, [](AEffect* e) { mi::Dispatch(e, effSetProgram, 0, 2); }}},
            {"setParameter", {{}, 0, 0, [](AEffect* e) { e->setParameter(e, 1, 0.05f); }}},
            {"setParameter after a MIDI program change",
             {{}, 0xC0, 3, [](AEffect* e) { e->setParameter(e, 3, 0.95f); }}},
            {"effSetChunk", {{}, 0, 0, [&banks](AEffect* e) { mi::SetChunk(e, banks.b); }}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(project.name) + ", " + c.name);
            const std::vector<float> before = RenderOnItsOwnThread(make, c.life, CallTime::kBefore);
            const std::vector<float> after = RenderOnItsOwnThread(make, c.life, CallTime::kAfter);
            ASSERT_FALSE(after.empty());
            if (mi::SameBytes(before, after)) {
                ADD_FAILURE() << "the call changes nothing audible";
                continue;
            }
            const std::vector<float> during = RenderOnItsOwnThread(make, c.life, CallTime::kDuring);
            EXPECT_TRUE(mi::SameBytes(during, after)) << "parts from the render with the call after the block at "
                                                      << mi::FirstDifference(during, after) << " of " << after.size();
        }
    }
}

// An idle step or a read never changes what plays: made while a block runs,
// after the DSP side switched programs by MIDI or took a host's value, the
// render is the one with no such call.
TEST(CallsDuringABlock, AnIdleStepOrAReadChangesNothing) {
    const mi::EffectFactory make = InProcessDemo();
    const struct {
        const char* name;
        std::function<void(AEffect*)> call;
    } calls[] = {
        {"effIdle", [](AEffect* e) { mi::Dispatch(e, effIdle); }},
        {"effEditIdle", [](AEffect* e) { mi::Dispatch(e, effEditIdle); }},
        {"a read of the parameters and the chunk",
         [](AEffect* e) {
             for (int i = 0; i < 4; ++i)
                 (void)e->getParameter(e, i);
             (void)mi::GetChunk(e);
         }},
    };
    const struct {
        const char* name;
        std::function<void(AEffect*)> setUp;
        uint8_t status;
        uint8_t data;
    } states[] = {
        {"a MIDI program change", {}, 0xC0, 2},
        {"a host value", [](AEffect* e) { e->setParameter(e, 1, 0.05f); }, 0, 0},
        {"a host program", [](AEffect* e) { mi::Dispatch(e, effSetProgram, 0, 3); }, 0, 0},
        // Chosen from the host's callback: the idle step brings the GUI side there.
        {"a host program chosen inside a block",
         [](AEffect* e) {
             ThreadRoleScope inBlock(ThreadRole::Audio);
             mi::Dispatch(e, effSetProgram, 0, 3);
         },
         0, 0},
        {"a host value set inside a block",
         [](AEffect* e) {
             ThreadRoleScope inBlock(ThreadRole::Audio);
             e->setParameter(e, 1, 0.05f);
         },
         0, 0},
    };
    for (const auto& state : states) {
        const LifeAroundABlock quiet{state.setUp, state.status, state.data, [](AEffect*) {}};
        const std::vector<float> alone = RenderOnItsOwnThread(make, quiet, CallTime::kNever);
        ASSERT_FALSE(alone.empty());
        for (const auto& call : calls) {
            SCOPED_TRACE(std::string(call.name) + " after " + state.name);
            const LifeAroundABlock life{state.setUp, state.status, state.data, call.call};
            for (CallTime when : {CallTime::kBefore, CallTime::kDuring}) {
                const std::vector<float> heard = RenderOnItsOwnThread(make, life, when);
                EXPECT_TRUE(mi::SameBytes(alone, heard))
                    << (when == CallTime::kBefore ? "made before the block" : "made during the block") << ": parts at "
                    << mi::FirstDifference(alone, heard) << " of " << alone.size();
            }
        }
    }
}
