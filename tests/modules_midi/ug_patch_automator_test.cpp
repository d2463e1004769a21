// "WB Patch Automator": the controller sequences MIDI turns into.
#include "modules/midi/ug_patch_automator.h"
#include "modules/midi/ug_patch_automator_out.h"
#include "catalogue/builtin_pin_tables.h"
#include "catalogue/interface_object.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/modules_midi/midi_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using A = ug_patch_automator;

struct Sent {
    timestamp_t time;
    int32_t id;
    float value;
};

class RecordingPatchManager : public PatchAutomationLink {
public:
    void OnMidiController(timestamp_t time, int32_t id, float value) override { sent.push_back({time, id, value}); }
    void SetProgramFromHost(int32_t program) override { programs.push_back(program); }
    void ResendProgram() override { ++resends; }
    int32_t GetProgramCount() override { return 16; }
    std::vector<Sent> sent;
    std::vector<int32_t> programs;
    int resends = 0;
};

int32_t Id(int32_t type, int32_t number) { return (type << 24) | number; }

struct AutomatorBench {
    ModuleBench bench;
    RecordingPatchManager manager;
    RecordingVoices voices;
    A& automator;
    AutomatorBench() : automator(bench.Create<A>()) { automator.SetLinks(&manager, &voices); }
    // Sends the messages at time 10 and returns what reached the manager.
    std::vector<Sent> Feed(const std::vector<Bytes>& messages) {
        for (const Bytes& m : messages)
            bench.SendMidi(A::PN_MIDI_IN, 10, m);
        bench.Run(100);
        return manager.sent;
    }
};

void ExpectSequence(const std::vector<Sent>& got, const std::vector<std::pair<int32_t, double>>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].id, want[i].first) << i;
        EXPECT_NEAR(got[i].value, want[i].second, 1e-6) << i;
        EXPECT_EQ(got[i].time, 10u);
    }
}

TEST(PatchAutomator, ControllerSequences) {
    struct Case {
        const char* name;
        std::vector<Bytes> midi;
        std::vector<std::pair<int32_t, double>> want;
    };
    const Case cases[] = {
        {"note-on", {{0x90, 60, 100}}, {{Id(20, 60), 1.0}, {Id(19, 60), 0.425}, {Id(21, 60), 100.0 / 127.0}}},
        {"note-on velocity 0", {{0x93, 60, 0}}, {{Id(22, 60), 0.0}, {Id(20, 60), 0.0}}},
        {"note-off", {{0x80, 61, 30}}, {{Id(22, 61), 30.0 / 127.0}, {Id(20, 61), 0.0}}},
        {"key pressure", {{0xA0, 61, 127}}, {{Id(23, 61), 1.0}}},
        {"cc 7", {{0xB0, 7, 127}, {0xB0, 7, 64}}, {{Id(2, 7), 1.0}, {Id(2, 7), 64.0 / 127.0}}},
        {"cc 40 is a plain 7-bit controller", {{0xB0, 40, 127}}, {{Id(2, 40), 1.0}}},
        {"rpn data entry",
         {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 12}, {0xB0, 38, 64}, {0xB0, 6, 13}},
         {{Id(3, 0), 1536.0 / 16383.0}, {Id(3, 0), 1600.0 / 16383.0}, {Id(3, 0), 1728.0 / 16383.0}}},
        {"two parameters keep their own values",
         {{0xB0, 101, 0},
          {0xB0, 100, 1},
          {0xB0, 6, 5},
          {0xB0, 99, 2},
          {0xB0, 98, 3},
          {0xB0, 38, 7},
          {0xB0, 101, 0},
          {0xB0, 100, 1},
          {0xB0, 38, 9}},
         {{Id(3, 1), 640.0 / 16383.0}, {Id(4, 0x103), 7.0 / 16383.0}, {Id(3, 1), 649.0 / 16383.0}}},
        {"data entry without a parameter", {{0xB0, 6, 64}}, {{Id(2, 6), 8192.0 / 16383.0}}},
        {"bender",
         {{0xE0, 0x7F, 0x7F}, {0xE0, 0, 0}, {0xE0, 0, 0x40}},
         {{Id(6, 0), 1.0}, {Id(6, 0), 0.0}, {Id(6, 0), 8192.0 / 16383.0}}},
        {"channel pressure", {{0xD2, 127}}, {{Id(7, 0), 1.0}}},
        {"roland exclusive",
         {{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x7F, 0x41, 0xF7}},
         {{Id(5, 0), 127.0 / 255.0}}},
        // Outside input: data bytes of 0x80 and above, short messages and
        // short system-exclusive messages are ignored.
        {"bad data bytes", {{0x90, 0x80, 100}, {0x90, 60, 0xFF}, {0xB0, 7, 0x80}, {0xE0, 0x80, 0}}, {}},
        {"short messages", {{0x90, 60}, {0xB0}, {0xD0}}, {}},
        {"short exclusive", {{0xF0, 0x41}, {0xF0, 0x00, 0x41}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AutomatorBench b;
        ExpectSequence(b.Feed(c.midi), c.want);
    }
}

TEST(PatchAutomator, AllNotesOffReleasesEveryKey) {
    AutomatorBench b;
    const auto sent = b.Feed({{0xB0, 123, 0}});
    ASSERT_EQ(sent.size(), 257u);
    EXPECT_EQ(sent[0].id, Id(2, 123));
    for (int key = 0; key < 128; ++key) {
        EXPECT_EQ(sent[1 + 2 * key].id, Id(22, key));
        EXPECT_NEAR(sent[1 + 2 * key].value, 64.0 / 127.0, 1e-6);
        EXPECT_EQ(sent[2 + 2 * key].id, Id(20, key));
        EXPECT_EQ(sent[2 + 2 * key].value, 0.0f);
    }
}

TEST(PatchAutomator, ProgramChangesAndKeyStop) {
    AutomatorBench b;
    b.Feed({{0xC0, 3},
            {0xC5, 16},
            {0xC0, 15},
            {0xF0, 0x7F, 0x00, 0x0A, 0x01, 0x00, 60, 0x78, 0xF7},
            {0xF0, 0x7F, 0x00, 0x0A, 0x01, 0x00, 0x90, 0x78, 0xF7}, // key out of range
            {0xF0, 0x7F, 0x00, 0x0A, 0x01, 0x00, 60}});             // too short
    EXPECT_EQ(b.manager.programs, (std::vector<int32_t>{3, 15}));
    EXPECT_EQ(b.voices.calls, (std::vector<std::string>{"StopKey 10 60"}));
    EXPECT_TRUE(b.manager.sent.empty());
}

// Real-time single-note tuning changes the module's own table and sends the
// key's new poly pitch; the non-real-time form and short messages do not.
TEST(PatchAutomator, RealTimeTuningUpdatesPolyPitch) {
    AutomatorBench b;
    // Key 69 to 70 semitones (+1): 70 x 16384 = 0x118000 -> 0x46 0x00 0x00.
    const Bytes realTime = {0xF0, 0x7F, 0x00, 0x08, 0x02, 0x00, 0x01, 69, 0x46, 0x00, 0x00, 0xF7};
    Bytes nonRealTime = realTime;
    nonRealTime[1] = 0x7E;
    const Bytes tooShort = {0xF0, 0x7F, 0x00, 0x08, 0x02, 0x00, 0x02, 69, 0x46, 0x00, 0x00, 0xF7};
    const auto sent = b.Feed({nonRealTime, tooShort, realTime, realTime});
    ASSERT_EQ(sent.size(), 1u); // the second real-time message changes nothing
    EXPECT_EQ(sent[0].id, Id(19, 69));
    EXPECT_NEAR(sent[0].value, 0.5 + 0.1 / 12.0, 1e-6);
    EXPECT_NEAR(b.automator.PolyPitch(69), 0.5 + 0.1 / 12.0, 1e-6);
    EXPECT_NEAR(b.automator.PolyPitch(81), 0.6, 1e-6);
}

} // namespace

namespace {

// "Send All On Patch Change": the patch automator makes the patch manager
// resend the program when it opens, and the automator output then resends
// parameters after program changes.
TEST(PatchAutomator, SendAllOnPatchChange) {
    for (bool sendAll : {false, true}) {
        AutomatorBench b;
        const uint8_t on = sendAll ? 1 : 0;
        b.automator.GetPlug(A::PN_SEND_ALL)->ApplyRawValue(&on, 1); // its value when the engine starts
        b.bench.SetValue(A::PN_SEND_ALL, 0, sendAll);               // and as the pin's value from then on
        b.bench.Run(10);
        EXPECT_EQ(b.manager.resends, sendAll ? 1 : 0);
        EXPECT_EQ(b.automator.SendAllOnPatchChange(), sendAll);

        ModuleBench outBench;
        auto& out = outBench.Create<ug_patch_automator_out>();
        static_cast<AutomatorOutputLink&>(out).SetAutomator(&b.automator); // as the container tells it
        outBench.Run(10);
        out.SendParameterAsMidi(1.0f, Id(2, 9), CString(), true);
        outBench.Run(10);
        EXPECT_EQ(MidiMessages(outBench, ug_patch_automator_out::PN_MIDI_OUT).size(), sendAll ? 1u : 0u);
    }
}

} // namespace

namespace {

// Plugs the engine makes from the type's static pin table reach the module's
// members (the send-all flag, the MIDI outputs).
TEST(PatchAutomator, PlugsFromThePinTableAreBound) {
    ug_patch_automator automator;
    std::vector<std::unique_ptr<InterfaceObject>> pins;
    for (int32_t i = 0; i < kPatchAutomatorDspPins.count; ++i) {
        pins.push_back(std::make_unique<InterfaceObject>(i, kPatchAutomatorDspPins.pins[i]));
        automator.AddPlug(new UPlug(&automator, pins.back().get()));
    }
    automator.OnPlugsCreated();
    const uint8_t on = 1;
    ASSERT_TRUE(automator.GetPlug(A::PN_SEND_ALL)->ApplyRawValue(&on, 1));
    EXPECT_TRUE(automator.SendAllOnPatchChange());
}

} // namespace
