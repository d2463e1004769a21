// Owner-drawn visuals (window and painted) forwarding to their module, the
// self-drawing module base with its panel rectangle record, and the module
// frame of the structure view.
#include <gtest/gtest.h>

#include "controls/ctl_selfdrawing.h"
#include "controls/ctl_selfdrawing_control.h"
#include "controls/owner_drawn.h"
#include "shell/builtin_modules.h"
#include "core/cdocob.h"
#include "platform/classlib/cexception.h"
#include "platform/classlib/cfile.h"
#include "testing/doc_fixtures.h"
#include "tests/controls/widget_fixtures.h"

namespace {

// A module part that records what its visuals hand it.
class RecordingOwner : public Notifier, public hasOwnerDrawn {
public:
    // Notifier is the first base and so already constructed when hasOwnerDrawn receives `this`.
    // The flag picks the kind of visual: true gives CMyOwnerDrawn with a window, false the painted
    // CMyOwnerDrawn2.
    explicit RecordingOwner(bool window, SIZE size = SIZE{100, 100}) : hasOwnerDrawn(this, window), size_(size) {}
    void OnLButtonDown(CVisualOb* v, UINT, int32_t x, int32_t y) override { events.push_back({'D', v, x, y}); }
    void OnLButtonUp(CVisualOb* v, UINT, int32_t x, int32_t y) override { events.push_back({'U', v, x, y}); }
    void OnMouseMove(CVisualOb* v, UINT, int32_t x, int32_t y) override { events.push_back({'M', v, x, y}); }
    void OnKeyDown(CVisualOb* v, UINT key, UINT, UINT) override { events.push_back({'K', v, int32_t(key), 0}); }
    void Paint(CVisualOb* v, CDC* dc) override {
        ++paints;
        RECT r = v->GetClientRect();
        // Red is in the lowest byte here but in the third byte of the pixels read back, which is
        // why the tests expect 0xFF0000.
        dc->FillSolidRect(&r, 0x0000FF); // red
    }
    void OnVisualOpened(CVisualOb* v) override { events.push_back({'O', v, 0, 0}); }
    void OnVisualClosed(CVisualOb* v) override { events.push_back({'C', v, 0, 0}); }
    void OnVisualCreated(CVisualOb* v) override { events.push_back({'N', v, 0, 0}); }
    SIZE GetVisualSize() override { return size_; }

    // For mouse events a and b are the coordinates, for a key a is its code, and for the others
    // both are 0. The visual is stored as a bare pointer and may be gone by the time a test looks.
    struct Event {
        char kind;
        CVisualOb* visual;
        int32_t a, b;
    };
    std::vector<Event> events;
    int paints = 0;

private:
    SIZE size_;
};

class OwnerDrawn : public ::testing::Test {
protected:
    void SetUp() override { ResetWidgetGlobals(); }
    void TearDown() override { ResetWidgetGlobals(); }
    // The owners are local to the tests and so are destroyed before this root, while their visuals
    // are still in it.
    TestRoot root;
};

TEST_F(OwnerDrawn, VisualsAreOwnedObserveTheModuleAndSizeWithinItsVisualSize) {
    RecordingOwner owner(false);
    // Set before CreateVisual, because the new visual takes over some of its parent's flags at
    // that point.
    root.SetFlags(kVisKeepWidth, true);
    CVisualOb* visual = owner.CreateVisual(&root);
    ASSERT_NE(dynamic_cast<CMyOwnerDrawn2*>(visual), nullptr);
    EXPECT_EQ(visual->GetParent(), &root);
    EXPECT_TRUE(visual->HasFlags(kVisOwned));
    EXPECT_EQ(visual->GetFlags() & 0x42832u, 0x42832u); // 0x2810, 0x22 from the parent, 0x40000
    EXPECT_TRUE(owner.Contains(visual));
    // Creating reports 'N' alone; 'O' comes only with Open.
    ASSERT_EQ(owner.events.size(), 1u);
    EXPECT_EQ(owner.events[0].kind, 'N');
    // Each axis is held between 1 and the module's size by itself: 300 becomes 100 while 40 stays,
    // and 0 or -5 becomes 1.
    struct Case {
        int32_t w, h, cx, cy;
    } cases[] = {{500, 500, 100, 100}, {0, 0, 1, 1}, {40, 300, 40, 100}, {-5, 7, 1, 7}};
    for (const Case& c : cases) {
        const SIZE size = visual->CalcSize(c.w, c.h);
        EXPECT_EQ(size.cx, c.cx);
        EXPECT_EQ(size.cy, c.cy);
    }
    RecordingOwner keyboard(true, SIZE{120, 19});
    CVisualOb* window = keyboard.CreateVisual(&root);
    ASSERT_NE(dynamic_cast<CMyOwnerDrawn*>(window), nullptr);
    EXPECT_EQ(window->CalcSize(500, 500).cx, 120);
    EXPECT_EQ(window->CalcSize(500, 500).cy, 19);
}

// A visual that is destroyed has to take itself off the module's list of observers. Were it still
// listed, the last Notify would call a deleted object.
TEST_F(OwnerDrawn, DestroyingOneVisualLeavesTheOtherObserving) {
    RecordingOwner owner(false);
    CVisualOb* first = owner.CreateVisual(&root);
    CVisualOb* second = owner.CreateVisual(&root);
    EXPECT_EQ(owner.ObserverCount(), 2u);
    root.DeleteChild(first);
    EXPECT_EQ(owner.ObserverCount(), 1u);
    EXPECT_TRUE(owner.Contains(second));
    owner.Notify(kNotifyRepaint, nullptr); // reaches the survivor only
}

TEST_F(OwnerDrawn, PaintedVisualHandsDrawingMouseAndKeysToTheModule) {
    RecordingOwner owner(false);
    CVisualOb* visual = owner.CreateVisual(&root);
    visual->SetRect(RECT{0, 0, 30, 20});
    visual->Open();
    // The tile needs a paint object, and this owner was made without a window, so the visual is
    // known to be one.
    TilePainter tile(static_cast<CPaintObject*>(visual));
    EXPECT_EQ(tile.Pixel(5, 5), 0xFF0000u);
    // Drops the events from creating and opening, so that the counts and indices below start with
    // the mouse.
    owner.events.clear();
    visual->LButtonDown(0, 3, 4);
    visual->MouseMove(0, 5, 6);
    visual->LButtonUp(0, 7, 8);
    // A key reaches the module once, then the keyboard listener.
    TestRoot listener;
    struct Listener : TestRoot {
        void KeyDown(UINT key, UINT, UINT) override { keys.push_back(key); }
        std::vector<UINT> keys;
    } keyListener;
    // The input state outlives this test and the listener does not, so it is cleared right after
    // the key.
    CVisualOb::DetachedInputState().SetKeyboardListener(&keyListener);
    visual->KeyDown('A', 1, 0);
    CVisualOb::DetachedInputState().SetKeyboardListener(nullptr);
    // Exactly four: passing the key on to the listener must not bring it to the module a second
    // time.
    ASSERT_EQ(owner.events.size(), 4u);
    EXPECT_EQ(owner.events[0].kind, 'D');
    EXPECT_EQ(owner.events[0].a, 3);
    EXPECT_EQ(owner.events[1].kind, 'M');
    EXPECT_EQ(owner.events[2].kind, 'U');
    EXPECT_EQ(owner.events[3].kind, 'K');
    EXPECT_EQ(keyListener.keys, (std::vector<UINT>{'A'}));
    visual->Close();
    EXPECT_EQ(owner.events.back().kind, 'C');
}

TEST_F(OwnerDrawn, WindowVisualPaintsThroughTheModuleAndRepaintsOnRequest) {
    RecordingOwner owner(true);
    CVisualOb* visual = owner.CreateVisual(&root);
    visual->SetRect(RECT{10, 10, 60, 40});
    // The visual already observes the module, so a request can arrive before there is anything to
    // repaint.
    owner.Notify(kNotifyRepaint, nullptr); // no window yet: ignored
    // The root needs its window before the visual opens, since the visual's own window is created
    // inside it.
    root.CreateWindowFor();
    visual->Open();
    auto* window = dynamic_cast<CMyOwnerDrawn*>(visual);
    ASSERT_NE(window->GetSafeHwnd(), nullptr);
    UpdateAllWindows();
    // How often a new window is painted at first is left open. After that, one request has to lead
    // to exactly one more paint.
    EXPECT_GE(owner.paints, 1);
    const int before = owner.paints;
    owner.Notify(kNotifyRepaint, nullptr);
    UpdateAllWindows();
    EXPECT_EQ(owner.paints, before + 1);
    Surface* surface = GetWindowSurface(&root);
    ASSERT_NE(surface, nullptr);
    // The point lies inside the visual's rectangle, which starts at (10, 10). The mask drops the
    // top byte, which is not part of the colour.
    EXPECT_EQ(surface->GetPixel(20, 20) & 0xFFFFFFu, 0xFF0000u);
    // Mouse messages reach the module in the window's coordinates.
    owner.events.clear();
    // Given in the root's coordinates; less the visual's origin, (15, 12) becomes (5, 2).
    DeliverMouseEvent(&root, WM_LBUTTONDOWN, 15, 12, MK_LBUTTON);
    DeliverMouseEvent(&root, WM_LBUTTONUP, 15, 12, 0);
    ASSERT_GE(owner.events.size(), 2u);
    EXPECT_EQ(owner.events[0].kind, 'D');
    EXPECT_EQ(owner.events[0].a, 5);
    EXPECT_EQ(owner.events[0].b, 2);
    visual->Close();
    EXPECT_EQ(window->GetSafeHwnd(), nullptr);
}

// ---- self-drawing base and module frame ----------------------------------------------

struct SelfDrawing2Fixture : FixtureObject {
    // The fixture is written under the class of the real module, so reading the archive creates a
    // Ctl_SelfDrawing2 from these bytes.
    SelfDrawing2Fixture() : FixtureObject(RUNTIME_CLASS(Ctl_SelfDrawing2)), cug(RUNTIME_CLASS(CUG)) {}
    // The order is the record's format: first the part of the base class, then the four numbers of
    // the rectangle. A smaller rectInts ends the record early.
    void Write(CArchive& ar) override {
        cug.Write(ar);
        for (int i = 0; i < rectInts; ++i)
            ar << rect[i];
    }
    ModuleFixture cug;
    int32_t rect[4] = {10, 20, 110, 70};
    int rectInts = 4;
};

// Writes the fixture to memory and reads it back as a real module, which the caller then owns. The
// module types are registered first, as the record contains one.
std::unique_ptr<Ctl_SelfDrawing2> ReadSelfDrawing2(SelfDrawing2Fixture& fixture) {
    RegisterBuiltinModules();
    const auto bytes = WriteFixtureArchive([&](CArchive& ar) { ar << static_cast<CObject*>(&fixture); });
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    try {
        return std::unique_ptr<Ctl_SelfDrawing2>(
            static_cast<Ctl_SelfDrawing2*>(ar.ReadObject(RUNTIME_CLASS(Ctl_SelfDrawing2))));
    } catch (...) {
        // When reading throws, no pointer has been returned to anybody, so the objects the archive
        // has made so far are deleted here before the exception goes on to the test.
        ar.DeleteUnclaimedObjects();
        throw;
    }
}

TEST(SelfDrawing, PanelRectangleIsReadAfterTheModuleAndAShortRecordIsRefused) {
    SelfDrawing2Fixture fixture;
    std::unique_ptr<Ctl_SelfDrawing2> module = ReadSelfDrawing2(fixture);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->GetRect(kViewKindPanel), (WbRect{10, 20, 110, 70}));
    // The panel rectangle tells the module's observers once per change.
    struct Counter : Notifiable {
        // Code 35 reports a changed rectangle and carries the view kind as a number in the data
        // pointer, not as an address. Code 28 asks for a repaint.
        void OnNotify(Notifier*, int32_t code, void* data) override {
            if (code == 35)
                kinds.push_back(static_cast<int32_t>(reinterpret_cast<intptr_t>(data)));
            if (code == 28)
                ++repaints;
        }
        std::vector<int32_t> kinds;
        int repaints = 0;
    } counter;
    module->AddObserver(&counter);
    // The same rectangle the record supplied, so nobody is told.
    module->SetRect(kViewKindPanel, WbRect{10, 20, 110, 70});
    EXPECT_TRUE(counter.kinds.empty());
    module->SetRect(kViewKindPanel, WbRect{0, 0, 50, 50});
    module->SetRect(kViewKindStructure, WbRect{1, 1, 5, 5});
    EXPECT_EQ(counter.kinds, (std::vector<int32_t>{128, 256}));
    EXPECT_EQ(module->GetRect(kViewKindStructure), (WbRect{1, 1, 5, 5}));
    module->Refresh();
    EXPECT_EQ(counter.repaints, 1);
    // The counter is declared after the module and destroyed before it, so it must not stay on the
    // module's list.
    module->RemoveObserver(&counter);

    SelfDrawing2Fixture shortRecord;
    // Two of the four numbers are missing, so reading runs into the end of the file.
    shortRecord.rectInts = 2;
    EXPECT_THROW(ReadSelfDrawing2(shortRecord), CArchiveException);
}

// Ctl_SelfDrawing: the CUG record, then the panel rectangle above version 110999.
struct SelfDrawingFixture : FixtureObject {
    SelfDrawingFixture() : FixtureObject(RUNTIME_CLASS(Ctl_SelfDrawing)), cug(RUNTIME_CLASS(CUG)) {}
    void Write(CArchive& ar) override {
        cug.Write(ar);
        if (GetDocumentVersion() > 110999)
            ar << int32_t{1} << int32_t{2} << int32_t{3} << int32_t{4};
        // Shows that the reader took exactly its own record. If it read a rectangle at version
        // 110999, this number would be used up as the left edge.
        ar << int32_t{0x5A5A}; // what follows the record
    }
    ModuleFixture cug;
};

// The two versions lie on either side of the limit: 110999 leaves the rectangle empty, 111000
// reads 1, 2, 3, 4.
TEST(SelfDrawing, ControlsReadTheirPanelRectangleOnlyAboveVersion110999) {
    RegisterBuiltinModules();
    for (int32_t version : {110999, 111000}) {
        // Has to come before writing, since the fixture asks for the version as well and both
        // sides must agree on the format.
        SetDocumentVersion(version);
        SelfDrawingFixture fixture;
        const auto bytes = WriteFixtureArchive([&](CArchive& ar) { ar << static_cast<CObject*>(&fixture); });
        CMemFile file(bytes);
        CArchive ar(&file, CArchive::load);
        std::unique_ptr<Ctl_SelfDrawing> control(
            static_cast<Ctl_SelfDrawing*>(ar.ReadObject(RUNTIME_CLASS(Ctl_SelfDrawing))));
        int32_t after = 0;
        ar >> after;
        EXPECT_EQ(after, 0x5A5A) << version;
        EXPECT_EQ(control->GetRect(kViewKindPanel), version > 110999 ? (WbRect{1, 2, 3, 4}) : WbRect{}) << version;
        // Declared after the control and so destroyed first, together with the visual that
        // observes it.
        TestRoot root;
        control->CreatePanelControls(&root, nullptr);
        ASSERT_EQ(root.children.size(), 1u);
        EXPECT_TRUE(control->CDocOb::Contains(root.children.front()));
    }
    // The version is global, so later tests would otherwise go on with 111000.
    SetDocumentVersion(kCurrentDocumentVersion);
}

TEST(SelfDrawing, PanelControlsAreTheModulesOwnWindow) {
    Ctl_SelfDrawing2 module;
    TestRoot root;
    module.CreatePanelControls(&root, nullptr);
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_NE(dynamic_cast<CMyOwnerDrawn*>(root.children.front()), nullptr);
    EXPECT_TRUE(module.Contains(root.children.front()));
}

// The link works both ways: a change of the module's structure rectangle moves the frame, and
// moving the frame writes to the module. The panel rectangle belongs to another view and leaves
// the frame where it is.
TEST(ModuleFrame, FollowsItsModulesStructureRectangleOnly) {
    Ctl_SelfDrawing2 module;
    module.SetRect(kViewKindStructure, WbRect{5, 5, 50, 40});
    module.SetRect(kViewKindPanel, WbRect{0, 0, 20, 20});
    // Selected before the frame exists, so the frame has to take the state over when it is
    // constructed.
    module.SetSelected(true, false);
    TestRoot root;
    auto* frame = new Ctl_Wnd(&module, RECT{5, 5, 50, 40});
    root.AddOwnedChild(frame);
    EXPECT_TRUE(frame->HasFlags(kVisSelected));
    EXPECT_EQ(frame->GetFlags() & 0x204700u, 0x204700u);
    module.SetRect(kViewKindStructure, WbRect{15, 25, 60, 70});
    EXPECT_EQ(frame->CBorder::GetRect().left, 15);
    EXPECT_EQ(frame->CBorder::GetRect().bottom, 70);
    module.SetRect(kViewKindPanel, WbRect{100, 100, 120, 120});
    EXPECT_EQ(frame->CBorder::GetRect().left, 15);
    // Moving the frame moves the module.
    frame->SetRect(RECT{0, 0, 45, 45});
    EXPECT_EQ(module.GetRect(kViewKindStructure), (WbRect{0, 0, 45, 45}));
    EXPECT_EQ(frame->GetHint(), CString());
}

} // namespace

namespace {

// Answers as a panel view, the kind whose rectangle the group below places.
struct PanelRoot : TestRoot {
    int32_t GetViewType() override { return kViewKindPanel; }
};

TEST(SequencerGroup, PlacesItsSequencersPanelRectangleAndForgetsASequencerThatGoes) {
    PanelRoot root;
    // Held by pointer so that the test can destroy it while the group, which the root owns, lives
    // on.
    auto sequencer = std::make_unique<Ctl_SelfDrawing2>();
    auto* group = new ctl_step_seq(sequencer.get(), 3);
    root.AddOwnedChild(group);
    EXPECT_EQ(group->GetOption(), 3);
    group->Open();
    // The group observes the sequencer, and that is how it learns of the sequencer's end.
    EXPECT_TRUE(sequencer->Contains(group));
    group->SetRect(RECT{4, 5, 64, 45});
    EXPECT_EQ(sequencer->GetRect(kViewKindPanel), (WbRect{4, 5, 64, 45}));
    // The group must drop its pointer here; the SetRect that follows would otherwise write to a
    // deleted object.
    sequencer.reset();
    EXPECT_EQ(group->GetSequencer(), nullptr);
    group->SetRect(RECT{0, 0, 10, 10}); // nothing to tell any more
}

} // namespace
