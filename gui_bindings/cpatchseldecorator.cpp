/*
 * Relays values between pins facing the host and pins facing panel widgets. An input pin's handler
 * copies its value to the matching output pin, and an output pin's handler writes a widget's
 * change back through the input pin. The two directions use different calls, so that a relay does
 * not start itself again. Button handlers turn presses into program steps or command pulses on the
 * same pins.
 */
#include "gui_bindings/cpatchseldecorator.h"

namespace {

constexpr int32_t kHostConnect = 0x200000;
constexpr int32_t kPrivate = 0x100;

// The row number is the pin index passed to RegisterPin below, and the second and third fields
// must agree with the member's direction and type: row 2 has 1 and 8, as programOut is an int
// output pin.
const StaticPinRecord kPins[16] = {
    {u"Program", 0, 8, nullptr, nullptr, kHostConnect | kPrivate, nullptr},
    {u"ProgramName", 0, 1, nullptr, nullptr, kHostConnect | kPrivate, nullptr},
    {u"Program", 1, 8, nullptr, nullptr, kPrivate, nullptr},
    {u"Program Name", 1, 1, nullptr, nullptr, kPrivate, nullptr},
    {u"I", 0, 4, nullptr, nullptr, kPrivate, nullptr},
    {u"D", 0, 4, nullptr, nullptr, kPrivate, nullptr},
    {u"ProgramNamesList", 0, 1, nullptr, nullptr, kHostConnect | kPrivate, nullptr},
    {u"Program Names List", 1, 1, nullptr, nullptr, kPrivate, nullptr},
    {u"Channel", 1, 8, nullptr, nullptr, 0, nullptr},
    {u"Channel Item List", 1, 1, nullptr, nullptr, 0, nullptr},
    {u"MidiChannelIn", 0, 8, nullptr, nullptr, kHostConnect | kPrivate, nullptr},
    {u"Copy Button", 1, 4, nullptr, nullptr, kPrivate, nullptr},
    {u"File Dropdown", 1, 8, nullptr, nullptr, kPrivate, nullptr},
    {u"PatchCommands", 0, 1, nullptr, nullptr, kHostConnect | kPrivate, u"{FT_ENUM_LIST}"},
    {u"PatchCommands", 0, 8, nullptr, nullptr, kHostConnect | kPrivate, nullptr},
    {u"PatchCommands", 1, 1, nullptr, nullptr, kPrivate, nullptr},
};

} // namespace

bool CPatchSelDecorator::GetPinProperties(int32_t index, StaticPinRecord* record) {
    if (index < 0 || index >= 16)
        return false;
    *record = StaticPinRecord{};
    *record = kPins[index];
    return true;
}

CPatchSelDecorator::CPatchSelDecorator() {
    SetFlags(0x110, true);
    using D = CPatchSelDecorator;
    RegisterPin(this, programIn, 0, &D::OnProgramIn);
    RegisterPin(this, programNameIn, 1, &D::OnProgramNameIn);
    RegisterPin(this, programOut, 2, &D::OnProgramOut);
    RegisterPin(this, programNameOut, 3, &D::OnProgramNameOut);
    RegisterPin(this, increment, 4, &D::OnIncrement);
    RegisterPin(this, decrement, 5, &D::OnDecrement);
    RegisterPin(this, namesListIn, 6, &D::OnProgramNamesListIn);
    // The owner type is spelled out because nullptr gives no member function to deduce it from.
    RegisterPin<D>(this, namesListOut, 7, nullptr);
    RegisterPin(this, channelOut, 8, &D::OnChannelOut);
    RegisterPin<D>(this, channelList, 9, nullptr);
    RegisterPin(this, midiChannelIn, 10, &D::OnMidiChannelIn);
    RegisterPin(this, copyButton, 11, &D::OnCopyButton);
    RegisterPin(this, fileDropdown, 12, &D::OnFileDropdown);
    RegisterPin<D>(this, commandListIn, 13, nullptr);
    RegisterPin(this, patchCommandsIn, 14, &D::OnPatchCommandsIn);
    RegisterPin<D>(this, commandListOut, 15, nullptr);
    channelList.SetAndNotifyAll(kChannelList);
}

// SetAndNotifyAll reaches the attached widgets but not this pin's own delegates, so OnProgramOut
// does not write the value straight back.
void CPatchSelDecorator::OnProgramIn() { programOut.SetAndNotifyAll(programIn.GetValue()); }
void CPatchSelDecorator::OnProgramNameIn() { programNameOut.SetAndNotifyAll(programNameIn.GetValue()); }
void CPatchSelDecorator::OnProgramNamesListIn() { namesListOut.SetAndNotifyAll(namesListIn.GetValue()); }
void CPatchSelDecorator::OnMidiChannelIn() { channelOut.SetAndNotifyAll(midiChannelIn.GetValue()); }
void CPatchSelDecorator::OnPatchCommandsIn() { commandListOut.SetAndNotifyAll(commandListIn.GetValue()); }
void CPatchSelDecorator::OnProgramOut() { programIn.SetValue(programOut.Get()); }
void CPatchSelDecorator::OnProgramNameOut() { programNameIn.SetValue(programNameOut.Get()); }
void CPatchSelDecorator::OnChannelOut() { midiChannelIn.SetValue(channelOut.Get()); }

void CPatchSelDecorator::OnIncrement() {
    const bool now = increment.GetValue();
    // Steps on release, when the value goes from true to false, and stops at 127. Set, unlike
    // SetAndNotifyAll, lets OnProgramOut run: from program 5, programOut takes 6 and OnProgramOut
    // hands 6 to programIn.
    if (lastIncrement && !now && programIn.GetValue() < 127)
        programOut.Set(programIn.GetValue() + 1, nullptr);
    lastIncrement = now;
}

void CPatchSelDecorator::OnDecrement() {
    const bool now = decrement.GetValue();
    if (lastDecrement && !now && programIn.GetValue() > 0)
        programOut.Set(programIn.GetValue() - 1, nullptr);
    lastDecrement = now;
}

void CPatchSelDecorator::OnCopyButton() {
    // Attaching the pin also calls this handler, possibly with the button up, so nothing is sent
    // without an editor view.
    if (copyButton.GetValue() || GetEditorView() == nullptr)
        return;
    // The return to 0 ends the pulse, so that sending the same command later is a change of value
    // again and not an equal write that tells nobody.
    patchCommandsIn.SetValue(1);
    patchCommandsIn.SetValue(0);
}

void CPatchSelDecorator::OnFileDropdown() {
    patchCommandsIn.SetValue(fileDropdown.Get());
    patchCommandsIn.SetValue(0);
}

CVisualOb* CreatePatchSelDecorator(Module_Info*) { return new CPatchSelDecorator(); }
