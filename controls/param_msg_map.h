// ParamMsgMap: a cell of a MIDI-assignment table that shows and edits one
// property of a panel parameter (a generic_parameter, its target): its name,
// its value, its MIDI controller or its NRPN. The cell is a window-less
// visual object (a child of its table, which owns it), and itself a
// generic_parameter: a change of its target's property of the cell's column
// reaches the cell's own watchers as a value change (code 31), and the cell
// answers the parameter queries for that property. The controller column
// edits through a list entry bound to the cell's "AUTO_ID" variable (the
// MIDI controller names) and its style variable.
//
// [gui]
#pragma once

#include <cstdint>

#include "core/generic_feature.h"
#include "core/has_features.h"
#include "gui/cpaintobject.h"
#include "gui_bindings/variable.h"
#include "platform/classlib/cstring.h"

class ParamMsgMap : public CPaintObject, public generic_parameter, public has_features {
public:
    // The column is the notification code of the property shown.
    enum Column : int32_t {
        kColumnName = kNotifyParamName,
        kColumnValue = kNotifyParamValue,
        kColumnController = kNotifyParamController,
        kColumnNrpn = kNotifyParamNrpn,
    };
    // The list style of the controller column's list entry.
    static constexpr int16_t kControllerListStyle = 4;

    // Owned by its parent; listens to the target (null: none); the empty
    // rectangle (-1, -1, -1, -1). The controller column's "AUTO_ID" variable
    // lists the controller names and holds the target's controller.
    ParamMsgMap(generic_parameter* target, int32_t column);
    // Tells its own listeners code 8 and leaves the target.
    ~ParamMsgMap() override;

    // The target's code equal to the column: code 31 to the cell's own
    // listeners; code 8 from the target: it is forgotten; anything else goes
    // to the visual-object base.
    void OnNotify(Notifier* source, int32_t code, void* data) override;

    generic_parameter* GetTarget() const { return target_; }
    int32_t GetColumn() const { return column_; }

    // generic_parameter, for the column (see the source for the table).
    int32_t GetMidiController() override { return -1; }
    int32_t GetNrpn() override { return -1; }
    // The controller column: a list entry bound to "AUTO_ID" and the style
    // variable (the caller owns it); other columns: null.
    CVisualOb* CreateEditControl() override;
    float GetNormalised() override { return 0.0f; }
    void SetNormalised(float) override {}
    CString TextQuery1() override { return CString(u"err"); }
    CString TextQuery2() override { return CString(u"err"); }
    bool IsEnabled() override;
    CString GetValueText() override;
    void SetValueFromText(const CString& text) override;
    CString GetName() override;
    int32_t GetDatatype() override;
    CString GetEnumList() override;

    // has_features: index 0 "AUTO_ID", nothing further.
    bool GetFeatureInfo(int32_t index, FeatureInfo& info) override;

    // Paints nothing; the client rectangle is the rectangle.
    void Draw(CDC*) override {}
    RECT GetClientRect() override { return GetRect(); }

    variable_addin<short, MetaData_enum>& AutoId() { return autoId_; }
    variable_addin<short, MetaData_enum>& ListStyle() { return style_; }

private:
    generic_parameter* target_;
    int32_t column_;
    variable_addin<short, MetaData_enum> autoId_{this}; // "AUTO_ID"
    variable_addin<short, MetaData_enum> style_{this};
};

// The enum list of the controller column: the built-in controller-name text,
// 129 items, "<none>" (-1) and then controllers 0 to 127.
CString MidiControllerEnumList();
