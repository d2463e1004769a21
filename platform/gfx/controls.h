// The standard controls as the layer's own windows, drawn with the
// rasteriser in the classic look and sending the platform's notifications to
// their parent: push buttons and check boxes (BN_CLICKED, owner-drawn buttons
// through WM_DRAWITEM / DrawItem), bitmap buttons, edit boxes (EN_CHANGE),
// drop-down list combo boxes (CBN_SELCHANGE, CBN_DROPDOWN, CBN_CLOSEUP), track
// bars (WM_VSCROLL / WM_HSCROLL with TB_ codes), up-down controls (UDN_DELTAPOS,
// then WM_VSCROLL / WM_HSCROLL SB_THUMBPOSITION; with UDS_SETBUDDYINT the buddy's
// text follows the position) and the tooltip control. Each control's behaviour
// is its DefWindowProc, so a class derived from it runs it with Default().
// [gui]
#pragma once

#include <memory>
#include <vector>

#include "platform/gfx/cwnd.h"

class CButton : public CWnd {
public:
    BOOL Create(LPCTSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetCheck() const;
    void SetCheck(int check);
    UINT GetState() const;
    void SetState(BOOL pushed);
    // Owner-drawn buttons (BS_OWNERDRAW) paint here; the base draws nothing.
    virtual void DrawItem(DRAWITEMSTRUCT* item);
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void Paint();
    int check_ = BST_UNCHECKED;
    bool pushed_ = false;   // the mouse holds it down over the button
    bool tracking_ = false; // the mouse went down on it
};

// An owner-drawn button showing the library's bitmaps: up, down (selected),
// focused and disabled.
class CBitmapButton : public CButton {
public:
    BOOL LoadBitmaps(UINT up, UINT down = 0, UINT focus = 0, UINT disabled = 0);
    BOOL LoadBitmaps(LPCTSTR up, LPCTSTR down = nullptr, LPCTSTR focus = nullptr, LPCTSTR disabled = nullptr);
    void SizeToContent();
    void DrawItem(DRAWITEMSTRUCT* item) override;

    CBitmap m_bitmap;
    CBitmap m_bitmapSel;
    CBitmap m_bitmapFocus;
    CBitmap m_bitmapDisabled;
};

class CEdit : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetSel(int start, int end, BOOL noScroll = FALSE);
    void GetSel(int& start, int& end) const;
    void ReplaceSel(LPCTSTR text, BOOL canUndo = FALSE);
    BOOL SetReadOnly(BOOL readOnly = TRUE);
    BOOL GetModify() const { return modified_; }
    void SetModify(BOOL modified = TRUE) { modified_ = modified != 0; }
    void SetMargins(UINT left, UINT right);
    void LimitText(int chars = 0);
    void SetLimitText(UINT chars) { LimitText(static_cast<int>(chars)); }
    int GetLineCount() const;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // One shown line: where it starts in the text and how long it is (line
    // ends excluded); a single-line box has one.
    struct Line {
        int start;
        int length;
    };
    std::vector<Line> Lines(const CString& text) const;
    // Where a text position shows (client coordinates of its top-left).
    CPoint PositionOf(CDC& dc, const CString& text, int index) const;
    void Paint();
    void Insert(std::u16string_view text);
    void Changed();
    int CharIndexAt(CPoint point);
    void EnsureCaretVisible();
    int LineHeight() const;
    int start_ = 0; // selection anchor
    int caret_ = 0; // selection end, where the caret is
    int leftMargin_ = 1;
    int rightMargin_ = 1;
    int scrollX_ = 0;
    int scrollY_ = 0; // multi-line boxes: pixels scrolled up
    int limit_ = 30000;
    bool modified_ = false;
    bool selecting_ = false;
};

class CComboBox : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int AddString(LPCTSTR text);
    int InsertString(int index, LPCTSTR text);
    int DeleteString(UINT index);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int index);
    DWORD_PTR GetItemData(int index) const;
    int SetItemData(int index, DWORD_PTR data);
    int GetLBText(int index, CString& text) const;
    int GetLBTextLen(int index) const;
    int FindStringExact(int start, LPCTSTR text) const;
    void ShowDropDown(BOOL show = TRUE);
    BOOL GetDroppedState() const;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    ~CComboBox() override;

    // The height of the closed box and of one list item, from the font.
    int ItemHeight() const;

private:
    friend class ComboListWindow;
    struct Item {
        CString text;
        DWORD_PTR data = 0;
    };
    void Paint();
    void Notify(UINT code);
    void Choose(int index, bool notify);
    std::vector<Item> items_;
    int selected_ = -1;
    int dropHeight_ = 0;   // room below the box for the dropped list
    CWnd* list_ = nullptr; // the dropped list, a top window of its own
    // A closed list's object, freed at the next drop or with the box: the list
    // closes from inside its own message handlers.
    std::unique_ptr<CWnd> closedList_;
};

class CSliderCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetRange(int minPos, int maxPos, BOOL redraw = FALSE);
    void SetRangeMin(int minPos, BOOL redraw = FALSE);
    void SetRangeMax(int maxPos, BOOL redraw = FALSE);
    void GetRange(int& minPos, int& maxPos) const {
        minPos = min_;
        maxPos = max_;
    }
    int GetRangeMin() const { return min_; }
    int GetRangeMax() const { return max_; }
    void SetPos(int position);
    int GetPos() const { return pos_; }
    void SetTicFreq(int frequency);
    int SetPageSize(int size);
    int SetLineSize(int size);
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The thumb's rectangle in client coordinates.
    CRect ThumbRect() const;

private:
    void Paint();
    void Scroll(UINT code);
    int PositionAt(CPoint point) const;
    int min_ = 0;
    int max_ = 100;
    int pos_ = 0;
    int ticFreq_ = 1;
    int page_ = 20;
    int line_ = 1;
    bool dragging_ = false;
    int dragOffset_ = 0;
};

class CSpinButtonCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetRange(short lower, short upper);
    void SetRange32(int lower, int upper);
    DWORD GetRange() const;
    void GetRange32(int& lower, int& upper) const {
        lower = lower_;
        upper = upper_;
    }
    int SetPos(int position);
    int GetPos() const;
    int SetPos32(int position) { return SetPos(position); }
    int GetPos32() const { return pos_; }
    CWnd* SetBuddy(CWnd* buddy);
    CWnd* GetBuddy() const { return buddy_; }
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint();
    void Step(int delta);
    void UpdateBuddy();
    int lower_ = 100; // the platform's default range runs 100 down to 0
    int upper_ = 0;
    int pos_ = 0;
    CWnd* buddy_ = nullptr;
    int pressed_ = 0; // +1 up arrow held, -1 down arrow held
};

// The tooltip control: a small popup top window with the tip text, shown
// near the mouse and wrapped at the maximum tip width.
class CToolTipCtrl : public CWnd {
public:
    BOOL Create(CWnd* parent, DWORD style = 0);
    int SetMaxTipWidth(int width);
    int GetMaxTipWidth() const { return maxWidth_; }
    void Activate(BOOL activate);
    void Pop();
    // Shows the text with its top-left corner at a screen point.
    void ShowTip(const CString& text, POINT screen);
    // The text shown, empty while hidden.
    const CString& GetShownText() const { return shown_; }
    bool IsShown() const { return !shown_.IsEmpty(); }
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint();
    int maxWidth_ = -1;
    bool active_ = true;
    CString shown_;
};

// The thread's tooltip control that EnableToolTips uses, created on first
// use; null before any window enabled tooltips.
CToolTipCtrl* GetThreadToolTipCtrl();
// The tooltip rest before a tip shows, and how long it stays, in milliseconds.
inline constexpr DWORD kToolTipDelayMs = 500;
inline constexpr DWORD kToolTipShowMs = 5000;
