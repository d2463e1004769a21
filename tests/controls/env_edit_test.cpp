// The envelope editor: its segment text and the records it hands the
// multistage envelope, mouse and key editing, the context-menu commands,
// zooming and panning, painting into an off-screen surface, its archive
// record, and the envelope module playing the edited shape.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "shell/builtin_modules.h"
#include "catalogue/module_registry.h"
#include "controls/ctl_env_edit.h"
#include "gui/context_menu.h"
#include "platform/classlib/cexception.h"
#include "platform/classlib/cfile.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/cwnd.h"
#include "platform/gfx/messages.h"
#include "platform/gfx/surface.h"
#include "testing/module_bench.h"
#include "testing/sequencer_fixtures.h"
#include "tests/controls/widget_fixtures.h"

namespace {

Module_Info* EnvType() {
    RegisterBuiltinModules();
    return ModuleRegistry::Instance().Find(CString(u"Multistage Env"));
}

// The editor linked to a DSP twin as the engine links them.
class LinkedEnvEdit : public Ctl_Env_Edit {
public:
    LinkedEnvEdit() : Ctl_Env_Edit(EnvType()) {}
    ~LinkedEnvEdit() override { Unlink(); }
    void Link(ug_base* dsp) {
        dsp_ = dsp;
        dsp->SetDocumentModule(this);
    }
    void Unlink() {
        if (dsp_)
            dsp_->SetDocumentModule(nullptr);
        dsp_ = nullptr;
    }
};

class EnvEdit : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWidgetGlobals();
        visual = edit.CreateVisual(&root);
        visual->SetRect(RECT{0, 0, 300, 100}); // 100 pixels a second at first
    }
    void TearDown() override {
        SetKeyDown(VK_SHIFT, false);
        ResetWidgetGlobals();
    }
    void Drag(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        edit.OnLButtonDown(visual, MK_LBUTTON, x0, y0);
        edit.OnMouseMove(visual, MK_LBUTTON, x1, y1);
        edit.OnLButtonUp(visual, 0, x1, y1);
    }

    TestRoot root;
    LinkedEnvEdit edit;
    CVisualOb* visual = nullptr;
};

TEST_F(EnvEdit, NewModuleShowsTheDefaultShapeAndADragStoresItsText) {
    const std::vector<env_seg>& s = edit.Segments();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_FLOAT_EQ(s[0].time, 0.1f);
    EXPECT_FLOAT_EQ(s[0].level, 1.0f);
    EXPECT_FLOAT_EQ(s[1].time, 0.4f);
    EXPECT_FLOAT_EQ(s[1].level, 0.8f);
    EXPECT_FLOAT_EQ(s[2].time, 1.0f);
    EXPECT_FLOAT_EQ(s[2].level, 0.0f);
    EXPECT_EQ(edit.SustainIndex(), 1);
    EXPECT_EQ(edit.SelectedIndex(), 0);
    EXPECT_EQ(edit.GetValueText(-1), CString(u"(0.1,1.0)S(0.4,0.8)(1.0,0.0)"));

    // Point 1 sits at (40, 10): a press and release on it stores the text.
    Drag(40, 10, 40, 10);
    EXPECT_EQ(edit.SelectedIndex(), 1);
    EXPECT_EQ(edit.GetValueText(-1), CString(u"(0.100000,1.000000)S(0.400000,0.800000)(1.000000,0.000000)"));
    EXPECT_EQ(edit.GetSelectedPosition(), 1);
    EXPECT_FLOAT_EQ(edit.GetSelectedDuration(), 0.3f);
    EXPECT_FLOAT_EQ(edit.GetSelectedLevelVolts(), 8.0f);
}

TEST_F(EnvEdit, DraggingStopsAtTheNeighboursAndTheLastPointStaysAtZero) {
    // Point 1 dragged far right and up: stops at point 2's time, level 1.
    Drag(40, 10, 290, -200);
    EXPECT_FLOAT_EQ(edit.Segments()[1].time, 1.0f);
    EXPECT_FLOAT_EQ(edit.Segments()[1].level, 1.0f);
    // Point 0 dragged left of time 0 stops there.
    Drag(10, 0, -50, 0);
    EXPECT_FLOAT_EQ(edit.Segments()[0].time, 0.0f);
    // The last point (at (100, 50)) moves in time only.
    Drag(100, 50, 150, 0);
    EXPECT_FLOAT_EQ(edit.Segments()[2].time, 1.5f);
    EXPECT_FLOAT_EQ(edit.Segments()[2].level, 0.0f);
    EXPECT_EQ(edit.GetValueText(-1), edit.BuildSegmentText());
    // A move without the capture changes nothing.
    edit.OnMouseMove(visual, 0, 10, 10);
    EXPECT_FLOAT_EQ(edit.Segments()[2].time, 1.5f);
}

// A new text (a stored edit, or the panel re-reading its text after a
// program change) reaches the DSP twin without a drag or command.
TEST_F(EnvEdit, ANewTextIsHandedToTheDspSide) {
    ug_envelope_ms twin;
    edit.Link(&twin);
    struct Case {
        const char16_t* text;
        int32_t count;
        float lastLevel; // the record before the final one
    } const cases[] = {
        {u"(0.2,0.5)(0.6,0.0)", 3, 0.0f},
        {u"(0.1,1.0)S(0.4,0.8)(1.0,0.0)", 4, 0.0f},
        {u"(0.3,-0.5)", 2, -0.5f},
    };
    for (const Case& c : cases) {
        edit.SetValueText(-1, CString(c.text));
        ug_env_seg_pointer* list = edit.CurrentSegmentList();
        ASSERT_NE(list, nullptr) << CString(c.text).ToUtf8();
        ASSERT_EQ(list->count, c.count) << CString(c.text).ToUtf8();
        EXPECT_FLOAT_EQ(list->records[c.count - 2].level, c.lastLevel);
        EXPECT_EQ(list->records[c.count - 1].kind, 2);
    }
    // The panel's refresh (a program change) re-reads the text and hands it on.
    ug_env_seg_pointer* before = edit.CurrentSegmentList();
    edit.OnPanelRefresh();
    ASSERT_NE(edit.CurrentSegmentList(), before);
    EXPECT_EQ(edit.CurrentSegmentList()->count, 2);
    edit.Unlink();
}

TEST_F(EnvEdit, RecordsHandedToTheDspSide) {
    ug_envelope_ms twin;
    edit.Link(&twin);
    edit.SendToDsp();
    ug_env_seg_pointer* list = edit.CurrentSegmentList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 4);
    const ug_env_seg expected[4] = {{1.0f, 10.0f, 0}, {0.8f, 0.6667f, 1}, {0.0f, 1.3333f, 2}, {0.0f, 10.0f, 2}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(list->records[i].level, expected[i].level, 1e-4) << i;
        EXPECT_NEAR(list->records[i].rate, expected[i].rate, 1e-4) << i;
        EXPECT_EQ(list->records[i].kind, expected[i].kind) << i;
    }
    // Two points at the same time: the rate takes 0.0001 s.
    edit.SetValueText(-1, CString(u"(0.5,1.0)(0.5,0.0)"));
    edit.SendToDsp();
    list = edit.CurrentSegmentList();
    ASSERT_EQ(list->count, 3);
    EXPECT_NEAR(list->records[1].rate, 1.0f / 0.0001f, 1.0f);
    EXPECT_EQ(list->records[1].kind, 2);

    // A list the DSP side took is never freed; a replaced list nobody holds
    // goes at the next hand-over.
    edit.Unlink();
    LinkedEnvEdit fresh;
    fresh.Link(&twin);
    fresh.SendToDsp();
    ug_env_seg_pointer* first = fresh.AcquireSegmentList();
    ASSERT_EQ(first, fresh.CurrentSegmentList());
    EXPECT_EQ(first->useCount.load(), 1);
    for (int i = 0; i < 5; ++i)
        fresh.SendToDsp();
    EXPECT_EQ(fresh.HolderCount(), 2u); // the list in use and the newest
    EXPECT_EQ(first->count, 4);         // still readable
    first->useCount.fetch_sub(1);
    fresh.SendToDsp();
    EXPECT_EQ(fresh.HolderCount(), 1u);
    fresh.Unlink();
    // Without a DSP twin nothing is handed out.
    LinkedEnvEdit alone;
    alone.SendToDsp();
    EXPECT_EQ(alone.CurrentSegmentList(), nullptr);
}

// Records the items a context menu receives.
struct MenuRecorder : IContextMenuBuilder {
    int32_t Show(int32_t, int32_t, CWnd*) override { return 0; }
    void AddItem(CVisualOb*, int32_t id, const CString& text, int32_t, int32_t kind) override {
        items.push_back({id, text, kind});
    }
    void AddCommand(CVisualOb*, int32_t, const CString&, int32_t, int32_t) override {}
    void AddPopup(intptr_t, const CString&, int32_t) override {}
    struct Item {
        int32_t id;
        CString text;
        int32_t kind;
    };
    std::vector<Item> items;
};

TEST_F(EnvEdit, ContextMenuAndCommandsEditTheSegmentList) {
    MenuRecorder menu;
    edit.AddContextMenuItems(visual, &menu, 40, 10); // on the sustain point
    ASSERT_EQ(menu.items.size(), 3u);
    EXPECT_EQ(menu.items[0].id, 35057);
    EXPECT_EQ(menu.items[0].text, CString(u"Del Segment"));
    EXPECT_EQ(menu.items[1].id, 35058);
    EXPECT_EQ(menu.items[1].text, CString(u"Ins Segment"));
    EXPECT_EQ(menu.items[2].id, 35059);
    EXPECT_EQ(menu.items[2].text, CString(u"Sustain Seg"));
    EXPECT_EQ(menu.items[2].kind, kMenuChecked);
    EXPECT_EQ(edit.SelectedIndex(), 1);
    // The last point offers no delete.
    menu.items.clear();
    edit.AddContextMenuItems(visual, &menu, 100, 50);
    ASSERT_EQ(menu.items.size(), 2u);
    EXPECT_EQ(menu.items[0].id, 35058);
    EXPECT_EQ(menu.items[1].kind, kMenuPlain);

    // Insert before point 1: the midpoint of it and point 0.
    edit.SelectSegment(1);
    edit.OnCommand(35058);
    ASSERT_EQ(edit.Segments().size(), 4u);
    EXPECT_FLOAT_EQ(edit.Segments()[1].time, 0.25f);
    EXPECT_FLOAT_EQ(edit.Segments()[1].level, 0.9f);
    EXPECT_EQ(edit.SustainIndex(), 2);
    // Insert before the first point: the midpoint with time and level 0.
    edit.SelectSegment(0);
    edit.OnCommand(35058);
    EXPECT_FLOAT_EQ(edit.Segments()[0].time, 0.05f);
    EXPECT_FLOAT_EQ(edit.Segments()[0].level, 0.5f);
    // Deleting the sustain segment leaves none.
    edit.SelectSegment(3);
    edit.OnCommand(35057);
    EXPECT_EQ(edit.SustainIndex(), -1);
    EXPECT_EQ(edit.Segments().size(), 4u);
    // The sustain mark moves and toggles.
    edit.SelectSegment(1);
    edit.OnCommand(35059);
    EXPECT_EQ(edit.SustainIndex(), 1);
    edit.OnCommand(35059);
    EXPECT_EQ(edit.SustainIndex(), -1);
    // Each command's result is the stored text, so a reload keeps it.
    EXPECT_EQ(edit.GetValueText(-1), edit.BuildSegmentText());
    edit.NotifyParameterChanged(true);
    EXPECT_EQ(edit.Segments().size(), 4u);
    EXPECT_FLOAT_EQ(edit.Segments()[0].time, 0.05f);
    // Commands with nothing to act on do nothing.
    edit.SetValueText(-1, CString(u"nothing"));
    EXPECT_TRUE(edit.Segments().empty());
    for (int32_t id : {35057, 35058, 35059})
        edit.OnCommand(id);
    EXPECT_TRUE(edit.Segments().empty());
}

TEST_F(EnvEdit, KeysMoveAndSelectSegments) {
    edit.SelectSegment(1);
    edit.OnKeyDown(visual, VK_LEFT, 1, 0);
    EXPECT_FLOAT_EQ(edit.Segments()[1].time, 0.39f);
    edit.OnKeyDown(visual, VK_UP, 1, 0);
    EXPECT_FLOAT_EQ(edit.Segments()[1].level, 0.82f);
    edit.OnKeyDown(visual, VK_RIGHT, 1, 0x4000); // auto-repeat: ignored
    EXPECT_FLOAT_EQ(edit.Segments()[1].time, 0.39f);
    EXPECT_EQ(edit.GetValueText(-1), CString(u"(0.100000,1.000000)S(0.390000,0.820000)(1.000000,0.000000)"));
    edit.OnKeyDown(visual, VK_TAB, 1, 0);
    EXPECT_EQ(edit.SelectedIndex(), 2);
    edit.OnKeyDown(visual, VK_TAB, 1, 0);
    EXPECT_EQ(edit.SelectedIndex(), 2);
    SetKeyDown(VK_SHIFT, true);
    edit.OnKeyDown(visual, VK_TAB, 1, 0);
    edit.OnKeyDown(visual, VK_TAB, 1, 0);
    edit.OnKeyDown(visual, VK_TAB, 1, 0);
    EXPECT_EQ(edit.SelectedIndex(), 0);
}

TEST_F(EnvEdit, ZoomButtonsPanningAndScrollingAtTheEdges) {
    // The right half of the top-right corner zooms out, the left half in;
    // holding keeps zooming in the idle step until the release.
    edit.OnLButtonDown(visual, MK_LBUTTON, 295, 3);
    EXPECT_EQ(edit.GetRepeatMode(), Ctl_Env_Edit::kZoomOut);
    EXPECT_FLOAT_EQ(edit.VisibleDuration(), 3.3f);
    EXPECT_TRUE(edit.OnIdle());
    EXPECT_NEAR(edit.VisibleDuration(), 3.63f, 1e-5);
    edit.OnLButtonUp(visual, 0, 295, 3);
    EXPECT_FALSE(edit.OnIdle());
    edit.OnLButtonDown(visual, MK_LBUTTON, 280, 3);
    EXPECT_EQ(edit.GetRepeatMode(), Ctl_Env_Edit::kZoomIn);
    EXPECT_NEAR(edit.VisibleDuration(), 3.3f, 1e-5);
    edit.OnLButtonUp(visual, 0, 280, 3);
    // Zooming stays within its limits however long it is held.
    edit.OnLButtonDown(visual, MK_LBUTTON, 280, 3);
    for (int i = 0; i < 500; ++i)
        edit.OnIdle();
    EXPECT_GE(edit.VisibleDuration(), 0.001f);
    edit.OnLButtonUp(visual, 0, 280, 3);
    edit.OnLButtonDown(visual, MK_LBUTTON, 295, 3);
    for (int i = 0; i < 500; ++i)
        edit.OnIdle();
    EXPECT_LE(edit.VisibleDuration(), 100000.0f);
    edit.OnLButtonUp(visual, 0, 295, 3);

    // Panning: time 0 moves at most 10 pixels right of the left edge.
    LinkedEnvEdit other;
    CVisualOb* plot = other.CreateVisual(&root);
    plot->SetRect(RECT{0, 0, 300, 100});
    other.OnLButtonDown(plot, MK_LBUTTON, 200, 90);
    other.OnMouseMove(plot, MK_LBUTTON, 260, 90);
    EXPECT_FLOAT_EQ(other.ScrollOffset(), 0.1f);
    other.OnMouseMove(plot, MK_LBUTTON, 60, 90);
    EXPECT_FLOAT_EQ(other.ScrollOffset(), -1.9f);
    other.OnLButtonUp(plot, 0, 60, 90);

    // Dragging a point into the right edge scrolls while held.
    LinkedEnvEdit third;
    CVisualOb* edge = third.CreateVisual(&root);
    edge->SetRect(RECT{0, 0, 300, 100});
    third.OnLButtonDown(edge, MK_LBUTTON, 100, 50); // the last point
    third.OnMouseMove(edge, MK_LBUTTON, 295, 50);
    EXPECT_EQ(third.GetRepeatMode(), Ctl_Env_Edit::kScrollRight);
    const float time = third.Segments()[2].time;
    EXPECT_TRUE(third.OnIdle());
    EXPECT_NEAR(third.Segments()[2].time, time + 3.0f * 5.0f / 300.0f, 1e-5);
    EXPECT_NEAR(third.ScrollOffset(), -3.0f * 5.0f / 300.0f, 1e-5);
    third.OnLButtonUp(edge, 0, 295, 50);
}

TEST_F(EnvEdit, PaintsGridEnvelopeAndSelectedSegment) {
    Surface surface(300, 100, 32);
    surface.Fill(0x000000);
    CDC dc;
    dc.AttachSurface(&surface);
    edit.Paint(visual, &dc);
    const uint32_t grid = 0x006400, curve = 0x00FF00, white = 0xFFFFFF;
    EXPECT_EQ(surface.GetPixel(250, 50) & 0xFFFFFF, grid);  // time axis beyond the last point
    EXPECT_EQ(surface.GetPixel(150, 95) & 0xFFFFFF, grid);  // level axis
    EXPECT_EQ(surface.GetPixel(70, 30) & 0xFFFFFF, curve);  // from point 1 (40,10) to point 2 (100,50)
    EXPECT_EQ(surface.GetPixel(5, 25) & 0xFFFFFF, white);   // into the selected point 0
    EXPECT_EQ(surface.GetPixel(97, 47) & 0xFFFFFF, curve);  // point 2's box corner
    EXPECT_EQ(surface.GetPixel(102, 52) & 0xFFFFFF, curve); // its 6 x 6 outline
    EXPECT_EQ(surface.GetPixel(100, 53) & 0xFFFFFF, grid);  // the tick at 1 s, 4 pixels below the axis
    // The zoom buttons in the top-right corner.
    bool drawn = false;
    for (int x = 275; x < 299; ++x)
        for (int y = 1; y < 12; ++y)
            drawn = drawn || (surface.GetPixel(x, y) & 0xFFFFFF) != 0;
    EXPECT_TRUE(drawn);
    // Zoomed far in and panned far out, painting still ends.
    edit.OnLButtonDown(visual, MK_LBUTTON, 280, 3);
    for (int i = 0; i < 300; ++i)
        edit.OnIdle();
    edit.OnLButtonUp(visual, 0, 280, 3);
    edit.Paint(visual, &dc);
}

TEST(EnvEditTicks, LabelsSwitchToTwoDecimalsAbove400PixelsASecond) {
    struct Case {
        double pixelsPerSecond;
        double step;
        int64_t labelEvery;
        const char16_t* format;
    } cases[] = {
        {100.0, 0.1, 5, u"%2.1f"},   // (5 + 3) / 5 x 5
        {10.0, 0.1, 50, u"%2.1f"},   // (50 + 3) / 5 x 5
        {400.0, 0.1, 1, u"%2.1f"},   // (1 + 3) / 5 = 0: at least 1
        {401.0, 0.01, 15, u"%2.2f"}, // (12 + 3) / 5 x 5
        {5000.0, 0.01, 1, u"%2.2f"},
    };
    for (const Case& c : cases) {
        const Ctl_Env_Edit::TimeTicks ticks = Ctl_Env_Edit::TimeTicksFor(c.pixelsPerSecond);
        EXPECT_DOUBLE_EQ(ticks.step, c.step) << c.pixelsPerSecond;
        EXPECT_EQ(ticks.labelEvery, c.labelEvery) << c.pixelsPerSecond;
        EXPECT_EQ(std::u16string_view(ticks.format), std::u16string_view(c.format)) << c.pixelsPerSecond;
    }
}

class EnvEditRecord : public ::testing::TestWithParam<int32_t> {
protected:
    void TearDown() override { SetDocumentVersion(kCurrentDocumentVersion); }
};

TEST_P(EnvEditRecord, ReadsThePanelRectangleAboveVersion110999) {
    const int32_t version = GetParam();
    EnvType();
    SetDocumentVersion(version);
    PanelEditorFixture fixture(RUNTIME_CLASS(Ctl_Env_Edit), 110999);
    const auto bytes = WriteFixtureArchive([&](CArchive& ar) {
        ar << static_cast<CObject*>(&fixture);
        ar << int32_t{0x5A5A};
    });
    {
        CMemFile file(bytes);
        CArchive ar(&file, CArchive::load);
        std::unique_ptr<Ctl_Env_Edit> edit(static_cast<Ctl_Env_Edit*>(ar.ReadObject(RUNTIME_CLASS(Ctl_Env_Edit))));
        int32_t after = 0;
        ar >> after;
        EXPECT_EQ(after, 0x5A5A);
        EXPECT_EQ(edit->GetRect(128), version > 110999 ? (WbRect{1, 2, 101, 52}) : WbRect{});
        EXPECT_EQ(edit->Segments().size(), 3u);
        EXPECT_EQ(edit->SustainIndex(), 1);
    }
    for (size_t cut = 0; cut + 4 < bytes.size(); ++cut) {
        std::vector<BYTE> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        CMemFile file(part);
        CArchive ar(&file, CArchive::load);
        EXPECT_THROW(
            {
                try {
                    std::unique_ptr<CObject> object(ar.ReadObject(RUNTIME_CLASS(Ctl_Env_Edit)));
                } catch (...) {
                    ar.DeleteUnclaimedObjects();
                    throw;
                }
            },
            CArchiveException)
            << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, EnvEditRecord, ::testing::Values(110999, 111000, kCurrentDocumentVersion));

TEST(EnvEditDsp, TheEnvelopeModulePlaysTheEditedShape) {
    EnvType();
    LinkedEnvEdit edit; // the engine goes before the document
    ModuleBench bench({.sampleRate = 48000.0f, .subBlockSize = 64});
    auto& envelope = bench.Create<ug_envelope_ms>();
    edit.Link(&envelope);
    // 0.5 at 0.05 s, sustain at 0.2 from 0.1 s.
    edit.SetValueText(-1, CString(u"(0.05,0.5)S(0.1,0.2)(0.3,0.0)"));
    edit.SendToDsp();
    bench.SetAudio(bench.Pin(u"Gate"), 0, 0.5f);
    bench.Run(48000, 480);
    const std::vector<float>& out = bench.Audio(bench.Pin(u"Signal Out"));
    EXPECT_NEAR(out[1200], 0.25f, 0.01f);
    EXPECT_NEAR(out[2400], 0.5f, 0.01f);
    EXPECT_NEAR(out[24000], 0.2f, 0.01f);
    EXPECT_GT(edit.CurrentSegmentList()->useCount.load(), 0);
    edit.Unlink();
}

// An envelope that outlives its editor keeps reading the list it took, and
// that list is freed when the envelope lets go of it; a list no envelope holds
// goes with the editor. A list left behind is what LeakSanitizer reports.
TEST(EnvEditDsp, AnEnvelopeThatOutlivesItsEditorFreesItsList) {
    EnvType();
    ug_envelope_ms envelope;
    {
        LinkedEnvEdit edit;
        edit.Link(&envelope);
        edit.SetValueText(-1, CString(u"(0.2,0.5)S(0.4,0.3)(0.6,0.0)"));
        envelope.ReadSegments();
        // A newer list, never taken.
        edit.SetValueText(-1, CString(u"(0.3,-0.5)"));
        EXPECT_EQ(edit.HolderCount(), 2u);
        edit.Unlink();
    }
    EXPECT_EQ(envelope.SustainSegment(), 1);
    EXPECT_EQ(envelope.EndSegmentIndex(), 2);
}

} // namespace
