// Dialogs as the class library has them, over the layer's windows: a dialog
// resource is a template written in code (size in dialog units, the font, and
// per control its class, id, position, size, text and style); CDialog makes
// the dialog's top window and its controls from it, converting dialog units
// with the base units of the template's font (its FreeType metrics), and runs
// it modally: DoModal pumps the layer's messages until EndDialog. Enter
// presses the default button (IDOK), Escape and closing the window cancel
// (IDCANCEL), Tab moves between WS_TABSTOP controls. Data exchange
// (UpdateData / DoDataExchange with DDX_Text, DDX_Control, DDV_MinMaxInt)
// moves values between members and controls; a value refused shows the class
// library's message and keeps the dialog open.
//
// No display: with no X display a dialog cannot be shown and DoModal answers
// -1 at once (the reason goes to the message-box sink). Tests install a dialog
// hook instead: DoModal makes the dialog off screen, initialises it, and
// hands it to the hook, which drives it with messages and ends it.
// [gui]
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/gfx/controls.h"
#include "platform/gfx/cwnd.h"
#include "platform/gfx/list_box.h"
#include "platform/win/message_box.h"

// Dialog styles.
inline constexpr DWORD DS_SETFONT = 0x40;
inline constexpr DWORD DS_MODALFRAME = 0x80;
inline constexpr DWORD DS_CENTER = 0x800;
inline constexpr DWORD DS_SHELLFONT = 0x48;
// Static controls.
inline constexpr DWORD SS_LEFT = 0x0;
inline constexpr DWORD SS_CENTER = 0x1;
inline constexpr DWORD SS_RIGHT = 0x2;
// Default push-button messages.
inline constexpr UINT DM_GETDEFID = WM_USER + 0;
inline constexpr UINT DM_SETDEFID = WM_USER + 1;
inline constexpr UINT DC_HASDEFID = 0x534B;
inline constexpr UINT WM_INITDIALOG = 0x0110;
// Dialog codes (WM_GETDLGCODE).
inline constexpr LRESULT DLGC_WANTARROWS = 0x0001;
inline constexpr LRESULT DLGC_WANTTAB = 0x0002;
inline constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;

// One control of a dialog template. Class names as the resource compiler
// writes them: "Button", "Edit", "Static", "ListBox", "ComboBox",
// "msctls_updown32" (case does not matter). Position and size in dialog units.
struct DialogItemTemplate {
    const char16_t* className;
    int id;
    short x, y, cx, cy;
    const char16_t* text;
    DWORD style; // WS_CHILD is implied
    DWORD exStyle = 0;
};

// A dialog resource: caption, size in dialog units, font and point size,
// style and controls in tab order.
struct DialogTemplate {
    int resourceId;
    const char16_t* caption;
    short cx, cy;
    const char16_t* fontName;
    int pointSize;
    DWORD style;
    std::vector<DialogItemTemplate> items;
};

// A static text control.
class CStatic : public CWnd {
public:
    BOOL Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint();
};

class CDialog;

// Raised by CDataExchange::Fail; UpdateData catches it.
struct DataExchangeFailure {};

class CDataExchange {
public:
    CDataExchange(CDialog* dialog, BOOL saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CDialog* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
    int m_idLastControl = 0;
    bool m_bEditLastControl = false;
    // The control the next validation speaks of (it gets the focus on failure).
    CWnd* PrepareCtrl(int id);
    CWnd* PrepareEditCtrl(int id);
    // Gives the focus to the last prepared control (an edit's text selected)
    // and ends the exchange.
    [[noreturn]] void Fail();
};

// Integer and text of a control (an edit's window text); the integer is read
// as the class library does (leading blanks, a sign, digits; anything else is
// refused with "Please enter an integer.").
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, CString& value);
// The control of that id as the member points at it (the layer's controls
// are their windows; the dialog made them from its template).
template <class Control>
void DDX_Control(CDataExchange* dx, int id, Control*& control);
// Refuses a value outside min..max when saving: "Please enter an integer
// between min and max.".
void DDV_MinMaxInt(CDataExchange* dx, int value, int minValue, int maxValue);

class CDialog : public CWnd {
public:
    // The template must outlive the dialog (templates are static tables).
    explicit CDialog(const DialogTemplate& dialogTemplate, CWnd* parent = nullptr);
    ~CDialog() override;

    // Makes the dialog, runs it until EndDialog, destroys the window and
    // returns EndDialog's result; -1 when the dialog cannot be shown.
    virtual INT_PTR DoModal();
    void EndDialog(int result);
    // True between the making of the window and EndDialog.
    bool IsModalRunning() const { return running_; }
    // Makes the dialog and shows it without a loop (a modeless dialog) and
    // without taking the keyboard focus; false when it cannot be shown.
    // EndDialog (a button, Enter, Escape) hides it; its owner destroys it.
    BOOL CreateModeless();
    int GetResult() const { return result_; }

    virtual BOOL OnInitDialog(); // UpdateData(FALSE); TRUE: the first tab stop gets the focus
    virtual void OnOK();         // UpdateData(TRUE), then EndDialog(IDOK)
    virtual void OnCancel();     // EndDialog(IDCANCEL)
    virtual void DoDataExchange(CDataExchange* dx);
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    // Dialog units to pixels with the template font's base units.
    void MapDialogRect(RECT* rect) const;
    CSize GetBaseUnits() const { return baseUnits_; }
    const DialogTemplate& GetTemplate() const { return template_; }
    CWnd* GetParentWindow() const { return parentWindow_; }

    void SetDlgItemText(int id, LPCTSTR text);
    void SetDlgItemText(int id, const CString& text) { SetDlgItemText(id, text.GetString()); }
    int GetDlgItemText(int id, CString& text) const;
    void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE);
    UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const;
    // The next (or previous) enabled, visible WS_TABSTOP control after `from`.
    CWnd* GetNextDlgTabItem(CWnd* from, BOOL previous = FALSE) const;

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    CWnd* parentWindow_;

private:
    bool CreateFromTemplate();
    void CreateItems();
    int DefaultButtonId() const;
    const DialogTemplate& template_;
    CFont font_;
    CSize baseUnits_{8, 16};
    std::vector<std::unique_ptr<CWnd>> controls_;
    bool running_ = false;
    bool modeless_ = false;
    int result_ = IDCANCEL;
};

// The test hook: DoModal hands the initialised dialog to it instead of
// running a loop; a dialog the hook did not end is cancelled. Installing an
// empty hook removes it; returns the previous one.
using DialogHook = std::function<void(CDialog& dialog)>;
DialogHook SetDialogHook(DialogHook hook);

// Whether DoModal can show a dialog now (a display is open, or the hook is
// installed).
bool DialogsCanBeShown();

// The base units (average character width, character height) of a font.
CSize DialogBaseUnits(const char16_t* fontName, int pointSize);

template <class Control>
void DDX_Control(CDataExchange* dx, int id, Control*& control) {
    if (!control)
        control = dynamic_cast<Control*>(dx->m_pDlgWnd->GetDlgItem(id));
}
