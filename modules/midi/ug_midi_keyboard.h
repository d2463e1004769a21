// "KeyBoard", DSP side: turns the key presses and releases that the panel
// keyboard reports (UI notifications 3 and 4 with the note number) into
// note-ons (velocity 90) and note-offs (velocity 64) on "MIDI Out", on the
// chosen channel, in the order the keys moved. It sleeps between
// notifications.
// [audio]
#pragma once

#include <cstdint>
#include <vector>

#include "engine/midi_output.h"
#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

class ug_midi_keyboard : public ug_base {
public:
    enum Pin { PN_CHANNEL, PN_MIDI_OUT, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;
    enum UiCode : int32_t { kKeyDown = 3, kKeyUp = 4 };
    // Room for every key going down and up between two send steps; when it
    // is full the pending messages are sent at once, so the list never grows
    // on the audio thread.
    static constexpr size_t kPendingReserve = 256;

    ug_midi_keyboard();
    ug_base* Create() override { return new ug_midi_keyboard; }
    void ListPins(PlugDescriptionList& list) override;
    // [audio] 3 key down, 4 key up (a negative note is ignored).
    void OnUiNotify(int32_t code, int32_t value) override;
    // Process function: sends the pending messages, then sleeps.
    void SendPending(int offset, int count) noexcept;

private:
    void Queue(int32_t status, int32_t note, int32_t velocity);
    void SendQueued();

    std::vector<int32_t> pending_; // packed short messages
    midi_output midiOut_;
    int16_t channel_ = 0; // 0..15 for channels 1..16
};

inline constexpr ModulePin ug_midi_keyboard::kPins[] = {
    {PN_CHANNEL, Bind<&ug_midi_keyboard::channel_>, u"Channel", kPinIn, DT_ENUM, u"0",
     u"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", IO_NON_LINEAR | IO_IGNORE_PROGRAM_CHANGE, u"MIDI Channel"},
    {PN_MIDI_OUT, Bind<&ug_midi_keyboard::midiOut_>, u"MIDI Out", kPinOut, DT_MIDI},
};
WB_CHECK_PIN_TABLE(ug_midi_keyboard::kPins, ug_midi_keyboard::kPinCount);
inline constexpr ModuleDescriptor ug_midi_keyboard::kType{"KeyBoard", 464, 32828, MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW,
                                                          kPins};
