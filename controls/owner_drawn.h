// hasOwnerDrawn: the mix-in of modules that paint their own panel graphics.
// It creates, on request, one visual for the module on a panel -- a child
// window (CMyOwnerDrawn) or a window-less painted object (CMyOwnerDrawn2) --
// and that visual hands painting, sizing, mouse, key and context-menu events
// back to the module through the virtual operations below. The visuals are
// observers of the module's notifier and repaint on code 28.
//
// [gui]
#pragma once

#include <cstdint>

#include "gui/cpaintobject.h"
#include "gui/cwndob.h"
#include "platform/gfx/cwnd.h"

class CDC;
class IContextMenuBuilder;
class Notifier;

class hasOwnerDrawn {
public:
    // owner: the module's notifier; childWindow: CMyOwnerDrawn (true) or
    // CMyOwnerDrawn2 (false).
    hasOwnerDrawn(Notifier* owner, bool childWindow) : owner_(owner), childWindow_(childWindow) {}
    virtual ~hasOwnerDrawn() = default;

    // Creates the visual, adds it to the parent as an owned child, sets its
    // flag 0x40000, makes it an observer of the owner and calls
    // OnVisualCreated. Returns the visual.
    virtual CVisualOb* CreateVisual(CVisualOb* parent);
    // Mouse coordinates are the visual's own.
    virtual void OnLButtonDown(CVisualOb* /*visual*/, UINT /*flags*/, int32_t /*x*/, int32_t /*y*/) {}
    virtual void OnLButtonUp(CVisualOb* /*visual*/, UINT /*flags*/, int32_t /*x*/, int32_t /*y*/) {}
    virtual void OnMouseMove(CVisualOb* /*visual*/, UINT /*flags*/, int32_t /*x*/, int32_t /*y*/) {}
    virtual void OnKeyDown(CVisualOb* /*visual*/, UINT /*key*/, UINT /*repeat*/, UINT /*flags*/) {}
    virtual void OnKeyUp(CVisualOb* /*visual*/, UINT /*key*/, UINT /*repeat*/, UINT /*flags*/) {}
    virtual void Paint(CVisualOb* /*visual*/, CDC* /*dc*/) {}
    virtual void AddContextMenuItems(CVisualOb* /*visual*/, IContextMenuBuilder* /*builder*/, int32_t /*x*/,
                                     int32_t /*y*/) {}
    virtual void OnVisualOpened(CVisualOb* /*visual*/) {}
    virtual void OnVisualClosed(CVisualOb* /*visual*/) {}
    virtual void OnVisualCreated(CVisualOb* /*visual*/) {}
    virtual SIZE GetVisualSize() { return SIZE{100, 100}; }

    Notifier* GetOwnerNotifier() const { return owner_; }
    bool IsChildWindow() const { return childWindow_; }

private:
    Notifier* owner_;
    bool childWindow_;
};

// Flags of both visuals: context menu to the parent, stretch in a table cell.
constexpr uint32_t kOwnerDrawnFlags = 0x2810;
// Notification from the owner that asks for a repaint.
constexpr int32_t kNotifyRepaint = 28;

// The owner-drawn child window.
class CMyOwnerDrawn : public CWnd, public CWndOb {
public:
    // parentResizable: the parent has flag 0x2 or 0x20 (copied as 0x22).
    CMyOwnerDrawn(hasOwnerDrawn* owner, bool parentResizable);
    // Leaves the owner's observers.
    ~CMyOwnerDrawn() override;

    hasOwnerDrawn* GetOwner() const { return owner_; }

    // CVisualOb / CWndOb.
    void Open() override;
    void Close() override;
    bool IsClickable() override { return true; }
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;
    void KeyDown(UINT key, UINT repeat, UINT flags) override;
    void KeyUp(UINT key, UINT repeat, UINT flags) override;
    void AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) override;
    // Code 28: invalidate the window when it exists; others: the base.
    void OnNotify(Notifier* notifier, int32_t code, void* data) override;
    void OnKillFocus() override { CWndOb::OnKillFocus(); }

    // The window's messages.
    void OnPaint() override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnLButtonUp(UINT flags, CPoint point) override;
    void OnMouseMove(UINT flags, CPoint point) override;
    void OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void OnKeyUp(UINT key, UINT repeat, UINT flags) override;
    void OnKillFocus(CWnd* newWnd) override { CWnd::OnKillFocus(newWnd); }
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        return CWnd::OnNotify(wParam, lParam, result);
    }

private:
    hasOwnerDrawn* owner_;
    Notifier* ownerNotifier_; // kept apart: the module's parts may go in any order
};

// The owner-drawn painted object.
class CMyOwnerDrawn2 : public CPaintObject {
public:
    CMyOwnerDrawn2(hasOwnerDrawn* owner, bool parentResizable);
    ~CMyOwnerDrawn2() override;

    hasOwnerDrawn* GetOwner() const { return owner_; }

    void Open() override;
    void Close() override;
    bool IsClickable() override { return true; }
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;
    void Draw(CDC* dc) override;
    void OnLButtonDown(UINT flags, int32_t x, int32_t y) override;
    void OnLButtonUp(UINT flags, int32_t x, int32_t y) override;
    void OnMouseMove(UINT flags, int32_t x, int32_t y) override;
    void KeyDown(UINT key, UINT repeat, UINT flags) override;
    void KeyUp(UINT key, UINT repeat, UINT flags) override;
    void AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) override;
    // Code 28: redraw; others: the base.
    void OnNotify(Notifier* notifier, int32_t code, void* data) override;

private:
    hasOwnerDrawn* owner_;
    Notifier* ownerNotifier_; // kept apart: the module's parts may go in any order
};
