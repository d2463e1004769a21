// Push buttons, check boxes, bitmap buttons and edit boxes.
#include "platform/gfx/controls.h"

#include <algorithm>
#include <string>

#include "platform/gfx/colours.h"
#include "platform/gfx/control_drawing.h"
#include "platform/gfx/window_backend.h"

// ---------------------------------------------------------------------------
// Buttons
// ---------------------------------------------------------------------------
BOOL CButton::Create(LPCTSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, u"BUTTON", caption, style | WS_CHILD, rect, parent, id);
}

int CButton::GetCheck() const { return static_cast<int>(::SendMessage(m_hWnd, BM_GETCHECK, 0, 0)); }
void CButton::SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check), 0); }
UINT CButton::GetState() const { return static_cast<UINT>(::SendMessage(m_hWnd, BM_GETSTATE, 0, 0)); }
void CButton::SetState(BOOL pushed) { SendMessage(BM_SETSTATE, pushed, 0); }
void CButton::DrawItem(DRAWITEMSTRUCT*) {}

// Answers a WM_DRAWITEM handed back to the button by running the virtual DrawItem, so a derived
// class can draw itself without the parent knowing how. Other messages return FALSE and leave
// result untouched; result may be null.
BOOL CButton::OnChildNotify(UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
    if (message != WM_DRAWITEM)
        return FALSE;
    DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
    if (result)
        *result = TRUE;
    return TRUE;
}

void CButton::Paint() {
    PAINTSTRUCT ps{};
    CDC* dc = BeginPaint(&ps);
    CRect client;
    GetClientRect(&client);
    DWORD type = GetStyle() & BS_TYPEMASK;
    bool focused = GetFocus() == this;
    if (type == BS_OWNERDRAW) {
        // Lives on the stack and holds the DC of this paint, so a handler may use it only until
        // the send returns. The state bits are rebuilt from pushed_, the focus and the enabled
        // state at each paint.
        DRAWITEMSTRUCT item{
            ODT_BUTTON,
            static_cast<UINT>(GetDlgCtrlID()),
            0,
            ODA_DRAWENTIRE,
            (pushed_ ? ODS_SELECTED : 0u) | (focused ? ODS_FOCUS : 0u) | (IsWindowEnabled() ? 0u : ODS_DISABLED),
            this,
            dc,
            client,
            0};
        // The parent gets the first chance to draw; only a button without a parent calls its own
        // DrawItem directly.
        if (CWnd* parent = GetParent())
            ::SendMessage(parent, WM_DRAWITEM, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&item));
        else
            DrawItem(&item);
        EndPaint(&ps);
        return;
    }
    CString caption;
    GetWindowText(caption);
    dc->SelectObject(ControlFont(this));
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(GetSysColor(IsWindowEnabled() ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    dc->FillSolidRect(&client, GetSysColor(COLOR_BTNFACE));
    // Check and radio types share one 13-pixel square, centred vertically: in a client area 21
    // high it runs from (21 - 13) / 2 = 4 to 17.
    if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
        int size = 13;
        CRect box(0, (client.Height() - size) / 2, size, (client.Height() - size) / 2 + size);
        dc->FillSolidRect(&box, pushed_ ? GetSysColor(COLOR_BTNFACE) : GetSysColor(COLOR_WINDOW));
        dc->Draw3dRect(&box, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
        CRect inner = box;
        inner.DeflateRect(1, 1);
        dc->Draw3dRect(&inner, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT));
        if (check_ == BST_CHECKED) {
            // The tick is seven columns, each three pixels high. Their tops lie 5, 6, 7, 7, 6, 5
            // and 4 below the top of the box: down for i = 0 to 2, then up again from i = 3.
            for (int i = 0; i < 7; ++i) {
                int x = box.left + 3 + i;
                int y = box.top + (i < 3 ? 5 + i : 9 - i + 1);
                for (int k = 0; k < 3; ++k)
                    dc->SetPixel(x, y + k, RGB(0, 0, 0));
            }
        }
        CRect text(size + 4, 0, client.right, client.bottom);
        dc->DrawText(caption, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    } else {
        RaisedFrame(*dc, client, pushed_);
        CRect text = client;
        // Shifting the caption by one pixel along with the sunken frame makes the face appear to
        // move when pressed.
        if (pushed_)
            text.OffsetRect(1, 1);
        dc->DrawText(caption, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (focused) {
            CRect f = client;
            f.DeflateRect(4, 4);
            dc->DrawFocusRect(&f);
        }
    }
    // The control's font must not stay selected once the paint DC is given back.
    dc->SelectStockObject(SYSTEM_FONT);
    EndPaint(&ps);
}

// Mouse, keyboard and BM_CLICK all end in the click lambda, so the check state, the repaint and
// BN_CLICKED stay in step. Only the auto types change check_ here; for the plain check box and
// radio types the owner sets it with BM_SETCHECK. The state changes before the notification, so a
// parent that calls GetCheck while handling BN_CLICKED reads the new value.
LRESULT CButton::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD type = GetStyle() & BS_TYPEMASK;
    auto click = [&]() {
        if (type == BS_AUTOCHECKBOX)
            check_ = check_ == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        if (type == BS_AUTORADIOBUTTON)
            check_ = BST_CHECKED;
        Invalidate(FALSE);
        NotifyParent(this, BN_CLICKED);
    };
    switch (message) {
    case WM_PAINT: Paint(); return 0;
    // Claims the erase as done, because Paint fills the whole client area for the types it draws
    // itself and a separate erase would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN:
        SetFocus();
        // With the capture, moves and the release still arrive when the mouse leaves the button,
        // which the tracking below depends on.
        SetCapture();
        tracking_ = true;
        pushed_ = true;
        Invalidate(FALSE);
        return 0;
    case WM_MOUSEMOVE:
        if (tracking_) {
            CRect client;
            GetClientRect(&client);
            bool inside = client.PtInRect(CPoint(lParam)) != 0;
            // Repaints only when the mouse crosses the edge. Dragging out lifts the button and
            // dragging back in presses it again.
            if (inside != pushed_) {
                pushed_ = inside;
                Invalidate(FALSE);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (tracking_) {
            // Kept before the reset, because it decides whether the release counts as a click:
            // letting go outside the button cancels it.
            bool wasPushed = pushed_;
            // Must be cleared before the capture is released, so that the resulting
            // WM_CAPTURECHANGED finds nothing left to cancel. click() comes last because the
            // parent's handler runs inside it and should find the button settled.
            tracking_ = false;
            pushed_ = false;
            if (GetCapture() == this)
                ::ReleaseCapture();
            Invalidate(FALSE);
            if (wasPushed)
                click();
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Losing the capture to another window ends the press without a click. lParam is compared
        // as a CWnd pointer, not as a handle.
        if (tracking_ && reinterpret_cast<CWnd*>(lParam) != this) {
            tracking_ = false;
            pushed_ = false;
            Invalidate(FALSE);
        }
        return 0;
    case WM_KEYDOWN:
        // Testing pushed_ ignores the repeated WM_KEYDOWN messages of a held space bar.
        if (wParam == VK_SPACE && !pushed_) {
            pushed_ = true;
            Invalidate(FALSE);
        }
        return 0;
    case WM_KEYUP:
        // The click comes on release. Testing tracking_ keeps the space bar from clicking while
        // the mouse is holding the button down.
        if (wParam == VK_SPACE && pushed_ && !tracking_) {
            pushed_ = false;
            click();
        }
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: Invalidate(FALSE); return 0;
    case BM_GETCHECK: return check_;
    case BM_SETCHECK:
        check_ = static_cast<int>(wParam);
        Invalidate(FALSE);
        return 0;
    // Packs the check value, the pressed look and the focus into one word, so a caller that wants
    // only the check state must mask it or use BM_GETCHECK.
    case BM_GETSTATE: return check_ | (pushed_ ? BST_PUSHED : 0) | (GetFocus() == this ? BST_FOCUS : 0);
    case BM_SETSTATE:
        pushed_ = wParam != 0;
        Invalidate(FALSE);
        return 0;
    case BM_CLICK: click(); return 0;
    default: return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

// Frees all four old bitmaps before loading, so a failure on the up image leaves the button with
// none of them. Only that image decides the return value; a missing or failed optional one is
// covered by the fallback in DrawItem.
BOOL CBitmapButton::LoadBitmaps(UINT up, UINT down, UINT focus, UINT disabled) {
    m_bitmap.DeleteObject();
    m_bitmapSel.DeleteObject();
    m_bitmapFocus.DeleteObject();
    m_bitmapDisabled.DeleteObject();
    if (!m_bitmap.LoadBitmap(up))
        return FALSE;
    if (down)
        m_bitmapSel.LoadBitmap(down);
    if (focus)
        m_bitmapFocus.LoadBitmap(focus);
    if (disabled)
        m_bitmapDisabled.LoadBitmap(disabled);
    return TRUE;
}

BOOL CBitmapButton::LoadBitmaps(LPCTSTR up, LPCTSTR down, LPCTSTR focus, LPCTSTR disabled) {
    // Only integer resource names carry an id. A null pointer or a textual name becomes 0, which
    // the overload above treats as "not given" for the three optional images.
    auto id = [](LPCTSTR n) { return IS_INTRESOURCE(n) ? static_cast<UINT>(reinterpret_cast<UINT_PTR>(n)) : 0u; };
    return LoadBitmaps(id(up), id(down), id(focus), id(disabled));
}

void CBitmapButton::SizeToContent() {
    CSize s = m_bitmap.GetBitmapDimension();
    // Leaves the button's size alone while the up bitmap reports no width, as before a successful
    // load.
    if (s.cx > 0)
        SetWindowPos(nullptr, 0, 0, s.cx, s.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CBitmapButton::DrawItem(DRAWITEMSTRUCT* item) {
    if (!item || !item->hDC)
        return;
    // Starts from the up image and replaces it only with one that is loaded. Selected wins over
    // focused, and focused over disabled; a state whose image is absent falls through to the next
    // test.
    CBitmap* bitmap = &m_bitmap;
    if ((item->itemState & ODS_SELECTED) && m_bitmapSel.m_hObject)
        bitmap = &m_bitmapSel;
    else if ((item->itemState & ODS_FOCUS) && m_bitmapFocus.m_hObject)
        bitmap = &m_bitmapFocus;
    else if ((item->itemState & ODS_DISABLED) && m_bitmapDisabled.m_hObject)
        bitmap = &m_bitmapDisabled;
    if (!bitmap->m_hObject)
        return;
    CDC memory;
    memory.CreateCompatibleDC(item->hDC);
    CBitmap* old = memory.SelectObject(bitmap);
    CRect r(item->rcItem);
    // Copies pixel for pixel without stretching, which is why SizeToContent matches the button to
    // the bitmap.
    item->hDC->BitBlt(r.left, r.top, r.Width(), r.Height(), &memory, 0, 0, SRCCOPY);
    // Puts the former bitmap back, since a bitmap still selected into a DC cannot be deleted or
    // selected elsewhere.
    memory.SelectObject(old);
}

// ---------------------------------------------------------------------------
// Edit boxes
// ---------------------------------------------------------------------------
BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, u"EDIT", u"", style | WS_CHILD, rect, parent, id);
}

void CEdit::SetSel(int start, int end, BOOL noScroll) {
    // A negative start drops the selection and a negative end means the end of the text, as
    // EM_SETSEL handles them. That message does not scroll, hence the separate EM_SCROLLCARET.
    SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
    if (!noScroll)
        SendMessage(EM_SCROLLCARET);
}
void CEdit::GetSel(int& start, int& end) const {
    // The anchor may lie after the caret when the user selects backwards, so the two are put in
    // order here.
    start = std::min(start_, caret_);
    end = std::max(start_, caret_);
}
void CEdit::ReplaceSel(LPCTSTR text, BOOL) { SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text)); }
BOOL CEdit::SetReadOnly(BOOL readOnly) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, readOnly, 0)); }
void CEdit::SetMargins(UINT left, UINT right) {
    SendMessage(EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(left, right));
}
void CEdit::LimitText(int chars) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(chars), 0); }
int CEdit::GetLineCount() const { return static_cast<int>(::SendMessage(m_hWnd, EM_GETLINECOUNT, 0, 0)); }

// Callers run this after the text has been replaced. modified_ is set first, so a parent handling
// EN_CHANGE sees both the new text and GetModify() as true.
void CEdit::Changed() {
    modified_ = true;
    Invalidate(FALSE);
    NotifyParent(this, EN_CHANGE);
}

// Replaces the selection with text, or inserts at the caret when nothing is selected; an empty
// text therefore deletes the selection. It neither marks the box modified nor tells the parent, so
// callers follow it with Changed().
void CEdit::Insert(std::u16string_view text) {
    CString current;
    GetWindowText(current);
    std::u16string s = current.Str();
    int a = std::min(start_, caret_), b = std::max(start_, caret_);
    // Guards the string operations below against positions past the end of the current text.
    a = std::clamp(a, 0, static_cast<int>(s.size()));
    b = std::clamp(b, a, static_cast<int>(s.size()));
    std::u16string insert(text);
    // The selected characters make room before the limit applies. With a limit of 10, 9 characters
    // and 2 of them selected, room is 10 - (9 - 2) = 3, so "abcde" goes in as "abc". Text already
    // over the limit gives a negative room, taken as 0.
    int room = limit_ - (static_cast<int>(s.size()) - (b - a));
    if (room < static_cast<int>(insert.size()))
        insert.resize(static_cast<std::size_t>(std::max(0, room)));
    s.replace(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a), insert);
    // Stores the text through the base class on purpose. This class's own WM_SETTEXT handling
    // would put the caret at 0, clear modified_ and send EN_CHANGE.
    CWnd::DefWindowProc(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s.c_str()));
    caret_ = start_ = a + static_cast<int>(insert.size());
    EnsureCaretVisible();
}

// Splits only at line feeds, without word wrap, and leaves a carriage return before one out of the
// length: "ab\r\nc" gives {0, 2} and {4, 1}. Empty text gives one empty line and a final line feed
// adds another, so the result always has an element and callers index it unchecked.
std::vector<CEdit::Line> CEdit::Lines(const CString& text) const {
    std::vector<Line> lines;
    std::u16string_view v = text.View();
    if (!(GetStyle() & ES_MULTILINE)) {
        lines.push_back(Line{0, static_cast<int>(v.size())});
        return lines;
    }
    std::size_t start = 0;
    while (true) {
        std::size_t end = v.find(u'\n', start);
        std::size_t stop = end == std::u16string_view::npos ? v.size() : end;
        std::size_t shown = stop > start && v[stop - 1] == u'\r' ? stop - 1 : stop;
        lines.push_back(Line{static_cast<int>(start), static_cast<int>(shown - start)});
        if (end == std::u16string_view::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// The leading :: selects the free helper; without it the name would find this method.
int CEdit::LineHeight() const { return ::LineHeight(ControlFont(this)); }

// Expects the control's font to be selected in dc already, since all widths are measured with it.
// The result includes the current scroll offsets, so it can lie outside the client area.
CPoint CEdit::PositionOf(CDC& dc, const CString& text, int index) const {
    CRect client;
    GetClientRect(&client);
    std::vector<Line> lines = Lines(text);
    std::size_t li = 0;
    // A position at the end of a line stays on that line. In "ab\r\nc", index 2 is the end of the
    // first line, while index 3, between the two line-end characters, moves to the second, where
    // the clamp below makes it column 0.
    while (li + 1 < lines.size() && index > lines[li].start + lines[li].length)
        ++li;
    const Line& line = lines[li];
    std::u16string_view v = text.View();
    int width =
        dc.GetTextExtent(v.substr(static_cast<std::size_t>(line.start), static_cast<std::size_t>(line.length))).cx;
    int room = client.Width() - leftMargin_ - rightMargin_;
    int x = leftMargin_ - scrollX_;
    // Right and centre alignment hold only while the line fits. A wider line starts at the left
    // margin less scrollX_, so that it can be scrolled.
    if ((GetStyle() & ES_RIGHT) && width < room)
        x = client.Width() - rightMargin_ - width;
    else if ((GetStyle() & ES_CENTER) && width < room)
        x = leftMargin_ + (room - width) / 2;
    int column = std::clamp(index - line.start, 0, line.length);
    x += dc.GetTextExtent(v.substr(static_cast<std::size_t>(line.start), static_cast<std::size_t>(column))).cx;
    int h = LineHeight();
    int y = (GetStyle() & ES_MULTILINE) ? static_cast<int>(li) * h - scrollY_ : std::max(0, (client.Height() - h) / 2);
    return CPoint(x, y);
}

// Turns a client point into the nearest gap between characters, measuring with PositionOf so that
// clicks agree with what Paint shows.
int CEdit::CharIndexAt(CPoint point) {
    CString text;
    GetWindowText(text);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(ControlFont(this));
    std::vector<Line> lines = Lines(text);
    std::size_t li = 0;
    if (GetStyle() & ES_MULTILINE) {
        int row = (point.y + scrollY_) / std::max(1, LineHeight());
        // Points above the first line or below the last count as those lines, which also covers
        // drags outside the box.
        li = static_cast<std::size_t>(std::clamp(row, 0, static_cast<int>(lines.size()) - 1));
    }
    const Line& line = lines[li];
    int best = line.start;
    for (int i = line.start + 1; i <= line.start + line.length; ++i) {
        int w = PositionOf(dc, text, i).x;
        int prev = PositionOf(dc, text, i - 1).x;
        // Each gap wins from the midpoint between it and the one before. With gaps at x = 1, 9 and
        // 17 the midpoints are 5 and 13, so x = 12 picks the second gap and x = 13 the third.
        if (point.x >= (w + prev) / 2)
            best = i;
    }
    dc.SelectStockObject(SYSTEM_FONT);
    return best;
}

// Scrolls just far enough to show the caret. It reads the stored text and caret_, so both must be
// up to date before the call. It does not repaint; callers invalidate afterwards.
void CEdit::EnsureCaretVisible() {
    CString text;
    GetWindowText(text);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(ControlFont(this));
    CPoint p = PositionOf(dc, text, std::clamp(caret_, 0, text.GetLength()));
    dc.SelectStockObject(SYSTEM_FONT);
    CRect client;
    GetClientRect(&client);
    int right = client.Width() - rightMargin_;
    // p already includes the old scroll, so the overshoot is simply added: with the right edge at
    // 99 and the caret at 120, scrollX_ grows by 21. The left and top cases go back the same way
    // but stop at 0.
    if (p.x > right)
        scrollX_ += p.x - right;
    if (p.x < leftMargin_)
        scrollX_ = std::max(0, scrollX_ - (leftMargin_ - p.x));
    if (GetStyle() & ES_MULTILINE) {
        int h = LineHeight();
        if (p.y + h > client.Height())
            scrollY_ += p.y + h - client.Height();
        if (p.y < 0)
            scrollY_ = std::max(0, scrollY_ + p.y);
    }
}

void CEdit::Paint() {
    PAINTSTRUCT ps{};
    CDC* dc = BeginPaint(&ps);
    CRect client;
    GetClientRect(&client);
    // A disabled box gets the grey background and no caret, just like a read-only one.
    bool readOnly = (GetStyle() & ES_READONLY) || !IsWindowEnabled();
    dc->FillSolidRect(&client, GetSysColor(readOnly ? COLOR_BTNFACE : COLOR_WINDOW));
    CString text;
    GetWindowText(text);
    dc->SelectObject(ControlFont(this));
    dc->SetBkMode(TRANSPARENT);
    bool focused = GetFocus() == this;
    int a = std::min(start_, caret_), b = std::max(start_, caret_);
    int h = LineHeight();
    std::u16string_view v = text.View();
    for (const Line& line : Lines(text)) {
        CPoint at = PositionOf(*dc, text, line.start);
        // Skips lines scrolled wholly out of view.
        if (at.y + h <= 0 || at.y >= client.Height())
            continue;
        std::u16string_view shown =
            v.substr(static_cast<std::size_t>(line.start), static_cast<std::size_t>(line.length));
        dc->SetTextColor(GetSysColor(IsWindowEnabled() ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        dc->TextOut(at.x, at.y, shown);
        // Cuts the selection to this line. An empty result means the line has nothing to
        // highlight, as for an empty line inside a longer selection.
        int sa = std::max(a, line.start), sb = std::min(b, line.start + line.length);
        if (focused && sa < sb) {
            CRect sel(PositionOf(*dc, text, sa).x, at.y, PositionOf(*dc, text, sb).x, at.y + h);
            dc->FillSolidRect(&sel, GetSysColor(COLOR_HIGHLIGHT));
            // The whole line is drawn again in the highlight colour but clipped to the selected
            // part, so the glyphs stay exactly where the first pass put them. Restoring the DC
            // removes the clip before the next line is drawn.
            int saved = dc->SaveDC();
            dc->IntersectClipRect(&sel);
            dc->SetTextColor(GetSysColor(COLOR_HIGHLIGHTTEXT));
            dc->TextOut(at.x, at.y, shown);
            dc->RestoreDC(saved);
        }
    }
    // The caret is a one-pixel bar painted with the text, so whatever moves it has to invalidate
    // the box.
    if (focused && a == b && !readOnly) {
        CPoint c = PositionOf(*dc, text, std::clamp(caret_, 0, text.GetLength()));
        dc->FillSolidRect(c.x, c.y, 1, h, GetSysColor(COLOR_WINDOWTEXT));
    }
    dc->SelectStockObject(SYSTEM_FONT);
    EndPaint(&ps);
}

LRESULT CEdit::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    bool readOnly = (GetStyle() & ES_READONLY) != 0;
    CString text;
    // Besides returning the length, this refreshes text. Cases that use text further down rely on
    // having called it first.
    auto length = [&]() {
        GetWindowText(text);
        return text.GetLength();
    };
    switch (message) {
    case WM_PAINT: Paint(); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SETTEXT: {
        LRESULT r = CWnd::DefWindowProc(message, wParam, lParam);
        // Runs after the base class has stored the new text. Old positions mean nothing in it, so
        // caret and selection return to the start, and the box counts as unmodified before the
        // parent hears EN_CHANGE.
        start_ = caret_ = 0;
        scrollX_ = 0;
        modified_ = false;
        Invalidate(FALSE);
        NotifyParent(this, EN_CHANGE);
        return r;
    }
    case WM_CHAR: {
        if (readOnly)
            return 0;
        auto ch = static_cast<char16_t>(wParam);
        if (ch == 8) {
            int n = length();
            // With no selection, Backspace first selects the character before the caret: at caret
            // 5 the anchor becomes 4, and the empty insert removes that one character. At position
            // 0 nothing is selected and nothing is sent.
            if (start_ == caret_ && caret_ > 0)
                start_ = caret_ - 1;
            if (start_ != caret_ && n > 0) {
                Insert(u"");
                Changed();
            }
            return 0;
        }
        if (ch == 13) {
            // Enter adds a line only in a multi-line box with ES_WANTRETURN; otherwise the key is
            // swallowed.
            if ((GetStyle() & ES_MULTILINE) && (GetStyle() & ES_WANTRETURN)) {
                Insert(u"\r\n");
                Changed();
            }
            return 0;
        }
        if (ch == 1) { // Ctrl+A
            start_ = 0;
            caret_ = length();
            Invalidate(FALSE);
            return 0;
        }
        if (ch < 32)
            return 0;
        // Filters typed characters only; text set through EM_REPLACESEL or WM_SETTEXT is not
        // checked for digits.
        if ((GetStyle() & ES_NUMBER) && (ch < u'0' || ch > u'9'))
            return 0;
        Insert(std::u16string_view(&ch, 1));
        Changed();
        return 0;
    }
    case WM_KEYDOWN: {
        bool shift = GetKeyState(VK_SHIFT) < 0;
        int n = length();
        int next = caret_;
        switch (wParam) {
        case VK_LEFT: next = std::max(0, caret_ - 1); break;
        case VK_RIGHT: next = std::min(n, caret_ + 1); break;
        case VK_HOME: next = 0; break;
        case VK_END: next = n; break;
        case VK_UP:
        case VK_DOWN: {
            if (!(GetStyle() & ES_MULTILINE))
                return 0;
            CDC dc;
            dc.CreateCompatibleDC(nullptr);
            dc.SelectObject(ControlFont(this));
            CPoint p = PositionOf(dc, text, caret_);
            dc.SelectStockObject(SYSTEM_FONT);
            int row = (p.y + scrollY_) / std::max(1, LineHeight()) + (wParam == VK_UP ? -1 : 1);
            if (row < 0 || row >= static_cast<int>(Lines(text).size()))
                return 0;
            next = CharIndexAt(CPoint(p.x, row * LineHeight() - scrollY_));
            break;
        }
        case VK_DELETE:
            if (readOnly)
                return 0;
            // Selects the character after the caret, so the same empty insert as for Backspace
            // removes it. The anchor may lie after the caret because Insert orders the two.
            if (start_ == caret_ && caret_ < n)
                start_ = caret_ + 1;
            if (start_ != caret_) {
                Insert(u"");
                Changed();
            }
            return 0;
        default: return 0;
        }
        // Left or Right without Shift collapses a selection to its edge instead of moving one
        // step: with anchor 2 and caret 6, Left goes to 2 and Right stays at 6.
        if (!shift && start_ != caret_ && (wParam == VK_LEFT || wParam == VK_RIGHT))
            next = wParam == VK_LEFT ? std::min(start_, caret_) : std::max(start_, caret_);
        caret_ = next;
        // With Shift held the anchor stays put, which is what extends the selection.
        if (!shift)
            start_ = caret_;
        EnsureCaretVisible();
        Invalidate(FALSE);
        return 0;
    }
    case WM_LBUTTONDOWN:
        SetFocus();
        caret_ = CharIndexAt(CPoint(lParam));
        // A Shift click keeps the old anchor and so extends the selection to the clicked place.
        if (!(wParam & MK_SHIFT))
            start_ = caret_;
        selecting_ = true;
        // Keeps the drag alive outside the box until the button is released or the capture is
        // lost.
        SetCapture();
        Invalidate(FALSE);
        return 0;
    case WM_MOUSEMOVE:
        if (selecting_) {
            int c = CharIndexAt(CPoint(lParam));
            if (c != caret_) {
                caret_ = c;
                Invalidate(FALSE);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (selecting_) {
            selecting_ = false;
            if (GetCapture() == this)
                ::ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED: selecting_ = false; return 0;
    case WM_SETFOCUS:
        Invalidate(FALSE);
        NotifyParent(this, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        Invalidate(FALSE);
        NotifyParent(this, EN_KILLFOCUS);
        return 0;
    case EM_SETSEL: {
        int n = length();
        int s = static_cast<int>(static_cast<std::intptr_t>(wParam));
        int e = static_cast<int>(lParam);
        // A negative start only drops the selection at the caret. Otherwise both ends are cut to
        // the text length, and a negative end selects to the end: (0, -1) on 10 characters gives 0
        // to 10, and (3, 50) gives 3 to 10.
        if (s < 0) {
            start_ = caret_;
        } else {
            start_ = std::min(s, n);
            caret_ = e < 0 ? n : std::min(e, n);
        }
        Invalidate(FALSE);
        return 0;
    }
    case EM_GETSEL: {
        int a = std::min(start_, caret_), b = std::max(start_, caret_);
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(a);
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(b);
        // The return value has 16 bits for each position, so larger ones are complete only through
        // the two pointers.
        return MAKELONG(a, b);
    }
    case EM_REPLACESEL:
        // A null pointer counts as empty text and deletes the selection. The read-only style is
        // not consulted, so it stops only the user's typing and not the program.
        Insert(lParam ? std::u16string_view(reinterpret_cast<const char16_t*>(lParam)) : std::u16string_view());
        Changed();
        return 0;
    case EM_SCROLLCARET:
        EnsureCaretVisible();
        Invalidate(FALSE);
        return TRUE;
    case EM_GETMODIFY: return modified_;
    case EM_SETMODIFY: modified_ = wParam != 0; return 0;
    case EM_SETREADONLY:
        // The style bit is the only record of the read-only state; Paint and the key handling read
        // it afresh each time.
        ModifyStyle(wParam ? 0 : ES_READONLY, wParam ? ES_READONLY : 0);
        Invalidate(FALSE);
        return TRUE;
    case EM_SETMARGINS:
        // The flags choose which margins change, so one can be set without disturbing the other.
        if (wParam & EC_LEFTMARGIN)
            leftMargin_ = LOWORD(static_cast<DWORD_PTR>(lParam));
        if (wParam & EC_RIGHTMARGIN)
            rightMargin_ = HIWORD(static_cast<DWORD_PTR>(lParam));
        Invalidate(FALSE);
        return 0;
    case EM_GETMARGINS: return MAKELONG(leftMargin_, rightMargin_);
    // Zero lifts the limit to almost the largest int. Text already in the box is not shortened;
    // the limit takes effect at the next Insert.
    case EM_LIMITTEXT: limit_ = wParam ? static_cast<int>(wParam) : 0x7FFFFFFE; return 0;
    case EM_GETLINECOUNT: {
        // Called only to refresh text. Counting starts at 1, so an empty box reports one line and
        // "a\r\nb" two.
        length();
        int lines = 1;
        for (char16_t c : text.View())
            lines += c == u'\n';
        return lines;
    }
    default: return CWnd::DefWindowProc(message, wParam, lParam);
    }
}
