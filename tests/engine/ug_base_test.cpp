// Module instances on the real engine: process calls cut at event times,
// values in place before events, sleeping and waking, suspension.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "types/conversions.h"
#include "engine/ug_container.h"
#include "testing/module_bench.h"
#include "testing/thread_roles.h"
#include "tests/engine/test_modules.h"

namespace {

using Call = RecordingModule::Call;

bool operator==(const Call& a, const Call& b) {
    return a.clock == b.clock && a.offset == b.offset && a.count == b.count;
}

TEST(UgBaseRunSubBlock, ProcessCallsAreCutExactlyAtEventTimes) {
    ModuleBench bench({.subBlockSize = 32});
    auto& m = bench.Create<RecordingModule>();
    bench.SetValue(0, 10, 1.0f);
    bench.SetValue(1, 10, 2.0f);
    bench.SetValue(0, 45, 3.0f);
    bench.Run(64);
    // The defaults arrive at 0; then 10 and 45 cut the calls.
    std::vector<Call> expected{{0, 0, 10}, {10, 10, 22}, {32, 0, 13}, {45, 13, 19}};
    ASSERT_EQ(m.calls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(m.calls[i] == expected[i])
            << i << ": " << m.calls[i].clock << " " << m.calls[i].offset << " " << m.calls[i].count;
    EXPECT_EQ(m.value, 3.0f);
    EXPECT_EQ(m.other, 2.0f);
}

// Keeps, for every sample it has processed, the value its pin held there,
// and for every MIDI message the number of samples processed before it.
class SampleTraceModule : public ug_base {
public:
    SampleTraceModule() { SetProcessFunction(&SampleTraceModule::Process); }
    ug_base* Create() override { return new SampleTraceModule(); }
    void ListPins(PlugDescriptionList& list) override {
        list.push_back(new InterfaceObject(&value, PinValueType::Float, u"Value", 0, DT_FLOAT, u"0", u"", 0));
        list.push_back(new InterfaceObject(&midiIn, PinValueType::MidiIn, u"MIDI In", 0, DT_MIDI, u"", u"", 0));
    }
    void Process(int offset, int count) noexcept {
        // The clock and the buffer offset must both say where this call is.
        if (count <= 0 || GetClock() != trace.size() || static_cast<uint32_t>(offset) != GetClock() % 32) {
            misplacedCalls.push_back(GetClock());
            if (count <= 0)
                return;
        }
        trace.insert(trace.end(), static_cast<size_t>(count), value);
    }
    void HandleEvent(WirebloomEvent* e) override {
        if (e->eventType == UET_EVENT_MIDI)
            midiAfter.push_back(trace.size());
        ug_base::HandleEvent(e);
    }

    float value = 0.0f;
    uint8_t midiIn = 0;
    std::vector<float> trace;
    std::vector<size_t> midiAfter;
    std::vector<timestamp_t> misplacedCalls;
};

// A value and a MIDI message due at sample T reach the module at T: every
// sample before T was processed with the old value and none after it, for T
// at each place of a 32-sample sub-block and on both sides of host blocks of
// 100 samples (which end inside sub-blocks), whether the sender scheduled the
// event well ahead or in the host block that holds it.
TEST(UgBaseRunSubBlock, EventsReachTheModuleAtTheirSampleWhereverTheyFall) {
    struct Case {
        const char* place;
        uint32_t time;
    };
    const Case cases[] = {
        {"first sample", 0},
        {"second sample", 1},
        {"first of a sub-block", 64},
        {"second of a sub-block", 65},
        {"middle of a sub-block", 80},
        {"last of a sub-block", 95},
        {"last of a host block, mid sub-block", 99},
        {"first of a host block, mid sub-block", 100},
        {"last of a sub-block in the second host block", 127},
        {"first of a sub-block in the second host block", 128},
        {"last of the second host block", 199},
        {"first of the third host block", 200},
    };
    constexpr int kHostBlock = 100;
    constexpr int kSamples = 300;
    for (bool postedAhead : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.place) + (postedAhead ? ", posted ahead" : ", posted in its block"));
            ModuleBench bench({.subBlockSize = 32});
            auto& m = bench.Create<SampleTraceModule>();
            const int holding = static_cast<int>(c.time) / kHostBlock * kHostBlock;
            if (!postedAhead && holding > 0)
                bench.Run(holding, kHostBlock);
            bench.SetValue(0, c.time, 1.0f);
            bench.SendMidi(1, c.time, {0x90, 60, 100});
            bench.Run(postedAhead ? kSamples : kSamples - holding, kHostBlock);

            ASSERT_EQ(m.trace.size(), static_cast<size_t>(kSamples));
            EXPECT_TRUE(m.misplacedCalls.empty()) << "first misplaced call at " << m.misplacedCalls.front();
            const auto changed = std::find(m.trace.begin(), m.trace.end(), 1.0f) - m.trace.begin();
            EXPECT_EQ(changed, c.time) << "the value arrived at another sample";
            EXPECT_EQ(std::count(m.trace.begin() + changed, m.trace.end(), 1.0f), kSamples - changed);
            EXPECT_EQ(m.midiAfter, std::vector<size_t>{c.time}) << "the MIDI arrived at another sample";
        }
    }
}

TEST(UgBaseRunSubBlock, EventAtSubBlockEndRunsAtStartOfNextBeforeAnySample) {
    ModuleBench bench({.subBlockSize = 32});
    auto& m = bench.Create<RecordingModule>();
    bench.SetValue(0, 32, 5.0f);
    bench.Run(32);
    EXPECT_EQ(m.value, 0.0f); // not yet handled
    ASSERT_FALSE(m.calls.empty());
    EXPECT_EQ(m.calls.back().clock + m.calls.back().count, 32u);
    m.calls.clear();
    bench.Run(32);
    ASSERT_FALSE(m.handled.empty());
    EXPECT_EQ(m.handled.back().time, 32u);
    EXPECT_EQ(m.handled.back().value, 5.0f);
    ASSERT_EQ(m.calls.size(), 1u);
    EXPECT_EQ(m.calls[0].clock, 32u); // the whole sub-block runs after the value
    EXPECT_EQ(m.calls[0].count, 32);
}

TEST(UgBaseRunSubBlock, LaterValueOfSamePinAndTimeIsAppliedOnce) {
    ModuleBench bench({.subBlockSize = 32});
    auto& m = bench.Create<RecordingModule>();
    bench.Run(16);
    m.stateChanges.clear();
    // Two values for pin 0 at time 20, posted within one sub-block.
    bench.SetValue(0, 20, 1.0f);
    bench.SetValue(0, 20, 7.0f);
    bench.Run(16);
    EXPECT_EQ(m.value, 7.0f);
    ASSERT_EQ(m.stateChanges.size(), 1u);
    EXPECT_EQ(m.stateChanges[0], (std::pair<timestamp_t, state_type>{20, ST_STATIC}));
    EXPECT_EQ(m.GetPlug(0)->GetState(), ST_STOP); // static is reported once, then stop
}

TEST(UgBaseRunSubBlock, ValueIsInPlaceBeforeMidiEventOfSameTime) {
    ModuleBench bench({.subBlockSize = 32});
    auto& m = bench.Create<RecordingModule>();
    bench.SendMidi(2, 12, {0x90, 60, 100});
    bench.SetValue(0, 12, 4.0f); // posted after the MIDI, due at the same time
    bench.Run(32);
    bool sawMidi = false;
    for (const auto& h : m.handled) {
        if (h.type == UET_EVENT_MIDI) {
            sawMidi = true;
            EXPECT_EQ(h.time, 12u);
            EXPECT_EQ(h.value, 4.0f);
        }
    }
    EXPECT_TRUE(sawMidi);
}

TEST(UgBaseRunSubBlock, TextAndShortBlobValuesArrive) {
    ModuleBench bench({.subBlockSize = 16});
    auto& m = bench.Create<RecordingModule>();
    EXPECT_EQ(m.text.Compare(u"abc"), 0); // the pin default, passed at wiring
    bench.SetValue(4, 3, CString(u"a longer text"));
    bench.SetRaw(3, 5, {1, 2, 3}); // a 3-byte blob travels inline
    bench.Run(16);
    EXPECT_EQ(m.text.Compare(u"a longer text"), 0);
    ASSERT_EQ(m.blob.GetSize(), 3);
    EXPECT_EQ(std::memcmp(m.blob.GetData(), "\1\2\3", 3), 0);
}

TEST(UgBaseSleep, StaticInputWritesOneMoreSubBlockThenLeavesActiveList) {
    ModuleBench bench({.subBlockSize = 16});
    auto& f = bench.Create<FollowerModule>();
    bench.SetAudioStream(0, 0, [](uint32_t t) { return static_cast<float>(t); });
    bench.SetAudio(0, 40, -1.0f); // static from 40
    bench.Run(48);
    EXPECT_FALSE(bench.IsAsleep());
    EXPECT_EQ(f.runs, 48);
    bench.Run(16); // 48..63: the constant is written for a sub-block from 40 up to 56 ...
    bench.Run(16); // ... and the module leaves the list at its next run
    EXPECT_TRUE(bench.IsAsleep());
    const int ranAsleep = f.runs;
    bench.Run(64);
    EXPECT_EQ(f.runs, ranAsleep);
    const auto& out = bench.Audio(1);
    for (size_t t = 40; t < out.size(); ++t)
        ASSERT_EQ(out[t], -1.0f) << t; // the sleeping module's buffer keeps the constant
    EXPECT_EQ(out[39], 39.0f);
    EXPECT_EQ(bench.States(1).back(), (std::pair<uint32_t, state_type>{40, ST_STATIC}));
}

TEST(UgBaseSleep, WokenModuleJoinsAtTheEventTime) {
    ModuleBench bench({.subBlockSize = 16});
    auto& f = bench.Create<FollowerModule>();
    bench.SetAudio(0, 0, 0.25f);
    bench.Run(64);
    ASSERT_TRUE(bench.IsAsleep());
    bench.SetAudioStream(0, 70, [](uint32_t t) { return static_cast<float>(t); });
    bench.Run(32);
    EXPECT_FALSE(bench.IsAsleep());
    EXPECT_EQ(f.GetClock(), 96u);
    const auto& out = bench.Audio(1);
    EXPECT_EQ(out[69], 0.25f);
    EXPECT_EQ(out[70], 70.0f);
    EXPECT_EQ(out[95], 95.0f);
}

// A follower whose constant is written under a countdown rule; `keepAwake`
// stands for what else keeps a module running (a gate it still scans).
class RuledFollower : public FollowerModule {
public:
    explicit RuledFollower(bool belowZero) : belowZero_(belowZero) {}
    void OnPlugStateChange(timestamp_t time, connector* c, state_type s) override {
        FollowerModule::OnPlugStateChange(time, c, s);
        if (s != ST_RUN)
            SetProcessFunction(&RuledFollower::Hold);
    }
    void Hold(int offset, int count) noexcept {
        const CountdownRule rule{.maySleep = !keepAwake, .belowZero = belowZero_};
        if (StaticCountdownRunning(rule)) {
            Stream(offset, count);
            written += count;
        }
        CountdownStatic(count, rule);
    }
    bool keepAwake = false;
    int written = 0;

private:
    bool belowZero_;
};

// In streams and is constant from `from` (sub-blocks of 16): the constant is
// written until the countdown runs out, at zero or only below it, and the
// module sleeps then unless something keeps it awake; once that ends it
// sleeps at its next run.
TEST(UgBaseSleep, CountdownRules) {
    struct Case {
        const char* name;
        uint32_t from;
        bool belowZero;
        bool keepAwake;
        int written;
        bool asleep;
    };
    const Case cases[] = {
        {"runs out at zero", 32, false, false, 16, true},
        {"runs out below zero: one call more", 32, true, false, 32, true},
        {"a stretch that starts mid-block", 40, false, false, 24, true},
        {"below zero from mid-block", 40, true, false, 24, true},
        {"kept awake", 32, false, true, 16, false},
        {"kept awake below zero", 32, true, true, 32, false},
    };
    for (const Case& c : cases) {
        ModuleBench bench({.subBlockSize = 16});
        auto& f = static_cast<RuledFollower&>(bench.Install(new RuledFollower(c.belowZero)));
        f.keepAwake = c.keepAwake;
        bench.SetAudioStream(0, 0, [](uint32_t t) { return static_cast<float>(t); });
        bench.SetAudio(0, c.from, -1.0f);
        bench.Run(128, 16);
        EXPECT_EQ(f.written, c.written) << c.name;
        EXPECT_EQ(bench.IsAsleep(), c.asleep) << c.name;
        const auto& out = bench.Audio(1);
        for (size_t t = c.from; t < c.from + static_cast<uint32_t>(c.written); ++t)
            ASSERT_EQ(out[t], -1.0f) << c.name << " at " << t;
        f.keepAwake = false;
        bench.Run(32, 16);
        EXPECT_TRUE(bench.IsAsleep()) << c.name;
        EXPECT_EQ(f.written, c.written) << c.name;
    }
}

TEST(UgBaseSuspend, SuspendedModuleKeepsOnlyLatestValueDueAtCellStart) {
    ModuleBench bench({.subBlockSize = 16});
    auto& m = bench.Create<RecordingModule>();
    bench.Run(16);
    m.Suspend();
    EXPECT_TRUE(m.GetFlags() & UGF_SUSPENDED);
    bench.SetValue(0, 16, 1.0f);
    bench.SetValue(0, 20, 2.0f);
    bench.SetValue(0, 40, 3.0f);
    bench.Run(48); // the suspended module does not run; its values wait
    int pending = 0;
    for (const WirebloomEvent* e = m.Events().Head(); e; e = EventList::Next(e))
        pending += e->eventType == UET_EVENT_SETPIN ? 1 : 0;
    // Of the values due at or before the cell start (32), only the last (20)
    // stays; the later one (40) stays as well.
    EXPECT_EQ(pending, 2);
    m.handled.clear();
    m.Resume();
    bench.Run(16);
    EXPECT_EQ(m.value, 3.0f);
}

TEST(UgBaseNames, ModuleWithoutDocumentReportsItsClassName) {
    ModuleBench bench({.subBlockSize = 16});
    auto& m = bench.Create<RecordingModule>();
    bench.Run(16);
    EXPECT_EQ(m.GetModuleName().Compare(u"RecordingModule"), 0) << m.GetModuleName().ToUtf8();
    m.ShowMessage(u"went wrong", 0x10);
    auto messages = bench.TakeGuiMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].handle, -4);
    EXPECT_EQ(messages[0].id, FourCharCode("mbox"));
    // Payload: int32 character count, the UTF-16 text, int32 flags.
    const CString expected = m.GetModuleName() + u" : went wrong";
    ASSERT_EQ(messages[0].payload.size(), static_cast<size_t>(2 * expected.GetLength() + 8));
    int32_t count = 0, flags = 0;
    std::memcpy(&count, messages[0].payload.data(), 4);
    std::memcpy(&flags, messages[0].payload.data() + 4 + 2 * count, 4);
    EXPECT_EQ(count, expected.GetLength());
    EXPECT_EQ(flags, 0x10);
}

} // namespace

namespace {

class Deferred : public RecordingModule {
public:
    ug_base* Create() override { return new Deferred(); }
    void Mark() { marks.push_back(GetClock()); }
    std::vector<uint32_t> marks;
};

TEST(UgBaseEvents, FunctionEventCallsTheMemberAtItsTime) {
    ModuleBench bench({.subBlockSize = 16});
    auto& m = bench.Create<Deferred>();
    bench.Run(16);
    m.PostFunctionEvent(20, static_cast<ug_func>(&Deferred::Mark));
    m.PostFunctionEvent(16, static_cast<ug_func>(&Deferred::Mark));
    bench.Run(16);
    EXPECT_EQ(m.marks, (std::vector<uint32_t>{16, 20}));
    EXPECT_EQ(bench.Pin(u"Other"), 1);
    EXPECT_TRUE(m.calls.back().clock == 20 && m.calls.back().count == 12);
}

} // namespace

namespace {

// A value posted for a time the module has already produced (its sender runs
// after it in the sub-block) is applied at the module's clock: the process
// calls never get a negative length or an offset before the buffer.
TEST(UgBaseEvents, LateValueIsDueAtTheModuleClock) {
    for (uint32_t late : {0u, 10u, 31u}) {
        SCOPED_TRACE(late);
        ModuleBench bench({.subBlockSize = 16});
        auto& m = bench.Create<RecordingModule>();
        bench.Run(32);
        m.calls.clear();
        m.handled.clear();
        const float v = 6.0f;
        m.PostPinData(late, 0, DT_FLOAT, &v, 4);
        bench.Run(16);
        ASSERT_EQ(m.calls.size(), 1u);
        EXPECT_TRUE(m.calls[0] == (Call{32, 0, 16}))
            << m.calls[0].clock << " " << m.calls[0].offset << " " << m.calls[0].count;
        ASSERT_FALSE(m.handled.empty());
        EXPECT_EQ(m.handled[0].time, 32u);
        EXPECT_EQ(m.handled[0].value, 6.0f);
        EXPECT_EQ(m.GetClock(), 48u);
    }
}

// ---- settling ----------------------------------------------------------------

// Out follows In with a leak of one half per sample; it has settled once it
// is within 1e-3 of a constant In, and then holds In. With `recheck`, the
// first check that fails asks for the next one that many samples later.
class Ringer : public ug_base {
public:
    Ringer(ug_base::SettleOptions options, uint32_t firstCheck, bool hold, uint32_t recheck = 0)
        : firstCheck_(firstCheck), recheck_(recheck) {
        WatchSettling(&Ringer::Settled, hold ? &Ringer::Hold : nullptr, {1}, options);
        SetProcessFunction(&Ringer::Ring);
    }
    ug_base* Create() override { return new Ringer({}, 0, true); }
    void ListPins(PlugDescriptionList& list) override {
        list.push_back(new InterfaceObject(nullptr, PinValueType::SampleBlockPointer, u"In", 0, DT_AUDIO, u"0", u"", 0,
                                           u"", reinterpret_cast<USampBlock**>(&in_)));
        list.push_back(new InterfaceObject(nullptr, PinValueType::SampleBlockPointer, u"Out", 1, DT_AUDIO, u"", u"", 0,
                                           u"", reinterpret_cast<USampBlock**>(&out_)));
    }
    void OnPlugStateChange(timestamp_t time, connector*, state_type) override {
        GetPlug(1)->TransmitState(time, ST_RUN);
        SetProcessFunction(&Ringer::Ring);
        Unsettle(firstCheck_);
    }
    void Ring(int offset, int count) noexcept {
        for (int i = offset; i < offset + count; ++i)
            out_[i] = y_ = in_[i] + (y_ - in_[i]) * 0.5f;
    }
    void Hold(int offset, int count) noexcept {
        std::fill(out_ + offset, out_ + offset + count, y_);
        CountdownSettled(count);
    }
    bool Settled() {
        checks.push_back(GetClock());
        const float x = GetPlug(0)->GetValue();
        if (GetPlug(0)->GetState() == ST_RUN || std::fabs(y_ - x) >= 1e-3f) {
            if (recheck_ != 0 && checks.size() == 1)
                RecheckSettlingAfter(recheck_);
            return false;
        }
        y_ = x;
        return true;
    }

    std::vector<timestamp_t> checks;

private:
    uint32_t firstCheck_;
    uint32_t recheck_;
    float* in_ = nullptr;
    float* out_ = nullptr;
    float y_ = 0.0f;
};

// Every "period" samples from `first` up to `last`, after the checks in
// `before`.
std::vector<timestamp_t> Checks(timestamp_t first, timestamp_t period, timestamp_t last,
                                std::vector<timestamp_t> before = {}) {
    std::vector<timestamp_t> out = std::move(before);
    for (timestamp_t t = first; t <= last; t += period)
        out.push_back(t);
    return out;
}

// In streams zeros and is 1 from 32 (sub-blocks of 16). The distance to In
// halves each sample: 1/1024 is not yet settled, 1/4096 is.
TEST(UgBaseSettling, ChecksEachPeriodHoldsOneSubBlockThenSleeps) {
    struct Case {
        const char* name;
        ug_base::SettleOptions options;
        uint32_t firstCheck;
        bool hold;
        std::vector<timestamp_t> checks;
        uint32_t stop;        // ST_STOP on Out
        uint32_t recheck = 0; // asked for by the first failed check
    };
    const Case cases[] = {
        // Settles at 44; held 44..63, the countdown runs out in the stretch 48..63.
        {"hold", {.period = 4}, 0, true, Checks(0, 4, 44), 64},
        {"stop at stretch start", {.period = 4, .stopAfterCount = false}, 0, true, Checks(0, 4, 44), 48},
        // 1/1024 at 42 passes: the checks come 6 samples after the change.
        {"first check late", {.period = 4}, 6, true, Checks(6, 4, 42), 64},
        {"no hold", {.period = 4}, 0, false, Checks(0, 4, 44), 44},
        // The check at 0 asks for one 2 samples later; the period follows.
        {"one recheck asked for", {.period = 4}, 0, true, Checks(2, 4, 42, {0}), 64, 2},
        // Settles at 44100; the countdown runs out in the stretch 44112..44127.
        {"period of one second", {}, 0, true, {0, 44100}, 44128},
    };
    for (const Case& c : cases) {
        ModuleBench bench({.sampleRate = 44100.0f, .subBlockSize = 16});
        auto& r = static_cast<Ringer&>(bench.Install(new Ringer(c.options, c.firstCheck, c.hold, c.recheck)));
        bench.SetAudioStream(0, 0, [](uint32_t) { return 0.0f; });
        bench.SetAudio(0, 32, 1.0f);
        bench.Run(static_cast<int>(c.stop) + 64, 64);
        EXPECT_EQ(r.checks, c.checks) << c.name;
        EXPECT_TRUE(bench.IsAsleep()) << c.name;
        EXPECT_TRUE(r.IsSettled()) << c.name;
        EXPECT_EQ(bench.States(1).back(), (std::pair<uint32_t, state_type>{c.stop, ST_STATIC})) << c.name;
        if (c.hold) {
            const auto& out = bench.Audio(1);
            for (size_t t = c.checks.back(); t < out.size(); ++t)
                ASSERT_EQ(out[t], 1.0f) << c.name << " at " << t;
        }
    }
}

// A change wakes a settled module: the checks start again from the change,
// and a second change while it is still unsettled adds no second series.
TEST(UgBaseSettling, ChangeAfterSettlingStartsTheChecksAgain) {
    ModuleBench bench({.sampleRate = 44100.0f, .subBlockSize = 16});
    auto& r = static_cast<Ringer&>(bench.Install(new Ringer({.period = 4}, 0, true)));
    bench.SetAudio(0, 32, 1.0f);
    bench.SetAudio(0, 200, 0.5f);
    bench.SetAudio(0, 201, 0.25f);
    bench.Run(400, 64);
    ASSERT_TRUE(bench.IsAsleep());
    const std::vector<timestamp_t> want = {0, 32, 36, 40, 44, 200, 204, 208, 212};
    EXPECT_EQ(r.checks, want);
    EXPECT_EQ(bench.Audio(1)[399], 0.25f);
}

#if !defined(NDEBUG) || defined(WB_THREAD_ROLE_CHECKS)
// The block runner checks its thread: engine code reached from the GUI side
// (an idle step, a settings call) that runs a module's blocks stops there
// instead of racing the audio thread.
TEST(UgBaseRunSubBlockDeathTest, RunsOnlyOnTheAudioThread) {
    ModuleBench bench({.subBlockSize = 32});
    auto& m = bench.Create<RecordingModule>();
    EXPECT_DEATH(OnGuiSide([&] { m.RunSubBlock(0, 8); }), "RunSubBlock must run on the audio thread");
    EXPECT_DEATH(OnGuiSide([&] { m.RunLanes(0, 8, 4); }), "RunLanes must run on the audio thread");
}
#endif

} // namespace
