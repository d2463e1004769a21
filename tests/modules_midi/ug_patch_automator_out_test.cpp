// "MIDI Automator Output": the bytes each parameter type sends.
#include "modules/midi/ug_patch_automator_out.h"

#include <gtest/gtest.h>

#include "modules/midi/ug_patch_automator.h"
#include "parameters/container_patch_link.h"
#include "tests/modules_midi/midi_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using O = ug_patch_automator_out;

int32_t Id(int32_t type, int32_t number) { return (type << 24) | number; }

struct OutBench {
    ModuleBench bench;
    O& out;
    explicit OutBench(int16_t channel) : out(bench.Create<O>()) {
        out.SetMidiChannel(channel);
        bench.Run(100);
    }
    std::vector<Bytes> Sent() {
        bench.Run(100);
        return MidiMessages(bench, O::PN_MIDI_OUT);
    }
};

TEST(MidiAutomatorOutput, ParameterMessages) {
    struct Case {
        int16_t channel;
        int32_t id;
        float value;
        std::vector<Bytes> want;
    };
    const Case cases[] = {
        {-1, Id(2, 7), 1.0f, {{0xB0, 0x07, 0x7F}}},
        {-1, Id(2, 7), 64.0f / 127.0f, {{0xB0, 0x07, 64}}},
        {-1, Id(2, 7), 0.5f, {{0xB0, 0x07, 63}}},
        {-1, Id(2, 7), 0.0f, {{0xB0, 0x07, 0}}},
        {3, Id(3, 0), 1.0f, {{0xB3, 0x65, 0x00}, {0xB3, 0x64, 0x00}, {0xB3, 0x06, 0x7F}}},
        {0, Id(4, 0x0123), 1.0f, {{0xB0, 0x63, 0x02}, {0xB0, 0x62, 0x23}, {0xB0, 0x06, 0x7F}}},
        {0, Id(4, 0x0123), 0.5f, {{0xB0, 0x63, 0x02}, {0xB0, 0x62, 0x23}, {0xB0, 0x06, 0x40}}},
        {-1, Id(6, 0), 0.5f, {{0xE0, 0x00, 0x40}}},
        {-1, Id(6, 0), 1.0f, {{0xE0, 0x7F, 0x7F}}},
        {5, Id(7, 0), 1.0f, {{0xD5, 0x7F}}},
        {1, Id(23, 60), 0.5f, {{0xA1, 60, 64}}},
        {1, Id(19, 60), 0.5f, {}}, // no MIDI form
        // A channel outside -1..15 is read as "All": the status keeps its
        // type (16 used to turn a controller into a program change and a
        // bender into 0xF0).
        {16, Id(2, 7), 1.0f, {{0xB0, 0x07, 0x7F}}},
        {16, Id(6, 0), 0.5f, {{0xE0, 0x00, 0x40}}},
        {-2, Id(7, 0), 1.0f, {{0xD0, 0x7F}}},
    };
    for (const Case& c : cases) {
        OutBench b(c.channel);
        b.out.SendParameterAsMidi(c.value, c.id, CString(), false);
        EXPECT_EQ(b.Sent(), c.want) << std::hex << c.id << " at " << c.value;
    }
}

// The patch manager reaches the container's output through its link: a
// parameter's value and a program change leave as MIDI.
TEST(MidiAutomatorOutput, ThePatchManagerSendsThroughTheContainersOutput) {
    OutBench b(2);
    ug_container& container = b.bench.Container();
    container.SetPatchAutomator(nullptr, &b.out);
    ContainerPatchLink link(&container, 0);
    EXPECT_TRUE(link.SendParameterAsMidi(&container, 1.0f, Id(2, 7), CString(), false));
    EXPECT_EQ(b.Sent(), (std::vector<Bytes>{{0xB2, 0x07, 0x7F}}));
    link.SendProgramChangeAsMidi(5);
    EXPECT_EQ(b.Sent(), (std::vector<Bytes>{{0xB2, 0x07, 0x7F}, {0xC2, 5}}));
    container.SetPatchAutomator(nullptr, nullptr);
}

TEST(MidiAutomatorOutput, SysexTemplates) {
    struct Case {
        const char16_t* text;
        float value;
        int32_t channel;
        Bytes want;
    };
    const Case cases[] = {
        {u"F0 41 10 42 12 40 00 7F vv SS F7",
         0.0f,
         0,
         {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}},
        {u"F0 43 1m 7F vv F7", 1.0f, 2, {0xF0, 0x43, 0x12, 0x7F, 0x7F, 0xF7}},
        {u"F0 43 1m 7f vv F7", 1.0f, 2, {0xF0, 0x43, 0x12, 0x7F, 0x7F}}, // "f" skipped: the nibbles shift
        {u"F0 MM LL F7", 1.0f, 0, {0xF0, 0x7F, 0x7F, 0xF7}},
        {u"F0 7", 0.0f, 0, {0xF0}}, // a lone high nibble is not sent
    };
    for (const Case& c : cases) {
        uint8_t out[O::kMaxSysexBytes];
        const int32_t n = O::BuildSysex(c.text, c.value, c.channel, out);
        EXPECT_EQ(Bytes(out, out + n), c.want) << CString(c.text).ToUtf8();
    }
    // At most 64 bytes.
    CString longText;
    for (int i = 0; i < 100; ++i)
        longText += u"12";
    uint8_t out[O::kMaxSysexBytes];
    EXPECT_EQ(O::BuildSysex(longText, 0.0f, 0, out), 64);

    OutBench b(2);
    b.out.SendParameterAsMidi(1.0f, Id(5, 0), u"F0 43 1m 7F vv F7", false);
    EXPECT_EQ(b.Sent(), (std::vector<Bytes>{{0xF0, 0x43, 0x12, 0x7F, 0x7F, 0xF7}}));
    // A template that completes no byte sends no empty message.
    for (const char16_t* text : {u"", u"F", u"xyz"})
        b.out.SendParameterAsMidi(1.0f, Id(5, 0), text, false);
    EXPECT_EQ(b.Sent().size(), 1u);
}

// Controllers keep time order; a resend after a program change waits for the
// patch automator's send-all flag; the program change itself is sent.
TEST(MidiAutomatorOutput, OrderResendAndProgramChange) {
    OutBench b(4);
    const uint32_t t = b.bench.Clock();
    b.out.SendParameterAsMidi(1.0f, Id(2, 1), CString(), false);
    b.out.SendParameterAsMidi(0.0f, Id(2, 2), CString(), false);
    b.out.SendController(t - 1, 3, 0, 1.0f); // earlier than the last one sent
    b.out.SendParameterAsMidi(1.0f, Id(2, 9), CString(), true);
    b.out.SendProgramChange(5);
    EXPECT_EQ(b.Sent(), (std::vector<Bytes>{{0xB4, 1, 0x7F}, {0xB4, 2, 0}, {0xC4, 5}}));

    ug_patch_automator automator;
    b.out.SetPatchAutomator(&automator);
    b.out.SendParameterAsMidi(1.0f, Id(2, 9), CString(), true);
    EXPECT_EQ(b.Sent().size(), 3u); // the flag is clear
}

} // namespace
