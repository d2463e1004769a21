/*
 * Describes built-in module types as constant data: what pins each has, in which order, and under
 * which id, name and flags it is known. The data takes two forms. A GUI description pairs two
 * callbacks, one filling in id, name and flags, the other copying out one pin per call. The other
 * types have a bare pin table and a descriptor, both built over the same array. In either form a
 * pin's index is its position in the array, so inserting, removing or moving a record renumbers
 * the pins after it.
 */
#include "catalogue/builtin_pin_tables.h"

#include <iterator>

namespace {

// Data types, as stored in the tables.
constexpr std::int32_t kEnum = 0;
// The values are not consecutive, since 3 and 7 have no constant here, so a new type needs its own
// explicit number and not merely the next place in the list.
constexpr std::int32_t kText = 1;
constexpr std::int32_t kMidi = 2;
constexpr std::int32_t kBool = 4;
constexpr std::int32_t kAudio = 5;
constexpr std::int32_t kFloat = 6;
constexpr std::int32_t kInt = 8;

// Direction is kept apart from the pin name, and some tables use one name for both an input and an
// output. Read this column to tell which way a pin goes.
constexpr std::int32_t kIn = 0;
constexpr std::int32_t kOut = 1;

// Pin callback over a constant table: the record is copied while the index is
// inside the table.
template <const auto& Table>
bool PinsFromTable(std::int32_t index, StaticPinRecord* record) {
    // Accepts indexes from 0 to size minus one. With the four records of kContainerGuiPins, index
    // 3 copies "Ignore Program Change" and index 4 returns false, so a caller can count up from 0
    // until it is refused. The size is cast to a signed type to match the index. On false the
    // caller's record is left as it was.
    if (index < 0 || index >= static_cast<std::int32_t>(std::size(Table)))
        return false;
    *record = Table[index];
    // The copy is shallow as far as text goes: the name, default, list and note pointers still
    // point at literals, which live as long as the program, so the caller has nothing to free.
    return true;
}

// Takes the place of PinsFromTable for a type without pins. C++ has no zero-length arrays, so an
// empty table could not be passed to that template; refusing every index gives the same result as
// a table with no records.
bool NoPins(std::int32_t, StaticPinRecord*) { return false; }

// Makes one plain function per module, with the values fixed as template arguments, so a
// description can hold it as an ordinary function pointer with no state. A string literal cannot
// be a template argument, which is why every id and name used with it is a named array with static
// storage.
template <const char* Id, const char16_t* Name, std::int32_t Flags>
GuiModuleInfoRecord* Info(GuiModuleInfoRecord* record) {
    // Only these three fields are written; anything else in the record keeps the value the caller
    // gave it. The pointer is not tested, so the caller must pass a real record.
    record->typeId = Id;
    record->name = Name;
    record->flags = Flags;
    return record;
}

// Taking the array by reference keeps its length in the type, so the count is worked out from the
// table and follows it when records are added. A pointer parameter would lose the length and
// std::size would not compile.
template <const auto& Table>
constexpr StaticPinTable TableOf() {
    // Holds the address of the table and not a copy, which is sound because the tables have static
    // storage.
    return {Table, static_cast<std::int32_t>(std::size(Table))};
}

// "Container"
constexpr char kContainerId[] = "Container";
// The only name here without a slash; the other module names put a leading part such as "Controls"
// or "Sub-Controls" before it.
constexpr char16_t kContainerName[] = u"Container";
// "Controls on Parent" appears twice, at index 0 as an output and at index 2 as an input, so the
// name alone does not pick out a pin. These records do not carry IO_GUI_PIN themselves, as the
// panel sub-controls do not.
constexpr StaticPinRecord kContainerGuiPins[] = {
    {u"Controls on Parent", kOut, kBool, nullptr, nullptr, IO_HIDE_WITH_SPARE_OPTION | IO_MINIMISED, nullptr},
    {u"Controls on Module", kIn, kBool, nullptr, nullptr, IO_NO_AUTOMATION, nullptr},
    {u"Controls on Parent", kIn, kBool, nullptr, nullptr, IO_HIDE_WITH_SPARE_OPTION, nullptr},
    {u"Ignore Program Change", kIn, kBool, nullptr, nullptr, IO_NO_AUTOMATION, nullptr},
};
// A separate table from the GUI pins, with its own numbering from 0. The third text column takes
// two forms here: "range 1,128" gives bounds, with 6 as the default inside them, while "Off,On
// Panel,On Module" names the choices, where default 0 is "Off" counting from zero.
constexpr StaticPinRecord kContainerDsp[] = {
    {u"Spare", kIn, kAudio, u"0", nullptr, IO_AUTO_RENAME | IO_AUTO_DUPLICATE | IO_CONTAINER_IO | IO_IO_PLUG,
     u"Connection to a module inside"},
    {u"Polyphony", kIn, kEnum, u"6", u"range 1,128", IO_PRIVATE | IO_MINIMISED, nullptr},
    {u"MIDI Automation", kIn, kBool, nullptr, nullptr, IO_PRIVATE | IO_MINIMISED, nullptr},
    {u"Show Controls", kIn, kEnum, u"0", u"Off,On Panel,On Module", IO_PRIVATE | IO_MINIMISED, nullptr},
};

// "WB Patch Automator"
constexpr char kPatchAutomatorId[] = "WB Patch Automator";
// The display name differs from the id "WB Patch Automator"; the id is the text this module's
// descriptor repeats, so the name can change without parting the two.
constexpr char16_t kPatchAutomatorName[] = u"MIDI/Patch Automator";
// "PatchCommands" stands three times, at indexes 13 to 15: a text input, an integer input and a
// text output. The text input is also marked with the note {FT_ENUM_LIST}. Each IO_HOST_CONNECT
// pin is an input, and spacing alone separates some of them from their outputs, as in
// "ProgramName" and "Program Name", so keep the spelling exact.
constexpr StaticPinRecord kPatchAutomatorGuiPins[] = {
    {u"Program", kIn, kInt, nullptr, nullptr, IO_PRIVATE | IO_HOST_CONNECT, nullptr},
    {u"ProgramName", kIn, kText, nullptr, nullptr, IO_PRIVATE | IO_HOST_CONNECT, nullptr},
    {u"Program", kOut, kInt, nullptr, nullptr, IO_PRIVATE, nullptr},
    {u"Program Name", kOut, kText, nullptr, nullptr, IO_PRIVATE, nullptr},
    {u"I", kIn, kBool, nullptr, nullptr, IO_PRIVATE, nullptr},
    {u"D", kIn, kBool, nullptr, nullptr, IO_PRIVATE, nullptr},
    {u"ProgramNamesList", kIn, kText, nullptr, nullptr, IO_PRIVATE | IO_HOST_CONNECT, nullptr},
    {u"Program Names List", kOut, kText, nullptr, nullptr, IO_PRIVATE, nullptr},
    {u"Channel", kOut, kInt, nullptr, nullptr, 0, nullptr},
    {u"Channel Item List", kOut, kText, nullptr, nullptr, 0, nullptr},
    {u"MidiChannelIn", kIn, kInt, nullptr, nullptr, IO_PRIVATE | IO_HOST_CONNECT, nullptr},
    {u"Copy Button", kOut, kBool, nullptr, nullptr, IO_PRIVATE, nullptr},
    {u"File Dropdown", kOut, kInt, nullptr, nullptr, IO_PRIVATE, nullptr},
    {u"PatchCommands", kIn, kText, nullptr, nullptr, IO_PRIVATE | IO_HOST_CONNECT, u"{FT_ENUM_LIST}"},
    {u"PatchCommands", kIn, kInt, nullptr, nullptr, IO_PRIVATE | IO_HOST_CONNECT, nullptr},
    {u"PatchCommands", kOut, kText, nullptr, nullptr, IO_PRIVATE, nullptr},
};
// The channel list gives "All" the explicit value -1, so it is not a count from zero. The pin has
// no default text, unlike "MIDI In" and "Hidden Output", which carry "0".
constexpr StaticPinRecord kPatchAutomatorDsp[] = {
    {u"Channel", kIn, kEnum, nullptr, u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
     IO_NON_LINEAR | IO_IGNORE_PROGRAM_CHANGE | IO_PRIVATE, nullptr},
    {u"MIDI In", kIn, kMidi, u"0", nullptr, 0, nullptr},
    {u"MIDI Out", kOut, kMidi, nullptr, nullptr, 0, nullptr},
    {u"Hidden Output", kOut, kMidi, u"0", nullptr, IO_PRIVATE, nullptr},
    {u"Send All On Patch Change", kIn, kBool, u"0", nullptr, IO_MINIMISED, nullptr},
};

// "FloatToVolts" and "VoltsToFloat"
constexpr StaticPinRecord kFloatToVolts[] = {
    {u"Smoothing", kIn, kEnum, u"2", u"None,Fast (4 samp),Smooth (30ms)", 0, nullptr},
    {u"Float In", kIn, kFloat, nullptr, nullptr, 0, nullptr},
    {u"Volts Out", kOut, kAudio, nullptr, nullptr, 0, nullptr},
};
// The two lists work differently. "Response" has plain entries, so its default 4 is "Volts DC
// (Fast)" counting from zero, and an entry inserted earlier would shift it. "Update Rate" gives
// each entry an explicit value, so its default 10 means "10 Hz" although that entry is third.
constexpr StaticPinRecord kVoltsToFloat[] = {
    {u"Volts In", kIn, kAudio, nullptr, nullptr, IO_LINEAR_INPUT, nullptr},
    {u"Response", kIn, kEnum, u"4", u"dB VU,dB PPM,dB Peak,dB HeadRoom, Volts DC (Fast), Volts DC Average, Volts RMS",
     0, nullptr},
    {u"Update Rate", kIn, kEnum, u"10", u"1 Hz=1,5 Hz=5,10 Hz=10,20 Hz=20,40 Hz=40", 0, nullptr},
    {u"Float Out", kOut, kFloat, nullptr, nullptr, 0, nullptr},
};

// GUI-side types described by tables.
constexpr StaticPinRecord kUiAnimationScaleDb[] = {
    {u"Animation Position", kOut, kFloat, nullptr, nullptr, IO_GUI_PIN, nullptr},
    {u"Db", kIn, kFloat, nullptr, nullptr, IO_GUI_PIN, nullptr},
};
// Here the pin named "In" is recorded as an output and the "Spare" pins, which duplicate as they
// are used, as inputs. Go by the direction column when wiring or extending this type.
constexpr StaticPinRecord kBoolSplitter[] = {
    {u"In", kOut, kBool, nullptr, nullptr, IO_GUI_PIN, nullptr},
    {u"Spare", kIn, kBool, nullptr, nullptr, IO_AUTO_RENAME | IO_AUTO_DUPLICATE | IO_GUI_PIN, nullptr},
};
constexpr StaticPinRecord kBoolsToList[] = {
    {u"Value", kIn, kEnum, nullptr, nullptr, IO_GUI_PIN, nullptr},
    {u"Spare", kOut, kBool, nullptr, nullptr, IO_AUTO_RENAME | IO_GUI_PIN, nullptr},
};
// Mirror of kIntTextToEnum: one list value on one side, a choice number and its item text on the
// other. The order differs too, with the list pin first here and last there.
constexpr StaticPinRecord kEnumToIntText[] = {
    {u"Value (List)", kIn, kEnum, nullptr, nullptr, IO_GUI_PIN, nullptr},
    {u"Choice", kOut, kInt, nullptr, nullptr, IO_GUI_PIN, nullptr},
    {u"Item List", kOut, kText, nullptr, nullptr, IO_GUI_PIN, nullptr},
};
constexpr StaticPinRecord kIntTextToEnum[] = {
    {u"Choice", kIn, kInt, nullptr, nullptr, IO_GUI_PIN, nullptr},
    {u"Item List", kIn, kText, nullptr, nullptr, IO_GUI_PIN, nullptr},
    {u"Value (List)", kOut, kEnum, nullptr, nullptr, IO_GUI_PIN, nullptr},
};
// The only table that asks for an automatic list: the "{AUTO}" text and the IO_AUTO_ENUM_LIST flag
// occur together on this pin and nowhere else in these tables.
constexpr StaticPinRecord kListToBools[] = {
    {u"Value", kOut, kEnum, nullptr, u"{AUTO}", IO_GUI_PIN | IO_AUTO_ENUM_LIST, nullptr},
    {u"Spare", kIn, kBool, nullptr, nullptr, IO_AUTO_RENAME | IO_AUTO_DUPLICATE | IO_GUI_PIN, nullptr},
};
constexpr StaticPinRecord kUiFloatScaler[] = {
    {u"Value Out", kOut, kFloat, nullptr, nullptr, IO_GUI_PIN, nullptr},
    {u"Multiply by", kOut, kFloat, nullptr, nullptr, IO_GUI_PIN, nullptr},
    {u"Add", kOut, kFloat, nullptr, nullptr, IO_GUI_PIN, nullptr},
    {u"Value In", kIn, kFloat, nullptr, nullptr, IO_GUI_PIN, nullptr},
};
constexpr StaticPinRecord kIncrement[] = {
    {u"Value", kIn, kEnum, nullptr, nullptr, IO_GUI_PIN, nullptr},
    {u"Increment", kIn, kBool, nullptr, nullptr, IO_GUI_PIN, nullptr},
    {u"Decrement", kIn, kBool, nullptr, nullptr, IO_GUI_PIN, nullptr},
    {u"Wrap", kOut, kBool, nullptr, nullptr, IO_GUI_PIN, nullptr},
};
// Same names, types and order as kIncrement; the difference is that "Increment" and "Decrement"
// are outputs here and inputs there. The two tables therefore cannot be merged.
constexpr StaticPinRecord kIncrement2[] = {
    {u"Value", kIn, kEnum, nullptr, nullptr, IO_GUI_PIN, nullptr},
    {u"Increment", kOut, kBool, nullptr, nullptr, IO_GUI_PIN, nullptr},
    {u"Decrement", kOut, kBool, nullptr, nullptr, IO_GUI_PIN, nullptr},
    {u"Wrap", kOut, kBool, nullptr, nullptr, IO_GUI_PIN, nullptr},
};
// Two pins are bound to the parameter through IO_PARAMETER_BOUND. The note {FT_SHORT_NAME} marks
// the first as carrying its short name, while "Value" has no note.
constexpr StaticPinRecord kPatchMemListInB[] = {
    {u"Name", kOut, kText, nullptr, nullptr, IO_GUI_PIN | IO_PARAMETER_BOUND, u"{FT_SHORT_NAME}"},
    {u"Value", kOut, kEnum, nullptr, nullptr, IO_GUI_PIN | IO_PARAMETER_BOUND, nullptr},
    {u"List Out", kIn, kEnum, nullptr, nullptr, IO_GUI_PIN, nullptr},
};
// The command list starts with a comma, so its first entry is blank and "edit" is the second, at
// position 1 counting from zero. Dropping the comma would move every command down by one.
constexpr StaticPinRecord kSystemCommand2[] = {
    {u"Trigger", kOut, kBool, nullptr, nullptr, IO_GUI_PIN, nullptr},
    {u"Command", kOut, kEnum, nullptr, u",edit,explore,find,open,print,properties", IO_GUI_PIN, nullptr},
    {u"Filename", kOut, kText, nullptr, nullptr, IO_GUI_PIN, nullptr},
};
constexpr StaticPinRecord kTextToFloat[] = {
    {u"Value", kIn, kFloat, nullptr, nullptr, IO_GUI_PIN, nullptr},
    {u"Text", kOut, kText, nullptr, nullptr, IO_GUI_PIN, nullptr},
    {u"Decimal Places", kOut, kEnum, nullptr, nullptr, IO_GUI_PIN, nullptr},
};

// GUI pins of the panel sub-controls (form B adds IO_GUI_PIN to each when it
// registers them).
constexpr StaticPinRecord kImage2Pins[] = {
    {u"Animation Position", kIn, kFloat, nullptr, nullptr, 0, nullptr},
    {u"Filename", kIn, kText, u"knob_sm", u"bmp", IO_FILENAME, nullptr},
    {u"Hint", kIn, kText, nullptr, nullptr, 0, nullptr},
    {u"Menu Items", kIn, kText, nullptr, nullptr, 0, nullptr},
    {u"Menu Selection", kIn, kInt, nullptr, nullptr, 0, nullptr},
    {u"Mouse Down", kOut, kBool, nullptr, nullptr, IO_PRIVATE, nullptr},
    {u"Mouse Down", kIn, kBool, nullptr, nullptr, 0, nullptr},
    {u"Frame Count", kIn, kInt, nullptr, nullptr, IO_PRIVATE, nullptr},
    {u"Frame Count", kOut, kInt, nullptr, nullptr, 0, nullptr},
};
// Indexes 0 to 8 repeat kImage2Pins, apart from the default file name, and the two position pins
// follow at 9 and 10. An index below 9 thus means the same pin in both tables.
constexpr StaticPinRecord kImageJoystickPins[] = {
    {u"Animation Position", kIn, kFloat, nullptr, nullptr, 0, nullptr},
    {u"Filename", kIn, kText, u"joystick_knob", u"bmp", IO_FILENAME, nullptr},
    {u"Hint", kIn, kText, nullptr, nullptr, 0, nullptr},
    {u"Menu Items", kIn, kText, nullptr, nullptr, 0, nullptr},
    {u"Menu Selection", kIn, kInt, nullptr, nullptr, 0, nullptr},
    {u"Mouse Down", kOut, kBool, nullptr, nullptr, IO_PRIVATE, nullptr},
    {u"Mouse Down", kIn, kBool, nullptr, nullptr, 0, nullptr},
    {u"Frame Count", kIn, kInt, nullptr, nullptr, IO_PRIVATE, nullptr},
    {u"Frame Count", kOut, kInt, nullptr, nullptr, 0, nullptr},
    {u"Position X", kIn, kFloat, nullptr, nullptr, 0, nullptr},
    {u"Position Y", kIn, kFloat, nullptr, nullptr, 0, nullptr},
};
// Indexes 0 to 8 are the same as in kImage2Pins. The colour pins then come as two runs of three:
// private outputs at 9 to 11, and inputs of the same names at 12 to 14. Saturation and brightness
// inputs default to 1, while hue has no default text.
constexpr StaticPinRecord kImageTintedPins[] = {
    {u"Animation Position", kIn, kFloat, nullptr, nullptr, 0, nullptr},
    {u"Filename", kIn, kText, u"knob_sm", u"bmp", IO_FILENAME, nullptr},
    {u"Hint", kIn, kText, nullptr, nullptr, 0, nullptr},
    {u"Menu Items", kIn, kText, nullptr, nullptr, 0, nullptr},
    {u"Menu Selection", kIn, kInt, nullptr, nullptr, 0, nullptr},
    {u"Mouse Down", kOut, kBool, nullptr, nullptr, IO_PRIVATE, nullptr},
    {u"Mouse Down", kIn, kBool, nullptr, nullptr, 0, nullptr},
    {u"Frame Count", kIn, kInt, nullptr, nullptr, IO_PRIVATE, nullptr},
    {u"Frame Count", kOut, kInt, nullptr, nullptr, 0, nullptr},
    {u"Hue", kOut, kFloat, nullptr, nullptr, IO_PRIVATE, nullptr},
    {u"Saturation", kOut, kFloat, nullptr, nullptr, IO_PRIVATE, nullptr},
    {u"Brightness", kOut, kFloat, nullptr, nullptr, IO_PRIVATE, nullptr},
    {u"Hue", kIn, kFloat, nullptr, nullptr, 0, nullptr},
    {u"Saturation", kIn, kFloat, u"1", nullptr, 0, nullptr},
    {u"Brightness", kIn, kFloat, u"1", nullptr, 0, nullptr},
};
constexpr StaticPinRecord kPanelGroup2Pins[] = {
    {u"Text", kIn, kText, u"Group", nullptr, 0, nullptr},
};
constexpr StaticPinRecord kFileDialogPins[] = {
    {u"File Name", kIn, kText, nullptr, nullptr, 0, nullptr},
    {u"File Extension", kIn, kText, nullptr, nullptr, 0, nullptr},
    {u"Trigger", kOut, kBool, nullptr, nullptr, 0, nullptr},
    {u"Save Mode", kIn, kBool, nullptr, nullptr, 0, nullptr},
};
// These eight records also open kPopupMenuPins in the same order, so a change to one table makes
// the two layouts differ unless the other is changed as well.
constexpr StaticPinRecord kListEntry3Pins[] = {
    {u"Choice", kIn, kInt, nullptr, nullptr, 0, nullptr},
    {u"Item List", kIn, kText, nullptr, nullptr, 0, nullptr},
    {u"Style", kIn, kText, u"normal", nullptr, 0, nullptr},
    {u"Writeable", kIn, kBool, u"1", nullptr, 0, nullptr},
    {u"Greyed", kIn, kBool, nullptr, nullptr, 0, nullptr},
    {u"Hint", kIn, kText, nullptr, nullptr, 0, nullptr},
    {u"Menu Items", kIn, kText, nullptr, nullptr, 0, nullptr},
    {u"Menu Selection", kIn, kInt, nullptr, nullptr, 0, nullptr},
};
// Adds "Heading" at index 8 and "Momentary" at index 9 after the eight pins it has in common with
// kListEntry3Pins.
constexpr StaticPinRecord kPopupMenuPins[] = {
    {u"Choice", kIn, kInt, nullptr, nullptr, 0, nullptr},
    {u"Item List", kIn, kText, nullptr, nullptr, 0, nullptr},
    {u"Style", kIn, kText, u"normal", nullptr, 0, nullptr},
    {u"Writeable", kIn, kBool, u"1", nullptr, 0, nullptr},
    {u"Greyed", kIn, kBool, nullptr, nullptr, 0, nullptr},
    {u"Hint", kIn, kText, nullptr, nullptr, 0, nullptr},
    {u"Menu Items", kIn, kText, nullptr, nullptr, 0, nullptr},
    {u"Menu Selection", kIn, kInt, nullptr, nullptr, 0, nullptr},
    {u"Heading", kIn, kText, u"Menu", nullptr, 0, nullptr},
    {u"Momentary", kIn, kBool, nullptr, nullptr, 0, nullptr},
};
// Close to the list entry table but not index-compatible with it: "Style" is at 1 here and at 2
// there, and "Writeable" is at 3 in both. "Mouse Down" is a single output at index 8, without the
// IO_PRIVATE flag it has in the image tables.
constexpr StaticPinRecord kTextEntry3Pins[] = {
    {u"Text", kIn, kText, nullptr, nullptr, 0, nullptr},
    {u"Style", kIn, kText, u"normal", nullptr, 0, nullptr},
    {u"Multiline", kIn, kBool, nullptr, nullptr, 0, nullptr},
    {u"Writeable", kIn, kBool, u"1", nullptr, 0, nullptr},
    {u"Greyed", kIn, kBool, nullptr, nullptr, 0, nullptr},
    {u"Hint", kIn, kText, nullptr, nullptr, 0, nullptr},
    {u"Menu Items", kIn, kText, nullptr, nullptr, 0, nullptr},
    {u"Menu Selection", kIn, kInt, nullptr, nullptr, 0, nullptr},
    {u"Mouse Down", kOut, kBool, nullptr, nullptr, 0, nullptr},
};

// These arrays sit at namespace scope because Info takes their addresses as template arguments,
// which needs static storage.
constexpr char kImage2Id[] = "Image2";
constexpr char16_t kImage2Name[] = u"Sub-Controls/Image2";
constexpr char kImageJoystickId[] = "ImageJoystick";
constexpr char16_t kImageJoystickName[] = u"Sub-Controls/Joystick Image2";
constexpr char kImageTintedId[] = "ImageTinted";
constexpr char16_t kImageTintedName[] = u"Sub-Controls/Tinted Image2";
constexpr char kPanelGroup2Id[] = "Panel Group2";
constexpr char16_t kPanelGroup2Name[] = u"Controls/Panel Group2";
constexpr char kFileDialogId[] = "WB FileDialog";
constexpr char16_t kFileDialogName[] = u"Sub-Controls/File Dialog";
constexpr char kListEntry3Id[] = "ListEntry3";
constexpr char16_t kListEntry3Name[] = u"Sub-Controls/List Entry3";
constexpr char kPopupMenuId[] = "WB Popup Menu";
constexpr char16_t kPopupMenuName[] = u"Sub-Controls/Popup Menu";
constexpr char kQueMonitorId[] = "WB Que Monitor";
constexpr char16_t kQueMonitorName[] = u"Special/Que Monitor";
constexpr char kTextEntry3Id[] = "TextEntry3";
constexpr char16_t kTextEntry3Name[] = u"Sub-Controls/Text Entry3";

} // namespace

// A const object at namespace scope is local to its file by default in C++, so other files can
// link to these descriptions only through an earlier extern declaration of the same name.
const GuiModuleDescription kContainerGui{Info<kContainerId, kContainerName, MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW>,
                                         PinsFromTable<kContainerGuiPins>};
const GuiModuleDescription kImage2Gui{Info<kImage2Id, kImage2Name, MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW>,
                                      PinsFromTable<kImage2Pins>};
const GuiModuleDescription kImageJoystickGui{
    Info<kImageJoystickId, kImageJoystickName, MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW>, PinsFromTable<kImageJoystickPins>};
const GuiModuleDescription kImageTintedGui{Info<kImageTintedId, kImageTintedName, MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW>,
                                           PinsFromTable<kImageTintedPins>};
// The only GUI description with the panel flag alone; the others also set MTF_STRUCTURE_VIEW.
const GuiModuleDescription kPanelGroup2Gui{Info<kPanelGroup2Id, kPanelGroup2Name, MTF_PANEL_VIEW>,
                                           PinsFromTable<kPanelGroup2Pins>};
const GuiModuleDescription kPatchAutomatorGui{
    Info<kPatchAutomatorId, kPatchAutomatorName, MTF_NO_TITLE | MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW>,
    PinsFromTable<kPatchAutomatorGuiPins>};
const GuiModuleDescription kFileDialogGui{
    Info<kFileDialogId, kFileDialogName, MTF_NO_TITLE | MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW>,
    PinsFromTable<kFileDialogPins>};
const GuiModuleDescription kListEntry3Gui{Info<kListEntry3Id, kListEntry3Name, MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW>,
                                          PinsFromTable<kListEntry3Pins>};
const GuiModuleDescription kPopupMenuGui{Info<kPopupMenuId, kPopupMenuName, MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW>,
                                         PinsFromTable<kPopupMenuPins>};
// Has a description but no pins, hence NoPins in place of a table.
const GuiModuleDescription kQueMonitorGui{Info<kQueMonitorId, kQueMonitorName, MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW>,
                                          NoPins};
const GuiModuleDescription kTextEntry3Gui{Info<kTextEntry3Id, kTextEntry3Name, MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW>,
                                          PinsFromTable<kTextEntry3Pins>};

// Each of these views shares its array with the descriptor of the same type further down, so an
// edit to a pin record reaches both at once. TableOf is evaluated at compile time, so the views
// are ready before any start-up code runs.
const StaticPinTable kContainerDspPins = TableOf<kContainerDsp>();
const StaticPinTable kPatchAutomatorDspPins = TableOf<kPatchAutomatorDsp>();
const StaticPinTable kFloatToVoltsPins = TableOf<kFloatToVolts>();
const StaticPinTable kVoltsToFloatPins = TableOf<kVoltsToFloat>();
const StaticPinTable kUiAnimationScaleDbPins = TableOf<kUiAnimationScaleDb>();
const StaticPinTable kBoolSplitterPins = TableOf<kBoolSplitter>();
const StaticPinTable kBoolsToListPins = TableOf<kBoolsToList>();
const StaticPinTable kEnumToIntTextPins = TableOf<kEnumToIntText>();
const StaticPinTable kIntTextToEnumPins = TableOf<kIntTextToEnum>();
const StaticPinTable kListToBoolsPins = TableOf<kListToBools>();
const StaticPinTable kUiFloatScalerPins = TableOf<kUiFloatScaler>();
const StaticPinTable kIncrementPins = TableOf<kIncrement>();
const StaticPinTable kIncrement2Pins = TableOf<kIncrement2>();
const StaticPinTable kPatchMemListInBPins = TableOf<kPatchMemListInB>();
const StaticPinTable kSystemCommand2Pins = TableOf<kSystemCommand2>();
const StaticPinTable kTextToFloatPins = TableOf<kTextToFloat>();

// The id repeats the text of kContainerId, so the GUI description and this descriptor go by the
// same id. Changing one spelling alone would leave the two halves under different ids.
constexpr ModuleDescriptor kContainerDspType{
    "Container", 403, 0, MTF_CARRIED_BIT0 | MTF_CARRIED_BIT1 | MTF_STRUCTURE_VIEW, {}, kContainerDsp};
// The only descriptor without MTF_STRUCTURE_VIEW; the matching GUI description does set that flag,
// so the two flag sets are not copies of each other.
constexpr ModuleDescriptor kPatchAutomatorDspType{"WB Patch Automator", 415, 292,
                                                  MTF_OWN_CONTAINER,    {},  kPatchAutomatorDsp};
constexpr ModuleDescriptor kFloatToVoltsType{"FloatToVolts", 141, 299, MTF_STRUCTURE_VIEW, {}, kFloatToVolts};
constexpr ModuleDescriptor kVoltsToFloatType{"VoltsToFloat", 142, 299, MTF_STRUCTURE_VIEW, {}, kVoltsToFloat};
// From here on the descriptors use tables whose records carry IO_GUI_PIN themselves, so the pin
// flags and not the descriptor mark them as GUI pins.
constexpr ModuleDescriptor kUiAnimationScaleDbType{"UiAnimationScaleDb", 147, 131,
                                                   MTF_STRUCTURE_VIEW,   {},  kUiAnimationScaleDb};
constexpr ModuleDescriptor kBoolSplitterType{"Bool Splitter", 137, 131, MTF_STRUCTURE_VIEW, {}, kBoolSplitter};
constexpr ModuleDescriptor kBoolsToListType{"Bools to List", 133, 131, MTF_STRUCTURE_VIEW, {}, kBoolsToList};
// The ids do not capitalise alike, as "To" here and "to" in the next one show, so copy them letter
// for letter when referring to a type.
constexpr ModuleDescriptor kEnumToIntTextType{"Sdk2 Enum To IntText", 201, 131, MTF_STRUCTURE_VIEW, {}, kEnumToIntText};
constexpr ModuleDescriptor kIntTextToEnumType{"Sdk2 IntText to Enum", 154, 131, MTF_STRUCTURE_VIEW, {}, kIntTextToEnum};
constexpr ModuleDescriptor kListToBoolsType{"List To Bools", 130, 131, MTF_STRUCTURE_VIEW, {}, kListToBools};
constexpr ModuleDescriptor kUiFloatScalerType{"UiFloatScaler", 145, 131, MTF_STRUCTURE_VIEW, {}, kUiFloatScaler};
// The first number is different in every descriptor here, while the second may be shared: this one
// has its second number in common with kPatchMemListInBType, and kIncrement2Type with
// kTextToFloatType.
constexpr ModuleDescriptor kIncrementType{"Increment", 32837, 32829, MTF_STRUCTURE_VIEW, {}, kIncrement};
constexpr ModuleDescriptor kIncrement2Type{"Increment2", 191, 144, MTF_STRUCTURE_VIEW, {}, kIncrement2};
constexpr ModuleDescriptor kPatchMemListInBType{"PatchMemListIn_B", 196, 32829,
                                                MTF_STRUCTURE_VIEW, {},  kPatchMemListInB};
constexpr ModuleDescriptor kSystemCommand2Type{"System Command2", 134, 131, MTF_STRUCTURE_VIEW, {}, kSystemCommand2};
constexpr ModuleDescriptor kTextToFloatType{"Text To Float", 32841, 144, MTF_STRUCTURE_VIEW, {}, kTextToFloat};
