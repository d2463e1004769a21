// "MIDI Player": plays a Standard MIDI File on "MIDI Out", with MIDI clock,
// in sample-accurate time. The whole file is read into memory when the file
// name arrives; all tracks are walked together by one self-scheduled playback
// step at a time.
//
// No file is opened on the audio thread. The file the module names when the
// engine opens it (on resume, before the first block) is read there, and so
// is one that arrives at the start from another module (OnGraphOpened); it
// is taken when that name arrives at the start, so that it plays from
// sample 0 on every render. Any other name (one that changes while blocks
// run) is read by the module's PlayerFileLoader: the old file stops at the
// change, and the new file starts (steps, clock, MIDI Start) at the sample
// FileStartRule gives (modules/players/file_start_rule.h), waiting there only
// if the load is late; a host that renders offline gets it at the request.
// The old file's data is freed on the loader thread. A test bench may read a
// name at once instead (ReadsPlayerFilesAtOnce).
//
// The file is outside input: every chunk length, variable-length quantity,
// running status and event length is checked against the data. A track whose
// data is cut off or damaged ends where the damage starts.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/midi_output.h"
#include "engine/ug_base.h"
#include "modules/players/player_file_loader.h"
#include "platform/classlib/cstring.h"
#include "catalogue/module_descriptor.h"

class WbAudioMaster;

class ug_midi_player : public ug_base {
public:
    enum Pin { PN_FILE_NAME, PN_TEMPO, PN_MIDI_OUT, PN_IGNORE_TEMPO, PN_LOOP, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;
    static constexpr int kMaxTracks = 50;
    static constexpr uint32_t kSearching = 0x7FFFFFFF; // next due tick while searching

    // A file read into memory (two zero bytes past its end), or the message
    // of a file that could not be read.
    struct MidiFileImage : LoadedFile {
        CString name; // the name it was read for
        std::unique_ptr<uint8_t[]> data;
        uint32_t length = 0;
        bool found = false;
        CString message;
    };

    ug_midi_player();
    ~ug_midi_player() override;
    ug_base* Create() override { return new ug_midi_player; }
    void ListPins(PlugDescriptionList& list) override;
    // [gui] The base's; then the file loader starts, and the file the module
    // names now is read, to be taken when the "File Name" value arrives.
    int Open() override;
    // [gui] A name that arrives at the start from elsewhere is read here,
    // before the first block.
    void OnGraphOpened() override;
    // [not audio] Opens and reads a file the way the player does; a
    // loader's progress (or null) is told the file's size and what is read,
    // and stops the read.
    static std::unique_ptr<MidiFileImage> ReadImage(WbAudioMaster& master, const CString& name, LoadProgress* progress);
    // [audio] "Tempo" sets the tempo; "File Name" loads and restarts.
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;

    // [audio] One playback step at the module's current sample time.
    void PlaybackStep();

    // Read by tests.
    uint16_t TrackCount() const { return trackCount_; }
    uint32_t Division() const { return division_; }
    uint32_t TicksPerClock() const { return ticksPerClock_; }
    double SamplesPerTick() const { return static_cast<double>(tickSamples_) / static_cast<double>(tickDenominator_); }
    bool IsPlaying() const { return playing_; }
    // [audio] A file asked of the loader and not yet taken.
    bool LoadPending() const { return loader_ && loader_->Pending(); }

private:
    struct Track {
        uint32_t position = 0; // read position (offset into the file data)
        uint8_t runningType = 0;
        uint8_t runningChannel = 0;
        uint32_t start = 0;
        uint32_t end = 0;
        uint32_t nextEventTick = 0;
    };

    // Takes the image's data (the image keeps the old data) and indexes the
    // tracks; false (shown) when it is no MIDI file.
    bool AdoptImage(MidiFileImage& image);
    // Playback from the start of the data just adopted.
    void StartPlayback();
    // [audio] The step of the file start schedule due now, and what it did.
    void LoaderStep();
    void FollowSchedule(const FileStartSchedule::Outcome& outcome);
    // [audio] Drops the steps of an older request.
    void CancelLoaderStep();
    // [audio] What was read on resume for that name, or null; a read for
    // another name goes to the loader to be freed.
    std::unique_ptr<MidiFileImage> TakePreloaded(const CString& name);
    // [audio] Frees an image on the loader thread (here without a loader).
    void RetireImage(std::unique_ptr<MidiFileImage> image);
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

    std::unique_ptr<uint8_t[]> fileData_;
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
    std::unique_ptr<MidiFileImage> preloaded_; // read on resume, until its name arrives
    std::unique_ptr<PlayerFileLoader> loader_;
    FileStartSchedule schedule_;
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
