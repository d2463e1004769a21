/*
 * Gives visual objects an optional real window. Operations update the visual tree and then the
 * window, if the object has one that is live, so the same calls work before creation and after
 * destruction. Painting goes through one small bitmap shared by all window objects, copied to the
 * screen tile by tile. Input is sent to the capture holder, the focus object or the object under
 * the point, with coordinates mapped into that object. Tooltips and context menus find their
 * object through the same hit test.
 */
#include "gui/cwndob.h"

#include <algorithm>
#include <memory>

#include "gui/context_menu.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/colours.h"
#include "platform/gfx/cwnd.h"
#include "platform/gfx/gdi_objects.h"
#include "platform/gfx/messages.h"
#include "platform/gfx/surface.h"

namespace {

// The shared tile: created by the first live window object, deleted by the last.
struct SharedTile {
    int32_t liveCount = 0;
    std::unique_ptr<CBitmap> bitmap;
    // Points into the bitmap's own memory, so it is valid only as long as the bitmap lives.
    uint32_t* pixels = nullptr;
    std::unique_ptr<CPalette> palette;
};

SharedTile& Tile() {
    static SharedTile tile;
    return tile;
}

void CreateTile(SharedTile& tile) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = kTileSize;
    // A positive height makes the bitmap bottom-up: the first line in memory is the lowest on
    // screen. FillWithWindowColour relies on this.
    info.bmiHeader.biHeight = kTileSize;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // The bits belong to the bitmap handle and are freed with it. At 32 bits per pixel the lines
    // need no padding, so one line is exactly kTileSize pixels.
    HBITMAP handle = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    tile.bitmap = std::make_unique<CBitmap>();
    tile.bitmap->Attach(handle);
    tile.pixels = static_cast<uint32_t*>(bits);
    CDC screen;
    screen.CreateCompatibleDC(nullptr);
    tile.palette = std::make_unique<CPalette>();
    tile.palette->CreateHalftonePalette(&screen);
}

// The one text buffer handed to tooltip notifications.
CString& TooltipText() {
    static CString text;
    return text;
}

// The tooltip control configured last.
HWND& LastTooltipControl() {
    static HWND control = nullptr;
    return control;
}

constexpr int32_t kTooltipMaxWidth = 128;
constexpr UINT kToolFlags = 0x80008000u;
constexpr UINT_PTR kToolId = static_cast<UINT_PTR>(-2);

} // namespace

CWndOb::CWndOb() {
    SharedTile& tile = Tile();
    // The count was zero before this object, so it is the first and builds the tile for those that
    // follow.
    if (tile.liveCount++ == 0)
        CreateTile(tile);
}

CWndOb::~CWndOb() {
    SharedTile& tile = Tile();
    if (--tile.liveCount == 0) {
        tile.bitmap.reset();
        // The pixel memory went with the bitmap, so the pointer must not outlive it.
        tile.pixels = nullptr;
        tile.palette.reset();
    }
}

CBitmap* CWndOb::GetTileBitmap() { return Tile().bitmap.get(); }

uint32_t* CWndOb::GetTilePixels() { return Tile().pixels; }

CPalette* CWndOb::GetHalftonePalette() { return Tile().palette.get(); }

int32_t CWndOb::GetLiveWindowObjectCount() { return Tile().liveCount; }

const CString& CWndOb::GetTooltipText() { return TooltipText(); }

// The cast goes sideways to a CWnd base that a subclass adds, as CWirebloomViewVST does, and gives
// null for objects without one. While this class's constructor or destructor runs, that subclass
// part does not count and the result is null as well.
CWnd* CWndOb::GetWnd() { return dynamic_cast<CWnd*>(this); }

// Methods that touch the window ask here first, so null covers both an object that is no window
// and a window not yet created or already destroyed.
CWnd* CWndOb::GetLiveWnd() {
    CWnd* wnd = GetWnd();
    return wnd != nullptr && wnd->GetSafeHwnd() != nullptr ? wnd : nullptr;
}

POINT CWndOb::GetScrollOffset() { return POINT{0, 0}; }

POINT CWndOb::LocalToScreen(int32_t x, int32_t y) {
    CWnd* wnd = GetLiveWnd();
    if (wnd == nullptr)
        return POINT{x, y};
    RECT r;
    wnd->GetWindowRect(&r);
    POINT scroll = GetScrollOffset();
    // Content coordinates lose the scroll offset and gain the window's screen position: x 50 in a
    // window at 100, scrolled by 30, gives 120.
    return POINT{x + r.left - scroll.x, y + r.top - scroll.y};
}

void CWndOb::SetCapture() {
    if (CWnd* wnd = GetLiveWnd())
        wnd->SetCapture();
    // Recorded even without a live window, so routing within the tree still follows the capture.
    RecordCapture();
}

// Clears the editor's focus role whichever object holds it, not only when it is this one.
void CWndOb::OnKillFocus() { SetFocusObject(nullptr); }

void CWndOb::Invalidate(bool erase) {
    if (CWnd* wnd = GetLiveWnd())
        wnd->Invalidate(erase ? TRUE : FALSE);
}

void CWndOb::Paint(CDC*) {}

void CWndOb::RaiseWindows() {
    // The zeros are ignored because of the no-move and no-size flags; only the stacking order
    // changes.
    if (CWnd* wnd = GetLiveWnd())
        wnd->SetWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CWndOb::LowerWindows() {
    if (CWnd* wnd = GetLiveWnd())
        wnd->SetWindowPos(HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CWndOb::SetFocus() {
    CVisualOb::SetFocus();
    if (CWnd* wnd = GetLiveWnd())
        wnd->SetFocus();
}

// The system does not move a real window when a window-less ancestor moves, so the window is
// shifted here by the same distance.
void CWndOb::OnAncestorMoved(int32_t dx, int32_t dy) {
    CWnd* wnd = GetLiveWnd();
    if (wnd == nullptr)
        return;
    RECT r;
    wnd->GetWindowRect(&r);
    // GetWindowRect answers in screen coordinates, but a child window is positioned in its
    // parent's client area. Without the conversion the window would jump by the parent's screen
    // position.
    if (CWnd* parent = wnd->GetParent())
        parent->ScreenToClient(&r);
    wnd->SetWindowPos(nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWndOb::Close() {
    // The visual part closes while the window still exists.
    CVisualOb::Close();
    if (CWnd* wnd = GetLiveWnd())
        wnd->DestroyWindow();
}

RECT CWndOb::GetRectInParentWindow() {
    RECT r = GetRect();
    CWndOb* ancestor = GetParentWndOb();
    if (ancestor == nullptr || GetParent() == nullptr)
        return r;
    // The rectangle is relative to the direct parent, which may have no window, while the system
    // needs it relative to the nearest window object. With left 10, a parent origin at 200 and a
    // scroll of 50, the result is 160.
    POINT origin = GetParent()->MapPointTo(ancestor, POINT{0, 0});
    POINT scroll = ancestor->GetScrollOffset();
    OffsetRect(&r, origin.x - scroll.x, origin.y - scroll.y);
    return r;
}

void CWndOb::SetRect(const RECT& rect) {
    CVisualOb::SetRect(rect);
    CWnd* wnd = GetLiveWnd();
    if (wnd == nullptr)
        return;
    // GetRectInParentWindow works from GetRect and not from the argument, so the base call above
    // has to come first.
    RECT r = GetParent() != nullptr ? GetRectInParentWindow() : rect;
    // The rectangle describes the client area; this grows it by the window's borders.
    wnd->CalcWindowRect(&r, adjustBorder);
    wnd->SetWindowPos(nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    if (HasFlags(kVisInvalidateOnSetRect))
        wnd->Invalidate(TRUE);
}

RECT CWndOb::GetClientRect() {
    if (CWnd* wnd = GetLiveWnd()) {
        RECT r;
        wnd->GetClientRect(&r);
        return r;
    }
    RECT r = GetRect();
    // Without a window the stored rectangle is moved to the origin, so callers get a client
    // rectangle starting at 0, 0 either way.
    return RECT{0, 0, r.right - r.left, r.bottom - r.top};
}

void CWndOb::InvalidateRect(const RECT& rect) {
    CWnd* wnd = GetLiveWnd();
    if (!IsOpen() || wnd == nullptr)
        return;
    POINT scroll = GetScrollOffset();
    RECT r = rect;
    // From content to client coordinates: a line at 120 in a view scrolled by 100 is 20 below the
    // window's top.
    OffsetRect(&r, -scroll.x, -scroll.y);
    wnd->InvalidateRect(&r, FALSE);
}

// Paints the clip box in tiles: for each one the children draw into the shared bitmap and the
// finished tile is copied out, so half-drawn content never shows. Nothing clears the bitmap
// between tiles, so the children have to cover their background.
void CWndOb::PaintWindow(CDC* dc) {
    CPalette* oldPalette = nullptr;
    bool paletteSelected = dc->GetDeviceCaps(BITSPIXEL) < 16 && GetHalftonePalette() != nullptr;
    if (paletteSelected) {
        oldPalette = dc->SelectPalette(GetHalftonePalette(), FALSE);
        dc->RealizePalette();
    }
    RECT clip;
    dc->GetClipBox(&clip);
    CDC memory;
    memory.CreateCompatibleDC(nullptr);
    CBitmap* oldBitmap = memory.SelectObject(GetTileBitmap());
    // Rounds down to a multiple of 4, so 13 becomes 12. The clipping below keeps the children off
    // the extra pixels.
    const int32_t x0 = clip.left & ~3;
    const int32_t y0 = clip.top & ~3;
    for (int32_t y = y0; y < clip.bottom; y += kTileSize) {
        for (int32_t x = x0; x < clip.right; x += kTileSize) {
            // Shifts the drawing so that window point (x, y) lands on the bitmap's first pixel;
            // the children keep using window coordinates.
            CPoint previous = memory.OffsetViewportOrg(-x, -y);
            int32_t width = std::min<int32_t>(clip.right - x, kTileSize);
            int32_t height = std::min<int32_t>(clip.bottom - y, kTileSize);
            // Intersecting can only shrink a clip region, so the last tile's region is removed
            // first; otherwise its cut edges would carry over to this one.
            memory.SelectClipRgn(nullptr);
            memory.IntersectClipRect(std::max<int32_t>(clip.left, x), std::max<int32_t>(clip.top, y), x + width,
                                     y + height);
            PaintChildren(&memory);
            // The source is also given as x, y because the shift is still in force and maps it to
            // the bitmap's corner.
            dc->BitBlt(x, y, width, height, &memory, x, y, SRCCOPY);
            // The shift is relative, so it must be undone before the next tile or the offsets
            // would add up.
            memory.SetViewportOrg(previous);
        }
    }
    // A bitmap can be selected into only one device context at a time, so the shared one is
    // released for the next paint.
    memory.SelectObject(oldBitmap);
    if (paletteSelected)
        dc->SelectPalette(oldPalette, FALSE);
}

// Writes straight into the shared pixels instead of drawing through the context, so the context
// has to be the one PaintWindow set up for the tile.
void CWndOb::FillWithWindowColour(CDC* dc) {
    uint32_t* pixels = GetTilePixels();
    if (pixels == nullptr)
        return;
    COLORREF c = GetSysColor(COLOR_WINDOW);
    // A COLORREF keeps red in the low byte, the bitmap keeps blue there, so the two are swapped:
    // 0x332211 becomes 0x112233.
    uint32_t colour = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    RECT clip;
    dc->GetClipBox(&clip);
    // Adding the origin turns the clip box into bitmap pixels: a left edge of 100 with an origin
    // of -96 is column 4.
    POINT origin = dc->GetViewportOrg();
    // Only the tile's own pixels are written, whatever the context's clip box.
    int32_t left = std::max<int32_t>(clip.left + origin.x, 0);
    int32_t right = std::min<int32_t>(clip.right + origin.x, kTileSize);
    int32_t top = std::max<int32_t>(clip.top + origin.y, 0);
    int32_t bottom = std::min<int32_t>(clip.bottom + origin.y, kTileSize);
    for (int32_t row = top; row < bottom; ++row) {
        // Row 0 is the top on screen but the last line in memory.
        uint32_t* line = pixels + (kTileSize - 1 - row) * kTileSize;
        // If the clip box misses the tile, right can be less than left; the maximum makes the
        // range empty instead of reversed.
        std::fill(line + left, line + std::max(left, right), colour);
    }
}

// Moves only the system focus; the focus object of the visual tree stays as it is, unlike with
// SetFocus.
void CWndOb::GiveWindowFocus() {
    CWnd* wnd = GetLiveWnd();
    if (wnd != nullptr && CWnd::GetFocus() != wnd)
        wnd->SetFocus();
}

namespace {

// Where a mouse event at (x, y) goes: the object holding the capture, else the
// object under the point in the window's object tree.
CVisualOb* CaptureOrHit(CWndOb& window, int32_t x, int32_t y) {
    // The capture comes first so that a drag keeps its object when the mouse leaves it.
    if (CVisualOb* captured = window.GetCapture())
        return captured;
    bool hit = false;
    return window.HitTest(x, y, hit);
}

} // namespace

void CWndOb::RouteKeyDown(UINT key, UINT repeat, UINT flags) {
    if (CVisualOb* focus = GetFocusObject())
        focus->KeyDown(key, repeat, flags);
    else
        KeyDown(key, repeat, flags);
}

void CWndOb::RouteMouseMove(UINT flags, int32_t x, int32_t y) {
    CVisualOb* target = CaptureOrHit(*this, x, y);
    if (target == nullptr)
        return;
    POINT scroll = GetScrollOffset();
    // The target's coordinates may be negative or beyond its size while it holds the capture.
    POINT p = MapPointTo(target, POINT{x + scroll.x, y + scroll.y});
    target->MouseMove(flags, p.x, p.y);
}

void CWndOb::RouteLButtonUp(UINT flags, int32_t x, int32_t y) {
    CVisualOb* target = CaptureOrHit(*this, x, y);
    if (target == nullptr)
        return;
    POINT p = MapPointTo(target, POINT{x, y});
    target->LButtonUp(flags, p.x, p.y);
}

void CWndOb::EndCapture() {
    // A made-up release at 0, 0 lets the holder finish its drag in its own handler; the capture
    // role is not cleared here.
    if (CVisualOb* capture = GetCapture())
        capture->LButtonUp(0, 0, 0);
}

void CWndOb::ShowContextMenu(int32_t screenX, int32_t screenY, int32_t clientX, int32_t clientY) {
    bool hit = false;
    CVisualOb* target = HitTest(clientX, clientY, hit);
    // Set even when nothing was hit, so the target of an earlier menu does not linger.
    SetContextTarget(target);
    if (target == nullptr)
        return;
    // The object under the mouse asks for the focus, even when the loop below hands the menu
    // itself to an ancestor.
    target->RequestFocus();
    while (target != nullptr && target->HasFlags(kVisContextToParent))
        target = target->GetParent();
    SetContextTarget(target);
    if (target == nullptr)
        return;
    POINT scroll = GetScrollOffset();
    POINT p = MapPointTo(target, POINT{clientX + scroll.x, clientY + scroll.y});
    ContextMenuBuilder& builder = ContextMenuBuilder::Instance();
    // The builder is a single shared instance, so the items of the previous menu have to go before
    // new ones are added.
    builder.Reset();
    target->AddContextMenuItems(&builder, p.x, p.y);
    builder.Show(screenX, screenY, GetHostWnd());
}

intptr_t CWndOb::OnToolHitTest(int32_t x, int32_t y, TOOLINFOW* info) {
    bool hit = false;
    CVisualOb* object = HitTest(x, y, hit);
    if (object == nullptr || !object->HasFlags(kVisTooltip))
        return -1;
    RECT r = object->GetRect();
    // The object's rectangle is in its parent's coordinates; it is moved to zero and then placed
    // by mapping the object's origin into this window.
    RECT local{0, 0, r.right - r.left, r.bottom - r.top};
    POINT origin = object->MapPointTo(this, POINT{0, 0});
    RECT inWindow = local;
    OffsetRect(&inWindow, origin.x, origin.y);
    if (!PtInRect(&inWindow, POINT{x, y}))
        return -1;
    CWnd* own = GetLiveWnd();
    if (info != nullptr) {
        info->uFlags |= kToolFlags;
        info->uId = kToolId;
        // Asks for the text only when the tip is about to show; OnToolTipNeedText then supplies
        // it.
        info->lpszText = LPSTR_TEXTCALLBACKW;
        auto* windowObject = dynamic_cast<CWndOb*>(object);
        if (windowObject != nullptr && windowObject->GetLiveWnd() != nullptr) {
            // The rectangle must be in the client coordinates of the window named here, so an
            // object with its own window gives its own client area.
            info->hwnd = windowObject->GetLiveWnd();
            RECT client;
            windowObject->GetLiveWnd()->GetClientRect(&client);
            info->rect = client;
        } else {
            info->hwnd = own;
            info->rect = inWindow;
        }
    }
    // The object's address serves as the hit value, so moving to another object counts as a new
    // tool.
    return reinterpret_cast<intptr_t>(object);
}

bool CWndOb::AnswerToolTipNotify(intptr_t lParam, intptr_t* result, bool& handled) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header == nullptr || header->code != TTN_NEEDTEXTW)
        return false;
    const int32_t answer = OnToolTipNeedText(header);
    if (result != nullptr)
        *result = answer;
    handled = answer != 0;
    // True means only that this was a text request; whether it was answered is told by handled.
    return true;
}

int32_t CWndOb::OnToolTipNeedText(NMHDR* notification) {
    CWnd* wnd = GetLiveWnd();
    if (wnd == nullptr || notification == nullptr)
        return 0;
    // The object is found from the current cursor position, as the request itself carries no
    // point.
    POINT cursor;
    GetCursorPos(&cursor);
    wnd->ScreenToClient(&cursor);
    RECT client;
    wnd->GetClientRect(&client);
    if (!PtInRect(&client, cursor))
        return 0;
    auto* text = reinterpret_cast<NMTTDISPINFOW*>(notification);
    bool hit = false;
    CVisualOb* object = HitTest(cursor.x, cursor.y, hit);
    if (object != nullptr && object->HasFlags(kVisTooltip)) {
        HWND control = notification->hwndFrom;
        // The width is sent only when the control differs from the last one. A maximum width also
        // lets the control break long hints into lines.
        if (control != LastTooltipControl()) {
            if (control != nullptr)
                ::SendMessage(control, TTM_SETMAXTIPWIDTH, 0, kTooltipMaxWidth);
            LastTooltipControl() = control;
        }
        // The control reads the text through a pointer after this returns, so it is kept in the
        // static buffer; a local string would be gone by then. The next request overwrites it.
        TooltipText() = object->GetHint();
        text->lpszText = const_cast<char16_t*>(TooltipText().GetString());
    } else {
        // An empty text keeps the tip from showing, yet the request still counts as answered.
        text->szText[0] = 0;
    }
    return 1;
}

void CWndOb::RelayToolTipMessage(UINT message, uintptr_t wParam, intptr_t lParam) {
    CWnd* wnd = GetLiveWnd();
    if (wnd == nullptr)
        return;
    // The window procedure gets only the message's parts, so the structure the tooltip filter
    // expects is rebuilt, with the cursor in screen coordinates.
    MSG msg{};
    msg.hwnd = wnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    GetCursorPos(&msg.pt);
    wnd->FilterToolTipMessage(&msg);
}
