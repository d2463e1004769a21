#include "platform/gfx/controls.h"

#include <algorithm>
#include <string>

#include "platform/gfx/colours.h"
#include "platform/gfx/window_backend.h"

namespace {

HFONT ControlFont(const CWnd* w) {
    auto f = reinterpret_cast<HFONT>(::SendMessage(w->m_hWnd, WM_GETFONT, 0, 0));
    return f ? f : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

void NotifyParent(CWnd* w, UINT code) {
    if (CWnd* parent = w->GetParent())
        ::SendMessage(parent, WM_COMMAND, MAKEWPARAM(w->GetDlgCtrlID(), code), reinterpret_cast<LPARAM>(w));
}

int LineHeight(HFONT font) {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(font);
    TEXTMETRICW tm{};
    dc.GetTextMetrics(&tm);
    dc.SelectStockObject(SYSTEM_FONT);
    return tm.tmHeight;
}

void Arrow(CDC& dc, CPoint centre, int dir, COLORREF ink) {  // 0 up, 1 down, 2 left, 3 right
    for (int i = 0; i < 4; ++i)
        for (int k = -i; k <= i; ++k) {
            switch (dir) {
                case 0: dc.SetPixel(centre.x + k, centre.y - 2 + i, ink); break;
                case 1: dc.SetPixel(centre.x + k, centre.y + 1 - i, ink); break;
                case 2: dc.SetPixel(centre.x - 2 + i, centre.y + k, ink); break;
                default: dc.SetPixel(centre.x + 1 - i, centre.y + k, ink); break;
            }
        }
}

void RaisedFrame(CDC& dc, CRect r, bool pressed) {
    if (pressed) {
        dc.Draw3dRect(&r, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
        r.DeflateRect(1, 1);
        dc.Draw3dRect(&r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_3DLIGHT));
    } else {
        dc.Draw3dRect(&r, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_3DDKSHADOW));
        r.DeflateRect(1, 1);
        dc.Draw3dRect(&r, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_BTNSHADOW));
    }
}

}  // namespace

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

BOOL CButton::OnChildNotify(UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
    if (message != WM_DRAWITEM) return FALSE;
    DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
    if (result) *result = TRUE;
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
        DRAWITEMSTRUCT item{ODT_BUTTON, static_cast<UINT>(GetDlgCtrlID()), 0, ODA_DRAWENTIRE,
                            (pushed_ ? ODS_SELECTED : 0u) | (focused ? ODS_FOCUS : 0u) |
                                (IsWindowEnabled() ? 0u : ODS_DISABLED),
                            this, dc, client, 0};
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
    if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
        int size = 13;
        CRect box(0, (client.Height() - size) / 2, size, (client.Height() - size) / 2 + size);
        dc->FillSolidRect(&box, pushed_ ? GetSysColor(COLOR_BTNFACE) : GetSysColor(COLOR_WINDOW));
        dc->Draw3dRect(&box, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
        CRect inner = box;
        inner.DeflateRect(1, 1);
        dc->Draw3dRect(&inner, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT));
        if (check_ == BST_CHECKED) {
            for (int i = 0; i < 7; ++i) {
                int x = box.left + 3 + i;
                int y = box.top + (i < 3 ? 5 + i : 9 - i + 1);
                for (int k = 0; k < 3; ++k) dc->SetPixel(x, y + k, RGB(0, 0, 0));
            }
        }
        CRect text(size + 4, 0, client.right, client.bottom);
        dc->DrawText(caption, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    } else {
        RaisedFrame(*dc, client, pushed_);
        CRect text = client;
        if (pushed_) text.OffsetRect(1, 1);
        dc->DrawText(caption, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (focused) {
            CRect f = client;
            f.DeflateRect(4, 4);
            dc->DrawFocusRect(&f);
        }
    }
    dc->SelectStockObject(SYSTEM_FONT);
    EndPaint(&ps);
}

LRESULT CButton::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD type = GetStyle() & BS_TYPEMASK;
    auto click = [&]() {
        if (type == BS_AUTOCHECKBOX) check_ = check_ == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        if (type == BS_AUTORADIOBUTTON) check_ = BST_CHECKED;
        Invalidate(FALSE);
        NotifyParent(this, BN_CLICKED);
    };
    switch (message) {
        case WM_PAINT:
            Paint();
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_LBUTTONDOWN:
            SetFocus();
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
                if (inside != pushed_) {
                    pushed_ = inside;
                    Invalidate(FALSE);
                }
            }
            return 0;
        case WM_LBUTTONUP:
            if (tracking_) {
                bool wasPushed = pushed_;
                tracking_ = false;
                pushed_ = false;
                if (GetCapture() == this) ::ReleaseCapture();
                Invalidate(FALSE);
                if (wasPushed) click();
            }
            return 0;
        case WM_CAPTURECHANGED:
            if (tracking_ && reinterpret_cast<CWnd*>(lParam) != this) {
                tracking_ = false;
                pushed_ = false;
                Invalidate(FALSE);
            }
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_SPACE && !pushed_) {
                pushed_ = true;
                Invalidate(FALSE);
            }
            return 0;
        case WM_KEYUP:
            if (wParam == VK_SPACE && pushed_ && !tracking_) {
                pushed_ = false;
                click();
            }
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            Invalidate(FALSE);
            return 0;
        case BM_GETCHECK: return check_;
        case BM_SETCHECK:
            check_ = static_cast<int>(wParam);
            Invalidate(FALSE);
            return 0;
        case BM_GETSTATE:
            return check_ | (pushed_ ? BST_PUSHED : 0) | (GetFocus() == this ? BST_FOCUS : 0);
        case BM_SETSTATE:
            pushed_ = wParam != 0;
            Invalidate(FALSE);
            return 0;
        case BM_CLICK:
            click();
            return 0;
        default:
            return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

BOOL CBitmapButton::LoadBitmaps(UINT up, UINT down, UINT focus, UINT disabled) {
    m_bitmap.DeleteObject();
    m_bitmapSel.DeleteObject();
    m_bitmapFocus.DeleteObject();
    m_bitmapDisabled.DeleteObject();
    if (!m_bitmap.LoadBitmap(up)) return FALSE;
    if (down) m_bitmapSel.LoadBitmap(down);
    if (focus) m_bitmapFocus.LoadBitmap(focus);
    if (disabled) m_bitmapDisabled.LoadBitmap(disabled);
    return TRUE;
}

BOOL CBitmapButton::LoadBitmaps(LPCTSTR up, LPCTSTR down, LPCTSTR focus, LPCTSTR disabled) {
    auto id = [](LPCTSTR n) { return IS_INTRESOURCE(n) ? static_cast<UINT>(reinterpret_cast<UINT_PTR>(n)) : 0u; };
    return LoadBitmaps(id(up), id(down), id(focus), id(disabled));
}

void CBitmapButton::SizeToContent() {
    CSize s = m_bitmap.GetBitmapDimension();
    if (s.cx > 0) SetWindowPos(nullptr, 0, 0, s.cx, s.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CBitmapButton::DrawItem(DRAWITEMSTRUCT* item) {
    if (!item || !item->hDC) return;
    CBitmap* bitmap = &m_bitmap;
    if ((item->itemState & ODS_SELECTED) && m_bitmapSel.m_hObject) bitmap = &m_bitmapSel;
    else if ((item->itemState & ODS_FOCUS) && m_bitmapFocus.m_hObject) bitmap = &m_bitmapFocus;
    else if ((item->itemState & ODS_DISABLED) && m_bitmapDisabled.m_hObject) bitmap = &m_bitmapDisabled;
    if (!bitmap->m_hObject) return;
    CDC memory;
    memory.CreateCompatibleDC(item->hDC);
    CBitmap* old = memory.SelectObject(bitmap);
    CRect r(item->rcItem);
    item->hDC->BitBlt(r.left, r.top, r.Width(), r.Height(), &memory, 0, 0, SRCCOPY);
    memory.SelectObject(old);
}

// ---------------------------------------------------------------------------
// Edit boxes
// ---------------------------------------------------------------------------
BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, u"EDIT", u"", style | WS_CHILD, rect, parent, id);
}

void CEdit::SetSel(int start, int end, BOOL noScroll) {
    SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
    if (!noScroll) SendMessage(EM_SCROLLCARET);
}
void CEdit::GetSel(int& start, int& end) const {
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

void CEdit::Changed() {
    modified_ = true;
    Invalidate(FALSE);
    NotifyParent(this, EN_CHANGE);
}

void CEdit::Insert(std::u16string_view text) {
    CString current;
    GetWindowText(current);
    std::u16string s = current.Str();
    int a = std::min(start_, caret_), b = std::max(start_, caret_);
    a = std::clamp(a, 0, static_cast<int>(s.size()));
    b = std::clamp(b, a, static_cast<int>(s.size()));
    std::u16string insert(text);
    int room = limit_ - (static_cast<int>(s.size()) - (b - a));
    if (room < static_cast<int>(insert.size())) insert.resize(static_cast<std::size_t>(std::max(0, room)));
    s.replace(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a), insert);
    CWnd::DefWindowProc(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s.c_str()));
    caret_ = start_ = a + static_cast<int>(insert.size());
    EnsureCaretVisible();
}

int CEdit::CharIndexAt(CPoint point) {
    CString text;
    GetWindowText(text);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(ControlFont(this));
    int x = point.x - leftMargin_ + scrollX_;
    int best = 0;
    for (int i = 1; i <= text.GetLength(); ++i) {
        int w = dc.GetTextExtent(text.View().substr(0, static_cast<std::size_t>(i))).cx;
        int prev = dc.GetTextExtent(text.View().substr(0, static_cast<std::size_t>(i - 1))).cx;
        if (x >= (w + prev) / 2) best = i;
    }
    dc.SelectStockObject(SYSTEM_FONT);
    return best;
}

void CEdit::EnsureCaretVisible() {
    if (GetStyle() & ES_MULTILINE) return;
    CString text;
    GetWindowText(text);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(ControlFont(this));
    int x = dc.GetTextExtent(text.View().substr(0, static_cast<std::size_t>(std::clamp(caret_, 0, text.GetLength())))).cx;
    dc.SelectStockObject(SYSTEM_FONT);
    CRect client;
    GetClientRect(&client);
    int width = std::max(1, client.Width() - leftMargin_ - rightMargin_);
    if (x - scrollX_ > width) scrollX_ = x - width;
    if (x < scrollX_) scrollX_ = x;
}

void CEdit::Paint() {
    PAINTSTRUCT ps{};
    CDC* dc = BeginPaint(&ps);
    CRect client;
    GetClientRect(&client);
    bool readOnly = (GetStyle() & ES_READONLY) || !IsWindowEnabled();
    dc->FillSolidRect(&client, GetSysColor(readOnly ? COLOR_BTNFACE : COLOR_WINDOW));
    CString text;
    GetWindowText(text);
    dc->SelectObject(ControlFont(this));
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(GetSysColor(IsWindowEnabled() ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    bool focused = GetFocus() == this;
    int a = std::min(start_, caret_), b = std::max(start_, caret_);
    TEXTMETRICW tm{};
    dc->GetTextMetrics(&tm);
    if (GetStyle() & ES_MULTILINE) {
        CRect box = client;
        box.DeflateRect(leftMargin_, 0, rightMargin_, 0);
        UINT align = (GetStyle() & ES_RIGHT) ? DT_RIGHT : (GetStyle() & ES_CENTER) ? DT_CENTER : DT_LEFT;
        dc->DrawText(text, &box, DT_WORDBREAK | DT_NOPREFIX | align);
    } else {
        int width = dc->GetTextExtent(text).cx;
        int x = leftMargin_ - scrollX_;
        int room = client.Width() - leftMargin_ - rightMargin_;
        if ((GetStyle() & ES_RIGHT) && width < room) x = client.Width() - rightMargin_ - width;
        else if ((GetStyle() & ES_CENTER) && width < room) x = leftMargin_ + (room - width) / 2;
        int y = std::max(0, (client.Height() - tm.tmHeight) / 2);
        auto prefix = [&](int n) {
            return dc->GetTextExtent(text.View().substr(0, static_cast<std::size_t>(std::clamp(n, 0, text.GetLength())))).cx;
        };
        if (focused && a != b) {
            CRect sel(x + prefix(a), y, x + prefix(b), y + tm.tmHeight);
            dc->FillSolidRect(&sel, GetSysColor(COLOR_HIGHLIGHT));
        }
        dc->TextOut(x, y, text);
        if (focused && a != b) {
            CRect sel(x + prefix(a), y, x + prefix(b), y + tm.tmHeight);
            dc->IntersectClipRect(&sel);
            dc->SetTextColor(GetSysColor(COLOR_HIGHLIGHTTEXT));
            dc->TextOut(x, y, text);
        }
        if (focused && a == b && !readOnly) {
            int cx = x + prefix(caret_);
            dc->SelectClipRgn(nullptr);
            dc->IntersectClipRect(&client);
            dc->FillSolidRect(cx, y, 1, tm.tmHeight, GetSysColor(COLOR_WINDOWTEXT));
        }
    }
    dc->SelectStockObject(SYSTEM_FONT);
    EndPaint(&ps);
}

LRESULT CEdit::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    bool readOnly = (GetStyle() & ES_READONLY) != 0;
    CString text;
    auto length = [&]() {
        GetWindowText(text);
        return text.GetLength();
    };
    switch (message) {
        case WM_PAINT:
            Paint();
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_SETTEXT: {
            LRESULT r = CWnd::DefWindowProc(message, wParam, lParam);
            start_ = caret_ = 0;
            scrollX_ = 0;
            modified_ = false;
            Invalidate(FALSE);
            NotifyParent(this, EN_CHANGE);
            return r;
        }
        case WM_CHAR: {
            if (readOnly) return 0;
            auto ch = static_cast<char16_t>(wParam);
            if (ch == 8) {
                int n = length();
                if (start_ == caret_ && caret_ > 0) start_ = caret_ - 1;
                if (start_ != caret_ && n > 0) {
                    Insert(u"");
                    Changed();
                }
                return 0;
            }
            if (ch == 13) {
                if ((GetStyle() & ES_MULTILINE) && (GetStyle() & ES_WANTRETURN)) {
                    Insert(u"\r\n");
                    Changed();
                }
                return 0;
            }
            if (ch == 1) {  // Ctrl+A
                start_ = 0;
                caret_ = length();
                Invalidate(FALSE);
                return 0;
            }
            if (ch < 32) return 0;
            if ((GetStyle() & ES_NUMBER) && (ch < u'0' || ch > u'9')) return 0;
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
                case VK_DELETE:
                    if (readOnly) return 0;
                    if (start_ == caret_ && caret_ < n) start_ = caret_ + 1;
                    if (start_ != caret_) {
                        Insert(u"");
                        Changed();
                    }
                    return 0;
                default: return 0;
            }
            if (!shift && start_ != caret_ && (wParam == VK_LEFT || wParam == VK_RIGHT))
                next = wParam == VK_LEFT ? std::min(start_, caret_) : std::max(start_, caret_);
            caret_ = next;
            if (!shift) start_ = caret_;
            EnsureCaretVisible();
            Invalidate(FALSE);
            return 0;
        }
        case WM_LBUTTONDOWN:
            SetFocus();
            caret_ = CharIndexAt(CPoint(lParam));
            if (!(wParam & MK_SHIFT)) start_ = caret_;
            selecting_ = true;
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
                if (GetCapture() == this) ::ReleaseCapture();
            }
            return 0;
        case WM_CAPTURECHANGED:
            selecting_ = false;
            return 0;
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
            if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(a);
            if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(b);
            return MAKELONG(a, b);
        }
        case EM_REPLACESEL:
            Insert(lParam ? std::u16string_view(reinterpret_cast<const char16_t*>(lParam)) : std::u16string_view());
            Changed();
            return 0;
        case EM_SCROLLCARET:
            EnsureCaretVisible();
            Invalidate(FALSE);
            return TRUE;
        case EM_GETMODIFY: return modified_;
        case EM_SETMODIFY:
            modified_ = wParam != 0;
            return 0;
        case EM_SETREADONLY:
            ModifyStyle(wParam ? 0 : ES_READONLY, wParam ? ES_READONLY : 0);
            Invalidate(FALSE);
            return TRUE;
        case EM_SETMARGINS:
            if (wParam & EC_LEFTMARGIN) leftMargin_ = LOWORD(static_cast<DWORD_PTR>(lParam));
            if (wParam & EC_RIGHTMARGIN) rightMargin_ = HIWORD(static_cast<DWORD_PTR>(lParam));
            Invalidate(FALSE);
            return 0;
        case EM_GETMARGINS: return MAKELONG(leftMargin_, rightMargin_);
        case EM_LIMITTEXT:
            limit_ = wParam ? static_cast<int>(wParam) : 0x7FFFFFFE;
            return 0;
        case EM_GETLINECOUNT: {
            length();
            int lines = 1;
            for (char16_t c : text.View()) lines += c == u'\n';
            return lines;
        }
        default:
            return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------
// Combo boxes and their dropped lists
// ---------------------------------------------------------------------------
class ComboListWindow : public CWnd {
public:
    explicit ComboListWindow(CComboBox* combo) : combo_(combo) {}

    int top = 0;     // first item shown
    int hot = -1;    // item under the mouse
    int visible = 1; // items that fit

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_PAINT: Paint(); return 0;
            case WM_ERASEBKGND: return 1;
            case WM_MOUSEMOVE: {
                int i = ItemAt(CPoint(lParam));
                if (i != hot) {
                    hot = i;
                    Invalidate(FALSE);
                }
                return 0;
            }
            case WM_LBUTTONDOWN: {
                CRect client;
                GetClientRect(&client);
                if (!client.PtInRect(CPoint(lParam))) combo_->ShowDropDown(FALSE);
                return 0;
            }
            case WM_LBUTTONUP: {
                CRect client;
                GetClientRect(&client);
                CPoint p(lParam);
                if (!client.PtInRect(p)) return 0;
                int i = ItemAt(p);
                if (i >= 0) combo_->Choose(i, true);
                return 0;
            }
            case WM_VSCROLL: {
                int count = combo_->GetCount();
                int next = top;
                switch (LOWORD(wParam)) {
                    case SB_LINEUP: --next; break;
                    case SB_LINEDOWN: ++next; break;
                    case SB_PAGEUP: next -= visible; break;
                    case SB_PAGEDOWN: next += visible; break;
                    case SB_THUMBTRACK:
                    case SB_THUMBPOSITION: next = HIWORD(wParam); break;
                    default: return 0;
                }
                ScrollTo(std::clamp(next, 0, std::max(0, count - visible)));
                return 0;
            }
            default:
                return CWnd::DefWindowProc(message, wParam, lParam);
        }
    }

    void ScrollTo(int first) {
        top = first;
        SetScrollPos(SB_VERT, top);
        Invalidate(FALSE);
    }

    int ItemAt(CPoint p) const {
        CRect client;
        GetClientRect(&client);
        if (!client.PtInRect(p)) return -1;
        int i = top + p.y / std::max(1, combo_->ItemHeight());
        return i < combo_->GetCount() ? i : -1;
    }

    void Paint() {
        PAINTSTRUCT ps{};
        CDC* dc = BeginPaint(&ps);
        CRect client;
        GetClientRect(&client);
        dc->FillSolidRect(&client, GetSysColor(COLOR_WINDOW));
        dc->SelectObject(ControlFont(combo_));
        dc->SetBkMode(TRANSPARENT);
        int h = combo_->ItemHeight();
        int shown = hot >= 0 ? hot : combo_->GetCurSel();
        for (int i = top; i < combo_->GetCount(); ++i) {
            CRect row(0, (i - top) * h, client.right, (i - top + 1) * h);
            if (row.top >= client.bottom) break;
            bool lit = i == shown;
            if (lit) dc->FillSolidRect(&row, GetSysColor(COLOR_HIGHLIGHT));
            dc->SetTextColor(GetSysColor(lit ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
            CString text;
            combo_->GetLBText(i, text);
            CRect t = row;
            t.left += 2;
            dc->DrawText(text, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
        dc->SelectStockObject(SYSTEM_FONT);
        EndPaint(&ps);
    }

private:
    CComboBox* combo_;
};

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, u"COMBOBOX", u"", style | WS_CHILD, rect, parent, id);
}

CComboBox::~CComboBox() {
    if (list_) {
        closedList_.reset(list_);
        list_ = nullptr;
        closedList_->DestroyWindow();
    }
}

int CComboBox::ItemHeight() const { return LineHeight(ControlFont(this)) + 2; }

int CComboBox::AddString(LPCTSTR text) { return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
int CComboBox::InsertString(int index, LPCTSTR text) {
    return static_cast<int>(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
}
int CComboBox::DeleteString(UINT index) { return static_cast<int>(SendMessage(CB_DELETESTRING, index, 0)); }
void CComboBox::ResetContent() { SendMessage(CB_RESETCONTENT); }
int CComboBox::GetCount() const { return static_cast<int>(::SendMessage(m_hWnd, CB_GETCOUNT, 0, 0)); }
int CComboBox::GetCurSel() const { return static_cast<int>(::SendMessage(m_hWnd, CB_GETCURSEL, 0, 0)); }
int CComboBox::SetCurSel(int index) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index), 0)); }
DWORD_PTR CComboBox::GetItemData(int index) const {
    return static_cast<DWORD_PTR>(::SendMessage(m_hWnd, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}
int CComboBox::SetItemData(int index, DWORD_PTR data) {
    return static_cast<int>(SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
}
int CComboBox::GetLBText(int index, CString& text) const {
    if (index < 0 || index >= static_cast<int>(items_.size())) return static_cast<int>(CB_ERR);
    text = items_[static_cast<std::size_t>(index)].text;
    return text.GetLength();
}
int CComboBox::GetLBTextLen(int index) const {
    return static_cast<int>(::SendMessage(m_hWnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0));
}
int CComboBox::FindStringExact(int start, LPCTSTR text) const {
    return static_cast<int>(::SendMessage(m_hWnd, CB_FINDSTRINGEXACT, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)));
}
void CComboBox::ShowDropDown(BOOL show) { SendMessage(CB_SHOWDROPDOWN, show, 0); }
BOOL CComboBox::GetDroppedState() const { return list_ != nullptr; }

void CComboBox::Notify(UINT code) { NotifyParent(this, code); }

void CComboBox::Choose(int index, bool notify) {
    bool changed = index != selected_;
    selected_ = index;
    ShowDropDown(FALSE);
    Invalidate(FALSE);
    if (notify && changed && m_hWnd) Notify(CBN_SELCHANGE);
    if (notify && m_hWnd) Notify(CBN_SELENDOK);
}

void CComboBox::Paint() {
    PAINTSTRUCT ps{};
    CDC* dc = BeginPaint(&ps);
    CRect client;
    GetClientRect(&client);
    dc->FillSolidRect(&client, GetSysColor(IsWindowEnabled() ? COLOR_WINDOW : COLOR_BTNFACE));
    dc->Draw3dRect(&client, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    CRect inner = client;
    inner.DeflateRect(1, 1);
    dc->Draw3dRect(&inner, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT));
    inner.DeflateRect(1, 1);
    int bw = GetSystemMetrics(SM_CXVSCROLL);
    CRect button(inner.right - bw, inner.top, inner.right, inner.bottom);
    dc->FillSolidRect(&button, GetSysColor(COLOR_BTNFACE));
    RaisedFrame(*dc, button, list_ != nullptr);
    Arrow(*dc, button.CenterPoint(), 1, IsWindowEnabled() ? RGB(0, 0, 0) : GetSysColor(COLOR_GRAYTEXT));
    CRect field(inner.left + 1, inner.top + 1, button.left - 1, inner.bottom - 1);
    bool focused = GetFocus() == this && !list_;
    if (focused) dc->FillSolidRect(&field, GetSysColor(COLOR_HIGHLIGHT));
    dc->SelectObject(ControlFont(this));
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(GetSysColor(!IsWindowEnabled() ? COLOR_GRAYTEXT : focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    if (selected_ >= 0 && selected_ < static_cast<int>(items_.size())) {
        CRect t = field;
        t.left += 2;
        dc->DrawText(items_[static_cast<std::size_t>(selected_)].text, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    dc->SelectStockObject(SYSTEM_FONT);
    EndPaint(&ps);
}

LRESULT CComboBox::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    int count = static_cast<int>(items_.size());
    auto valid = [&](WPARAM i) { return static_cast<int>(i) >= 0 && static_cast<int>(i) < count; };
    switch (message) {
        case WM_PAINT: Paint(); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_SIZE: {
            // The window keeps the closed height; the rest was room for the list.
            int closed = ItemHeight() + 6;
            CRect r = GetRectInParent();
            if (r.Height() != closed) {
                if (r.Height() > closed) dropHeight_ = r.Height() - closed;
                SetWindowPos(nullptr, 0, 0, r.Width(), closed, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
            return 0;
        }
        case WM_SETFONT: {
            LRESULT r = CWnd::DefWindowProc(message, wParam, lParam);
            CRect rc = GetRectInParent();
            SetWindowPos(nullptr, 0, 0, rc.Width(), ItemHeight() + 6, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            return r;
        }
        case WM_LBUTTONDOWN:
            SetFocus();
            ShowDropDown(list_ ? FALSE : TRUE);
            return 0;
        case WM_MOUSEWHEEL: {
            int delta = GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? -1 : 1;
            if (list_) {
                auto* l = static_cast<ComboListWindow*>(list_);
                l->ScrollTo(std::clamp(l->top + delta, 0, std::max(0, count - l->visible)));
            } else if (count > 0) {
                int next = std::clamp(selected_ + delta, 0, count - 1);
                if (next != selected_) Choose(next, true);
            }
            return 1;
        }
        case WM_KEYDOWN: {
            if (count == 0) return 0;
            if (wParam == VK_F4) {
                ShowDropDown(list_ ? FALSE : TRUE);
                return 0;
            }
            if (list_) {
                auto* l = static_cast<ComboListWindow*>(list_);
                int hot = l->hot >= 0 ? l->hot : std::max(0, selected_);
                if (wParam == VK_UP) hot = std::max(0, hot - 1);
                else if (wParam == VK_DOWN) hot = std::min(count - 1, hot + 1);
                else if (wParam == VK_RETURN) { Choose(hot, true); return 0; }
                else if (wParam == VK_ESCAPE) { ShowDropDown(FALSE); return 0; }
                l->hot = hot;
                if (hot < l->top) l->ScrollTo(hot);
                if (hot >= l->top + l->visible) l->ScrollTo(hot - l->visible + 1);
                l->Invalidate(FALSE);
                return 0;
            }
            int next = selected_;
            if (wParam == VK_UP || wParam == VK_LEFT) next = std::max(0, selected_ - 1);
            else if (wParam == VK_DOWN || wParam == VK_RIGHT) next = std::min(count - 1, selected_ + 1);
            else if (wParam == VK_HOME) next = 0;
            else if (wParam == VK_END) next = count - 1;
            if (next != selected_) {
                selected_ = next;
                Invalidate(FALSE);
                Notify(CBN_SELCHANGE);
            }
            return 0;
        }
        case WM_SETFOCUS:
            Invalidate(FALSE);
            Notify(CBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            if (list_) ShowDropDown(FALSE);
            Invalidate(FALSE);
            if (m_hWnd) Notify(CBN_KILLFOCUS);
            return 0;
        case WM_DESTROY:
            if (list_) {
                closedList_.reset(list_);
                list_ = nullptr;
                closedList_->DestroyWindow();
            }
            return 0;
        case CB_ADDSTRING:
            items_.push_back(Item{CString(reinterpret_cast<const char16_t*>(lParam)), 0});
            return count;
        case CB_INSERTSTRING: {
            int at = static_cast<int>(wParam) < 0 || static_cast<int>(wParam) > count ? count : static_cast<int>(wParam);
            items_.insert(items_.begin() + at, Item{CString(reinterpret_cast<const char16_t*>(lParam)), 0});
            if (selected_ >= at) ++selected_;
            return at;
        }
        case CB_DELETESTRING:
            if (!valid(wParam)) return CB_ERR;
            items_.erase(items_.begin() + static_cast<int>(wParam));
            if (selected_ == static_cast<int>(wParam)) selected_ = -1;
            else if (selected_ > static_cast<int>(wParam)) --selected_;
            Invalidate(FALSE);
            return count - 1;
        case CB_RESETCONTENT:
            items_.clear();
            selected_ = -1;
            Invalidate(FALSE);
            return 0;
        case CB_GETCOUNT: return count;
        case CB_GETCURSEL: return selected_;
        case CB_SETCURSEL:
            if (!valid(wParam)) {
                selected_ = -1;
                Invalidate(FALSE);
                return CB_ERR;
            }
            selected_ = static_cast<int>(wParam);
            Invalidate(FALSE);
            return selected_;
        case CB_GETITEMDATA:
            return valid(wParam) ? static_cast<LRESULT>(items_[wParam].data) : CB_ERR;
        case CB_SETITEMDATA:
            if (!valid(wParam)) return CB_ERR;
            items_[wParam].data = static_cast<DWORD_PTR>(lParam);
            return 0;
        case CB_GETLBTEXT: {
            if (!valid(wParam)) return CB_ERR;
            const CString& t = items_[wParam].text;
            if (lParam) {
                auto* out = reinterpret_cast<char16_t*>(lParam);
                std::copy_n(t.GetString(), t.GetLength(), out);
                out[t.GetLength()] = 0;
            }
            return t.GetLength();
        }
        case CB_GETLBTEXTLEN:
            return valid(wParam) ? items_[wParam].text.GetLength() : CB_ERR;
        case CB_FINDSTRINGEXACT: {
            if (!lParam) return CB_ERR;
            int start = static_cast<int>(wParam);
            for (int k = 1; k <= count; ++k) {
                int i = (start + k + count) % std::max(1, count);
                if (items_[static_cast<std::size_t>(i)].text.CompareNoCase(reinterpret_cast<const char16_t*>(lParam)) == 0) return i;
            }
            return CB_ERR;
        }
        case CB_GETDROPPEDSTATE: return list_ != nullptr;
        case CB_SHOWDROPDOWN: {
            bool show = wParam != 0;
            if (show == (list_ != nullptr)) return TRUE;
            if (!show) {
                closedList_.reset(list_);
                list_ = nullptr;
                if (WindowBackend* b = GetWindowBackend()) b->GrabPointer(closedList_.get(), false);
                if (GetCapture() == closedList_.get()) ::ReleaseCapture();
                closedList_->DestroyWindow();
                Invalidate(FALSE);
                Notify(CBN_CLOSEUP);
                return TRUE;
            }
            Notify(CBN_DROPDOWN);
            if (!m_hWnd) return TRUE;
            CRect r;
            GetWindowRect(&r);
            int h = ItemHeight();
            int room = dropHeight_ > h ? dropHeight_ : h * 8;
            int visible = std::max(1, std::min(count, room / h));
            closedList_.reset();
            auto* l = new ComboListWindow(this);
            l->visible = visible;
            l->top = std::clamp(selected_ - visible + 1, 0, std::max(0, count - visible));
            DWORD style = WS_POPUP | WS_VISIBLE | WS_BORDER | (count > visible ? WS_VSCROLL : 0);
            l->CreateEx(WS_EX_TOOLWINDOW, u"ComboLBox", u"", style, r.left, r.bottom, r.Width(), visible * h + 2, m_hWnd,
                        nullptr);
            if (count > visible) {
                SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, count - 1,
                              static_cast<UINT>(visible), l->top, 0};
                l->SetScrollInfo(SB_VERT, &si, TRUE);
            }
            list_ = l;
            l->SetCapture();
            // A press anywhere, even outside the editor, closes the list.
            if (WindowBackend* b = GetWindowBackend()) b->GrabPointer(l, true);
            Invalidate(FALSE);
            return TRUE;
        }
        default:
            return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------
// Track bars
// ---------------------------------------------------------------------------
BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, u"msctls_trackbar32", u"", style | WS_CHILD, rect, parent, id);
}
void CSliderCtrl::SetRange(int minPos, int maxPos, BOOL redraw) {
    SendMessage(TBM_SETRANGE, redraw, MAKELPARAM(minPos, maxPos));
}
void CSliderCtrl::SetRangeMin(int minPos, BOOL redraw) { SendMessage(TBM_SETRANGEMIN, redraw, minPos); }
void CSliderCtrl::SetRangeMax(int maxPos, BOOL redraw) { SendMessage(TBM_SETRANGEMAX, redraw, maxPos); }
void CSliderCtrl::SetPos(int position) { SendMessage(TBM_SETPOS, TRUE, position); }
void CSliderCtrl::SetTicFreq(int frequency) { SendMessage(TBM_SETTICFREQ, static_cast<WPARAM>(frequency), 0); }
int CSliderCtrl::SetPageSize(int size) { return static_cast<int>(SendMessage(TBM_SETPAGESIZE, 0, size)); }
int CSliderCtrl::SetLineSize(int size) { return static_cast<int>(SendMessage(TBM_SETLINESIZE, 0, size)); }

namespace {
constexpr int kThumbLong = 21;   // across the channel
constexpr int kThumbShort = 11;  // along the channel
constexpr int kChannelMargin = 8;
}  // namespace

CRect CSliderCtrl::ThumbRect() const {
    CRect c;
    GetClientRect(&c);
    bool vert = (GetStyle() & TBS_VERT) != 0;
    int length = (vert ? c.Height() : c.Width()) - 2 * kChannelMargin;
    int span = std::max(1, max_ - min_);
    int along = kChannelMargin + static_cast<int>(static_cast<long long>(pos_ - min_) * std::max(0, length) / span);
    int across = vert ? std::min(c.Width(), kThumbLong) : std::min(c.Height(), kThumbLong);
    if (vert) return CRect(2, along - kThumbShort / 2, 2 + across - 4, along - kThumbShort / 2 + kThumbShort);
    return CRect(along - kThumbShort / 2, 2, along - kThumbShort / 2 + kThumbShort, 2 + across - 4);
}

int CSliderCtrl::PositionAt(CPoint p) const {
    CRect c;
    GetClientRect(&c);
    bool vert = (GetStyle() & TBS_VERT) != 0;
    int length = std::max(1, (vert ? c.Height() : c.Width()) - 2 * kChannelMargin);
    int along = (vert ? p.y : p.x) - kChannelMargin;
    long long v = min_ + (static_cast<long long>(along) * (max_ - min_) + length / 2) / length;
    return static_cast<int>(std::clamp<long long>(v, min_, max_));
}

void CSliderCtrl::Scroll(UINT code) {
    if (CWnd* parent = GetParent())
        ::SendMessage(parent, (GetStyle() & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos_),
                      reinterpret_cast<LPARAM>(this));
}

void CSliderCtrl::Paint() {
    PAINTSTRUCT ps{};
    CDC* dc = BeginPaint(&ps);
    CRect c;
    GetClientRect(&c);
    dc->FillSolidRect(&c, GetSysColor(COLOR_BTNFACE));
    bool vert = (GetStyle() & TBS_VERT) != 0;
    CRect channel = vert ? CRect(std::min(c.Width(), kThumbLong) / 2 - 1, kChannelMargin - 2,
                                 std::min(c.Width(), kThumbLong) / 2 + 3, c.bottom - kChannelMargin + 2)
                         : CRect(kChannelMargin - 2, std::min(c.Height(), kThumbLong) / 2 - 1,
                                 c.right - kChannelMargin + 2, std::min(c.Height(), kThumbLong) / 2 + 3);
    dc->Draw3dRect(&channel, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    if ((GetStyle() & TBS_AUTOTICKS) && ticFreq_ > 0 && !(GetStyle() & TBS_NOTICKS)) {
        int length = (vert ? c.Height() : c.Width()) - 2 * kChannelMargin;
        int span = std::max(1, max_ - min_);
        for (int v = min_; v <= max_; v += ticFreq_) {
            int along = kChannelMargin + static_cast<int>(static_cast<long long>(v - min_) * std::max(0, length) / span);
            if (vert) dc->FillSolidRect(std::min(c.Width(), kThumbLong) + 1, along, 3, 1, RGB(0, 0, 0));
            else dc->FillSolidRect(along, std::min(c.Height(), kThumbLong) + 1, 1, 3, RGB(0, 0, 0));
        }
    }
    CRect thumb = ThumbRect();
    dc->FillSolidRect(&thumb, GetSysColor(COLOR_BTNFACE));
    RaisedFrame(*dc, thumb, dragging_);
    if (GetFocus() == this) {
        CRect f = c;
        dc->DrawFocusRect(&f);
    }
    EndPaint(&ps);
}

LRESULT CSliderCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    auto setPos = [&](int v) {
        v = std::clamp(v, min_, std::max(min_, max_));
        if (v == pos_) return false;
        pos_ = v;
        Invalidate(FALSE);
        return true;
    };
    bool vert = (GetStyle() & TBS_VERT) != 0;
    switch (message) {
        case WM_PAINT: Paint(); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_LBUTTONDOWN: {
            SetFocus();
            CPoint p(lParam);
            CRect thumb = ThumbRect();
            SetCapture();
            if (thumb.PtInRect(p)) {
                dragging_ = true;
                dragOffset_ = (vert ? p.y - thumb.CenterPoint().y : p.x - thumb.CenterPoint().x);
                Invalidate(FALSE);
            } else {
                bool before = vert ? p.y < thumb.top : p.x < thumb.left;
                setPos(pos_ + (before ? -page_ : page_));
                Scroll(before ? TB_PAGEUP : TB_PAGEDOWN);
            }
            return 0;
        }
        case WM_MOUSEMOVE:
            if (dragging_) {
                CPoint p(lParam);
                if (vert) p.y -= dragOffset_;
                else p.x -= dragOffset_;
                if (setPos(PositionAt(p))) Scroll(TB_THUMBTRACK);
            }
            return 0;
        case WM_LBUTTONUP:
            if (GetCapture() == this) {
                bool wasDragging = dragging_;
                dragging_ = false;
                ::ReleaseCapture();
                Invalidate(FALSE);
                if (wasDragging) Scroll(TB_THUMBPOSITION);
                Scroll(TB_ENDTRACK);
            }
            return 0;
        case WM_CAPTURECHANGED:
            dragging_ = false;
            return 0;
        case WM_KEYDOWN: {
            UINT code;
            int next;
            switch (wParam) {
                case VK_UP: case VK_LEFT: code = TB_LINEUP; next = pos_ - line_; break;
                case VK_DOWN: case VK_RIGHT: code = TB_LINEDOWN; next = pos_ + line_; break;
                case VK_PRIOR: code = TB_PAGEUP; next = pos_ - page_; break;
                case VK_NEXT: code = TB_PAGEDOWN; next = pos_ + page_; break;
                case VK_HOME: code = TB_TOP; next = min_; break;
                case VK_END: code = TB_BOTTOM; next = max_; break;
                default: return 0;
            }
            setPos(next);
            Scroll(code);
            return 0;
        }
        case WM_KEYUP:
            if (wParam == VK_UP || wParam == VK_DOWN || wParam == VK_LEFT || wParam == VK_RIGHT ||
                wParam == VK_PRIOR || wParam == VK_NEXT || wParam == VK_HOME || wParam == VK_END)
                Scroll(TB_ENDTRACK);
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            Invalidate(FALSE);
            return 0;
        case TBM_GETPOS: return pos_;
        case TBM_GETRANGEMIN: return min_;
        case TBM_GETRANGEMAX: return max_;
        case TBM_SETPOS:
            setPos(static_cast<int>(lParam));
            return 0;
        case TBM_SETRANGE:
            min_ = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)));
            max_ = static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)));
            pos_ = std::clamp(pos_, min_, std::max(min_, max_));
            if (wParam) Invalidate(FALSE);
            return 0;
        case TBM_SETRANGEMIN:
            min_ = static_cast<int>(lParam);
            pos_ = std::clamp(pos_, min_, std::max(min_, max_));
            if (wParam) Invalidate(FALSE);
            return 0;
        case TBM_SETRANGEMAX:
            max_ = static_cast<int>(lParam);
            pos_ = std::clamp(pos_, min_, std::max(min_, max_));
            if (wParam) Invalidate(FALSE);
            return 0;
        case TBM_SETTICFREQ:
            ticFreq_ = static_cast<int>(wParam);
            Invalidate(FALSE);
            return 0;
        case TBM_SETPAGESIZE: {
            int old = page_;
            page_ = static_cast<int>(lParam);
            return old;
        }
        case TBM_GETPAGESIZE: return page_;
        case TBM_SETLINESIZE: {
            int old = line_;
            line_ = static_cast<int>(lParam);
            return old;
        }
        default:
            return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------
// Up-down controls
// ---------------------------------------------------------------------------
BOOL CSpinButtonCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, u"msctls_updown32", u"", style | WS_CHILD, rect, parent, id);
}
void CSpinButtonCtrl::SetRange(short lower, short upper) { SendMessage(UDM_SETRANGE, 0, MAKELPARAM(upper, lower)); }
void CSpinButtonCtrl::SetRange32(int lower, int upper) {
    SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(lower), upper);
}
DWORD CSpinButtonCtrl::GetRange() const { return static_cast<DWORD>(::SendMessage(m_hWnd, UDM_GETRANGE, 0, 0)); }
int CSpinButtonCtrl::SetPos(int position) { return static_cast<int>(SendMessage(UDM_SETPOS32, 0, position)); }
int CSpinButtonCtrl::GetPos() const { return static_cast<int>(::SendMessage(m_hWnd, UDM_GETPOS, 0, 0)); }
CWnd* CSpinButtonCtrl::SetBuddy(CWnd* buddy) {
    return reinterpret_cast<CWnd*>(SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy), 0));
}

void CSpinButtonCtrl::UpdateBuddy() {
    if (buddy_ && IsWindow(buddy_) && (GetStyle() & UDS_SETBUDDYINT)) {
        std::string digits = std::to_string(pos_);
        buddy_->SetWindowText(CString::FromUtf8(digits));
    }
}

void CSpinButtonCtrl::Step(int up) {
    int lo = std::min(lower_, upper_), hi = std::max(lower_, upper_);
    int delta = (upper_ >= lower_) ? up : -up;
    NMUPDOWN nm{{this, static_cast<UINT_PTR>(GetDlgCtrlID()), UDN_DELTAPOS}, pos_, delta};
    if (CWnd* parent = GetParent())
        if (::SendMessage(parent, WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&nm)) != 0)
            return;
    int next = pos_ + nm.iDelta;
    if (next > hi) next = (GetStyle() & UDS_WRAP) ? lo : hi;
    if (next < lo) next = (GetStyle() & UDS_WRAP) ? hi : lo;
    if (next == pos_) return;
    pos_ = next;
    UpdateBuddy();
    if (CWnd* parent = GetParent())
        ::SendMessage(parent, (GetStyle() & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, pos_),
                      reinterpret_cast<LPARAM>(this));
}

void CSpinButtonCtrl::Paint() {
    PAINTSTRUCT ps{};
    CDC* dc = BeginPaint(&ps);
    CRect c;
    GetClientRect(&c);
    bool horz = (GetStyle() & UDS_HORZ) != 0;
    CRect first = horz ? CRect(0, 0, c.Width() / 2, c.bottom) : CRect(0, 0, c.right, c.Height() / 2);
    CRect second = horz ? CRect(c.Width() / 2, 0, c.right, c.bottom) : CRect(0, c.Height() / 2, c.right, c.bottom);
    COLORREF ink = IsWindowEnabled() ? RGB(0, 0, 0) : GetSysColor(COLOR_GRAYTEXT);
    dc->FillSolidRect(&c, GetSysColor(COLOR_BTNFACE));
    RaisedFrame(*dc, first, pressed_ == (horz ? -1 : 1));
    RaisedFrame(*dc, second, pressed_ == (horz ? 1 : -1));
    Arrow(*dc, first.CenterPoint(), horz ? 2 : 0, ink);
    Arrow(*dc, second.CenterPoint(), horz ? 3 : 1, ink);
    EndPaint(&ps);
}

LRESULT CSpinButtonCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    bool horz = (GetStyle() & UDS_HORZ) != 0;
    switch (message) {
        case WM_PAINT: Paint(); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_LBUTTONDOWN: {
            if (!IsWindowEnabled()) return 0;
            CRect c;
            GetClientRect(&c);
            CPoint p(lParam);
            int up = horz ? (p.x >= c.Width() / 2 ? 1 : -1) : (p.y < c.Height() / 2 ? 1 : -1);
            pressed_ = up;
            SetCapture();
            Invalidate(FALSE);
            Step(up);
            return 0;
        }
        case WM_LBUTTONUP:
            if (pressed_) {
                pressed_ = 0;
                if (GetCapture() == this) ::ReleaseCapture();
                Invalidate(FALSE);
                if (CWnd* parent = GetParent())
                    ::SendMessage(parent, horz ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, pos_),
                                  reinterpret_cast<LPARAM>(this));
            }
            return 0;
        case WM_CAPTURECHANGED:
            pressed_ = 0;
            return 0;
        case WM_KEYDOWN:
            if (GetStyle() & UDS_ARROWKEYS) {
                if (wParam == VK_UP || wParam == VK_RIGHT) Step(1);
                else if (wParam == VK_DOWN || wParam == VK_LEFT) Step(-1);
            }
            return 0;
        case UDM_SETRANGE:
            upper_ = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)));
            lower_ = static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)));
            pos_ = std::clamp(pos_, std::min(lower_, upper_), std::max(lower_, upper_));
            return 0;
        case UDM_SETRANGE32:
            lower_ = static_cast<int>(wParam);
            upper_ = static_cast<int>(lParam);
            pos_ = std::clamp(pos_, std::min(lower_, upper_), std::max(lower_, upper_));
            return 0;
        case UDM_GETRANGE: return MAKELONG(upper_, lower_);
        case UDM_GETRANGE32:
            if (wParam) *reinterpret_cast<int*>(wParam) = lower_;
            if (lParam) *reinterpret_cast<int*>(lParam) = upper_;
            return 0;
        case UDM_SETPOS:
        case UDM_SETPOS32: {
            int old = pos_;
            int v = message == UDM_SETPOS ? static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam))) : static_cast<int>(lParam);
            pos_ = std::clamp(v, std::min(lower_, upper_), std::max(lower_, upper_));
            UpdateBuddy();
            return old;
        }
        case UDM_GETPOS: return MAKELONG(pos_, 0);
        case UDM_GETPOS32:
            if (lParam) *reinterpret_cast<BOOL*>(lParam) = FALSE;
            return pos_;
        case UDM_SETBUDDY: {
            CWnd* old = buddy_;
            buddy_ = reinterpret_cast<CWnd*>(wParam);
            UpdateBuddy();
            return reinterpret_cast<LRESULT>(old);
        }
        case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(buddy_);
        case WM_ENABLE:
            Invalidate(FALSE);
            return 0;
        default:
            return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------
// Tooltips
// ---------------------------------------------------------------------------
BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
    return CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, u"tooltips_class32", u"", WS_POPUP | WS_BORDER | style, 0, 0, 1,
                    1, parent ? parent->m_hWnd : nullptr, nullptr);
}

int CToolTipCtrl::SetMaxTipWidth(int width) { return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, width)); }
void CToolTipCtrl::Activate(BOOL activate) { SendMessage(TTM_ACTIVATE, activate, 0); }
void CToolTipCtrl::Pop() { SendMessage(TTM_POP); }

void CToolTipCtrl::ShowTip(const CString& text, POINT screen) {
    if (!active_ || text.IsEmpty()) return;
    shown_ = text;
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    CRect r(0, 0, maxWidth_ > 0 ? maxWidth_ : 10000, 0);
    dc.DrawText(text, &r, DT_CALCRECT | DT_NOPREFIX | (maxWidth_ > 0 ? DT_WORDBREAK : DT_SINGLELINE));
    dc.SelectStockObject(SYSTEM_FONT);
    SetWindowPos(nullptr, screen.x, screen.y, r.Width() + 8, r.Height() + 4, SWP_NOZORDER | SWP_SHOWWINDOW);
    Invalidate(TRUE);
}

void CToolTipCtrl::Paint() {
    PAINTSTRUCT ps{};
    CDC* dc = BeginPaint(&ps);
    CRect c;
    GetClientRect(&c);
    dc->FillSolidRect(&c, GetSysColor(COLOR_INFOBK));
    dc->SelectObject(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(GetSysColor(COLOR_INFOTEXT));
    CRect t = c;
    t.DeflateRect(3, 1);
    dc->DrawText(shown_, &t, DT_NOPREFIX | (maxWidth_ > 0 ? DT_WORDBREAK : DT_SINGLELINE));
    dc->SelectStockObject(SYSTEM_FONT);
    EndPaint(&ps);
}

LRESULT CToolTipCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: Paint(); return 0;
        case WM_ERASEBKGND: return 1;
        case TTM_SETMAXTIPWIDTH: {
            int old = maxWidth_;
            maxWidth_ = static_cast<int>(lParam);
            return old;
        }
        case TTM_GETMAXTIPWIDTH: return maxWidth_;
        case TTM_ACTIVATE:
            active_ = wParam != 0;
            if (!active_) Pop();
            return 0;
        case TTM_POP:
            if (!shown_.IsEmpty()) {
                shown_.Empty();
                ShowWindow(SW_HIDE);
            }
            return 0;
        default:
            return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

CToolTipCtrl* GetThreadToolTipCtrl() {
    static CToolTipCtrl* tip = [] {
        auto* t = new CToolTipCtrl();  // lives to the end of the process
        t->Create(nullptr);
        return t;
    }();
    return tip;
}
