// The effect object seen through its record: creation and its failures, the
// construction lock, identity, channel counts, category, canDo, speaker
// arrangements and pin properties.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "core/ccontainer.h"
#include "gui/gui_side_lock.h"
#include "platform/win/message_box.h"
#include "shell/vst_entry.h"
#include "shell/wb_vst.h"
#include "testing/thread_roles.h"
#include "tests/shell/shell_fixture.h"

namespace {

// Creation asks the host for its version before anything else, and an answer of 0 ends it there:
// no effect comes back and that one question is all the host has recorded. The count is a fatal
// check because the lines after it read the first recorded call.
TEST(WbVstCreation, HostVersionZeroGivesNoEffect) {
    FakeHost host;
    host.version = 0;
    const WbVstOptions options = ShellHarness::Options(nullptr);
    EXPECT_EQ(CreateWirebloomEffect(&FakeHost::Callback, &options), nullptr);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].opcode, audioMasterVersion);
    EXPECT_EQ(host.calls[0].index, 0);
    EXPECT_EQ(host.calls[0].value, 0);
}

TEST(WbVstCreation, ReportsCountsFlagsAndIdentity) {
    ShellProject project;
    project.uniqueId = u"ab";
    // The braces fill name, stored and isPrivate in that order, so "Hidden" is stored but private.
    // The project thus has two parameters while the host's record counts one.
    project.parameters = {{u"Cutoff"}, {u"Hidden", true, true}};
    ShellHarness h(project);
    ASSERT_NE(h.effect, nullptr);
    EXPECT_EQ(h.effect->numInputs, 2);
    EXPECT_EQ(h.effect->numOutputs, 2);
    EXPECT_EQ(h.effect->numParams, 1); // the private one has no record
    EXPECT_EQ(h.effect->numPrograms, 16);
    // The identifier's characters are packed with the first in the highest byte, and a short one
    // is filled up with spaces: 'a' is 0x61, 'b' is 0x62, then 0x20 twice.
    EXPECT_EQ(h.effect->uniqueID, 0x61622020);
    EXPECT_TRUE(h.effect->flags & effFlagsProgramChunks);
    EXPECT_TRUE(h.effect->flags & effFlagsCanReplacing);
    EXPECT_TRUE(h.effect->flags & effFlagsHasEditor);
    // The project leaves its flags at 0 and mono at false, so neither of these two bits may appear
    // in the record.
    EXPECT_FALSE(h.effect->flags & effFlagsIsSynth);
    EXPECT_FALSE(h.effect->flags & effFlagsCanMono);
    // The version hosts show: 11.58.0, after the project version 115800 it plays.
    EXPECT_EQ(h.Dispatch(effGetVendorVersion), 0x0B3A00);
    // The root is switched to program 0 at construction.
    ASSERT_FALSE(h.patchManager.programCalls.empty());
    EXPECT_EQ(h.patchManager.programCalls.front(), 0);
    // The editor answers the panel size.
    ERect* rect = nullptr;
    // A failed call would leave the pointer null, so this check is fatal before the rectangle is
    // read. The size expected below is the project's default panel, 300 by 200.
    ASSERT_EQ(h.Dispatch(effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect->right, 300);
    EXPECT_EQ(rect->bottom, 200);
}

// The project's program count reaches the host when the patch has an automator. Without one the
// plug-in reports a single program, even though the project asks for 40.
TEST(WbVstCreation, ProgramCountNeedsAPatchAutomator) {
    ShellProject project;
    project.programCount = 40;
    project.automator = false;
    // The temporary harness lives until the end of the full expression, long enough for its effect
    // to be read, and is gone before the next one is built.
    EXPECT_EQ(ShellHarness(project).effect->numPrograms, 1);
    project.automator = true;
    EXPECT_EQ(ShellHarness(project).effect->numPrograms, 40);
}

// Creation has to give the construction lock back on its failure path too. If the word stayed at
// 1, the next instance would wait for it, as the two-thread test below shows.
TEST(WbVstCreation, NoEnabledPatchGivesNullAndReleasesTheLock) {
    for (const bool disabled : {true, false}) {
        ShellProject project;
        // The first pass has a root that is disabled, the second has no root at all. Both must end
        // in a null effect.
        project.noRoot = !disabled;
        project.rootDisabled = disabled;
        ShellHarness failed(project);
        EXPECT_EQ(failed.effect, nullptr);
        EXPECT_EQ(VstConstructionLockWord().load(), 0);
    }
    // A default project built after the two failures shows that they left nothing behind that
    // stops a later construction.
    ShellHarness next;
    EXPECT_NE(next.effect, nullptr);
}

TEST(WbVstCreation, TwoThreadsConstructOneAfterTheOther) {
    // Hold the lock as a construction in progress would; a second thread must
    // wait for it, then construct.
    VstConstructionLockWord().store(1);
    // The flag is atomic because this thread reads it while the other may still be running. The
    // plain pointer beside it is read after the join, which orders the two accesses.
    std::atomic<bool> done{false};
    AEffect* made = nullptr;
    std::thread other([&] {
        ShellHarness h;
        made = h.effect;
        done = true;
    });
    // Gives the second thread time to start and reach the lock, so that the check below finds it
    // waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done.load());
    // The word must be cleared before the join: the other thread waits for it, and joining first
    // would block both for good.
    VstConstructionLockWord().store(0);
    other.join();
    EXPECT_TRUE(done.load());
    // The harness that owned this effect went out of scope with the thread's function, so the
    // pointer is compared with null and not followed.
    EXPECT_NE(made, nullptr);

    // Now two real constructions compete, with no lock held by hand. Either may go first; both
    // must succeed, and the word must be 0 again once they are finished.
    std::thread a([] { EXPECT_NE(ShellHarness().effect, nullptr); });
    std::thread b([] { EXPECT_NE(ShellHarness().effect, nullptr); });
    a.join();
    b.join();
    EXPECT_EQ(VstConstructionLockWord().load(), 0);
}

TEST(WbVstIdentity, NamesAreCutToTheirBuffers) {
    ShellProject project;
    // The title has 25 characters. The answer keeps 19 of them and a terminating zero, 20 bytes in
    // all, which cuts it right after "25".
    project.title = u"A patch title of 25 chars";
    ShellHarness h(project);
    char name[64];
    // The filler makes a write beyond the limit visible: index 20 is the first byte that must
    // still hold it.
    std::memset(name, 'x', sizeof name);
    h.Dispatch(effGetEffectName, 0, 0, name);
    EXPECT_STREQ(name, "A patch title of 25");
    EXPECT_EQ(name[20], 'x'); // nothing written past the 20 bytes

    char vendor[64];
    h.Dispatch(effGetVendorString, 0, 0, vendor);
    EXPECT_EQ(std::strncmp(vendor, "Wirebloom ", 10), 0);
    EXPECT_LE(std::strlen(vendor), 31u);
    // The buffer starts with other text, so a call that answered 1 without writing anything would
    // fail the comparison.
    char product[64] = "junk";
    EXPECT_EQ(h.Dispatch(effGetProductString, 0, 0, product), 1);
    EXPECT_STREQ(product, "");

    // A vendor set in the project replaces the default text. This one has 34 characters and comes
    // back as its first 31, which with the terminating zero makes 32 bytes.
    project.vendor = u"A vendor whose name runs on and on";
    ShellHarness named(project);
    named.Dispatch(effGetVendorString, 0, 0, vendor);
    EXPECT_STREQ(vendor, "A vendor whose name runs on and");
}

// The identity and layout answers read the document, which one thread at a
// time works on: a host thread asking while another holds the GUI side waits
// for it, then answers.
TEST(WbVstIdentity, DocumentAnswersWaitForTheGuiSide) {
    ShellHarness h;
    struct Case {
        const char* name;
        int32_t opcode;
    } cases[] = {{"name", effGetEffectName},
                 {"vendor", effGetVendorString},
                 {"category", effGetPlugCategory},
                 {"can do", effCanDo},
                 {"output properties", effGetOutputProperties},
                 {"get arrangement", effGetSpeakerArrangement}};
    for (const Case& c : cases) {
        // The two flags form a handshake: holding goes up after the lock is taken, so once the
        // loop below ends the GUI side is surely held, and it stays held until release is set.
        std::atomic<bool> holding{false};
        std::atomic<bool> release{false};
        std::thread gui([&] {
            GuiSideLock lock(h.vst->GetGuiSide());
            holding = true;
            while (!release.load())
                std::this_thread::yield();
        });
        while (!holding.load())
            std::this_thread::yield();
        std::atomic<bool> answered{false};
        std::thread host([&] {
            // The one buffer has two uses: for the can-do query it carries the text being asked
            // about, for the name and vendor queries it receives the answer.
            char text[256] = "sendVstTimeInfo";
            VstPinProperties properties{};
            VstSpeakerArrangement* input = nullptr;
            void* ptr = c.opcode == effGetOutputProperties ? static_cast<void*>(&properties) : text;
            intptr_t value = 0;
            // This query returns two pointers, the input side through value and the output side
            // through ptr. The test is about waiting and not about the contents, so both may land
            // in the same variable.
            if (c.opcode == effGetSpeakerArrangement) {
                value = reinterpret_cast<intptr_t>(&input);
                ptr = &input;
            }
            h.Dispatch(c.opcode, 0, value, ptr);
            answered = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // A non-fatal check on purpose: leaving the test here would destroy two threads that are
        // still joinable, which terminates the program.
        EXPECT_FALSE(answered.load()) << c.name;
        // The release has to come before the joins, because the host thread cannot finish while
        // the other one holds the GUI side.
        release = true;
        gui.join();
        host.join();
        EXPECT_TRUE(answered.load()) << c.name;
    }
}

// Bit 0x1 of the project flags marks a synth and outranks the channel counts: the first two rows
// differ in that bit alone, with 6 outputs each. Without it, 6 outputs give the surround category
// and 2 the plain effect one.
TEST(WbVstIdentity, CategoryFollowsSynthFlagAndChannelCounts) {
    struct Case {
        int inputs, outputs;
        int32_t flags;
        intptr_t category;
    } cases[] = {
        {2, 6, 0x1, kPlugCategSynth},
        {2, 6, 0, kPlugSurroundFx},
        {2, 2, 0, kPlugCategEffect},
    };
    for (const Case& c : cases) {
        ShellProject project;
        project.inputs = c.inputs;
        project.outputs = c.outputs;
        project.midi = false;
        project.flags = c.flags;
        ShellHarness h(project);
        EXPECT_EQ(h.Dispatch(effGetPlugCategory), c.category) << c.outputs << " outputs";
        EXPECT_EQ((h.effect->flags & effFlagsIsSynth) != 0, (c.flags & 1) != 0);
    }
}

// A known text is answered 1 for yes or -1 for no, an unknown one 0. MIDI decides the first two
// texts and flag 0x8 the third. The comparison is case-sensitive, so "SendVstTimeInfo" gets 0 even
// with the flag set.
TEST(WbVstIdentity, CanDoAnswersTheThreeTextsExactly) {
    struct Case {
        bool midi;
        int32_t flags;
        const char* text;
        intptr_t answer;
    } cases[] = {
        {true, 0, "receiveVstMidiEvent", 1}, {false, 0, "receiveVstMidiEvent", -1},
        {true, 0, "sendVstMidiEvent", 1},    {false, 0, "sendVstMidiEvent", -1},
        {true, 0x8, "sendVstTimeInfo", 1},   {true, 0, "sendVstTimeInfo", -1},
        {true, 0x8, "SendVstTimeInfo", 0},   {true, 0, "offline", 0},
    };
    for (const Case& c : cases) {
        ShellProject project;
        project.midi = c.midi;
        project.flags = c.flags;
        ShellHarness h(project);
        char text[64];
        // The dispatcher takes a pointer to non-const data, so the constant text is copied into a
        // writable buffer first.
        std::strcpy(text, c.text);
        EXPECT_EQ(h.Dispatch(effCanDo, 0, 0, text), c.answer) << c.text;
    }
}

// Builds an arrangement in the caller's storage, sized by the channel count because the record's
// length varies with it, and zeroes the rest. The result points into that storage, so it is valid
// until the vector is refilled or destroyed.
VstSpeakerArrangement* Arrangement(std::vector<unsigned char>& storage, int32_t channels, int32_t type) {
    storage.assign(VstSpeakerArrangementSize(channels), 0);
    auto* a = reinterpret_cast<VstSpeakerArrangement*>(storage.data());
    a->numChannels = channels;
    a->type = type;
    return a;
}

TEST(WbVstLayout, InitialArrangementsFollowTheChannelCounts) {
    struct Case {
        int outputs;
        int32_t type;
    } cases[] = {{0, kSpeakerArrEmpty},   {1, kSpeakerArrMono},    {2, kSpeakerArrStereo}, {3, kSpeakerArr30Music},
                 {4, kSpeakerArr31Music}, {5, kSpeakerArr41Music}, {6, kSpeakerArr51}};
    for (const Case& c : cases) {
        ShellProject project;
        project.outputs = c.outputs;
        ShellHarness h(project);
        VstSpeakerArrangement* in = nullptr;
        VstSpeakerArrangement* out = nullptr;
        // The address of the input pointer travels in value and that of the output pointer in ptr.
        // The call must succeed before either is followed, since both start as null.
        ASSERT_EQ(h.Dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &out), 1);
        EXPECT_EQ(out->numChannels, c.outputs);
        EXPECT_EQ(out->type, c.type) << c.outputs;
        // The project varies its outputs and keeps the default 2 inputs, so the input side stays
        // stereo in every row.
        EXPECT_EQ(in->type, kSpeakerArrStereo);
    }
}

TEST(WbVstLayout, SpeakerArrangementsAcceptedAndRefused) {
    ShellProject project;
    project.mono = true;
    ShellHarness h(project);
    std::vector<unsigned char> a, b;
    // A mono input on a 2-input plug-in is accepted with the mono flag; the
    // 3-channel output side does not match, so the call fails.
    VstSpeakerArrangement* monoIn = Arrangement(a, 1, kSpeakerArrMono);
    VstSpeakerArrangement* wrongOut = Arrangement(b, 3, kSpeakerArr30Music);
    // The two sides are judged separately: the call as a whole fails, yet the mono input it
    // brought is kept, as the next query shows.
    EXPECT_EQ(h.Dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(monoIn), wrongOut), 0);
    VstSpeakerArrangement* in = nullptr;
    VstSpeakerArrangement* out = nullptr;
    h.Dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &out);
    EXPECT_EQ(in->numChannels, 1);  // took the host's
    EXPECT_EQ(out->numChannels, 2); // allocated afresh
    EXPECT_EQ(out->type, kSpeakerArrStereo);

    // Refilling b ends the life of the 3-channel arrangement built in it, which is not used again.
    VstSpeakerArrangement* stereo = Arrangement(b, 2, kSpeakerArrStereo);
    // With a stereo output both sides fit, so the same mono input now gives success. The line
    // after it leaves the input arrangement out, and a null side is refused.
    EXPECT_EQ(h.Dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(monoIn), stereo), 1);
    EXPECT_EQ(h.Dispatch(effSetSpeakerArrangement, 0, 0, stereo), 0);

    project.mono = false;
    // The harness copies the project when it is built, so clearing the mono flag affects this new
    // instance and not the earlier one. Here one channel on a 2-input plug-in is refused and the
    // input side stays at 2.
    ShellHarness strict(project);
    EXPECT_EQ(strict.Dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(monoIn), stereo), 0);
    strict.Dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &out);
    EXPECT_EQ(in->numChannels, 2);
}

// The value 3 is the active bit (1) plus the stereo bit (2). Pins become stereo when flag 0x2 is
// set and the output count is even: 4 outputs with the flag give 3, while 3 or 1 outputs, or 4
// without the flag, give 1.
TEST(WbVstLayout, OutputPinProperties) {
    struct Case {
        int outputs;
        int32_t flags;
        int32_t pinFlags;
    } cases[] = {{4, 0x2, 3}, {3, 0x2, 1}, {4, 0, 1}, {1, 0x2, 1}};
    for (const Case& c : cases) {
        ShellProject project;
        project.outputs = c.outputs;
        project.flags = c.flags;
        ShellHarness h(project);
        for (int i = 0; i < c.outputs; ++i) {
            VstPinProperties properties;
            // The pattern makes fields that the call leaves unwritten show up: the arrangement
            // type and the reserved bytes must come back as 0, not as 0x55.
            std::memset(&properties, 0x55, sizeof properties);
            ASSERT_EQ(h.Dispatch(effGetOutputProperties, i, 0, &properties), 1);
            EXPECT_EQ(properties.flags, c.pinFlags) << c.outputs << " outputs, pin " << i;
            EXPECT_EQ(properties.arrangementType, 0);
            // Pins are indexed from 0 but labelled from 1, so pin 0 reads "Output Channel Number
            // 1". The short label is the first seven characters of that text, trailing space
            // included.
            EXPECT_EQ(std::string(properties.label), "Output Channel Number " + std::to_string(i + 1));
            EXPECT_STREQ(properties.shortLabel, "Output ");
            EXPECT_EQ(properties.future[0], 0);
        }
        VstPinProperties past;
        // The index equal to the output count is the first one out of range, and it is answered
        // with 0.
        EXPECT_EQ(h.Dispatch(effGetOutputProperties, c.outputs, 0, &past), 0);
    }
}

#if !defined(NDEBUG) || defined(WB_THREAD_ROLE_CHECKS)
// The GUI-side host calls check their thread: reached on the audio thread (a
// block's code calling back into names, programs, chunks or the editor) they
// stop there instead of racing the GUI side.
TEST(WbVstThreadRoleDeathTest, GuiSideEntriesStopOnTheAudioThread) {
    ShellHarness h;
    WbVst& vst = *h.vst;
    AEffEditor& editor = *vst.getEditor();
    char text[kVstMaxNameLen] = "x";
    char chunk[8] = {};
    ERect* rect = nullptr;
    VstKeyCode key{};
    // Each entry name is also the start of the message expected when the call stops, so it must
    // match the text the check prints. The arguments are small dummies, as the calls should end
    // before they matter.
    const struct {
        const char* entry;
        std::function<void()> call;
    } cases[] = {
        {"getParameterName", [&] { vst.getParameterName(0, text); }},
        {"getParameterDisplay", [&] { vst.getParameterDisplay(0, text); }},
        {"getParameterLabel", [&] { vst.getParameterLabel(0, text); }},
        {"canParameterBeAutomated", [&] { vst.canParameterBeAutomated(0); }},
        {"setProgramName", [&] { vst.setProgramName(text); }},
        {"getProgramNameIndexed", [&] { vst.getProgramNameIndexed(0, 0, text); }},
        {"getProgramName", [&] { vst.getProgramName(text); }},
        {"copyProgram", [&] { vst.copyProgram(0); }},
        {"setChunk", [&] { vst.setChunk(chunk, sizeof chunk, false); }},
        {"getRect", [&] { editor.getRect(&rect); }},
        {"open", [&] { editor.open(nullptr); }},
        {"idle", [&] { editor.idle(); }},
        {"close", [&] { editor.close(); }},
        {"fxIdle", [&] { vst.fxIdle(); }},
        {"OnTimer", [&] { vst.OnTimer(); }},
        {"onKeyDown", [&] { editor.onKeyDown(key); }},
        {"onKeyUp", [&] { editor.onKeyUp(key); }},
        {"setKnobMode", [&] { editor.setKnobMode(0); }},
    };
    // A death test runs its call in a child process, so a stop there leaves this process and its
    // harness intact for the next row.
    for (const auto& c : cases)
        EXPECT_DEATH(OnAudioThread(c.call), std::string(c.entry) + " must run on the GUI side") << c.entry;
}

// The processing calls check theirs too: made from inside a GUI-side call
// (the GUI side rendering through the effect's own entry) they stop before
// the block starts.
TEST(WbVstThreadRoleDeathTest, ProcessingEntriesStopOnTheGuiSide) {
    ShellHarness h;
    WbVst& vst = *h.vst;
    float left[4] = {};
    float right[4] = {};
    // The same two 4-sample buffers serve as input and output, and the event list is zeroed, so it
    // holds no events: the calls are expected to stop on the thread check, before any of this is
    // processed.
    float* channels[] = {left, right};
    VstEvents events{};
    const struct {
        const char* entry;
        std::function<void()> call;
    } cases[] = {
        {"processReplacing", [&] { vst.processReplacing(channels, channels, 4); }},
        {"process", [&] { vst.process(channels, channels, 4); }},
        {"processEvents", [&] { vst.processEvents(&events); }},
    };
    // The mirror image of the test above: the calls are made in the GUI-side role, and the message
    // must name the audio thread as the one required.
    for (const auto& c : cases)
        EXPECT_DEATH(OnGuiSide(c.call), std::string(c.entry) + " must run on the audio thread") << c.entry;
}
#endif

} // namespace
