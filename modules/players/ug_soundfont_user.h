// ug_soundfont_user: what the SoundFont DSP modules ("Soundfont Player",
// "Soundfont Oscillator") share: the bank they play, the zone and sample a
// note selected, the playback position and its eight-tap interpolation.
//
// The bank: while the engine runs, the voice-0 module's value (which program
// changes and the values the GUI side sets change) names it. The module asks
// the instance's file loader (modules/players/file_loader.h) for the bank
// the value names, through its request slot, and takes it at the sample its
// schedule fixes (modules/players/file_schedule.h); from then on the voices
// play it, each from its next note. The panel shows what the slot says voice
// 0 plays.
//
// Positions count 16-bit sample words from the start of the bank's sample
// block. A bank is outside input: a zone whose start and end do not lie in
// the sample block is not played, a loop whose end does not lie after its
// start (or outside the sample) plays as no loop, and the interpolation
// reads 0 for taps outside the sample block.
//
// [audio] Except where a member says otherwise.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/module_descriptor.h"
#include "engine/ulookup.h"
#include "engine/uplug.h"
#include "modules/players/file_loader.h"
#include "modules/players/file_schedule.h"
#include "modules/players/player_file.h"
#include "modules/players/sample_interpolation.h"
#include "modules/players/sound_font_data.h"

// What a SoundFont panel module shares with its DSP module (the panel owns
// it and hands it over, SetPanel, before the engine starts): the MIDI
// channel the panel has selected, whose bank and program the module's
// "Bank" and "Patch" plugs choose, and the program of the value the module
// plays, into which the panel writes what it follows of the module's own
// choices. Both are written by one side and read by the other, relaxed.
// And, for the engine's start, the bank the panel read.
struct SoundFontPanelState {
    SoundFontPanelState() = default;
    SoundFontPanelState(const SoundFontPanelState&) = delete;
    SoundFontPanelState& operator=(const SoundFontPanelState&) = delete;
    ~SoundFontPanelState() { HandOverAtStart(nullptr); }
    // [gui] (the panel, when it makes its DSP module) The bank it read (one
    // reference, taken over; may be null), for the original module's Open,
    // and what it said when it could not read it (empty: nothing), so that
    // Open does not say the same again.
    void HandOverAtStart(SoundFontData* bank, const CString& refusalSaid = CString()) {
        if (bankAtStart_)
            bankAtStart_->Release();
        bankAtStart_ = bank;
        refusalSaid_ = refusalSaid;
    }
    // [gui] (the original module's Open) That bank and its reference, once.
    SoundFontData* TakeAtStart() { return std::exchange(bankAtStart_, nullptr); }
    // [gui] (the original module's Open) What the panel said, once.
    CString TakeRefusalSaid() { return std::exchange(refusalSaid_, CString()); }

    std::atomic<int16_t> selectedChannel{0};
    std::atomic<int32_t> dspProgram{0};

private:
    SoundFontData* bankAtStart_ = nullptr;
    CString refusalSaid_;
};

// A SoundFont bank as the instance's file loader hands it over
// (modules/players/file_loader.h): one reference on the bank, and the path
// the value named. Freed where its last reference goes, which for a bank a
// module took is the loader thread. A load that failed hands over a
// SoundFontBank without a bank (`playable` false, its notice saying why).
class SoundFontBank final : public LoadedFile {
public:
    // Takes over one reference on `bank` (may be null).
    SoundFontBank(SoundFontData* bank, const CString& path) : bank_(bank), path_(path) {}
    // [any] The bank; its channel choices are the audio thread's to change
    // while a module plays it (see SoundFontData).
    SoundFontData* Bank() const { return bank_; }
    const CString& Path() const { return path_; }

private:
    ~SoundFontBank() override {
        if (bank_)
            bank_->Release();
    }
    SoundFontData* bank_;
    CString path_;
};

// What a SoundFont module's load function needs, captured by value when the
// voice-0 module opens (it runs on the loader thread, and must not touch the
// module).
struct SoundFontBankSource {
    WbAudioMaster* master = nullptr; // opens the file (OpenModuleFile)
    CString title;                   // the module's name, for what a failure says
    // The bank the panel read before the engine started (one reference), for
    // the load at the start (FileLoader::LoadNow in Open): used when the
    // value names the file it was read from, as that file is on disk now,
    // and as it is when the module has no value to name a file (a bench).
    std::shared_ptr<std::atomic<SoundFontData*>> atStart;
    bool valueless = false;
};

// [not audio] (the loader thread, or the thread of FileLoader::LoadNow)
// Reads the bank a value names (its path, then its channel table): opens
// the file, says its size, reads it in pieces (counted, and stopped between
// two once the job should stop), chooses the table's channels and selects
// their presets. A file that cannot be opened or read hands over a bank
// without data whose notice says so ("<title>: Can't load file: <path>").
FileRef<LoadedFile> LoadSoundFontBank(const SoundFontBankSource& source, const CString& value, LoadJob& job);

class dsp_patch_parameter_base;

class ug_soundfont_user {
public:
    // The rows both modules list, each bound to the module's member given.
    // "Bank" and "Patch" take any number; "File Name" is the panel's
    // file-name value, listed so that it is saved and wired.
    static constexpr ModulePin BankPin(std::int32_t pin, PinMember member) {
        return {.pin = pin,
                .member = member,
                .name = u"Bank",
                .direction = kPinIn,
                .datatype = DT_ENUM,
                .defaultText = u"0",
                .metadata = u"1,2,3",
                .hint =
                    u"Provides external choice of bank. NOTE: Changing bank via external control only works "
                    u"while audio engine is running",
                .openEnumList = true};
    }
    static constexpr ModulePin PatchPin(std::int32_t pin, PinMember member) {
        return {.pin = pin,
                .member = member,
                .name = u"Patch",
                .direction = kPinIn,
                .datatype = DT_ENUM,
                .defaultText = u"0",
                .metadata = u"1,2,3",
                .hint =
                    u"Provides external choice of patch. NOTE: Changing patch via external control only works "
                    u"while audio engine is running",
                .openEnumList = true};
    }
    static constexpr ModulePin FileNamePin(std::int32_t pin, PinMember member) {
        return {.pin = pin,
                .member = member,
                .name = u"File Name",
                .direction = kPinOut,
                .datatype = DT_TEXT,
                .metadata = u"sf2",
                .flags = IO_IGNORE_PROGRAM_CHANGE | IO_FILENAME | IO_PRIVATE | IO_GUI_PIN | IO_PARAMETER_BOUND |
                         IO_PRIVATE_PARAMETER};
    }

    ug_soundfont_user() = default;
    ug_soundfont_user(const ug_soundfont_user&) = delete;
    ug_soundfont_user& operator=(const ug_soundfont_user&) = delete;
    virtual ~ug_soundfont_user();

    // [gui] Before the engine starts: the panel whose selected channel the
    // module's "Bank" and "Patch" plugs follow (none: channel 1).
    void SetPanel(SoundFontPanelState* panel) { panel_ = panel; }

    // Selects the zone of the channel for key and velocity on the bank the
    // voice plays and, unless its sample is a ROM sample, the sample headers
    // and positions. False when no zone plays (none found, or its sample
    // does not lie in the bank).
    bool SelectZone(int32_t channel, int32_t key, int32_t velocity);
    // The same for a zone found on that bank before (null: none).
    bool SelectZone(const Jzone* zone);
    // The sample value at a position and 24-bit fraction (a full-scale
    // sample gives 0.25), the taps read as they lie in the sample block.
    float InterpolateSample(int64_t position, uint32_t fraction) const noexcept;
    // The loop [start, end) a note's taps follow: while it is in force
    // (`ahead`), taps at or past its end read on from its start, as the note
    // will play them; once the note has gone round it (`behind`), taps
    // before its start read from its end, as the note played them. A loop
    // whose end does not lie after its start is no loop.
    struct TapLoop {
        int64_t start = 0;
        int64_t end = 0;
        bool ahead = false;
        bool behind = false;
    };
    float InterpolateSample(int64_t position, uint32_t fraction, const TapLoop& loop) const noexcept;
    // The positions whose eight taps all read the words as they lie, for
    // a loop in a block of `count` words: low <= position - 3 and
    // position + 4 < high.
    struct TapWindow {
        int64_t low = 0;
        int64_t high = 0;
        TapLoop loop;
    };
    static TapWindow WindowOf(const TapLoop& loop, int64_t count) noexcept;

    bool HasZone() const { return hasZone_; }
    const Jzone& Zone() const { return zone_; }
    bool HasPartner() const { return hasPartner_; }
    bool ZoneIsRomSample() const { return hasZone_ && (header_.type & kSf2RomSample) != 0; }
    int32_t PhaseIncrement() const { return increment_; }
    int64_t Position() const { return current_; }
    int32_t SampleMode() const { return sampleMode_; }
    // The bank the voice's note plays (taken from voice 0's at the note).
    SoundFontData* Data() const { return data_; }
    // Meaningful on the voice-0 module; the panel reads it on refresh.
    bool RomSampleFlag() const { return romSample_.load(std::memory_order_relaxed); }
    // [gui] (the voice-0 module) The request slot through which the module
    // asks the instance's file loader for the banks its value names, and
    // which shows the bank it plays (FileRequest::Playing); null before Open.
    FileRequest* BankRequest() const { return playerFile_.Request(); }

protected:
    // The note's bank (a copy of a reference: no allocation; the one the
    // voice let go of, when no one holds it any more, goes to the loader
    // thread).
    void PlayBank(const FileRef<SoundFontBank>& bank) {
        if (playing_ != bank) {
            playing_ = bank;
            data_ = playing_ ? playing_->Bank() : nullptr;
        }
    }
    // The bank voice 0 plays new notes with, whose channel choices MIDI and
    // the "Bank" and "Patch" plugs change (the voice-0 module's own).
    SoundFontData* NamedData() const {
        const auto* named = static_cast<const SoundFontBank*>(playerFile_.Newest());
        return named ? named->Bank() : nullptr;
    }
    // Forgets the zone and the bank of the voice's note.
    void ReleaseData();
    void ClearZone() { hasZone_ = false; }
    // The other sample of the stereo pair of sample `index`: only when the
    // link holds both ways (a left and a right sample, each linking the
    // other, both in the bank and in RAM); otherwise null and the sample
    // plays as mono on both outputs.
    const sfSample* StereoPartner(uint16_t index) const;
    // The root key, tuning offset (semitones) and sample rate of the zone.
    int32_t RootKey() const;
    double TuningSemitones() const;
    // 8.24 increment of a ratio (source rate / engine rate already applied),
    // limited to the signed 32-bit range.
    static int32_t IncrementFromRatio(float ratio);
    // Advances the position by one output sample. `looping`: the loop is
    // still in force (mode 1, or mode 3 while held). False at the sample end.
    bool Advance(bool looping) noexcept {
        fraction_ += static_cast<uint32_t>(increment_);
        if (fraction_ > 0xFFFFFF) {
            current_ += fraction_ >> 24;
            fraction_ &= 0xFFFFFF;
        }
        KeepLoop(looping);
        if (current_ >= segmentEnd_) {
            if (inLoop_) {
                current_ = loopStart_ + (current_ - loopEnd_) % (loopEnd_ - loopStart_);
                if (!wentRound_) {
                    wentRound_ = true;
                    FollowLoop();
                }
            } else {
                segmentEnd_ = end_;
                if (current_ >= end_)
                    return false;
            }
        }
        return true;
    }
    // Whether the note's loop is in force: `looping` (mode 1, or mode 3
    // while held) and the zone loops.
    void KeepLoop(bool looping) noexcept {
        if (const bool inLoop = looping && (sampleMode_ & 1) != 0; inLoop != inLoop_) {
            inLoop_ = inLoop;
            FollowLoop();
        }
    }
    // Renders up to `count` output samples of the note, each as Advance,
    // MainValue and PartnerValue give it (mono: the main value on both
    // outputs; stereo: the main sample on `right`, the partner on `left`),
    // Enveloped: times `level`, stepped by `step` before each sample. The
    // samples whose taps all lie in place run in the interpolation kernel
    // of the lane width (SetLaneWidth). Returns the samples rendered before
    // the sample end (`count` when it was not reached).
    template <bool Stereo, bool Enveloped>
    int RenderNote(float* left, float* right, int count, bool looping, float& level, float step) noexcept;
    // [gui] (Open) The engine's lane width, which picks the kernel.
    void SetLaneWidth(int width) { laneWidth_ = width; }
    // The values at the position Advance reached: the partner's loop lies
    // at the partner distance from the main sample's.
    float MainValue() const noexcept { return NoteValue(current_, mainTaps_); }
    float PartnerValue() const noexcept { return NoteValue(current_ + partnerDistance_, partnerTaps_); }

    // ---- the bank the module's value names (the voice-0 module) ----
    // [gui] (Open) Finds the module's "File Name" parameter, opens the
    // module's file (its request slot from the instance's loader; `player`
    // and `stepEvent` as PlayerFile::Open takes them) and reads the bank the
    // value names now, at once (the bank the panel read for it is taken when
    // its file is unchanged), so that the first block plays it. A bank that
    // cannot be read is said. `module` is the module itself.
    void OpenNamedBank(ug_base& module, PlayerFile::Player& player, ug_func stepEvent, SoundFontData* panelBank);
    // [not audio] (the module's destructor) Lets go of the slot.
    void CloseNamedBank();
    // [gui] (no block runs) The host resumes with the graph open: a bank
    // whose file changed on disk since it was read (its identity, the change
    // time included: renamed over, rewritten, truncated, gone) is asked
    // again, as the value names it now, at the first block
    // (PlayerFile::AskAgainAtResume).
    void AskAgainWhenChanged(ug_base& module);
    // Says what a load made says, once: a bank refused (the same refusal
    // read again is not said again) or cut short.
    void SayNotice(const LoadedFile& taken, class WbAudioMaster& master);
    // [audio] Whether the value names another file than the one asked for
    // last.
    bool ValueNamesAnotherFile() const;
    // [audio] The value becomes the one asked for last: its text is the one
    // to ask for (AskedText), its path the one named (NamedPath).
    void AskForValue();
    const CString& AskedText() const { return askedText_; }
    // The path the value named last.
    std::u16string_view NamedPath() const { return namedPath_; }
    // [audio] A bank taken (one the load made, playable): every voice plays
    // it from `from` on, its table the one asked for (a table the value
    // names since is chosen on it now), and the slot shows it.
    void AdoptNamedBank(const FileRef<SoundFontBank>& bank, timestamp_t from);
    // [audio] Chooses the value's table on the bank voice 0 plays, when it
    // differs from the one chosen there (not while a request brings its
    // own; no allocation: the bank has room for every preset's zones); true
    // when it did.
    bool ChooseNamedTable();
    // Tells the panel the program the value is on.
    void ReportProgram();

    SoundFontPanelState* panel_ = nullptr;
    // The bank the voice's note plays, and its data (null: none).
    FileRef<SoundFontBank> playing_;
    SoundFontData* data_ = nullptr;
    // (voice 0) Its file: the slots, the schedule of the requests (and the
    // starts fixed ahead) and the banks taken (what every voice plays at a
    // sample).
    PlayerFile playerFile_;
    // (voice 0) The sample at which a look at the value took a new bank or
    // chose another table there and then (kNoChoice: none yet).
    static constexpr timestamp_t kNoChoice = ~timestamp_t{0};
    timestamp_t valueChoseAt_ = kNoChoice;
    // The sample at which the voice's note began.
    timestamp_t noteStart_ = 0;
    const float* sincTable_ = nullptr;
    // The zone and headers are copies: the zone list may change (a program
    // change) while a voice still plays.
    Jzone zone_;
    bool hasZone_ = false;
    sfSample header_;
    sfSample partnerHeader_;
    bool hasPartner_ = false;
    int32_t sampleMode_ = 0;
    int32_t increment_ = 0;
    uint32_t fraction_ = 0;
    int64_t current_ = 0;
    int64_t loopStart_ = 0;
    int64_t loopEnd_ = 0;
    int64_t end_ = 0;
    int64_t segmentEnd_ = 0;
    int64_t partnerDistance_ = 0;
    // Whether the last Advance kept the note in its loop, whether the note
    // has gone round the loop since SelectZone, and the tap windows of the
    // main and partner samples that follow from them (FollowLoop).
    bool inLoop_ = false;
    bool wentRound_ = false;
    TapWindow mainTaps_;
    TapWindow partnerTaps_;
    std::atomic<bool> romSample_{false};
    int laneWidth_ = 4; // SSE2 until Open sets the engine's
    // The channels a table chooses: the player's 16, the oscillator's first.
    int32_t tableChannels_ = SoundFontData::kChannels;

    // The value's text (empty without the parameter; a bench, which has
    // none, gives its own).
    virtual std::u16string_view NamedValue() const;

private:
    // The note's value at a position of the main or partner sample: most
    // reads lie inside the window, and the rest gather their taps.
    float NoteValue(int64_t p, const TapWindow& window) const noexcept {
        if (p - 3 >= window.low && p + 4 < window.high) [[likely]]
            return sample_interpolation::Interpolate(data_->Samples() + (p - 3), sincTable_, fraction_);
        return InterpolateSample(p, fraction_, window.loop);
    }
    // Sets the tap windows after the note entered or left its loop or went
    // round it.
    void FollowLoop() noexcept;
    // How many of the next `count` output samples read all their taps in
    // place (inside the tap windows, the main sample's and with `stereo` the
    // partner's) without reaching the segment end.
    int SamplesInPlace(bool stereo, int count) const noexcept;

    // The value's channel table (from the path's comma on; empty without).
    std::u16string_view NamedTable() const;

    const dsp_patch_parameter_base* nameParameter_ = nullptr;
    std::u16string namedPath_; // room for FileRequest::kMaxText units, reserved at Open
    CString askedText_;        // the same
    // The table the bank voice 0 plays had chosen, and the newest request's
    // (room for FileRequest::kMaxText units, reserved at Open).
    std::u16string bankTable_;
    std::u16string askedTable_;
    bool bankTableKnown_ = false;
    // What the last refusal of a bank said (NoticeHash: compared without
    // allocating on the audio thread), so that the same refusal read again
    // at the next resume is not said again; 0 once a bank plays.
    size_t refusalSaid_ = 0;
    static size_t NoticeHash(const CString& notice);
    // The bank the panel read, handed to the load at Open (see
    // SoundFontBankSource::atStart).
    std::shared_ptr<std::atomic<SoundFontData*>> atStart_;
};
