/*
 * Holds the patterns, song and tempo of the sequencer modules, moves them to and from the project
 * archive, and turns a pattern into a bar of MIDI events. An edit such as SetStep stores its value
 * first and then calls SendPatternToPlayer, which in the two sequencers leads to NotifyPlayer: a
 * reload flag and the tempo, no pattern data. The player fetches the data itself on the audio
 * thread through BuildPatternBar, which runs the BuildPatternEvents override. In the archive,
 * CDrumSeq and CStepSeq2 append their steps to the CPattSeq part, so the order of the fields is
 * the file format.
 */
#include "controls/cpattseq.h"

#include <algorithm>

#include "controls/ctl_selfdrawing.h"
#include "core/document_versions.h"
#include "platform/classlib/carchive.h"

// The schema number is 1 for all four classes. Changes of layout are told apart by
// GetDocumentVersion() inside the Serialize methods instead.
IMPLEMENT_SERIAL(CPattSeq, CControl, 1)
IMPLEMENT_SERIAL(CDrumSeq, CPattSeq, 1)
IMPLEMENT_SERIAL(CStepSeq2, CPattSeq, 1)
IMPLEMENT_SERIAL(CStepSeq, CUG, 1)

namespace {

// Status bytes with a zero channel nibble, so the events go out on MIDI channel 1.
constexpr int32_t kNoteOn = 0x90;
constexpr int32_t kNoteOff = 0x80;
constexpr int32_t kController = 0xB0;
constexpr int32_t kModulationController = 1;

// Packs a short MIDI message with the status in the lowest byte, then the two data bytes. Note-on
// 48 at velocity 100 gives 0x90 | 0x30 << 8 | 0x64 << 16 = 0x643090. Data is cut to 7 bits, not
// clamped: 128 becomes 0.
int32_t Message(int32_t status, int32_t data1, int32_t data2) {
    return (status & 0xFF) | ((data1 & 0x7F) << 8) | ((data2 & 0x7F) << 16);
}

// Appends events in time order, each with the ticks since the one before.
class BarWriter {
public:
    explicit BarWriter(MidiBar& bar) : bar_(bar) {}
    // Ticks must not go backwards between calls, or the stored difference turns negative. Adding
    // at ticks 12, 13, 24 and 24 after a start at 0 stores 12, 1, 11 and 0.
    void Add(int32_t tick, int32_t message) {
        bar_.Append(MidiEvent{tick - last_, 0, message});
        last_ = tick;
    }

private:
    // Held by reference, so the bar must outlive the writer.
    MidiBar& bar_;
    int32_t last_ = 0;
};

// A 16-byte block as four int32 (a short block raises end of file).
void SerializeBlock(CArchive& ar, std::array<int32_t, 4>& block) {
    for (int32_t& value : block)
        SerializeField(ar, value);
}

// A stored count: read as it stands, negative read as 0; written as given.
int32_t SerializeCount(CArchive& ar, int32_t count) {
    // The parameter is a local copy: storing writes the caller's count, loading replaces it with
    // the archive's. A negative count ends as 0, so the loops that use it do not run.
    SerializeField(ar, count);
    return std::max(count, 0);
}

template <typename T>
T LoadRelaxed(const T& value) {
    // std::atomic_ref takes a non-const object, hence the cast; the value is only loaded. This
    // lets StepRecord stay a plain struct that can be copied and serialized while single fields
    // are still read whole.
    return std::atomic_ref<T>(const_cast<T&>(value)).load(std::memory_order_relaxed);
}

template <typename T>
void StoreRelaxed(T& field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

// The stored counts beyond what the model holds are read and dropped, so the
// rest of the archive stays in step.
void SerializeSteps(CArchive& ar, StepRecord* steps, int32_t& length, int32_t version) {
    // With 40 stored steps, 40 records are read, the first 32 are kept and length becomes 32. With
    // 10 stored, steps 10 to 31 keep what they held before loading.
    const int32_t stored = SerializeCount(ar, length);
    const int32_t kept = std::min(stored, CPattSeq::kSteps);
    for (int32_t i = 0; i < stored; ++i) {
        StepRecord record = i < kept ? steps[i] : StepRecord{};
        // The archive order is note, velocity, modulation, value three, which differs from the
        // member order in StepRecord. Reordering these calls would swap values in existing
        // projects.
        SerializeField(ar, record.note);
        SerializeField(ar, record.velocity);
        SerializeField(ar, record.modulation);
        SerializeField(ar, record.valueThree);
        if (version >= DocVersion::kSequencerTie) {
            int32_t tie = record.tie ? 1 : 0;
            SerializeField(ar, tie);
            record.tie = tie != 0;
        }
        // Tested with == because one document version alone carries this extra integer; it must be
        // consumed there or each later field would be read four bytes off.
        if (version == DocVersion::kSequencerExtraStepInt) {
            int32_t dropped = 0;
            SerializeField(ar, dropped);
        }
        if (ar.IsLoading() && i < kept)
            steps[i] = record;
    }
    if (ar.IsLoading())
        length = kept;
}

} // namespace

// Loading overwrites value and storing leaves it unchanged, so callers pass a local holding the
// current value and copy it back only when loading.
void SerializeField(CArchive& ar, int32_t& value) {
    if (ar.IsLoading())
        ar >> value;
    else
        ar << value;
}

// ---- CPattSeq -----------------------------------------------------------------------------

CPattSeq::CPattSeq() { InitSong(); }

CPattSeq::CPattSeq(Module_Info* type, uint8_t drumMode) : CControl(type), drumMode_(drumMode) { InitSong(); }

// Slot 0 plays pattern 1 and the other 99 hold -1, meaning no pattern. The lengths start at 0; the
// derived constructors raise them to 16.
void CPattSeq::InitSong() {
    for (auto& entry : song_)
        entry.store(-1, std::memory_order_relaxed);
    song_[0].store(1, std::memory_order_relaxed);
    for (auto& length : lengths_)
        length.store(0, std::memory_order_relaxed);
}

// The derived sequencers call this first and then append their own steps, so anything added here
// shifts the position of their data.
void CPattSeq::Serialize(CArchive& ar) {
    CUG::Serialize(ar);
    SerializePattSeq(ar);
}

// Each version gate decides whether a field is present in the archive. A new field needs its own
// gate, since older projects do not contain it.
void CPattSeq::SerializePattSeq(CArchive& ar) {
    const int32_t version = GetDocumentVersion();
    if (version < DocVersion::kSequencerOldHeader) {
        std::array<int32_t, 4> dropped{};
        SerializeBlock(ar, dropped);
    }
    // Read to stay in step with the archive and then dropped: the derived classes loop over
    // kPatterns whatever number was stored.
    int32_t patternCount = kPatterns;
    SerializeField(ar, patternCount);
    if (ar.IsLoading()) {
        ar >> tempo_;
        int32_t mode = 0;
        ar >> mode;
        songMode_.store(mode != 0, std::memory_order_relaxed);
    } else {
        ar << tempo_ << int32_t{songMode_.load(std::memory_order_relaxed) ? 1 : 0};
    }
    const int32_t count = SerializeCount(ar, kSongLength);
    for (int32_t i = 0; i < count; ++i) {
        // Entries past the 100th are read into this local and dropped. Those kept are stored
        // unclamped: SetCurrentPattern clamps an entry when it is selected, and both sequencers'
        // BuildPatternEvents check the pattern number.
        int32_t entry = i < kSongLength ? song_[static_cast<size_t>(i)].load(std::memory_order_relaxed) : -1;
        SerializeField(ar, entry);
        if (ar.IsLoading() && i < kSongLength)
            song_[static_cast<size_t>(i)].store(entry, std::memory_order_relaxed);
    }
    if (version >= DocVersion::kSequencerCurrentPattern) {
        int32_t current = currentPattern_.load(std::memory_order_relaxed);
        SerializeField(ar, current);
        // A stored number outside the patterns selects none, or the last.
        if (ar.IsLoading())
            currentPattern_.store(std::clamp(current, -1, kPatterns - 1), std::memory_order_relaxed);
    }
    if (version >= DocVersion::kSequencerPanelRect)
        SerializePanelRect(ar, panelRect_);
}

void CPattSeq::CreatePanelControls(CVisualOb* parent, GuiObjectMap*) {
    parent->AddOwnedChild(new ctl_step_seq(this, drumMode_));
}

ug_base* CPattSeq::CreateDspObject() {
    // Must come first, because Player() looks up the DSP object. If that is not a
    // ug_step_sequencer, Player() gives null and the set-up below is skipped.
    ug_base* dsp = CControl::CreateDspObject();
    if (Player()) {
        if (GetSongMode()) {
            SetSongPosition(0);
            started_ = true;
        }
        SendPatternToPlayer(GetCurrentPattern());
    }
    return dsp;
}

void CPattSeq::Refresh() {
    ug_step_sequencer* player = Player();
    if (!player)
        return;
    beatLamp_ = static_cast<float>(player->LampValue()) * 0.01f;
    // The player starts at 120 bpm when the engine opens it, after the
    // document gave it its tempo; its first refresh follows right after, so
    // the document's tempo is given again here.
    player->SetTempo(tempo_);
    // The document follows the player here. While the player stays on the same song position,
    // SetSongPosition returns at once, so repeated refreshes cost little.
    if (GetSongMode())
        SetSongPosition(player->SongPosition());
}

// Null when there is no DSP object or it has another type, so callers test the result before use.
ug_step_sequencer* CPattSeq::Player() const { return dynamic_cast<ug_step_sequencer*>(GetDspObject()); }

// The values to be played must be stored before this call, since the flag makes the player come
// back for them through BuildPatternBar.
void CPattSeq::NotifyPlayer() {
    if (ug_step_sequencer* player = Player()) {
        player->SetReload();
        player->SetTempo(tempo_);
    }
}

// This and the other empty operations below let a plain CPattSeq exist; the sequencers override
// those they need.
void CPattSeq::OnPatternSelected(bool) {}

// Copies to first through last, both included, cut to the existing patterns: -3 to 40 becomes 0 to
// 31. The base copies the length; the overrides call it and then copy the steps. An invalid source
// changes nothing.
void CPattSeq::CopyPatterns(int32_t source, int32_t first, int32_t last) {
    if (!IsPattern(source))
        return;
    const int32_t length = GetPatternLength(source);
    for (int32_t p = std::max(first, 0); p <= std::min(last, kPatterns - 1); ++p)
        SetLength(p, length);
}

void CPattSeq::SendPatternToPlayer(int32_t) {}

void CPattSeq::BuildPatternEvents(int32_t, MidiBar&) {}

void CPattSeq::SelectLane(int32_t) {}

// Acts on the current pattern and does nothing when none is selected. The length is stored,
// clamped to 0..32, before the player is told.
void CPattSeq::SetPatternLength(int32_t length) {
    const int32_t current = GetCurrentPattern();
    if (!IsPattern(current))
        return;
    SetLength(current, length);
    SendPatternToPlayer(current);
}

// Goes through the virtual SetPatternLength, so CStepSeq2 also pulls its selected step into range.
// Clearing the steps is left to the overrides.
void CPattSeq::ClearPattern(bool) {
    if (IsPattern(GetCurrentPattern()))
        SetPatternLength(16);
}

void CPattSeq::SetLength(int32_t pattern, int32_t length) {
    if (IsPattern(pattern))
        lengths_[static_cast<size_t>(pattern)].store(std::clamp(length, 0, kSteps), std::memory_order_relaxed);
}

// -1 selects no pattern, and a number that is too high is clamped: 40 becomes 31. In song mode the
// choice is also an edit of the song, because it overwrites the entry at the current position.
void CPattSeq::SetCurrentPattern(int32_t pattern) {
    const int32_t previous = GetCurrentPattern();
    if (pattern == previous)
        return;
    pattern = std::clamp(pattern, -1, kPatterns - 1);
    currentPattern_.store(pattern, std::memory_order_relaxed);
    if (GetSongMode())
        song_[static_cast<size_t>(std::clamp(songPosition_, 0, kSongLength - 1))].store(pattern,
                                                                                        std::memory_order_relaxed);
    else
        SendPatternToPlayer(pattern);
    // True when the selection goes to or comes from no pattern. CDrumSeq reselects its lane here
    // and CStepSeq2 goes back to step 0.
    OnPatternSelected(pattern < 0 || previous < 0);
}

void CPattSeq::SetSongPosition(int32_t index) {
    if (index == songPosition_)
        return;
    // The position must move before the pattern is selected: in song mode SetCurrentPattern writes
    // into the entry at songPosition_. Done the other way round, the entry being left would be
    // overwritten with the next one's pattern.
    songPosition_ = std::clamp(index, 0, kSongLength - 1);
    SetCurrentPattern(song_[static_cast<size_t>(songPosition_)].load(std::memory_order_relaxed));
}

void CPattSeq::SetTempo(float bpm) {
    tempo_ = bpm;
    // The tempo reaches the player by this route, since NotifyPlayer sends it along with the
    // reload flag.
    SendPatternToPlayer(GetCurrentPattern());
}

int32_t CPattSeq::ChainEntry(int32_t position) { return GetSongEntry(position); }

// An index outside the song gives -1, the same as an empty entry, so the player's ChainEntry calls
// need no range check of their own.
int32_t CPattSeq::GetSongEntry(int32_t index) const {
    if (index < 0 || index >= kSongLength)
        return -1;
    return song_[static_cast<size_t>(index)].load(std::memory_order_relaxed);
}

int32_t CPattSeq::GetPatternLength(int32_t pattern) const {
    return IsPattern(pattern) ? lengths_[static_cast<size_t>(pattern)].load(std::memory_order_relaxed) : 0;
}

// ---- CDrumSeq -----------------------------------------------------------------------------

const std::array<CDrumSeq::DrumLane, CDrumSeq::kLanes> CDrumSeq::kDrumTable = {{
    {0, 0, u"Accent", u"AC"},
    {1, 35, u"Kick", u"BD"},
    {2, 38, u"Elec Snare", u"SD"},
    {3, 45, u"Low tom", u"LT"},
    {4, 47, u"Mid tom", u"MT"},
    {5, 50, u"Hi tom", u"HT"},
    {6, 37, u"Rim shot", u"RS"},
    {7, 39, u"Clap", u"CP"},
    {8, 56, u"Cow Bell", u"CB"},
    {9, 49, u"Crash", u"CR"},
    {10, 51, u"Ride", u"RD"},
    {11, 42, u"Closed HH", u"CH"},
    {12, 46, u"Open HH", u"OH"},
    {13, 62, u"High Conga", u"HC"},
    {14, 64, u"Low Conga", u"LC"},
    {15, 54, u"Tamb", u"TB"},
    {16, 75, u"Claves", u"CL"},
}};

// Bit n of a step stands for lane n of the drum table. 2 is the kick, 4096 (bit 12) the open
// hi-hat, and 6 = 2 + 4 the kick with the snare. Sixteen values are given; the language sets the
// other sixteen steps to 0.
const std::array<int32_t, CPattSeq::kSteps> CDrumSeq::kDefaultPattern = {2, 0, 4096, 0, 6, 0, 4096, 0,
                                                                         2, 0, 4096, 0, 6, 0, 4096, 0};

CDrumSeq::CDrumSeq() {
    // The default constructor of CPattSeq leaves drumMode_ at 0, so it is set here; the other
    // constructor passes 1 to the base.
    drumMode_ = 1;
    Construct();
}

CDrumSeq::CDrumSeq(Module_Info* type) : CPattSeq(type, 1) { Construct(); }

void CDrumSeq::Construct() {
    for (int32_t p = kPatterns - 1; p >= 0; --p) {
        SetLength(p, 16);
        for (int32_t s = 0; s < kSteps; ++s)
            steps_[static_cast<size_t>(p)][static_cast<size_t>(s)].store(kDefaultPattern[static_cast<size_t>(s)],
                                                                         std::memory_order_relaxed);
    }
    // Playback uses this copy of the notes, not the table. Serialize does not store it, so a
    // loaded document has the table's notes.
    for (size_t lane = 0; lane < kLanes; ++lane)
        drumNotes_[lane] = kDrumTable[lane].note;
    currentPattern_.store(1, std::memory_order_relaxed);
}

void CDrumSeq::Serialize(CArchive& ar) {
    CPattSeq::Serialize(ar);
    for (int32_t p = 0; p < kPatterns; ++p) {
        // Only the steps within the pattern's length are stored. Masks beyond the 32nd are read
        // and dropped, and SetLength clamps the length to match.
        const int32_t stored = SerializeCount(ar, GetPatternLength(p));
        for (int32_t s = 0; s < stored; ++s) {
            int32_t mask = s < kSteps ? GetStepMask(p, s) : 0;
            SerializeField(ar, mask);
            if (ar.IsLoading() && s < kSteps)
                steps_[static_cast<size_t>(p)][static_cast<size_t>(s)].store(mask, std::memory_order_relaxed);
        }
        if (ar.IsLoading())
            SetLength(p, stored);
    }
}

int32_t CDrumSeq::GetStepMask(int32_t pattern, int32_t step) const {
    if (!IsPattern(pattern) || step < 0 || step >= kSteps)
        return 0;
    return steps_[static_cast<size_t>(pattern)][static_cast<size_t>(step)].load(std::memory_order_relaxed);
}

void CDrumSeq::OnPatternSelected(bool) { SelectLane(currentLane_); }

void CDrumSeq::CopyPatterns(int32_t source, int32_t first, int32_t last) {
    CPattSeq::CopyPatterns(source, first, last);
    if (!IsPattern(source))
        return;
    for (int32_t p = std::max(first, 0); p <= std::min(last, kPatterns - 1); ++p)
        for (int32_t s = 0; s < kSteps; ++s)
            steps_[static_cast<size_t>(p)][static_cast<size_t>(s)].store(GetStepMask(source, s),
                                                                         std::memory_order_relaxed);
}

void CDrumSeq::SendPatternToPlayer(int32_t) { NotifyPlayer(); }

// Runs on the audio thread, so it reads the length and masks through the atomic getters and takes
// no lock.
void CDrumSeq::BuildPatternEvents(int32_t pattern, MidiBar& bar) {
    const int32_t length = GetPatternLength(pattern);
    if (!IsPattern(pattern) || length <= 0) {
        // A missing or empty pattern gives one silent step of 6 ticks rather than a bar of no
        // length.
        bar.length = kTicksPerStep;
        return;
    }
    BarWriter writer(bar);
    for (int32_t i = 0; i < length; ++i) {
        const int32_t mask = GetStepMask(pattern, i);
        // Bit 0, the accent lane, makes no note of its own; it raises the velocity of the step's
        // drums.
        const int32_t velocity = (mask & 1) ? 110 : 90;
        // Lanes 1..16; bits above lane 16 have no drum and play nothing.
        for (int32_t lane = 1; lane < kLanes; ++lane)
            if (mask & (1 << lane))
                writer.Add(kTicksPerStep * i, Message(kNoteOn, drumNotes_[static_cast<size_t>(lane)], velocity));
        // Note-offs need their own loop: writing each drum's on and off together would step back
        // from tick 6i + 1 to 6i for the next drum. Step 4 with mask 6 gives notes 35 and 38 on at
        // tick 24 and both off at 25.
        for (int32_t lane = 1; lane < kLanes; ++lane)
            if (mask & (1 << lane))
                writer.Add(kTicksPerStep * i + 1, Message(kNoteOff, drumNotes_[static_cast<size_t>(lane)], velocity));
    }
    bar.length = kTicksPerStep * length;
}

// The lane is kept as given, without a range check. SetStep and GetStep fold it into a bit number.
void CDrumSeq::SelectLane(int32_t lane) {
    currentLane_ = lane;
    SetDocumentModified();
    SendPatternToPlayer(GetCurrentPattern());
}

void CDrumSeq::ClearPattern(bool flag) {
    const int32_t current = GetCurrentPattern();
    if (!IsPattern(current))
        return;
    CPattSeq::ClearPattern(flag);
    for (auto& step : steps_[static_cast<size_t>(current)])
        step.store(0, std::memory_order_relaxed);
    // The base call already notified the player, but before the masks were emptied. This second
    // call makes it reload the cleared steps.
    SendPatternToPlayer(current);
}

void CDrumSeq::SetStep(int32_t step, bool on) {
    const int32_t current = GetCurrentPattern();
    if (!IsPattern(current) || step < 0 || step >= kSteps)
        return;
    // Folds any lane into 0..31 so that the shift stays valid: lane 33 gives bit 1 and lane -1
    // gives bit 31. GetStep must use the same formula to find the bit again.
    const int32_t bit = 1 << (((currentLane_ % 32) + 32) % 32);
    auto& mask = steps_[static_cast<size_t>(current)][static_cast<size_t>(step)];
    const int32_t old = mask.load(std::memory_order_relaxed);
    // A separate load and store is enough because the GUI thread is the only writer; the atomic is
    // there for the audio thread's reads.
    mask.store(on ? (old | bit) : (old & ~bit), std::memory_order_relaxed);
    SendPatternToPlayer(current);
    SetDocumentModified();
}

bool CDrumSeq::GetStep(int32_t step) const {
    const int32_t current = GetCurrentPattern();
    if (!IsPattern(current))
        return false;
    const int32_t bit = 1 << (((currentLane_ % 32) + 32) % 32);
    return (GetStepMask(current, step) & bit) != 0;
}

CString CDrumSeq::GetLaneShortName(int32_t lane) {
    if (lane < 0 || lane >= kLanes)
        return CString();
    return CString(kDrumTable[static_cast<size_t>(lane)].shortName);
}

// ---- CStepSeq2 ----------------------------------------------------------------------------

CStepSeq2::CStepSeq2() { Construct(); }

CStepSeq2::CStepSeq2(Module_Info* type) : CPattSeq(type, 0) { Construct(); }

void CStepSeq2::Construct() {
    for (int32_t p = kPatterns - 1; p >= 0; --p) {
        // ClearPattern works on the current pattern, so the selection is walked over all 32. It is
        // stored directly because SetCurrentPattern would also run the selection hooks.
        currentPattern_.store(p, std::memory_order_relaxed);
        ClearPattern(false);
    }
    currentPattern_.store(1, std::memory_order_relaxed);
}

void CStepSeq2::Serialize(CArchive& ar) {
    CPattSeq::Serialize(ar);
    const int32_t version = GetDocumentVersion();
    for (int32_t p = 0; p < kPatterns; ++p) {
        int32_t length = GetPatternLength(p);
        SerializeSteps(ar, steps_[static_cast<size_t>(p)].data(), length, version);
        if (ar.IsLoading())
            SetLength(p, length);
    }
}

// Each field is read whole, but the five are not read as one unit. During an edit the copy can mix
// old and new fields, so code using it must not rely on them matching.
StepRecord CStepSeq2::GetStepRecord(int32_t pattern, int32_t step) const {
    if (!IsPattern(pattern) || step < 0 || step >= kSteps)
        return StepRecord{};
    const StepRecord& s = steps_[static_cast<size_t>(pattern)][static_cast<size_t>(step)];
    StepRecord copy;
    copy.note = LoadRelaxed(s.note);
    copy.velocity = LoadRelaxed(s.velocity);
    copy.valueThree = LoadRelaxed(s.valueThree);
    copy.modulation = LoadRelaxed(s.modulation);
    copy.tie = LoadRelaxed(s.tie);
    return copy;
}

void CStepSeq2::SetStepRecord(int32_t pattern, int32_t step, const StepRecord& record) {
    if (!IsPattern(pattern) || step < 0 || step >= kSteps)
        return;
    StepRecord& s = steps_[static_cast<size_t>(pattern)][static_cast<size_t>(step)];
    StoreRelaxed(s.note, record.note);
    StoreRelaxed(s.velocity, record.velocity);
    StoreRelaxed(s.valueThree, record.valueThree);
    StoreRelaxed(s.modulation, record.modulation);
    StoreRelaxed(s.tie, record.tie);
}

void CStepSeq2::OnPatternSelected(bool) { SelectStep(0); }

void CStepSeq2::CopyPatterns(int32_t source, int32_t first, int32_t last) {
    CPattSeq::CopyPatterns(source, first, last);
    if (!IsPattern(source))
        return;
    for (int32_t p = std::max(first, 0); p <= std::min(last, kPatterns - 1); ++p)
        for (int32_t s = 0; s < kSteps; ++s)
            SetStepRecord(p, s, GetStepRecord(source, s));
}

void CStepSeq2::SendPatternToPlayer(int32_t) { NotifyPlayer(); }

// Example with two steps, note 48 tied and then note 50 untied: controller and 48 on at tick 0, 50
// on and 48 off at tick 6, 50 off at tick 11, bar length 12.
void CStepSeq2::BuildPatternEvents(int32_t pattern, MidiBar& bar) {
    if (!IsPattern(pattern)) {
        bar.length = kTicksPerStep;
        return;
    }
    const int32_t length = GetPatternLength(pattern);
    BarWriter writer(bar);
    int32_t t = 0;
    bool modulationSent = false;
    int32_t lastModulation = 0;
    // The tied note still sounding, if any.
    bool tied = false;
    int32_t tiedNote = 0;
    int32_t tiedVelocity = 0;
    for (int32_t i = 0; i < length; ++i) {
        const StepRecord step = GetStepRecord(pattern, i);
        // The flag forces the controller out on the first step, even for value 0. After that it is
        // sent on a change, ahead of the step's note-on, and rests send it too.
        if (!modulationSent || step.modulation != lastModulation) {
            writer.Add(t, Message(kController, kModulationController, step.modulation));
            lastModulation = step.modulation;
            modulationSent = true;
        }
        if (step.note < 0) {
            // A rest ends a tied note at the start of the rest.
            if (tied)
                writer.Add(t, Message(kNoteOff, tiedNote, tiedVelocity));
            tied = false;
            t += kTicksPerStep;
            continue;
        }
        // The same note after a tie gets no new note-on and simply keeps sounding; the new step's
        // velocity then shows up only in a note-off.
        const bool continues = tied && tiedNote == step.note;
        if (!continues) {
            // The new note starts before the tied one is released, both on the same tick, so the
            // two overlap and the line is not broken.
            writer.Add(t, Message(kNoteOn, step.note, step.velocity));
            if (tied)
                writer.Add(t, Message(kNoteOff, tiedNote, tiedVelocity));
            tied = false;
        }
        if (step.tie) {
            tiedNote = step.note;
            tiedVelocity = step.velocity;
            tied = true;
        } else {
            // The note ends here, a continued tied note too: the record of a
            // sounding tied note never outlives its note-off.
            writer.Add(t + kTicksPerStep - 1, Message(kNoteOff, step.note, step.velocity));
            tied = false;
        }
        t += kTicksPerStep;
    }
    if (tied) {
        // A tie on the last step is closed one tick after the steps end, and the bar grows to
        // contain the note-off: 16 steps give 97 ticks instead of 96.
        writer.Add(t + 1, Message(kNoteOff, tiedNote, tiedVelocity));
        bar.length = t + 1;
    } else {
        bar.length = t;
    }
}

void CStepSeq2::SetPatternLength(int32_t length) {
    // Keeps the selected step inside the new length: step 12 with length 8 becomes 7. The outer
    // max covers length 0, where length - 1 would give -1.
    if (IsPattern(GetCurrentPattern()))
        selectedStep_ = std::max(0, std::min(selectedStep_, length - 1));
    CPattSeq::SetPatternLength(length);
}

void CStepSeq2::ClearPattern(bool flag) {
    const int32_t current = GetCurrentPattern();
    if (!IsPattern(current))
        return;
    CPattSeq::ClearPattern(flag);
    for (int32_t s = 0; s < kSteps; ++s)
        SetStepRecord(current, s, StepRecord{});
    SendPatternToPlayer(current);
}

void CStepSeq2::SelectStep(int32_t index) {
    // With no pattern selected there is no length to limit the index, so it is kept as given.
    selectedStep_ = index;
    if (IsPattern(GetCurrentPattern()))
        selectedStep_ = std::max(0, std::min(selectedStep_, GetPatternLength(GetCurrentPattern()) - 1));
}

// ---- CStepSeq -----------------------------------------------------------------------------

CStepSeq::CStepSeq() {
    // The members are plain values, not atomics, because this class is no pattern source and no
    // player reads it.
    song_.fill(-1);
    lengths_[0] = 8;
}

// The order differs from CPattSeq: block, pattern count, tempo, steps, then song mode and song.
// Here the stored pattern count does drive the loop.
void CStepSeq::Serialize(CArchive& ar) {
    CUG::Serialize(ar);
    const int32_t version = GetDocumentVersion();
    SerializeBlock(ar, record_);
    const int32_t patterns = SerializeCount(ar, CPattSeq::kPatterns);
    if (ar.IsLoading())
        ar >> tempo_;
    else
        ar << tempo_;
    // Steps carry no tie in this record.
    const int32_t stepVersion = version >= DocVersion::kSequencerTie ? DocVersion::kSequencerTie - 1 : version;
    for (int32_t p = 0; p < patterns; ++p) {
        // Receives the steps of patterns beyond the 32nd, so they are consumed without touching
        // steps_.
        std::array<StepRecord, CPattSeq::kSteps> dropped{};
        const bool kept = p < CPattSeq::kPatterns;
        int32_t length = kept ? lengths_[static_cast<size_t>(p)] : 0;
        SerializeSteps(ar, kept ? steps_[static_cast<size_t>(p)].data() : dropped.data(), length, stepVersion);
        if (ar.IsLoading() && kept)
            lengths_[static_cast<size_t>(p)] = length;
    }
    int32_t mode = songMode_ ? 1 : 0;
    SerializeField(ar, mode);
    // Also runs when storing, where it puts back the value it already had.
    songMode_ = mode != 0;
    const int32_t count = SerializeCount(ar, CPattSeq::kSongLength);
    for (int32_t i = 0; i < count; ++i) {
        int32_t entry = i < CPattSeq::kSongLength ? song_[static_cast<size_t>(i)] : -1;
        SerializeField(ar, entry);
        if (ar.IsLoading() && i < CPattSeq::kSongLength)
            song_[static_cast<size_t>(i)] = entry;
    }
}

int32_t CStepSeq::GetPatternLength(int32_t pattern) const {
    return pattern >= 0 && pattern < CPattSeq::kPatterns ? lengths_[static_cast<size_t>(pattern)] : 0;
}

int32_t CStepSeq::GetSongEntry(int32_t index) const {
    return index >= 0 && index < CPattSeq::kSongLength ? song_[static_cast<size_t>(index)] : -1;
}

StepRecord CStepSeq::GetStepRecord(int32_t pattern, int32_t step) const {
    if (pattern < 0 || pattern >= CPattSeq::kPatterns || step < 0 || step >= CPattSeq::kSteps)
        return StepRecord{};
    return steps_[static_cast<size_t>(pattern)][static_cast<size_t>(step)];
}
