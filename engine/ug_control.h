// ug_control: the base of the panel-control and envelope modules. It gives
// each of them the same MIDI-automation pins; the values of the last three
// land in its fields. It does no processing of its own and sleeps while no
// event is pending.
//
// "Channel", "MIDI In" and "MIDI Out" are read by nothing, but their plugs
// still need somewhere to write: each instance binds them to its own unused
// members, so that no two instances (nor two plug-in instances' audio
// threads) share a variable.
#pragma once

#include <array>
#include <cstdint>

#include "catalogue/module_descriptor.h"
#include "engine/dsp_helpers.h"
#include "engine/midi_output.h"
#include "engine/ug_base.h"

class ug_control : public ug_base {
public:
    enum Pin { PN_CHANNEL, PN_MIDI_IN, PN_MIDI_OUT, PN_CONTROLLER_ID, PN_IGNORE_PROGRAM_CHANGE, PN_NRPN, kPinCount };
    // The first rows of every derived control's table.
    static const ModulePin kPins[];

    // The last rows of a panel control's table, from `firstPin` on: its title
    // switch, the value its patch parameter drives (in, and out for the
    // panel) and its hint; the title and the value in bind the members given.
    static constexpr std::array<ModulePin, 4> PanelValueRows(std::int32_t firstPin, std::int32_t datatype,
                                                             PinMember showTitle, PinMember patchValue) {
        return {{
            {firstPin, showTitle, u"Show Title On Panel", kPinIn, DT_BOOL, u"1", u"", IO_MINIMISED,
             u"Leaves control's title blank on Control Panel"},
            {firstPin + 1, patchValue, u"patchValue", kPinIn, datatype, u"0", u"", IO_PRIVATE | IO_PARAMETER_BOUND},
            {firstPin + 2, kUnbound, u"patchValue", kPinOut, datatype, u"", u"",
             IO_PRIVATE | IO_GUI_PIN | IO_PARAMETER_BOUND},
            {firstPin + 3, kUnbound, u"Hint", kPinOut, DT_TEXT, u"", u"", IO_GUI_PIN | IO_MINIMISED},
        }};
    }

    ug_control();
    ug_base* Create() override { return new ug_control(); }
    void ListPins(PlugDescriptionList& list) override;

public:
    int16_t midiControllerId = -1; // "MIDI Controller ID"
    int16_t midiNrpn = 0;          // "MIDI NRPN"
    bool ignoreProgramChange = false;

private:
    // Bound to "Channel", "MIDI In" and "MIDI Out"; never read.
    int16_t channelPlaceholder_ = -1;
    uint8_t midiInPlaceholder_ = 0;
    midi_output midiOutPlaceholder_;
};

inline constexpr ModulePin ug_control::kPins[] = {
    {PN_CHANNEL, Bind<&ug_control::channelPlaceholder_>, u"Channel", kPinIn, DT_ENUM, u"-1", kMidiChannelList,
     IO_NON_LINEAR | IO_IGNORE_PROGRAM_CHANGE | IO_PRIVATE, u"MIDI Channel"},
    {PN_MIDI_IN, Bind<&ug_control::midiInPlaceholder_>, u"MIDI In", kPinIn, DT_MIDI, u"0", u"", IO_PRIVATE},
    {PN_MIDI_OUT, Bind<&ug_control::midiOutPlaceholder_>, u"MIDI Out", kPinOut, DT_MIDI, u"", u"", IO_PRIVATE},
    {PN_CONTROLLER_ID, Bind<&ug_control::midiControllerId>, u"MIDI Controller ID", kPinIn, DT_ENUM, u"-1",
     kControllerNameText, IO_NON_LINEAR | IO_PRIVATE},
    {PN_IGNORE_PROGRAM_CHANGE, Bind<&ug_control::ignoreProgramChange>, u"Ignore Program Change", kPinIn, DT_BOOL, u"0",
     u"", IO_PRIVATE},
    {PN_NRPN, Bind<&ug_control::midiNrpn>, u"MIDI NRPN", kPinIn, DT_ENUM, u"0", u"range 0,16255", IO_PRIVATE},
};
WB_CHECK_PIN_TABLE(ug_control::kPins, ug_control::kPinCount);
