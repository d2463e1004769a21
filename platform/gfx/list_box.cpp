/*
 * Implements a single-selection text list box that keeps its own items and paints itself. Most
 * public methods only send an LB_ message to the window, and DefWindowProc carries it out, so C++
 * callers and code that sends raw messages get the same behaviour. Mouse and keyboard input
 * arrives there too and ends in Choose or ScrollTo. The shared state is the item list, the
 * selected index (-1 for none) and the index of the top row; code that changes the item count must
 * refresh the scroll bar and bring the other two back in line.
 */
#include "platform/gfx/list_box.h"

#include <algorithm>

#include "platform/gfx/control_drawing.h"

namespace {

const char16_t* ListBoxClass() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW c{};
        // Needed for WM_LBUTTONDBLCLK: without this style a second quick click would arrive as
        // another button press.
        c.style = CS_DBLCLKS;
        c.lpszClassName = u"LISTBOX";
        RegisterClassW(&c);
        registered = true;
    }
    return u"LISTBOX";
}

int CompareNoCase(const CString& a, const CString& b) { return a.CompareNoCase(b.View()); }

} // namespace

CListBox::CListBox() = default;

BOOL CListBox::PreCreateWindow(CREATESTRUCTW& cs) {
    hasBar_ = (cs.style & WS_VSCROLL) != 0;
    return CWnd::PreCreateWindow(cs);
}

BOOL CListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, ListBoxClass(), u"", style | WS_CHILD, rect, parent, id);
}

int CListBox::AddString(LPCTSTR text) {
    return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}
int CListBox::InsertString(int index, LPCTSTR text) {
    return static_cast<int>(SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
}
int CListBox::DeleteString(UINT index) { return static_cast<int>(SendMessage(LB_DELETESTRING, index)); }
void CListBox::ResetContent() { SendMessage(LB_RESETCONTENT); }
int CListBox::GetCount() const { return static_cast<int>(::SendMessage(m_hWnd, LB_GETCOUNT, 0, 0)); }
int CListBox::GetCurSel() const { return static_cast<int>(::SendMessage(m_hWnd, LB_GETCURSEL, 0, 0)); }
int CListBox::SetCurSel(int index) { return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(index))); }
// Reads the item directly instead of sending LB_GETTEXT, so no buffer has to be sized first. A bad
// index empties the text and returns LB_ERR.
int CListBox::GetText(int index, CString& text) const {
    if (index < 0 || index >= static_cast<int>(items_.size())) {
        text.Empty();
        return static_cast<int>(LB_ERR);
    }
    text = items_[static_cast<std::size_t>(index)].text;
    return text.GetLength();
}
int CListBox::GetTextLen(int index) const {
    return static_cast<int>(::SendMessage(m_hWnd, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0));
}
DWORD_PTR CListBox::GetItemData(int index) const {
    return static_cast<DWORD_PTR>(::SendMessage(m_hWnd, LB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}
int CListBox::SetItemData(int index, DWORD_PTR data) {
    return static_cast<int>(SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
}
int CListBox::GetTopIndex() const { return static_cast<int>(::SendMessage(m_hWnd, LB_GETTOPINDEX, 0, 0)); }
int CListBox::SetTopIndex(int index) {
    return static_cast<int>(SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(index)));
}
int CListBox::FindStringExact(int start, LPCTSTR text) const {
    return static_cast<int>(
        ::SendMessage(m_hWnd, LB_FINDSTRINGEXACT, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)));
}
// Rows share one height, so the index is ignored. The minimum of 1 matters because VisibleRows and
// ItemAt divide by it.
int CListBox::GetItemHeight(int) const { return std::max(1, LineHeight(ControlFont(this))); }

// Counts whole rows only: a client height of 100 with 16-pixel rows gives 6, though Paint also
// draws part of a seventh. At least 1 is reported, even for a tiny window.
int CListBox::VisibleRows() const {
    CRect client;
    GetClientRect(&client);
    return std::max(1, client.Height() / GetItemHeight());
}

void CListBox::UpdateScrollBar() {
    if (!hasBar_)
        return; // WS_VSCROLL as created (the bar hides while all items show)
    // With the page size set, the bar's last position is maximum - page + 1. For 20 items and 6
    // rows that is 19 - 6 + 1 = 14, the same limit ScrollTo uses.
    SCROLLINFO si{sizeof(SCROLLINFO),
                  SIF_RANGE | SIF_PAGE | SIF_POS,
                  0,
                  std::max(0, static_cast<int>(items_.size()) - 1),
                  static_cast<UINT>(VisibleRows()),
                  top_,
                  0};
    SetScrollInfo(SB_VERT, &si, TRUE);
}

// Callers may pass out-of-range rows, since the value is clamped here. When the top row does not
// change, neither bar nor window is refreshed, so callers that changed the items must do both
// themselves.
void CListBox::ScrollTo(int top) {
    int limit = std::max(0, static_cast<int>(items_.size()) - VisibleRows());
    top = std::clamp(top, 0, limit);
    if (top == top_)
        return;
    top_ = top;
    UpdateScrollBar();
    Invalidate(TRUE);
}

// Scrolls by the least amount needed. With 6 rows and top 0, index 10 moves the top to 5, which
// makes it the last full row.
void CListBox::EnsureVisible(int index) {
    if (index < 0)
        return;
    if (index < top_)
        ScrollTo(index);
    else if (index >= top_ + VisibleRows())
        ScrollTo(index - VisibleRows() + 1);
}

// Selection by the user: the index is clamped, so keys may step past either end. The row is
// scrolled into view even if it was already selected, but the parent hears only of a real change,
// and last, when the new index is already in place.
void CListBox::Choose(int index) {
    if (items_.empty())
        return;
    index = std::clamp(index, 0, static_cast<int>(items_.size()) - 1);
    EnsureVisible(index);
    if (index == selected_)
        return;
    selected_ = index;
    Invalidate(TRUE);
    if (GetStyle() & LBS_NOTIFY)
        NotifyParent(this, LBN_SELCHANGE);
}

int CListBox::ItemAt(CPoint point) const {
    // Tested before dividing, because integer division rounds towards zero and a point just above
    // the client area would otherwise hit the top row.
    if (point.y < 0)
        return -1;
    int index = top_ + point.y / GetItemHeight();
    return index < static_cast<int>(items_.size()) ? index : -1;
}

int CListBox::Insert(int index, const CString& text) {
    // A sorted list ignores the requested index. Equal texts go after those already there: adding
    // b to a, B, c gives index 2.
    if (GetStyle() & LBS_SORT) {
        index = 0;
        while (index < static_cast<int>(items_.size()) &&
               CompareNoCase(items_[static_cast<std::size_t>(index)].text, text) <= 0)
            ++index;
    } else if (index < 0 || index > static_cast<int>(items_.size())) {
        index = static_cast<int>(items_.size());
    }
    items_.insert(items_.begin() + index, Item{text, 0});
    // Keeps the selection on the same item: with 2 selected, an insert at 2 moves it to 3. No
    // selection (-1) is left alone, as index is not negative here.
    if (selected_ >= index)
        ++selected_;
    UpdateScrollBar();
    Invalidate(TRUE);
    return index;
}

void CListBox::Paint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    bool enabled = IsWindowEnabled() != 0;
    // WM_ERASEBKGND is answered without erasing, so the whole background has to be filled here.
    dc.FillSolidRect(&client, GetSysColor(enabled ? COLOR_WINDOW : COLOR_3DFACE));
    dc.SelectObject(ControlFont(this));
    dc.SetBkMode(TRANSPARENT);
    int h = GetItemHeight();
    // Stops only once a row would start below the client area, so a partly visible last row is
    // still drawn.
    for (int i = top_, y = 0; i < static_cast<int>(items_.size()) && y < client.bottom; ++i, y += h) {
        CRect row(0, y, client.right, y + h);
        bool selected = i == selected_;
        if (selected)
            dc.FillSolidRect(&row, GetSysColor(COLOR_HIGHLIGHT));
        dc.SetTextColor(GetSysColor(!enabled ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        dc.TextOut(2, y, items_[static_cast<std::size_t>(i)].text);
        if (selected && GetFocus() == this)
            dc.DrawFocusRect(&row);
    }
    // Takes the control's font out of the device context before dc is destroyed.
    dc.SelectStockObject(SYSTEM_FONT);
}

LRESULT CListBox::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const int count = static_cast<int>(items_.size());
    // The cast to int turns a WPARAM of -1 into a negative index, which is refused. Handlers call
    // this before they index items_.
    auto valid = [&](WPARAM i) { return static_cast<int>(i) >= 0 && static_cast<int>(i) < count; };
    switch (message) {
    case WM_PAINT: Paint(); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SIZE:
        // A taller window lowers the scroll limit: 20 items at top 14 go to top 10 when 10 rows
        // fit. The bar is updated separately because ScrollTo does nothing if the top row stays.
        UpdateScrollBar();
        ScrollTo(top_);
        break;
    // Without this a dialog would use the arrow keys to move between controls.
    case WM_GETDLGCODE: return 0x0001; // DLGC_WANTARROWS
    case WM_SETFOCUS:
    case WM_KILLFOCUS: Invalidate(FALSE); break;
    case WM_LBUTTONDOWN: {
        SetFocus();
        int i = ItemAt(CPoint(lParam));
        if (i >= 0)
            Choose(i);
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        int i = ItemAt(CPoint(lParam));
        if (i >= 0) {
            Choose(i);
            if (GetStyle() & LBS_NOTIFY)
                NotifyParent(this, LBN_DBLCLK);
        }
        return 0;
    }
    // One notch is 120, so rolling up by one gives 120 / 120 * 3 and moves the top three rows up.
    case WM_MOUSEWHEEL: ScrollTo(top_ - GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3); return 0;
    case WM_VSCROLL: {
        SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
        GetScrollInfo(SB_VERT, &si);
        switch (LOWORD(wParam)) {
        case SB_LINEUP: ScrollTo(top_ - 1); break;
        case SB_LINEDOWN: ScrollTo(top_ + 1); break;
        case SB_PAGEUP: ScrollTo(top_ - VisibleRows()); break;
        case SB_PAGEDOWN: ScrollTo(top_ + VisibleRows()); break;
        case SB_THUMBTRACK:
        // Uses the full track position from GetScrollInfo, as the one packed in wParam has only 16
        // bits.
        case SB_THUMBPOSITION: ScrollTo(si.nTrackPos); break;
        case SB_TOP: ScrollTo(0); break;
        case SB_BOTTOM: ScrollTo(count); break;
        default: break;
        }
        return 0;
    }
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_UP: Choose(selected_ < 0 ? 0 : selected_ - 1); return 0;
        case VK_DOWN: Choose(selected_ + 1); return 0;
        // Paging moves one row less than a page, so a row of context remains: with 6 rows, 10 goes
        // to 5. No selection counts as row 0.
        case VK_PRIOR: Choose(std::max(0, selected_) - VisibleRows() + 1); return 0;
        case VK_NEXT: Choose(std::max(0, selected_) + VisibleRows() - 1); return 0;
        case VK_HOME: Choose(0); return 0;
        case VK_END: Choose(count - 1); return 0;
        default: break;
        }
        break;
    case LB_ADDSTRING: return Insert(count, CString(reinterpret_cast<const char16_t*>(lParam)));
    case LB_INSERTSTRING: return Insert(static_cast<int>(wParam), CString(reinterpret_cast<const char16_t*>(lParam)));
    case LB_DELETESTRING:
        if (!valid(wParam))
            return LB_ERR;
        items_.erase(items_.begin() + static_cast<int>(wParam));
        // Deleting the selected item leaves nothing selected; deleting an earlier one shifts the
        // index so that the same item stays selected.
        if (selected_ == static_cast<int>(wParam))
            selected_ = -1;
        else if (selected_ > static_cast<int>(wParam))
            --selected_;
        UpdateScrollBar();
        ScrollTo(top_);
        Invalidate(TRUE);
        return static_cast<LRESULT>(items_.size());
    case LB_RESETCONTENT:
        items_.clear();
        selected_ = -1;
        top_ = 0;
        UpdateScrollBar();
        Invalidate(TRUE);
        return 0;
    case LB_GETCOUNT: return count;
    case LB_GETCURSEL: return selected_;
    // Selection by program sends no LBN_SELCHANGE, unlike Choose. Any invalid index clears the
    // selection, but only -1 returns 0 for it.
    case LB_SETCURSEL:
        if (!valid(wParam)) {
            selected_ = -1;
            Invalidate(TRUE);
            return static_cast<int>(wParam) == -1 ? 0 : LB_ERR;
        }
        selected_ = static_cast<int>(wParam);
        EnsureVisible(selected_);
        Invalidate(TRUE);
        return selected_;
    case LB_GETTEXTLEN: return valid(wParam) ? items_[wParam].text.GetLength() : LB_ERR;
    // The message carries no buffer size, so the caller must provide room for LB_GETTEXTLEN
    // characters plus the terminating zero.
    case LB_GETTEXT: {
        if (!valid(wParam))
            return LB_ERR;
        const CString& t = items_[wParam].text;
        auto* out = reinterpret_cast<char16_t*>(lParam);
        std::copy(t.GetString(), t.GetString() + t.GetLength(), out);
        out[t.GetLength()] = 0;
        return t.GetLength();
    }
    case LB_GETITEMDATA: return valid(wParam) ? static_cast<LRESULT>(items_[wParam].data) : LB_ERR;
    case LB_SETITEMDATA:
        if (!valid(wParam))
            return LB_ERR;
        items_[wParam].data = static_cast<DWORD_PTR>(lParam);
        return 0;
    case LB_GETTOPINDEX: return top_;
    case LB_SETTOPINDEX:
        if (!valid(wParam))
            return LB_ERR;
        ScrollTo(static_cast<int>(wParam));
        return 0;
    case LB_GETITEMHEIGHT: return GetItemHeight();
    case LB_FINDSTRINGEXACT: {
        CString wanted(reinterpret_cast<const char16_t*>(lParam));
        for (int k = 1; k <= count; ++k) {
            // The search begins after the start index, wraps round and tests the start itself
            // last: with 5 items and start 3 the order is 4, 0, 1, 2, 3. A negative start searches
            // from the first item.
            int i = (static_cast<int>(wParam) + k) % std::max(1, count);
            if (static_cast<int>(wParam) < 0)
                i = k - 1;
            if (items_[static_cast<std::size_t>(i)].text.CompareNoCase(wanted.View()) == 0)
                return i;
        }
        return LB_ERR;
    }
    default: break;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}
