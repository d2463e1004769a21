// CPaintObject: the window-less visual object. It draws itself into the shared
// off-screen tile during its window's paint loop, keeps the rectangle it was
// last drawn at (so that a move or a close invalidates exactly what must be
// repainted), passes invalidation up the tree to the window that owns the
// pixels, and offers a second set of input handlers plus Draw for its
// subclasses to override.
//
// [gui]
#pragma once

#include "gui/cvisualob.h"

class CPaintObject : public CVisualOb {
public:
    CPaintObject() = default;

    virtual void OnKeyDown(UINT key, UINT repeat, UINT flags);
    virtual void OnKeyUp(UINT key, UINT repeat, UINT flags);
    virtual void OnChar(UINT key, UINT repeat, UINT flags);
    // Draws at local coordinates: the viewport origin is at the object's top-left.
    virtual void Draw(CDC* dc);
    virtual void OnLButtonDown(UINT flags, int32_t x, int32_t y);
    virtual void OnLButtonUp(UINT flags, int32_t x, int32_t y);
    virtual void OnMouseMove(UINT flags, int32_t x, int32_t y);
    virtual void OnLButtonDblClk(UINT flags, int32_t x, int32_t y);

    void KeyDown(UINT key, UINT repeat, UINT flags) override;
    void KeyUp(UINT key, UINT repeat, UINT flags) override;
    void Char(UINT key, UINT repeat, UINT flags) override;
    void OnKillFocus() override;
    void LButtonDown(UINT flags, int32_t x, int32_t y) override;
    void LButtonUp(UINT flags, int32_t x, int32_t y) override;
    void MouseMove(UINT flags, int32_t x, int32_t y) override;
    void LButtonDblClk(UINT flags, int32_t x, int32_t y) override;
    void Invalidate(bool erase) override;
    void Paint(CDC* dc) override;
    void BringToFront() override;
    void SendToBack() override;
    void SetFocus() override;
    void SetSelected(bool selected) override;
    void OnNotify(Notifier* notifier, int32_t code, void* data) override;
    void Close() override;
    void Open() override;
    void SetRect(const RECT& rect) override;
    RECT GetClientRect() override;
    void InvalidateRect(const RECT& rect) override;

    // The parent invalidates the last-drawn rectangle.
    void Redraw();
    RECT GetLastDrawnRect() const { return lastDrawn_; }

private:
    RECT lastDrawn_{0, 0, 0, 0};
};
