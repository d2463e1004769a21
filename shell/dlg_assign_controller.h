// The "Assign Controller" dialog (resource 197): assigns a MIDI controller
// type and number, or a SysEx template, to one patch parameter. Two GUI pins
// bound to the parameter's controller field (11) and SysEx field (12) through
// a patch automator of the dialog's own keep the dialog and the parameter in
// step while it is open: every change reaches the parameter at once, and
// Cancel writes back what the parameter had when the dialog opened.
// [gui]
#pragma once

#include <cstdint>
#include <memory>

#include "gui_bindings/gui_pin.h"
#include "platform/gfx/dialog.h"

class GuiPatchAutomator;
class IGuiHost;
class IGuiHostParameter;

// Resource 197.
extern const DialogTemplate kAssignControllerTemplate;

class dlg_assign_controller : public CDialog, public HasGuiPins {
public:
    static constexpr int kNumberEdit = 1044;
    static constexpr int kNumberSpin = 1029;
    static constexpr int kTypeList = 1061;
    static constexpr int kSysexEdit = 1075;
    static constexpr int kNameList = 1076;
    static constexpr int32_t kControllerField = 11;
    static constexpr int32_t kSysexField = 12;

    dlg_assign_controller(IGuiHost* host, IGuiHostParameter* parameter, CWnd* parent);
    ~dlg_assign_controller() override;

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    // Button 2, Escape and closing the window: restore, then close.
    void OnCancel() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // A pin's value changed (and once at opening): the dialog shows it.
    void OnControllerChanged();
    // List 1061's selection changed: the controls of the type, then apply.
    void OnSelchangeType();
    // Edit 1044's text changed.
    void OnChangeNumber();
    // Writes the controller id and the SysEx text the dialog shows.
    void Apply();

    int32_t GetControllerNumber() const { return m_controller_number; }
    int32_t GetTypeRow() const { return m_type_row; }

private:
    // UpdateData(FALSE) without taking the number edit's change for an edit.
    void ShowValues();
    CEdit* m_number_edit = nullptr;
    CSpinButtonCtrl* m_spin = nullptr;
    CListBox* m_type_list = nullptr;
    CEdit* m_sysex_edit = nullptr;
    CListBox* m_name_list = nullptr;
    int m_controller_number = 0;
    int32_t m_type_row = 0;
    CString m_sysex; // as the edit shows it
    GuiPinIn<int> controllerPin_;
    GuiPinIn<CString> sysexPin_;
    IGuiHostParameter* parameter_;
    // What the parameter held when the dialog opened (Cancel writes it back).
    bool remembered_ = false;
    int32_t originalController_ = 0;
    CString originalSysex_;
    bool open_ = false; // initialisation has finished
    bool closing_ = false;
    bool connecting_ = false; // the pins are being connected
    template <typename T>
    bool ReadField(int32_t field, T& value); // Cancel is writing the remembered values back
    std::unique_ptr<GuiPatchAutomator> automator_;
};
