// "MIDI Player": plays a Standard MIDI File on "MIDI Out", with MIDI clock,
// in sample-accurate time. The whole file is read into memory when the file
// name arrives; all tracks are walked together by one self-scheduled playback
// step at a time.
//
// No file is opened on the audio thread. The file the module names when the
// engine opens it (on resume) is asked of the loader there, and so is one
// that arrives at the start from another module (OnGraphOpened); the resume
// waits for its read only where the host says it renders offline or never
// says, and the first block takes it (PlayerFile::ReadAtStart), so that it
// plays from sample 0 on every render. Any other name (one that changes
// while blocks run) goes to the engine's FileLoader
// (modules/players/file_loader.h) from the voice-0 module: the old file plays
// on until the new one starts (steps, clock, MIDI Start) at the sample its
// schedule fixes (through its PlayerFile: modules/players/player_file.h). A
// name that cannot be played keeps the old file playing and says why. The
// file's data is shared by counted reference and freed on the loader thread.
// A test bench may read a name at once instead (LoaderHooks::readsAtOnce).
//
// Every voice learns what it plays the same way: it asks voice 0's timeline
// (PlayerFile::Playing) at the start of each sub-block it runs and at each
// take that falls inside it, and restarts from the file's beginning at the
// take's own sample whenever the take there is not the one it plays (each
// take restarts, the same file taken again included); a voice that resumes
// after a take restarts there with the file taken meanwhile. Voice 0 makes
// every take at its own clock and runs before its clones in each sub-block,
// so a take is in the timeline before any clone runs its sample. No module
// of a player with clones sleeps: voice 0 would rejoin the process list
// behind its clones, and a sleeping clone would miss a take it was not woken
// for. A name that reaches a clone is voice 0's: another name than the one
// asked last is asked for there; the same one asks nothing more.
//
// The file is outside input: every chunk length, variable-length quantity,
// running status and event length is checked against the data. A track whose
// data is cut off or damaged ends where the damage starts.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/midi_output.h"
#include "engine/ug_base.h"
#include "modules/players/file_loader.h"
#include "modules/players/file_schedule.h"
#include "modules/players/player_file.h"
#include "modules/players/ug_file_player.h"
#include "platform/classlib/cstring.h"
#include "catalogue/module_descriptor.h"

class WbAudioMaster;

class ug_midi_player : public ug_file_player<ug_base> {
public:
    enum Pin { PN_FILE_NAME, PN_TEMPO, PN_MIDI_OUT, PN_IGNORE_TEMPO, PN_LOOP, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;
    static constexpr int kMaxTracks = 50;
    static constexpr uint32_t kSearching = 0x7FFFFFFF; // next due tick while searching

    // A file read into memory (two zero bytes past its end); or, not
    // `playable`, the notice of a file that could not be read.
    struct MidiFileData : LoadedFile {
        std::unique_ptr<uint8_t[]> data;
        uint32_t length = 0;
    };

    ug_midi_player();
    ug_base* Create() override { return new ug_midi_player; }
    void ListPins(PlugDescriptionList& list) override;
    // [gui] The base's; then the file loader starts, and the file the module
    // names now is asked for the first block.
    int Open() override;
    // [not audio] What the load of `name` makes: the file's data (shared
    // with the engine's players that play it), or a refusal with its notice.
    static FileRef<LoadedFile> LoadFile(WbAudioMaster& master, const CString& name, LoadJob& job);
    // [audio] "Tempo" sets the tempo; "File Name" loads and restarts.
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    // [audio] Plans the follow-ups of the takes in this sub-block (FollowTake),
    // then runs it.
    void RunSubBlock(int offset, int count) noexcept override;

    // [audio] One playback step at the module's current sample time.
    void PlaybackStep();

    // Read by tests.
    uint16_t TrackCount() const { return trackCount_; }
    uint32_t Division() const { return division_; }
    uint32_t TicksPerClock() const { return ticksPerClock_; }
    double SamplesPerTick() const { return static_cast<double>(tickSamples_) / static_cast<double>(tickDenominator_); }
    bool IsPlaying() const { return playing_; }
    // [audio] A file asked of the loader and not yet taken.
    bool RequestPending() const { return VoiceZero().playerFile_.Pending(); }

private:
    struct Track {
        uint32_t position = 0; // read position (offset into the file data)
        uint8_t runningType = 0;
        uint8_t runningChannel = 0;
        uint32_t start = 0;
        uint32_t end = 0;
        uint32_t nextEventTick = 0;
    };

    // The voice-0 module, which names the file every voice plays (the
    // module itself in voice 0, or without voices).
    ug_midi_player& VoiceZero() const { return *static_cast<ug_midi_player*>(GetOriginal()); }
    // [audio] (voice 0) "File Name" of a voice changed to `name`: the file
    // is taken now (at once on a test bench) or asked of the loader.
    void NameChanged(const CString& name, timestamp_t time);
    // [audio] (voice 0) Takes what a load made: a file that plays from now
    // (the module's clock), or a refusal that keeps the old one playing and
    // is said.
    void TakeFile(const FileRef<LoadedFile>& loaded, timestamp_t time) override;
    // [audio] Plays `file` from its start now; false (said) when it is no
    // MIDI file.
    bool Adopt(const FileRef<MidiFileData>& file);
    // Playback from the start of the data just adopted.
    void StartPlayback();
    // [audio] (every voice, at each take it reaches) Restarts with the file
    // that plays from now, when its take is not the one the voice plays.
    void FollowTake();
    void IndexTracks();
    // Beats per minute as the fraction numerator / denominator.
    void SetTempo(uint64_t beatsNumerator, uint64_t beatsDenominator);
    void SetTempoFromPin();
    // Reads a variable-length quantity inside [position, end); false when it
    // runs past the end or over four bytes.
    bool ReadVariableLength(uint32_t& position, uint32_t end, uint32_t& value) const;
    // Reads and acts on one event of the track; false when the track is damaged
    // there (it then ends).
    bool ActOnEvent(Track& track);
    void CancelPendingStep();
    void ScheduleStep(timestamp_t time);

    FileRef<MidiFileData> file_; // what plays
    const uint8_t* fileData_ = nullptr;
    uint32_t fileLength_ = 0;
    uint8_t runningType_ = 0;
    uint8_t runningChannel_ = 0;
    uint32_t division_ = 0;
    // A tick lasts tickSamples_ / tickDenominator_ samples, held exactly
    // (a reduced fraction), and the fraction of a sample carried from one
    // step to the next is carried_ / tickDenominator_: the steps of a
    // steady tempo fall on the whole sample at or before their exact time
    // however long the file plays.
    uint64_t tickSamples_ = 1;
    uint64_t tickDenominator_ = 1;
    uint64_t carried_ = 0;
    uint32_t nextDueTick_ = 0;
    Track tracks_[kMaxTracks];
    uint16_t trackCount_ = 0;
    uint32_t nextClockTick_ = 0;
    uint32_t ticksPerClock_ = 4;
    bool ignoreTempoChanges_ = false;
    bool loopMode_ = false;
    uint32_t currentTick_ = 0;
    CString fileName_;
    midi_output midiOut_;
    bool playing_ = false;
    // The unknown-chunk message was shown for the file loaded last.
    bool unknownChunkReported_ = false;
    // The take this voice plays (FileTimeline::Span::serial; 0: none yet).
    uint32_t playingTake_ = 0;
};

inline constexpr ModulePin ug_midi_player::kPins[] = {
    {PN_FILE_NAME, Bind<&ug_midi_player::fileName_>, u"File Name", kPinIn, DT_TEXT, u"popcorn", u"mid", IO_FILENAME,
     u"A MIDI filename(*.mid)"},
    // No member: the tempo is read through the plug when it is needed.
    {PN_TEMPO, kUnbound, u"Tempo", kPinIn, DT_AUDIO, u"12", u"16,5,16,5", IO_LINEAR_INPUT, u"10V = 100 bpm"},
    {PN_MIDI_OUT, Bind<&ug_midi_player::midiOut_>, u"MIDI Out", kPinOut, DT_MIDI},
    {PN_IGNORE_TEMPO, Bind<&ug_midi_player::ignoreTempoChanges_>, u"Ignore MIDI tempo Changes", kPinIn, DT_BOOL, u"0",
     u"", IO_MINIMISED, u"Tempo is usually set by the MIDI file, this setting overrides it."},
    {PN_LOOP, Bind<&ug_midi_player::loopMode_>, u"Loop Mode", kPinIn, DT_BOOL, u"0", u"", IO_MINIMISED,
     u"Entire sequence loops from end, back to beginning"},
};
WB_CHECK_PIN_TABLE(ug_midi_player::kPins, ug_midi_player::kPinCount);
inline constexpr ModuleDescriptor ug_midi_player::kType{"MIDI Player", 408, 292, MTF_STRUCTURE_VIEW, kPins};
