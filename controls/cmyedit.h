// Edit widgets: single- or multi-line edit boxes placed on a panel as window
// objects. CMyEdit edits the value text of a parameter it follows; CMyEdit2
// edits a text variable through its features (the editable label's pop-up);
// CMyEdit3 is driven by three controls its creator binds directly (the pop-up
// of the "TextEntry3" module). A change is committed when the box loses the
// keyboard focus, not at every keystroke.
//
// [gui]
#pragma once

#include <cstdint>

#include "gui/cwndob.h"
#include "gui_bindings/variable.h"
#include "parameters/param_watcher.h"
#include "platform/gfx/controls.h"

// Style of every edit box; ES_READONLY with flag 0x40; multi-line styles.
constexpr uint32_t kEditStyle = 0x54810080;
constexpr uint32_t kEditMultilineStyle = 0x1044;
constexpr int32_t kEditCommitLimit = 255;

// What the three edit boxes share: the window, the width in characters, the
// modified flag, typing and committing.
class CMyEditBase : public CEdit, public CWndOb {
public:
    // -1: automatic.
    void SetWidthInChars(int32_t chars) { widthChars_ = chars; }
    int32_t GetWidthInChars() const { return widthChars_; }
    bool IsModified() const { return modified_; }
    void SetReadOnly(bool readOnly);
    void SetEnabled(bool enabled) { SetReadOnly(!enabled); }
    // SetWindowText when the window exists; modified cleared in any case.
    void SetText(const CString& text);
    // The box text, at most 255 characters.
    CString GetCommitText();
    void SetPopup(bool popup) { popup_ = popup; }
    bool IsPopup() const { return popup_; }

    // CVisualOb.
    void OnKillFocus() override { CWndOb::OnKillFocus(); }
    void OnNotify(Notifier* notifier, int32_t code, void* data) override { CWndOb::OnNotify(notifier, code, data); }

    // The window's messages.
    void OnChar(UINT ch, UINT repeat, UINT flags) override;
    void OnKillFocus(CWnd* newWnd) override;
    void OnSetFocus(CWnd* oldWnd) override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* info) const override;

protected:
    // The style word of the box.
    virtual uint32_t BuildStyle();
    // The widget's font, or null.
    virtual CFont* GetWidgetFont() = 0;
    virtual bool IsMultiline() { return false; }
    // Commits the text (only when modified).
    virtual void Commit(const CString& text) = 0;
    // Creates the box and loads its text; called by Open.
    void CreateBox();
    // Characters x average width + 2, character height.
    SIZE SizeForChars(int32_t chars, std::pair<int32_t, int32_t> charSize);

    int32_t widthChars_ = -1;
    bool modified_ = false;
    bool popup_ = false;
};

class CMyEdit : public CMyEditBase, public ParamWatcher {
public:
    // kind: a PinDatatype; 1 sets flags 0x10010, any other 0x10004.
    explicit CMyEdit(int32_t kind);

    // Also sets the tooltip flag and takes the parameter's datatype as kind.
    void SetParameter(generic_parameter* parameter) override;
    void OnValueChanged() override;
    // Read-only exactly when the parameter is not enabled.
    void OnStateChanged() override;
    // Gives the box text (at most 255 characters) to the parameter.
    void CommitText();

    CString GetHint() override;
    void Open() override;
    SIZE GetPreferredSize() override;
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;
    int32_t GetKind() const { return kind_; }

protected:
    CFont* GetWidgetFont() override;
    void Commit(const CString& text) override;

private:
    int32_t kind_;
};

class CMyEdit2 : public CMyEditBase, public has_features {
public:
    CMyEdit2();

    bool GetFeatureInfo(int32_t index, FeatureInfo& info) override;
    void OnControlChanged(generic_control* control) override;
    CString GetHint() override { return CString(); }
    void Open() override;
    SIZE GetPreferredSize() override;

    control_addin<CString> text;               // "Text"
    control_addin<short, MetaData_enum> style; // "Style" (font-category index)
    control_addin<bool> multiline;             // bound by the label directly

protected:
    CFont* GetWidgetFont() override;
    bool IsMultiline() override { return multiline.GetValue(); }
    void Commit(const CString& value) override;
};

class CMyEdit3 : public CMyEditBase, public has_features {
public:
    CMyEdit3();

    void OnControlChanged(generic_control* control) override;
    CString GetHint() override { return CString(); }
    void Open() override;
    SIZE GetPreferredSize() override;

    control_addin<CString> text;  // bound by the creator
    control_addin<CString> style; // a font-category name
    control_addin<bool> multiline;

protected:
    uint32_t BuildStyle() override;
    CFont* GetWidgetFont() override;
    bool IsMultiline() override { return multiline.GetValue(); }
    void Commit(const CString& value) override;
};
