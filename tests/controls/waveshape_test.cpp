// The wave-shape editors: the point list followed from the "shape" text,
// dragging points within their limits and writing the text back, the grid
// and curves painted into an off-screen surface, the formula label, and the
// records at their version gate.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "shell/builtin_modules.h"
#include "catalogue/module_registry.h"
#include "controls/cmytextlabel.h"
#include "controls/ctl_waveshape.h"
#include "gui/cgroup.h"
#include "platform/classlib/cexception.h"
#include "platform/classlib/cfile.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/messages.h"
#include "platform/gfx/surface.h"
#include "testing/sequencer_fixtures.h"
#include "tests/controls/widget_fixtures.h"

namespace {

template <typename T>
std::unique_ptr<T> NewShaper(const char16_t* typeId) {
    RegisterBuiltinModules();
    CUG* module = ModuleRegistry::Instance().CreateDocumentObject(CString(typeId));
    auto* typed = dynamic_cast<T*>(module);
    EXPECT_NE(typed, nullptr);
    if (!typed)
        delete module;
    if (typed)
        typed->Init(false);
    return std::unique_ptr<T>(typed);
}

const char16_t* const kDefaultPoints =
    u"(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)(1.0,1.0)(2.0,2.0)(3.0,3.0)(4.0,4.0)(5.0,5.0)";

class WaveShape : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWidgetGlobals();
        shaper = NewShaper<Ctl_WaveShape>(u"WaveShaper");
        ASSERT_TRUE(shaper);
        visual = shaper->CreateVisual(&root);
        visual->SetRect(RECT{0, 0, 100, 100}); // one pixel a display unit
    }
    void TearDown() override { ResetWidgetGlobals(); }
    void Drag(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        shaper->OnLButtonDown(visual, MK_LBUTTON, x0, y0);
        shaper->OnMouseMove(visual, MK_LBUTTON, x1, y1);
        shaper->OnLButtonUp(visual, 0, x1, y1);
    }

    TestRoot root;
    std::unique_ptr<Ctl_WaveShape> shaper;
    CVisualOb* visual = nullptr;
};

TEST_F(WaveShape, DefaultTextGivesTheDiagonalInDisplayUnits) {
    EXPECT_EQ(shaper->GetShapeText(), CString(kDefaultPoints));
    for (int k = 0; k < 11; ++k) {
        EXPECT_FLOAT_EQ(shaper->Points()[static_cast<size_t>(k)].x, 10.0f * k) << k;
        EXPECT_FLOAT_EQ(shaper->Points()[static_cast<size_t>(k)].y, 100.0f - 10.0f * k) << k;
    }
    EXPECT_EQ(shaper->BuildPointText(), CString(kDefaultPoints));
    // One pair changes the first point only.
    shaper->SetShapeText(CString(u"(1,2)"));
    shaper->ReloadShape();
    EXPECT_FLOAT_EQ(shaper->Points()[0].x, 60.0f);
    EXPECT_FLOAT_EQ(shaper->Points()[0].y, 30.0f);
    EXPECT_FLOAT_EQ(shaper->Points()[1].x, 10.0f);
    EXPECT_FLOAT_EQ(shaper->Points()[10].y, 0.0f);
}

TEST_F(WaveShape, DraggedPointsStayBetweenTheirNeighboursAndInsideThePlot) {
    // Point 5 at (50, 50) dragged right: one unit before point 6.
    Drag(50, 50, 200, 50);
    EXPECT_FLOAT_EQ(shaper->Points()[5].x, 59.0f);
    EXPECT_EQ(shaper->GetShapeText(),
              CString(u"(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.9,0.0)(1.0,1.0)(2.0,2.0)(3.0,3.0)"
                      u"(4.0,4.0)(5.0,5.0)"));
    EXPECT_EQ(shaper->DragIndex(), -1);
    // Point 5 dragged above the top: 5 V.
    Drag(59, 50, 59, -500);
    EXPECT_FLOAT_EQ(shaper->Points()[5].y, 0.0f);
    EXPECT_TRUE(shaper->GetShapeText().View().find(u"(0.9,5.0)") != std::u16string_view::npos);
    // Point 0 stays at x = 0 however it is dragged (the mouse moves it half
    // as far as the pointer).
    Drag(1, 98, 60, 90);
    EXPECT_FLOAT_EQ(shaper->Points()[0].x, 0.0f);
    EXPECT_FLOAT_EQ(shaper->Points()[0].y, 96.0f);
    // Point 10 stays at x = 100.
    Drag(99, 1, 20, 1);
    EXPECT_FLOAT_EQ(shaper->Points()[10].x, 100.0f);
    // A press beside every point drags nothing.
    shaper->OnLButtonDown(visual, MK_LBUTTON, 25, 5);
    EXPECT_EQ(shaper->DragIndex(), -1);
    const CString before = shaper->GetShapeText();
    shaper->OnMouseMove(visual, MK_LBUTTON, 90, 90);
    EXPECT_EQ(shaper->GetShapeText(), before);
}

TEST_F(WaveShape, PaintsTheGridAndThePointCurve) {
    Surface surface(100, 100, 32);
    surface.Fill(0x000000);
    CDC dc;
    dc.AttachSurface(&surface);
    shaper->Paint(visual, &dc);
    EXPECT_EQ(surface.GetPixel(30, 70) & 0xFFFFFF, 0x00FF00u); // the curve over the grid's diagonal
    EXPECT_EQ(surface.GetPixel(50, 20) & 0xFFFFFF, 0x006400u); // vertical axis
    EXPECT_EQ(surface.GetPixel(80, 50) & 0xFFFFFF, 0x006400u); // horizontal axis
    EXPECT_EQ(surface.GetPixel(47, 47) & 0xFFFFFF, 0x00FF00u); // point 5's box
    EXPECT_EQ(surface.GetPixel(10, 40) & 0xFFFFFF, 0x000000u);
}

// Stored points far off the plot, up to the float range, paint at once: the
// curve runs from the visible points towards them, and only its visible
// pixels are walked.
TEST_F(WaveShape, FarOffStoredPointsPaintTheVisibleCurve) {
    for (const char16_t* far : {u"(4.0,1e7)(1e7,5.0)", u"(4.0,1e38)(1e38,-1e38)"}) {
        shaper->SetShapeText(CString(u"(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)(1.0,1.0)"
                                     u"(2.0,2.0)(3.0,3.0)") +
                             CString(far));
        shaper->ReloadShape();
        Surface surface(100, 100, 32);
        surface.Fill(0x000000);
        CDC dc;
        dc.AttachSurface(&surface);
        shaper->Paint(visual, &dc);
        EXPECT_EQ(surface.GetPixel(75, 25) & 0xFFFFFF, 0x00FF00u); // between points 7 and 8
        EXPECT_EQ(surface.GetPixel(80, 5) & 0xFFFFFF, 0x00FF00u);  // from point 8 up towards point 9
        // A press far from every point finds none.
        shaper->OnLButtonDown(visual, MK_LBUTTON, 95, 95);
        EXPECT_EQ(shaper->DragIndex(), -1);
    }
}

// Whether any pixel of the area differs from the background.
bool AnyDrawn(const Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t background) {
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x)
            if ((surface.GetPixel(x, y) & 0xFFFFFF) != background)
                return true;
    return false;
}

TEST_F(WaveShape, VerticalAxisLabelsLeaveOutMinusOne) {
    visual->SetRect(RECT{0, 0, 200, 200});
    Surface surface(200, 200, 32);
    surface.Fill(0x808080);
    CDC dc;
    dc.AttachSurface(&surface);
    shaper->Paint(visual, &dc);
    // Labels start at x = 104, centred on y = 100 - c x 20 (the style's
    // character height is 12 here): 3 at y 34..46 and -3 at 154..166 are
    // drawn, -1 at 114..126 is not (the areas leave out the curve and the
    // horizontal axis's "0" above 116).
    EXPECT_TRUE(AnyDrawn(surface, 107, 37, 124, 47, 0x808080));
    EXPECT_FALSE(AnyDrawn(surface, 107, 117, 124, 127, 0x808080));
    EXPECT_TRUE(AnyDrawn(surface, 107, 157, 124, 167, 0x808080)); // -3
}

TEST(WaveShape2, DrawsTheFormulaAndAFailingFormulaFlat) {
    ResetWidgetGlobals();
    auto shaper = NewShaper<Ctl_WaveShape2>(u"WaveShaper2");
    ASSERT_TRUE(shaper);
    EXPECT_TRUE(shaper->ShowsTitleOnPanel());
    TestRoot root;
    CVisualOb* visual = shaper->CreateVisual(&root);
    visual->SetRect(RECT{0, 0, 200, 200});
    Surface surface(200, 200, 32);
    CDC dc;
    dc.AttachSurface(&surface);
    // x * x / 5 touches 5 V at x = +-5 V, 95 pixels each side of the centre.
    shaper->SetShapeText(CString(u"x * x / 5"));
    surface.Fill(0x000000);
    shaper->Paint(visual, &dc);
    EXPECT_EQ(surface.GetPixel(5, 5) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(surface.GetPixel(195, 5) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(surface.GetPixel(100, 100) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(surface.GetPixel(20, 100) & 0xFFFFFF, 0x006400u); // the axis, not the curve
    shaper->SetShapeText(CString(u"x +"));
    surface.Fill(0x000000);
    shaper->Paint(visual, &dc);
    EXPECT_EQ(surface.GetPixel(20, 100) & 0xFFFFFF, 0x00FF00u);
    // A press only selects; no point moves.
    const CString formula = shaper->GetShapeText();
    shaper->OnLButtonDown(visual, MK_LBUTTON, 100, 100);
    shaper->OnMouseMove(visual, MK_LBUTTON, 150, 150);
    EXPECT_EQ(shaper->GetShapeText(), formula);
    EXPECT_EQ(shaper->DragIndex(), -1);
    ResetWidgetGlobals();
}

TEST(WaveShape2, PanelHoldsThePlotAndTheFormulaLabel) {
    ResetWidgetGlobals();
    auto shaper = NewShaper<Ctl_WaveShape2>(u"WaveShaper2");
    ASSERT_TRUE(shaper);
    TestRoot root;
    shaper->CreatePanelControls(&root, nullptr);
    EXPECT_TRUE(root.HasFlags(0x22));
    ASSERT_EQ(root.children.size(), 1u);
    auto* stack = dynamic_cast<CGroupStack*>(root.children.front());
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->GetFlags() & 0x80914u, 0x80914u);
    ASSERT_EQ(stack->Cells().size(), 2u);
    EXPECT_NE(dynamic_cast<CMyOwnerDrawn*>(stack->Cells()[0].child), nullptr);
    auto* label = dynamic_cast<CMyTextLabel3*>(stack->Cells()[1].child);
    ASSERT_NE(label, nullptr);
    if (!shaper->GetShapeVariable())
        GTEST_SKIP() << "the shape plug has no variable in this build";
    EXPECT_EQ(label->text.GetValue(), CString(u"5 * sin(x/PI)"));
    label->text.SetValue(CString(u"x / 2"));
    EXPECT_EQ(shaper->GetShapeText(), CString(u"x / 2"));
    ResetWidgetGlobals();
}

class WaveShapeRecord : public ::testing::TestWithParam<int32_t> {
protected:
    void TearDown() override { SetDocumentVersion(kCurrentDocumentVersion); }
};

TEST_P(WaveShapeRecord, ReadsThePanelRectangleAboveVersion95270) {
    RegisterBuiltinModules();
    const int32_t version = GetParam();
    SetDocumentVersion(version);
    for (const CRuntimeClass* record : {RUNTIME_CLASS(Ctl_WaveShape), RUNTIME_CLASS(Ctl_WaveShape2)}) {
        PanelEditorFixture fixture(record, 95270);
        const auto bytes = WriteFixtureArchive([&](CArchive& ar) {
            ar << static_cast<CObject*>(&fixture);
            ar << int32_t{0x5A5A};
        });
        {
            CMemFile file(bytes);
            CArchive ar(&file, CArchive::load);
            std::unique_ptr<Ctl_WaveShape> shaper(static_cast<Ctl_WaveShape*>(ar.ReadObject(record)));
            int32_t after = 0;
            ar >> after;
            EXPECT_EQ(after, 0x5A5A) << record->m_lpszClassName;
            EXPECT_EQ(shaper->GetRect(128), version > 95270 ? (WbRect{1, 2, 101, 52}) : WbRect{});
        }
        for (size_t cut = 0; cut + 4 < bytes.size(); ++cut) {
            std::vector<BYTE> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
            CMemFile file(part);
            CArchive ar(&file, CArchive::load);
            EXPECT_THROW(
                {
                    try {
                        std::unique_ptr<CObject> object(ar.ReadObject(record));
                    } catch (...) {
                        ar.DeleteUnclaimedObjects();
                        throw;
                    }
                },
                CArchiveException)
                << cut;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, WaveShapeRecord, ::testing::Values(95270, 95271, kCurrentDocumentVersion));

} // namespace
