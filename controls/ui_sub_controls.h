// Sub-controls: the small panel elements from which projects build their own
// controls (list entry, popup menu, text entry, file-dialog trigger), the
// archive-only panel control ui_control2 and the image control with a menu.
// The visible ones paint themselves with a skin font style; editing places a
// window widget over them (list entry, text entry) or opens a popup menu.
//
// [gui]
#pragma once

#include <cstdint>

#include "controls/ccontrol.h"
#include "controls/cmybmpctrl3.h"
#include "gui_bindings/ui_module_base.h"
#include "platform/gfx/cdc.h"

// Menu command ids of the sub-controls.
constexpr int32_t kSubControlMenuFirst = 41301; // + "Menu Items" value
constexpr int32_t kSubControlMenuLast = 41799;
constexpr int32_t kPopupItemFirst = 41551; // + "Item List" position

// What the three visible sub-controls share: style, state and menu pins,
// drawing, sizing, hint and the "Menu Items" context menu.
class ui_sub_control : public CPaintObject, public HasGuiPins {
public:
    ui_sub_control();
    // Deletes the editing widget when one is open.
    ~ui_sub_control() override;
    // The editing widget placed over the object is its owned child.
    it_visual_ob* CreateChildIterator() override { return new it_visual_ob_list(children_); }

    CString GetHint() override { return hint.GetValue(); }
    bool IsClickable() override { return true; }
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;
    void Draw(CDC* dc) override;
    void AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) override;
    void OnContextMenuCommand(int32_t id, int32_t x, int32_t y) override;

    // Update delegate of the pins that change the picture.
    void Repaint();

    GuiPinIn<CString> style;
    GuiPinIn<bool> writeable;
    GuiPinIn<bool> greyed;
    GuiPinIn<CString> hint;
    GuiPinIn<CString> menuItems;
    GuiPinIn<int> menuSelection;

protected:
    // The text drawn.
    virtual CString GetDrawnText() = 0;
    // DrawText format bits beyond the alignment.
    virtual UINT GetTextFormat() { return DT_SINGLELINE; }
    // The size of "8888.8" in the style's font, plus 6 each way.
    SIZE MeasureSample();
    // variable bound to "Menu Selection" := value, then 0.
    void PulseMenuSelection(int32_t value);

    VisualList children_;
};

// "ListEntry3": the item text of "Choice" in "Item List"; a combo box on focus.
class ui_list_entry3 : public ui_sub_control {
public:
    ui_list_entry3();
    void SetFocus() override;
    void OnLButtonDown(UINT flags, int32_t x, int32_t y) override;
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;

    GuiPinIn<int> choice;       // 0
    GuiPinIn<CString> itemList; // 1
    bool openingByClick = false;

protected:
    CString GetDrawnText() override;
};

// "WB Popup Menu": shows "Heading"; a press or Return/Space/Up/Down pops the
// "Item List" up as a menu.
class ui_menu_popup : public ui_sub_control {
public:
    ui_menu_popup();
    void OnLButtonDown(UINT flags, int32_t x, int32_t y) override;
    void OnKeyUp(UINT key, UINT repeat, UINT flags) override;
    void OnContextMenuCommand(int32_t id, int32_t x, int32_t y) override;
    void ShowPopup();

    GuiPinIn<int> choice;       // 0
    GuiPinIn<CString> itemList; // 1
    GuiPinIn<CString> heading;  // 8
    GuiPinIn<bool> momentary;   // 9

protected:
    CString GetDrawnText() override { return heading.GetValue(); }
};

// "TextEntry3": the "Text"; an edit box on focus; "Mouse Down" follows the
// button.
class ui_text_entry3 : public ui_sub_control {
public:
    ui_text_entry3();
    void SetFocus() override;
    void OnLButtonDown(UINT flags, int32_t x, int32_t y) override;
    void OnLButtonUp(UINT flags, int32_t x, int32_t y) override;
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;

    GuiPinIn<CString> text;    // 0
    GuiPinIn<bool> multiline;  // 2
    GuiPinOut<bool> mouseDown; // 8

protected:
    CString GetDrawnText() override { return text.GetValue(); }
    UINT GetTextFormat() override { return DT_WORDBREAK | (multiline.GetValue() ? 0u : UINT(DT_SINGLELINE)); }
};

// "WB FileDialog": releasing "Trigger" shows the open (or save) dialog.
class ui_file_dialog : public GuiObjectNonVisibleBase {
public:
    ui_file_dialog();
    void OnTrigger();

    GuiPinIn<CString> fileName;      // 0 "File Name"
    GuiPinIn<CString> fileExtension; // 1 "File Extension"
    GuiPinOut<bool> trigger;         // 2 "Trigger"
    GuiPinIn<bool> saveMode;         // 3 "Save Mode"
    bool lastTrigger = false;
};

// A panel control that only the project archive creates.
class ui_control2 : public CControl {
    DECLARE_SERIAL(ui_control2)
public:
    ui_control2() = default;
    explicit ui_control2(Module_Info* type) : CControl(type) {}
    void OnWireConnected(CLine2* wire) override;
    bool YesNoQuery1() override { return true; }
    int32_t GetMidiController() override { return -1; }
    int32_t GetNrpn() override { return 0; }

    variable_addin<CString, MetaData_filename> textValue{this};
};

// An image control whose release shows a menu of "item list"; no code
// creates it.
class ui_image_menu : public CMyBmpCtrl3 {
public:
    ui_image_menu() = default;
    void OnLButtonUp(UINT flags, int32_t x, int32_t y) override;
    void OnContextMenuCommand(int32_t id, int32_t x, int32_t y) override;

    GuiPinIn<CString> menuList;
    GuiPinIn<int> menuChoice;
};

CVisualOb* CreateListEntry3(Module_Info* type);
CVisualOb* CreateMenuPopup(Module_Info* type);
CVisualOb* CreateTextEntry3(Module_Info* type);
CVisualOb* CreateFileDialog(Module_Info* type);
