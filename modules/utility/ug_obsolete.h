// Retired panel switches ("Button", "Switch_obs", "Switch2_obs"): still
// registered so that older projects load with their plugs and wires. When
// opened each tells the user it is obsolete and stays inert: its audio
// outputs stay at 0 and it reacts to no input.
#pragma once

#include <cstdint>

#include "engine/dsp_helpers.h"
#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

// Base of the retired modules. The derived classes supply only a pin table, a descriptor, Create
// and ListPins; none installs a process function or handles a plug change, which is what keeps
// them inert.
class ug_obsolete : public ug_base {
public:
    // Shows the obsolete-module message once per engine start.
    int Open() override;
};

// The retired modules keep no values: no pin is bound.
class ug_obs_UPushButton : public ug_obsolete {
public:
    // The ids number the rows of kPins in the same order: PN_CHANNEL is 0, PN_TOGGLE is 10, so
    // kPinCount is 11.
    enum Pin {
        PN_CHANNEL,
        PN_MIDI_IN,
        PN_MIDI_OUT,
        PN_CONTROLLER_ID,
        PN_IGNORE_PROGRAM_CHANGE,
        PN_NRPN,
        PN_SIGNAL_OUT,
        PN_INVERSE_OUT,
        PN_LO_VALUE,
        PN_HI_VALUE,
        PN_TOGGLE,
        kPinCount
    };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;
    ug_base* Create() override { return new ug_obs_UPushButton; }
    void ListPins(PlugDescriptionList& list) override;
};

// The class declares this array without a size; it gets its eleven elements from the rows here, so
// a pin added to the enum needs a row here as well.
inline constexpr ModulePin ug_obs_UPushButton::kPins[] = {
    {PN_CHANNEL, kUnbound, u"Channel", kPinIn, DT_ENUM, u"-1", kMidiChannelList,
     IO_NON_LINEAR | IO_IGNORE_PROGRAM_CHANGE, u"MIDI Channel"},
    {PN_MIDI_IN, kUnbound, u"MIDI In", kPinIn, DT_MIDI, u"0", u"", 0,
     u"Use this to automate the control from a MIDI sequence"},
    {PN_MIDI_OUT, kUnbound, u"MIDI Out", kPinOut, DT_MIDI, u"", u"", 0,
     u"Sends MIDI controller messages when control is changed"},
    {PN_CONTROLLER_ID, kUnbound, u"MIDI Controller ID", kPinIn, DT_ENUM, u"11", kControllerNameText, IO_NON_LINEAR,
     u"Sets which MIDI controller this sends/responds to"},
    {PN_IGNORE_PROGRAM_CHANGE, kUnbound, u"Ignore Program Change", kPinIn, DT_BOOL, u"0", u"", 0,
     u"Prevents this control responding to patch changes from 'Patch Select' module"},
    {PN_NRPN, kUnbound, u"MIDI NRPN", kPinIn, DT_ENUM, u"0", u"range 0,16255", 0,
     u"Used with Controller 99 and 101 to provide user definable controllers"},
    {PN_SIGNAL_OUT, kUnbound, u"Signal Out", kPinOut, DT_AUDIO},
    {PN_INVERSE_OUT, kUnbound, u"Inverse Out", kPinOut, DT_AUDIO},
    {PN_LO_VALUE, kUnbound, u"Lo Value", kPinIn, DT_AUDIO, u"0"},
    {PN_HI_VALUE, kUnbound, u"Hi Value", kPinIn, DT_AUDIO, u"10"},
    {PN_TOGGLE, kUnbound, u"Toggle", kPinIn, DT_BOOL, u"0", u"", 0, u"One click for ON one for OFF"},
};
WB_CHECK_PIN_TABLE(ug_obs_UPushButton::kPins, ug_obs_UPushButton::kPinCount);
inline constexpr ModuleDescriptor ug_obs_UPushButton::kType{"Button", 0, 32829, MTF_CARRIED_BIT3 | MTF_STRUCTURE_VIEW,
                                                            kPins};

class ug_obs_USwitch_v1 : public ug_obsolete {
public:
    // PN_OUTPUT1 is the id of the first output only; the others have no enum name and follow it as
    // 3, 4 and 5. It must stay last, or those ids would collide with another pin.
    enum Pin { PN_CHOICE, PN_INPUT, PN_OUTPUT1 };
    static constexpr ModulePin kInputPins[] = {
        {PN_CHOICE, kUnbound, u"Choice", kPinIn, DT_ENUM, u"0", u"1,2,3,4", IO_NON_LINEAR},
        {PN_INPUT, kUnbound, u"Input", kPinIn, DT_AUDIO, u"", u"", IO_LINEAR_INPUT},
    };
    // The length of this list sets the number of output pins: the table and its check both take it
    // from std::size.
    static constexpr const char16_t* kOutputNames[] = {u"Output 1", u"Output 2", u"Output 3", u"Output 4"};
    // Joins the two written rows with one row per output name, using the PN_OUTPUT1 row as the
    // pattern. The arrays it reads must be declared above it, since an in-class constexpr
    // initialiser can use only members already declared.
    static constexpr auto kPins = JoinRows(
        kInputPins, NamedRows<std::size(kOutputNames)>({PN_OUTPUT1, kUnbound, u"", kPinOut, DT_AUDIO}, kOutputNames));
    static constexpr ModuleDescriptor kType{"Switch_obs", 0, 32829, MTF_CARRIED_BIT3 | MTF_STRUCTURE_VIEW, kPins};
    ug_base* Create() override { return new ug_obs_USwitch_v1; }
    void ListPins(PlugDescriptionList& list) override;
};
// The expected count is derived because the enum has no count entry: PN_OUTPUT1 is 2 and there are
// four names, so 2 + 4 = 6 rows.
WB_CHECK_PIN_TABLE(ug_obs_USwitch_v1::kPins,
                   ug_obs_USwitch_v1::PN_OUTPUT1 + std::size(ug_obs_USwitch_v1::kOutputNames));

class ug_obs_USwitch2_v1 : public ug_obsolete {
public:
    // The + 4 reserves ids 1 to 4 for the inputs and puts the output at 5. It is written by hand
    // and must equal the length of kInputNames; a fifth name would need id 5 as well.
    enum Pin { PN_CHOICE, PN_INPUT1, PN_OUTPUT = PN_INPUT1 + 4 };
    static constexpr ModulePin kChoicePins[] = {
        {PN_CHOICE, kUnbound, u"Choice", kPinIn, DT_ENUM, u"0", u"1,2,3,4", IO_NON_LINEAR},
    };
    static constexpr const char16_t* kInputNames[] = {u"Input 1", u"Input 2", u"Input 3", u"Input 4"};
    static constexpr ModulePin kOutputPins[] = {
        {PN_OUTPUT, kUnbound, u"Output", kPinOut, DT_AUDIO},
    };
    // The nested joins keep the rows in id order: choice 0, inputs 1 to 4, output 5.
    static constexpr auto kPins =
        JoinRows(JoinRows(kChoicePins,
                          NamedRows<std::size(kInputNames)>(
                              {PN_INPUT1, kUnbound, u"", kPinIn, DT_AUDIO, u"", u"", IO_LINEAR_INPUT}, kInputNames)),
                 kOutputPins);
    static constexpr ModuleDescriptor kType{"Switch2_obs", 0, 32829, MTF_CARRIED_BIT3 | MTF_STRUCTURE_VIEW, kPins};
    ug_base* Create() override { return new ug_obs_USwitch2_v1; }
    void ListPins(PlugDescriptionList& list) override;
};
// The output is the last pin, so its id plus one, 5 + 1 = 6, is the number of rows.
WB_CHECK_PIN_TABLE(ug_obs_USwitch2_v1::kPins, ug_obs_USwitch2_v1::PN_OUTPUT + 1);
