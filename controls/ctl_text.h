// Ctl_Text: the document and panel side of the "Text Entry" module: a line of
// text typed on the panel (the GUI "patchValue" plug, pin id 9), sent out of
// "Text Out"; a browse button joins the edit box when "Text Out" feeds a
// file-name input.
//
// [gui]
#pragma once

#include "controls/ccontrol.h"

class Ctl_Text : public CControl {
    DECLARE_SERIAL(Ctl_Text)
public:
    static constexpr int32_t kValuePinId = 9;

    Ctl_Text();
    explicit Ctl_Text(Module_Info* type);
    ~Ctl_Text() override;

    void Serialize(CArchive& ar) override;
    void CreatePanelControls(CVisualOb* parent, GuiObjectMap* arg) override;

    // Sets the plug's variable, telling every attached control.
    void SetValueText(int32_t index, const CString& text) override;
    CString GetValueText(int32_t index) override;
    using CControl::GetValueText;
    // A new extension is kept and rebuilds the panel.
    void SetFileExtension(const CString& extension) override;
    void OnVariableChanged(generic_feature* variable) override;

    // A module titled "Program Name" lists "=0," and then its texts.
    CString GetEnumList() override;
    int32_t GetMaximum() override;

    // "Text Out" has a destination and the first carries the file-name flag.
    bool FeedsFileName();
    const CString& GetFileExtension() const { return extension_; }

private:
    bool IsProgramNameList();

    CString extension_{u"xxx"};
};
