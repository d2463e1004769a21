// ScrollDecorator: a window that scrolls one child (normally a panel view)
// with scroll bars and the mouse wheel, for panels placed into a window that
// does not scroll by itself.
//
// [gui]
#pragma once

#include "gui/cwndob.h"
#include "platform/gfx/cwnd.h"

// How the scroll host finds its content size.
enum ScrollFitMode : int32_t {
    kFitChildSize = -1, // below 0: the child's cached size
    kFitExtent = 0,     // 0, 2 and other values: the children's extent
    kFitClient = 1,     // the client size
    kFitDefault = 2,
    kFitPanel = 3, // measures as the child, up to the maximum panel size
};

constexpr int32_t kMaxPanelSize = 1000;
constexpr int32_t kScrollLineStep = 10;

class ScrollDecorator : public CWnd, public CWndOb {
public:
    // Owned, stretches in both directions of a table cell (0x910).
    ScrollDecorator();
    ~ScrollDecorator() override;

    void SetChild(CVisualOb* child) { child_ = child; }
    CVisualOb* GetChild() const { return child_; }
    void SetFitMode(int32_t mode) { fitMode_ = mode; }
    int32_t GetFitMode() const { return fitMode_; }
    POINT GetScrollPosition() const { return scroll_; }
    RECT GetVisibleRect() const { return clientRect_; }
    bool IsVerticalBarShown() const { return verticalBar_; }
    bool IsHorizontalBarShown() const { return horizontalBar_; }

    // Stores the position and scrolls the window's contents; the child is
    // told (code 13) so that the position is saved with the project.
    void SetScrollPosition(int32_t x, int32_t y);
    void UpdateScrollBars();
    // bar SB_HORZ or SB_VERT; the SB_ scroll codes.
    void ScrollBy(int32_t bar, UINT code, int32_t thumbPosition);

    // CVisualOb / CWndOb.
    POINT GetScrollOffset() override { return scroll_; }
    it_visual_ob* CreateChildIterator() override;
    void Open() override;
    void SetRect(const RECT& rect) override;
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;
    void OnKillFocus() override { CWndOb::OnKillFocus(); }
    void OnNotify(Notifier* notifier, int32_t code, void* data) override { CWndOb::OnNotify(notifier, code, data); }

    // The window's messages.
    void OnPaint() override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnLButtonUp(UINT flags, CPoint point) override;
    void OnMouseMove(UINT flags, CPoint point) override;
    void OnChar(UINT ch, UINT repeat, UINT flags) override;
    void OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void OnKeyUp(UINT key, UINT repeat, UINT flags) override;
    void OnContextMenu(CWnd* wnd, CPoint point) override;
    void OnVScroll(UINT code, UINT position, CWnd* scrollBar) override;
    void OnHScroll(UINT code, UINT position, CWnd* scrollBar) override;
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point) override;
    void OnKillFocus(CWnd* newWnd) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* info) const override;

private:
    CVisualOb* child_ = nullptr;
    int32_t fitMode_ = kFitDefault;
    RECT clientRect_{0, 0, 0, 0};
    POINT scroll_{0, 0};
    bool verticalBar_ = false;
    bool horizontalBar_ = false;
};
