// Voice allocation: scripted note sequences against a voice list whose voices
// are clones of voice 0, the hold pedal, mono priorities, pending notes and
// their retry, tuning messages and the note-source clash.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "types/conversions.h"
#include "engine/ug_container.h"
#include "engine/voice_list.h"
#include "engine/wb_audio_master.h"
#include "testing/test_dsp_application.h"
#include "tests/engine/voice_test_modules.h"

namespace {

class TestVoiceList : public VoiceList {
public:
    ug_base* GetExistingParameterSetter() override { return setter; }
    void OnVoiceStart(timestamp_t time, int key, bool newVoice, bool retrigger) override {
        starts.emplace_back(time, key, newVoice, retrigger);
    }
    RecordingVoiceSetter* setter = nullptr;
    std::vector<std::tuple<timestamp_t, int, bool, bool>> starts;
};

// A voice list of `polyphony + reserve` cloned voices, open on a master.
struct VoiceRig {
    VoiceRig(int polyphony, int reserve) {
        master.SetSubBlockSize(32);
        root.SetAudioMaster(&master);
        master.AttachRootContainer(&root);
        auto* source = new TestNoteSource();
        source->SetAudioMaster(&master);
        source->list = &list;
        list.GetVoice(0)->AddModule(source);
        list.SetPolyphony(polyphony);
        list.SetPolyphonyReserve(reserve);
        list.CreateVoices();
        setter.SetAudioMaster(&master);
        list.setter = &setter;
        for (int i = 0; i < list.GetVoiceCount(); ++i)
            list.GetVoice(i)->Open(&master);
    }
    TestNoteSource* Source(const Voice* v) const { return static_cast<TestNoteSource*>(v->noteSource); }
    int Number(const Voice* v) const { return v ? v->voiceNumber : -1; }
    // The voice that plays the key in state 1, -1 when none.
    int VoiceOf(int key) const {
        for (int i = 0; i < list.GetVoiceCount(); ++i) {
            const Voice* v = list.GetVoice(i);
            if (v->state == Voice::kActive && v->key == key && v->releaseTime != kVoiceFree)
                return i;
        }
        return -1;
    }
    // Every note-on a voice's note source got was handed to it before, at
    // its sample, with its key and velocity, and no other note was.
    void ExpectNotesHandedOver() const {
        auto notes = [](const std::vector<TestNoteSource::Seen>& events) {
            std::vector<std::tuple<timestamp_t, int32_t, int32_t>> found;
            for (const auto& e : events) {
                if (e.type == UET_NOTE_ON)
                    found.emplace_back(e.time, e.parm2, e.parm3);
            }
            return found;
        };
        for (int i = 0; i < list.GetVoiceCount(); ++i) {
            const TestNoteSource* source = Source(list.GetVoice(i));
            EXPECT_EQ(notes(source->handed), notes(source->All())) << "voice " << i;
        }
    }
    int CountInState(int32_t state) const {
        int n = 0;
        for (int i = 0; i < list.GetVoiceCount(); ++i)
            n += list.GetVoice(i)->state == state;
        return n;
    }

    TestDspApplication app;
    WbAudioMaster master{&app};
    ug_container root;
    TestVoiceList list;
    RecordingVoiceSetter setter;
};

TEST(VoiceLimits, PolyphonyAndReserveAreCappedAndMakeTheVoiceCount) {
    VoiceRig rig(8, 3);
    EXPECT_EQ(rig.list.GetVoiceCount(), 11);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(rig.list.GetVoice(i)->voiceNumber, i);
        EXPECT_NE(rig.list.GetVoice(i)->noteSource, nullptr);
    }
    TestVoiceList list;
    list.SetPolyphony(200);
    list.SetPolyphonyReserve(50);
    EXPECT_EQ(list.GetPolyphony(), 128);
    EXPECT_EQ(list.GetPolyphonyReserve(), 32);
}

// The 9th held note: which voice is stolen and where the new note sounds. The
// notes start at 0, and around the times where a 32-bit clock would turn
// negative (2^31: the held notes straddle it) or wrap (2^32: the second
// release falls exactly on it).
TEST(VoiceStealing, NinthNoteStealsEarliestReleasedElseOldestAndSoundsOnAReserveVoice) {
    struct Case {
        const char* name;
        std::vector<int> released; // keys released (in order) after all eight are held
        int stolenKey;
    };
    const Case cases[] = {
        {"all held: the oldest", {}, 60},
        {"released ones: the earliest released", {65, 62}, 65},
    };
    for (const timestamp_t start : {timestamp_t{0}, (timestamp_t{1} << 31) - 4, (timestamp_t{1} << 32) - 9})
        for (const Case& c : cases) {
            SCOPED_TRACE(start);
            VoiceRig rig(8, 3);
            timestamp_t t = start;
            for (int k = 60; k < 68; ++k)
                ASSERT_NE(rig.list.NoteOn(t++, k, 100, VoiceList::kSoftSteal, -1), nullptr) << c.name;
            for (int k : c.released)
                rig.list.NoteOff(t++, k, 0.5f, false, 0);
            const int stolen = rig.VoiceOf(c.stolenKey);
            ASSERT_GE(stolen, 0) << c.name;
            Voice* v = rig.list.NoteOn(t, 70, 90, VoiceList::kSoftSteal, -1);
            ASSERT_NE(v, nullptr) << c.name;
            EXPECT_EQ(v->state, Voice::kActive);
            EXPECT_EQ(v->key, 70);
            EXPECT_NE(v->voiceNumber, stolen);
            EXPECT_EQ(rig.list.GetVoice(stolen)->state, Voice::kStopping) << c.name;
            EXPECT_EQ(rig.list.GetVoice(stolen)->releaseTime, t);
            // The stolen voice was told: a note-off for its key, "VoiceActive" and "Gate" 0.
            const auto seen = rig.Source(rig.list.GetVoice(stolen))->All();
            EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const auto& s) {
                return s.type == UET_NOTE_OFF && s.parm2 == c.stolenKey && s.time == t;
            })) << c.name;
            const auto calls = rig.setter.For(stolen);
            EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                                    [&](const auto& k) { return k.what == 'A' && k.value == 0.0f; }));
            EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                                    [&](const auto& k) { return k.what == 'G' && k.value == 0.0f; }));
            // The new note: its tuning entry, key and velocity.
            const auto news = rig.Source(v)->All();
            ASSERT_FALSE(news.empty());
            EXPECT_EQ(news.back().type, UET_NOTE_ON);
            EXPECT_EQ(news.back().parm1, 70 * 16384);
            EXPECT_EQ(news.back().parm2, 70);
            EXPECT_EQ(news.back().parm3, 90);
            EXPECT_EQ(rig.list.GetPendingVelocity(70), 0);
        }
}

TEST(VoiceStealing, WithAllVoicesBusyAndAReserveTheNoteWaitsAndNothingIsStolen) {
    VoiceRig rig(2, 1);
    ASSERT_EQ(rig.list.GetVoiceCount(), 3);
    rig.list.NoteOn(0, 60, 100, VoiceList::kSoftSteal, -1);
    rig.list.NoteOn(1, 61, 100, VoiceList::kSoftSteal, -1);
    ASSERT_NE(rig.list.NoteOn(2, 62, 100, VoiceList::kSoftSteal, -1), nullptr); // steals 60 onto the reserve
    EXPECT_EQ(rig.CountInState(Voice::kStopping), 1);
    EXPECT_EQ(rig.list.NoteOn(3, 63, 80, VoiceList::kSoftSteal, -1), nullptr);
    EXPECT_EQ(rig.list.GetPendingVelocity(63), 80);
    EXPECT_EQ(rig.CountInState(Voice::kStopping), 1);
    EXPECT_GE(rig.VoiceOf(61), 0);
    EXPECT_GE(rig.VoiceOf(62), 0);
}

// A module that stopped its voice's sound for good at a sample frees the
// voice once its note is released, unless a note struck there or later took
// the voice already (a note of a sub-block takes its voice before the
// module runs there: a note of the same key reuses the voice): that note
// keeps it.
TEST(VoiceStealing, AVoiceFreedWhereItsSoundStoppedKeepsANoteStruckFromThere) {
    const struct {
        timestamp_t stoppedAt;
        bool kept;
    } cases[] = {{100, true}, {90, true}, {101, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("stopped at " + std::to_string(c.stoppedAt));
        VoiceRig rig(1, 0);
        ASSERT_EQ(rig.list.GetVoiceCount(), 1);
        rig.list.NoteOn(0, 60, 100, VoiceList::kSoftSteal, -1);
        const int v = rig.VoiceOf(60);
        ASSERT_GE(v, 0);
        ug_base* module = rig.list.GetVoice(v)->noteSource;
        rig.list.NoteOff(5, 60, 0.0f, false, 0);
        ASSERT_EQ(rig.Number(rig.list.NoteOn(100, 60, 80, VoiceList::kSoftSteal, -1)), v);
        rig.list.NoteOff(110, 60, 0.0f, false, 0);
        rig.list.FreeVoiceOf(module, c.stoppedAt);
        EXPECT_EQ(rig.list.GetVoice(v)->key, c.kept ? 60 : 0);
        EXPECT_EQ(rig.list.GetVoice(v)->releaseTime == kVoiceFree, !c.kept);
    }
}

// What a voice plays is known to voice 0's module that leads it: a file it
// takes at a sample (a step event there) stops the voices' notes on another
// file, as each voice finds when it runs there, after the notes of its
// sub-block took their voices. Before a note, the list has the lead take
// what is due by the note's sample, and asks each released voice whether
// its sound has ended by then.
class TestFileLead : public ug_base {
public:
    TestFileLead() {
        SetFlag(UGF_LEADS_VOICES);
        SetProcessFunction(&ug_base::SleepWhenIdle);
    }
    ug_base* Create() override { return new TestFileLead(); }
    bool HandlesAhead(const WirebloomEvent& e) const override {
        return e.eventType == UET_CALL_FUNCTION && e.function == static_cast<ug_func>(&TestFileLead::Take);
    }
    // `file` is taken at `at` (a step posted there).
    void TakeAt(timestamp_t at, char file) {
        asked = file;
        PostFunctionEvent(at, static_cast<ug_func>(&TestFileLead::Take));
    }
    void Take() { takes.push_back({GetClock(), asked}); }

    struct Taken {
        timestamp_t at;
        char file;
    };
    std::vector<Taken> takes;
    char asked = 0;
};

// A voice's module playing `file` since its note's start, which it has run
// (its clock stands past it): the note ends at the first take of another
// file from its clock on.
class TestFileVoice : public ug_base {
public:
    ug_base* Create() override { return new TestFileVoice(); }
    bool NoteEndedBy(timestamp_t noteOn, timestamp_t time) const override {
        if (noteOn >= GetClock() || time < GetClock())
            return false;
        return std::any_of(lead->takes.begin(), lead->takes.end(), [&](const TestFileLead::Taken& t) {
            return t.at >= GetClock() && t.at <= time && t.file != file;
        });
    }
    const TestFileLead* lead = nullptr;
    char file = 'a';
};

// One voice, its note (on file a) struck at `noteAt` and released 10
// later (or held); both modules have run up to 64, where the sub-block
// holding the take starts.
struct LeadRig {
    explicit LeadRig(timestamp_t noteAt = 0, bool released = true) {
        master.SetSubBlockSize(32);
        root.SetAudioMaster(&master);
        master.AttachRootContainer(&root);
        auto* source = new TestNoteSource();
        source->list = &list;
        lead = new TestFileLead();
        voice = new TestFileVoice();
        voice->lead = lead;
        for (ug_base* m : {static_cast<ug_base*>(source), static_cast<ug_base*>(lead), static_cast<ug_base*>(voice)}) {
            m->SetAudioMaster(&master);
            list.GetVoice(0)->AddModule(m);
        }
        list.SetPolyphony(1);
        list.SetPolyphonyReserve(0);
        list.CreateVoices();
        list.GetVoice(0)->Open(&master);
        list.NoteOn(noteAt, 60, 100, VoiceList::kSoftSteal, -1);
        if (released)
            list.NoteOff(noteAt + 10, 60, 0.5f, false, 0);
        lead->SetClock(64);
        voice->SetClock(64);
    }
    TestDspApplication app;
    WbAudioMaster master{&app};
    ug_container root;
    TestVoiceList list;
    TestFileLead* lead = nullptr;
    TestFileVoice* voice = nullptr;
};

TEST(VoiceLeads, ANoteTakesAVoiceWhoseFileTheLeadReplacesByItsSample) {
    struct Case {
        const char* name;
        timestamp_t takeAt; // the step's sample
        char file;          // what it takes
        timestamp_t noteAt;
        bool free;
    };
    const Case cases[] = {
        {"a note the sample before the start", 100, 'b', 99, false},
        {"a note at the start", 100, 'b', 100, true},
        {"a note the sample after", 100, 'b', 101, true},
        {"the file played taken again", 100, 'a', 101, false},
        {"a late file, not taken yet (its step later)", 200, 'b', 101, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LeadRig rig;
        rig.lead->TakeAt(c.takeAt, c.file);
        Voice* v = rig.list.NoteOn(c.noteAt, 64, 90, VoiceList::kSoftSteal, -1);
        EXPECT_EQ(v != nullptr, c.free);
        // The lead took what was due by the note, at its own sample, and
        // nothing later; its clock stands where it ran to.
        const size_t due = c.takeAt <= c.noteAt ? 1 : 0;
        ASSERT_EQ(rig.lead->takes.size(), due);
        if (due > 0) {
            EXPECT_EQ(rig.lead->takes[0].at, c.takeAt);
        }
        EXPECT_EQ(rig.lead->GetClock(), 64u);
        EXPECT_EQ(rig.lead->Events().Tail()->timeStamp == c.takeAt, due == 0);
    }
}

// The voice must be released, and the module must have run its note's
// start: a held note, or one struck where the module has not run yet (its
// state is the note before's), takes no note's voice.
TEST(VoiceLeads, AHeldNoteOrOneTheModuleHasNotStartedKeepsItsVoice) {
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held" : "struck at 70, after the module's clock");
        LeadRig rig(held ? 0 : 70, !held);
        rig.lead->TakeAt(100, 'b');
        EXPECT_EQ(rig.list.NoteOn(101, 64, 90, VoiceList::kSoftSteal, -1), nullptr);
        EXPECT_EQ(rig.lead->takes.size(), 1u);
    }
}

TEST(VoiceStealing, WithoutReserveTheNoteWaitsUntilTheStolenVoiceSuspends) {
    VoiceRig rig(4, 0);
    ASSERT_EQ(rig.list.GetVoiceCount(), 4);
    for (int k = 0; k < 4; ++k)
        rig.list.NoteOn(static_cast<uint32_t>(k), 60 + k, 100, VoiceList::kSoftSteal, -1);
    EXPECT_EQ(rig.list.NoteOn(10, 72, 99, VoiceList::kSoftSteal, -1), nullptr);
    EXPECT_EQ(rig.list.GetPendingVelocity(72), 99);
    const int stolen = [&] {
        for (int i = 0; i < 4; ++i) {
            if (rig.list.GetVoice(i)->state == Voice::kStopping)
                return i;
        }
        return -1;
    }();
    ASSERT_GE(stolen, 0);
    EXPECT_EQ(rig.list.GetVoice(stolen)->key, 60); // the oldest

    // The voice monitor reports silence: the voice goes idle and a retry is
    // posted to voice 0's note source at the sub-block end.
    rig.master.ProcessBlock(40);
    const uint32_t subBlockEnd = rig.master.SubBlockEnd();
    rig.list.GetVoice(stolen)->Suspend(40);
    EXPECT_EQ(rig.list.GetVoice(stolen)->state, Voice::kIdle);
    rig.master.ProcessBlock(64);
    const auto seen = rig.Source(rig.list.GetVoice(0))->seen;
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                            [&](const auto& s) { return s.type == UET_RETRY_NOTES && s.time == subBlockEnd; }));
    EXPECT_EQ(rig.list.GetPendingVelocity(72), 0);
    EXPECT_EQ(rig.VoiceOf(72), stolen);
    rig.ExpectNotesHandedOver();
}

TEST(VoiceStealing, RepeatedKeyByAllocationMode) {
    struct Case {
        int32_t mode;
        bool sameVoice;
        int32_t oldState;
        bool oldNoteOff;
        uint32_t oldStopAt; // time of the old voice's "VoiceActive" 0, or 0 when none
    };
    const Case cases[] = {
        {VoiceList::kSoftSteal, true, Voice::kActive, false, 0},
        {VoiceList::kHardSteal, false, Voice::kStopping, true, 11}, // both notes at 10: stopped at 11
        {VoiceList::kOverlap, false, Voice::kActive, true, 0},
    };
    for (const Case& c : cases) {
        VoiceRig rig(8, 3);
        Voice* first = rig.list.NoteOn(10, 60, 100, c.mode, -1);
        Voice* second = rig.list.NoteOn(10, 60, 100, c.mode, -1);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(first == second, c.sameVoice) << c.mode;
        if (c.sameVoice)
            continue;
        EXPECT_EQ(first->state, c.oldState) << c.mode;
        EXPECT_EQ(rig.Source(first)->Count(UET_NOTE_OFF), c.oldNoteOff ? 1 : 0) << c.mode;
        const auto calls = rig.setter.For(first->voiceNumber);
        const auto stop =
            std::find_if(calls.begin(), calls.end(), [](const auto& k) { return k.what == 'A' && k.value == 0.0f; });
        if (c.oldStopAt) {
            ASSERT_NE(stop, calls.end()) << c.mode;
            EXPECT_EQ(stop->time, c.oldStopAt);
        } else {
            EXPECT_EQ(stop, calls.end()) << c.mode;
            // Overlap: the old note rings in its release after a gate of 0.
            EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                                    [](const auto& k) { return k.what == 'G' && k.value == 0.0f; }));
        }
    }
}

// The voices a phrase of three notes takes, after notes played before it.
// Once every voice has fallen silent the search starts over, so the phrase
// takes the voices it takes in a new engine whatever came before; while one
// voice still sounds (released, or stopped by a steal) the search goes on
// from where it stood. A voice whose note source stopped on its own (its
// sample ended, a new bank stopped it) sounds no more: it counts as fallen
// silent before its monitor suspends it, which comes at a time that follows
// where the note stopped, not the notes.
TEST(VoiceRotation, AfterEveryVoiceFellSilentTheSameNotesTakeTheSameVoices) {
    enum class Left { nothing, releasing, stopping, stoppedOnItsOwn };
    struct Case {
        const char* name;
        int notesBefore;
        Left left;
        std::vector<int> voices; // of the phrase's notes, in order
    };
    const Case cases[] = {
        {"a new engine", 0, Left::nothing, {1, 2, 3}},
        {"after three notes", 3, Left::nothing, {1, 2, 3}},
        {"after ten notes, the search past the last voice", 10, Left::nothing, {1, 2, 3}},
        {"one voice still releasing", 3, Left::releasing, {4, 5, 6}},
        {"one voice still stopping", 3, Left::stopping, {4, 5, 6}},
        {"one voice whose note source stopped on its own", 3, Left::stoppedOnItsOwn, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoiceRig rig(8, 3);
        // As in an engine at start: every voice silent, suspended by its monitor.
        const auto silence = [&](timestamp_t t, int keep) {
            for (int i = 0; i < rig.list.GetVoiceCount(); ++i) {
                if (i != keep)
                    rig.list.GetVoice(i)->Suspend(t);
            }
        };
        silence(0, -1);
        timestamp_t t = 10;
        int kept = -1;
        for (int n = 0; n < c.notesBefore; ++n) {
            Voice* v = rig.list.NoteOn(t, 40 + n, 100, VoiceList::kSoftSteal, -1);
            ASSERT_NE(v, nullptr);
            kept = v->voiceNumber;
            rig.list.NoteOff(t + 5, 40 + n, 0.5f, false, 0);
            t += 10;
        }
        if (c.left == Left::stopping)
            rig.list.StopKey(t, 40 + c.notesBefore - 1);
        if (c.left == Left::stoppedOnItsOwn)
            rig.list.ClearKeyOfNoteSource(rig.list.GetVoice(kept)->noteSource);
        silence(t, c.left == Left::nothing ? -1 : kept);
        std::vector<int> taken;
        for (int key : {60, 64, 67})
            taken.push_back(rig.Number(rig.list.NoteOn(t + 100, key, 100, VoiceList::kSoftSteal, -1)));
        EXPECT_EQ(taken, c.voices);
    }
}

// Mono priorities: a script of presses (+key) and releases (-key); what voice 0's
// note source hears.
TEST(MonoModes, PrioritiesFallBackToHeldKeysOnVoiceZero) {
    struct Case {
        int priority;
        std::vector<int> script;
        std::vector<std::pair<int32_t, int>> heard; // (type, key)
    };
    const Case cases[] = {
        {VoiceList::kPriorityLow, {+60, +64, -60}, {{UET_NOTE_ON, 60}, {UET_NOTE_ON, 64}}},
        {VoiceList::kPriorityHigh, {+64, +60, -64}, {{UET_NOTE_ON, 64}, {UET_NOTE_ON, 60}}},
        {VoiceList::kPriorityLast,
         {+60, +62, +64, -64, -62, -60},
         {{UET_NOTE_ON, 60},
          {UET_NOTE_ON, 62},
          {UET_NOTE_ON, 64},
          {UET_NOTE_ON, 62},
          {UET_NOTE_ON, 60},
          {UET_NOTE_OFF, 60}}},
        {VoiceList::kPriorityLast, {+60, +62, -60, -62}, {{UET_NOTE_ON, 60}, {UET_NOTE_ON, 62}, {UET_NOTE_OFF, 62}}},
    };
    for (const Case& c : cases) {
        VoiceRig rig(8, 3);
        uint32_t t = 0;
        for (int step : c.script) {
            if (step > 0) {
                Voice* v = rig.list.NoteOn(t, step, 100, c.priority * 256 + VoiceList::kMono, -1);
                EXPECT_EQ(v, rig.list.GetVoice(0));
            } else {
                rig.list.NoteOff(t, -step, 0.5f, true, c.priority);
            }
            ++t;
        }
        std::vector<std::pair<int32_t, int>> heard;
        for (int i = 0; i < rig.list.GetVoiceCount(); ++i) {
            for (const auto& s : rig.Source(rig.list.GetVoice(i))->All()) {
                EXPECT_EQ(i, 0) << "only voice 0 plays in mono";
                heard.emplace_back(s.type, s.parm2);
            }
        }
        EXPECT_EQ(heard, c.heard) << "priority " << c.priority;
        rig.ExpectNotesHandedOver();
    }
}

TEST(MonoModes, LegatoNoteOnDoesNotRetrigger) {
    VoiceRig rig(8, 3);
    const int32_t mode = VoiceList::kPriorityLast * 256 + VoiceList::kMono;
    rig.list.NoteOn(0, 60, 100, mode, -1);
    rig.list.NoteOn(1, 62, 100, mode, -1);
    ASSERT_EQ(rig.list.starts.size(), 2u);
    EXPECT_TRUE(std::get<3>(rig.list.starts[0]));
    EXPECT_FALSE(std::get<3>(rig.list.starts[1]));
}

TEST(HoldPedal, ReleasedKeysSustainUntilThePedalRises) {
    VoiceRig rig(8, 3);
    rig.list.SetHoldPedal(0, true);
    Voice* v = rig.list.NoteOn(1, 60, 100, VoiceList::kSoftSteal, -1);
    rig.list.NoteOff(2, 60, 0.5f, false, 0);
    EXPECT_TRUE(v->heldByPedal);
    EXPECT_EQ(v->releaseTime, kVoiceHeld);
    EXPECT_EQ(rig.Source(v)->Count(UET_NOTE_OFF), 0);
    rig.list.SetHoldPedal(5, false);
    EXPECT_FALSE(v->heldByPedal);
    EXPECT_EQ(v->releaseTime, 5);
    EXPECT_EQ(rig.Source(v)->Count(UET_NOTE_OFF), 1);
}

TEST(ReleaseKey, NegativeKeyReleasesEveryVoice) {
    VoiceRig rig(4, 0);
    for (int k = 0; k < 3; ++k)
        rig.list.NoteOn(static_cast<uint32_t>(k), 60 + k, 100, VoiceList::kSoftSteal, -1);
    EXPECT_EQ(rig.list.ReleaseKey(7, -1, 64), 0);
    for (int i = 0; i < rig.list.GetVoiceCount(); ++i) {
        EXPECT_EQ(rig.list.GetVoice(i)->releaseTime, 7);
        EXPECT_EQ(rig.Source(rig.list.GetVoice(i))->Count(UET_NOTE_OFF), 1);
    }
    EXPECT_EQ(rig.list.ReleaseKey(8, 90, 64), -1); // no voice plays 90
}

TEST(Aftertouch, GoesToTheVoiceOfTheKey) {
    VoiceRig rig(4, 0);
    rig.list.NoteOn(0, 60, 100, VoiceList::kSoftSteal, -1);
    Voice* v = rig.list.NoteOn(0, 64, 100, VoiceList::kSoftSteal, -1);
    rig.list.KeyAftertouch(3, 64, 77);
    const auto seen = rig.Source(v)->All();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().type, UET_KEY_AFTERTOUCH);
    EXPECT_EQ(seen.back().parm1, 77);
    EXPECT_EQ(seen.back().parm2, 64);
}

// ---- tuning -----------------------------------------------------------------------

std::vector<uint8_t> BulkDump(uint8_t subId, int changedKey = -1, int32_t value = 0) {
    std::vector<uint8_t> m = {0xF0, 0x7E, 0x00, 0x08, subId};
    m.resize(subId == 1 ? 22 : 23, 0x20); // program, bank and name
    for (int k = 0; k < 128; ++k) {
        const int32_t v = k == changedKey ? value : k * 16384;
        m.push_back(static_cast<uint8_t>(v >> 14));
        m.push_back(static_cast<uint8_t>((v >> 7) & 0x7F));
        m.push_back(static_cast<uint8_t>(v & 0x7F));
    }
    m.push_back(0x00); // checksum
    m.push_back(0xF7);
    return m;
}

TEST(Tuning, BulkDumpsPostOnlyForChangedKeysOfSoundingVoices) {
    for (uint8_t subId : {uint8_t{1}, uint8_t{4}}) {
        VoiceRig rig(4, 0);
        Voice* v60 = rig.list.NoteOn(0, 60, 100, VoiceList::kSoftSteal, -1);
        Voice* v62 = rig.list.NoteOn(0, 62, 100, VoiceList::kSoftSteal, -1);
        const int before60 = rig.Source(v60)->Count(UET_KEY_TUNING);
        EXPECT_TRUE(rig.list.OnTuningSysex(5, BulkDump(subId)));
        EXPECT_EQ(rig.Source(v60)->Count(UET_KEY_TUNING), before60) << "an unchanged dump posts nothing";
        const int32_t quarterUp = 60 * 16384 + 4096;
        EXPECT_TRUE(rig.list.OnTuningSysex(6, BulkDump(subId, 60, quarterUp)));
        EXPECT_EQ(rig.list.GetRawTuning(60), quarterUp);
        EXPECT_FLOAT_EQ(rig.list.GetTuning(60), 60.25f);
        const auto seen = rig.Source(v60)->All();
        EXPECT_EQ(seen.back().type, UET_KEY_TUNING);
        EXPECT_EQ(seen.back().parm1, quarterUp);
        EXPECT_EQ(seen.back().parm2, 60);
        EXPECT_EQ(rig.Source(v62)->Count(UET_KEY_TUNING), 0);
        // A later note-on carries the new entry.
        Voice* again = rig.list.NoteOn(9, 60, 100, VoiceList::kSoftSteal, -1);
        EXPECT_EQ(rig.Source(again)->All().back().parm1, quarterUp);
    }
}

TEST(Tuning, SingleNoteChangesAndRefusedMessages) {
    struct Case {
        const char* name;
        std::vector<uint8_t> message;
        bool accepted;
        int key;
        int32_t value;
    };
    // Key 61 to 61 semitones + 1/128 semitone (b0 61, b1 1, b2 0).
    const Case cases[] = {
        {"single-note change",
         {0xF0, 0x7F, 0x00, 0x08, 0x02, 0x00, 0x01, 61, 61, 1, 0, 0xF7},
         true,
         61,
         61 * 16384 + 128},
        {"single-note change with bank",
         {0xF0, 0x7F, 0x00, 0x08, 0x07, 0x00, 0x00, 0x01, 61, 61, 1, 0, 0xF7},
         true,
         61,
         61 * 16384 + 128},
        {"key above 127",
         {0xF0, 0x7F, 0x00, 0x08, 0x02, 0x00, 0x02, 61, 61, 1, 0, 0xC8, 1, 1, 1, 0xF7},
         false,
         61,
         61 * 16384},
        {"count beyond the message",
         {0xF0, 0x7F, 0x00, 0x08, 0x02, 0x00, 0x03, 61, 61, 1, 0, 0xF7},
         false,
         61,
         61 * 16384},
        {"cut before the count", {0xF0, 0x7F, 0x00, 0x08, 0x02, 0x00}, false, 61, 61 * 16384},
        {"unknown sub-id", {0xF0, 0x7F, 0x00, 0x08, 0x03, 0x00, 0x01, 61, 61, 1, 0, 0xF7}, true, 61, 61 * 16384},
    };
    for (const Case& c : cases) {
        VoiceList list;
        EXPECT_EQ(list.OnTuningSysex(0, c.message), c.accepted) << c.name;
        EXPECT_EQ(list.GetRawTuning(c.key), c.value) << c.name;
    }
    VoiceList list;
    std::vector<uint8_t> shortDump = BulkDump(1, 5, 0);
    shortDump.resize(22 + 127 * 3);
    EXPECT_FALSE(list.OnTuningSysex(0, shortDump));
    EXPECT_EQ(list.GetRawTuning(5), 5 * 16384);
}

// ---- note-source clash ------------------------------------------------------------

TEST(NoteSources, ASecondNoteSourceInAVoiceShowsItsMessageAndHaltsTheMaster) {
    TestDspApplication app;
    WbAudioMaster master(&app);
    VoiceList list;
    auto* first = new TestNoteSource();
    auto* second = new TestNoteSource();
    first->SetAudioMaster(&master);
    second->SetAudioMaster(&master);
    list.GetVoice(0)->AddModule(first);
    EXPECT_FALSE(master.IsHalted());
    list.GetVoice(0)->AddModule(second);
    EXPECT_TRUE(master.IsHalted());
    EXPECT_EQ(list.GetVoice(0)->noteSource, first);
    EXPECT_EQ(list.GetVoice(0)->modules.size(), 2u);
    const auto messages = app.TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, FourCharCode("mbox"));
    const std::vector<uint8_t>& p = messages[0].payload;
    std::u16string text;
    for (size_t i = 8; i + 1 < p.size(); i += 2)
        text.push_back(static_cast<char16_t>(p[i] | (p[i + 1] << 8)));
    EXPECT_NE(text.find(u"You have several 'MIDI to CV', 'Soundfont Player', or 'Drum Trigger' modules together. Put "
                        u"each in it's own container."),
              std::u16string::npos);
}

} // namespace

namespace {

// A gate parameter falling to 0 in mono mode returns to a held key; the run-time
// container calls its patch manager only when it has one.
TEST(ReturnToHeldNote, MonoFallbackStartsTheHeldKey) {
    const int32_t lowMono = VoiceList::kPriorityLow * 256 + VoiceList::kMono;
    {
        VoiceRig rig(8, 3);
        rig.list.NoteOn(0, 60, 100, lowMono, -1);
        rig.list.NoteOn(1, 64, 100, lowMono, -1);
        rig.list.ReturnToHeldNote(2, 60, lowMono);
        EXPECT_EQ(rig.list.GetVoice(0)->key, 64);
        EXPECT_EQ(rig.list.GetLastKey(), 64);
        ASSERT_EQ(rig.list.starts.size(), 2u);
        EXPECT_EQ(rig.list.starts[1], std::make_tuple(2u, 64, false, false));
    }
    {
        TestDspApplication app;
        WbAudioMaster master(&app);
        ug_container container;
        container.SetAudioMaster(&master);
        auto* source = new TestNoteSource();
        container.AddModule(source);
        container.CreateVoices();
        master.AttachRootContainer(&container);
        container.NoteOn(0, 60, 100, lowMono, -1);
        container.NoteOn(1, 64, 100, lowMono, -1);
        container.ReturnToHeldNote(2, 60, lowMono);
        EXPECT_EQ(container.GetVoice(0)->key, 64);
        // Keys outside 0..127 change nothing.
        container.ReturnToHeldNote(3, 200, lowMono);
        container.ReturnToHeldNote(3, -5, lowMono);
        EXPECT_EQ(container.GetVoice(0)->key, 64);
    }
}

} // namespace
