// Blocks through the effect: audio through "VST Input" and "VST Output",
// replacing and accumulating calls, host MIDI into the graph and graph MIDI
// back to the host, resume and suspend with their engine rules, and graph
// builds that fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "catalogue/module_registry.h"
#include "core/ccontainer.h"
#include "core/cplug4.h"
#include "engine/midi_ring_buffer.h"
#include "engine/ug_container.h"
#include "engine/wb_audio_master.h"
#include "platform/win/message_box.h"
#include "shell/ug_vst_io.h"
#include "shell/wb_vst.h"
#include "testing/test_dsp_application.h"
#include "tests/engine/test_modules.h"
#include "tests/shell/shell_fixture.h"

namespace {

using Channels = std::vector<std::vector<float>>;

Channels Ramp(int channels, int frames, float start) {
    Channels c(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            c[static_cast<size_t>(ch)][static_cast<size_t>(i)] =
                start + 0.001f * static_cast<float>(i) + 0.5f * static_cast<float>(ch);
    return c;
}

// Starts a block on a thread of its own and returns once the patch is inside
// it; the block stays there until TestPatchDsp::hold is cleared.
std::thread StartHeldBlock(ShellHarness& h) {
    TestPatchDsp::hold = true;
    std::thread audio([&h] {
        Channels in = Ramp(2, 64, 0.0f), out = Ramp(2, 64, 0.0f);
        h.Process(in, out);
    });
    while (!TestPatchDsp::inside.load())
        std::this_thread::yield();
    return audio;
}

TEST(WbVstProcessing, AudioPassesBitExactAndIsAddedByTheAccumulatingCall) {
    ShellHarness h;
    h.Start(44100.0f, 100);
    for (int block = 0; block < 5; ++block) {
        // Host blocks of odd lengths cross the sub-block grid.
        const int frames = block == 2 ? 37 : 100;
        Channels in = Ramp(2, frames, 0.25f * static_cast<float>(block));
        Channels out(2, std::vector<float>(static_cast<size_t>(frames), 9.0f));
        h.Process(in, out, true);
        EXPECT_EQ(out, in) << "block " << block;
    }
    Channels in = Ramp(2, 100, -0.3f);
    Channels out(2, std::vector<float>(100, 1.0f));
    h.Process(in, out, false);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(out[ch][i], 1.0f + in[ch][i]);
    // The next replacing call replaces again: the choice is never latched.
    Channels again(2, std::vector<float>(100, 5.0f));
    h.Process(in, again, true);
    EXPECT_EQ(again, in);
}

// A processing call with nothing to play writes silence: the replacing call
// zeros every output channel (whatever the host's buffers held before), the
// accumulating call adds nothing to the host's sum.
TEST(WbVstProcessing, NothingToPlayGivesSilenceToBothProcessCalls) {
    enum class State { BeforeResume, AfterSuspend, BuildFailed, AfterSuspendAndResume };
    const struct {
        const char* name;
        State state;
    } cases[] = {{"before the first resume", State::BeforeResume},
                 {"after suspend", State::AfterSuspend},
                 {"without an engine", State::BuildFailed},
                 {"after suspend and resume (it plays again)", State::AfterSuspendAndResume}};
    for (const auto& c : cases) {
        for (bool replacing : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (replacing ? ", replacing" : ", accumulating"));
            ShellProject project;
            if (c.state == State::BuildFailed)
                project.failBuild = "throw";
            ShellHarness h(project);
            MessageBoxCapture boxes;
            if (c.state != State::BeforeResume)
                h.Start();
            if (c.state == State::AfterSuspend || c.state == State::AfterSuspendAndResume) {
                Channels in = Ramp(2, 64, 0.3f), out = Ramp(2, 64, 0.0f);
                h.Process(in, out);
                h.Dispatch(effMainsChanged, 0, 0);
            }
            if (c.state == State::AfterSuspendAndResume)
                h.Dispatch(effMainsChanged, 0, 1);
            // The host's buffers hold the last block's sum, or garbage.
            const Channels held(2, std::vector<float>(64, 7.0f));
            Channels in = Ramp(2, 64, 0.1f);
            Channels out = held;
            h.Process(in, out, replacing);
            Channels expected;
            if (c.state == State::AfterSuspendAndResume) {
                expected = in;
                if (!replacing)
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < 64; ++i)
                            expected[ch][i] += 7.0f;
            } else {
                expected = replacing ? Channels(2, std::vector<float>(64, 0.0f)) : held;
            }
            EXPECT_EQ(out, expected);
        }
    }
}

TEST(WbVstProcessing, HostMidiReachesTheGraphAtItsDeltaFrames) {
    ShellHarness h;
    h.Start(44100.0f, 64);
    Channels in = Ramp(2, 64, 0.0f), out = Ramp(2, 64, 0.0f);
    h.Process(in, out); // one block: the clock stands at 64
    ASSERT_NE(h.Patch(), nullptr);
    h.Patch()->midiIn.clear();

    VstMidiEvent noteOn{kVstMidiType, 24, 10, 0, 0, 0, {char(0x90), 60, 100, 0}, 0, 0, 0, 0};
    VstMidiEvent early{kVstMidiType, 24, -3, 0, 0, 0, {char(0xC0), 5, 0, 0}, 0, 0, 0, 0};
    char dump[] = {char(0xF0), 0x43, 0x10, 0x01, char(0xF7)};
    VstMidiSysexEvent sysex{kVstSysExType, 40, 20, 0, 5, 0, dump, 0};
    std::vector<unsigned char> block(VstEventsSize(3));
    auto* events = reinterpret_cast<VstEvents*>(block.data());
    events->numEvents = 3;
    auto** slots = reinterpret_cast<VstEvent**>(block.data() + offsetof(VstEvents, events));
    slots[0] = reinterpret_cast<VstEvent*>(&noteOn);
    slots[1] = reinterpret_cast<VstEvent*>(&early);
    slots[2] = reinterpret_cast<VstEvent*>(&sysex);
    EXPECT_EQ(h.Dispatch(effProcessEvents, 0, 0, events), 1);
    h.host.eventBlocks.clear();
    h.Process(in, out);

    // In time order.
    const auto& got = h.Patch()->midiIn;
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].time, 64u);                              // a negative offset counts as 0
    EXPECT_EQ(got[0].bytes, (std::vector<uint8_t>{0xC0, 5})); // program change: status and one data byte
    EXPECT_EQ(got[1].time, 64u + 10u);
    EXPECT_EQ(got[1].bytes, (std::vector<uint8_t>{0x90, 60, 100}));
    EXPECT_EQ(got[2].time, 64u + 20u);
    EXPECT_EQ(got[2].bytes.size(), 5u);

    // The patch sends them on to "VST Output": they reach the host after the
    // block at the same offsets.
    ASSERT_EQ(h.host.eventBlocks.size(), 1u);
    const auto& sent = h.host.eventBlocks[0];
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].deltaFrames, 0);
    EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{0xC0, 5, 0xFF, 0}));
    EXPECT_EQ(sent[1].deltaFrames, 10);
    EXPECT_EQ(sent[1].bytes, (std::vector<uint8_t>{0x90, 60, 100, 0}));
    EXPECT_EQ(sent[2].type, kVstSysExType);
    EXPECT_EQ(sent[2].deltaFrames, 20);
    EXPECT_EQ(sent[2].dumpBytes, 5);

    // The events were consumed: the next block sends nothing to the host.
    h.host.eventBlocks.clear();
    h.Process(in, out);
    EXPECT_TRUE(h.host.eventBlocks.empty());
}

// Hosts may free or reuse their event list once effProcessEvents returns:
// what the next block passes on is what the host held at that call, SysEx
// bytes included, even when every byte of the list is scribbled over and
// freed before the block runs (ASan reports any later read).
TEST(WbVstProcessing, HostEventsAreCopiedBeforeEffProcessEventsReturns) {
    ShellHarness h;
    h.Start(44100.0f, 64);
    Channels in = Ramp(2, 64, 0.0f), out = Ramp(2, 64, 0.0f);
    h.Process(in, out);
    h.Patch()->midiIn.clear();

    auto note =
        std::make_unique<VstMidiEvent>(VstMidiEvent{kVstMidiType, 24, 3, 0, 0, 0, {char(0x90), 61, 90, 0}, 0, 0, 0, 0});
    auto dump = std::make_unique<char[]>(6);
    const char bytes[] = {char(0xF0), 0x7E, 0x01, 0x02, 0x03, char(0xF7)};
    std::memcpy(dump.get(), bytes, 6);
    auto sysex = std::make_unique<VstMidiSysexEvent>(VstMidiSysexEvent{kVstSysExType, 40, 5, 0, 6, 0, dump.get(), 0});
    auto block = std::make_unique<unsigned char[]>(VstEventsSize(2));
    auto* events = reinterpret_cast<VstEvents*>(block.get());
    events->numEvents = 2;
    auto** slots = reinterpret_cast<VstEvent**>(block.get() + offsetof(VstEvents, events));
    slots[0] = reinterpret_cast<VstEvent*>(note.get());
    slots[1] = reinterpret_cast<VstEvent*>(sysex.get());
    EXPECT_EQ(h.Dispatch(effProcessEvents, 0, 0, events), 1);
    std::memset(static_cast<void*>(note.get()), 0xAB, sizeof(VstMidiEvent));
    std::memset(static_cast<void*>(sysex.get()), 0xAB, sizeof(VstMidiSysexEvent));
    std::memset(dump.get(), 0xAB, 6);
    std::memset(block.get(), 0xAB, VstEventsSize(2));
    note.reset();
    sysex.reset();
    dump.reset();
    block.reset();
    h.Process(in, out);

    const auto& got = h.Patch()->midiIn;
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].time, 64u + 3u);
    EXPECT_EQ(got[0].bytes, (std::vector<uint8_t>{0x90, 61, 90}));
    EXPECT_EQ(got[1].time, 64u + 5u);
    EXPECT_EQ(got[1].bytes, (std::vector<uint8_t>{0xF0, 0x7E, 0x01, 0x02, 0x03, 0xF7}));
    EXPECT_EQ(h.vst->DroppedHostEvents(), 0);
}

// A list longer than the room kept for host events loses what does not fit
// and nothing else: a dump larger than the SysEx room is dropped whole while
// the short messages after it pass, and the events past the last record are
// dropped; each is counted. A later list starts with the whole room again.
TEST(WbVstProcessing, AHostListBeyondTheRoomKeptDropsOnlyWhatDoesNotFit) {
    ShellHarness h;
    h.Start(44100.0f, 64);
    Channels in = Ramp(2, 64, 0.0f), out = Ramp(2, 64, 0.0f);
    h.Process(in, out);
    h.Patch()->midiIn.clear();

    constexpr int32_t kShort = HostEventQueue::kMaxEvents + 3;
    std::vector<VstMidiEvent> notes(static_cast<size_t>(kShort));
    for (int32_t i = 0; i < kShort; ++i)
        notes[static_cast<size_t>(i)] = VstMidiEvent{
            kVstMidiType, 24, i % 64, 0, 0, 0, {char(0xB0), char(i % 128), char((i / 128) % 128), 0}, 0, 0, 0, 0};
    std::vector<char> huge(static_cast<size_t>(HostEventQueue::kSysexBytes) + 1, 0x11);
    huge.front() = char(0xF0);
    huge.back() = char(0xF7);
    VstMidiSysexEvent tooLong{kVstSysExType, 40, 0, 0, static_cast<int32_t>(huge.size()), 0, huge.data(), 0};
    std::vector<unsigned char> block(VstEventsSize(static_cast<size_t>(kShort) + 1));
    auto* events = reinterpret_cast<VstEvents*>(block.data());
    events->numEvents = kShort + 1;
    auto** slots = reinterpret_cast<VstEvent**>(block.data() + offsetof(VstEvents, events));
    slots[0] = reinterpret_cast<VstEvent*>(&tooLong);
    for (int32_t i = 0; i < kShort; ++i)
        slots[i + 1] = reinterpret_cast<VstEvent*>(&notes[static_cast<size_t>(i)]);
    h.Dispatch(effProcessEvents, 0, 0, events);
    h.Process(in, out);

    const auto& got = h.Patch()->midiIn;
    ASSERT_EQ(got.size(), static_cast<size_t>(HostEventQueue::kMaxEvents));
    for (const auto& m : got)
        ASSERT_EQ(m.bytes.size(), 3u);
    // Equal offsets keep the host's order: the last kept note of offset 63
    // is the last one of the room.
    const int32_t last = HostEventQueue::kMaxEvents - 1;
    EXPECT_EQ(got.back().time, 64u + static_cast<uint32_t>(last % 64));
    EXPECT_EQ(got.back().bytes, (std::vector<uint8_t>{0xB0, uint8_t(last % 128), uint8_t((last / 128) % 128)}));
    EXPECT_EQ(h.vst->DroppedHostEvents(), 4);

    h.Patch()->midiIn.clear();
    tooLong.dumpBytes = HostEventQueue::kSysexBytes;
    huge[static_cast<size_t>(HostEventQueue::kSysexBytes) - 1] = char(0xF7);
    events->numEvents = 1;
    h.Dispatch(effProcessEvents, 0, 0, events);
    h.Process(in, out);
    ASSERT_EQ(h.Patch()->midiIn.size(), 1u);
    EXPECT_EQ(h.Patch()->midiIn[0].bytes.size(), static_cast<size_t>(HostEventQueue::kSysexBytes));
    EXPECT_EQ(h.vst->DroppedHostEvents(), 4);
}

// A host's data byte of 0x80 or more is no MIDI data: every module reads
// its low 7 bits (a "Controllers" output used to reach 20 V).
TEST(WbVstProcessing, HostMidiDataBytesKeepToSevenBits) {
    ShellHarness h;
    h.Start(44100.0f, 64);
    Channels in = Ramp(2, 64, 0.0f), out = Ramp(2, 64, 0.0f);
    h.Process(in, out);
    h.Patch()->midiIn.clear();
    VstMidiEvent controller{kVstMidiType, 24, 0, 0, 0, 0, {char(0xB0), char(0x81), char(0xC0), 0}, 0, 0, 0, 0};
    VstMidiEvent bend{kVstMidiType, 24, 1, 0, 0, 0, {char(0xE0), char(0xFF), char(0xFF), 0}, 0, 0, 0, 0};
    std::vector<unsigned char> block(VstEventsSize(2));
    auto* events = reinterpret_cast<VstEvents*>(block.data());
    events->numEvents = 2;
    auto** slots = reinterpret_cast<VstEvent**>(block.data() + offsetof(VstEvents, events));
    slots[0] = reinterpret_cast<VstEvent*>(&controller);
    slots[1] = reinterpret_cast<VstEvent*>(&bend);
    h.Dispatch(effProcessEvents, 0, 0, events);
    h.Process(in, out);
    const auto& got = h.Patch()->midiIn;
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].bytes, (std::vector<uint8_t>{0xB0, 0x01, 0x40}));
    EXPECT_EQ(got[1].bytes, (std::vector<uint8_t>{0xE0, 0x7F, 0x7F}));
}

// The host never receives a sample that is not finite: it gets 0 there, in
// both processing calls, and the first such sample after the engine starts
// is reported once.
TEST(WbVstProcessing, NonFiniteSamplesReachTheHostAsZeroAndAreReportedOnce) {
    ShellHarness h;
    MessageBoxCapture boxes;
    h.Start(44100.0f, 64);
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (int block = 0; block < 4; ++block) {
        Channels in = Ramp(2, 64, 0.1f);
        for (int k = 0; k < 3; ++k)
            in[static_cast<size_t>(k % 2)][static_cast<size_t>(10 + 20 * k)] = bad[k];
        const bool replacing = block != 2;
        Channels out(2, std::vector<float>(64, 1.0f));
        h.Process(in, out, replacing);
        for (int ch = 0; ch < 2; ++ch) {
            for (int i = 0; i < 64; ++i) {
                const float v = in[static_cast<size_t>(ch)][static_cast<size_t>(i)];
                const float want = (std::isfinite(v) ? v : 0.0f) + (replacing ? 0.0f : 1.0f);
                EXPECT_EQ(out[static_cast<size_t>(ch)][static_cast<size_t>(i)], want)
                    << "block " << block << " channel " << ch << " sample " << i;
            }
        }
        h.vst->Application().OnIdle();
    }
    ASSERT_EQ(boxes.Texts().size(), 1u);
    const std::u16string text = boxes.Texts()[0];
    const std::u16string expected = ug_vst_out::kNonFiniteOutputText;
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), expected.size())), expected);
}

TEST(WbVstProcessing, ResumeSendsAllNotesOffAndAsksForMidi) {
    ShellHarness h;
    h.Start();
    EXPECT_EQ(h.host.Count(audioMasterWantMidi), 1);
    ASSERT_NE(h.Patch(), nullptr);
    EXPECT_TRUE(h.Patch()->midiIn.empty()); // it is due at the first sample
    Channels in = Ramp(2, 64, 0.0f), out = Ramp(2, 64, 0.0f);
    h.Process(in, out);
    ASSERT_EQ(h.Patch()->midiIn.size(), 1u);
    EXPECT_EQ(h.Patch()->midiIn[0].bytes, (std::vector<uint8_t>{0xB0, 0x7B, 0x00}));
    EXPECT_EQ(h.Patch()->midiIn[0].time, 0u);

    ShellProject project;
    project.midi = false;
    ShellHarness plain(project);
    plain.Start();
    EXPECT_EQ(plain.host.Count(audioMasterWantMidi), 0);
}

TEST(WbVstProcessing, EngineIsRebuiltOnlyWhenRateOrBlockSizeChanged) {
    ShellHarness h;
    h.Start(44100.0f, 64);
    EXPECT_EQ(h.builds, 1);
    TestPatchDsp* first = h.Patch();
    struct Step {
        float rate;
        int32_t block;
        int builds;
    } steps[] = {{44100.0f, 64, 1}, {48000.0f, 64, 2}, {48000.0f, 64, 2}, {48000.0f, 128, 3}};
    for (const Step& s : steps) {
        h.Dispatch(effMainsChanged, 0, 0);
        h.Dispatch(effSetSampleRate, 0, 0, nullptr, s.rate);
        h.Dispatch(effSetBlockSize, 0, s.block);
        h.Dispatch(effMainsChanged, 0, 1);
        EXPECT_EQ(h.builds, s.builds) << s.rate << " " << s.block;
    }
    // Suspend and resume alone keep the graph, and resume still sends All Notes Off.
    TestPatchDsp* kept = h.Patch();
    EXPECT_NE(first, nullptr);
    Channels in = Ramp(2, 128, 0.0f), out = Ramp(2, 128, 0.0f);
    h.Process(in, out);
    kept->midiIn.clear();
    h.Dispatch(effMainsChanged, 0, 0);
    h.Dispatch(effMainsChanged, 0, 1);
    EXPECT_EQ(h.Patch(), kept);
    h.Process(in, out);
    ASSERT_EQ(kept->midiIn.size(), 1u);
    EXPECT_EQ(kept->midiIn[0].bytes[1], 0x7B);
    EXPECT_TRUE(h.vst->Application().IsEngineRunning());
    h.Dispatch(effMainsChanged, 0, 0);
    EXPECT_FALSE(h.vst->Application().IsEngineRunning());
    EXPECT_NE(h.vst->Application().GetEngine(), nullptr);
}

// The queue service recurs every period across the time where a 32-bit
// clock wraps (it was re-posted at a wrapped time, moved to the clock and
// served again in the same pass, for ever): the DSP-to-GUI writer queued
// before each block writes at each service, once.
TEST(WbVstProcessing, QueueServiceRecursAcrossTheThirtyTwoBitWrap) {
    TestDspApplication app;
    WbAudioMaster master(&app);
    master.SetSubBlockSize(64);
    ug_container root;
    root.SetAudioMaster(&master);
    auto* output = new ug_vst_out();
    root.AddModule(output);
    output->CreatePlugsFromPinList();
    output->OnPlugsCreated();
    output->SetSortOrder(1);
    const timestamp_t start = (timestamp_t{1} << 32) - 10 * 64;
    master.AttachRootContainer(&root, start);
    master.SetRunning(true);
    const int period = output->QueueServicePeriod();
    ASSERT_GT(period, 0);
    struct ServiceWitness : QueClient {
        const ug_base* output = nullptr;
        std::vector<timestamp_t> times;
        void WriteMessage(my_output_stream&) override { times.push_back(output->GetClock()); }
    } witness;
    witness.output = output;
    for (int k = 0; k < 20; ++k) {
        app.dspToGui.QueueClient(&witness);
        master.ProcessBlock(period);
    }
    EXPECT_EQ(master.SampleClock(), start + 20 * static_cast<timestamp_t>(period));
    // Services at start + period, + 2 period, ..., each at the start of a
    // block, the last one at the start of the last block.
    ASSERT_EQ(witness.times.size(), 19u);
    for (size_t k = 0; k < witness.times.size(); ++k)
        EXPECT_EQ(witness.times[k], start + (k + 1) * static_cast<timestamp_t>(period)) << k;
}

TEST(WbVstProcessing, QueueServicePeriod) {
    EXPECT_EQ(ug_vst_out::ServicePeriod(96, 44100), 384);
    EXPECT_EQ(ug_vst_out::ServicePeriod(128, 8000), 128);
    EXPECT_EQ(ug_vst_out::ServicePeriod(64, 48000), 448);
    ShellHarness h;
    h.Start(44100.0f, 96);
    ASSERT_NE(h.vst->GetOutputModule(), nullptr);
    EXPECT_EQ(h.vst->Application().GetEngine()->GetSubBlockSize(), 96);
    EXPECT_EQ(h.vst->GetOutputModule()->QueueServicePeriod(), 384);
    EXPECT_NE(h.vst->GetInputModule(), nullptr);
    h.Dispatch(effMainsChanged, 0, 0);
    h.Dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    h.Dispatch(effMainsChanged, 0, 1);
    EXPECT_EQ(h.vst->GetOutputModule()->QueueServicePeriod(), 480);
}

TEST(WbVstProcessing, AFailedGraphBuildLeavesNoEngineAndSaysWhy) {
    struct Case {
        const char* failure;
        const char16_t* text;
    } cases[] = {
        {"feedback", u"This patch contains a FEEDBACK path"},
        {"throw", u"The patch could not be built (broken module)"},
        {"engine", u"The patch could not be built (engine error 2). The plug-in stays silent."},
    };
    for (const Case& c : cases) {
        ShellProject project;
        project.failBuild = c.failure;
        ShellHarness h(project);
        MessageBoxCapture boxes;
        h.Start();
        ASSERT_EQ(boxes.Texts().size(), 1u) << c.failure;
        EXPECT_EQ(boxes.Texts()[0].rfind(c.text, 0), 0u) << c.failure;
        EXPECT_EQ(h.vst->Application().GetEngine(), nullptr);
        EXPECT_FALSE(h.vst->IsActive());
        EXPECT_EQ(h.vst->GetOutputModule(), nullptr);
        EXPECT_EQ(h.patchManager.clears, 1);
        Channels in = Ramp(2, 64, 0.1f);
        Channels out(2, std::vector<float>(64, 7.0f));
        h.Process(in, out);
        EXPECT_EQ(out, Channels(2, std::vector<float>(64, 0.0f))) << "silence while nothing plays";
    }
}

TEST(WbVstProcessing, FeedbackReportNamesBothModules) {
    ShellProject project;
    project.failBuild = "feedback";
    ShellHarness h(project);
    MessageBoxCapture boxes;
    h.Start();
    ASSERT_EQ(boxes.Texts().size(), 1u);
    // The patch and "VST Output" (whose wires cannot be highlighted: no wire
    // runs from the output module into the patch).
    EXPECT_EQ(boxes.Texts()[0],
              u"This patch contains a FEEDBACK path, Please remove.\n Main.Test Patch -> Main.VST Output");
    EXPECT_EQ(boxes.Boxes()[0].flags, 0u);
}

TEST(WbVstProcessing, ResumeOrSuspendThatTimesOutKeepsTheRunningEngine) {
    ShellHarness h;
    h.Start(44100.0f, 64);
    WbAudioMaster* engine = h.vst->Application().GetEngine();
    TestPatchDsp* patch = h.Patch();
    // A changed rate would rebuild the engine at the next resume.
    h.Dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    std::thread audio = StartHeldBlock(h);
    {
        MessageBoxCapture boxes;
        h.Dispatch(effMainsChanged, 0, 1);
        ASSERT_EQ(boxes.Texts(), std::vector<std::u16string>{u"Timeout during resume()"});
        EXPECT_EQ(boxes.Boxes()[0].flags, static_cast<uint32_t>(MB_ICONERROR));
        EXPECT_EQ(h.vst->Application().GetEngine(), engine);
        EXPECT_EQ(h.Patch(), patch);
    }
    {
        MessageBoxCapture boxes;
        h.Dispatch(effMainsChanged, 0, 0);
        ASSERT_EQ(boxes.Texts(), std::vector<std::u16string>{u"Timeout during suspend()"});
        EXPECT_EQ(h.vst->Application().GetEngine(), engine);
        EXPECT_TRUE(h.vst->Application().IsEngineRunning());
    }
    TestPatchDsp::hold = false;
    audio.join();
    // The block ended: the next resume rebuilds for the new rate, silently.
    MessageBoxCapture boxes;
    h.Dispatch(effMainsChanged, 0, 1);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(h.builds, 2);
    Channels in = Ramp(2, 64, 0.2f), out(2, std::vector<float>(64, 0.0f));
    h.Process(in, out);
    EXPECT_EQ(out, in);
}

// A suspend and a resume that both give up while a block runs: the resume
// ends at the next processing call, after the block, so the plug-in plays
// on (with the All Notes Off of a resume) instead of staying silent. Each
// wait lasts its time limit, however fast the polling.
TEST(WbVstProcessing, AResumeThatTimedOutCompletesAtTheNextBlock) {
    ShellHarness h;
    h.Start(44100.0f, 64);
    WbAudioMaster* engine = h.vst->Application().GetEngine();
    std::thread audio = StartHeldBlock(h);
    MessageBoxCapture boxes;
    const auto suspendStart = std::chrono::steady_clock::now();
    h.Dispatch(effMainsChanged, 0, 0);
    const auto resumeStart = std::chrono::steady_clock::now();
    h.Dispatch(effMainsChanged, 0, 1);
    const auto resumeEnd = std::chrono::steady_clock::now();
    EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{u"Timeout during suspend()", u"Timeout during resume()"}));
    // Measured apart from the effect's millisecond clock: a tick's slack.
    using ms = std::chrono::milliseconds;
    EXPECT_GE(std::chrono::duration_cast<ms>(resumeStart - suspendStart).count(), WbVst::kSuspendWaitMs - 2);
    EXPECT_GE(std::chrono::duration_cast<ms>(resumeEnd - resumeStart).count(), WbVst::kResumeWaitMs - 2);
    EXPECT_LT(std::chrono::duration_cast<ms>(resumeEnd - resumeStart).count(), 10 * WbVst::kResumeWaitMs);
    EXPECT_TRUE(h.vst->IsActive());
    TestPatchDsp::hold = false;
    audio.join();

    TestPatchDsp* patch = h.Patch();
    patch->midiIn.clear();
    Channels in = Ramp(2, 64, 0.3f), out(2, std::vector<float>(64, 0.0f));
    h.Process(in, out);
    EXPECT_EQ(out, in) << "the same engine plays on";
    EXPECT_EQ(h.vst->Application().GetEngine(), engine);
    ASSERT_EQ(patch->midiIn.size(), 1u);
    EXPECT_EQ(patch->midiIn[0].bytes, (std::vector<uint8_t>{0xB0, 0x7B, 0x00}));
    // Sent once: the following block carries nothing more.
    h.Process(in, out);
    EXPECT_EQ(patch->midiIn.size(), 1u);
}

// A root made of catalogue modules, built into an engine by the document's
// own graph build: its audio input feeds its output through a one-input
// adder, and its MIDI input feeds its MIDI output through a MIDI adder.
ShellProject PassThroughProject() {
    ShellProject project;
    project.buildRoot = [](CContainer& root) {
        CUG* io = root.FindOrCreateIOModule();
        auto add = [&root](const char16_t* type) {
            CUG* module = ModuleRegistry::Instance().CreateDocumentObject(CString(type));
            root.AddWire(module);
            module->Init(false);
            return module;
        };
        CUG* audio = add(u"Float Adder2");
        root.CreateWire(io->FindSpareIOPlug(), audio->FindPlugByName(CString(u"In")));
        root.CreateWire(audio->FindPlugByName(CString(u"Out")), io->FindSpareIOPlug());
        CUG* midi = add(u"MIDI Adder2");
        root.CreateWire(io->FindSpareIOPlug(), midi->FindNthPlug(0, 2, 0));
        root.CreateWire(midi->FindNthPlug(1, 2, 0), io->FindSpareIOPlug());
    };
    return project;
}

TEST(WbVstThroughTheDocumentGraph, AudioPassesBitExactAndMidiComesBack) {
    ShellHarness h(PassThroughProject());
    ASSERT_NE(h.effect, nullptr);
    EXPECT_EQ(h.effect->numInputs, 1);
    EXPECT_EQ(h.effect->numOutputs, 1);
    char text[64];
    std::strcpy(text, "receiveVstMidiEvent");
    EXPECT_EQ(h.Dispatch(effCanDo, 0, 0, text), 1);
    MessageBoxCapture boxes;
    h.Start(44100.0f, 64);
    ASSERT_TRUE(boxes.Texts().empty()) << CString(boxes.Texts()[0]).ToUtf8();
    ASSERT_TRUE(h.vst->IsActive());
    for (int block = 0; block < 4; ++block) {
        Channels in = Ramp(1, 64, 0.1f * static_cast<float>(block));
        Channels out(1, std::vector<float>(64, 9.0f));
        h.Process(in, out, block != 2);
        if (block == 2) {
            for (int i = 0; i < 64; ++i)
                EXPECT_EQ(out[0][i], 9.0f + in[0][i]);
        } else {
            EXPECT_EQ(out, in) << "block " << block;
        }
    }
    VstMidiEvent noteOn{kVstMidiType, 24, 10, 0, 0, 0, {char(0x90), 60, 100, 0}, 0, 0, 0, 0};
    std::vector<unsigned char> block(VstEventsSize(1));
    auto* events = reinterpret_cast<VstEvents*>(block.data());
    events->numEvents = 1;
    reinterpret_cast<VstEvent**>(block.data() + offsetof(VstEvents, events))[0] = reinterpret_cast<VstEvent*>(&noteOn);
    h.Dispatch(effProcessEvents, 0, 0, events);
    h.host.eventBlocks.clear();
    Channels in = Ramp(1, 64, 0.0f), out = Ramp(1, 64, 0.0f);
    h.Process(in, out);
    ASSERT_EQ(h.host.eventBlocks.size(), 1u);
    ASSERT_EQ(h.host.eventBlocks[0].size(), 1u);
    EXPECT_EQ(h.host.eventBlocks[0][0].deltaFrames, 10);
    EXPECT_EQ(h.host.eventBlocks[0][0].bytes, (std::vector<uint8_t>{0x90, 60, 100, 0}));
}

TEST(WbVstMidiOut, MessagesLeaveWithTheirBlockAndJoinWhenTheyWrap) {
    ShellHarness h;
    h.Start();
    MidiRingBuffer ring(ug_vst_out::kMidiRingSize);
    // A note at sample 100 of a 64-sample block starting at 1000 waits for
    // the block that holds it.
    const uint8_t note[2] = {0xC0, 7};
    ASSERT_TRUE(ring.Write(1100, note, 2));
    h.vst->SendMidiToHost(ring, 1000, 64);
    EXPECT_FALSE(ring.IsEmpty());
    EXPECT_EQ(h.vst->OutgoingEvents().Count(), 0); // an empty list, not nothing
    h.vst->SendMidiToHost(ring, 1064, 64);
    EXPECT_TRUE(ring.IsEmpty());
    ASSERT_EQ(h.vst->OutgoingEvents().Count(), 1);
    const auto* m = reinterpret_cast<const VstMidiEvent*>(h.vst->OutgoingEvents().At(0));
    EXPECT_EQ(m->deltaFrames, 36);
    EXPECT_EQ(std::vector<uint8_t>(m->midiData, m->midiData + 4), (std::vector<uint8_t>{0xC0, 7, 0xFF, 0}));

    // 900 bytes read away leave the write position near the end: a SysEx
    // message of 300 bytes then wraps, far longer than 64 bytes.
    std::vector<uint8_t> filler(900, 0x01);
    filler[0] = 0xF0;
    ASSERT_TRUE(ring.Write(2000, filler.data(), 900));
    h.vst->SendMidiToHost(ring, 2000, 64);
    std::vector<uint8_t> sysex(300);
    for (size_t i = 0; i < sysex.size(); ++i)
        sysex[i] = static_cast<uint8_t>(i & 0x7F);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    ASSERT_TRUE(ring.Write(2070, sysex.data(), 300));
    const uint8_t after[3] = {0x80, 64, 0};
    ASSERT_TRUE(ring.Write(2071, after, 3));
    h.vst->SendMidiToHost(ring, 2064, 64);
    ASSERT_EQ(h.vst->OutgoingEvents().Count(), 2);
    const auto* s = reinterpret_cast<const VstMidiSysexEvent*>(h.vst->OutgoingEvents().At(0));
    EXPECT_EQ(s->type, kVstSysExType);
    EXPECT_EQ(s->deltaFrames, 6);
    ASSERT_EQ(s->dumpBytes, 300);
    EXPECT_EQ(std::vector<uint8_t>(s->sysexDump, s->sysexDump + 300), sysex);
    EXPECT_EQ(h.vst->OutgoingEvents().At(1)->deltaFrames, 7);
}

} // namespace

namespace {

TEST(WbVstProcessing, CloseWaitsForARunningBlockBeforeTheEngineGoes) {
    auto h = std::make_unique<ShellHarness>();
    h->Start(44100.0f, 64);
    std::atomic<bool> timedOut{false};
    const MessageBoxSink previous = SetMessageBoxSink([&](std::u16string_view, std::u16string_view text, uint32_t) {
        if (text == u"Timeout during suspend()")
            timedOut = true;
        return IDOK;
    });
    TestPatchDsp::hold = true;
    std::thread audio([&] {
        Channels in = Ramp(2, 64, 0.0f), out = Ramp(2, 64, 0.0f);
        h->Process(in, out);
    });
    while (!TestPatchDsp::inside.load())
        std::this_thread::yield();
    std::atomic<bool> closed{false};
    std::thread host([&] {
        h->Dispatch(effClose);
        h->effect = nullptr;
        closed = true;
    });
    while (!timedOut.load())
        std::this_thread::yield();
    // Suspend gave up; the close still waits for the block, which runs on
    // an engine that must still be there when it is let go.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(closed.load());
    TestPatchDsp::hold = false;
    audio.join();
    host.join();
    EXPECT_TRUE(closed.load());
    SetMessageBoxSink(previous);
}

} // namespace

namespace {

TEST(WbVstProcessing, ABlockLeftByAnExceptionIsNotWaitedFor) {
    ShellHarness h(PassThroughProject());
    ASSERT_NE(h.effect, nullptr);
    h.Start(44100.0f, 64);
    h.host.throwOnEvents = true;
    VstMidiEvent noteOn{kVstMidiType, 24, 3, 0, 0, 0, {char(0x90), 60, 100, 0}, 0, 0, 0, 0};
    std::vector<unsigned char> block(VstEventsSize(1));
    auto* events = reinterpret_cast<VstEvents*>(block.data());
    events->numEvents = 1;
    reinterpret_cast<VstEvent**>(block.data() + offsetof(VstEvents, events))[0] = reinterpret_cast<VstEvent*>(&noteOn);
    h.Dispatch(effProcessEvents, 0, 0, events);
    Channels in = Ramp(1, 64, 0.0f), out = Ramp(1, 64, 0.0f);
    h.Process(in, out); // the exception stops at the interface
    ASSERT_EQ(h.host.eventBlocks.size(), 1u);
    h.host.throwOnEvents = false;
    MessageBoxCapture boxes;
    h.Dispatch(effMainsChanged, 0, 0);
    h.Dispatch(effMainsChanged, 0, 1);
    EXPECT_TRUE(boxes.Texts().empty()) << "suspend or resume waited for a call that had ended";
    in = Ramp(1, 64, 0.5f);
    h.Process(in, out);
    EXPECT_EQ(out, in);
}

} // namespace
