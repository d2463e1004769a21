// Small visual objects for the framework's tests: a box of a wanted size that
// records its input, and a root that records the invalidations reaching it.
#pragma once

#include <string>
#include <vector>

#include "gui/cpaintobject.h"
#include "gui/cwndob.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/cwnd.h"

// A painted box: measures as its wanted size (within the maxima), records
// what reaches it.
class TestBox : public CPaintObject {
public:
    explicit TestBox(SIZE want = SIZE{10, 10}, int32_t z = kDefaultZOrder) : want_(want), z_(z) {}

    // Counts every measuring call and keeps the latest maxima, so a test can check how often and
    // within which limits the box was measured. GetPreferredSize returns the wanted size uncut and
    // touches neither.
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override {
        ++measures;
        lastMax = SIZE{maxWidth, maxHeight};
        return ClampSize(want_.cx, want_.cy, maxWidth, maxHeight, 0, 0);
    }
    SIZE GetPreferredSize() override { return want_; }
    int32_t GetZOrder() override { return z_; }
    int32_t GetGridSize() override { return grid; }
    // The point is recorded before the base class handles the press, so the list already holds it
    // while the base handler runs.
    void OnLButtonDown(UINT flags, int32_t x, int32_t y) override {
        presses.push_back(POINT{x, y});
        CPaintObject::OnLButtonDown(flags, x, y);
    }
    // Unlike the press, release and move handlers, this one ends here: the base class is not
    // called, and the click is not added to presses.
    void OnLButtonDblClk(UINT, int32_t x, int32_t y) override { doubleClicks.push_back(POINT{x, y}); }
    void OnLButtonUp(UINT flags, int32_t x, int32_t y) override {
        releases.push_back(POINT{x, y});
        CPaintObject::OnLButtonUp(flags, x, y);
    }
    void OnMouseMove(UINT flags, int32_t x, int32_t y) override {
        moves.push_back(POINT{x, y});
        CPaintObject::OnMouseMove(flags, x, y);
    }
    void OnKeyDown(UINT key, UINT repeat, UINT flags) override {
        keys.push_back(key);
        CPaintObject::OnKeyDown(key, repeat, flags);
    }
    void OnChar(UINT key, UINT repeat, UINT flags) override {
        chars.push_back(key);
        CPaintObject::OnChar(key, repeat, flags);
    }
    // Holds the offset of the move, not a position.
    void OnAncestorMoved(int32_t dx, int32_t dy) override {
        ancestorMoves.push_back(POINT{dx, dy});
        CPaintObject::OnAncestorMoved(dx, dy);
    }
    // Keeps only the latest source, as a plain pointer that is not owned; null means that no drop
    // has arrived.
    void OnDropTarget(CVisualOb* source) override { dropSource = source; }
    void OnContextMenuCommand(int32_t id, int32_t x, int32_t y) override {
        commands.push_back({id, x, y});
        CPaintObject::OnContextMenuCommand(id, x, y);
    }
    void InvalidateRect(const RECT& rect) override {
        invalidated.push_back(rect);
        CPaintObject::InvalidateRect(rect);
    }
    // Records the clip box rather than the box's own rectangle, so a test sees which part was
    // being repainted, even when nothing is filled.
    void Draw(CDC* dc) override {
        RECT clip;
        dc->GetClipBox(&clip);
        draws.push_back(clip);
        // All bits set means no fill. White is 0x00FFFFFF, so it can still be used as a fill
        // colour.
        if (fill != 0xFFFFFFFF) {
            RECT r = GetClientRect();
            dc->FillSolidRect(&r, fill);
        }
    }

    SIZE want_;
    int32_t z_;
    int32_t grid = 1;
    int measures = 0;
    SIZE lastMax{0, 0};
    COLORREF fill = 0xFFFFFFFF;
    std::vector<POINT> presses, doubleClicks, releases, moves, ancestorMoves;
    std::vector<UINT> keys, chars;
    std::vector<RECT> invalidated, draws;
    struct Command {
        int32_t id, x, y;
    };
    std::vector<Command> commands;
    CVisualOb* dropSource = nullptr;
};

// A list-holding painted parent (the base holds no children).
class TestParent : public TestBox {
public:
    explicit TestParent(SIZE want = SIZE{200, 200}) : TestBox(want) {}
    // Makes a new iterator on each call and keeps no pointer to it, so releasing it falls to the
    // caller.
    it_visual_ob* CreateChildIterator() override { return new it_visual_ob_list(children); }
    VisualList children;
};

// A window object without a window: the root of a window-less tree.
class TestWindowObject : public CWndOb {
public:
    TestWindowObject() { SetRect(RECT{0, 0, 400, 300}); }
    it_visual_ob* CreateChildIterator() override { return new it_visual_ob_list(children); }
    // Ends the invalidation here instead of passing it to the base class, so the list shows what
    // came up through the tree.
    void InvalidateRect(const RECT& rect) override { invalidated.push_back(rect); }
    VisualList children;
    std::vector<RECT> invalidated;
};

// Compares edges exactly: 0,0,0,0 and 5,5,5,5 differ, though both are empty.
inline bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline std::string RectText(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Resets the detached input state (of the trees outside an editor) between tests.
inline void ResetVisualGlobals() {
    // The focused object gets a virtual call, so it must still be alive: reset before destroying
    // its tree.
    if (CVisualOb* focus = CVisualOb::DetachedInputState().GetFocus())
        focus->OnKillFocus();
    VisualInputState& input = CVisualOb::DetachedInputState();
    input.SetCapture(nullptr);
    ::ReleaseCapture();
    input.SetKeyboardListener(nullptr);
    input.SetContextTarget(nullptr);
    input.movedSincePress = false;
    input.lastMousePoint = POINT{0, 0};
    // The Shift state is set apart from the input state above; other keys are left as they are.
    SetKeyDown(VK_SHIFT, false);
}
