// Thread roles: scopes nest and restore, each thread has its own role, and a
// tag check passes on a thread without a role and stops a call made on the
// wrong one.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/classlib/cfile.h"
#include "platform/threads/thread_role.h"
#include "platform/win/file_system.h"
#include "platform/win/kernel.h"
#include "platform/win/named_file.h"
#include "platform/win/process.h"

namespace {

// The check's message starts with the name of the function it sits in, and the death test below
// expects that name, so renaming one of these three helpers means changing its expected text too.
void AudioOnly() { WB_AUDIO_THREAD(); }
void GuiOnly() { WB_GUI_THREAD(); }
void NeverAudio() { WB_NOT_AUDIO_THREAD(); }

} // namespace

TEST(ThreadRole, ScopesNestAndRestoreThePreviousRole) {
    EXPECT_EQ(CurrentThreadRole(), ThreadRole::None);
    {
        ThreadRoleScope gui(ThreadRole::Gui);
        {
            ThreadRoleScope audio(ThreadRole::Audio);
            EXPECT_EQ(CurrentThreadRole(), ThreadRole::Audio);
        }
        EXPECT_EQ(CurrentThreadRole(), ThreadRole::Gui);
    }
    EXPECT_EQ(CurrentThreadRole(), ThreadRole::None);
}

TEST(ThreadRole, EachThreadHasItsOwn) {
    ThreadRoleScope gui(ThreadRole::Gui);
    // Starts as Gui, a value the new thread must not report, so the final check passes only if the
    // lambda ran and read None. The join comes before the read, so the two threads never touch the
    // variable at once.
    ThreadRole seen = ThreadRole::Gui;
    std::thread([&] { seen = CurrentThreadRole(); }).join();
    EXPECT_EQ(seen, ThreadRole::None);
}

TEST(ThreadRole, ChecksPassWithoutARoleAndOnTheirOwn) {
    // No scope is alive here, so the role is None and even AudioOnly and GuiOnly, which contradict
    // each other, both pass.
    AudioOnly();
    GuiOnly();
    NeverAudio();
    {
        ThreadRoleScope audio(ThreadRole::Audio);
        AudioOnly();
    }
    // The audio scope has closed by now. NeverAudio is therefore tried under a real role, Gui, and
    // not only under None as above.
    ThreadRoleScope gui(ThreadRole::Gui);
    GuiOnly();
    NeverAudio();
}

#if !defined(NDEBUG) || defined(WB_THREAD_ROLE_CHECKS)
// EXPECT_DEATH runs its statement in a child process, so the role set there ends with the child
// and each case starts without one. The message is a pattern searched for in what the child writes
// to stderr; dying with other text fails the case.
TEST(ThreadRoleDeathTest, ACallOnTheWrongThreadStops) {
    const struct {
        ThreadRole role;
        void (*call)();
        const char* message;
    } cases[] = {
        {ThreadRole::Gui, &AudioOnly, "AudioOnly must run on the audio thread, but was called on the GUI side"},
        {ThreadRole::Audio, &GuiOnly, "GuiOnly must run on the GUI side, but was called on the audio thread"},
        {ThreadRole::Audio, &NeverAudio, "NeverAudio must run on a thread other than the audio thread"},
    };
    for (const auto& c : cases) {
        EXPECT_DEATH(
            {
                ThreadRoleScope role(c.role);
                c.call();
            },
            c.message);
    }
}

// The platform's tagged file and process operations that the layers above
// call check their tags at the top of their bodies: each stops on the audio
// thread before it does anything.
TEST(ThreadRoleDeathTest, PlatformOperationsCalledFromAboveCheckTheirTags) {
    // The table's lambdas capture these locals by reference, so they must outlive the loop below.
    CFile file;
    NamedFileRefusal refusal = NamedFileRefusal::none;
    RecordingRefusal recordingRefusal;
    std::vector<std::uint8_t> buffer;
    const RecordingCheck anything = [](const unsigned char*, std::size_t, std::uint64_t) { return true; };
    // Holds std::function and not a plain function pointer as in the test above, because some of
    // the calls capture locals.
    const struct {
        const char* operation;
        std::function<void()> call;
    } cases[] = {
        {"OpenNamedFileForReading", [&] { OpenNamedFileForReading(file, "/nonexistent/x", refusal); }},
        {"OpenNamedFileForRecording",
         [&] {
             OpenNamedFileForRecording(file, PlaceStoredName("/nonexistent/", "x.wav"), anything, recordingRefusal);
         }},
        {"GetFileLastWriteTime", [] { GetFileLastWriteTime("/nonexistent/x"); }},
        {"StartProcess", [] { StartProcess({"/nonexistent/x"}, "/"); }},
        {"ReserveLargeBuffer", [&] { ReserveLargeBuffer(buffer, 16); }},
    };
    for (const auto& c : cases) {
        // The expected text is built from the table's name, which must match the operation's own
        // function name: "StartProcess" gives "StartProcess must run on a thread other than the
        // audio thread". A call that returns, even with an ordinary failure, does not count as a
        // death.
        EXPECT_DEATH(
            {
                ThreadRoleScope role(ThreadRole::Audio);
                c.call();
            },
            std::string(c.operation) + " must run on a thread other than the audio thread")
            << c.operation;
    }
}
#endif
