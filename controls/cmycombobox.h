// List widgets: drop-down list boxes in panel window objects, one per binding
// generation (CMyCombobox follows a parameter, CMyComboBox2 exposes features
// and serves as CMyListEntry's pop-up, CMyComboBox3 exposes GUI pins), and
// CMyListEntry, a painted label that shows the chosen item and opens the
// pop-up when clicked. Each list item carries its enum value as item data.
//
// [gui]
#pragma once

#include <cstdint>

#include "controls/cmytextlabel.h"
#include "gui/cwndob.h"
#include "gui_bindings/gui_pin.h"
#include "parameters/param_watcher.h"
#include "platform/gfx/controls.h"

constexpr uint32_t kComboStyle = 0x54210003;
constexpr UINT kComboId = 33;
// Extra height of the window below the box for the dropped list.
constexpr int32_t kComboDropHeight = 100;

// What the three list boxes share: the window, filling and selecting, sizes,
// moving, focus and tooltips.
class CMyComboBase : public CComboBox, public CWndOb {
public:
    // Fills the list from an enum-list text (item data = value).
    void FillList(const CString& enumList);
    // Selects the first item carrying the value, else item 0.
    void SelectValue(int32_t value);
    // The chosen item's value, or none when nothing is selected.
    bool GetSelectedValue(int32_t& value) const;
    void SetWidthInChars(int32_t chars) { widthChars_ = chars; }
    void SetPopup(bool popup) { popup_ = popup; }
    bool IsPopup() const { return popup_; }

    void SetRect(const RECT& rect) override;
    void OnKillFocus() override { CWndOb::OnKillFocus(); }
    void OnNotify(Notifier* notifier, int32_t code, void* data) override { CWndOb::OnNotify(notifier, code, data); }

    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* info) const override;
    void OnKillFocus(CWnd* newWnd) override;
    // Takes the focus, then lets the box handle the click.
    void OnLButtonDown(UINT flags, CPoint point) override;
    // Lets the box handle the key, then moves the focus on Tab / Return.
    void OnChar(UINT ch, UINT repeat, UINT flags) override;

protected:
    // Creates the box 100 pixels taller than the object, sets the font.
    void CreateBox(CFont* font);
    // Creates the box, fills it from the enum list, selects the value and
    // opens the object with tooltips on.
    void OpenFilled(CFont* font, const CString& enumList, int32_t value);
    // The user chose an item.
    virtual void OnChoice(int32_t value) = 0;
    SIZE PreferredForFont(std::pair<int32_t, int32_t> charSize) const;

    int32_t widthChars_ = 3;
    bool popup_ = false;
};

class CMyCombobox : public CMyComboBase, public ParamWatcher {
public:
    explicit CMyCombobox(const RECT& rect);

    // Selects the parameter's value.
    void OnValueChanged() override;
    // Refills from the parameter's list, keeping the selected value.
    void OnListChanged() override;
    CString GetHint() override;
    void Open() override;
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnChar(UINT ch, UINT repeat, UINT flags) override;

protected:
    void OnChoice(int32_t value) override;
};

class CMyComboBox2 : public CMyComboBase, public has_features {
public:
    CMyComboBox2();

    bool GetFeatureInfo(int32_t index, FeatureInfo& info) override;
    void OnControlChanged(generic_control* control) override;
    void OnControlMetaDataChanged(generic_control* control) override;
    CString GetHint() override { return CString(); }
    void Open() override;
    SIZE GetPreferredSize() override;

    control_addin<short, MetaData_enum> list;  // "List"
    control_addin<short, MetaData_enum> style; // "Style"

protected:
    void OnChoice(int32_t value) override;
};

class CMyComboBox3 : public CMyComboBase, public HasGuiPins {
public:
    CMyComboBox3();

    CString GetHint() override { return CString(); }
    void Open() override;
    SIZE GetPreferredSize() override;

    void OnValuePinChanged();
    void OnListPinChanged();
    void OnStylePinChanged() {}

    GuiPinIn<int> value;            // 0 "Value"
    GuiPinIn<CString> listOfValues; // 1 "List of Values"
    GuiPinIn<CString> stylePin;     // 2 "Style"

protected:
    void OnChoice(int32_t value) override;
};

class CMyListEntry : public CMyTextLabel2 {
public:
    CMyListEntry();

    bool GetFeatureInfo(int32_t index, FeatureInfo& info) override;
    void OnControlChanged(generic_control* control) override;
    void Draw(CDC* dc) override;
    // Opens a CMyComboBox2 pop-up over the label and drops its list.
    void OpenEditor() override;

    control_addin<short, MetaData_enum> list; // "List"
};
