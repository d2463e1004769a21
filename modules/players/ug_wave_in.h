// "Audio In" and "Wave Player": play a WAV file. On each rise of "Gate" the
// file's sample data streams from disk (or from the project's embedded copy)
// through a 4096-float buffer, at the speed "Pitch Shift" sets (1 V per
// octave, 5 V the file's own speed), with eight-tap windowed-sinc
// interpolation, looping over the file's first sampler loop while the gate
// is high.
//
// The file's sample data is read into memory whole; playback refills the
// stream buffer from there. No file is opened on the audio thread. The file
// the module names when the engine opens it (on resume) is asked of the
// loader there, and so is one that arrives at the start from another module
// (a program's value through a "Text Entry": OnGraphOpened); the resume
// waits for its read only where the host says it renders offline or never
// says, and the first block takes it (PlayerFile::ReadAtStart), so that it
// plays from its first sample on every render; when another name arrives
// there first (a program changed between the resume and the first block),
// it plays until that name's file starts, as an old file does. Any other
// name (one that changes while blocks
// run) goes to the engine's FileLoader (modules/players/file_loader.h) from
// the voice-0 module, which takes the file, through its PlayerFile
// (modules/players/player_file.h), at the sample the schedule fixes
// (modules/players/file_schedule.h): at the request in a host that
// renders offline, else where FileStartRule puts it, waiting there only in
// an offline render or one faster than real time; a file late there starts
// at the first block start after it is read. A wait that gives up (the disk
// stalled) is said once, with how much of the file was not played.
//
// Voice clones load nothing: every voice asks the voice-0 module's
// timeline what plays (PlayerFile::Playing) at its note's start and at each
// change it reaches; a note on another file than the one taken there stops
// at that sample and leaves its voice (a take of the same file, which the
// loader shares while it is unchanged on disk, changes nothing). A voice is
// free for a new note only once what it played has ended. A name that cannot be played keeps the file the player had,
// and says why. When the host resumes, the file is looked at on disk again and read anew if it changed (OnHostResume).
// A test bench may read a name at once instead (LoaderHooks::readsAtOnce).
//
// What a file holds is read once per engine, however many modules play it
// (LoadJob::ReadShared), held by counted references, and freed on the
// loader thread.
//
// The WAV file is outside input: the "fmt " and "smpl" records are read only
// as far as they reach, the data chunk is taken no further than the file
// holds, and a short read ends the data there.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "modules/players/file_loader.h"
#include "modules/players/file_schedule.h"
#include "modules/players/player_file.h"
#include "modules/players/ug_file_player.h"
#include "modules/players/ug_soundcard_base.h"
#include "platform/classlib/cfile.h"
#include "platform/classlib/cstring.h"
#include "platform/win/kernel.h"
#include "catalogue/module_descriptor.h"

class WbAudioMaster;

class ug_wave_in : public ug_file_player<ug_soundcard_in_base> {
public:
    enum Pin { PN_GATE, PN_PITCH, PN_LEFT_OUT, PN_RIGHT_OUT, PN_FILE_NAME, PN_MODE, kPinCount };
    // The rows of both file players up to "File Name", with the default of
    // "Gate", in which "Wave Player" differs; "Audio In" adds "Mode".
    // Defined below the class, as are the table and the descriptor of
    // "Audio In", which it makes.
    static constexpr std::array<ModulePin, PN_MODE> PlayerPins(const char16_t* gateDefault);
    static const ModulePin kOwnPins[];
    static const std::array<ModulePin, kPinCount> kPins;
    static const ModuleDescriptor kType;
    enum Mode : int16_t { MODE_FILE = 0, MODE_SOUNDCARD = 1 };
    static constexpr int kBufferFloats = 4096;
    static constexpr int kOverlapFrames = 8;
    // The interpolation reads the frames from kTapsBefore before the read
    // position to 4 after it.
    static constexpr int kTapsBefore = 3;

    // What one read of a WAV file made: the fields the player plays by and
    // its sample data; or why it is refused (`playable` false, `notice`).
    // Shared read-only by every player of the engine that plays the file.
    struct WaveFileData : LoadedFile {
        bool unreadable = false; // not a RIFF file: refused as a file that cannot be opened
        LargeBlock data;         // the data chunk's bytes, as far as the file holds them
        int formatTag = 0;
        int channels = 0;
        int bitsPerSample = 0;
        float fileRate = 0.0f;
        int64_t loopStart = -1;
        int64_t loopEnd = -1;
    };

    ug_wave_in();
    ug_base* Create() override { return new ug_wave_in; }
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    void ListPins(PlugDescriptionList& list) override;
    // [gui] At engine start (on resume): the outputs' first state and, in
    // file mode, the file loader and the file the module names now, which is
    // taken when the "File Name" value arrives.
    int Open() override;
    void ReservedHook(int32_t) override {}
    // [audio] (voice 0) The file's events (a step, a new name) may be handled
    // ahead of a note: its takes change nothing of its own playing but what
    // the timeline holds.
    bool HandlesAhead(const WirebloomEvent& e) const override { return IsFileEvent(e); }
    // [audio] Pure: the voice's note, which this module started and plays,
    // stops by `time` at another file's take (FollowTimeline will stop it
    // there); a take of the file it plays, or a file not taken yet, ends
    // nothing.
    bool NoteEndedBy(timestamp_t noteOn, timestamp_t time) const override;

    // [not audio] What the load of `name` makes: the file's data (shared
    // with the engine's players that play it), or a refusal with its notice.
    static FileRef<LoadedFile> LoadFile(WbAudioMaster& master, const CString& name, LoadJob& job);
    // [not audio] What the open file holds for the player; `name` for the
    // notice of a file cut short.
    static FileRef<LoadedFile> ReadData(CFile& file, LoadJob& job, const CString& name);

    // [audio] Process functions.
    void GateScanner(int offset, int count) noexcept;
    void RenderMono(int offset, int count) noexcept;
    void RenderStereo(int offset, int count) noexcept;
    void RenderSilence(int offset, int count) noexcept;

    // The phase increment for a "Pitch Shift" value (8.24 fixed point).
    static int32_t PitchIncrement(float pitch, float engineRate, float fileRate);

    // State, for tests: the file the voice plays at its next gate rise (the
    // one the voice-0 module named last), or null.
    bool IsFileOpen() const { return FileData() != nullptr; }
    const WaveFileData* FileData() const { return static_cast<const WaveFileData*>(VoiceZero().playerFile_.Newest()); }
    // [audio] A file asked of the loader and not yet taken.
    bool RequestPending() const { return VoiceZero().playerFile_.Pending(); }
    const CString& LoadedName() const { return VoiceZero().namedName_; }
    int Channels() const { return channels_; }
    uint32_t DataSize() const { return dataSize_; }
    int64_t LoopStart() const { return loopStart_; }
    int64_t LoopEnd() const { return loopEnd_; }
    int32_t Increment() const { return increment_; }

protected:
    enum class Refill { NotEnded, Ended };

    void StartPlayback(timestamp_t time);
    Refill RefillBuffer(float gate);
    void ConvertSamples(int count);
    void ReportOutputs(timestamp_t time, state_type state);
    // The voice-0 module, which names the file every voice plays.
    ug_wave_in& VoiceZero() { return GetOriginal() ? static_cast<ug_wave_in&>(*GetOriginal()) : *this; }
    const ug_wave_in& VoiceZero() const {
        return GetOriginal() ? static_cast<const ug_wave_in&>(*GetOriginal()) : *this;
    }
    // [audio] The voice plays `file` from its rise (its fields copied).
    void Hold(const WaveFileData* file);
    // [audio] (voice 0) "File Name" of a voice changed to `name`: the file
    // is taken now (at once on a test bench) or asked of the loader; the
    // name asked for last again (the one asked at the start) asks nothing.
    void NameChanged(const CString& name, timestamp_t time);
    // [audio] (voice 0) Takes what a load made at `time`: a file every voice
    // switches to there, or a refusal that keeps the file and is said.
    void TakeFile(const FileRef<LoadedFile>& loaded, timestamp_t time) override;
    // [audio] The voice, whose note plays `file_`, asks the timeline what
    // plays from `time` (its note's start, or a change it reached): another
    // file stops its note there; the same file (a take of the file it
    // plays: the loader shares one unchanged on disk) plays on, up to the
    // next change.
    void FollowTimeline(timestamp_t time);
    // Where `at` falls in the `count` samples from the clock: its offset (0
    // when already past), or -1 when after them.
    int DueIn(timestamp_t at, int count) const;
    // Where in a call of `count` samples, whose sample `i` the clock stands
    // at, the playing note asks the timeline next: its offset in the call,
    // or -1 when not in it.
    int NextAskIn(int i, int count) const;
    // [audio] The voice's note stops at `time`: another file plays from
    // there.
    void StopOldFile(timestamp_t time);
    // [audio] The voice, whose note stopped at `stoppedAt_`, is free for the
    // next note.
    void LeaveVoice();
    // [audio] Renders the samples of this call from `runStart` to `end`,
    // moving the clock with them; `runStart` becomes `end`.
    void RenderRun(int offset, int& runStart, int end) noexcept;
    template <int Channels>
    void Render(int offset, int count);
    CString fileName_;
    int16_t mode_ = MODE_FILE;
    bool fileMode_ = true;
    float* gateIn_ = nullptr;
    float* pitchIn_ = nullptr;
    float* leftOut_ = nullptr;
    float* rightOut_ = nullptr;
    bool gateState_ = false;
    bool playing_ = false;
    // Stopped while its gate was high: its voice is freed when the gate falls.
    bool freeAtFall_ = false;
    timestamp_t stoppedAt_ = 0; // where StopOldFile stopped the note
    // Where the playing note asks the timeline again (FollowTimeline): the
    // next change after its last answer; kNever, none made by then: it asks
    // at the start of each call for one from there on, after voice 0 made
    // the takes of the samples the call runs.
    timestamp_t askAt_ = FileTimeline::kNever;
    int32_t gateStreamState_ = 0; // 0 none, 1 static, 2 streaming
    int32_t pitchStreamState_ = 0;
    // The file this voice plays (or played last).
    FileRef<WaveFileData> file_;
    // On the voice-0 module: the name of the file taken last.
    CString namedName_;
    uint32_t dataSize_ = 0;
    uint32_t consumed_ = 0;
    int64_t loopStart_ = -1;
    int64_t loopEnd_ = -1;
    // The "fmt " fields the player uses.
    int formatTag_ = 0;
    int channels_ = 0;
    int bitsPerSample_ = 0;
    float fileRate_ = 0.0f;
    int32_t increment_ = 0;
    uint32_t fraction_ = 0;
    float buffer_[kBufferFloats] = {};
    int readPos_ = 0;         // frame index in the buffer
    int refillThreshold_ = 0; // frame index
    // The first read position whose interpolation reads only the zeros
    // after the data (the data ended in this buffer): the sound ends there,
    // not at the refill that finds the data consumed, so that a short file
    // does not hold its voice (streaming silence) for a buffer's length.
    // kNoDataEnd while the data goes on past the buffer.
    static constexpr int kNoDataEnd = kBufferFloats + 1;
    int silentFrom_ = kNoDataEnd;
    process_func_ptr render_ = nullptr;
    bool openFailureReported_ = false; // on the voice-0 module
    const float* sincTable_ = nullptr;
};

constexpr std::array<ModulePin, ug_wave_in::PN_MODE> ug_wave_in::PlayerPins(const char16_t* gateDefault) {
    return {{
        {PN_GATE, Bind<&ug_wave_in::gateIn_>, u"Gate", kPinIn, DT_AUDIO, gateDefault, u"", IO_NON_LINEAR,
         u"Triggers wave file playback"},
        {PN_PITCH, Bind<&ug_wave_in::pitchIn_>, u"Pitch Shift", kPinIn, DT_AUDIO, u"5", u"100, 0, 10, 0", IO_NON_LINEAR,
         u"1 Volt per Octave, 5V = Original Pitch"},
        {PN_LEFT_OUT, Bind<&ug_wave_in::leftOut_>, u"Left Out", kPinOut, DT_AUDIO},
        {PN_RIGHT_OUT, Bind<&ug_wave_in::rightOut_>, u"Right Out", kPinOut, DT_AUDIO},
        {PN_FILE_NAME, Bind<&ug_wave_in::fileName_>, u"File Name", kPinIn, DT_TEXT, u"Wavefile", u"wav", IO_FILENAME,
         u"Enter the .WAV filename.  Check the menu 'Audio - Preferences' for the default directory."},
    }};
}

inline constexpr ModulePin ug_wave_in::kOwnPins[] = {
    {PN_MODE, Bind<&ug_wave_in::mode_>, u"Mode", kPinIn, DT_ENUM, u"1", u"File,Soundcard In", 0,
     u"Selects either live audio or Wave file playback"},
};

inline constexpr std::array<ModulePin, ug_wave_in::kPinCount> ug_wave_in::kPins = JoinRows(PlayerPins(u"1"), kOwnPins);
WB_CHECK_PIN_TABLE(ug_wave_in::kPins, ug_wave_in::kPinCount);
inline constexpr ModuleDescriptor ug_wave_in::kType{"Audio In", 429, 323, MTF_CARRIED_BIT3 | MTF_STRUCTURE_VIEW, kPins};

// "Wave Player": "Audio In" without "Mode", always on a file.
class ug_wave_player : public ug_wave_in {
public:
    static constexpr auto kPins = PlayerPins(u"10");
    static constexpr ModuleDescriptor kType{"Wave Player", 522, 323, MTF_STRUCTURE_VIEW, kPins};

    ug_base* Create() override { return new ug_wave_player; }
    void ListPins(PlugDescriptionList& list) override;
};
WB_CHECK_PIN_TABLE(ug_wave_player::kPins, ug_wave_player::PN_MODE);
