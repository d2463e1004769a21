// The documents of the "Step Sequencer" and "Drum Sequencer" modules. They
// keep the patterns (their players keep none): CPattSeq holds 32 pattern
// lengths, a song of up to 100 pattern numbers, the tempo and the current
// pattern; CStepSeq2 (melodic steps) and CDrumSeq (drum lanes) hold the steps
// and turn a pattern into a bar of MIDI events when their player
// (ug_step_sequencer) asks. CStepSeq is an older step-sequencer document that
// projects may still contain: read and kept, nothing else.
//
// [gui] Except the pattern_sequence_source operations, which the
// player calls on the audio thread. The values the player reads (current
// pattern, song mode, song, pattern lengths and steps) are written by the GUI
// thread and read by the audio thread, each whole, as atomics; the documents
// take no lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "controls/ccontrol.h"
#include "modules/players/ug_step_sequencer.h"

class generic_parameter;
class ug_step_sequencer;

// Reads or writes one value of a sequencer record.
void SerializeField(CArchive& ar, int32_t& value);

class CPattSeq : public CControl, public pattern_sequence_source {
    DECLARE_SERIAL(CPattSeq)
public:
    static constexpr int32_t kPatterns = 32;
    static constexpr int32_t kSteps = 32;
    static constexpr int32_t kSongLength = 100;
    static constexpr int32_t kTicksPerStep = 6;

    CPattSeq();
    CPattSeq(Module_Info* type, uint8_t drumMode);

    // The CUG part, then the pattern-sequencer fields at their version gates.
    void Serialize(CArchive& ar) override;
    // A ctl_step_seq group on the panel view.
    void CreatePanelControls(CVisualOb* parent, GuiObjectMap* arg) override;
    // The CUG's; a new player starts the song (song mode) and gets the
    // current pattern and tempo.
    ug_base* CreateDspObject() override;
    // [gui] The beat lamp from the player, which gets the document's
    // tempo again (opening it set 120 bpm); in song mode the song position
    // follows the player's.
    void Refresh() override;
    // The step operations are not offered to panel widgets.
    bool IsEnabled() override { return false; }

    // Operations the sequencers add, in their table's order.
    virtual void OnPatternSelected(bool noneInvolved);
    virtual void CopyPatterns(int32_t source, int32_t first, int32_t last);
    virtual void SendPatternToPlayer(int32_t pattern);
    // [audio] The pattern's events into the emptied bar, and its length.
    virtual void BuildPatternEvents(int32_t pattern, MidiBar& bar);
    virtual void SelectLane(int32_t lane);
    virtual void PattSeqHook(int32_t) {}
    virtual void SetPatternLength(int32_t length);
    virtual void ClearPattern(bool flag);

    void SetCurrentPattern(int32_t pattern);
    void SetSongPosition(int32_t index);
    void SetTempo(float bpm);
    void SetSongMode(bool on) { songMode_.store(on, std::memory_order_relaxed); }

    // [audio] pattern_sequence_source.
    void BuildPatternBar(int32_t pattern, MidiBar& bar) override { BuildPatternEvents(pattern, bar); }
    int32_t CurrentPattern() override { return currentPattern_.load(std::memory_order_relaxed); }
    bool ChainMode() override { return songMode_.load(std::memory_order_relaxed); }
    int32_t ChainEntry(int32_t position) override;

    int32_t GetSongPosition() const { return songPosition_; }
    bool GetSongMode() const { return songMode_.load(std::memory_order_relaxed); }
    float GetTempo() const { return tempo_; }
    int32_t GetCurrentPattern() const { return currentPattern_.load(std::memory_order_relaxed); }
    int32_t GetSongEntry(int32_t index) const;
    int32_t GetPatternLength(int32_t pattern) const;
    uint8_t GetDrumMode() const { return drumMode_; }
    bool IsStarted() const { return started_; }
    float GetBeatLamp() const { return beatLamp_; }

protected:
    void InitSong();
    // The player, when the engine made one.
    ug_step_sequencer* Player() const;
    // Pattern-changed flag and tempo to the player, when it exists.
    void NotifyPlayer();
    static bool IsPattern(int32_t pattern) { return pattern >= 0 && pattern < kPatterns; }
    void SetLength(int32_t pattern, int32_t length);
    // The fields of the sequencer part after the CUG part.
    void SerializePattSeq(CArchive& ar);

    int32_t songPosition_ = 0;
    std::atomic<bool> songMode_{false};
    float tempo_ = 120.0f;
    std::array<std::atomic<int32_t>, kSongLength> song_;
    std::array<std::atomic<int32_t>, kPatterns> lengths_;
    std::atomic<int32_t> currentPattern_{0};
    uint8_t drumMode_ = 0;
    bool started_ = false;
    std::vector<generic_parameter*> parameters_;
    float beatLamp_ = 0.0f;
};

class CDrumSeq : public CPattSeq {
    DECLARE_SERIAL(CDrumSeq)
public:
    static constexpr int32_t kLanes = 17;
    struct DrumLane {
        int32_t lane;
        int16_t note;
        const char16_t* name;
        const char16_t* shortName;
    };
    static const std::array<DrumLane, kLanes> kDrumTable;
    static const std::array<int32_t, kSteps> kDefaultPattern;

    CDrumSeq();
    explicit CDrumSeq(Module_Info* type);

    // The CPattSeq part, then each pattern's length and step masks.
    void Serialize(CArchive& ar) override;

    void OnPatternSelected(bool noneInvolved) override;
    void CopyPatterns(int32_t source, int32_t first, int32_t last) override;
    void SendPatternToPlayer(int32_t pattern) override;
    // Six ticks a step: note-ons of the step's lanes at 6i, note-offs at
    // 6i + 1, velocity 110 with the accent, else 90.
    void BuildPatternEvents(int32_t pattern, MidiBar& bar) override;
    void SelectLane(int32_t lane) override;
    void ClearPattern(bool flag) override;

    void SetStep(int32_t step, bool on);
    bool GetStep(int32_t step) const;
    static CString GetLaneShortName(int32_t lane);
    int32_t GetStepMask(int32_t pattern, int32_t step) const;
    int32_t GetCurrentLane() const { return currentLane_; }
    int16_t GetDrumNote(int32_t lane) const {
        return lane >= 0 && lane < kLanes ? drumNotes_[static_cast<size_t>(lane)] : 0;
    }

private:
    void Construct();

    int32_t currentLane_ = 1;
    std::array<std::array<std::atomic<int32_t>, kSteps>, kPatterns> steps_;
    std::array<int16_t, kLanes> drumNotes_{};
};

// One melodic step: a negative note is a rest; value three is kept and
// copied, not played; modulation is controller 1's value.
struct StepRecord {
    int32_t note = 48;
    int32_t velocity = 100;
    int32_t valueThree = 1;
    int32_t modulation = 0;
    bool tie = false;
};

class CStepSeq2 : public CPattSeq {
    DECLARE_SERIAL(CStepSeq2)
public:
    CStepSeq2();
    explicit CStepSeq2(Module_Info* type);

    // The CPattSeq part, then each pattern's steps (tie from version 23).
    void Serialize(CArchive& ar) override;

    void OnPatternSelected(bool noneInvolved) override;
    void CopyPatterns(int32_t source, int32_t first, int32_t last) override;
    void SendPatternToPlayer(int32_t pattern) override;
    // Six ticks a step; see the Part's melodic bar.
    void BuildPatternEvents(int32_t pattern, MidiBar& bar) override;
    void SetPatternLength(int32_t length) override;
    void ClearPattern(bool flag) override;

    void SelectStep(int32_t index);
    int32_t GetSelectedStep() const { return selectedStep_; }
    // A copy of one step (the cleared step outside the patterns).
    StepRecord GetStepRecord(int32_t pattern, int32_t step) const;
    // [gui] One step of a pattern, each value written whole.
    void SetStepRecord(int32_t pattern, int32_t step, const StepRecord& record);

private:
    void Construct();

    std::array<std::array<StepRecord, kSteps>, kPatterns> steps_{};
    int32_t selectedStep_ = 0;
};

// The older step-sequencer document: read and kept.
class CStepSeq : public CUG {
    DECLARE_SERIAL(CStepSeq)
public:
    CStepSeq();

    void Serialize(CArchive& ar) override;

    int32_t GetSongPosition() const { return songPosition_; }
    bool GetSongMode() const { return songMode_; }
    float GetTempo() const { return tempo_; }
    int32_t GetPatternLength(int32_t pattern) const;
    int32_t GetSongEntry(int32_t index) const;
    StepRecord GetStepRecord(int32_t pattern, int32_t step) const;
    const std::array<int32_t, 4>& GetRecord() const { return record_; }
    int32_t GetCurrentPattern() const { return currentPattern_; }
    int32_t GetSelectedStep() const { return selectedStep_; }

private:
    int32_t songPosition_ = 0;
    bool songMode_ = false;
    float tempo_ = 120.0f;
    std::array<std::array<StepRecord, CPattSeq::kSteps>, CPattSeq::kPatterns> steps_{};
    std::array<int32_t, CPattSeq::kSongLength> song_{};
    std::array<int32_t, CPattSeq::kPatterns> lengths_{};
    int32_t currentPattern_ = 0;
    int32_t selectedStep_ = 0;
    std::array<int32_t, 4> record_{10, 10, 100, 100};
};
