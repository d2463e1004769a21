// MIDI outputs on the real engine: message lengths from the status byte,
// two-run messages, fan-out to every wired input.
#include "engine/midi_output.h"

#include <gtest/gtest.h>

#include <vector>

#include "catalogue/interface_object.h"
#include "engine/ug_container.h"
#include "testing/module_bench.h"
#include "tests/engine/test_modules.h"

namespace {

// Sends its script of messages on its first process call.
class MidiSender : public ug_base {
public:
    MidiSender() { SetProcessFunction(&MidiSender::Process); }
    ug_base* Create() override { return new MidiSender(); }
    void ListPins(PlugDescriptionList& list) override {
        list.push_back(new InterfaceObject(&out, PinValueType::MidiOut, u"MIDI Out", 1, DT_MIDI, u"", u"", 0));
    }
    // The sent flag makes the script go out once, however many process calls a run makes; without
    // it later blocks would send it again and the event counts would be off.
    void Process(int, int) noexcept {
        if (sent)
            return;
        sent = true;
        for (const auto& m : shortMessages)
            out.Send(m);
        // One six-byte message split into two runs of three; the receiver must get it as a single
        // event, with run2 following run1 directly.
        const uint8_t run1[] = {0xF0, 0x7E, 0x7F};
        const uint8_t run2[] = {0x09, 0x01, 0xF7};
        if (sendSysex)
            out.SendBytes(9, run1, 3, run2, 3);
    }

    midi_output out;
    // Must be filled after Create and before Run, since the script is read only on the first
    // process call.
    std::vector<ShortMidiMessage> shortMessages;
    bool sendSysex = false;
    bool sent = false;
};

} // namespace

TEST(MidiOutput, LengthFollowsTheStatusByte) {
    ModuleBench bench({.subBlockSize = 32});
    auto& sender = bench.Create<MidiSender>();
    // Each entry starts with its time and ends with the packed bytes, status lowest: 0x0305C1
    // unpacks to C1, 05, 03, and the 03 is dropped because a program change has two bytes.
    sender.shortMessages = {
        {1, 0, 0x0305C1},   // program change: 2 bytes
        {2, 0, 0x0040D2},   // channel pressure: 2 bytes
        {3, 0, 0x647F90},   // note-on: 3 bytes
        {4, 0, 0x001020F2}, // song position: 1 byte
        {5, 0, 0x00007BB0}, // controller: 3 bytes
        {6, 0, 0x000000FE}, // active sensing: 1 byte
    };
    sender.sendSysex = true;
    bench.Run(32);
    const auto& events = bench.Events(0);
    const std::vector<std::vector<uint8_t>> expected = {
        {0xC1, 0x05},
        {0xD2, 0x40},
        {0x90, 0x7F, 0x64},
        {0xF2},
        {0xB0, 0x7B, 0x00},
        {0xFE},
        {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
    };
    // Stops the test on a mismatch, because the loop below indexes events by the expected count.
    ASSERT_EQ(events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events[i].type, UET_EVENT_MIDI);
        EXPECT_EQ(events[i].bytes, expected[i]) << i;
    }
    EXPECT_EQ(events[0].time, 1u);
    // Index 6 is the two-run message, sent at time 9 after the six short ones.
    EXPECT_EQ(events[6].time, 9u);
}

TEST(MidiOutput, EveryWiredInputReceivesTheMessage) {
    ModuleBench bench({.subBlockSize = 32});
    auto& sender = bench.Create<MidiSender>();
    sender.shortMessages = {{7, 0, 0x647F90}};
    auto* extra = new RecordingModule();
    extra->SetSortOrder(-1);
    bench.Container().AddModule(extra);
    bench.Master().RegisterWithNewHandle(extra);
    extra->CreatePlugsFromPinList();
    extra->OnPlugsCreated();
    // The bench already listens to plug 0, so this adds a second listener, on input 2 of the extra
    // module.
    ug_base::ConnectPlugs(sender.GetPlug(0), extra->GetPlug(2));
    bench.Run(32);
    ASSERT_EQ(bench.Events(0).size(), 1u);
    int midi = 0;
    // Other event types may be recorded too, so only MIDI ones are counted; parm1 must give the
    // receiving input, 2.
    for (const auto& h : extra->handled) {
        if (h.type == UET_EVENT_MIDI) {
            ++midi;
            EXPECT_EQ(h.time, 7u);
            EXPECT_EQ(h.parm1, 2);
        }
    }
    EXPECT_EQ(midi, 1);
}

TEST(MidiOutput, WithoutAPlugSendingDoesNothing) {
    // This output was never listed as a pin, so it has no plug and both send calls must return
    // without using one.
    midi_output out;
    out.Send(0, 0x647F90);
    out.SendBytes(0, "\xF0\xF7", 2);
    EXPECT_EQ(out.GetPlug(), nullptr);
}

TEST(ShortMidiMessage, PackKeepsTheFirstThreeBytesAsTheyCame) {
    struct Case {
        const char* what;
        std::vector<uint8_t> message;
        int32_t count;
        int32_t packed;
    };
    // The first byte lands lowest: 90, 3C, 64 packs to 0x643C90. The count decides what is read,
    // not the vector's size, so the 0x55 and 0x66 after the clock tick must not show up.
    const Case cases[] = {
        {"a clock tick: status alone", {0xF8, 0x55, 0x66}, 1, 0x0000F8},
        {"a program change: status and one data byte", {0xC3, 0x05, 0x66}, 2, 0x0005C3},
        {"a note-on", {0x90, 0x3C, 0x64}, 3, 0x643C90},
        {"data bytes with the high bit set stay whole", {0x90, 0xBC, 0xFF}, 3, 0xFFBC90},
        {"a fourth byte is left out", {0xB0, 0x07, 0x7F, 0x99}, 4, 0x7F07B0},
        {"a long message gives its first three", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, 6, 0x7F7EF0},
        {"no bytes", {0x90, 0x3C, 0x64}, 0, 0},
        {"a negative count", {0x90, 0x3C, 0x64}, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShortMidiMessage::Pack(c.message.data(), c.count), c.packed) << c.what;
}
