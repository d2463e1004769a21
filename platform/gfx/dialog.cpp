/*
 * Builds dialogs from in-memory templates, runs them modally or modeless, and moves values between
 * their controls and variables. Creation fixes the font first, then the base units measured from
 * it, then the window and its controls, since each step uses the one before. A modal run pumps
 * messages until a running flag is cleared; OK, Cancel and the close message clear it through
 * EndDialog, and keys reach them by way of WM_COMMAND. Validation failures travel as an exception
 * from the exchange functions to UpdateData, which turns them into FALSE and so keeps the dialog
 * open.
 */
#include "platform/gfx/dialog.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "platform/gfx/control_drawing.h"
#include "platform/gfx/window_backend.h"
#include "platform/win/kernel.h"

namespace {

DialogHook& Hook() {
    static DialogHook hook;
    return hook;
}

const char16_t* DialogClass() {
    // The name is registered on the first call and kept; the pointer stays good because registered
    // class names live as long as the process.
    static const char16_t* name = AfxRegisterWndClass(0, nullptr, GetSysColorBrush(COLOR_3DFACE));
    return name;
}

const char16_t* StaticClass() {
    static const char16_t* name = AfxRegisterWndClass(0, nullptr, GetSysColorBrush(COLOR_3DFACE));
    return name;
}

// Compares without regard to case, so a template may write "BUTTON" or "Button".
bool SameClass(const char16_t* a, const char16_t* b) { return CString(a).CompareNoCase(std::u16string_view(b)) == 0; }

// The control object for a template class name; null for a class the layer
// does not have.
std::unique_ptr<CWnd> MakeControl(const char16_t* className) {
    if (SameClass(className, u"Button"))
        return std::make_unique<CButton>();
    if (SameClass(className, u"Edit"))
        return std::make_unique<CEdit>();
    if (SameClass(className, u"Static"))
        return std::make_unique<CStatic>();
    if (SameClass(className, u"ListBox"))
        return std::make_unique<CListBox>();
    if (SameClass(className, u"ComboBox"))
        return std::make_unique<CComboBox>();
    if (SameClass(className, u"msctls_updown32"))
        return std::make_unique<CSpinButtonCtrl>();
    if (SameClass(className, u"msctls_trackbar32"))
        return std::make_unique<CSliderCtrl>();
    return nullptr;
}

// The window class a control object creates itself with.
const char16_t* WindowClassOf(const char16_t* className) {
    // The control object and the window class are chosen from the same template name, so a new
    // control type may need an entry both here and in MakeControl. Names not listed here pass
    // through as the template spells them.
    if (SameClass(className, u"ListBox"))
        return u"LISTBOX";
    if (SameClass(className, u"Static"))
        return StaticClass();
    return className;
}

// The class library's integer parse: blanks, an optional sign, digits, blanks.
bool ParseInt(const CString& text, int& value) {
    // `value` is written only on success; callers rely on a failed parse leaving it alone.
    std::string s = text.ToUtf8();
    std::size_t b = s.find_first_not_of(" \t");
    std::size_t e = s.find_last_not_of(" \t");
    if (b == std::string::npos)
        return false;
    s = s.substr(b, e - b + 1);
    const char* first = s.data();
    // from_chars takes a minus sign but no plus, so the plus is stepped over. A lone "+" then has
    // no digits and fails.
    if (*first == '+')
        ++first;
    long long v = 0;
    auto [ptr, ec] = std::from_chars(first, s.data() + s.size(), v);
    // The whole trimmed text must be used up: "12 " gives 12, while "12a" and "1 2" fail because
    // parsing stops early.
    if (ec != std::errc() || ptr != s.data() + s.size())
        return false;
    // Parsing into 64 bits lets this test catch "3000000000", which fits there but not in an int.
    // Longer digit strings already failed above as out of range.
    if (v < INT32_MIN || v > INT32_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

} // namespace

// Returns the hook it replaces, so a caller can put that one back afterwards.
DialogHook SetDialogHook(DialogHook hook) {
    DialogHook old = std::move(Hook());
    Hook() = std::move(hook);
    return old;
}

// The same condition DoModal tests before it creates anything.
bool DialogsCanBeShown() { return Hook() || GetWindowBackend(); }

CSize DialogBaseUnits(const char16_t* fontName, int pointSize) {
    CFont font;
    font.CreatePointFont(pointSize * 10, fontName);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&font);
    TEXTMETRICW tm{};
    dc.GetTextMetrics(&tm);
    // Averages the 52 letters with rounding: an extent of 338 pixels gives 338 / 26 = 13, then (13
    // + 1) / 2 = 7, for a true average of 6.5. The result is held to at least 1 so that scaling by
    // it cannot collapse a whole dialog to nothing.
    int width = dc.GetTextExtent(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz").cx;
    // Takes the local font out of the context before both are destroyed.
    dc.SelectStockObject(SYSTEM_FONT);
    return CSize(std::max(1, (width / 26 + 1) / 2), std::max(1, static_cast<int>(tm.tmHeight)));
}

// ---- CStatic ----
BOOL CStatic::Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(0, StaticClass(), text, style | WS_CHILD, rect, parent, id);
}

void CStatic::Paint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.SelectObject(ControlFont(this));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetSysColor(IsWindowEnabled() ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    CString text;
    GetWindowText(text);
    UINT format = DT_WORDBREAK;
    // The low two style bits hold the alignment as a number, so they are compared as a value, not
    // tested one by one. Anything but centre or right is drawn left-aligned.
    if ((GetStyle() & 0x3) == SS_CENTER)
        format |= DT_CENTER;
    else if ((GetStyle() & 0x3) == SS_RIGHT)
        format |= DT_RIGHT;
    dc.DrawText(text, &client, format);
    dc.SelectStockObject(SYSTEM_FONT);
}

LRESULT CStatic::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: Paint(); return 0;
    case WM_SETTEXT: {
        LRESULT r = CWnd::DefWindowProc(message, wParam, lParam);
        // The text is drawn transparently, so the old text must be erased or it would show through
        // the new one.
        Invalidate(TRUE);
        return r;
    }
    default: return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

// ---- Data exchange ----
CWnd* CDataExchange::PrepareCtrl(int id) {
    // Recorded even when the control does not exist; Fail uses it to find the field to return to.
    m_idLastControl = id;
    m_bEditLastControl = false;
    return m_pDlgWnd->GetDlgItem(id);
}

CWnd* CDataExchange::PrepareEditCtrl(int id) {
    CWnd* control = PrepareCtrl(id);
    // Must follow PrepareCtrl, which clears this flag.
    m_bEditLastControl = true;
    return control;
}

void CDataExchange::Fail() {
    // Only saving moves the focus; when loading, the failure is just thrown. An edit control also
    // gets its text selected, so that typing replaces the bad entry.
    if (m_bSaveAndValidate && m_idLastControl != 0) {
        if (CWnd* control = m_pDlgWnd->GetDlgItem(m_idLastControl)) {
            control->SetFocus();
            if (m_bEditLastControl)
                if (auto* edit = dynamic_cast<CEdit*>(control))
                    edit->SetSel(0, -1);
        }
    }
    // Never returns to the caller, so the rest of the running DoDataExchange is skipped. Variables
    // exchanged before this point keep their new values.
    throw DataExchangeFailure{};
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
    CWnd* control = dx->PrepareEditCtrl(id);
    // A missing control is skipped without failure and leaves the variable as it was.
    if (!control)
        return;
    if (dx->m_bSaveAndValidate) {
        CString text;
        control->GetWindowText(text);
        if (!ParseInt(text, value)) {
            ShowMessageBox(u"Please enter an integer.", MB_OK | MB_ICONWARNING);
            dx->Fail();
        }
    } else {
        control->SetWindowText(CString::FromUtf8(std::to_string(value)));
    }
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
    CWnd* control = dx->PrepareEditCtrl(id);
    if (!control)
        return;
    if (dx->m_bSaveAndValidate)
        control->GetWindowText(value);
    else
        control->SetWindowText(value);
}

// Call it directly after the DDX call for the same control: a failure focuses the last control
// prepared. The limits are inclusive, and by then the variable already holds the rejected value.
void DDV_MinMaxInt(CDataExchange* dx, int value, int minValue, int maxValue) {
    if (!dx->m_bSaveAndValidate || (value >= minValue && value <= maxValue))
        return;
    std::string text =
        "Please enter an integer between " + std::to_string(minValue) + " and " + std::to_string(maxValue) + ".";
    ShowMessageBox(CString::FromUtf8(text).View(), MB_OK | MB_ICONWARNING);
    dx->Fail();
}

// ---- CDialog ----
CDialog::CDialog(const DialogTemplate& dialogTemplate, CWnd* parent)
    : parentWindow_(parent), template_(dialogTemplate) {}

CDialog::~CDialog() {
    // The window goes first, while the control objects that are its children still exist.
    if (m_hWnd)
        DestroyWindow();
    controls_.clear();
}

// Horizontal units are quarters of the base width and vertical units eighths of the base height.
// With base units 6 by 13, x = 50 becomes 75 and y = 14 becomes 22 (182 / 8, cut). Needs
// baseUnits_, which CreateFromTemplate sets.
void CDialog::MapDialogRect(RECT* rect) const {
    auto mapX = [&](LONG v) { return static_cast<LONG>(v * baseUnits_.cx / 4); };
    auto mapY = [&](LONG v) { return static_cast<LONG>(v * baseUnits_.cy / 8); };
    rect->left = mapX(rect->left);
    rect->right = mapX(rect->right);
    rect->top = mapY(rect->top);
    rect->bottom = mapY(rect->bottom);
}

bool CDialog::CreateFromTemplate() {
    // Frees the font of an earlier run, as the same dialog object may be created again.
    font_.DeleteObject();
    font_.CreatePointFont(template_.pointSize * 10, template_.fontName);
    baseUnits_ = DialogBaseUnits(template_.fontName, template_.pointSize);
    CRect client(0, 0, template_.cx, template_.cy);
    MapDialogRect(&client);
    // Created hidden whatever the template says, so that OnInitDialog can fill the controls before
    // anything shows.
    DWORD style = (template_.style | WS_POPUP) & ~(WS_VISIBLE | WS_CHILD);
    if (template_.caption)
        style |= WS_CAPTION;
    CRect window = client;
    // WS_CAPTION includes the WS_BORDER bit, so a captioned dialog grows as well: a 200 by 100
    // client area needs a 202 by 102 window.
    if (style & WS_BORDER)
        window.InflateRect(1, 1);
    // Centred over the owner's top window, else on the screen.
    CRect over;
    CWnd* ownerTop = parentWindow_ && IsWindow(parentWindow_) ? parentWindow_->GetTopLevelParent() : nullptr;
    if (ownerTop)
        ownerTop->GetWindowRect(&over);
    else if (WindowBackend* b = GetWindowBackend())
        over = CRect(CPoint(0, 0), b->ScreenSize());
    // An owner spanning 100 to 900 and a dialog 300 wide give 100 + (800 - 300) / 2 = 350. A
    // dialog larger than the owner can come out negative, which the call below raises to 0.
    int x = over.left + (over.Width() - window.Width()) / 2;
    int y = over.top + (over.Height() - window.Height()) / 2;
    if (!CreateEx(0, DialogClass(), template_.caption ? template_.caption : u"", style, std::max(0, x), std::max(0, y),
                  window.Width(), window.Height(), ownerTop ? ownerTop->m_hWnd : nullptr, nullptr))
        return false;
    SetFont(&font_, FALSE);
    CreateItems();
    return true;
}

void CDialog::CreateItems() {
    controls_.clear();
    CWnd* previous = nullptr;
    // Template order matters twice: it becomes the tab order, and an auto-buddy spin button
    // attaches to the control created just before it. Items that cannot be created are left out
    // and do not count as that predecessor.
    for (const DialogItemTemplate& item : template_.items) {
        std::unique_ptr<CWnd> control = MakeControl(item.className);
        if (!control)
            continue; // a class the layer does not have
        CRect r(item.x, item.y, item.x + item.cx, item.y + item.cy);
        MapDialogRect(&r);
        if (!control->CreateEx(item.exStyle, WindowClassOf(item.className), item.text ? item.text : u"",
                               item.style | WS_CHILD, r, this, static_cast<UINT>(item.id)))
            continue;
        control->SetFont(&font_, FALSE);
        if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(control.get());
            spin && (item.style & UDS_AUTOBUDDY) && previous)
            spin->SetBuddy(previous);
        previous = control.get();
        controls_.push_back(std::move(control));
    }
}

int CDialog::DefaultButtonId() const {
    // The first default push button in template order wins; with none, IDOK is returned whether or
    // not such a button exists.
    for (const auto& c : controls_)
        if (auto* b = dynamic_cast<CButton*>(c.get()); b && (b->GetStyle() & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            return b->GetDlgCtrlID();
    return IDOK;
}

INT_PTR CDialog::DoModal() {
    DialogHook hook = Hook(); // the hook may replace itself
    if (!hook && !GetWindowBackend()) {
        std::string reason = "The dialog cannot be shown: " + LastBackendError();
        ShowMessageBox(CString::FromUtf8(reason).View(), MB_OK | MB_ICONERROR);
        return -1;
    }
    if (!CreateFromTemplate())
        return -1;
    running_ = true;
    // Stands if the window is destroyed without EndDialog, so that case reads as a cancel.
    result_ = IDCANCEL;
    CWnd* ownerTop = GetOwner();
    // Remembers whether this call did the disabling. An owner that was already disabled, say by
    // another dialog, must stay so afterwards.
    bool disabledOwner = ownerTop && IsWindow(ownerTop) && ownerTop->IsWindowEnabled();
    if (disabledOwner)
        ownerTop->EnableWindow(FALSE);
    CWnd* oldFocus = GetFocus();
    BOOL focusFirst = OnInitDialog();
    // OnInitDialog may already have ended the dialog, in which case it is never shown.
    if (running_ && m_hWnd) {
        // Must come before the tab stop search, which accepts only visible controls, and those
        // need a visible parent.
        ShowWindow(SW_SHOW);
        if (focusFirst) {
            if (CWnd* first = GetNextDlgTabItem(nullptr))
                first->SetFocus();
            else
                SetFocus();
        }
    }
    if (hook) {
        if (running_)
            hook(*this);
        // A hook that returns without ending the dialog counts as a cancel, so the call cannot
        // hang.
        if (running_)
            EndDialog(IDCANCEL);
    } else {
        // Sleeps only when the pump found nothing to do, so an idle dialog does not spin the
        // processor.
        while (running_ && m_hWnd)
            if (!PumpWindowMessages())
                Sleep(5);
    }
    running_ = false;
    // The handlers run meanwhile may have destroyed the owner or the window that had the focus,
    // hence IsWindow here and below. The owner is enabled again before the focus goes back.
    if (disabledOwner && IsWindow(ownerTop))
        ownerTop->EnableWindow(TRUE);
    if (m_hWnd)
        DestroyWindow();
    // The controls are gone when DoModal returns; callers must read results from variables filled
    // by DoDataExchange.
    controls_.clear();
    if (oldFocus && IsWindow(oldFocus))
        oldFocus->SetFocus();
    return result_;
}

// Returns at once and leaves the pumping to the caller. The focus is not moved, so the result of
// OnInitDialog is ignored.
BOOL CDialog::CreateModeless() {
    if (!CreateFromTemplate())
        return FALSE;
    modeless_ = true;
    running_ = true;
    result_ = IDCANCEL;
    OnInitDialog();
    if (running_ && m_hWnd)
        ShowWindow(SW_SHOW);
    return m_hWnd != nullptr;
}

void CDialog::EndDialog(int result) {
    result_ = result;
    // For a modal dialog this only ends the loop; window and controls stay usable until the
    // current handler returns to DoModal. A modeless one is hidden, and its window lives on until
    // it is destroyed.
    running_ = false;
    if (modeless_ && m_hWnd)
        ShowWindow(SW_HIDE);
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    // TRUE lets DoModal focus the first tab stop; an override that sets the focus itself returns
    // FALSE.
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    // Only exchange failures are caught; other exceptions pass on to the caller.
    try {
        DoDataExchange(&dx);
    } catch (const DataExchangeFailure&) {
        return FALSE;
    }
    return TRUE;
}

void CDialog::SetDlgItemText(int id, LPCTSTR text) {
    if (CWnd* c = GetDlgItem(id))
        c->SetWindowText(text);
}

int CDialog::GetDlgItemText(int id, CString& text) const {
    // Emptied first, so a missing control yields an empty text and length 0.
    text.Empty();
    if (CWnd* c = GetDlgItem(id))
        c->GetWindowText(text);
    return text.GetLength();
}

void CDialog::SetDlgItemInt(int id, UINT value, BOOL isSigned) {
    // The same bits read two ways: 0xFFFFFFFF is written as "-1" when signed and "4294967295"
    // otherwise.
    std::string s = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    SetDlgItemText(id, CString::FromUtf8(s));
}

UINT CDialog::GetDlgItemInt(int id, BOOL* translated, BOOL) const {
    CString text;
    GetDlgItemText(id, text);
    int value = 0;
    bool ok = ParseInt(text, value);
    if (translated)
        *translated = ok;
    // 0 is both a valid number and the failure result; `translated` tells them apart.
    return ok ? static_cast<UINT>(value) : 0;
}

CWnd* CDialog::GetNextDlgTabItem(CWnd* from, BOOL previous) const {
    std::vector<CWnd*> stops;
    for (const auto& c : controls_)
        if (c->m_hWnd && (c->GetStyle() & WS_TABSTOP) && c->IsWindowVisible() && c->IsWindowEnabled())
            stops.push_back(c.get());
    if (stops.empty())
        return nullptr;
    auto it = std::find(stops.begin(), stops.end(), from);
    // A null `from`, or one that is no tab stop (the dialog itself, a disabled control), starts at
    // the end the direction implies.
    if (it == stops.end())
        return previous ? stops.back() : stops.front();
    std::ptrdiff_t i = it - stops.begin();
    std::ptrdiff_t n = static_cast<std::ptrdiff_t>(stops.size());
    // Wraps at both ends. Going back adds n - 1 to keep the sum from turning negative: with three
    // stops, from index 0, (0 + 2) % 3 = 2.
    return stops[static_cast<std::size_t>((i + (previous ? n - 1 : 1)) % n)];
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Lets through clicks and commands without a control; other notifications from a control whose
    // id happens to be IDOK or IDCANCEL must not close the dialog.
    if (HIWORD(wParam) == BN_CLICKED || lParam == 0) {
        switch (LOWORD(wParam)) {
        case IDOK: OnOK(); return TRUE;
        case IDCANCEL: OnCancel(); return TRUE;
        default: break;
        }
    }
    return CWnd::OnCommand(wParam, lParam);
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    if (msg->message != WM_KEYDOWN || !m_hWnd)
        return CWnd::PreTranslateMessage(msg);
    CWnd* focus = GetFocus();
    // Keys are handled only while the focus is in this dialog; past this line `focus` is not null.
    if (focus != this && !(focus && IsChild(focus)))
        return FALSE;
    // Asks the focused control which keys it wants to keep for itself.
    LRESULT code = focus && focus != this ? ::SendMessage(focus, WM_GETDLGCODE, msg->wParam, 0) : 0;
    switch (msg->wParam) {
    case VK_RETURN: {
        if (code & DLGC_WANTALLKEYS)
            return FALSE;
        // The low style bits mean different things for each window class, so the bit counts only
        // on an edit control.
        if (focus && (focus->GetStyle() & ES_WANTRETURN) && dynamic_cast<CEdit*>(focus))
            return FALSE;
        int id = DefaultButtonId();
        // A focused push button takes Enter ahead of the default button. The comparison admits
        // just the plain and default types, so check boxes and radio buttons do not.
        if (auto* button = dynamic_cast<CButton*>(focus);
            button && (button->GetStyle() & BS_TYPEMASK) <= BS_DEFPUSHBUTTON)
            id = button->GetDlgCtrlID();
        CWnd* button = GetDlgItem(id);
        // The key is swallowed, so Enter cannot get round a disabled button.
        if (button && !button->IsWindowEnabled())
            return TRUE;
        SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
        return TRUE;
    }
    case VK_ESCAPE:
        // Without a Cancel button the control is null, and OnCommand still accepts the message.
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(IDCANCEL)));
        return TRUE;
    case VK_TAB: {
        if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS))
            return FALSE;
        // A negative key state means Shift is held, which walks backwards.
        if (CWnd* next = GetNextDlgTabItem(focus, GetKeyState(VK_SHIFT) < 0)) {
            next->SetFocus();
            if (auto* edit = dynamic_cast<CEdit*>(next))
                edit->SetSel(0, -1);
        }
        return TRUE;
    }
    default: return FALSE;
    }
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Closing goes through OnCancel, so an override of it sees this too and DoModal ends normally.
    case WM_CLOSE: OnCancel(); return 0;
    case WM_INITDIALOG: return OnInitDialog();
    case DM_GETDEFID: return MAKELONG(DefaultButtonId(), DC_HASDEFID);
    default: return CWnd::DefWindowProc(message, wParam, lParam);
    }
}
