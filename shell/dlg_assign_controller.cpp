/*
 * Fills a modal dialog from two pins bound to one parameter and writes each edit back through the
 * same pins. A pin's change runs OnControllerChanged, which splits the controller id into type row
 * and number, then OnSelchangeType, which shows the type's controls and ends in Apply. Apply joins
 * row, number and name selection into one id again. Three flags, open_, connecting_ and closing_,
 * keep the dialog's own writes and half-loaded values from being taken for edits.
 */
#include "shell/dlg_assign_controller.h"

#include <cstdlib>

#include "engine/dsp_helpers.h"
#include "gui_bindings/gui_patch_automator.h"
#include "parameters/controller_dialogs.h"
#include "parameters/gui_host.h"

// The name list spans x 121 to 245 and y 49 to 142, and the number and SysEx edits lie inside that
// area, so OnSelchangeType must hide what the type does not use. The spin control has to follow
// the number edit directly, because UDS_AUTOBUDDY pairs it with the window before it.
const DialogTemplate kAssignControllerTemplate{
    197,
    u"Assign Controller",
    252,
    159,
    u"MS Shell Dlg",
    8,
    DS_MODALFRAME | DS_SHELLFONT | WS_CAPTION | WS_SYSMENU,
    {
        {u"Button", IDOK, 195, 7, 50, 14, u"OK", BS_DEFPUSHBUTTON | WS_VISIBLE | WS_TABSTOP},
        {u"Button", IDCANCEL, 195, 24, 50, 14, u"Cancel", BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP},
        {u"Edit", dlg_assign_controller::kNumberEdit, 138, 60, 46, 13, u"",
         ES_AUTOHSCROLL | WS_BORDER | WS_VISIBLE | WS_TABSTOP},
        {u"msctls_updown32", dlg_assign_controller::kNumberSpin, 186, 60, 17, 14, u"",
         UDS_SETBUDDYINT | UDS_AUTOBUDDY | UDS_ARROWKEYS | WS_VISIBLE},
        {u"ListBox", dlg_assign_controller::kTypeList, 17, 18, 98, 124, nullptr,
         LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_VISIBLE | WS_TABSTOP},
        {u"Edit", dlg_assign_controller::kSysexEdit, 121, 92, 124, 14, u"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
        {u"ListBox", dlg_assign_controller::kNameList, 121, 49, 124, 93, nullptr,
         LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_VISIBLE | WS_TABSTOP},
    }};

dlg_assign_controller::dlg_assign_controller(IGuiHost* host, IGuiHostParameter* parameter, CWnd* parent)
    : CDialog(kAssignControllerTemplate, parent),
      parameter_(parameter),
      automator_(std::make_unique<GuiPatchAutomator>(host)) {
    // Both pins report to one method that rereads the two values, so it need not know which pin
    // changed.
    controllerPin_.AddDelegate(
        new GuiPinUpdateDelegate_A<dlg_assign_controller>(this, &dlg_assign_controller::OnControllerChanged));
    sysexPin_.AddDelegate(
        new GuiPinUpdateDelegate_A<dlg_assign_controller>(this, &dlg_assign_controller::OnControllerChanged));
}

// The automator goes first: it detaches the pins from the parameter.
dlg_assign_controller::~dlg_assign_controller() { automator_.reset(); }

void dlg_assign_controller::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, kNumberEdit, m_number_edit);
    DDX_Control(dx, kNumberSpin, m_spin);
    DDX_Control(dx, kTypeList, m_type_list);
    DDX_Control(dx, kSysexEdit, m_sysex_edit);
    DDX_Control(dx, kNameList, m_name_list);
    // Only the number and SysEx texts are exchanged here; the type row is read from its list in
    // OnSelchangeType.
    DDX_Text(dx, kNumberEdit, m_controller_number);
    DDX_Text(dx, kSysexEdit, m_sysex);
}

BOOL dlg_assign_controller::OnInitDialog() {
    CDialog::OnInitDialog();
    if (m_type_list)
        for (const ControllerTypeRow& row : kControllerTypeTable)
            m_type_list->AddString(row.text);
    if (m_name_list)
        for (const CString& name : BuildControllerNameList())
            m_name_list->AddString(name.GetString());
    int32_t handle = 0;
    // Without a parameter remembered_ stays false, and Cancel then writes nothing back.
    if (parameter_) {
        parameter_->GetHandle(handle);
        // What Cancel restores, read before the dialog writes anything.
        remembered_ = ReadField(kControllerField, originalController_) && ReadField(kSysexField, originalSysex_);
    }
    // Connecting delivers the current values; they are shown once both pins hold theirs.
    connecting_ = true;
    // If connecting_ were not set, the first pin's delivery could reach Apply before the SysEx pin
    // has its value.
    automator_->ConnectPin(handle, kControllerField, &controllerPin_, false);
    automator_->ConnectPin(handle, kSysexField, &sysexPin_, false);
    connecting_ = false;
    OnControllerChanged();
    open_ = true;
    return TRUE;
}

// Instantiated in this source file only, for the controller number and the SysEx text.
template <typename T>
bool dlg_assign_controller::ReadField(int32_t field, T& value) {
    void* data = nullptr;
    int32_t size = 0;
    parameter_->GetFieldSize(field, 0, size);
    parameter_->GetFieldData(field, 0, data);
    // The value has to be taken out before the block is freed; this function owns the block, and
    // std::free accepts null.
    const bool read = ValueFromRawBlock(data, size, value);
    std::free(data);
    return read;
}

void dlg_assign_controller::OnControllerChanged() {
    if (!m_type_list || closing_ || connecting_)
        return; // the window is not there yet, is being connected, or is closing
    ControllerIdToDialog(controllerPin_.GetValue(), m_type_row, m_controller_number);
    // The selection must be set first, since OnSelchangeType reads the row back from the list.
    m_type_list->SetCurSel(m_type_row);
    // A number outside the list clears the selection: with 10 names, 9 selects the last row and 10
    // gives -1.
    if (m_name_list)
        m_name_list->SetCurSel(
            m_controller_number >= 0 && m_controller_number < m_name_list->GetCount() ? m_controller_number : -1);
    m_sysex = SysexTextForDisplay(sysexPin_.GetValue());
    // Must precede OnSelchangeType, whose UpdateData(TRUE) would otherwise replace the new number
    // and SysEx text with the old contents of the edits.
    ShowValues();
    OnSelchangeType();
}

void dlg_assign_controller::OnSelchangeType() {
    UpdateData(TRUE);
    if (m_type_list)
        m_type_row = m_type_list->GetCurSel();
    const ControllerTypeControls controls = ControlsForTypeRow(m_type_row);
    if (controls.zeroNumber)
        m_controller_number = 0;
    if (m_name_list)
        m_name_list->ShowWindow(controls.nameList ? SW_SHOW : SW_HIDE);
    if (m_number_edit)
        m_number_edit->ShowWindow(controls.numberEdit ? SW_SHOW : SW_HIDE);
    if (m_spin) {
        m_spin->ShowWindow(controls.numberEdit ? SW_SHOW : SW_HIDE);
        if (controls.numberEdit)
            m_spin->SetRange32(0, controls.maximum);
    }
    if (m_sysex_edit)
        m_sysex_edit->ShowWindow(controls.sysexEdit ? SW_SHOW : SW_HIDE);
    // Puts a number reset to 0 into the edit before Apply writes it out.
    ShowValues();
    Apply();
}

void dlg_assign_controller::ShowValues() {
    // Restores the former state instead of setting true, because this also runs from OnInitDialog
    // before open_ is first raised.
    const bool wasOpen = open_;
    open_ = false; // showing the number is no edit of it
    UpdateData(FALSE);
    open_ = wasOpen;
}

void dlg_assign_controller::OnChangeNumber() {
    if (!open_)
        return;
    // The typed number without a refusal message while it is being typed.
    BOOL translated = FALSE;
    const int number = static_cast<int>(GetDlgItemInt(kNumberEdit, &translated));
    // Text that is no number, such as an emptied edit, keeps the last number.
    if (translated)
        m_controller_number = number;
    // No UpdateData(TRUE) runs on this path, so the SysEx text is fetched by hand for Apply.
    GetDlgItemText(kSysexEdit, m_sysex);
    Apply();
}

void dlg_assign_controller::Apply() {
    const int32_t selection = m_name_list ? m_name_list->GetCurSel() : -1;
    const int32_t id = ComposeControllerId(m_type_row, m_controller_number, selection);
    controllerPin_.SetValue(id);
    sysexPin_.SetValue(NormaliseSysexText(m_sysex));
}

void dlg_assign_controller::OnOK() {
    // An entry that fails the exchange keeps the dialog open.
    if (!UpdateData(TRUE))
        return;
    Apply();
    EndDialog(IDOK);
}

void dlg_assign_controller::OnCancel() {
    if (remembered_) {
        // Without this, restoring the first value would run OnControllerChanged, and its Apply
        // would write to both pins in the middle of the restore.
        closing_ = true; // the restored values need not be shown
        controllerPin_.SetValue(originalController_);
        sysexPin_.SetValue(originalSysex_);
    }
    EndDialog(IDCANCEL);
}

BOOL dlg_assign_controller::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == kTypeList && code == LBN_SELCHANGE) {
        OnSelchangeType();
        return TRUE;
    }
    if (id == kNumberEdit && code == EN_CHANGE) {
        OnChangeNumber();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}
