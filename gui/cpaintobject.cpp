/*
 * Input runs through two layers: entry points such as KeyDown call the On handlers, whose defaults
 * lead back to the shared Forward and Handle routines of CVisualOb. Visible changes end in Redraw
 * or SetRect, which name a rectangle in the parent's coordinates; InvalidateRect then climbs level
 * by level and stops at a closed object. Both rely on lastDrawn_, which only Open and SetRect
 * update.
 */
#include "gui/cpaintobject.h"

#include <memory>

#include "gui/cwndob.h"

void CPaintObject::OnKeyDown(UINT key, UINT repeat, UINT flags) { ForwardKeyDown(key, repeat, flags); }

void CPaintObject::OnKeyUp(UINT key, UINT repeat, UINT flags) { ForwardKeyUp(key, repeat, flags); }

void CPaintObject::OnChar(UINT key, UINT, UINT) { HandleFocusKeys(key); }

void CPaintObject::Draw(CDC*) {}

void CPaintObject::OnLButtonDown(UINT flags, int32_t x, int32_t y) { HandleLButtonDown(flags, x, y); }

void CPaintObject::OnLButtonUp(UINT flags, int32_t x, int32_t y) { HandleLButtonUp(flags, x, y); }

void CPaintObject::OnMouseMove(UINT flags, int32_t x, int32_t y) { HandleMouseMove(flags, x, y); }

void CPaintObject::OnLButtonDblClk(UINT, int32_t, int32_t) {}

void CPaintObject::KeyDown(UINT key, UINT repeat, UINT flags) { OnKeyDown(key, repeat, flags); }

void CPaintObject::KeyUp(UINT key, UINT repeat, UINT flags) { OnKeyUp(key, repeat, flags); }

void CPaintObject::Char(UINT key, UINT repeat, UINT flags) { OnChar(key, repeat, flags); }

void CPaintObject::OnKillFocus() { SetFocusObject(nullptr); }

void CPaintObject::LButtonDown(UINT flags, int32_t x, int32_t y) { OnLButtonDown(flags, x, y); }

void CPaintObject::LButtonUp(UINT flags, int32_t x, int32_t y) { OnLButtonUp(flags, x, y); }

void CPaintObject::MouseMove(UINT flags, int32_t x, int32_t y) { OnMouseMove(flags, x, y); }

void CPaintObject::LButtonDblClk(UINT flags, int32_t x, int32_t y) { OnLButtonDblClk(flags, x, y); }

void CPaintObject::Invalidate(bool) { Redraw(); }

void CPaintObject::Paint(CDC* dc) {
    Draw(dc);
    PaintChildren(dc);
}

void CPaintObject::BringToFront() {
    CVisualOb::BringToFront();
    Redraw();
}

void CPaintObject::SendToBack() {
    CVisualOb::SendToBack();
    Redraw();
}

void CPaintObject::SetFocus() {
    // Keys must reach the window that holds the new focus object.
    if (dynamic_cast<CWndOb*>(GetFocusObject()) != nullptr) {
        if (CWndOb* window = GetParentWndOb())
            window->GiveWindowFocus();
    }
    CVisualOb::SetFocus();
}

void CPaintObject::SetSelected(bool selected) {
    if (IsSelected() == selected)
        return;
    CVisualOb::SetSelected(selected);
    Redraw();
}

void CPaintObject::OnNotify(Notifier* notifier, int32_t code, void* data) {
    if (code != kNotifySelection && code != kNotifyWireHighlighted) {
        // The going-away code can make the parent delete this object inside the base call, so no
        // member may be touched afterwards.
        CVisualOb::OnNotify(notifier, code, data);
        return;
    }
    bool before = IsSelected();
    CVisualOb::OnNotify(notifier, code, data);
    // The base handler ignores kNotifyWireHighlighted, so for that code this test alone decides on
    // a repaint; non-null data counts as on.
    if (before != (data != nullptr) && HasFlags(kVisRedrawOnSelection))
        Redraw();
}

void CPaintObject::Close() {
    if (!IsOpen())
        return;
    Redraw();
    CVisualOb::Close();
}

void CPaintObject::Open() {
    lastDrawn_ = GetRect();
    CVisualOb::Open();
    Redraw();
}

void CPaintObject::SetRect(const RECT& rect) {
    if (EqualRect(&rect, &lastDrawn_))
        return;
    RECT old = lastDrawn_;
    RECT both;
    // One rectangle covers the old and the new place: moving {10,10,30,20} to {15,10,35,20}
    // repaints {10,10,35,20} and gives dx 5, dy 0.
    UnionRect(&both, &old, &rect);
    int32_t dx = rect.left - old.left;
    int32_t dy = rect.top - old.top;
    // Stored before the base call, because that call reaches the parent's OnChildRectChanged; a
    // nested SetRect with the same rectangle then returns at once.
    lastDrawn_ = rect;
    CVisualOb::SetRect(rect);
    if (dx != 0 || dy != 0) {
        std::unique_ptr<it_visual_ob> it(CreateChildIterator());
        std::vector<CVisualOb*> children;
        for (it->First(); !it->IsDone(); it->Next())
            children.push_back(it->CurrentItem());
        for (CVisualOb* child : children)
            child->OnAncestorMoved(dx, dy);
    }
    if (IsOpen() && GetParent() != nullptr)
        GetParent()->InvalidateRect(both);
}

RECT CPaintObject::GetClientRect() {
    RECT r = GetRect();
    return RECT{0, 0, r.right - r.left, r.bottom - r.top};
}

void CPaintObject::InvalidateRect(const RECT& rect) {
    if (!IsOpen() || GetParent() == nullptr)
        return;
    RECT r = GetRect();
    RECT moved = rect;
    // Converts from local to parent coordinates: {0,0,5,5} in an object at (20,30) becomes
    // {20,30,25,35}.
    OffsetRect(&moved, r.left, r.top);
    GetParent()->InvalidateRect(moved);
}

void CPaintObject::Redraw() {
    if (GetParent() != nullptr)
        GetParent()->InvalidateRect(lastDrawn_);
}
