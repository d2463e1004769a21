// "WB Patch Automator": the hidden module of a container with a patch manager
// that turns the container's MIDI into controller values (ControllerId, value
// 0..1) for the patch manager, passes program changes on, and keeps its own
// tuning table so that retuned keys update their poly pitch.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/dsp_helpers.h"
#include "engine/midi_output.h"
#include "engine/ug_container.h"
#include "engine/ug_midi_device.h"
#include "engine/midi_tuning.h"
#include "modules/midi/voice_links.h"
#include "catalogue/module_descriptor.h"

class ug_patch_automator : public ug_midi_device, public hasMidiTuning, public MidiChannelListener {
public:
    // Pin ids of the static pin table.
    enum Pin { PN_CHANNEL, PN_MIDI_IN, PN_MIDI_OUT, PN_HIDDEN_OUTPUT, PN_SEND_ALL, kPinCount };
    static const ModulePin kPins[];
    static constexpr uint16_t kNone = 0xFFFF;

    ug_patch_automator();
    static ug_base* CreateInstance() { return new ug_patch_automator; }
    ug_base* Create() override { return new ug_patch_automator; }
    // The five pins of the static table, bound to the members (the table is
    // what the catalogue registers; this list serves tests and lookups by
    // name).
    void ListPins(PlugDescriptionList& list) override;
    void BindHostControl(int32_t pinIndex, UPlug* plug) override;
    // Binds every plug to its member, also when the engine made the plugs
    // from the type's pin table without asking BindHostControl.
    void OnPlugsCreated() override;
    // Engine start: sizes the data-entry store, takes the container's patch
    // manager and voices unless links were set, and resends the program when
    // "Send All On Patch Change" is set.
    int Open() override;
    // [audio]
    void OnMidi(int32_t size, const uint8_t* bytes) override;
    // The container's channel (-1 all): at Open and for every "setc". It
    // filters nothing; it is kept for the module's channel pin.
    void SetMidiChannel(int32_t channel) override { midiChannel = static_cast<int16_t>(channel); }
    // The change operation of the module's own tuning table.
    void OnTuningChanged(timestamp_t time, int32_t key, int32_t value);
    void OnKeyTuningChanged(timestamp_t time, int key, int32_t value) override { OnTuningChanged(time, key, value); }

    // [gui] Set-up, before the engine runs: the program count the
    // plug-in reports to the host; program changes at or above it are ignored.
    void SetProgramCount(int32_t count) { managerLink_.SetProgramCount(count); }
    int32_t GetProgramCount() { return managerLink_.GetProgramCount(); }
    // Set-up: links other than the container's patch manager and voices.
    void SetLinks(PatchAutomationLink* patch, VoiceAllocatorLink* voices) {
        patchLink_ = patch;
        voiceLink_ = voices;
    }
    bool SendAllOnPatchChange() const { return sendAllOnPatchChange_; }
    float PolyPitch(int32_t key) const;

private:
    void Send(int32_t type, int32_t number, float value);
    void OnController(int32_t c, int32_t v);
    void OnSysex(int32_t size, const uint8_t* bytes);
    // Index of the data-entry store: a selected NRPN, else the RPN + 0x4000,
    // else (nothing selected) 0x8000.
    int32_t DataEntryIndex() const;

    bool sendAllOnPatchChange_ = false;
    midi_output midiOut_;
    midi_output hiddenOutput_;
    MidiValue14 controllerValues_[32];
    MidiValue14 rpn_{kNone};
    MidiValue14 nrpn_{kNone};
    // The last 14-bit data-entry value per parameter (see DataEntryIndex);
    // allocated at Open so that MIDI never allocates.
    std::unique_ptr<uint16_t[]> dataEntry_;
    PatchAutomationLink* patchLink_ = nullptr;
    VoiceAllocatorLink* voiceLink_ = nullptr;
    DspPatchManagerLink managerLink_;
    ContainerVoiceLink containerVoices_;
};

inline constexpr ModulePin ug_patch_automator::kPins[] = {
    {PN_CHANNEL, Bind<&ug_patch_automator::midiChannel>, u"Channel", kPinIn, DT_ENUM, u"", kMidiChannelList,
     IO_NON_LINEAR | IO_IGNORE_PROGRAM_CHANGE | IO_PRIVATE},
    {PN_MIDI_IN, Bind<&ug_patch_automator::midiIn>, u"MIDI In", kPinIn, DT_MIDI, u"0"},
    {PN_MIDI_OUT, Bind<&ug_patch_automator::midiOut_>, u"MIDI Out", kPinOut, DT_MIDI},
    {PN_HIDDEN_OUTPUT, Bind<&ug_patch_automator::hiddenOutput_>, u"Hidden Output", kPinOut, DT_MIDI, u"0", u"",
     IO_PRIVATE},
    {PN_SEND_ALL, Bind<&ug_patch_automator::sendAllOnPatchChange_>, u"Send All On Patch Change", kPinIn, DT_BOOL, u"0",
     u"", IO_MINIMISED},
};
WB_CHECK_PIN_TABLE(ug_patch_automator::kPins, ug_patch_automator::kPinCount);
