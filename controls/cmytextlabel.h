// Painted text labels in a skin font. CMyTextLabel shows a text it is given or
// the display text of a parameter it follows (module titles, readouts; base of
// the module title label and of the text button). CMyTextLabel2 shows a text
// variable through features and opens an edit pop-up when clicked (base of the
// list entry and of CMyTextLabel3).
//
// [gui]
#pragma once

#include <cstdint>

#include "gui/cpaintobject.h"
#include "gui_bindings/variable.h"
#include "parameters/param_watcher.h"

class CMyTextLabel : public CPaintObject, public ParamWatcher {
public:
    // Style word bits (0x2 and 0x20 are the module title label's).
    enum Style : uint32_t { kTransparent = 0x1, kCentred = 0x8, kRightAligned = 0x10 };
    // A text colour of white counts as "not set": the style's colour is taken
    // at opening.
    static constexpr uint32_t kColourNotSet = 0xFFFFFF;

    CMyTextLabel(const CString& text, const RECT& rect, bool transparent);

    void SetText(const CString& text);
    void SetTransparent(bool transparent);
    void SetCentred(bool centred);
    void SetTextColour(uint32_t colour);
    void SetBackgroundColour(uint32_t colour);
    // The skin font category; used at the next drawing and sizing.
    void SetFontName(const CString& name) { fontName_ = name; }

    const CString& GetText() const { return text_; }
    uint32_t GetStyle() const { return style_; }
    uint32_t GetTextColour() const { return textColour_; }
    uint32_t GetBackgroundColour() const { return backgroundColour_; }
    const CString& GetFontName() const { return fontName_; }

    void Open() override;
    void Draw(CDC* dc) override;
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;
    // After the base: code 10 sets the text from the data (a CString*).
    void OnNotify(Notifier* notifier, int32_t code, void* data) override;
    // The parameter's display text.
    void OnValueChanged() override;

protected:
    CString text_;
    uint32_t style_ = 0;
    uint32_t textColour_ = kColourNotSet;
    uint32_t backgroundColour_ = 0xFF0000;
    CString fontName_{u"control_label"};
};

class CMyTextLabel2 : public CPaintObject, public has_features {
public:
    CMyTextLabel2();

    bool GetFeatureInfo(int32_t index, FeatureInfo& info) override;
    // "Style", "Text" or "Multiline" changed: redraw.
    void OnControlChanged(generic_control* control) override;

    void Draw(CDC* dc) override;
    SIZE GetPreferredSize() override;
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;
    void OnLButtonDown(UINT flags, int32_t x, int32_t y) override;
    void OnLButtonUp(UINT flags, int32_t x, int32_t y) override;
    void OnChar(UINT key, UINT repeat, UINT flags) override;

    virtual bool IsEditable() { return true; }
    // Opens a CMyEdit2 pop-up over the label, bound to its variables.
    virtual void OpenEditor();

    // The text of "Text" in the "Style" font (used by Draw).
    void DrawText(CDC* dc, const CString& text);
    // The extent of "8888.8" in the style font.
    SIZE MeasureSample();

    control_addin<CString> text;               // "Text"
    control_addin<short, MetaData_enum> style; // "Style"
    control_std<short, MetaData_enum> mode;    // "Mode" (never consulted)
    control_addin<bool> multiline;             // "Multiline"
};

class CMyTextLabel3 : public CMyTextLabel2 {
public:
    // Clears flag 0x800.
    CMyTextLabel3();
    // The sample extent plus 6 in both dimensions, in every view.
    SIZE GetPreferredSize() override;
};
