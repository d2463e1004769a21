// The host contract as the audio thread sees it. A host may call the plug-in
// from its callback inside a processing call (here: when the block hands the
// host its MIDI) while another thread holds the instance's GUI side. Every
// GUI-side call answers at once with the neutral answer, values and programs
// set there reach the engine at the next block, and nothing waits. And what
// the GUI side sent before (a flood of values) arrives whole at that block,
// before the host's change, which is the value the engine keeps.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

#include "gui/gui_side_lock.h"
#include "shell/wb_vst.h"
#include "tests/shell/shell_fixture.h"

namespace {

using Channels = std::vector<std::vector<float>>;

// What the host does inside the processing call, on the audio thread.
std::function<void(AEffect*)>& InBlock() {
    static std::function<void(AEffect*)> action;
    return action;
}

intptr_t InBlockCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    if (opcode == audioMasterProcessEvents && InBlock())
        InBlock()(effect);
    return FakeHost::Callback(effect, opcode, index, value, ptr, opt);
}

// One block whose MIDI comes back to the host: the host's callback runs
// inside it.
void BlockWithCallback(ShellHarness& h) {
    VstMidiEvent note{kVstMidiType, 24, 0, 0, 0, 0, {char(0x90), 60, 100, 0}, 0, 0, 0, 0};
    std::vector<unsigned char> list(VstEventsSize(1));
    auto* events = reinterpret_cast<VstEvents*>(list.data());
    events->numEvents = 1;
    reinterpret_cast<VstEvent**>(list.data() + offsetof(VstEvents, events))[0] = reinterpret_cast<VstEvent*>(&note);
    h.Dispatch(effProcessEvents, 0, 0, events);
    Channels in(2, std::vector<float>(64, 0.0f)), out = in;
    h.Process(in, out);
}

void Block(ShellHarness& h) {
    Channels in(2, std::vector<float>(64, 0.0f)), out = in;
    h.Process(in, out);
}

// Holds the instance's GUI side on a thread of its own until Release. A
// call that waited for it would never return: the holder gives up after a
// long bound and says so, so that a fault fails the test instead of hanging.
class GuiSideHolder {
public:
    explicit GuiSideHolder(ShellHarness& h) {
        thread_ = std::thread([this, &h] {
            GuiSideLock lock(h.vst->GetGuiSide());
            holding_ = true;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!release_.load() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::yield();
            gaveUp_ = !release_.load();
        });
        while (!holding_.load())
            std::this_thread::yield();
    }
    ~GuiSideHolder() { Release(); }
    // Whether the holder had to give up: a call waited for the GUI side.
    bool Release() {
        release_ = true;
        if (thread_.joinable())
            thread_.join();
        return gaveUp_.load();
    }

private:
    std::atomic<bool> holding_{false};
    std::atomic<bool> release_{false};
    std::atomic<bool> gaveUp_{false};
    std::thread thread_;
};

} // namespace

TEST(HostContractInBlock, GuiSideCallsAnswerAtOnceAndHostValuesReachTheNextBlock) {
    ShellProject project;
    project.parameters = {{u"a", true, false, 0.2f}, {u"b", true, false, 0.3f}};
    project.callback = &InBlockCallback;
    ShellHarness h(project);
    h.Start(44100.0f, 64);
    Block(h);
    ASSERT_NE(h.Patch(), nullptr);
    const std::vector<std::vector<float>> programValues = h.patchManager.programValues;

    // Every opcode that works on the GUI side, with arguments it could use.
    char text[256] = "receiveVstMidiEvent";
    void* chunk = nullptr;
    ERect* rect = nullptr;
    VstPinProperties properties{};
    VstSpeakerArrangement* arrangement = nullptr;
    std::vector<uint8_t> bank = {1, 2, 3, 4};
    struct Case {
        const char* name;
        int32_t opcode;
        int32_t index;
        intptr_t value;
        void* ptr;
        float opt;
    };
    const Case cases[] = {
        {"effOpen", effOpen, 0, 0, nullptr, 0},
        {"effSetProgramName", effSetProgramName, 0, 0, text, 0},
        {"effGetProgramName", effGetProgramName, 0, 0, text, 0},
        {"effGetParamLabel", effGetParamLabel, 0, 0, text, 0},
        {"effGetParamDisplay", effGetParamDisplay, 0, 0, text, 0},
        {"effGetParamName", effGetParamName, 0, 0, text, 0},
        {"effSetSampleRate", effSetSampleRate, 0, 0, nullptr, 48000.0f},
        {"effSetBlockSize", effSetBlockSize, 0, 128, nullptr, 0},
        {"effMainsChanged", effMainsChanged, 0, 0, nullptr, 0},
        {"effEditGetRect", effEditGetRect, 0, 0, &rect, 0},
        {"effEditOpen", effEditOpen, 0, 0, nullptr, 0},
        {"effEditClose", effEditClose, 0, 0, nullptr, 0},
        {"effEditIdle", effEditIdle, 0, 0, nullptr, 0},
        {"effEditKeyDown", effEditKeyDown, 'a', 0, nullptr, 0},
        {"effEditKeyUp", effEditKeyUp, 'a', 0, nullptr, 0},
        {"effSetEditKnobMode", effSetEditKnobMode, 0, 1, nullptr, 0},
        {"effGetChunk", effGetChunk, 0, 0, &chunk, 0},
        {"effSetChunk", effSetChunk, 0, static_cast<intptr_t>(bank.size()), bank.data(), 0},
        {"effCanBeAutomated", effCanBeAutomated, 0, 0, nullptr, 0},
        {"effString2Parameter", effString2Parameter, 0, 0, text, 0},
        {"effGetProgramNameIndexed", effGetProgramNameIndexed, 2, 0, text, 0},
        {"effCopyProgram", effCopyProgram, 3, 0, nullptr, 0},
        {"effSetSpeakerArrangement", effSetSpeakerArrangement, 0, 0, nullptr, 0},
        {"effGetSpeakerArrangement", effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&arrangement),
         &arrangement, 0},
        {"effGetOutputProperties", effGetOutputProperties, 0, 0, &properties, 0},
        {"effGetEffectName", effGetEffectName, 0, 0, text, 0},
        {"effGetVendorString", effGetVendorString, 0, 0, text, 0},
        {"effGetPlugCategory", effGetPlugCategory, 0, 0, nullptr, 0},
        {"effCanDo", effCanDo, 0, 0, text, 0},
        {"effIdle", effIdle, 0, 0, nullptr, 0},
    };

    GuiSideHolder holder(h);
    std::vector<intptr_t> answers;
    float readBack = -1.0f;
    int ran = 0;
    InBlock() = [&](AEffect* effect) {
        ++ran;
        for (const Case& c : cases)
            answers.push_back(effect->dispatcher(effect, c.opcode, c.index, c.value, c.ptr, c.opt));
        effect->setParameter(effect, 1, 0.75f);
        readBack = effect->getParameter(effect, 1);
        effect->dispatcher(effect, effSetProgram, 0, 5, nullptr, 0.0f);
    };
    BlockWithCallback(h);
    InBlock() = nullptr;
    ASSERT_EQ(ran, 1);
    ASSERT_EQ(answers.size(), std::size(cases));
    for (size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i], 0) << cases[i].name << " answered while the GUI side was busy";
    EXPECT_EQ(chunk, nullptr) << "no chunk was written";
    EXPECT_EQ(h.patchManager.programValues, programValues) << "no chunk was read";
    EXPECT_EQ(readBack, 0.75f) << "the host reads back the value it set";
    EXPECT_EQ(h.Dispatch(effGetProgram), 5);

    // The next block, while the GUI side is still held elsewhere: the value
    // and the program are the engine's.
    const size_t appliedBefore = h.dspParameters[1]->applied.size();
    Block(h);
    ASSERT_EQ(h.dspParameters[1]->applied.size(), appliedBefore + 1);
    EXPECT_EQ(h.dspParameters[1]->applied.back(), 0.75f);
    EXPECT_EQ(h.Patch()->programs, std::vector<int32_t>{5});
    EXPECT_FALSE(holder.Release()) << "a call inside the block waited for the GUI side";
}

// A flood of values from a host thread (more than the GUI-to-DSP queue
// holds), then one change made inside a processing call: the block after the
// flood takes all of it in order, the next one the host's change, and the
// engine keeps that change whatever comes after.
TEST(HostContractInBlock, AFloodThroughTheShellThenOneHostChangeLandsAtTheNextBlock) {
    ShellProject project;
    project.parameters = {{u"a", true, false, 0.0f}, {u"b", true, false, 0.0f}};
    project.callback = &InBlockCallback;
    ShellHarness h(project);
    h.Start(44100.0f, 64);
    Block(h);
    const auto floodValue = [](int i) { return static_cast<float>(i % 1000 + 1) / 1024.0f; };
    constexpr int kFlood = 5000; // 28 bytes each: four times the queue
    std::thread([&] {
        for (int i = 0; i < kFlood; ++i)
            h.effect->setParameter(h.effect, 0, floodValue(i));
    }).join();
    // The block after the flood plays all of it; the host changes the value
    // from inside it.
    InBlock() = [](AEffect* effect) { effect->setParameter(effect, 0, 0.999f); };
    BlockWithCallback(h);
    InBlock() = nullptr;
    std::vector<float>& applied = h.dspParameters[0]->applied;
    ASSERT_EQ(applied.size(), static_cast<size_t>(kFlood)) << "the whole flood";
    for (int i = 0; i < kFlood; ++i)
        ASSERT_EQ(applied[static_cast<size_t>(i)], floodValue(i)) << "value " << i;
    Block(h);
    ASSERT_EQ(applied.size(), static_cast<size_t>(kFlood + 1));
    EXPECT_EQ(applied.back(), 0.999f) << "the host's change lands at the next block";
    // Later calls and blocks bring nothing older.
    std::thread([&] { h.effect->setParameter(h.effect, 1, 0.5f); }).join();
    Block(h);
    Block(h);
    EXPECT_EQ(applied.size(), static_cast<size_t>(kFlood + 1));
    EXPECT_EQ(h.effect->getParameter(h.effect, 0), 0.999f);
}
