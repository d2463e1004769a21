// Drop-down list combo boxes and their dropped lists.
#include "platform/gfx/controls.h"

#include <algorithm>
#include <string>

#include "platform/gfx/colours.h"
#include "platform/gfx/control_drawing.h"
#include "platform/gfx/window_backend.h"

// ---------------------------------------------------------------------------
// Combo boxes and their dropped lists
// ---------------------------------------------------------------------------
class ComboListWindow : public CWnd {
public:
    // The list keeps no copy of the items. It asks the combo box for the count, texts and row
    // height whenever it paints or hit-tests, and hands clicks back through Choose and
    // ShowDropDown.
    explicit ComboListWindow(CComboBox* combo) : combo_(combo) {}

    int top = 0;     // first item shown
    // -1 when the mouse is over no item; Paint then highlights the combo box's selection instead.
    // The combo box's arrow keys move this field too, so mouse and keyboard share one highlight.
    int hot = -1;    // item under the mouse
    // Set by the combo box before the window is created. It is the page size for scrolling and
    // fixes the last valid top, count - visible.
    int visible = 1; // items that fit

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_PAINT: Paint(); return 0;
        // Paint fills the whole client area, so erasing first would only add flicker.
        case WM_ERASEBKGND: return 1;
        case WM_MOUSEMOVE: {
            int i = ItemAt(CPoint(lParam));
            // Repaints only when the row changes. With the capture held, moves outside the list
            // arrive as well; they give -1 and bring back the highlight of the selected item.
            if (i != hot) {
                hot = i;
                Invalidate(FALSE);
            }
            return 0;
        }
        case WM_LBUTTONDOWN: {
            CRect client;
            GetClientRect(&client);
            // The open list holds the capture, so presses elsewhere arrive here with points
            // outside the client area. This is how a click away closes the list, including a click
            // on the combo box itself.
            if (!client.PtInRect(CPoint(lParam)))
                combo_->ShowDropDown(FALSE);
            return 0;
        }
        case WM_LBUTTONUP: {
            CRect client;
            GetClientRect(&client);
            CPoint p(lParam);
            // The press that opened the list was on the combo box, but its release comes here
            // through the capture. Ignoring it keeps the list open after a plain click, while
            // dragging onto a row and releasing still chooses that row.
            if (!client.PtInRect(p))
                return 0;
            int i = ItemAt(p);
            // Choose destroys this window while its handler is still running. The object itself
            // stays alive in the combo box's closedList_, so returning from here is valid.
            if (i >= 0)
                combo_->Choose(i, true);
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
            // The inner max keeps the upper bound from falling below 0 when all items fit, since
            // std::clamp needs low <= high. With 20 items and 8 visible the last top is 12.
            ScrollTo(std::clamp(next, 0, std::max(0, count - visible)));
            return 0;
        }
        default: return CWnd::DefWindowProc(message, wParam, lParam);
        }
    }

    // Does no range check of its own: callers pass a first item that is already clamped or worked
    // out from a valid one.
    void ScrollTo(int first) {
        top = first;
        SetScrollPos(SB_VERT, top);
        Invalidate(FALSE);
    }

    int ItemAt(CPoint p) const {
        CRect client;
        GetClientRect(&client);
        if (!client.PtInRect(p))
            return -1;
        // With top 5, rows 15 high and p.y 34 this gives 5 + 34 / 15 = 7. Space below the last
        // item yields -1, and the max guards the division.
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
        // One row is lit at a time: the hot one if there is one, else the current selection. A
        // selection of -1 matches no row.
        int shown = hot >= 0 ? hot : combo_->GetCurSel();
        for (int i = top; i < combo_->GetCount(); ++i) {
            CRect row(0, (i - top) * h, client.right, (i - top + 1) * h);
            if (row.top >= client.bottom)
                break;
            bool lit = i == shown;
            if (lit)
                dc->FillSolidRect(&row, GetSysColor(COLOR_HIGHLIGHT));
            dc->SetTextColor(GetSysColor(lit ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
            CString text;
            combo_->GetLBText(i, text);
            CRect t = row;
            t.left += 2;
            dc->DrawText(text, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
        // Takes the control's font out of the DC before EndPaint gives the DC back.
        dc->SelectStockObject(SYSTEM_FONT);
        EndPaint(&ps);
    }

private:
    // Not owned. The combo box owns the list and destroys its window in its own destructor and on
    // WM_DESTROY, so the pointer outlives every use.
    CComboBox* combo_;
};

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // A combo box's scroll-bar styles are its dropped list's, which takes a
    // bar when its items do not fit; the closed box shows none.
    style &= ~(WS_VSCROLL | WS_HSCROLL);
    return CreateEx(0, u"COMBOBOX", u"", style | WS_CHILD, rect, parent, id);
}

CComboBox::~CComboBox() {
    // An open list points back at this object, so its window must go before the members do.
    // Clearing list_ first makes the box count as closed during DestroyWindow.
    if (list_) {
        closedList_.reset(list_);
        list_ = nullptr;
        closedList_->DestroyWindow();
    }
}

// The one measure of a row, shared by the list's painting, its hit-testing and the closed height
// of the box, so these cannot drift apart.
int CComboBox::ItemHeight() const { return LineHeight(ControlFont(this)) + 2; }

// Most of these wrappers only send the matching CB_ message, so direct senders and method callers
// share the one implementation in DefWindowProc.
int CComboBox::AddString(LPCTSTR text) {
    return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}
int CComboBox::InsertString(int index, LPCTSTR text) {
    return static_cast<int>(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
}
int CComboBox::DeleteString(UINT index) { return static_cast<int>(SendMessage(CB_DELETESTRING, index, 0)); }
void CComboBox::ResetContent() { SendMessage(CB_RESETCONTENT); }
int CComboBox::GetCount() const { return static_cast<int>(::SendMessage(m_hWnd, CB_GETCOUNT, 0, 0)); }
int CComboBox::GetCurSel() const { return static_cast<int>(::SendMessage(m_hWnd, CB_GETCURSEL, 0, 0)); }
int CComboBox::SetCurSel(int index) {
    return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index), 0));
}
DWORD_PTR CComboBox::GetItemData(int index) const {
    return static_cast<DWORD_PTR>(::SendMessage(m_hWnd, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}
int CComboBox::SetItemData(int index, DWORD_PTR data) {
    return static_cast<int>(SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
}
int CComboBox::GetLBText(int index, CString& text) const {
    // Reads items_ directly rather than through CB_GETLBTEXT, which copies into a raw buffer the
    // caller must have sized. On a bad index the text is left as it was.
    if (index < 0 || index >= static_cast<int>(items_.size()))
        return static_cast<int>(CB_ERR);
    text = items_[static_cast<std::size_t>(index)].text;
    return text.GetLength();
}
int CComboBox::GetLBTextLen(int index) const {
    return static_cast<int>(::SendMessage(m_hWnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0));
}
// The search begins with the item after start, so -1 begins at the first item.
int CComboBox::FindStringExact(int start, LPCTSTR text) const {
    return static_cast<int>(
        ::SendMessage(m_hWnd, CB_FINDSTRINGEXACT, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text)));
}
void CComboBox::ShowDropDown(BOOL show) { SendMessage(CB_SHOWDROPDOWN, show, 0); }
BOOL CComboBox::GetDroppedState() const { return list_ != nullptr; }

void CComboBox::Notify(UINT code) { NotifyParent(this, code); }

// Stores the selection before closing the list, so a parent handling CBN_CLOSEUP already reads the
// new one. With notify set, CBN_SELCHANGE follows only if the index changed, then CBN_SELENDOK in
// either case.
void CComboBox::Choose(int index, bool notify) {
    bool changed = index != selected_;
    selected_ = index;
    ShowDropDown(FALSE);
    Invalidate(FALSE);
    // The handle is tested before each notification because the parent's handler for the previous
    // one may have destroyed the window.
    if (notify && changed && m_hWnd)
        Notify(CBN_SELCHANGE);
    if (notify && m_hWnd)
        Notify(CBN_SELENDOK);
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
    // The two edges take 2 pixels a side and this gap 1 more, 6 in all from top to bottom. That is
    // the 6 added to ItemHeight for the closed height, so the field is one row high.
    CRect field(inner.left + 1, inner.top + 1, button.left - 1, inner.bottom - 1);
    // While the list is open its own highlight shows the choice, so the field is drawn plain.
    bool focused = GetFocus() == this && !list_;
    if (focused)
        dc->FillSolidRect(&field, GetSysColor(COLOR_HIGHLIGHT));
    dc->SelectObject(ControlFont(this));
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(GetSysColor(!IsWindowEnabled() ? COLOR_GRAYTEXT
                                 : focused          ? COLOR_HIGHLIGHTTEXT
                                                    : COLOR_WINDOWTEXT));
    if (selected_ >= 0 && selected_ < static_cast<int>(items_.size())) {
        CRect t = field;
        t.left += 2;
        dc->DrawText(items_[static_cast<std::size_t>(selected_)].text, &t,
                     DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    dc->SelectStockObject(SYSTEM_FONT);
    EndPaint(&ps);
}

LRESULT CComboBox::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    int count = static_cast<int>(items_.size());
    // The cast to int turns a WPARAM made from -1 back into a negative number, which is then
    // rejected. It checks against the count taken on entry.
    auto valid = [&](WPARAM i) { return static_cast<int>(i) >= 0 && static_cast<int>(i) < count; };
    switch (message) {
    case WM_PAINT: Paint(); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SIZE: {
        // The window keeps the closed height; the rest was room for the list.
        int closed = ItemHeight() + 6;
        CRect r = GetRectInParent();
        if (r.Height() != closed) {
            // With rows of 15 the closed height is 21, so a box created 120 high keeps 99 for the
            // list, room for 99 / 15 = 6 rows. Only a taller rectangle changes dropHeight_; a
            // shorter one keeps the earlier value.
            if (r.Height() > closed)
                dropHeight_ = r.Height() - closed;
            // A WM_SIZE that follows from this finds the height already right and stops there.
            SetWindowPos(nullptr, 0, 0, r.Width(), closed, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return 0;
    }
    case WM_SETFONT: {
        // The base class takes the font first, so that ItemHeight below measures with the new one.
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
        // One row per message, whatever the size of the delta; turning the wheel up moves towards
        // the first item.
        int delta = GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? -1 : 1;
        if (list_) {
            auto* l = static_cast<ComboListWindow*>(list_);
            l->ScrollTo(std::clamp(l->top + delta, 0, std::max(0, count - l->visible)));
        } else if (count > 0) {
            // A closed box changes its selection directly. From no selection (-1) a turn either
            // way lands on item 0.
            int next = std::clamp(selected_ + delta, 0, count - 1);
            if (next != selected_)
                Choose(next, true);
        }
        return 1;
    }
    case WM_KEYDOWN: {
        if (count == 0)
            return 0;
        if (wParam == VK_F4) {
            ShowDropDown(list_ ? FALSE : TRUE);
            return 0;
        }
        if (list_) {
            auto* l = static_cast<ComboListWindow*>(list_);
            // Keys start from the lit row: the hot item, else the selection, else the first item.
            // Moving only changes hot; the selection waits for Return, so Escape leaves it
            // untouched.
            int hot = l->hot >= 0 ? l->hot : std::max(0, selected_);
            if (wParam == VK_UP)
                hot = std::max(0, hot - 1);
            else if (wParam == VK_DOWN)
                hot = std::min(count - 1, hot + 1);
            else if (wParam == VK_RETURN) {
                Choose(hot, true);
                return 0;
            } else if (wParam == VK_ESCAPE) {
                ShowDropDown(FALSE);
                return 0;
            }
            l->hot = hot;
            // Scrolls just far enough to show the hot row. With top 0 and 8 visible, moving to
            // item 8 makes item 1 the first one shown.
            if (hot < l->top)
                l->ScrollTo(hot);
            if (hot >= l->top + l->visible)
                l->ScrollTo(hot - l->visible + 1);
            l->Invalidate(FALSE);
            return 0;
        }
        int next = selected_;
        if (wParam == VK_UP || wParam == VK_LEFT)
            next = std::max(0, selected_ - 1);
        else if (wParam == VK_DOWN || wParam == VK_RIGHT)
            next = std::min(count - 1, selected_ + 1);
        else if (wParam == VK_HOME)
            next = 0;
        else if (wParam == VK_END)
            next = count - 1;
        // Keys that move nothing leave next equal to selected_, so the parent hears only of real
        // changes.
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
        if (list_)
            ShowDropDown(FALSE);
        Invalidate(FALSE);
        // Closing the list notifies the parent, which may have destroyed this window by now.
        if (m_hWnd)
            Notify(CBN_KILLFOCUS);
        return 0;
    case WM_DESTROY:
        // Closes the list without CBN_CLOSEUP, as the box itself is going away.
        if (list_) {
            closedList_.reset(list_);
            list_ = nullptr;
            closedList_->DestroyWindow();
        }
        return 0;
    // The count was taken before the push, so it is the index of the new item.
    case CB_ADDSTRING: items_.push_back(Item{CString(reinterpret_cast<const char16_t*>(lParam)), 0}); return count;
    case CB_INSERTSTRING: {
        // A negative index, or one past the end, appends.
        int at = static_cast<int>(wParam) < 0 || static_cast<int>(wParam) > count ? count : static_cast<int>(wParam);
        items_.insert(items_.begin() + at, Item{CString(reinterpret_cast<const char16_t*>(lParam)), 0});
        // Keeps the same item selected when one goes in at or before it: with item 2 selected, an
        // insertion at 1 makes it 3. No selection (-1) is never shifted.
        if (selected_ >= at)
            ++selected_;
        return at;
    }
    case CB_DELETESTRING:
        if (!valid(wParam))
            return CB_ERR;
        items_.erase(items_.begin() + static_cast<int>(wParam));
        // Deleting the selected item clears the selection; deleting an earlier one moves the index
        // down with its item.
        if (selected_ == static_cast<int>(wParam))
            selected_ = -1;
        else if (selected_ > static_cast<int>(wParam))
            --selected_;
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
        // An index of -1 is the usual way to clear the selection, and it too returns CB_ERR.
        if (!valid(wParam)) {
            selected_ = -1;
            Invalidate(FALSE);
            return CB_ERR;
        }
        selected_ = static_cast<int>(wParam);
        Invalidate(FALSE);
        return selected_;
    case CB_GETITEMDATA: return valid(wParam) ? static_cast<LRESULT>(items_[wParam].data) : CB_ERR;
    case CB_SETITEMDATA:
        if (!valid(wParam))
            return CB_ERR;
        items_[wParam].data = static_cast<DWORD_PTR>(lParam);
        return 0;
    case CB_GETLBTEXT: {
        if (!valid(wParam))
            return CB_ERR;
        const CString& t = items_[wParam].text;
        // The buffer must hold the text plus its terminator; CB_GETLBTEXTLEN gives the length
        // without it. With a null buffer only the length is returned.
        if (lParam) {
            auto* out = reinterpret_cast<char16_t*>(lParam);
            std::copy_n(t.GetString(), t.GetLength(), out);
            out[t.GetLength()] = 0;
        }
        return t.GetLength();
    }
    case CB_GETLBTEXTLEN: return valid(wParam) ? items_[wParam].text.GetLength() : CB_ERR;
    case CB_FINDSTRINGEXACT: {
        if (!lParam)
            return CB_ERR;
        int start = static_cast<int>(wParam);
        // Tries each item once, wrapping round and ending with start itself. With 3 items and
        // start 1 the order is 2, 0, 1; with start -1 it is 0, 1, 2. Case is ignored.
        for (int k = 1; k <= count; ++k) {
            int i = (start + k + count) % std::max(1, count);
            if (items_[static_cast<std::size_t>(i)].text.CompareNoCase(reinterpret_cast<const char16_t*>(lParam)) == 0)
                return i;
        }
        return CB_ERR;
    }
    case CB_GETDROPPEDSTATE: return list_ != nullptr;
    case CB_SHOWDROPDOWN: {
        bool show = wParam != 0;
        if (show == (list_ != nullptr))
            return TRUE;
        if (!show) {
            // The list is kept in closedList_ instead of being deleted, because this often runs
            // inside one of the list's own mouse handlers. It is freed at the next opening or with
            // the box.
            closedList_.reset(list_);
            list_ = nullptr;
            if (WindowBackend* b = GetWindowBackend())
                b->GrabPointer(closedList_.get(), false);
            if (GetCapture() == closedList_.get())
                ::ReleaseCapture();
            closedList_->DestroyWindow();
            Invalidate(FALSE);
            Notify(CBN_CLOSEUP);
            return TRUE;
        }
        Notify(CBN_DROPDOWN);
        // The CBN_DROPDOWN handler may have destroyed the box, leaving nothing to open under.
        if (!m_hWnd)
            return TRUE;
        CRect r;
        GetWindowRect(&r);
        int h = ItemHeight();
        // Without a remembered height above one row, there is room for eight rows.
        int room = dropHeight_ > h ? dropHeight_ : h * 8;
        int visible = std::max(1, std::min(count, room / h));
        closedList_.reset();
        auto* l = new ComboListWindow(this);
        l->visible = visible;
        // Puts the selection on the last visible row where it can: with 20 items, 8 visible and
        // item 12 selected, top is 5 and rows 5 to 12 show. No selection gives 0.
        l->top = std::clamp(selected_ - visible + 1, 0, std::max(0, count - visible));
        DWORD style = WS_POPUP | WS_VISIBLE | WS_BORDER | (count > visible ? WS_VSCROLL : 0);
        l->CreateEx(WS_EX_TOOLWINDOW, u"ComboLBox", u"", style, r.left, r.bottom, r.Width(), visible * h + 2, m_hWnd,
                    nullptr);
        if (count > visible) {
            // A range of 0 to count - 1 with a page of visible puts the last thumb position at
            // count - visible, the same limit the scrolling code clamps to.
            SCROLLINFO si{sizeof(SCROLLINFO),
                          SIF_RANGE | SIF_PAGE | SIF_POS,
                          0,
                          count - 1,
                          static_cast<UINT>(visible),
                          l->top,
                          0};
            l->SetScrollInfo(SB_VERT, &si, TRUE);
        }
        list_ = l;
        // Sends every mouse message to the list, which is what lets it see presses outside itself.
        l->SetCapture();
        // A press anywhere, even outside the editor, closes the list.
        if (WindowBackend* b = GetWindowBackend())
            b->GrabPointer(l, true);
        Invalidate(FALSE);
        return TRUE;
    }
    default: return CWnd::DefWindowProc(message, wParam, lParam);
    }
}
