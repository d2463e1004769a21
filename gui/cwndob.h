// CWndOb: the visual object that stands for a real child window. The classes
// that own windows derive from both CWnd and CWndOb; a CWndOb reaches its CWnd
// part by a cross cast (GetWnd) and does nothing window-specific while that
// part has no window.
//
// This file also owns the shared 128 x 128 off-screen tile through which every
// window-less object is drawn, the tiled paint loop, and the window-level entry
// points that turn a host window's messages into calls on the object tree.
//
// [gui] The tile is shared by all windows of all instances and
// painting is never re-entered.
#pragma once

#include "gui/cvisualob.h"

class CBitmap;
class CPalette;
struct TOOLINFOW;
struct NMHDR;

constexpr int32_t kTileSize = 128;

class CWndOb : public CVisualOb {
public:
    // The first live window object creates the tile and the halftone palette.
    CWndOb();
    // The last one deletes them.
    ~CWndOb() override;

    POINT GetScrollOffset() override;
    POINT LocalToScreen(int32_t x, int32_t y) override;
    void SetCapture() override;
    void OnKillFocus() override;
    void Invalidate(bool erase) override;
    void Paint(CDC* dc) override;
    void RaiseWindows() override;
    void LowerWindows() override;
    void SetFocus() override;
    void OnAncestorMoved(int32_t dx, int32_t dy) override;
    void Close() override;
    void SetRect(const RECT& rect) override;
    RECT GetClientRect() override;
    void InvalidateRect(const RECT& rect) override;

    // The CWnd part, or null.
    CWnd* GetWnd();
    // The CWnd part when it has a window, else null.
    CWnd* GetLiveWnd();
    // The object rectangle in the client coordinates of the nearest
    // window-owning ancestor.
    RECT GetRectInParentWindow();
    // The tiled paint loop: the clip box cut into tiles of at most 128 x 128
    // whose left and top are multiples of 4, each drawn by the tree and copied.
    void PaintWindow(CDC* dc);
    // Writes the system window colour straight into the tile pixels the
    // device context's clip box covers.
    static void FillWithWindowColour(CDC* dc);
    void GiveWindowFocus();

    // Window-level entry points (x, y client coordinates of the window).
    void RouteKeyDown(UINT key, UINT repeat, UINT flags);
    void RouteMouseMove(UINT flags, int32_t x, int32_t y);
    void RouteLButtonUp(UINT flags, int32_t x, int32_t y);
    void EndCapture();
    void ShowContextMenu(int32_t screenX, int32_t screenY, int32_t clientX, int32_t clientY);
    // The tool under the point: the object (as an id) or -1.
    intptr_t OnToolHitTest(int32_t x, int32_t y, TOOLINFOW* info);
    // 1 when handled, 0 when the cursor lies outside the client rectangle.
    int32_t OnToolTipNeedText(NMHDR* notification);
    // For a window's OnNotify: answers a tooltip's text request (lParam an
    // NMHDR with TTN_NEEDTEXTW), storing the OnToolTipNeedText result in
    // *result when given and whether it was handled in handled. False, with
    // nothing touched, for any other notification.
    bool AnswerToolTipNotify(intptr_t lParam, intptr_t* result, bool& handled);
    void RelayToolTipMessage(UINT message, uintptr_t wParam, intptr_t lParam);

    // The shared tile.
    static CBitmap* GetTileBitmap();
    // Pixel (x, y) lies at index (127 - y) * 128 + x, each 0x00RRGGBB.
    static uint32_t* GetTilePixels();
    static CPalette* GetHalftonePalette();
    static int32_t GetLiveWindowObjectCount();
    // The process-wide tooltip text buffer.
    static const CString& GetTooltipText();
};
