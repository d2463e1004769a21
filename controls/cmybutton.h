// Button widgets: CMyButton, a push button window that drives a parameter
// while it is held; CMyBrowseButton2, a small bitmap button that opens the
// file dialog and writes the chosen name into its GUI pin; CMyTextButton, a
// painted text label that acts as a button.
//
// [gui]
#pragma once

#include <cstdint>
#include <memory>

#include "controls/cmytextlabel.h"
#include "gui/cwndob.h"
#include "gui_bindings/gui_pin.h"
#include "parameters/param_watcher.h"
#include "platform/gfx/controls.h"

constexpr uint32_t kPushButtonStyle = 0x54010000;
constexpr uint32_t kBrowseButtonStyle = 0x5401000B;

class CMyButton : public CButton,
                  public CWndOb,
                  public ParamWatcher,
                  public control_std<float, MetaData_ranged<float>>,
                  public has_features {
public:
    explicit CMyButton(const CString& caption);
    ~CMyButton() override;

    // The button shows no value.
    void OnValueChanged() override {}
    bool GetFeatureInfo(int32_t index, FeatureInfo& info) override;

    void Open() override;
    SIZE GetPreferredSize() override;
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;
    void OnKillFocus() override { CWndOb::OnKillFocus(); }
    void OnNotify(Notifier* notifier, int32_t code, void* data) override { CWndOb::OnNotify(notifier, code, data); }

    // Press: 1.0 to the parameter and the "Position" variable; release: 0.0.
    void Press(bool down);
    const CString& GetCaption() const { return caption_; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnKillFocus(CWnd* newWnd) override { CButton::OnKillFocus(newWnd); }
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        return CButton::OnNotify(wParam, lParam, result);
    }

private:
    CString caption_;
};

class CMyBrowseButton2 : public CBitmapButton, public CWndOb, public HasGuiPins {
public:
    CMyBrowseButton2();

    void Open() override;
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;
    void OnKillFocus() override { CWndOb::OnKillFocus(); }
    void OnNotify(Notifier* notifier, int32_t code, void* data) override { CWndOb::OnNotify(notifier, code, data); }

    // The reflected click: runs the file dialog unless one is open.
    void OnClicked();
    bool IsBusy() const { return busy_; }

    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnChar(UINT ch, UINT repeat, UINT flags) override;
    void OnKillFocus(CWnd* newWnd) override { CBitmapButton::OnKillFocus(newWnd); }
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        return CBitmapButton::OnNotify(wParam, lParam, result);
    }

    GuiPinIn<CString> fileName;  // 0
    GuiPinIn<CString> extension; // 1

private:
    bool busy_ = false;
};

// Told 1.0 on press and 0.0 on release; receives the context-menu commands.
class TextButtonHandler {
public:
    virtual ~TextButtonHandler() = default;
    virtual void OnPress(float value) = 0;
    virtual void OnCommand(int32_t /*id*/) {}
};

class CMyTextButton : public CMyTextLabel {
public:
    CMyTextButton(const CString& text, const RECT& rect, bool transparent, uint32_t offColour, uint32_t onColour,
                  TextButtonHandler* handler);

    void SetLatching(bool latching) { latching_ = latching; }
    // The text colour follows the parameter's normalised value.
    void OnValueChanged() override;
    bool IsClickable() override { return true; }
    void OnContextMenuCommand(int32_t id, int32_t x, int32_t y) override;
    void OnLButtonDown(UINT flags, int32_t x, int32_t y) override;
    void OnLButtonUp(UINT flags, int32_t x, int32_t y) override;
    void OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void OnKeyUp(UINT key, UINT repeat, UINT flags) override;

private:
    void Press();
    void Release();

    uint32_t offColour_;
    uint32_t onColour_;
    bool latching_ = false;
    std::unique_ptr<TextButtonHandler> handler_;
};
