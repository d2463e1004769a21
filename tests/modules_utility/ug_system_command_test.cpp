// "OS Command": when the trigger starts a command (table of trigger
// scripts), how the command line becomes arguments, and the start itself on
// the GUI thread with harmless programs.
#include "modules/utility/ug_system_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "catalogue/plugin_folder.h"
#include "types/conversions.h"
#include "platform/win/process.h"
#include "testing/module_bench.h"
#include "tests/modules_midi/pin_table.h"

namespace {

using S = ug_system_command;

// Records the sample time of every start instead of starting anything.
class RecordingCommand : public ug_system_command {
public:
    ug_base* Create() override { return new RecordingCommand; }
    std::vector<uint32_t> starts;

protected:
    void Launch() override { starts.push_back(GetClock()); }
};

TEST(OsCommand, TriggerStarts) {
    using Step = std::pair<uint32_t, float>;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<Step> steps;               // static values
        std::function<float(uint32_t)> signal; // or a streaming trigger
        std::vector<uint32_t> want;
    };
    auto square = [](uint32_t t) { return (t / 20) % 2 == 1 ? 0.5f : 0.0f; };
    const Case cases[] = {
        {"step to 5 V", {{100, 0.5f}}, nullptr, {100}},
        {"staying high starts nothing more", {{100, 0.5f}, {200, 0.6f}, {250, 0.9f}}, nullptr, {100}},
        {"between 2 V and 3 V nothing", {{100, 0.25f}, {200, 0.2f}, {250, 0.3f}}, nullptr, {}},
        {"falls below 1.67 V and rises again", {{100, 0.5f}, {200, 0.1f}, {250, 0.5f}}, nullptr, {100, 250}},
        {"2 V is not low enough to re-arm", {{100, 0.5f}, {200, 0.2f}, {250, 0.5f}}, nullptr, {100}},
        {"square wave: one start per rising edge", {}, square, {20, 60, 100, 140, 180, 220, 260}},
        {"not-a-number samples pass",
         {},
         [nan](uint32_t t) { return t >= 30 && t < 50 ? nan : (t >= 90 ? 0.5f : 0.0f); },
         {90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleBench bench({44100.0f, 32});
        auto& m = static_cast<RecordingCommand&>(bench.Install(new RecordingCommand));
        bench.SetValue(S::PN_COMMAND, 0, CString(u"/bin/true"));
        for (const Step& s : c.steps)
            bench.SetAudio(S::PN_TRIGGER, s.first, s.second);
        if (c.signal)
            bench.SetAudioStream(S::PN_TRIGGER, 0, c.signal);
        bench.Run(300, 50);
        EXPECT_EQ(m.starts, c.want);
        if (!c.signal) {
            bench.Run(100, 50);
            EXPECT_TRUE(bench.IsAsleep()); // a static trigger sleeps one sub-block after its change
        }
    }
}

// A new command text while a streaming trigger runs leaves edge detection on.
TEST(OsCommand, CommandChangeKeepsScanning) {
    ModuleBench bench({44100.0f, 32});
    auto& m = static_cast<RecordingCommand&>(bench.Install(new RecordingCommand));
    bench.SetAudioStream(S::PN_TRIGGER, 0, [](uint32_t t) { return (t / 20) % 2 == 1 ? 0.5f : 0.0f; });
    bench.SetValue(S::PN_COMMAND, 70, CString(u"/bin/false"));
    bench.Run(200, 50);
    EXPECT_EQ(m.starts, (std::vector<uint32_t>{20, 60, 100, 140, 180}));
}

TEST(OsCommand, CommandLineArguments) {
    struct Case {
        const char* line;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"/bin/true", {"/bin/true"}},
        {"  prog  a\tb  ", {"prog", "a", "b"}},
        {"prog \"a b\" c", {"prog", "a b", "c"}},
        {"prog a\"b c\"d", {"prog", "ab cd"}},
        {"prog \"\"", {"prog", ""}},
        {"prog a\\\\b", {"prog", "a\\\\b"}},
        {"prog a\\\"b", {"prog", "a\"b"}},
        {"prog a\\\\\"b c\"", {"prog", "a\\b c"}},
        {"prog $(rm -rf x); `id` | y > z", {"prog", "$(rm", "-rf", "x);", "`id`", "|", "y", ">", "z"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitCommandLine(c.line), c.want) << c.line;
}

// The GUI side of a start: the "idle" message that the trigger sent and the
// launcher it names.
system_command_launcher* TakeLauncher(ModuleBench& bench) {
    system_command_launcher* found = nullptr;
    for (const CapturedMessage& m : bench.TakeGuiMessages()) {
        if (m.handle == system_command_launcher::kApplicationHandle && m.id == FourCharCode("idle") &&
            m.payload.size() == 8) {
            int64_t reference = 0;
            std::memcpy(&reference, m.payload.data(), 8);
            found =
                static_cast<system_command_launcher*>(reinterpret_cast<IdleClient*>(static_cast<intptr_t>(reference)));
        }
    }
    return found;
}

// Calls the launcher as the application's idle step does until it asks for
// no more calls (its processes have ended).
void RunIdleUntilDone(IdleClient* launcher) {
    for (int i = 0; i < 400 && launcher->OnIdle(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        char name[] = "/tmp/wb_os_command_XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
};

// The program gets its arguments literally (no shell reads them), starts in
// the plug-in's folder, and the host's current folder stays as it was.
TEST(OsCommand, StartsOnTheGuiThreadWithLiteralArguments) {
    TempFolder dir;
    const std::string odd = (dir.path / "x y;$(z)").string();
    const std::string plain = (dir.path / "second").string();
    const std::string cwdFile = (dir.path / "cwd.txt").string();
    char before[4096];
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);
    {
        ModuleBench bench;
        auto& m = bench.Create<ug_system_command>();
        const std::string line = "/usr/bin/touch \"" + odd + "\" " + plain;
        bench.SetValue(S::PN_COMMAND, 0, CString::FromUtf8(line));
        bench.SetAudio(S::PN_TRIGGER, 100, 0.5f);
        bench.SetAudio(S::PN_TRIGGER, 200, 0.0f);
        bench.SetValue(S::PN_COMMAND, 250, CString::FromUtf8("/bin/sh -c \"pwd > '" + cwdFile + "'\""));
        bench.SetAudio(S::PN_TRIGGER, 300, 0.5f);
        bench.Run(400, 100);
        EXPECT_FALSE(std::filesystem::exists(plain)); // nothing runs on the audio thread
        system_command_launcher* launcher = TakeLauncher(bench);
        ASSERT_EQ(launcher, m.Launcher());
        RunIdleUntilDone(launcher);
        EXPECT_EQ(launcher->Started(), 2);
        EXPECT_EQ(launcher->Failed(), 0);
        EXPECT_TRUE(bench.TakeMessageBoxes().empty());
    }
    EXPECT_TRUE(std::filesystem::exists(odd));
    EXPECT_TRUE(std::filesystem::exists(plain));
    std::ifstream in(cwdFile);
    std::string cwd;
    std::getline(in, cwd);
    std::string folder = GetPluginFolder().ToUtf8();
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    EXPECT_EQ(std::filesystem::weakly_canonical(cwd), std::filesystem::weakly_canonical(folder));
    char after[4096];
    ASSERT_NE(::getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after);
}

// Commands that cannot start are ignored without a message; a program found
// along PATH starts.
TEST(OsCommand, CommandsThatCannotStart) {
    struct Case {
        const char16_t* line;
        int started;
        int failed;
    };
    const Case cases[] = {
        {u"", 0, 1},     {u"/nonexistent/program --flag", 0, 1}, {u"wb-no-such-program-anywhere", 0, 1},
        {u"true", 1, 0}, {u"/bin/true with arguments", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.line).ToUtf8());
        ModuleBench bench;
        bench.Create<ug_system_command>();
        bench.SetValue(S::PN_COMMAND, 0, CString(c.line));
        bench.SetAudio(S::PN_TRIGGER, 10, 0.5f);
        bench.Run(100, 100);
        system_command_launcher* launcher = TakeLauncher(bench);
        ASSERT_NE(launcher, nullptr);
        RunIdleUntilDone(launcher);
        EXPECT_EQ(launcher->Started(), c.started);
        EXPECT_EQ(launcher->Failed(), c.failed);
        EXPECT_TRUE(bench.TakeMessageBoxes().empty());
    }
}

// More rising edges than the launcher has slots before the GUI thread's idle
// step: the first eight start, the rest are dropped, and the module says so
// in one message box however many are dropped (and again after the backlog
// drained, no second box).
TEST(OsCommand, StartsBeyondTheWaitingSlotsAreDroppedWithOneMessage) {
    ModuleBench bench({44100.0f, 32});
    auto& m = bench.Create<ug_system_command>();
    bench.SetValue(S::PN_COMMAND, 0, CString(u"/bin/true"));
    // A rising edge every 40 samples: 12 in the first 480 samples.
    bench.SetAudioStream(S::PN_TRIGGER, 0, [](uint32_t t) { return (t / 20) % 2 == 1 ? 0.5f : 0.0f; });
    bench.Run(480, 32);
    std::vector<std::string> boxes = bench.TakeMessageBoxTexts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("8 commands are already waiting"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("dropped"), std::string::npos) << boxes[0];

    system_command_launcher* launcher = m.Launcher(); // as the "idle" message names it
    ASSERT_NE(launcher, nullptr);
    RunIdleUntilDone(launcher);
    EXPECT_EQ(launcher->Started(), system_command_launcher::kSlots);
    EXPECT_EQ(launcher->Failed(), 0);

    bench.Run(480, 32); // twelve more edges: another overflow, no second box
    EXPECT_TRUE(bench.TakeMessageBoxTexts().empty());
    RunIdleUntilDone(launcher);
    EXPECT_EQ(launcher->Started(), 2 * system_command_launcher::kSlots);
}

// The engine stops (the module goes) before the application handles the
// message: the launcher still starts what was triggered and then deletes
// itself (the sanitizer sees neither a leak nor a use after free).
TEST(OsCommand, LauncherOutlivesItsModule) {
    system_command_launcher* launcher = nullptr;
    {
        ModuleBench bench;
        bench.Create<ug_system_command>();
        bench.SetValue(S::PN_COMMAND, 0, CString(u"/bin/true"));
        bench.SetAudio(S::PN_TRIGGER, 10, 0.5f);
        bench.Run(100, 100);
        launcher = TakeLauncher(bench);
        ASSERT_NE(launcher, nullptr);
    }
    RunIdleUntilDone(launcher);
}

TEST(OsCommand, Pins) {
    ug_system_command command;
    const std::vector<ListedPin> want{
        {u"Trigger in", 0, DT_AUDIO, u"0", u"", IO_NON_LINEAR},
        {u"Command", 0, DT_TEXT, u"", u"", 0},
    };
    EXPECT_EQ(ListedPins(command), want);
}

} // namespace
