// The step and drum sequencer documents: their bars of MIDI events, pattern
// selection, the archive records at every version gate (damaged ones
// refused), and the document driving the step-sequencer module on the real
// engine.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "shell/builtin_modules.h"
#include "catalogue/module_registry.h"
#include "controls/cpattseq.h"
#include "core/cdocob.h"
#include "modules/players/ug_step_sequencer.h"
#include "platform/classlib/cexception.h"
#include "platform/classlib/cfile.h"
#include "testing/module_bench.h"
#include "testing/sequencer_fixtures.h"
#include "tests/controls/widget_fixtures.h"
#include "controls/ctl_selfdrawing.h"

namespace {

// (absolute tick, status, data 1, data 2) of every event of a bar.
using Event = std::tuple<int32_t, int32_t, int32_t, int32_t>;

// Adds up the deltas, so a bar is compared by absolute ticks: deltas 0, 1 and 5 come out as ticks
// 0, 1 and 6. The packed message is split low byte first into status and two data bytes. The order
// of events at one tick is kept, and the expectations below depend on it.
std::vector<Event> Events(const MidiBar& bar) {
    std::vector<Event> events;
    int32_t tick = 0;
    for (const MidiEvent& e : bar.Events()) {
        tick += e.delta;
        events.emplace_back(tick, e.message & 0xFF, (e.message >> 8) & 0xFF, (e.message >> 16) & 0xFF);
    }
    return events;
}

template <typename T>
std::unique_ptr<T> NewFromCatalogue(const char16_t* typeId) {
    // Called on each use, because a test may run alone and the lookup needs the catalogue filled.
    RegisterBuiltinModules();
    CUG* module = ModuleRegistry::Instance().CreateDocumentObject(CString(typeId));
    auto* typed = dynamic_cast<T*>(module);
    EXPECT_NE(typed, nullptr) << "document class of the module type";
    // The failed cast has left typed null, so the unique_ptr below would own nothing and the
    // object would leak. The EXPECT above does not stop the test; callers check the returned
    // pointer themselves.
    if (!typed)
        delete module;
    return std::unique_ptr<T>(typed);
}

// The notes of the drum lanes, by lane.
const int32_t kLaneNotes[17] = {0, 35, 38, 45, 47, 50, 37, 39, 56, 49, 51, 42, 46, 62, 64, 54, 75};

TEST(DrumSequencer, NewModulePlaysPatternOneOfTheDefaultPattern) {
    auto drum = NewFromCatalogue<CDrumSeq>(u"Drum Sequencer");
    ASSERT_TRUE(drum);
    EXPECT_EQ(drum->GetCurrentPattern(), 1);
    EXPECT_EQ(drum->GetTempo(), 120.0f);
    EXPECT_EQ(drum->GetDrumMode(), 1);
    EXPECT_EQ(drum->GetSongEntry(0), 1);
    EXPECT_EQ(drum->GetSongEntry(1), -1);
    EXPECT_EQ(drum->GetLaneShortName(12), CString(u"OH"));
    EXPECT_EQ(drum->GetLaneShortName(17), CString());

    // Kick on steps 1 and 9, kick and snare on 5 and 13, open hi-hat on 3,
    // 7, 11 and 15 (from 1), no accent: velocity 90.
    std::vector<Event> expected;
    // The expected list is computed from the step number. Step 4 is both a kick and a snare step,
    // so it gives note-ons for 35 and 38 at tick 24, then their note-offs at tick 25.
    for (int32_t step = 0; step < 16; ++step) {
        std::vector<int32_t> notes;
        if (step % 4 == 0)
            notes.push_back(35);
        if (step % 8 == 4)
            notes.push_back(38);
        if (step % 4 == 2)
            notes.push_back(46);
        // All note-ons of a step come before its note-offs, hence two loops and not one pair per
        // note.
        for (int32_t note : notes)
            expected.emplace_back(6 * step, 0x90, note, 90);
        for (int32_t note : notes)
            expected.emplace_back(6 * step + 1, 0x80, note, 90);
    }
    MidiBar bar;
    drum->BuildPatternBar(drum->CurrentPattern(), bar);
    EXPECT_EQ(Events(bar), expected);
    EXPECT_EQ(bar.length, 96);

    // An accent raises the step's velocity; lanes play in lane order; bits
    // above lane 16 play nothing.
    drum->SetPatternLength(2);
    // Lane 0 is the accent: it adds no event of its own but lifts both notes of step 1 from
    // velocity 90 to 110. Step 0 keeps the kick of the default pattern at 90.
    drum->SelectLane(0);
    drum->SetStep(1, true);
    drum->SelectLane(16);
    drum->SetStep(1, true);
    // Lane numbers wrap at 32 bits, so 33 selects bit 33 - 32 = 1. The expected bar shows note 35
    // on step 1, which only this call can have put there.
    drum->SelectLane(33); // bit 1: the kick
    drum->SetStep(1, true);
    EXPECT_TRUE(drum->GetStep(1));
    // The same bar is reused throughout, so it is emptied before each build and nothing of the
    // previous one can enter the comparison.
    bar.Clear();
    drum->BuildPatternBar(1, bar);
    const std::vector<Event> accented = {{0, 0x90, 35, 90},  {1, 0x80, 35, 90},  {6, 0x90, 35, 110},
                                         {6, 0x90, 75, 110}, {7, 0x80, 35, 110}, {7, 0x80, 75, 110}};
    EXPECT_EQ(Events(bar), accented);
    EXPECT_EQ(bar.length, 12);

    // No pattern, or an empty one: an empty bar of one step.
    for (int32_t pattern : {-1, 32, 1000}) {
        // No selection, the first index past the 32 patterns, and one far beyond them.
        bar.Clear();
        drum->BuildPatternBar(pattern, bar);
        EXPECT_TRUE(bar.Events().empty());
        EXPECT_EQ(bar.length, 6);
    }
    // The existing but empty drum pattern still gives one step of 6 ticks. The melodic sequencer
    // differs here: its empty pattern gives a length of 0.
    drum->SetPatternLength(0);
    bar.Clear();
    drum->BuildPatternBar(1, bar);
    EXPECT_TRUE(bar.Events().empty());
    EXPECT_EQ(bar.length, 6);
}

// The fullest drum bar, every drum on every one of 32 steps, fits the room a
// bar reserves when it is made: the audio thread rebuilds bars in place and
// must not allocate.
TEST(DrumSequencer, FullestBarFitsTheReservedRoom) {
    auto drum = NewFromCatalogue<CDrumSeq>(u"Drum Sequencer");
    ASSERT_TRUE(drum);
    drum->SetPatternLength(32);
    // Lane 0 is left out because an accent adds no events. The count is 16 lanes x 32 steps x 2
    // messages = 1024.
    for (int32_t lane = 1; lane <= 16; ++lane) {
        drum->SelectLane(lane);
        for (int32_t step = 0; step < 32; ++step)
            drum->SetStep(step, true);
    }
    MidiBar bar;
    // Taken before the build: had the vector outgrown its reserved room, it would have moved its
    // storage and the address compared below would differ.
    const MidiEvent* storage = bar.Events().data();
    drum->BuildPatternBar(drum->CurrentPattern(), bar);
    EXPECT_EQ(bar.Events().size(), 1024u);
    EXPECT_EQ(bar.Events().data(), storage);
    EXPECT_EQ(bar.length, 32 * 6);
}

// Defaults describe a plain untied step; a note of -1 makes it a rest.
StepRecord Step(int32_t note, bool tie = false, int32_t modulation = 0, int32_t velocity = 100) {
    StepRecord s;
    s.note = note;
    s.tie = tie;
    s.modulation = modulation;
    s.velocity = velocity;
    return s;
}

TEST(StepSequencer, MelodicBarsWithTiesRestsAndModulation) {
    auto seq = NewFromCatalogue<CStepSeq2>(u"Step Sequencer");
    ASSERT_TRUE(seq);
    EXPECT_EQ(seq->GetCurrentPattern(), 1);
    EXPECT_EQ(seq->GetDrumMode(), 0);

    // A new module: 16 steps of note 48 at velocity 100, each sounding 5 of
    // its 6 ticks, and one controller-1 message of 0 at the start.
    std::vector<Event> expected = {{0, 0xB0, 1, 0}};
    for (int32_t step = 0; step < 16; ++step) {
        expected.emplace_back(6 * step, 0x90, 48, 100);
        expected.emplace_back(6 * step + 5, 0x80, 48, 100);
    }
    MidiBar bar;
    seq->BuildPatternBar(1, bar);
    EXPECT_EQ(Events(bar), expected);
    EXPECT_EQ(bar.length, 96);

    struct Case {
        const char* name;
        std::vector<StepRecord> steps;
        std::vector<Event> events;
        int32_t length;
    };
    // An untied note ends at tick 5 of its step, a tied one runs on into the next. Three tied
    // steps therefore end at 3 x 6 = 18. Going to another note, the new note-on precedes the old
    // note-off at tick 6, so the two overlap. A tie on the last step is released one tick after
    // the steps end, which stretches a two-step bar from 12 to 13 ticks.
    const Case cases[] = {
        {"three tied steps of one note, then a rest",
         {Step(60, true), Step(60, true), Step(60, true), Step(-1)},
         {{0, 0xB0, 1, 0}, {0, 0x90, 60, 100}, {18, 0x80, 60, 100}},
         24},
        {"a tied note into another note",
         {Step(60, true), Step(62)},
         {{0, 0xB0, 1, 0}, {0, 0x90, 60, 100}, {6, 0x90, 62, 100}, {6, 0x80, 60, 100}, {11, 0x80, 62, 100}},
         12},
        {"a tied note still sounding at the end",
         {Step(60), Step(64, true)},
         {{0, 0xB0, 1, 0}, {0, 0x90, 60, 100}, {5, 0x80, 60, 100}, {6, 0x90, 64, 100}, {13, 0x80, 64, 100}},
         13},
        // The untied step ends the tied note; the next step of the same note
        // sounds again and the rest sends no second note-off.
        {"a tied note continued by an untied step of the same note",
         {Step(60, true), Step(60), Step(60), Step(-1)},
         {{0, 0xB0, 1, 0}, {0, 0x90, 60, 100}, {11, 0x80, 60, 100}, {12, 0x90, 60, 100}, {17, 0x80, 60, 100}},
         24},
        {"modulation sent when it changes",
         {Step(50, false, 5), Step(-1, false, 5), Step(51, false, 7)},
         {{0, 0xB0, 1, 5},
          {0, 0x90, 50, 100},
          {5, 0x80, 50, 100},
          {12, 0xB0, 1, 7},
          {12, 0x90, 51, 100},
          {17, 0x80, 51, 100}},
         18},
    };
    for (const Case& c : cases) {
        // SetPatternLength acts on the current pattern, which was checked above to be 1, while the
        // calls below name pattern 1 themselves. The cases share one document, so each must write
        // every step within its length.
        seq->SetPatternLength(static_cast<int32_t>(c.steps.size()));
        for (size_t i = 0; i < c.steps.size(); ++i)
            seq->SetStepRecord(1, static_cast<int32_t>(i), c.steps[i]);
        bar.Clear();
        seq->BuildPatternBar(1, bar);
        EXPECT_EQ(Events(bar), c.events) << c.name;
        EXPECT_EQ(bar.length, c.length) << c.name;
    }
    seq->SetPatternLength(0);
    bar.Clear();
    seq->BuildPatternBar(1, bar);
    EXPECT_EQ(bar.length, 0);
    bar.Clear();
    // Having no pattern differs from having an empty one: -1 gives a silent bar of 6 ticks, not a
    // length of 0.
    seq->BuildPatternBar(-1, bar);
    EXPECT_EQ(bar.length, 6);
    EXPECT_TRUE(bar.Events().empty());
}

TEST(PatternSequencer, SelectingPatternsSongPositionsAndLengths) {
    auto drum = NewFromCatalogue<CDrumSeq>(u"Drum Sequencer");
    ASSERT_TRUE(drum);
    // Too high a number is limited to the last pattern, 31, but -1 is kept as it stands, meaning
    // that no pattern is selected.
    drum->SetCurrentPattern(40);
    EXPECT_EQ(drum->GetCurrentPattern(), 31);
    drum->SetCurrentPattern(-1);
    EXPECT_EQ(drum->GetCurrentPattern(), -1);
    // Without a pattern the step operations do nothing.
    drum->SetStep(0, false);
    EXPECT_FALSE(drum->GetStep(0));
    drum->SetPatternLength(3);
    drum->ClearPattern(false);
    // All 32 lengths are checked, so a length or a clear that landed on some other pattern would
    // show.
    for (int32_t p = 0; p < 32; ++p)
        EXPECT_EQ(drum->GetPatternLength(p), 16) << p;
    // Lengths stay within the 32 steps.
    drum->SetCurrentPattern(2);
    drum->SetPatternLength(99);
    EXPECT_EQ(drum->GetPatternLength(2), 32);
    // Clearing empties the steps and also puts the length back to 16.
    drum->ClearPattern(false);
    EXPECT_EQ(drum->GetPatternLength(2), 16);
    EXPECT_EQ(drum->GetStepMask(2, 0), 0);
    // Source, first and last target. The range runs past the last pattern and must stop at 31.
    // Mask 2 is bit 1, the kick lane, on the first step.
    drum->CopyPatterns(3, 4, 40);
    EXPECT_EQ(drum->GetStepMask(31, 0), 2);

    // In song mode the pattern chosen goes into the song at the position.
    drum->SetSongMode(true);
    drum->SetSongPosition(150);
    EXPECT_EQ(drum->GetSongPosition(), 99);
    EXPECT_EQ(drum->GetCurrentPattern(), -1); // entry 99 ends the song
    // Writes 5 into song entry 99, replacing the -1 that ended the song there. Positions outside 0
    // to 99 read as -1 through ChainEntry, so a player running off either end finds the end of the
    // song.
    drum->SetCurrentPattern(5);
    EXPECT_EQ(drum->GetSongEntry(99), 5);
    EXPECT_EQ(drum->ChainEntry(99), 5);
    EXPECT_EQ(drum->ChainEntry(100), -1);
    EXPECT_EQ(drum->ChainEntry(-3), -1);
    drum->SetSongPosition(0);
    EXPECT_EQ(drum->GetCurrentPattern(), 1);

    auto seq = NewFromCatalogue<CStepSeq2>(u"Step Sequencer");
    // The selected step is held within the pattern: 20 becomes 15 in a pattern of 16 steps,
    // shortening to 4 moves it to 3, and choosing another pattern returns it to 0.
    seq->SelectStep(20);
    EXPECT_EQ(seq->GetSelectedStep(), 15);
    seq->SetPatternLength(4);
    EXPECT_EQ(seq->GetSelectedStep(), 3);
    seq->SetCurrentPattern(3);
    EXPECT_EQ(seq->GetSelectedStep(), 0);
    // Every field differs from what Step gives by default, so a field missed by the copy would
    // show.
    StepRecord odd = Step(70, true, 9, 33);
    odd.valueThree = 4;
    seq->SetStepRecord(3, 0, odd);
    seq->CopyPatterns(3, 6, 6);
    const StepRecord copied = seq->GetStepRecord(6, 0);
    EXPECT_EQ(copied.note, 70);
    EXPECT_EQ(copied.velocity, 33);
    EXPECT_EQ(copied.valueThree, 4);
    EXPECT_EQ(copied.modulation, 9);
    EXPECT_TRUE(copied.tie);
    EXPECT_FALSE(seq->IsEnabled());
}

TEST(PatternSequencer, PanelGroupAndPlayerCreation) {
    auto drum = NewFromCatalogue<CDrumSeq>(u"Drum Sequencer");
    ASSERT_TRUE(drum);
    TestRoot root;
    drum->CreatePanelControls(&root, nullptr);
    ASSERT_EQ(root.children.size(), 1u);
    auto* group = dynamic_cast<ctl_step_seq*>(root.children.front());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetSequencer(), drum.get());
    EXPECT_EQ(group->GetOption(), 1);
    EXPECT_TRUE(group->HasFlags(kVisOwned));

    // A player made in song mode starts the song and gets the tempo.
    drum->SetSongMode(true);
    drum->SetTempo(90.0f);
    // The caller owns the new player. It is declared after drum and so is destroyed first, which
    // is why the two are parted at the end of the test.
    std::unique_ptr<ug_base> player(drum->CreateDspObject());
    auto* sequencer = dynamic_cast<ug_step_sequencer*>(player.get());
    ASSERT_NE(sequencer, nullptr);
    EXPECT_TRUE(drum->IsStarted());
    EXPECT_GT(sequencer->SamplesPerClock(), 0.0f);
    // The unique_ptr still owns the player after this call, and the next line uses it to clear the
    // link back to the document.
    drum->ReleaseDspObject();
    player->SetDocumentModule(nullptr);
}

// ---- records --------------------------------------------------------------------------

template <typename T>
std::unique_ptr<T> ReadRecord(FixtureObject& fixture, int32_t& after) {
    // The fixture supplies the class asked of the archive. T must match it, since the cast of the
    // object read is not checked at run time.
    const CRuntimeClass* record = fixture.GetRuntimeClass();
    RegisterBuiltinModules();
    const auto bytes = WriteFixtureArchive([&](CArchive& ar) {
        ar << static_cast<CObject*>(&fixture);
        // A marker directly behind the record. A reader that takes too few or too many bytes gets
        // something else into after, so callers compare it with 0x5A5A.
        ar << int32_t{0x5A5A};
    });
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    try {
        std::unique_ptr<T> object(static_cast<T*>(ar.ReadObject(record)));
        ar >> after;
        return object;
    } catch (...) {
        // Objects made before the read failed have not reached a caller, so the archive has to
        // free them before the exception goes on.
        ar.DeleteUnclaimedObjects();
        throw;
    }
}

// Every cut of the record is refused with the archive's end-of-file error.
void ExpectEveryCutRefused(FixtureObject& fixture) {
    const CRuntimeClass* record = fixture.GetRuntimeClass();
    RegisterBuiltinModules();
    // No marker follows here: the last byte belongs to the record, so even the longest cut, one
    // byte short, is truly incomplete.
    const auto bytes = WriteFixtureArchive([&](CArchive& ar) { ar << static_cast<CObject*>(&fixture); });
    // Starts with an empty file and stops before the full size, which would be a valid record.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        std::vector<BYTE> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        CMemFile file(part);
        CArchive ar(&file, CArchive::load);
        try {
            // Reaching the next line means the cut was accepted. It is reported without ending the
            // loop, so one run lists all such cuts. Another kind of exception is not caught and
            // fails the test.
            std::unique_ptr<CObject> object(ar.ReadObject(record));
            ADD_FAILURE() << "a record cut at " << cut << " of " << bytes.size() << " bytes was read";
        } catch (CArchiveException&) {
            ar.DeleteUnclaimedObjects();
        }
    }
}

class SequencerRecords : public ::testing::TestWithParam<int32_t> {
protected:
    // The document version is global state; without this reset later tests would read and write at
    // the last version tried.
    void TearDown() override { SetDocumentVersion(kCurrentDocumentVersion); }
};

TEST_P(SequencerRecords, DrumAndStepRecordsReadAtTheirVersionGates) {
    const int32_t version = GetParam();
    SetDocumentVersion(version);

    PattSeqFixture drumFixture(RUNTIME_CLASS(CDrumSeq));
    drumFixture.tempo = 93.5f;
    drumFixture.songMode = 1;
    drumFixture.song = {3, 4, -1};
    drumFixture.currentPattern = 4;
    // Each number is the lane mask of one step. Only two patterns are stored, with one and three
    // steps.
    drumFixture.drumPatterns = {{2}, {4, 8, 16}};
    int32_t after = 0;
    auto drum = ReadRecord<CDrumSeq>(drumFixture, after);
    EXPECT_EQ(after, 0x5A5A);
    EXPECT_EQ(drum->GetTempo(), 93.5f);
    EXPECT_TRUE(drum->GetSongMode());
    EXPECT_EQ(drum->GetSongEntry(1), 4);
    EXPECT_EQ(drum->GetSongEntry(2), -1);
    // Files older than version 25 keep the pattern the constructor chose.
    EXPECT_EQ(drum->GetCurrentPattern(), version >= 25 ? 4 : 1);
    EXPECT_EQ(drum->GetPatternLength(0), 1);
    EXPECT_EQ(drum->GetPatternLength(1), 3);
    // A pattern missing from the record has no steps; it does not keep the 16 of a new module.
    EXPECT_EQ(drum->GetPatternLength(2), 0);
    EXPECT_EQ(drum->GetStepMask(1, 2), 16);
    EXPECT_EQ(drum->GetRect(128), version >= 111000 ? (WbRect{5, 6, 105, 56}) : WbRect{});

    PattSeqFixture stepFixture(RUNTIME_CLASS(CStepSeq2));
    PattSeqFixture::Step tied;
    tied.note = 61;
    tied.velocity = 80;
    tied.modulation = 12;
    tied.valueThree = 7;
    tied.tie = 1;
    // No value read back below corresponds to this one. The marker shows that its bytes are still
    // taken from the archive.
    tied.dropped = 999;
    // An empty pattern comes first, so the steps must be found under index 1 and not move up.
    stepFixture.stepPatterns = {{}, {tied, PattSeqFixture::Step{}}};
    auto seq = ReadRecord<CStepSeq2>(stepFixture, after);
    EXPECT_EQ(after, 0x5A5A);
    EXPECT_EQ(seq->GetPatternLength(1), 2);
    const StepRecord read = seq->GetStepRecord(1, 0);
    EXPECT_EQ(read.note, 61);
    EXPECT_EQ(read.velocity, 80);
    EXPECT_EQ(read.modulation, 12);
    EXPECT_EQ(read.valueThree, 7);
    // Before version 23 the step reads as untied although the fixture was given a tie.
    EXPECT_EQ(read.tie, version >= 23);

    // Run at each version, since the record's layout, and with it the places where it can break
    // off, depends on the version.
    ExpectEveryCutRefused(drumFixture);
    ExpectEveryCutRefused(stepFixture);
}

// The values stand on both sides of the gates: 22 and 23 for the tie, 24 and 25 for the current
// pattern, 110999 and 111000 for the panel rectangle.
INSTANTIATE_TEST_SUITE_P(Versions, SequencerRecords,
                         ::testing::Values(14, 17, 18, 22, 23, 24, 25, 110999, 111000, kCurrentDocumentVersion));

TEST(SequencerRecords, CountsBeyondTheModelAreCutAndTheArchiveStaysInStep) {
    SetDocumentVersion(kCurrentDocumentVersion);
    PattSeqFixture fixture(RUNTIME_CLASS(CDrumSeq));
    // More than the model holds: 150 song entries against 100, pattern 77 against 31, and 40 steps
    // against 32. The value 1234 lies among the surplus steps.
    fixture.song.assign(150, 2);
    fixture.currentPattern = 77;
    fixture.drumPatterns.assign(1, std::vector<int32_t>(40, 6));
    fixture.drumPatterns[0][35] = 1234;
    int32_t after = 0;
    auto drum = ReadRecord<CDrumSeq>(fixture, after);
    // The surplus has to be read and thrown away. Stopping at the limit would leave the rest to be
    // taken for the marker.
    EXPECT_EQ(after, 0x5A5A);
    EXPECT_EQ(drum->GetPatternLength(0), 32);
    EXPECT_EQ(drum->GetStepMask(0, 31), 6);
    EXPECT_EQ(drum->GetSongEntry(99), 2);
    EXPECT_EQ(drum->GetCurrentPattern(), 31);
    // A stored song entry beyond the patterns plays an empty bar.
    MidiBar bar;
    drum->BuildPatternBar(drum->ChainEntry(0) + 100, bar);
    EXPECT_EQ(bar.length, 6);

    // A negative count reads as none.
    PattSeqFixture negative(RUNTIME_CLASS(CDrumSeq));
    negative.lengthOverride = -5;
    auto read = ReadRecord<CDrumSeq>(negative, after);
    EXPECT_EQ(after, 0x5A5A);
    EXPECT_EQ(read->GetPatternLength(0), 0);
}

TEST(SequencerRecords, OldStepSequencerIsReadAndKept) {
    // This is a plain TEST without the fixture's TearDown, so the version is set back by hand
    // after the loop.
    for (int32_t version : {14, 60, kCurrentDocumentVersion}) {
        SetDocumentVersion(version);
        OldStepSeqFixture fixture(RUNTIME_CLASS(CStepSeq));
        fixture.tempo = 140.0f;
        fixture.record[0] = 3;
        int32_t after = 0;
        auto old = ReadRecord<CStepSeq>(fixture, after);
        EXPECT_EQ(after, 0x5A5A) << version;
        EXPECT_EQ(old->GetTempo(), 140.0f);
        EXPECT_EQ(old->GetRecord()[0], 3);
        EXPECT_EQ(old->GetPatternLength(0), 1);
        // Just the first pattern has a step; the others are empty.
        EXPECT_EQ(old->GetPatternLength(1), 0);
        EXPECT_EQ(old->GetStepRecord(0, 0).note, 60);
        EXPECT_EQ(old->GetStepRecord(0, 0).modulation, 3);
        EXPECT_TRUE(old->GetSongMode());
        EXPECT_EQ(old->GetSongEntry(1), 0);
        EXPECT_EQ(old->GetSongEntry(2), -1);
        ExpectEveryCutRefused(fixture);
    }
    SetDocumentVersion(kCurrentDocumentVersion);
}

// ---- document and player --------------------------------------------------------------

// The document linked to the module on the bench as the engine links them.
class LinkedDrumSeq : public CDrumSeq {
public:
    explicit LinkedDrumSeq(Module_Info* type) : CDrumSeq(type) {}
    // Clears the player's pointer to this document even when a failed ASSERT leaves the test
    // early. The bench is declared before the document and outlives it, so the player is still
    // there.
    ~LinkedDrumSeq() override { Unlink(); }
    // Sets both directions: the document needs dsp_ to send patterns and tempo, the player needs
    // the document to ask for its next bar.
    void Link(ug_base* player) {
        dsp_ = player;
        player->SetDocumentModule(this);
    }
    void Unlink() {
        // Unlink runs twice when a test calls it before the destructor does; the null check makes
        // the second call do nothing.
        if (dsp_)
            dsp_->SetDocumentModule(nullptr);
        dsp_ = nullptr;
    }
};

// (time, note) of the note-ons on the module's MIDI output.
std::vector<std::pair<uint32_t, int32_t>> NoteOns(ModuleBench& bench, int pin) {
    std::vector<std::pair<uint32_t, int32_t>> notes;
    // Masking with 0xF0 accepts any channel. A note-on of velocity 0 counts as a note-off in MIDI
    // and is skipped.
    for (const auto& [time, bytes] : bench.Midi(pin))
        if (bytes.size() == 3 && (bytes[0] & 0xF0) == 0x90 && bytes[2] > 0)
            notes.emplace_back(time, bytes[1]);
    return notes;
}

TEST(SequencerDocument, DrivesTheStepSequencerModuleBarByBar) {
    RegisterBuiltinModules();
    ModuleBench bench({.sampleRate = 48000.0f, .subBlockSize = 64});
    auto& player = bench.Create<ug_step_sequencer>();
    LinkedDrumSeq drum(ModuleRegistry::Instance().Find(CString(u"Drum Sequencer")));
    drum.Link(&player);
    const int out = bench.Pin(u"MIDI Out");

    // 120 bpm: 48000 / (2 x 24) = 1000 samples a clock, 6000 a step.
    bench.Run(10);
    drum.SendPatternToPlayer(drum.GetCurrentPattern());
    EXPECT_FLOAT_EQ(player.SamplesPerClock(), 1000.0f);
    // One whole bar is 16 steps x 6000 = 96000 samples, less the 10 already run.
    bench.Run(96000 - 10, 512);
    auto notes = NoteOns(bench, out);
    ASSERT_FALSE(notes.empty());
    // Step 0 has a kick, so the first note marks the start of the bar. Times are measured from it,
    // which keeps the player's start delay out of the comparison.
    const uint32_t start = notes.front().first;
    std::vector<std::pair<uint32_t, int32_t>> expected;
    for (int32_t step = 0; step < 16; ++step) {
        const uint32_t t = start + static_cast<uint32_t>(step) * 6000;
        if (step % 4 == 0)
            expected.emplace_back(t, 35);
        if (step % 8 == 4)
            expected.emplace_back(t, 38);
        if (step % 4 == 2)
            expected.emplace_back(t, 46);
    }
    // Cuts off notes of a following bar that has already begun. With too few notes nothing is cut,
    // and the sizes differ.
    notes.resize(std::min(notes.size(), expected.size()));
    EXPECT_EQ(notes, expected);

    // An edited pattern and a new tempo reach the player through the
    // document: from the next bar the claves play on step 2 at 60 bpm.
    drum.SelectLane(16);
    drum.SetStep(1, true);
    drum.SetTempo(60.0f);
    EXPECT_FLOAT_EQ(player.SamplesPerClock(), 2000.0f);
    // Keeps notes from the first run out of the search below.
    const uint32_t before = bench.Clock();
    // At 60 bpm a bar takes 96 x 2000 = 192000 samples, so two full bars fit in and the edited one
    // is reached wherever the current bar stood.
    bench.Run(400000, 512);
    bool claves = false;
    for (const auto& [time, note] : NoteOns(bench, out))
        claves = claves || (time > before && note == kLaneNotes[16]);
    EXPECT_TRUE(claves);

    // The refresh takes the beat lamp from the player.
    drum.Refresh();
    // The run stops at no particular point of the beat, so either state of the lamp is accepted.
    EXPECT_TRUE(drum.GetBeatLamp() == 0.0f || drum.GetBeatLamp() == 1.0f);
    drum.Unlink();
}

TEST(SequencerDocument, TheStoredTempoSurvivesTheEngineStart) {
    RegisterBuiltinModules();
    ModuleBench bench({.sampleRate = 48000.0f, .subBlockSize = 64});
    auto& player = bench.Create<ug_step_sequencer>();
    LinkedDrumSeq drum(ModuleRegistry::Instance().Find(CString(u"Drum Sequencer")));
    // As the engine builds it: the document gives its tempo, then the module
    // opens (at 120 bpm) and asks for its first refresh.
    drum.SetTempo(60.0f);
    drum.Link(&player);
    drum.SendPatternToPlayer(drum.GetCurrentPattern());
    // One sub-block is enough for the module to open, and opening puts the tempo at 120 bpm, 1000
    // samples a clock.
    bench.Run(64);
    EXPECT_FLOAT_EQ(player.SamplesPerClock(), 1000.0f);
    // The refresh sends the document's 60 bpm again. Without it the stored tempo would stay lost
    // to the one the module opened with.
    drum.Refresh();
    EXPECT_FLOAT_EQ(player.SamplesPerClock(), 2000.0f);
    drum.Unlink();
}

} // namespace
