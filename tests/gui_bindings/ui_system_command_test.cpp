// The system command module: the verb and file it hands on when its trigger
// is released, how a request becomes a program and its arguments without a
// shell, and real starts of a harmless program and of a missing one.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "catalogue/plugin_folder.h"
#include "gui_bindings/ui_system_command.h"
#include "platform/win/process.h"

namespace {

class RecordingCommand : public ui_system_command {
public:
    void RunShellVerb(const CString& verb, const CString& file) override { runs.emplace_back(verb, file); }
    std::vector<std::pair<CString, CString>> runs;
};

bool WaitForEnd(int pid) {
    for (int i = 0; i < 500; ++i) {
        if (ProcessHasEnded(pid))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

TEST(UiSystemCommand, RunsOnReleaseWithTheChosenVerb) {
    RecordingCommand module;
    EXPECT_EQ(module.command.GetEnumList(), std::u16string(u",edit,explore,find,open,print,properties"));
    module.filename.Set(u"C:\\docs\\manual.pdf", nullptr);
    module.command.Set(5, nullptr);
    module.trigger.Set(true, nullptr);
    EXPECT_TRUE(module.runs.empty()); // a press runs nothing
    module.trigger.Set(false, nullptr);
    ASSERT_EQ(module.runs.size(), 1u);
    EXPECT_EQ(module.runs[0].first, CString(u"print"));
    EXPECT_EQ(module.runs[0].second, CString(u"C:\\docs\\manual.pdf")); // a drive: unchanged
    module.trigger.Set(false, nullptr);                                 // no change: nothing
    EXPECT_EQ(module.runs.size(), 1u);

    module.command.Set(0, nullptr);
    module.filename.Set(u"/usr/bin/tool", nullptr); // no extension: unchanged
    module.trigger.Set(true, nullptr);
    module.trigger.Set(false, nullptr);
    ASSERT_EQ(module.runs.size(), 2u);
    EXPECT_EQ(module.runs[1].first, CString(u""));
    EXPECT_EQ(module.runs[1].second, CString(u"/usr/bin/tool"));
}

TEST(ShellVerbArguments, NeverThroughAShell) {
    using Args = std::vector<std::string>;
    EXPECT_EQ(ShellVerbArguments(u"", u"/bin/true"), (Args{"/bin/true"}));
    EXPECT_EQ(ShellVerbArguments(u"open", u"/bin/true"), (Args{"/bin/true"}));
    // Other verbs on a program open it as a file.
    EXPECT_EQ(ShellVerbArguments(u"edit", u"/bin/true"), (Args{"xdg-open", "/bin/true"}));
    EXPECT_EQ(ShellVerbArguments(u"print", u"/tmp/page.txt"), (Args{"lp", "--", "/tmp/page.txt"}));
    // A missing program is opened as a document, never run.
    EXPECT_EQ(ShellVerbArguments(u"", u"/nonexistent/program"), (Args{"xdg-open", "/nonexistent/program"}));
    // The name stays one argument, whatever it holds.
    EXPECT_EQ(ShellVerbArguments(u"open", u"/tmp/a b; touch x"), (Args{"xdg-open", "/tmp/a b; touch x"}));
    EXPECT_EQ(ShellVerbArguments(u"open", u"\\bin\\true"), (Args{"/bin/true"}));
    // A folder is not a program.
    EXPECT_EQ(ShellVerbArguments(u"", u"/bin"), (Args{"xdg-open", "/bin"}));
    EXPECT_TRUE(ShellVerbArguments(u"open", u"").empty());
}

TEST(ShellExecuteVerb, StartsAHarmlessProgramAndRefusesNothingToRun) {
    const int pid = ShellExecuteVerb(u"", u"/bin/true");
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitForEnd(pid));
    EXPECT_EQ(ShellExecuteVerb(u"open", u""), -1);
    // A missing program goes to the desktop's opener, which may itself be
    // missing: either way nothing is run and nothing fails here.
    const int opener = ShellExecuteVerb(u"", u"/nonexistent/program");
    if (opener > 0)
        WaitForEnd(opener);
}

TEST(UiSystemCommand, FileNamesCompletedAsModuleFiles) {
    ui_system_command module; // outside a document: the rule of the application
    EXPECT_EQ(module.ResolveFile(u"readme"), CString(u"readme"));
    EXPECT_EQ(module.ResolveFile(u"notes.txt"), GetPluginDataFolder() + CString(u"notes.txt"));
    EXPECT_EQ(module.ResolveFile(u"/tmp/notes.txt"), CString(u"/tmp/notes.txt"));
    EXPECT_EQ(module.ResolveFile(u"D:\\notes.txt"), CString(u"D:\\notes.txt"));
}
