// "Audio In" and "Wave Player": play a WAV file. On each rise of "Gate" the
// file's sample data streams from disk (or from the project's embedded copy)
// through a 4096-float buffer, at the speed "Pitch Shift" sets (1 V per
// octave, 5 V the file's own speed), with eight-tap windowed-sinc
// interpolation, looping over the file's first sampler loop while the gate
// is high.
//
// The file's sample data is read into memory whole; playback refills the
// stream buffer from there. No file is opened on the audio thread. The file
// the module names when the engine opens it (on resume, before the first
// block) is read there, and so is one that arrives at the start from another
// module (a program's value through a "Text Entry": OnGraphOpened); it is
// taken when that name arrives at the start, so that it plays from its first
// sample on every render. Any other name (one that changes while blocks
// run) is read by the module's PlayerFileLoader: the old file stops at the
// change (and the outputs say so, so that a voice that plays it is free
// again), and the new file is armed at the sample FileStartRule gives
// (modules/players/file_start_rule.h), waiting there only if the load is
// late; it plays from the next gate rise, as a file set at once does (a rise
// while it loads plays from the sample it is armed at). A host that renders
// offline gets it at the request. A wait that gives up leaves the file late:
// it is armed when it comes, and the player says how much of it was not
// played. The old file's data is freed on the loader thread. When the host
// resumes, the file is looked at on disk again and read anew if it changed
// (OnHostResume). A test bench may read a name at once instead
// (ReadsPlayerFilesAtOnce).
//
// What a file holds is read once per engine, however many modules play it:
// the voice clones of a polyphonic player (and any other player naming that
// file) share one read-only copy (PlayerFileCache); a clone opening with its
// original's name takes the original's file without asking the disk.
//
// The WAV file is outside input: the "fmt " and "smpl" records are read only
// as far as they reach, the data chunk is taken no further than the file
// holds, and a short read ends the data there.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "modules/players/player_file_cache.h"
#include "modules/players/player_file_loader.h"
#include "modules/players/ug_soundcard_base.h"
#include "platform/classlib/cfile.h"
#include "platform/classlib/cstring.h"
#include "platform/win/kernel.h"
#include "catalogue/module_descriptor.h"

class WbAudioMaster;

class ug_wave_in : public ug_soundcard_in_base {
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

    // What one read of a WAV file made: the fields the player plays by and
    // its sample data; or why it is refused. Shared read-only by every
    // player of the engine that plays the file (PlayerFileCache).
    struct WaveFileData : PlayerFileCache::Contents {
        bool unreadable = false;           // not a RIFF file: refused as a file that cannot be opened
        const char16_t* refusal = nullptr; // the message of any other refusal; null when playable
        LargeBlock data;                   // the data chunk's bytes, as far as the file holds them
        int formatTag = 0;
        int channels = 0;
        int bitsPerSample = 0;
        float fileRate = 0.0f;
        int64_t loopStart = -1;
        int64_t loopEnd = -1;
    };
    // A file read for one player: the name, and what it gave; or the
    // refusal and its message.
    struct WaveFileImage : LoadedFile {
        CString name;                             // the name it was read for
        bool openFailed = false;                  // the file could not be opened (reported once)
        CString message;                          // the refusal's message; empty when playable
        std::shared_ptr<const WaveFileData> file; // null when refused
    };

    ug_wave_in();
    ~ug_wave_in() override;
    ug_base* Create() override { return new ug_wave_in; }
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    void ListPins(PlugDescriptionList& list) override;
    // [gui] At engine start (on resume): the outputs' first state and, in
    // file mode, the file loader and the file the module names now, which is
    // taken when the "File Name" value arrives.
    int Open() override;
    // [gui] A name that arrives at the start from elsewhere (a program's
    // value through a "Text Entry") is read here, before the first block.
    void OnGraphOpened() override;
    // [gui] The host resumes with the graph open: the file the module names
    // is read again when it changed on disk (it plays from the first block).
    void OnHostResume() override;
    void ReservedHook(int32_t) override {}

    // [audio] Loads the file named by "File Name" from what was read for it
    // on resume or, when the application asks for it, by reading it at once;
    // 0 when it is loaded (or already was, or the name is empty), 1 on
    // failure (shown); -1 when neither has it (the loader must read it).
    int ReadWaveFile();
    // [not audio] Opens and reads a file the way the player does, or shares
    // what the cache holds of it.
    static std::unique_ptr<WaveFileImage> ReadImage(WbAudioMaster& master, PlayerFileCache& cache, const CString& name,
                                                    LoadProgress& progress);
    // [not audio] What the open file holds for the player.
    static std::shared_ptr<const WaveFileData> ReadData(CFile& file, const PlayerFileCache::Advance& advance);

    // [audio] Process functions.
    void GateScanner(int offset, int count) noexcept;
    void RenderMono(int offset, int count) noexcept;
    void RenderStereo(int offset, int count) noexcept;
    void RenderSilence(int offset, int count) noexcept;

    // The phase increment for a "Pitch Shift" value (8.24 fixed point).
    static int32_t PitchIncrement(float pitch, float engineRate, float fileRate);

    // State, for tests.
    bool IsFileOpen() const { return image_ != nullptr; }
    // The sample data of the file it holds (shared with the players of the
    // engine that play the same file), or null.
    const WaveFileData* FileData() const { return image_ ? image_->file.get() : nullptr; }
    // [audio] A file asked of the loader and not yet taken.
    bool LoadPending() const { return loader_ && loader_->Pending(); }
    const CString& LoadedName() const { return loadedName_; }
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
    // Drops the loaded file: freed here, or on the loader thread once it runs.
    void CloseFile();
    // Takes a loaded image (0), or shows its refusal (1).
    int AdoptImage(std::unique_ptr<WaveFileImage> image);
    // [audio] The step of the file start schedule due now.
    void LoaderStep();
    // [audio] Acts on what a step of the schedule did: the next step, and a
    // result to adopt.
    void FollowSchedule(const FileStartSchedule::Outcome& outcome);
    // [audio] Drops the steps of an older request.
    void CancelLoaderStep();
    // [audio] The file stops at `time`, and the outputs say so.
    void StopOutputs(timestamp_t time);
    // The voice-0 module, which keeps what its clones share.
    ug_wave_in& First();
    // [audio] Whether a wait for the load asked at `asked` may wait: no
    // voice of the player gave up on it yet.
    bool MayWait(timestamp_t asked);
    // [gui] (Open) A copy of the file the original module read on resume
    // for the name, when this is a voice clone; else null.
    std::unique_ptr<WaveFileImage> ShareOriginalsPreload(const CString& name) const;
    // [gui] Reads the file of `name` (or shares the original's read) to be
    // taken when the name arrives.
    void Preload(const CString& name);
    // [audio] What was read on resume for that name, or null; a read for
    // another name goes to the loader to be freed.
    std::unique_ptr<WaveFileImage> TakePreloaded(const CString& name);
    // [audio] Hands the name to the loader; the module is silent until the
    // file is armed.
    void RequestFromLoader(timestamp_t time);
    // [audio] The outputs after a load: armed for the gate, or stopped.
    void ArmOrStop(int result, timestamp_t time);
    bool OpenFailureReported() const;
    void SetOpenFailureReported(bool reported);
    template <int Channels>
    void Render(int offset, int count);
    CString fileName_;
    CString loadedName_;
    int16_t mode_ = MODE_FILE;
    bool fileMode_ = true;
    float* gateIn_ = nullptr;
    float* pitchIn_ = nullptr;
    float* leftOut_ = nullptr;
    float* rightOut_ = nullptr;
    bool gateState_ = false;
    bool playing_ = false;
    int32_t gateStreamState_ = 0; // 0 none, 1 static, 2 streaming
    int32_t pitchStreamState_ = 0;
    std::unique_ptr<WaveFileImage> image_;     // the loaded file
    std::unique_ptr<WaveFileImage> preloaded_; // read on resume, until its name arrives
    std::unique_ptr<PlayerFileLoader> loader_;
    PlayerFileCache* cache_ = nullptr; // the engine's, from Open on
    FileStartSchedule schedule_;
    // On the voice-0 module, the request time + 1 of a load whose wait gave
    // up, and of one whose lateness was said (0: none).
    timestamp_t gaveUpFor_ = 0;
    timestamp_t lateSaidFor_ = 0;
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
    process_func_ptr render_ = nullptr;
    bool openFailureReported_ = false; // meaningful on the voice-0 module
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
