// "MIDI In", "MIDI Out" and "MIDI Adder2": MIDI into, out of and between parts
// of the module graph. All three work on events only.
#pragma once

#include <cstdint>

#include "engine/midi_output.h"
#include "engine/midi_ring_buffer.h"
#include "engine/ug_base.h"
#include "engine/ug_midi_device.h"
#include "catalogue/module_descriptor.h"

// Emits on "MIDI Data" the messages an outside source queued for it, each in
// the sub-block that contains its time; sent times never decrease.
class ug_midi_in : public ug_base {
public:
    enum Pin { PN_MIDI_DATA, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;
    static constexpr int32_t kRingBytes = 1024;

    ug_midi_in();
    ug_base* Create() override { return new ug_midi_in; }
    void ListPins(PlugDescriptionList& list) override;
    // [audio] Sends the due messages, then runs the base step.
    void RunSubBlock(int offset, int count) noexcept override;
    // [audio] Queues one message; false (dropped) when the ring has no
    // room for it, so unread messages are never overwritten.
    bool QueueMidi(timestamp_t time, const uint8_t* bytes, int32_t count);

private:
    midi_output midiData_;
    MidiRingBuffer ring_{kRingBytes};
};

inline constexpr ModulePin ug_midi_in::kPins[] = {
    {PN_MIDI_DATA, Bind<&ug_midi_in::midiData_>, u"MIDI Data", kPinOut, DT_MIDI},
};
WB_CHECK_PIN_TABLE(ug_midi_in::kPins, ug_midi_in::kPinCount);
inline constexpr ModuleDescriptor ug_midi_in::kType{"MIDI In", 416, 292, MTF_STRUCTURE_VIEW, kPins};

// An end point: MIDI that reaches it has no effect.
class ug_midi_out : public ug_base {
public:
    enum Pin { PN_MIDI_IN, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;
    ug_midi_out();
    ug_base* Create() override { return new ug_midi_out; }
    void ListPins(PlugDescriptionList& list) override;
    virtual void OnMidi(int32_t /*size*/, const uint8_t* /*bytes*/) {}

private:
    uint8_t midiIn_ = 0;
};

inline constexpr ModulePin ug_midi_out::kPins[] = {
    {PN_MIDI_IN, Bind<&ug_midi_out::midiIn_>, u"MIDI In", kPinIn, DT_MIDI, u"0"},
};
WB_CHECK_PIN_TABLE(ug_midi_out::kPins, ug_midi_out::kPinCount);
inline constexpr ModuleDescriptor ug_midi_out::kType{"MIDI Out", 430, 292, MTF_STRUCTURE_VIEW, kPins};

// Passes the messages of all its "In" wires to "Out", unchanged and at their
// own times.
class ug_adder_midi : public ug_midi_device {
public:
    enum Pin { PN_OUT, PN_IN, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;

    ug_adder_midi() = default;
    ug_base* Create() override { return new ug_adder_midi; }
    void ListPins(PlugDescriptionList& list) override;
    // [audio]
    void OnMidi(int32_t size, const uint8_t* bytes) override;

private:
    uint8_t in_ = 0;
    midi_output out_;
};

inline constexpr ModulePin ug_adder_midi::kPins[] = {
    {PN_OUT, Bind<&ug_adder_midi::out_>, u"Out", kPinOut, DT_MIDI},
    {PN_IN, Bind<&ug_adder_midi::in_>, u"In", kPinIn, DT_MIDI, u"", u"", IO_ADDER_INPUT},
};
WB_CHECK_PIN_TABLE(ug_adder_midi::kPins, ug_adder_midi::kPinCount);
inline constexpr ModuleDescriptor ug_adder_midi::kType{"MIDI Adder2", 474, 32829, MTF_CARRIED_BIT3, kPins};
