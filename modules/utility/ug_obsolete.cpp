#include "modules/utility/ug_obsolete.h"

#include "catalogue/interface_object.h"
#include "engine/dsp_helpers.h"

namespace {
// The retired modules keep no values: every pin is unbound.
InterfaceObject* Pin(const char16_t* name, int32_t direction, int32_t datatype, const char16_t* defaultText,
                     const CString& metadata, int32_t flags, const char16_t* hint = u"") {
    PinValueType type = datatype == DT_AUDIO ? PinValueType::SampleBlockPointer : PinValueType::Other;
    return new InterfaceObject(nullptr, type, name, direction, datatype, defaultText, metadata, flags, hint);
}

CString ControllerListText() { return CString(kControllerNameText); }
} // namespace

int ug_obsolete::Open() {
    const int result = ug_base::Open();
    ShowMessage(u" This patch contains an obsolete module, it will be disabled", 0);
    return result;
}

void ug_obs_UPushButton::ListPins(PlugDescriptionList& list) {
    list.push_back(Pin(u"Channel", 0, DT_ENUM, u"-1", u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
                       IO_NON_LINEAR | IO_IGNORE_PROGRAM_CHANGE, u"MIDI Channel"));
    list.push_back(Pin(u"MIDI In", 0, DT_MIDI, u"0", u"", 0, u"Use this to automate the control from a MIDI sequence"));
    list.push_back(
        Pin(u"MIDI Out", 1, DT_MIDI, u"", u"", 0, u"Sends MIDI controller messages when control is changed"));
    list.push_back(Pin(u"MIDI Controller ID", 0, DT_ENUM, u"11", ControllerListText(), IO_NON_LINEAR,
                       u"Sets which MIDI controller this sends/responds to"));
    list.push_back(Pin(u"Ignore Program Change", 0, DT_BOOL, u"0", u"", 0,
                       u"Prevents this control responding to patch changes from 'Patch Select' module"));
    list.push_back(Pin(u"MIDI NRPN", 0, DT_ENUM, u"0", u"range 0,16255", 0,
                       u"Used with Controller 99 and 101 to provide user definable controllers"));
    list.push_back(Pin(u"Signal Out", 1, DT_AUDIO, u"", u"", 0));
    list.push_back(Pin(u"Inverse Out", 1, DT_AUDIO, u"", u"", 0));
    list.push_back(Pin(u"Lo Value", 0, DT_AUDIO, u"0", u"", 0));
    list.push_back(Pin(u"Hi Value", 0, DT_AUDIO, u"10", u"", 0));
    list.push_back(Pin(u"Toggle", 0, DT_BOOL, u"0", u"", 0, u"One click for ON one for OFF"));
}

void ug_obs_USwitch_v1::ListPins(PlugDescriptionList& list) {
    list.push_back(Pin(u"Choice", 0, DT_ENUM, u"0", u"1,2,3,4", IO_NON_LINEAR));
    list.push_back(Pin(u"Input", 0, DT_AUDIO, u"", u"", IO_LINEAR_INPUT));
    for (const char16_t* name : {u"Output 1", u"Output 2", u"Output 3", u"Output 4"})
        list.push_back(Pin(name, 1, DT_AUDIO, u"", u"", 0));
}

void ug_obs_USwitch2_v1::ListPins(PlugDescriptionList& list) {
    list.push_back(Pin(u"Choice", 0, DT_ENUM, u"0", u"1,2,3,4", IO_NON_LINEAR));
    for (const char16_t* name : {u"Input 1", u"Input 2", u"Input 3", u"Input 4"})
        list.push_back(Pin(name, 0, DT_AUDIO, u"", u"", IO_LINEAR_INPUT));
    list.push_back(Pin(u"Output", 1, DT_AUDIO, u"", u"", 0));
}
