// "MIDI Automator Output": turns a container's parameter changes and program
// changes into MIDI (controllers, RPN and NRPN, system-exclusive templates,
// pitch bend, channel and key pressure). It works only when called by the
// container's DSP patch parameters and patch manager.
#pragma once

#include <cstdint>

#include "engine/midi_output.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "platform/classlib/cstring.h"
#include "catalogue/module_descriptor.h"

class ug_patch_automator;

class ug_patch_automator_out : public ug_base, public MidiChannelListener, public AutomatorOutputLink {
public:
    enum Pin { PN_CHANNEL, PN_HIDDEN_INPUT, PN_MIDI_OUT, PN_HIDDEN_OUTPUT, PN_SEND_ALL, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;
    static constexpr int32_t kMaxSysexBytes = 64;

    ug_patch_automator_out();
    ug_base* Create() override { return new ug_patch_automator_out; }
    void ListPins(PlugDescriptionList& list) override;
    int Open() override;

    // Set-up: the container's patch automator (its send-all flag is read).
    void SetPatchAutomator(ug_patch_automator* automator) { patchAutomator_ = automator; }
    void SetAutomator(ug_base* automator) override;
    // [audio] (and [gui] in the container's Open) -1 all, 0..15 channels 1..16;
    // any other number (a stored or host-set channel) is read as -1, so the
    // status byte keeps its message type.
    void SetMidiChannel(int32_t channel) override {
        channel_ = static_cast<int16_t>(channel >= -1 && channel <= 15 ? channel : -1);
    }
    // [audio] AutomatorOutputLink.
    void SendParameterAsMidi(float value, int32_t controllerId, const CString& sysexTemplate, bool resending) override;
    void SendProgramChange(int32_t program) override;
    void SendController(timestamp_t time, int16_t controller, uint16_t number, float value);

    // The bytes of a system-exclusive template at a value on a channel (at
    // most kMaxSysexBytes); returns the count.
    static int32_t BuildSysex(const CString& text, float value, int32_t channel, uint8_t* out);

private:
    void SendControllerPair(timestamp_t time, int32_t controller, int32_t value);
    int32_t Channel() const { return channel_ < 0 ? 0 : channel_; }
    void SendShort(timestamp_t time, int32_t status, int32_t d1, int32_t d2 = 0);

    ug_patch_automator* patchAutomator_ = nullptr;
    midi_output midiOut_;
    timestamp_t lastSentTime_ = 0;
    uint8_t hiddenInput_ = 0;
    midi_output hiddenOutput_;
    int16_t channel_ = -1;
    // "Channel" and "Send All On Patch Change" are not read: the channel
    // comes from SetMidiChannel and the flag from the patch automator.
    int16_t channelPlaceholder_ = 0;
    bool sendAllPlaceholder_ = false;
};

inline constexpr ModulePin ug_patch_automator_out::kPins[] = {
    {PN_CHANNEL, Bind<&ug_patch_automator_out::channelPlaceholder_>, u"Channel", kPinIn, DT_ENUM, u"0",
     kMidiChannelList, IO_NON_LINEAR | IO_IGNORE_PROGRAM_CHANGE, u"MIDI Channel selection"},
    {PN_HIDDEN_INPUT, Bind<&ug_patch_automator_out::hiddenInput_>, u"Hidden Input", kPinIn, DT_MIDI, u"0"},
    {PN_MIDI_OUT, Bind<&ug_patch_automator_out::midiOut_>, u"MIDI Out", kPinOut, DT_MIDI},
    {PN_HIDDEN_OUTPUT, Bind<&ug_patch_automator_out::hiddenOutput_>, u"Hidden Output", kPinOut, DT_MIDI, u"0", u"",
     IO_PRIVATE},
    {PN_SEND_ALL, Bind<&ug_patch_automator_out::sendAllPlaceholder_>, u"Send All On Patch Change", kPinIn, DT_BOOL,
     u"0", u"", IO_MINIMISED},
};
WB_CHECK_PIN_TABLE(ug_patch_automator_out::kPins, ug_patch_automator_out::kPinCount);
inline constexpr ModuleDescriptor ug_patch_automator_out::kType{"MIDI Automator Output", 491, 32829, MTF_CARRIED_BIT3,
                                                                kPins};
