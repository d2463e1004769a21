// "MIDI Monitor" and "Monitor": the "prnt" lines they send to the panel.
#include "modules/utility/ug_monitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "types/conversions.h"
#include "core/cug.h"
#include "testing/module_bench.h"

namespace {

// The texts of the "prnt" messages among the captured messages, checking each
// message's framing (payload = int32 n, then n UTF-16 characters).
std::vector<std::string> Prints(const std::vector<CapturedMessage>& messages, int32_t handle) {
    std::vector<std::string> texts;
    for (const auto& m : messages) {
        if (m.id != FourCharCode("prnt"))
            continue;
        EXPECT_EQ(m.handle, handle);
        int32_t n = 0;
        EXPECT_GE(m.payload.size(), 4u);
        std::memcpy(&n, m.payload.data(), 4);
        EXPECT_EQ(m.payload.size(), 4u + 2u * static_cast<size_t>(n));
        std::string text;
        for (int32_t i = 0; i < n; ++i) {
            char16_t c;
            std::memcpy(&c, m.payload.data() + 4 + 2 * i, 2);
            text += static_cast<char>(c);
        }
        texts.push_back(text);
    }
    return texts;
}

std::string MidiMonitorLine(uint32_t time, std::vector<uint8_t> bytes, float rate = 44100.0f) {
    ModuleBench bench({rate, 96});
    auto& m = bench.Create<ug_midi_monitor>();
    bench.SendMidi(ug_midi_monitor::PN_MIDI_IN, time, bytes);
    bench.Run(static_cast<int>(time) + 200, 512);
    const auto texts = Prints(bench.TakeGuiMessages(), m.GetHandle());
    EXPECT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts.front(), "Sound ON");
    return texts.size() == 2 ? texts[1] : std::string();
}

TEST(MidiMonitor, DecodesEveryKindOfMessage) {
    struct Case {
        uint32_t time;
        std::vector<uint8_t> bytes;
        std::string line;
    };
    const std::string wrap = "\n" + std::string(28, ' ');
    const Case cases[] = {
        {66150, {0x90, 60, 100}, "0:01+22050 C 1 Note On  ( 60,100)\n"},
        {0, {0x91, 60, 0}, "0:00+00000 C 2 Note Off ( 60,  0)\n"},
        {5, {0x8F, 1, 2}, "0:00+00005 C16 Note Off (  1,  2)\n"},
        {0, {0xA0, 64, 9}, "0:00+00000 C 1 Poly After-touch (64, 9)\n"},
        {0, {0xB0, 7, 100}, "0:00+00000 C 1 CC7 100 - Volume\n"},
        {0, {0xB0, 3, 5}, "0:00+00000 C 1 CC3 5 3\n"},
        {0, {0xB0, 200, 5}, "0:00+00000 C 1 Cntlr: ILEGAL CNTRLR\n"},
        {0, {0xC0, 0}, "0:00+00000 C 1 Prg change (  1)\n"},
        {0, {0xD0, 42}, "0:00+00000 C 1 Channel Pressure ( 42)\n"},
        {0, {0xE0, 0x00, 0x40}, "0:00+00000 C 1 Bender (000) 0.000\n"},
        {0, {0xE0, 0x7F, 0x7F}, "0:00+00000 C 1 Bender (8191) 1.000\n"},
        {0, {0xE0, 0x00, 0x00}, "0:00+00000 C 1 Bender (-8192) -1.000\n"},
        {0, {0xF8}, "0:00+00000 CLOCK\n"},
        {0, {0xFA}, "0:00+00000 CLOCK - Start\n"},
        {0, {0xFB}, "0:00+00000 CLOCK - Continue\n"},
        {0, {0xFC}, "0:00+00000 CLOCK - Stop\n"},
        {0, {0xFE}, "0:00+00000 SYSTEM (fe)\n"},
        {0, {0x00, 0, 0}, "0:00+00000 C 1 Zeros bytes!\n"},
        {0, {0x35, 1, 2}, "0:00+00000 C 6 Byte = 30 01 02\n"},
        {2646000, {0xF8}, "1:00+00000 CLOCK\n"},
        {0, {0xF0, 1, 2, 0xF7}, "0:00+00000 SX F0 01 02 F7\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MidiMonitorLine(c.time, c.bytes), c.line) << c.line;
}

// A line longer than 40 characters is broken once, after 40 characters; one
// of exactly 40 stays whole.
TEST(MidiMonitor, WrapsLongLines) {
    std::vector<uint8_t> sysex(25, 0x11);
    sysex[0] = 0xF0;
    std::string body = "0:00+00000 SX F0";
    for (int i = 1; i < 20; ++i)
        body += " 11";
    body += "...";
    const std::string expected = body.substr(0, 40) + "\n" + std::string(28, ' ') + body.substr(40) + "\n";
    EXPECT_EQ(MidiMonitorLine(0, sysex), expected);

    // "0:00+00000 SX F0 11 11 11 11 11 11 11 11" is 40 characters.
    std::vector<uint8_t> nine(9, 0x11);
    nine[0] = 0xF0;
    EXPECT_EQ(MidiMonitorLine(0, nine), "0:00+00000 SX F0 11 11 11 11 11 11 11 11\n");
}

// ---- Monitor ----------------------------------------------------------------

using M = ug_monitor;

class CountingMonitor : public ug_monitor {
public:
    ug_base* Create() override { return new CountingMonitor; }
    int stalls = 0;

protected:
    void Stall(int milliseconds) override {
        EXPECT_EQ(milliseconds, 300);
        ++stalls;
    }
};

bool Contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The signal passes through unchanged, its stream states included.
TEST(Monitor, PassesSignalAndStatesThrough) {
    ModuleBench bench;
    bench.Create<ug_monitor>();
    bench.SetAudio(M::PN_SIGNAL_IN, 0, 0.25f);
    bench.SetAudioStream(M::PN_SIGNAL_IN, 300, [](uint32_t t) { return static_cast<float>(t) * 1e-4f; });
    bench.SetAudio(M::PN_SIGNAL_IN, 600, -0.5f);
    bench.Run(900, 128);
    const auto& out = bench.Audio(M::PN_SIGNAL_OUT);
    EXPECT_EQ(out[0], 0.25f);
    EXPECT_EQ(out[299], 0.25f);
    EXPECT_EQ(out[450], 450 * 1e-4f);
    EXPECT_EQ(out[899], -0.5f);
    const auto states = bench.States(M::PN_SIGNAL_OUT);
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0], std::make_pair(0u, ST_STATIC));
    EXPECT_EQ(states[1], std::make_pair(300u, ST_RUN));
    EXPECT_EQ(states[2], std::make_pair(600u, ST_STATIC));
    EXPECT_FALSE(bench.IsAsleep());
}

// The stream-state checks, from the printed texts.
TEST(Monitor, ChecksStatesAgainstSamples) {
    ModuleBench bench;
    auto& m = bench.Create<ug_monitor>();
    bench.SetAudio(M::PN_SIGNAL_IN, 0, 0.5f);   // announced, and a change: fine
    bench.SetAudio(M::PN_SIGNAL_IN, 200, 0.5f); // announced without change
    bench.Run(400, 100);
    auto texts = Prints(bench.TakeGuiMessages(), m.GetHandle());
    EXPECT_EQ(texts[0], "Open");
    EXPECT_TRUE(Contains(texts, "0:00+00000 "));
    EXPECT_TRUE(Contains(texts, "Inp ST_STATIC.   5 V"));
    EXPECT_TRUE(Contains(texts, "0:00+00200 "));
    EXPECT_TRUE(Contains(texts, "Unnesc ST_STATIC. Input 5.00 V ->  5.00 V"));
    for (const auto& t : texts)
        EXPECT_EQ(t.find("Stat-ERR"), std::string::npos) << t;

    // A value that changes while the input is not running: the source's
    // block is changed behind the engine's back and the pass-through run.
    float* block = m.GetPlug(M::PN_SIGNAL_IN)->GetSamplePtr();
    block[10] = 0.125f;
    m.PassThrough(0, 20);
    texts = Prints(bench.TakeGuiMessages(), m.GetHandle());
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "0:00+00410 ");
    EXPECT_EQ(texts[1], "Stat-ERR. Input 5.0000 V -> 1.2500 V");
    EXPECT_EQ(texts[2], "0:00+00411 ");
    EXPECT_EQ(texts[3], "Stat-ERR. Input 1.2500 V -> 5.0000 V");
    EXPECT_EQ(bench.Audio(M::PN_SIGNAL_OUT).size(), 400u);
}

// A monitor whose input has reported no state when it first processes says
// so once.
TEST(Monitor, ReportsMissingStartStateOnce) {
    ModuleBench bench;
    auto& m = bench.Create<ug_monitor>();
    bench.Run(0, 96); // opens the engine; the start state is still pending
    bench.TakeGuiMessages();
    m.PassThrough(0, 10);
    m.PassThrough(10, 10);
    const auto texts = Prints(bench.TakeGuiMessages(), m.GetHandle());
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Inp Status ERR. No Status received at startup.");
}

// Periodic readings: every print period, only when the value changed.
TEST(Monitor, PeriodicPrints) {
    ModuleBench bench;
    auto& m = bench.Create<ug_monitor>();
    bench.SetValue(M::PN_PRINT_STAT_CHANGES, 0, false);
    bench.SetValue(M::PN_PRINT_TIME, 0, 0.5);
    bench.SetAudio(M::PN_SIGNAL_IN, 0, 0.5f);
    bench.SetAudio(M::PN_SIGNAL_IN, 50000, 0.25f);
    bench.Run(100000, 512);
    auto texts = Prints(bench.TakeGuiMessages(), m.GetHandle());
    std::vector<std::string> volts;
    for (const auto& t : texts)
        if (t.find("Volts") != std::string::npos)
            volts.push_back(t);
    ASSERT_EQ(volts.size(), 2u);
    EXPECT_EQ(volts[0], "5.000000 Volts\n");
    EXPECT_EQ(volts[1], "2.500000 Volts\n");

    // Denormal count: a line only when the count moved.
    ModuleBench b2;
    auto& m2 = b2.Create<ug_monitor>();
    b2.SetValue(M::PN_PRINT_STAT_CHANGES, 0, false);
    b2.SetValue(M::PN_DISP_MODE, 0, int32_t{M::DM_DENORMAL_COUNT});
    b2.SetValue(M::PN_PRINT_TIME, 0, 0.5);
    float tiny;
    const uint32_t bits = 1;
    std::memcpy(&tiny, &bits, 4);
    b2.SetAudioStream(M::PN_SIGNAL_IN, 0, [tiny](uint32_t t) { return t == 10 || t == 11 ? tiny : 0.0f; });
    b2.Run(70000, 512);
    EXPECT_EQ(m2.DenormalCount(), 2);
    std::vector<std::string> counts;
    for (const auto& t : Prints(b2.TakeGuiMessages(), m2.GetHandle()))
        if (t.find("Denormals") != std::string::npos)
            counts.push_back(t);
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0], "2 Denormals\n");
}

// A "Print Time" whose period in samples passes the largest count (or is not
// a number) prints no reading within the run and the signal passes.
TEST(Monitor, PrintTimesBeyondTheCountPrintNothing) {
    for (const double seconds :
         {65536.0, 1e300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), -5.0}) {
        SCOPED_TRACE(seconds);
        ModuleBench bench;
        auto& m = bench.Create<ug_monitor>();
        bench.SetValue(M::PN_PRINT_STAT_CHANGES, 0, false);
        bench.SetValue(M::PN_PRINT_TIME, 0, seconds);
        bench.SetAudio(M::PN_SIGNAL_IN, 0, 0.5f);
        bench.Run(5000, 512);
        for (const auto& t : Prints(bench.TakeGuiMessages(), m.GetHandle()))
            EXPECT_EQ(t.find("Volts"), std::string::npos) << t;
    }
}

// A shown state change asks the panel to refresh; the tick (every tenth of
// a second) asks again while the shown state moves on, ST_STATIC falling
// back to ST_STOP one tick later.
TEST(Monitor, RefreshTicks) {
    ModuleBench bench;
    auto& m = bench.Create<ug_monitor>();
    CUG document;
    m.SetDocumentModule(&document);
    auto refreshes = [&bench] {
        int n = 0;
        for (const auto& msg : bench.TakeGuiMessages())
            n += msg.id == FourCharCode("refr");
        return n;
    };
    struct Step {
        int until;
        int refreshes;
    };
    // Ticks at 4410, 8820, 13230; the GUI handles each refresh between steps.
    const Step steps[] = {{4000, 1}, {6000, 1}, {9000, 1}, {14000, 0}};
    for (const Step& step : steps) {
        bench.Run(step.until - static_cast<int>(bench.Clock()), 256);
        EXPECT_EQ(refreshes(), step.refreshes) << step.until;
        document.SetRefreshMark(false);
    }
}

TEST(Monitor, MidiLinesAndOverloadTest) {
    ModuleBench bench;
    auto& m = bench.Create<CountingMonitor>();
    bench.SendMidi(M::PN_MIDI_IN, 100, {0x91, 60, 0});
    bench.SendMidi(M::PN_MIDI_IN, 100, {0xB0, 7, 100});
    bench.SendMidi(M::PN_MIDI_IN, 100, {0xA0, 3, 1});
    bench.SendMidi(M::PN_MIDI_IN, 100, {0xC0, 0});
    bench.SendMidi(M::PN_MIDI_IN, 100, {0xE0, 5, 64});
    std::vector<uint8_t> sysex(12, 0x22);
    sysex[0] = 0xF0;
    bench.SendMidi(M::PN_MIDI_IN, 100, sysex);
    bench.SetValue(M::PN_OVERLOAD_TEST, 200, true);
    bench.SetValue(M::PN_OVERLOAD_TEST, 300, false);
    bench.Run(400, 100);
    EXPECT_EQ(m.stalls, 1);
    auto texts = Prints(bench.TakeGuiMessages(), m.GetHandle());
    EXPECT_TRUE(Contains(texts, "0:00+00100 Note Off ( 60,  0)\n"));
    EXPECT_TRUE(Contains(texts, "0:00+00100 Control (7 - Volume 0x64 )\n"));
    EXPECT_TRUE(Contains(texts, "0:00+00100 Patern (3)\n"));
    EXPECT_TRUE(Contains(texts, "0:00+00100 Prg change (  0)\n"));
    EXPECT_TRUE(Contains(texts, "0:00+00100 Bender (  5)\n"));
    EXPECT_TRUE(Contains(texts, "0:00+00100 SYSEX F0 22 22 22 22 22 22 22 22 22...\n"));
}

} // namespace
