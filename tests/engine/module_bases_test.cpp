// The shared module bases: panel controls' MIDI-automation pins and the MIDI
// device's one call per message.
#include <gtest/gtest.h>

#include <cstring>

#include "catalogue/interface_object.h"
#include "engine/dsp_helpers.h"
#include "engine/midi_output.h"
#include "engine/ug_control.h"
#include "engine/ug_midi_device.h"
#include "testing/module_bench.h"

namespace {

// Keeps a copy of every message with the clock at its arrival; the two vectors grow together, so
// one index serves both.
class MidiRecorder : public ug_midi_device {
public:
    ug_base* Create() override { return new MidiRecorder(); }
    void OnMidi(int32_t size, const uint8_t* bytes) override {
        messages.emplace_back(bytes, bytes + size);
        times.push_back(GetClock());
    }
    std::vector<std::vector<uint8_t>> messages;
    std::vector<uint32_t> times;
};

TEST(MidiDevice, ShortMessagesComeInlineAndSysexFromTheHeapCopy) {
    ModuleBench bench({.subBlockSize = 32});
    auto& m = bench.Create<MidiRecorder>();
    std::vector<uint8_t> sysex(20);
    // Builds F0, then the data bytes 1 to 18, then F7; all the data stays below 0x80, so no byte
    // inside looks like a status.
    for (size_t i = 0; i < sysex.size(); ++i)
        sysex[i] = static_cast<uint8_t>(i == 0 ? 0xF0 : (i == 19 ? 0xF7 : i));
    // With blocks of 32 samples, time 5 falls in the first block and time 40 in the second, so the
    // run of 64 covers both.
    bench.SendMidi(1, 5, {0x90, 60, 100});
    bench.SendMidi(1, 40, sysex);
    // The channel becomes 4 at time 3, before either message. The note-on with status 0x90 must
    // still arrive, so the base class stores the channel but does not filter by it.
    bench.SetValue(0, 3, int32_t{4}); // channel pin
    bench.Run(64);
    ASSERT_EQ(m.messages.size(), 2u);
    EXPECT_EQ(m.messages[0], (std::vector<uint8_t>{0x90, 60, 100}));
    EXPECT_EQ(m.times[0], 5u);
    EXPECT_EQ(m.messages[1], sysex);
    EXPECT_EQ(m.times[1], 40u);
    EXPECT_EQ(m.midiChannel, 4);
    EXPECT_TRUE(bench.IsAsleep()); // it works on events only
}

// Passes every message on, one sample later.
class MidiThru : public ug_midi_device {
public:
    ug_base* Create() override { return new MidiThru(); }
    void ListPins(PlugDescriptionList& list) override {
        // The base pins come first, Channel as 0 and MIDI In as 1, which makes the output plug 2;
        // the test below relies on that index.
        ug_midi_device::ListPins(list);
        list.push_back(new InterfaceObject(&out, PinValueType::MidiOut, u"MIDI Out", 1, DT_MIDI, u"", u"", 0));
    }
    // Send times are absolute clock values, so a message handled at 7 leaves stamped 8.
    void OnMidi(int32_t size, const uint8_t* bytes) override { out.SendBytes(GetClock() + 1, bytes, size); }
    midi_output out;
};

TEST(MidiDevice, MidiOutputLearnsItsPlugWhenWiredAndReachesTheInputs) {
    ModuleBench bench({.subBlockSize = 32});
    auto& m = bench.Create<MidiThru>();
    // Creating the module in the bench is enough to bind the output to its plug; no message has
    // been sent yet.
    EXPECT_EQ(m.out.GetPlug(), m.GetPlug(2));
    bench.SendMidi(1, 7, {0xB0, 7, 100});
    bench.Run(32);
    EXPECT_EQ(bench.Midi(2), (std::vector<std::pair<uint32_t, std::vector<uint8_t>>>{{8, {0xB0, 7, 100}}}));
}

TEST(MidiDevice, ListsChannelAndMidiIn) {
    ug_midi_device d;
    EXPECT_EQ(d.midiChannel, -1);
    PlugDescriptionList list;
    d.ListPins(list);
    // Guards the indexing of list[0] and list[1] below.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->NameRef().Compare(u"Channel"), 0);
    EXPECT_EQ(list[0]->Flags(), IO_NON_LINEAR | IO_IGNORE_PROGRAM_CHANGE);
    // The description points straight at the member, which is how a pin value reaches the field
    // without code in the module.
    EXPECT_EQ(list[0]->GetStorage(), &d.midiChannel);
    EXPECT_EQ(list[1]->NameRef().Compare(u"MIDI In"), 0);
    EXPECT_EQ(list[1]->Datatype(), DT_MIDI);
    // The list holds raw pointers to descriptions made by ListPins, so they have to be deleted
    // explicitly.
    DeletePlugDescriptionList(list);
}

TEST(ControlBase, FreshInstanceAndItsPins) {
    ug_control c;
    EXPECT_EQ(c.midiControllerId, -1);
    EXPECT_EQ(c.midiNrpn, 0);
    EXPECT_FALSE(c.ignoreProgramChange);
    PlugDescriptionList list;
    c.ListPins(list);
    struct Row {
        const char16_t* name;
        int32_t direction;
        int32_t datatype;
        const char16_t* def;
        int32_t flags;
        const void* storage; // null: a placeholder no one reads
    };
    // Row order is pin order: the controller ID is pin 3, ignore program change pin 4 and NRPN pin
    // 5, the indices the next test sets values on.
    const Row rows[] = {
        {u"Channel", 0, DT_ENUM, u"-1", IO_NON_LINEAR | IO_IGNORE_PROGRAM_CHANGE | IO_PRIVATE, nullptr},
        {u"MIDI In", 0, DT_MIDI, u"0", IO_PRIVATE, nullptr},
        {u"MIDI Out", 1, DT_MIDI, u"", IO_PRIVATE, nullptr},
        {u"MIDI Controller ID", 0, DT_ENUM, u"-1", IO_NON_LINEAR | IO_PRIVATE, &c.midiControllerId},
        {u"Ignore Program Change", 0, DT_BOOL, u"0", IO_PRIVATE, &c.ignoreProgramChange},
        {u"MIDI NRPN", 0, DT_ENUM, u"0", IO_PRIVATE, &c.midiNrpn},
    };
    ASSERT_EQ(list.size(), std::size(rows));
    for (size_t i = 0; i < list.size(); ++i) {
        const InterfaceObject& d = *list[i];
        EXPECT_EQ(d.NameRef().Compare(rows[i].name), 0) << i;
        EXPECT_EQ(d.GetDirection(), rows[i].direction) << i;
        EXPECT_EQ(d.Datatype(), rows[i].datatype) << i;
        EXPECT_EQ(d.DefaultRef().Compare(rows[i].def), 0) << i;
        EXPECT_EQ(d.Flags(), rows[i].flags) << i;
        // Even a placeholder pin needs a real address to write to, so a null row still demands
        // storage that is not null.
        if (rows[i].storage)
            EXPECT_EQ(d.GetStorage(), rows[i].storage) << i;
        else
            EXPECT_NE(d.GetStorage(), nullptr) << i;
    }
    // The default text -1 of this pin selects the All entry.
    EXPECT_EQ(list[0]->MetadataRef().Compare(u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"), 0);
    EXPECT_EQ(list[3]->MetadataRef().Compare(kControllerNameText), 0);
    EXPECT_EQ(list[5]->MetadataRef().Compare(u"range 0,16255"), 0);
    // No two instances share a variable, not even the placeholders.
    ug_control other;
    // Both instances stay alive while their lists are compared, so equal addresses could only mean
    // shared storage, such as a static placeholder.
    PlugDescriptionList list2;
    other.ListPins(list2);
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_NE(list2[i]->GetStorage(), list[i]->GetStorage()) << i;
    DeletePlugDescriptionList(list);
    DeletePlugDescriptionList(list2);
}

TEST(ControlBase, PinValuesLandInTheFieldsAndTheModuleSleeps) {
    ModuleBench bench({.subBlockSize = 16});
    auto& c = bench.Create<ug_control>();
    // Each pin gets a value different from its default, -1, false and 0, so a field left untouched
    // would fail the checks.
    bench.SetValue(3, 4, int32_t{7});
    bench.SetValue(4, 4, true);
    bench.SetValue(5, 9, int32_t{300});
    // Three blocks of 16: the last value arrives at time 9 in the first block, which leaves two
    // blocks without events for the module to fall asleep.
    bench.Run(48);
    EXPECT_EQ(c.midiControllerId, 7);
    EXPECT_TRUE(c.ignoreProgramChange);
    EXPECT_EQ(c.midiNrpn, 300);
    EXPECT_TRUE(bench.IsAsleep());
}

} // namespace
