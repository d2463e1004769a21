// ParamMsgMap: a cell of a MIDI-assignment table that shows and edits one
// property of a panel parameter (a generic_parameter): its name, its value,
// its MIDI controller or its NRPN. The cell is itself a generic_parameter, so
// a list-entry widget can watch it: a change of its target's property of the
// cell's column is passed on as a value change (code 31).
//
// This is the cell's window-free part: its column, its target, the
// notification path and what each column answers. The visual-object base,
// the "AUTO_ID" and style variables behind the controller list entry, and the
// answers read from the target's own properties (its name, value text,
// controller and NRPN) belong with the panel controls.
//
// GUI thread only.
#pragma once

#include <cstdint>

#include "core/generic_feature.h"
#include "core/notifier.h"
#include "platform/classlib/cstring.h"

class ParamMsgMap : public Notifiable, public generic_parameter {
public:
    // The column is the notification code of the property shown.
    enum Column : int32_t {
        kColumnName = kNotifyParamName,
        kColumnValue = kNotifyParamValue,
        kColumnController = kNotifyParamController,
        kColumnNrpn = kNotifyParamNrpn,
    };

    // Listens to the target (null: none).
    ParamMsgMap(generic_parameter* target, int32_t column);
    // Tells its own listeners code 8 and leaves the target.
    ~ParamMsgMap() override;
    ParamMsgMap(const ParamMsgMap&) = delete;
    ParamMsgMap& operator=(const ParamMsgMap&) = delete;

    // The target's code equal to the column: the cell's own value changed
    // (code 31 to its listeners); code 8 from the target: it is forgotten.
    void OnNotify(Notifier* source, int32_t code, void* data) override;

    generic_parameter* GetTarget() const { return target_; }
    int32_t GetColumn() const { return column_; }

    // The cell's name for columns 30, 32 and 33 ("Parameter Name",
    // "Controller", "Non Registered Parameter Number"); column 31 shows the
    // target's name, which `targetName` gives. Empty for other columns.
    CString Name(const CString& targetName) const;
    // 1 text for columns 30 and 31 and any other column; 0 enum for 32 and 33.
    int32_t Datatype() const;
    // The MIDI controller names for column 32, "range 0,16383" for 33, else
    // empty.
    CString EnumList() const;
    // Columns 32 and 33 are editable; 30 when the target's name is; 31 and
    // any other column not.
    bool IsEditable(bool targetNameEditable) const;
    // Column 32 edits through a list entry of style 4; the others have no
    // edit control (style 0).
    bool HasListEntry() const { return column_ == kColumnController; }
    int16_t ListStyle() const { return HasListEntry() ? 4 : 0; }
    // The text of a controller or NRPN number ("%d").
    static CString NumberText(int32_t number);
    // A controller or NRPN as entered: base-10 of the leading digits, 0 when
    // the text does not start with a number.
    static int32_t NumberFromText(const CString& text);

    // The answers of the cell's remaining generic_parameter queries.
    static constexpr int32_t kOwnMidiController = -1;
    static constexpr int32_t kOwnNrpn = -1;
    static constexpr float kOwnNormalised = 0.0f;
    static constexpr const char16_t* kOtherQueryText = u"err";

private:
    generic_parameter* target_;
    int32_t column_;
};

// The enum list of the controller column: the built-in controller-name text,
// 129 items, "<none>" (-1) and then controllers 0 to 127.
CString MidiControllerEnumList();
