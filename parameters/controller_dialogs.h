// The logic of the run-time dialogs that needs no window: the controller
// types of the "Assign Controller" dialog and how a controller id is taken
// apart into a type row and a number and composed again, the SysEx text as
// shown and as stored, and the target ranges of the "Patch Copy" dialog.
//
// Re-entrant, no state.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/classlib/cstring.h"

struct ControllerTypeRow {
    const char16_t* text;
    int32_t type;
};

// The 14 rows of the controller-type list, in display order.
inline constexpr ControllerTypeRow kControllerTypeTable[] = {
    {u"<none>", -1},
    {u"CC", 2},
    {u"RPN", 3},
    {u"NRPN", 4},
    {u"SYSEX", 5},
    {u"Poly Trigger", 24},
    {u"Poly Gate", 20},
    {u"Poly Pitch", 19},
    {u"Poly Velocity Key On", 21},
    {u"Poly Velocity Key Off", 22},
    {u"Poly Aftertouch", 23},
    {u"Voice ID", 27},
    {u"Bender", 6},
    {u"Channel Pressure", 7},
};
inline constexpr int32_t kControllerTypeCount = 14;

// The dialog's view of a controller id: the first row of its type (the
// given row stays when no row has it) and the controller number.
void ControllerIdToDialog(int32_t controllerId, int32_t& typeRow, int32_t& number);

// Which controls a type row shows, and the number edit's range.
struct ControllerTypeControls {
    bool nameList = false;   // the controller-name list (CC)
    bool numberEdit = false; // the number edit and its up-down
    bool sysexEdit = false;
    bool zeroNumber = false; // the number becomes 0
    int32_t maximum = 0;     // the up-down's upper end (lower end 0)
};
ControllerTypeControls ControlsForTypeRow(int32_t typeRow);

// The controller id the dialog writes: type << 24 | (number & mask); for CC
// the number is the selected row of the name list (-1 when none). Row 0
// writes 0xFF000000.
int32_t ComposeControllerId(int32_t typeRow, int32_t numberEdit, int32_t nameListSelection);

// The SysEx text with a blank after every second character.
CString SysexTextForDisplay(const CString& text);
// The lower-case letters a to f in upper case, every blank removed.
CString NormaliseSysexText(const CString& text);

// The program ranges (first, last; 0-based) "Copy ->" copies the current
// program into for the two entered numbers (1-based); the current program is
// never a target. Empty when a number is outside 1..128.
std::vector<std::pair<int32_t, int32_t>> PatchCopyRanges(int32_t firstNumber, int32_t secondNumber,
                                                         int32_t currentProgram);
