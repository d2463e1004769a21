/*
 * Turns a host-connect text into a code and a code into a new parameter. HostControlFromName
 * searches one table. CreateHostControlParameterOfCode then builds one of six dedicated classes,
 * or fills a plain float or int parameter from a row of a second table. The dedicated classes work
 * as windows onto the patch manager: their getters read its state and their setters call it, so
 * with a null manager_ they give a default or do nothing.
 */
#include "parameters/host_control_parameters.h"

#include "types/enum_list.h"
#include "parameters/dsp_patch_parameter.h"
#include "parameters/patch_manager.h"

namespace {

// These texts are lookup keys and differ from some display names below: "Voice/VelocityKeyOn" is
// shown as "Voice/VelOn", "HoldPedal" as "Hold Pedal". Changing a key here breaks each pin
// description that uses it.
const NameValue kHostControlNames[] = {
    {u"PatchCommands", kHostPatchCommands},
    {u"MidiChannelIn", kHostMidiChannelIn},
    {u"ProgramNamesList", kHostProgramNamesList},
    {u"Program", kHostProgram},
    {u"ProgramName", kHostProgramName},
    {u"Voice/Trigger", kHostVoiceTrigger},
    {u"Voice/Gate", kHostVoiceGate},
    {u"Voice/Pitch", kHostVoicePitch},
    {u"Voice/VelocityKeyOn", kHostVoiceVelocityKeyOn},
    {u"Voice/VelocityKeyOff", kHostVoiceVelocityKeyOff},
    {u"Voice/Aftertouch", kHostVoiceAftertouch},
    {u"Voice/VirtualVoiceId", kHostVoiceVirtualVoiceId},
    {u"Voice/Active", kHostVoiceActive},
    {u"XXXXXXXXXX", kHostUnused},
    {u"VoiceAllocationMode", kHostVoiceAllocationMode},
    {u"Bender", kHostBender},
    {u"HoldPedal", kHostHoldPedal},
    {u"Channel Pressure", kHostChannelPressure},
};

struct OrdinaryHostControl {
    int32_t code;
    const char16_t* name;
    int32_t controllerId;
    float minimum;
    float maximum;
    bool polyphonic;
    bool polyphonicGate;
};

// Rows are found by code, not by position, so their order is free. A code with neither a row here
// nor a case in CreateHostControlParameterOfCode yields no parameter.
const OrdinaryHostControl kOrdinaryHostControls[] = {
    {kHostVoiceTrigger, u"Voice/Trigger", MakeControllerId(kControllerPolyTrigger, 0), 0, 10, true, false},
    {kHostVoiceGate, u"Voice/Gate", MakeControllerId(kControllerPolyGate, 0), 0, 10, true, true},
    {kHostVoicePitch, u"Voice/Pitch", MakeControllerId(kControllerPolyPitch, 0), 0, 10, true, false},
    {kHostVoiceVelocityKeyOn, u"Voice/VelOn", MakeControllerId(kControllerPolyVelocityOn, 0), 0, 10, true, false},
    {kHostVoiceVelocityKeyOff, u"Voice/VelOff", MakeControllerId(kControllerPolyVelocityOff, 0), 0, 10, true, false},
    {kHostVoiceAftertouch, u"Voice/Aftertouch", MakeControllerId(kControllerPolyAftertouch, 0), 0, 10, true, false},
    {kHostVoiceVirtualVoiceId, u"Voice/VirtualVoiceId", MakeControllerId(kControllerVoiceId, 0), 0, 10, true, true},
    {kHostVoiceActive, u"Voice/Active", MakeControllerId(kControllerVoiceActive, 0), 0, 10, true, false},
    {kHostBender, u"Bender", MakeControllerId(kControllerBender, 0), -1, 1, false, false},
    {kHostHoldPedal, u"Hold Pedal", MakeControllerId(kControllerCC, 64), 0, 10, false, false},
    {kHostChannelPressure, u"Channel Pressure", MakeControllerId(kControllerChannelPressure, 0), 0, 1, false, false},
};

} // namespace

int32_t HostControlFromName(const CString& text) {
    CString message;
    // The message is built before the search because the lookup takes it as an argument, even when
    // the text turns out to be known.
    message.Format(u"ERROR. module XML: parameter id '%s' unknown HOST CONTROL.", text);
    return ValueFromNameTable(text, kHostControlNames, static_cast<int>(std::size(kHostControlNames)), -1, message);
}

PatchParameter_base* CreateHostControlParameterOfCode(int32_t code) {
    // These six return at once, without a controller id or program storage, because they read
    // their value from the manager.
    switch (code) {
    case kHostPatchCommands: return new PatchParameter_host_PatchCommands();
    case kHostMidiChannelIn: return new PatchParameter_host_MidiChannelIn();
    case kHostProgramNamesList: return new PatchParameter_host_ProgramNamesList();
    case kHostProgram: return new PatchParameter_host_Program();
    case kHostProgramName: return new PatchParameter_host_ProgramName();
    case kHostVoiceAllocationMode: return new PatchParameter_host_VoiceAllocationMode();
    default: break;
    }
    for (const OrdinaryHostControl& row : kOrdinaryHostControls) {
        if (row.code != code)
            continue;
        PatchParameter_base* parameter = nullptr;
        // The voice id is the one row built as an int parameter, so its float limits 0 and 10 are
        // cast to whole numbers.
        if (code == kHostVoiceVirtualVoiceId) {
            auto* p = new PatchParameterInt();
            p->MetaData().SetRange(static_cast<int>(row.minimum), static_cast<int>(row.maximum));
            parameter = p;
        } else {
            auto* p = new PatchParameterFloat();
            p->MetaData().SetRange(row.minimum, row.maximum);
            parameter = p;
        }
        parameter->SetName(CString(row.name));
        parameter->SetControllerId(row.controllerId);
        parameter->SetPolyphonic(row.polyphonic);
        parameter->SetPolyphonicGate(row.polyphonicGate);
        parameter->AllocateProgramStorage(true);
        // The owner, host-connect text and handle are still unset here;
        // FindOrCreateHostControlParameter supplies them before filing.
        return parameter;
    }
    return nullptr;
}

// ---- Program ------------------------------------------------------------------------

PatchParameter_host_Program::PatchParameter_host_Program() {
    name_ = u"Program";
    meta_.SetRange(0, kPatchProgramCount - 1);
}

// SwitchGuiSide stores the new program before it calls this, so GetHostValue already gives the new
// number when the notice goes out.
void PatchParameter_host_Program::OnProgramChange(int32_t) { NotifyFieldChanged(kFieldValue, 0); }

void PatchParameter_host_Program::SetNormalised(float x) {
    constexpr int kLast = kPatchProgramCount - 1;
    // 0.5 gives 63.5 and so program 63, and 1.0 gives 127. The clamp catches input outside 0 to 1:
    // 1.2 gives 152, which becomes 127.
    int program = static_cast<int>(x * static_cast<float>(kLast));
    program = program < 0 ? 0 : (program > kLast ? kLast : program);
    SetHostValue(program, 0);
}

int PatchParameter_host_Program::GetHostValue() { return manager_ ? manager_->GetCurrentProgram() : 0; }

void PatchParameter_host_Program::SetHostValue(const int& value, int32_t) {
    // Only a program the host can name and restore is chosen.
    if (manager_ == nullptr || value < 0 || value >= manager_->GetProgramCount())
        return;
    // No notice is needed here: SetProgram calls OnProgramChange on each filed parameter, this one
    // included.
    manager_->SetProgram(value);
}

// ---- Program Name -------------------------------------------------------------------

PatchParameter_host_ProgramName::PatchParameter_host_ProgramName() { name_ = u"Program Name"; }

// Another program has another name, so the value changes here although nobody edited a name.
void PatchParameter_host_ProgramName::OnProgramChange(int32_t) { NotifyFieldChanged(kFieldValue, 0); }

// The -1 stands for the current program, here and in SetHostValue.
CString PatchParameter_host_ProgramName::GetHostValue() { return manager_ ? manager_->GetProgramName(-1) : CString(); }

void PatchParameter_host_ProgramName::SetHostValue(const CString& value, int32_t) {
    if (manager_)
        manager_->SetProgramName(value, -1);
}

// ---- Program Names List -------------------------------------------------------------

PatchParameter_host_ProgramNamesList::PatchParameter_host_ProgramNamesList() { name_ = u"Program Names List"; }

CString PatchParameter_host_ProgramNamesList::GetHostValue() {
    // Numbers in the text start at 1 while program indexes start at 0, and each entry ends with a
    // comma. Two unnamed programs give "1:Patch   1,2:Patch   2,".
    CString list;
    if (manager_ == nullptr)
        return list;
    // The programs the host offers, not every stored one: an entry chosen
    // here is one the host can name and restore.
    for (int32_t p = 0; p < manager_->GetProgramCount(); ++p)
        list.AppendFormat(u"%d:%s,", p + 1, manager_->GetProgramName(p));
    return list;
}

// ---- MIDI channel, patch commands, voice allocation ---------------------------------

PatchParameter_host_MidiChannelIn::PatchParameter_host_MidiChannelIn() {
    name_ = u"Midi Channel In";
    meta_.SetRange(0, 16);
}

// Without a manager the result is -1, which lies outside the 0 to 16 range set above and so can't
// be taken for a channel.
int PatchParameter_host_MidiChannelIn::GetHostValue() { return manager_ ? manager_->GetMidiChannel() : -1; }

void PatchParameter_host_MidiChannelIn::SetHostValue(const int& value, int32_t) {
    if (manager_)
        manager_->SetMidiChannel(value);
}

PatchParameter_host_PatchCommands::PatchParameter_host_PatchCommands() {
    name_ = u"Patch Commands";
    // The list starts at 1, so its five entries line up with the 1 to 5 that SetHostValue accepts.
    // The 0 that GetHostValue returns is none of them.
    meta_.SetEnumList(u"Copy Patch=1,Load Inst,Save Inst,Load Bank,Save Bank");
}

void PatchParameter_host_PatchCommands::SetHostValue(const int& value, int32_t) {
    if (value < 1 || value > 5)
        return; // 1 to 5 are the commands; a control going back to 0 runs nothing
    if (manager_)
        manager_->RunPatchCommand(value);
}

PatchParameter_host_VoiceAllocationMode::PatchParameter_host_VoiceAllocationMode() { name_ = u"Voice Allocation Mode"; }

int PatchParameter_host_VoiceAllocationMode::GetHostValue() {
    return manager_ ? manager_->GetVoiceAllocationMode() : 0;
}

// The manager both keeps the mode for GetHostValue and sends it to the DSP side.
void PatchParameter_host_VoiceAllocationMode::SetHostValue(const int& value, int32_t) {
    if (manager_)
        manager_->SetVoiceAllocationMode(value);
}
