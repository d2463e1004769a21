// The list box control as a window of the layer: a column of text items with
// one selected item, drawn in the classic look, its own vertical scroll bar
// (WS_VSCROLL), the mouse (a click selects, a double click notifies), the wheel
// and the arrow, page, Home and End keys. With LBS_NOTIFY it tells its parent
// of a selection the user made (LBN_SELCHANGE) and of a double click
// (LBN_DBLCLK); LBS_SORT keeps the items in case-blind order.
// [gui]
#pragma once

#include <vector>

#include "platform/gfx/cwnd.h"

inline constexpr DWORD LBS_NOTIFY = 0x0001;
inline constexpr DWORD LBS_SORT = 0x0002;
inline constexpr DWORD LBS_NOREDRAW = 0x0004;
inline constexpr DWORD LBS_HASSTRINGS = 0x0040;
inline constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x0100;
inline constexpr DWORD LBS_STANDARD = 0x00A00003; // notify, sort, vertical scroll bar, border

inline constexpr UINT LB_ADDSTRING = 0x0180;
inline constexpr UINT LB_INSERTSTRING = 0x0181;
inline constexpr UINT LB_DELETESTRING = 0x0182;
inline constexpr UINT LB_RESETCONTENT = 0x0184;
inline constexpr UINT LB_SETCURSEL = 0x0186;
inline constexpr UINT LB_GETCURSEL = 0x0188;
inline constexpr UINT LB_GETTEXT = 0x0189;
inline constexpr UINT LB_GETTEXTLEN = 0x018A;
inline constexpr UINT LB_GETCOUNT = 0x018B;
inline constexpr UINT LB_GETTOPINDEX = 0x018E;
inline constexpr UINT LB_SETTOPINDEX = 0x0197;
inline constexpr UINT LB_GETITEMDATA = 0x0199;
inline constexpr UINT LB_SETITEMDATA = 0x019A;
inline constexpr UINT LB_GETITEMHEIGHT = 0x01A1;
inline constexpr UINT LB_FINDSTRINGEXACT = 0x01A2;
inline constexpr LRESULT LB_ERR = -1;
inline constexpr UINT LBN_SELCHANGE = 1;
inline constexpr UINT LBN_DBLCLK = 2;

class CListBox : public CWnd {
public:
    CListBox();
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int AddString(LPCTSTR text);
    int InsertString(int index, LPCTSTR text);
    int DeleteString(UINT index);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    // -1 clears the selection; LB_ERR for an index past the end (then none
    // is selected). Never notifies.
    int SetCurSel(int index);
    int GetText(int index, CString& text) const;
    int GetTextLen(int index) const;
    DWORD_PTR GetItemData(int index) const;
    int SetItemData(int index, DWORD_PTR data);
    int GetTopIndex() const;
    int SetTopIndex(int index);
    int FindStringExact(int start, LPCTSTR text) const;
    int GetItemHeight(int index = 0) const;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;

private:
    struct Item {
        CString text;
        DWORD_PTR data = 0;
    };
    void Paint();
    int VisibleRows() const;
    void UpdateScrollBar();
    void ScrollTo(int top);
    void EnsureVisible(int index);
    // A selection the user made: notifies with LBN_NOTIFY.
    void Choose(int index);
    int ItemAt(CPoint point) const;
    int Insert(int index, const CString& text);
    std::vector<Item> items_;
    int selected_ = -1;
    int top_ = 0;
    bool hasBar_ = false;
};
