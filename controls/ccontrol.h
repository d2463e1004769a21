// CControl: the document-side base of every module that shows or edits a
// value on the panel. It is a CUG that also implements generic_parameter, the
// parameter interface through which widgets, watchers and MIDI-assignment rows
// read, set, format and normalise the value without knowing its type. It
// keeps the module's panel rectangle (view kind 128), the value and readout
// rules by datatype, and rebuilds the module's panel objects when an
// appearance plug changes.
//
// [gui]
#pragma once

#include <cstdint>

#include "controls/visual_builder.h"
#include "core/cug.h"
#include "core/generic_feature.h"
#include "platform/classlib/cstring.h"

struct PlugRange;

// The notification codes the panel controls send.
constexpr int32_t kControlNotifyRebuild = 7;       // to the parent container
constexpr int32_t kControlNotifyValueChanged = 31; // to the generic_parameter observers
constexpr int32_t kControlNotifyRectChanged = 35;  // to the module's observers
constexpr int32_t kControlNotifyEnumList = 37;     // to the generic_parameter observers

class CControl : public CUG, public generic_parameter, public OwnVisuals {
    DECLARE_SERIAL(CControl)
public:
    CControl();
    explicit CControl(Module_Info* type);
    // Releases the text member; the generic_parameter part tells its
    // observers code 8 before the CUG part goes.
    ~CControl() override;

    // The CUG part, then the panel rectangle (16 bytes).
    void Serialize(CArchive& ar) override;
    // Kind 128: the panel rectangle (an equal one changes nothing; else store
    // it and tell the module's observers code 35 with the kind); other kinds:
    // the CUG's.
    WbRect GetRect(int32_t kind) override;
    void SetRect(int32_t kind, const WbRect& rect) override;
    // The CUG behaviour, then RefreshPanel.
    void SetTitle(const CString& title) override;
    bool ShowsTitleOnPanel() override { return true; }
    // The CUG behaviour; then "Appearance", "Show Readout", "Show Title On
    // Panel" and "Hint" rebuild the panel objects (RefreshPanel).
    void SendPlugValueToDsp(IPlug* plug) override;

    // The operations a panel control adds, in their table's order. An index of
    // -1 means the current value.
    virtual void ControlHook() {}
    // Code 31 to the generic_parameter observers: data 0 when flag is true,
    // 1 when false.
    virtual void NotifyParameterChanged(bool flag);
    virtual void SetValueInt(int32_t index, int32_t value);
    virtual void SetValueFloat(int32_t index, double value);
    // Enum: StringToInt to SetValueInt; double and float: StringToDouble to
    // SetValueFloat; other datatypes: nothing.
    virtual void SetValueText(int32_t index, const CString& text);
    virtual float GetValueFloat(int32_t index);
    virtual int32_t GetValueInt(int32_t index);
    // Enum: IntToString(GetValueInt); double and float: "%.3f" below 1, "%.2f"
    // below 100, else "%.1f"; other datatypes: "UnSupported Datatype".
    virtual CString GetValueText(int32_t index);
    virtual void SetRange(const PlugRange& range);
    virtual void SetFileExtension(const CString& extension);
    // NotifyParameterChanged(false).
    virtual void OnPanelRefresh();

    // The value count, at most 1 when the module has no "Ignore Program
    // Change" plug or its value text is "1" (0 or less unchanged).
    int32_t GetStoredValueCount();
    // The parent container's current program when more than one value is
    // stored; else 0.
    int32_t GetCurrentValueIndex();
    // SetValueText(0, text) when the value count is above 0.
    void SetAllProgramsFromText(const CString& text);
    // Code 7 with the module to the parent container's observers, then
    // OnPanelRefresh.
    void RefreshPanel();

    // generic_parameter.
    bool IsStoredPerProgram() override { return GetStoredValueCount() > 1; }
    CString GetValueText() override { return GetValueText(-1); }
    void SetValueFromText(const CString& text) override { SetValueText(-1, text); }
    CString GetName() override { return GetTitle(); }
    void SetName(const CString& name) override { CUG::SetTitle(name); }
    int32_t GetDatatype() override { return datatype_; }
    // The value text of the "Hint" plug; empty without one.
    CString GetHint() override;

    int32_t GetValueCount() const { return valueCount_; }
    void SetValueCount(int32_t count) { valueCount_ = count; }
    void SetDatatype(int32_t datatype) { datatype_ = datatype; }
    const WbRect& GetPanelRect() const { return panelRect_; }

    // The readout text of a float value ("%.3f" / "%.2f" / "%.1f").
    static CString FormatReadout(double value);

protected:
    // The value text of the named plug as a base-10 integer; fallback when the
    // module has no such plug.
    int32_t PlugInt(const char16_t* name, int32_t fallback);

    int32_t valueCount_ = 128;
    CString text_;
    int32_t datatype_ = 3;
    WbRect panelRect_;
};

class CVisualOb;
class IGuiPin;

// Binds a GUI pin of a panel object to a field of the module's patch parameter
// 0 through the patch automator above the panel object. False (nothing
// connected) when the module has no such parameter or the panel no automator.
bool ConnectPinToOwnParameter(CControl* control, CVisualOb* from, IGuiPin* pin, int32_t field);
// The value of a panel control's GUI plug (by pin id) as the variable that
// holds it, or null when the plug is missing or of another kind.
template <typename V>
V* ControlPlugVariable(CUG* module, int32_t pinId) {
    IPlug* plug = module->FindPlugById(pinId);
    return plug ? dynamic_cast<V*>(plug->GetGuiVariable()) : nullptr;
}
