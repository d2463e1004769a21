// The instance timer across instances, the editor object (size, opening
// without a display, the panel built afresh on each open) and the about box.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "catalogue/module_registry.h"
#include "controls/ctl_keyboard.h"
#include "controls/visual_builder.h"
#include "core/ccontainer.h"
#include "types/notifier.h"
#include "gui/cwirebloom_view.h"
#include "gui/ui_timer.h"
#include "platform/gfx/cwnd.h"
#include "platform/gfx/window_backend.h"
#include "platform/win/kernel.h"
#include "platform/win/message_box.h"
#include "shell/about_box.h"
#include "shell/cwirebloom_doc_vst.h"
#include "shell/wb_vst_editor.h"
#include "tests/shell/shell_fixture.h"

namespace {

// An idle client that records, in one shared list, which instance ran.
class TaggedClient : public IdleClient {
public:
    TaggedClient(int tag, std::vector<int>& log) : tag_(tag), log_(log) {}
    bool OnIdle() override {
        log_.push_back(tag_);
        return true;
    }

private:
    int tag_;
    std::vector<int>& log_;
};

// The window layer's clock, set by the test for as long as the scope lives.
class FakeClock {
public:
    FakeClock() : now(timeGetTime()) {
        SetInputClock([this] { return now; });
    }
    ~FakeClock() { SetInputClock({}); }
    DWORD now;
};

// No display, whatever the environment of the run.
class NoDisplay {
public:
    NoDisplay() {
        if (const char* display = std::getenv("DISPLAY"))
            saved_ = display, had_ = true;
        ::unsetenv("DISPLAY");
        ShutdownWindowBackend();
    }
    ~NoDisplay() {
        if (had_)
            ::setenv("DISPLAY", saved_.c_str(), 1);
        ShutdownWindowBackend();
    }

private:
    std::string saved_;
    bool had_ = false;
};

wb_vst_editor* EditorOf(ShellHarness& h) { return static_cast<wb_vst_editor*>(h.vst->getEditor()); }

} // namespace

TEST(UiTimerTest, OneTimerRunsEveryInstanceInConstructionOrder) {
    std::vector<int> log;
    TaggedClient a(1, log), b(2, log), c(3, log);
    auto first = std::make_unique<ShellHarness>();
    auto second = std::make_unique<ShellHarness>();
    auto third = std::make_unique<ShellHarness>();
    UiTimer& timer = UiTimer::Instance();
    EXPECT_NE(timer.GetTimerId(), 0u);
    const std::vector<UiTimerClient*>& listed = timer.Instances();
    ASSERT_GE(listed.size(), 3u);
    EXPECT_EQ((std::vector<UiTimerClient*>(listed.end() - 3, listed.end())),
              (std::vector<UiTimerClient*>{first->vst, second->vst, third->vst}));
    first->vst->Application().AddIdleClient(&a);
    second->vst->Application().AddIdleClient(&b);
    third->vst->Application().AddIdleClient(&c);
    log.clear();

    timer.TimerRoutine();
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
    // Destroying the second removes only it.
    second->vst->Application().RemoveIdleClient(&b);
    UiTimerClient* gone = second->vst;
    second.reset();
    EXPECT_EQ(std::count(timer.Instances().begin(), timer.Instances().end(), gone), 0);
    log.clear();
    timer.TimerRoutine();
    EXPECT_EQ(log, (std::vector<int>{1, 3}));
    first->vst->Application().RemoveIdleClient(&a);
    third->vst->Application().RemoveIdleClient(&c);
    first.reset();
    third.reset();
    // With no instance left the timer keeps running and does nothing.
    log.clear();
    timer.TimerRoutine();
    EXPECT_TRUE(log.empty());
    EXPECT_NE(timer.GetTimerId(), 0u);
}

TEST(UiTimerTest, TheHostsIdleCallsFireItEveryPeriodOnWhicheverThreadMakesThem) {
    FakeClock clock;
    ShellHarness h;
    std::vector<int> log;
    TaggedClient client(1, log);
    h.vst->Application().AddIdleClient(&client);
    log.clear();

    // Due once a period, from effIdle or effEditIdle alike.
    clock.now += UiTimer::kPeriodMs;
    h.Dispatch(effIdle);
    const size_t afterFirst = log.size();
    EXPECT_EQ(afterFirst, 1u);
    clock.now += UiTimer::kPeriodMs / 2;
    h.Dispatch(effIdle);
    EXPECT_EQ(log.size(), afterFirst);
    clock.now += UiTimer::kPeriodMs;
    h.Dispatch(effEditIdle);
    EXPECT_EQ(log.size(), afterFirst + 1);
    // The host's UI thread need not be the one that made the plug-in.
    clock.now += UiTimer::kPeriodMs;
    std::thread([&] { h.Dispatch(effIdle); }).join();
    EXPECT_EQ(log.size(), afterFirst + 2);
    clock.now += UiTimer::kPeriodMs;
    std::thread([&] { h.Dispatch(effEditIdle); }).join();
    EXPECT_EQ(log.size(), afterFirst + 3);
    h.vst->Application().RemoveIdleClient(&client);
}

TEST(UiTimerTest, AnOfflineRenderRunsOneIdleStepPerPeriodOfAudio) {
    // wbhost renders far faster than the clock and, on its one thread, calls
    // effIdle once for each 25 ms of audio rendered: the idle steps follow
    // the audio as in a real-time run, also with blocks longer than a
    // period. The window layer's clock stands still, so its timer adds none.
    FakeClock clock;
    constexpr int64_t kPeriods = 40;
    const int64_t period = static_cast<int64_t>(std::ceil(44100.0 * UiTimer::kPeriodMs / 1000.0));
    for (int block : {512, 4096}) {
        SCOPED_TRACE(block);
        ShellHarness h;
        h.Start(44100.0f, block);
        std::vector<int> log;
        TaggedClient client(1, log);
        h.vst->Application().AddIdleClient(&client);
        log.clear();
        std::vector<std::vector<float>> in(2, std::vector<float>(static_cast<size_t>(block)));
        std::vector<std::vector<float>> out = in;
        int64_t nextIdle = period;
        for (int64_t done = 0; done < kPeriods * period;) {
            h.Process(in, out);
            done += block;
            for (; done >= nextIdle && nextIdle <= kPeriods * period; nextIdle += period)
                h.Dispatch(effIdle);
        }
        EXPECT_EQ(log.size(), static_cast<size_t>(kPeriods));
        h.vst->Application().RemoveIdleClient(&client);
    }
}

TEST(EditorTest, SizeFromThePanelAndOpeningWithoutADisplayFailsCleanly) {
    ShellProject project;
    project.panelWidth = 400;
    project.panelHeight = 300;
    ShellHarness h(project);
    ERect* rect = nullptr;
    ASSERT_EQ(h.Dispatch(effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->bottom, 300);
    EXPECT_EQ(rect->right, 400);
    wb_vst_editor* editor = EditorOf(h);
    const RECT viewRect = editor->GetView().GetRect();
    EXPECT_EQ(viewRect.right, 400);
    EXPECT_EQ(viewRect.bottom, 300);
    EXPECT_EQ(editor->GetView().GetDocOb(), static_cast<CDocOb*>(h.Root()));

    NoDisplay noDisplay;
    MessageBoxCapture boxes;
    int fakeWindow = 0;
    EXPECT_EQ(h.Dispatch(effEditOpen, 0, 0, &fakeWindow), 0);
    EXPECT_EQ(h.Dispatch(effEditOpen, 0, 0, nullptr), 0);
    EXPECT_FALSE(editor->isOpen());
    EXPECT_EQ(editor->GetView().GetSafeHwnd(), nullptr);
    EXPECT_EQ(boxes.Texts().size(), 2u);
    for (const auto& text : boxes.Texts())
        EXPECT_FALSE(text.empty());
    // Closing an editor that never opened is harmless; idle still pumps.
    EXPECT_EQ(h.Dispatch(effEditClose), 1);
    EXPECT_EQ(h.Dispatch(effEditIdle), 1);
}

TEST(EditorTest, EachOpenOfTheViewBuildsThePanelAfresh) {
    ShellProject project;
    project.panelWidth = 400;
    project.panelHeight = 300;
    ShellHarness h(project);
    CWirebloomViewVST& view = EditorOf(h)->GetView();
    EXPECT_TRUE(view.HasFlags(kVisPanelWithoutScroller));
    EXPECT_EQ(view.GetViewType(), 128);
    for (int round = 0; round < 2; ++round) {
        // What the editor's open does once it has the host's window; here the
        // window is a top window of the layer, off screen.
        BuildViewContents(h.Root(), &view);
        view.Open();
        ASSERT_NE(view.GetSafeHwnd(), nullptr);
        RECT client{};
        view.CWnd::GetClientRect(&client);
        EXPECT_EQ(client.right - client.left, 400);
        EXPECT_EQ(client.bottom - client.top, 300);
        EXPECT_EQ(view.GetRectInParent().left, 0);
        EXPECT_EQ(view.GetRectInParent().top, 0);
        EXPECT_TRUE(view.IsOpen());
        // The first round marks its panel; the second must not find the mark
        // (a deleted panel's address may well come back for the new one).
        CVisualOb* panel = view.GetChild();
        ASSERT_NE(panel, nullptr) << round;
        EXPECT_FALSE(panel->HasFlags(kVisSelected)) << round << ": the panel of the last open is still there";
        panel->SetFlags(kVisSelected, true);
        view.Close();
        view.DeleteOwnedChildren();
        EXPECT_EQ(view.GetSafeHwnd(), nullptr);
        EXPECT_EQ(view.GetChild(), nullptr);
        EXPECT_TRUE(view.GetShownModules().empty());
    }
}

// Two instances' editors open at once, each showing a panel keyboard, which
// listens to the keys of its editor: each editor's keys play its own
// instance's keyboard, never the other one's, and closing one editor leaves
// the other's keyboard listening.
TEST(EditorTest, TwoInstancesEditorsEachPlayTheirOwnKeyboard) {
    std::vector<Ctl_Keyboard2*> keyboards;
    ShellProject project;
    project.buildRoot = [&keyboards](CContainer& root) {
        CUG* module = ModuleRegistry::Instance().CreateDocumentObject(CString(u"KeyBoard"));
        ASSERT_NE(module, nullptr);
        root.AddWire(module);
        module->Init(false);
        keyboards.push_back(dynamic_cast<Ctl_Keyboard2*>(module));
    };
    ShellHarness a(project);
    ShellHarness b(project);
    ASSERT_EQ(keyboards.size(), 2u);
    ASSERT_NE(keyboards[0], nullptr);
    ASSERT_NE(keyboards[1], nullptr);
    a.Start();
    b.Start();
    CWirebloomViewVST& viewA = EditorOf(a)->GetView();
    CWirebloomViewVST& viewB = EditorOf(b)->GetView();
    for (CWirebloomViewVST* view : {&viewA, &viewB}) {
        BuildViewContents(view == &viewA ? a.Root() : b.Root(), view);
        view->Open();
    }
    CVisualOb* listenerA = viewA.GetInputState().GetKeyboardListener();
    CVisualOb* listenerB = viewB.GetInputState().GetKeyboardListener();
    ASSERT_NE(listenerA, nullptr);
    ASSERT_NE(listenerB, nullptr);
    EXPECT_EQ(listenerA->GetEditorView(), static_cast<CWirebloomViewBase*>(&viewA));
    EXPECT_EQ(listenerB->GetEditorView(), static_cast<CWirebloomViewBase*>(&viewB));

    // 'Z' plays the lowest note, 'X' the next white one.
    const int32_t z = Ctl_Keyboard2::KeyToNote('Z');
    const int32_t x = Ctl_Keyboard2::KeyToNote('X');
    viewA.OnKeyDown('Z', 1, 0);
    viewB.OnKeyDown('X', 1, 0);
    EXPECT_TRUE(keyboards[0]->IsKeyDown(z));
    EXPECT_FALSE(keyboards[0]->IsKeyDown(x));
    EXPECT_TRUE(keyboards[1]->IsKeyDown(x));
    EXPECT_FALSE(keyboards[1]->IsKeyDown(z));
    viewA.OnKeyUp('Z', 1, 0);
    viewB.OnKeyUp('X', 1, 0);

    viewA.Close();
    viewA.DeleteOwnedChildren();
    EXPECT_EQ(viewA.GetInputState().GetKeyboardListener(), nullptr);
    viewB.OnKeyDown('Z', 1, 0);
    EXPECT_TRUE(keyboards[1]->IsKeyDown(z));
    viewB.OnKeyUp('Z', 1, 0);
    viewB.Close();
    viewB.DeleteOwnedChildren();
}

// The box is modal on the GUI thread: without a display its text goes
// through the message-box sink on the calling thread, and ShowAbout returns
// only when the box is done.
TEST(AboutBox, ShownModallyOnTheCallingThreadOnlyWithAText) {
    std::vector<std::u16string> texts;
    std::vector<std::thread::id> threads;
    const MessageBoxSink previous = SetMessageBoxSink([&](std::u16string_view, std::u16string_view text, uint32_t) {
        texts.emplace_back(text);
        threads.push_back(std::this_thread::get_id());
        EXPECT_EQ(RunningAboutBoxes(), 0);
        return IDOK;
    });
    ShellHarness h;
    auto* document = h.vst->Application().GetDocument();
    document->SetAboutText(CString());
    document->ShowAbout(nullptr);
    EXPECT_TRUE(texts.empty());

    document->SetAboutText(CString(u"My Synth 1.0"));
    document->ShowAbout(nullptr);
    EXPECT_EQ(texts.size(), 1u) << "ShowAbout returned before its box was done";
    document->ShowAbout(nullptr);
    EXPECT_EQ(RunningAboutBoxes(), 0);
    SetMessageBoxSink(previous);
    ASSERT_EQ(texts.size(), 2u);
    for (const auto& text : texts)
        EXPECT_EQ(text, u"My Synth 1.0\r\n\r\nVST Plugin Technology by Steinberg");
    for (const std::thread::id thread : threads)
        EXPECT_EQ(thread, std::this_thread::get_id());
}
