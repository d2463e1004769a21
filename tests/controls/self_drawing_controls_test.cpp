// The self-drawing panel controls: the keyboard (notes under the mouse, keys,
// latch, glissando, the notifications to its DSP twin, painting) and the
// frequency analyser display (labels, levels, grid and spectrum painting).
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "shell/builtin_modules.h"
#include "controls/ctl_freqan.h"
#include "controls/ctl_keyboard.h"
#include "core/cdocob.h"
#include "platform/classlib/cexception.h"
#include "platform/classlib/cfile.h"
#include "platform/gfx/cwnd.h"
#include "platform/gfx/messages.h"
#include "testing/control_fixtures.h"
#include "tests/controls/widget_fixtures.h"

namespace {

// A keyboard whose DSP twin is a recorder.
class RecordingKeyboard : public Ctl_Keyboard2 {
public:
    // The posts in the order they were made, each a code and a note. In the tests below code 3
    // goes with a key going down and code 4 with its release.
    std::vector<std::pair<int32_t, int32_t>> posts;
    bool engine = true;

protected:
    void PostToDsp(int32_t code, int32_t note) override { posts.emplace_back(code, note); }
    bool HasDsp() override { return engine; }
};

// A painted visual of a fixed size that hands the events to its owner.
struct KeyboardRig {
    KeyboardRig() {
        visual = keyboard.CreateVisual(&root);
        visual->SetRect(RECT{0, 0, 200, 20});
    }
    // The input state is shared and outlives the rig. If a test ended with the capture still held,
    // the next one would find a pointer to a destroyed visual.
    ~KeyboardRig() {
        if (CVisualOb::DetachedInputState().GetCapture() == visual)
            CVisualOb::DetachedInputState().SetCapture(nullptr);
    }
    TestRoot root;
    RecordingKeyboard keyboard;
    CVisualOb* visual = nullptr;
};

using Posts = std::vector<std::pair<int32_t, int32_t>>;

// An off-screen 32-bit tile with a device context on it.
struct Tile {
    Tile(int w, int h) {
        dc.CreateCompatibleDC(nullptr);
        bitmap.CreateBitmap(w, h, 1, 32, nullptr);
        old = dc.SelectObject(&bitmap);
        // The ground is a colour that no test looks for, so a pixel that was never painted cannot
        // be counted as a match.
        dc.FillSolidRect(0, 0, w, h, RGB(1, 2, 3));
    }
    // The destructor body runs before the members go. The bitmap is destroyed before the device
    // context, so it has to be deselected here.
    ~Tile() { dc.SelectObject(old); }
    // Counts the pixels of exactly this colour. The right and bottom limits are not included, so
    // 0, 0, 10, 12 covers columns 0 to 9 and rows 0 to 11.
    int Count(COLORREF colour, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += dc.GetPixel(x, y) == colour;
        return n;
    }
    CDC dc;
    CBitmap bitmap;
    CBitmap* old = nullptr;
};

} // namespace

TEST(PanelKeyboard, NotesUnderTheMouse) {
    const struct {
        // At height 20 a white key is 8 wide: x = 10 lies in the second, note 38, and x = 56
        // starts the eighth, an octave up at 48. In the upper half black keys take over, so x = 6
        // gives 37. Between 40 and 41 there is no black key, and x = 20 gives the white 40.
        int32_t w, h, x, y, note;
    } cases[] = {
        {200, 20, 3, 18, 36},
        {200, 20, 6, 2, 37},
        {200, 20, 10, 18, 38},
        {200, 20, 13, 2, 39},
        {200, 20, 20, 2, 40},
        {200, 20, 26, 18, 41},
        {200, 20, 30, 2, 42},
        {200, 20, 56, 18, 48},
        // Left of the first black key's slot the upper half reads the slot
        // before C: note 35.
        {200, 20, 0, 2, 35},
        {2000, 20, 1990, 18, 113},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ctl_Keyboard2::NoteAt(c.w, c.h, c.x, c.y), c.note) << c.x << "," << c.y;
}

TEST(PanelKeyboard, KeyCodesToNotes) {
    const struct {
        // Two rows of the keyboard are laid out like piano keys, from Z = 48 and from Q = 60, with
        // the black keys in the row above each. Letters count in either case, so 0x70, the code of
        // a small p, plays 76 like P. Keys that stand for no note give -1.
        UINT key;
        int32_t note;
    } cases[] = {{'Z', 48}, {'z', 48}, {'S', 49},  {'M', 59}, {'m', 59}, {'Q', 60}, {'2', 61},
                 {'I', 72}, {'P', 76}, {0x70, 76}, {'A', -1}, {'1', -1}, {'8', -1}, {0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(Ctl_Keyboard2::KeyToNote(c.key), c.note) << c.key;
}

TEST(PanelKeyboard, MousePlaysLatchesAndGlides) {
    {
        // Each block has its own rig, so latch and held keys start afresh.
        KeyboardRig rig;
        auto& kb = rig.keyboard;
        // The corner toggles the latch and plays nothing.
        kb.OnLButtonDown(rig.visual, 0, 3, 3);
        EXPECT_TRUE(kb.IsLatched());
        EXPECT_TRUE(kb.posts.empty());
        kb.OnLButtonDown(rig.visual, 0, 3, 3);
        EXPECT_FALSE(kb.IsLatched());

        // A press, a drag over two keys, a release.
        kb.OnLButtonDown(rig.visual, 0, 3, 18);
        // The press takes the capture, and the moves that follow play only because of it.
        EXPECT_EQ(CVisualOb::DetachedInputState().GetCapture(), rig.visual);
        kb.OnMouseMove(rig.visual, 0, 4, 18);
        kb.OnMouseMove(rig.visual, 0, 10, 18);
        kb.OnMouseMove(rig.visual, 0, 18, 18);
        kb.OnLButtonUp(rig.visual, 0, 18, 18);
        // The move to x = 4 stays on note 36 and posts nothing. On entering another key the new
        // note starts before the old one stops: 38 goes down, then 36 comes up. The release ends
        // the last note, 40.
        EXPECT_EQ(kb.posts, (Posts{{3, 36}, {3, 38}, {4, 36}, {3, 40}, {4, 38}, {4, 40}}));
        EXPECT_EQ(kb.GetLastNote(), -1);
        EXPECT_NE(CVisualOb::DetachedInputState().GetCapture(), rig.visual);
        // Moves without the capture play nothing.
        kb.posts.clear();
        kb.OnMouseMove(rig.visual, 0, 30, 18);
        EXPECT_TRUE(kb.posts.empty());
    }
    {
        KeyboardRig rig;
        auto& kb = rig.keyboard;
        // The corner click turns the latch on, so the mouse-up that follows the next press leaves
        // note 36 held.
        kb.OnLButtonDown(rig.visual, 0, 3, 3);
        kb.OnLButtonDown(rig.visual, 0, 3, 18);
        kb.OnLButtonUp(rig.visual, 0, 3, 18);
        EXPECT_TRUE(kb.IsKeyDown(36));
        kb.OnLButtonDown(rig.visual, 0, 10, 18);
        kb.OnLButtonUp(rig.visual, 0, 10, 18);
        // Clicking a held key releases it; the mouse-up releases nothing.
        kb.OnLButtonDown(rig.visual, 0, 3, 18);
        kb.OnLButtonUp(rig.visual, 0, 3, 18);
        // Three clicks make only three posts: 36 down, 38 down and, on the second click on the
        // first key, 36 up. None of the mouse-ups posts anything.
        EXPECT_EQ(kb.posts, (Posts{{3, 36}, {3, 38}, {4, 36}}));
        EXPECT_FALSE(kb.IsKeyDown(36));
        EXPECT_TRUE(kb.IsKeyDown(38));
        // Latch off releases every held key.
        kb.OnLButtonDown(rig.visual, 0, 3, 3);
        EXPECT_EQ(kb.posts.back(), (std::pair<int32_t, int32_t>{4, 38}));
        EXPECT_FALSE(kb.IsKeyDown(38));
    }
    {
        KeyboardRig rig;
        // Without an engine a press is dropped altogether: nothing is posted, and the key is not
        // marked as held either.
        rig.keyboard.engine = false;
        rig.keyboard.OnLButtonDown(rig.visual, 0, 3, 18);
        rig.keyboard.OnLButtonUp(rig.visual, 0, 3, 18);
        EXPECT_TRUE(rig.keyboard.posts.empty());
        EXPECT_FALSE(rig.keyboard.IsKeyDown(36));
    }
}

TEST(PanelKeyboard, KeysPlayWithoutModifiersAndRepeats) {
    KeyboardRig rig;
    auto& kb = rig.keyboard;
    kb.OnKeyDown(rig.visual, 'Z', 1, 0);
    // Bit 14 of the flags says that the key was already down, which is how Windows marks a repeat.
    // It must not start the note a second time.
    kb.OnKeyDown(rig.visual, 'Z', 1, 0x4000); // auto-repeat
    kb.OnKeyUp(rig.visual, 'Z', 1, 0);
    kb.OnKeyDown(rig.visual, 'z', 1, 0);
    kb.OnKeyUp(rig.visual, 'z', 1, 0);
    EXPECT_EQ(kb.posts, (Posts{{3, 48}, {4, 48}, {3, 48}, {4, 48}}));
    kb.posts.clear();
    for (UINT modifier : {VK_SHIFT, VK_CONTROL}) {
        // The key state is shared by all tests, so each modifier is put back up before the next
        // pass. While it is held, neither the press nor the release of Z posts anything.
        SetKeyDown(modifier, true);
        kb.OnKeyDown(rig.visual, 'Z', 1, 0);
        kb.OnKeyUp(rig.visual, 'Z', 1, 0);
        SetKeyDown(modifier, false);
    }
    EXPECT_TRUE(kb.posts.empty());
    // The window listens to the keyboard whoever has the focus.
    EXPECT_EQ(CVisualOb::DetachedInputState().GetKeyboardListener(), rig.visual);
}

TEST(PanelKeyboard, ReleasingTheEngineClearsTheKeysAndTheRecordHoldsThePanelRectangle) {
    KeyboardRig rig;
    // The keys are marked as held directly, without mouse or keyboard, so the release alone has to
    // clear them.
    rig.keyboard.SetNoteState(60, true);
    rig.keyboard.SetNoteState(61, true);
    rig.keyboard.ReleaseDspObject();
    EXPECT_FALSE(rig.keyboard.IsKeyDown(60));
    EXPECT_FALSE(rig.keyboard.IsKeyDown(61));

    RegisterBuiltinModules();
    for (int ints : {4, 2}) {
        ControlFixture fixture(RUNTIME_CLASS(Ctl_Keyboard2));
        // Only the right and bottom sides are set; the expected rectangle below has 0 for the
        // other two.
        fixture.panelRect[2] = 120;
        fixture.panelRect[3] = 19;
        fixture.rectInts = ints;
        const auto bytes = WriteFixtureArchive([&](CArchive& ar) { ar << static_cast<CObject*>(&fixture); });
        CMemFile file(bytes);
        CArchive ar(&file, CArchive::load);
        if (ints < 4) {
            EXPECT_THROW(
                {
                    try {
                        ar.ReadObject(RUNTIME_CLASS(Ctl_Keyboard2));
                    } catch (...) {
                        // As with the other records, objects left without an owner by the failed
                        // read are deleted before the exception goes on.
                        ar.DeleteUnclaimedObjects();
                        throw;
                    }
                },
                CArchiveException);
            continue;
        }
        std::unique_ptr<CObject> object(ar.ReadObject(RUNTIME_CLASS(Ctl_Keyboard2)));
        auto* keyboard = dynamic_cast<Ctl_Keyboard2*>(object.get());
        ASSERT_NE(keyboard, nullptr);
        EXPECT_EQ(keyboard->GetRect(128), (WbRect{0, 0, 120, 19}));
    }
}

TEST(PanelKeyboard, PaintsHeldKeysRedAndTheLatchSwitch) {
    KeyboardRig rig;
    Tile tile(200, 20);
    rig.keyboard.Paint(rig.visual, &tile.dc);
    // k = 8: the first white key spans x 0..7, the first black key x 5..10 in
    // the upper half.
    EXPECT_EQ(tile.dc.GetPixel(3, 15), RGB(255, 255, 255));
    EXPECT_EQ(tile.dc.GetPixel(0, 15), RGB(0, 0, 0));
    // Column 7 belongs to the first white key in the lower half and to the black key in the upper
    // half, so row 5 must be black here.
    EXPECT_EQ(tile.dc.GetPixel(7, 5), RGB(0, 0, 0));
    EXPECT_EQ(tile.Count(RGB(255, 0, 0), 0, 0, 200, 20), 0);
    EXPECT_GT(tile.Count(RGB(100, 100, 100), 0, 0, 10, 12), 0);

    // One white and one black key are held, so the second painting has to colour both kinds.
    rig.keyboard.SetNoteState(36, true);
    rig.keyboard.SetNoteState(37, true);
    rig.keyboard.OnLButtonDown(rig.visual, 0, 3, 3); // latch on
    rig.keyboard.Paint(rig.visual, &tile.dc);
    EXPECT_EQ(tile.dc.GetPixel(3, 15), RGB(255, 0, 0));
    EXPECT_EQ(tile.dc.GetPixel(7, 5), RGB(255, 0, 0));
    // Column 11 lies in the second white key, note 38, which is not held and must stay white.
    EXPECT_EQ(tile.dc.GetPixel(11, 15), RGB(255, 255, 255));
    // The switch in the corner was grey in the first painting and turns green with the latch on.
    EXPECT_GT(tile.Count(RGB(0, 240, 0), 0, 0, 10, 12), 0);
}

TEST(FrequencyAnalyser, LabelsAndLevels) {
    const struct {
        // From 1000 upwards the label counts in thousands, with a decimal only where one is
        // needed: 1500 gives 1.5k, 12000 gives 12k, and 999 stays as it is.
        float hz;
        const char16_t* text;
    } labels[] = {{1000, u"1k"}, {1500, u"1.5k"}, {2500, u"2.5k"}, {12000, u"12k"}, {999, u"999"}, {20, u"20"}};
    for (const auto& c : labels)
        EXPECT_EQ(Ctl_FreqAn::FormatFrequency(c.hz), CString(c.text)) << c.hz;
    // The scale puts level 5 at the top and spans 75 units over the height: y = (5 - level) x
    // height / 75. Levels above 5 are held at 0, but there is no limit at the bottom: -100 at
    // height 50 gives 105 x 50 / 75 = 70.
    EXPECT_EQ(Ctl_FreqAn::LevelToY(5.0f, 75), 0);
    EXPECT_EQ(Ctl_FreqAn::LevelToY(-70.0f, 75), 75);
    EXPECT_EQ(Ctl_FreqAn::LevelToY(-100.0f, 50), 70);
    EXPECT_EQ(Ctl_FreqAn::LevelToY(50.0f, 50), 0);
}

TEST(FrequencyAnalyser, BeforeTheEngineRunsOnlyTheGridShowsThenTheSpectrum) {
    Ctl_FreqAn analyser;
    TestRoot root;
    CVisualOb* visual = analyser.CreateVisual(&root);
    visual->SetRect(RECT{0, 0, 128, 50});
    Tile tile(128, 50);
    analyser.Paint(visual, &tile.dc);
    EXPECT_EQ(tile.Count(RGB(0, 255, 0), 0, 0, 128, 50), 0);
    EXPECT_GT(tile.Count(RGB(0, 80, 0), 15, 0, 128, 50), 0);
    // The 0 dB line: y = 5 x 50 / 75 = 3.
    EXPECT_EQ(tile.dc.GetPixel(100, 3), RGB(0, 80, 0));

    // Filling the buffer is all that happens between the two paintings. At -35 the height is 40 x
    // 50 / 75 = 26.7, rounded to 27. With the same level everywhere the curve is flat, so any
    // column would show it there.
    for (size_t i = 0; i < Ctl_FreqAn::kLinearSize; ++i)
        analyser.LinearBuffer()[i] = -35.0f; // y = 27
    analyser.Paint(visual, &tile.dc);
    EXPECT_EQ(tile.dc.GetPixel(64, 27), RGB(0, 255, 0));
}

TEST(SelfDrawingControlRecords, PanelRectangleOnlyAboveVersion110999) {
    RegisterBuiltinModules();
    for (const CRuntimeClass* record : {RUNTIME_CLASS(Ctl_FreqAn), RUNTIME_CLASS(Ctl_Keyboard)}) {
        // The two versions on either side of the limit: 110999 still has no rectangle in the
        // record, 111000 is the first tried that has one.
        for (int32_t version : {110999, 111000}) {
            // The version is set before the record is written and stays in force while it is read,
            // so both sides agree on the layout.
            SetDocumentVersion(version);
            ControlFixture fixture(record);
            fixture.panelRect[2] = 128;
            fixture.panelRect[3] = 50;
            fixture.rectInts = version > 110999 ? 4 : 0;
            const auto bytes = WriteFixtureArchive([&](CArchive& ar) {
                ar << static_cast<CObject*>(&fixture);
                ar << int32_t{0x5A5A};
            });
            CMemFile file(bytes);
            CArchive ar(&file, CArchive::load);
            std::unique_ptr<CObject> object(ar.ReadObject(record));
            auto* control = dynamic_cast<CControl*>(object.get());
            ASSERT_NE(control, nullptr) << record->m_lpszClassName;
            int32_t after = 0;
            ar >> after;
            // In the older record the marker follows at once. A control that read a rectangle
            // there would swallow it, and this comparison would fail.
            EXPECT_EQ(after, 0x5A5A) << record->m_lpszClassName << " " << version;
            EXPECT_EQ(control->GetRect(128), version > 110999 ? (WbRect{0, 0, 128, 50}) : WbRect{})
                << record->m_lpszClassName;
        }
    }
    // The version is shared state; without this, tests that run later would work with the last
    // version of the loop.
    SetDocumentVersion(kCurrentDocumentVersion);
}
