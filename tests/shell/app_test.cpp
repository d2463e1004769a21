// The application object: file paths, idle clients, messages from the DSP
// side and the shared lookup tables of one instance.
#include <gtest/gtest.h>

#include <thread>

#include "catalogue/plugin_folder.h"
#include "types/conversions.h"
#include "types/notifier.h"
#include "engine/my_msg_que_stream.h"
#include "engine/ulookup.h"
#include "gui/ui_timer.h"
#include "platform/gfx/file_dialog.h"
#include "platform/win/message_box.h"
#include "shell/cwirebloom_app.h"
#include "shell/cwirebloom_doc_vst.h"
#include "shell/vst_entry.h"
#include "tests/shell/shell_fixture.h"

namespace {

class CountingClient : public IdleClient {
public:
    explicit CountingClient(int keep) : keep_(keep) {}
    bool OnIdle() override { return ++calls < keep_; }
    void OnIdleEnded() override { ++ended; }
    int calls = 0;
    int ended = 0;

private:
    int keep_;
};

class App : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureShellRegistrations();
        app.SetLibraryPath("/nonexistent/lib.so");
        app.SetProjectLoader([](CWirebloomDocVST&, const std::string&) { return true; });
        ASSERT_TRUE(app.Init());
    }
    CWirebloomAppVST app;
};

TEST_F(App, ResolveFilePath) {
    const CString data = GetPluginDataFolder();
    struct Case {
        const char16_t* name;
        const char16_t* extension;
        CString expected;
    } cases[] = {
        {u"kick", u"wav", data + u"kick.wav"},
        {u"kick.wav", u"mid", data + u"kick.wav"},
        {u"samples\\kick", u"wav", data + u"samples\\kick.wav"},
        {u"C:\\samples\\kick.wav", u"wav", CString(u"C:\\samples\\kick.wav")},
        {u"/home/me/kick.wav", u"wav", CString(u"/home/me/kick.wav")},
        {u"kick", u"", CString(u"kick")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app.ResolveFilePath(c.name, c.extension), c.expected) << CString(c.name).ToUtf8();
}

// A document reaches the application that owns it (its file services) with
// no engine running; a document without one answers null.
// The file dialog: where it starts, what it lists, the folder it remembers
// per file type and the path it gives back (relative under the data folder;
// a bitmap only by its file name).
TEST_F(App, BrowseForFileRemembersFoldersAndShortensPathsUnderTheDataFolder) {
    const CString data = GetPluginDataFolder();
    FileDialogRequest seen;
    CString answer;
    SetFileDialogHook([&](FileDialogRequest& r) {
        seen = r;
        if (answer.IsEmpty())
            return IDCANCEL;
        r.path = answer;
        return IDOK;
    });
    struct Case {
        const char16_t* extension;
        const char16_t* path;
        CString startFolder;  // where the dialog starts
        const char16_t* name; // the file name it offers
        CString chosen;       // empty: cancelled
        CString result;
    };
    const Case cases[] = {
        // A bitmap chosen anywhere under the data folder comes back as its name.
        {u"bmp", u"", data, u"", data + u"skins/default/knob.png", u"knob.png"},
        // An empty path starts where the last bitmap was chosen.
        {u"bmp", u"", data + u"skins/default/", u"", data + u"images/back.bmp", u"back.bmp"},
        {u"bmp", u"", data + u"images/", u"", CString(), u""},
        // A relative bitmap path is looked for under the default skin.
        {u"bmp", u"knob.bmp", data + u"skins/default/", u"knob.bmp", CString(), u"knob.bmp"},
        // Other files keep their folder below the data folder.
        {u"wav", u"samples\\kick.wav", data + u"samples/", u"kick.wav", data + u"loops/beat.wav", u"loops/beat.wav"},
        {u"wav", u"", data + u"loops/", u"", CString(u"/tmp/outside.wav"), u"/tmp/outside.wav"},
        {u"wav", u"", CString(u"/tmp/"), u"", CString(), u""},
        {u"wav", u"/home/me/kick.wav", CString(u"/home/me/"), u"kick.wav", CString(), u"/home/me/kick.wav"},
    };
    for (const Case& c : cases) {
        answer = c.chosen;
        CString path = c.path;
        const int result = app.BrowseForFile(true, c.extension, path);
        const std::string label = CString(c.extension).ToUtf8() + " " + CString(c.path).ToUtf8();
        EXPECT_EQ(seen.folder, c.startFolder) << label;
        EXPECT_EQ(seen.path, CString(c.name)) << label;
        EXPECT_EQ(seen.extension, CString(c.extension)) << label;
        EXPECT_EQ(seen.alsoListed,
                  CString(c.extension) == u"bmp" ? std::vector<CString>{CString(u"png")} : std::vector<CString>{})
            << label;
        EXPECT_EQ(result, c.chosen.IsEmpty() ? 0 : 1) << label;
        EXPECT_EQ(path, CString(c.result)) << label;
    }
    SetFileDialogHook(nullptr);
}

TEST_F(App, TheDocumentReachesItsApplication) {
    CWirebloomDocVST* document = app.GetDocument();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetAudioMaster(), nullptr);
    EXPECT_EQ(document->GetDspApplication(), static_cast<IDspApplication*>(&app));
    CWirebloomDocVST alone(nullptr);
    EXPECT_EQ(alone.GetDspApplication(), nullptr);
}

TEST_F(App, IdleClientsFromEitherThread) {
    CountingClient once(1), thrice(3), fromAudio(2);
    app.AddIdleClient(&once); // its first idle call says it is done: never listed
    EXPECT_EQ(once.calls, 1);
    app.AddIdleClient(&thrice);
    app.AddIdleClient(&thrice); // called again, listed once
    EXPECT_EQ(thrice.calls, 2);
    std::thread([&] { app.AddIdleClient(&fromAudio); }).join();
    EXPECT_EQ(fromAudio.calls, 0); // only a message so far
    app.OnIdle();                  // delivers "idle" (first call), then runs the list
    EXPECT_EQ(fromAudio.calls, 2);
    EXPECT_EQ(thrice.calls, 3);
    app.OnIdle(); // both said they were done
    EXPECT_EQ(once.calls, 1);
    EXPECT_EQ(thrice.calls, 3);
    EXPECT_EQ(fromAudio.calls, 2);
}

// A client the audio thread named just before the application went (its
// "idle" message still queued, behind enough messages to push it into the
// queue's overflow), and one still listed, get a last call: an "OS Command"
// launcher whose module is gone frees itself there.
TEST(AppIdleEnd, ClientsStillQueuedOrListedGetTheirLastCall) {
    EnsureShellRegistrations();
    CountingClient queued(5), listed(5), done(1);
    {
        CWirebloomAppVST app;
        app.SetLibraryPath("/nonexistent/lib.so");
        app.SetProjectLoader([](CWirebloomDocVST&, const std::string&) { return true; });
        ASSERT_TRUE(app.Init());
        app.AddIdleClient(&listed);
        app.AddIdleClient(&done);
        std::thread([&] {
            for (int i = 0; i < 2000; ++i) {
                my_msg_que_output_stream lost(app.GetDspToGuiQueue(), 12345, FourCharCode("refr"));
                lost << int32_t{4} << int32_t{i};
                lost.Send();
            }
            EXPECT_FALSE(app.GetDspToGuiQueue().InFifoMode());
            app.AddIdleClient(&queued);
        }).join();
        EXPECT_EQ(queued.calls, 0);
    }
    EXPECT_EQ(queued.ended, 1);
    EXPECT_EQ(listed.ended, 1);
    EXPECT_EQ(done.ended, 0); // it said it was done: no longer listed
}

TEST_F(App, MessagesFromTheDspSide) {
    // A message box from the audio thread is shown at the next idle step;
    // a message for an unknown handle is dropped.
    std::thread([&] {
        my_msg_que_output_stream box(app.GetDspToGuiQueue(), -4, FourCharCode("mbox"));
        const std::u16string text = u"Wave file not found";
        box << static_cast<int32_t>(4 + 2 * text.size() + 4);
        box.WriteString(text);
        box << static_cast<int32_t>(MB_ICONWARNING);
        box.Send();
        my_msg_que_output_stream lost(app.GetDspToGuiQueue(), 12345, FourCharCode("refr"));
        lost << int32_t{0};
        lost.Send();
    }).join();
    MessageBoxCapture boxes;
    app.OnIdle();
    ASSERT_EQ(boxes.Texts(), std::vector<std::u16string>{u"Wave file not found"});
    EXPECT_EQ(boxes.Boxes()[0].flags, static_cast<uint32_t>(MB_ICONWARNING));
    EXPECT_EQ(app.GetGridSize(), 8);
}

TEST_F(App, LookupTablesAreSharedByNameWithinOneInstance) {
    LookupTable* first = nullptr;
    app.FindOrCreateLookupTable(u"osc pitch lookup", &first, 44100, false);
    ASSERT_NE(first, nullptr);
    first->filled = true;
    LookupTable* same = nullptr;
    app.FindOrCreateLookupTable(u"osc pitch lookup", &same, 44100, false);
    EXPECT_EQ(same, first);
    EXPECT_TRUE(same->filled);
    app.FindOrCreateLookupTable(u"osc pitch lookup", &same, 48000, false);
    EXPECT_EQ(same, first);
    EXPECT_FALSE(same->filled); // refilled for the new rate
    same->filled = true;
    app.FindOrCreateLookupTable(u"osc pitch lookup", &same, 48000, false);
    EXPECT_TRUE(same->filled);
    LookupTable* other = nullptr;
    app.FindOrCreateLookupTable(u"Osc Pitch Lookup", &other, 48000, true);
    EXPECT_NE(other, first);
    EXPECT_NE(dynamic_cast<ULookup_Integer*>(other), nullptr);

    // Another instance has tables of its own.
    CWirebloomAppVST second;
    LookupTable* theirs = nullptr;
    second.FindOrCreateLookupTable(u"osc pitch lookup", &theirs, 48000, false);
    EXPECT_NE(theirs, first);
    // Modules reach the same registry through the engine.
    EXPECT_EQ(&app.GetLookupTables(), &static_cast<IDspApplication&>(app).GetLookupTables());
}

TEST(AppStrings, ResourceStringsByIdAndTheDefaultVendor) {
    EXPECT_EQ(LoadResourceString(494), CString(u"VST Input"));
    EXPECT_EQ(LoadResourceString(495), CString(u"VST Output"));
    EXPECT_EQ(LoadResourceString(32829), CString());
    EXPECT_EQ(DefaultVendorText().Left(10), CString(u"Wirebloom "));
}

TEST(AppIdle, TheInstanceTimerRunsTheIdleStepOnTheGuiThread) {
    ShellHarness h;
    CountingClient client(100);
    h.vst->Application().AddIdleClient(&client);
    UiTimer::Instance().TimerRoutine();
    EXPECT_EQ(client.calls, 2);
    std::thread([&] { UiTimer::Instance().TimerRoutine(); }).join(); // not the GUI thread: nothing
    EXPECT_EQ(client.calls, 2);
    h.vst->Application().RemoveIdleClient(&client);
}

} // namespace
