// ug_soundfont_user: what the SoundFont DSP modules ("Soundfont Player",
// "Soundfont Oscillator") share: the bank they play, the zone and sample a
// note selected, the playback position and its eight-tap interpolation.
//
// SoundFontPanelState is what a SoundFont panel module shares with its DSP
// module: the bank published for it (read by the panel, or by its loader),
// its selected MIDI channel and the bank and program chosen per channel. The
// panel module owns it and hands it to the DSP module it creates (SetPanel)
// before the engine starts.
//
// Positions count 16-bit sample words from the start of the bank's sample
// block. A bank is outside input: a zone whose start and end do not lie in
// the sample block is not played, a loop whose end does not lie after its
// start (or outside the sample) plays as no loop, and the interpolation
// reads 0 for taps outside the sample block.
//
// [audio] Except SetPanel.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/module_descriptor.h"
#include "modules/players/file_start_rule.h"
#include "engine/uplug.h"
#include "modules/players/sound_font_data.h"

// The panel's choices reach the bank through the DSP module: while a DSP
// module plays the bank, only the audio thread selects presets (and so erases
// and appends zones). The panel writes its choices here on the GUI thread
// (its only writer), then notifies the DSP module (code 9 for a new bank, 1
// for bank or program edits, 10 for a bank on its way or a value to look at,
// through the GUI-to-DSP queue), which reads them on the audio thread when it
// handles the notification. The channel table of the voice-0 module's own
// value is chosen on the bank by that module (or, for a bank it asked for, by
// the loader before it publishes). Every choice is atomic (relaxed): a
// notification handled while the panel writes newer choices may see some of
// them, and the notification that follows those choices applies them all.
//
// The bank itself is handed over so that no bank is freed while the audio
// thread may still take it, and the audio thread never frees one:
// - Publish (GUI side or the bank loader): the state takes a reference of its
//   own on the new bank and keeps it, with the reference on every bank it
//   published before, until Collect finds that bank unused.
// - Take (audio): announces a taker, loads the published bank, raises its
//   count, withdraws the taker.
// - Collect (on every Publish, on the panel's refresh, after each of the bank
//   loader's jobs and at destruction; on the loader thread when the panel has
//   one): a bank no longer published is released only when no taker is
//   between its load and its raise, and then the state's reference is the
//   bank's last one; so that release frees the bank, there, and a DSP
//   module's release never does while the state lives. All in sequentially
//   consistent order: a taker that loaded a withdrawn bank announced itself
//   before the withdrawing store, so the collecting thread either still sees
//   it announced or sees the count it raised.
// A bank still held by a DSP module when the state goes is left to that
// module's release (the engine normally goes first).
//
// Banks are read by the panel's SoundFontBankLoader (sound_font_loader.h),
// which publishes them too: Publish and Collect run on the GUI side and on
// the loader thread, one at a time (heldMutex_). While the engine runs, the
// voice-0 module asks the loader for the bank its value names (AskFromDsp,
// below) and takes it at the sample FileStartRule fixes. The loader also
// keeps the count of bank loads requested and finished here: a DSP module
// that opens while a panel's own load is on its way takes the published
// bank once no load is in flight, and a block of a host that renders
// offline waits for that load (WaitForLoad).
struct SoundFontPanelState {
    SoundFontPanelState() = default;
    SoundFontPanelState(const SoundFontPanelState&) = delete;
    SoundFontPanelState& operator=(const SoundFontPanelState&) = delete;
    // [gui] Releases the state's references.
    ~SoundFontPanelState();

    // [not audio] Publishes a bank (may be none), then collects, unless
    // `collect` is false (a caller that holds a lock of its own collects
    // once it has let go of it).
    void Publish(SoundFontData* bank, bool collect = true);
    // [not audio] Releases the references of banks no one else holds any
    // longer; the banks are freed outside the state's lock.
    void Collect();
    // [any] The published bank, without a reference: for a look on the GUI
    // thread, or tests.
    SoundFontData* Published() const { return published_.load(); }
    // [gui] Banks the state still holds (the published one included).
    size_t HeldCount();
    // [audio] The published bank with its count raised (the caller releases
    // it), or null. Also the GUI side while the graph opens.
    SoundFontData* Take();

    struct ChannelChoice {
        ChannelChoice() = default;
        ChannelChoice(uint8_t p, uint8_t b, uint8_t e) { Set(p, b, e); }
        ChannelChoice& operator=(const ChannelChoice& other) {
            Set(other.program, other.bank, other.enabled);
            return *this;
        }
        void Set(uint8_t p, uint8_t b, uint8_t e) {
            program.store(p, std::memory_order_relaxed);
            bank.store(b, std::memory_order_relaxed);
            enabled.store(e, std::memory_order_relaxed);
        }
        std::atomic<uint8_t> program{0};
        std::atomic<uint8_t> bank{0};
        std::atomic<uint8_t> enabled{1};
    };
    std::atomic<int16_t> selectedChannel{0};
    ChannelChoice channels[SoundFontData::kChannels];

    // [any] A bank load was requested and its bank is not published yet.
    bool LoadInFlight() const {
        return loadsFinished_.load(std::memory_order_acquire) != loadsRequested_.load(std::memory_order_acquire);
    }
    // [audio] For a host that renders offline: waits until no load is in
    // flight, at most kLoadWaitLimitMs (a disk that stopped). False when the
    // load is still in flight then.
    bool WaitForLoad() const noexcept;
    static constexpr int kLoadWaitLimitMs = 30000;
    // [any] How many times a block began to wait for a load (WaitForLoad
    // with a load in flight): a host that plays in real time never makes
    // one wait, which tests assert.
    uint32_t Waits() const { return waits_.load(std::memory_order_acquire); }
    // ---- banks the DSP side asks for ----
    // While the engine runs, the voice-0 module asks for the bank its own
    // value names (a program change, a value the GUI side sent), and the
    // loader reads it: the value text (path, then the channel table) goes
    // through a fixed buffer of atomic UTF-16 units under a sequence count,
    // odd while the audio thread writes; the loader copies it and retries
    // when the count moved. A request's number is half the count. The
    // loader says when it has opened the file (its size) and when the
    // request is over (its bank, or none, published); the audio thread
    // never locks, allocates or waits for them but as FileStartRule says.
    static constexpr int32_t kLongestValue = 4096;
    // [audio] (or [gui] at a resume, before any block) Asks for the bank
    // `value` names; the request's number. Wakes the loader (a futex wake
    // that does not wait). A longer value than kLongestValue is cut there.
    uint32_t AskFromDsp(std::u16string_view value);
    // [any] Whether a loader serves the DSP side's requests (set by the
    // loader while it does); AskFromDsp asks for nothing (0) otherwise.
    bool DspServed() const { return dspServed_.load(std::memory_order_acquire); }
    void SetDspServed(bool on) { dspServed_.store(on, std::memory_order_release); }
    // [not audio] (the loader) The newest request when it is newer than
    // `after`; false when there is none or it was being written (the
    // writer wakes the loader again).
    bool ReadDspRequest(uint32_t after, uint32_t& number, std::u16string& value) const;
    // [not audio] (the loader) Request `number` opened its file (`bytes`: 0
    // when it could not), and is over.
    void SetDspOpened(uint32_t number, uint64_t bytes);
    void SetDspDone(uint32_t number);
    // [audio] The size of request `number`'s file, waiting for the loader to
    // open it (at most kLoadWaitLimitMs; 0 then).
    uint64_t WaitForDspBytes(uint32_t number) const noexcept;
    // [audio] Waits until request `number` is over, at most kLoadWaitLimitMs;
    // false when it is not over then.
    bool WaitForDspDone(uint32_t number) const noexcept;
    // [audio] The DSP side took the bank of request `number` (or none).
    void SetDspTaken(uint32_t number) { dspTaken_.store(number, std::memory_order_release); }
    // [any] The newest request whose bank the DSP side took.
    uint32_t DspTaken() const { return dspTaken_.load(std::memory_order_acquire); }
    // [gui] Set by the panel once a loader serves the DSP side: the identity
    // of the file a path names on disk now, opened as the loader opens it;
    // false when it cannot be opened.
    std::function<bool(const CString&, FileIdentity&)> identifyFile;
    // [any] The program of the voice-0 module's value (written by it when it
    // opens and at each program change it takes): the panel writes what it
    // follows of the DSP side's state into that program.
    std::atomic<int32_t> dspProgram{0};
    // [any] The loader's wake count, and its wake (for every thread that
    // hands the loader work).
    uint32_t LoaderWakes() const { return loaderWakes_.load(); }
    void WakeLoader() {
        loaderWakes_.fetch_add(1);
        loaderWakes_.notify_one();
    }
    // [not audio] (the loader) Waits until the wake count moves from `seen`.
    void WaitForWake(uint32_t seen) const { loaderWakes_.wait(seen); }

    // [not audio] Written by the bank loader (under its own lock): the
    // generation of the newest request, and of the newest one whose bank
    // (or none) is published or that was dropped.
    void SetLoadsRequested(uint32_t generation) { loadsRequested_.store(generation, std::memory_order_release); }
    void SetLoadsFinished(uint32_t generation) { loadsFinished_.store(generation, std::memory_order_release); }

private:
    bool MayRelease(const SoundFontData& bank) const;
    // With heldMutex_ held: takes the banks no one else holds out of held_
    // (their references go to the caller).
    std::vector<SoundFontData*> CollectHeld();
    static void ReleaseAll(const std::vector<SoundFontData*>& banks);

    std::atomic<int32_t> takers_{0};          // audio thread between load and raise
    std::atomic<SoundFontData*> published_{}; // written under heldMutex_
    std::mutex heldMutex_;                    // never taken by the audio thread
    std::vector<SoundFontData*> held_;        // under heldMutex_; one reference each
    std::atomic<uint32_t> loadsRequested_{0};
    std::atomic<uint32_t> loadsFinished_{0};
    mutable std::atomic<uint32_t> waits_{0};
    // Waits while `pending` holds (the audio thread's bounded waits).
    template <typename Pending>
    bool WaitWhile(Pending pending) const noexcept;
    std::atomic<uint32_t> dspSequence_{0};
    std::atomic<int32_t> dspLength_{0};
    std::array<std::atomic<char16_t>, kLongestValue> dspValue_{};
    std::atomic<uint32_t> dspOpened_{0};
    std::atomic<uint64_t> dspBytes_{0};
    std::atomic<uint32_t> dspDone_{0};
    std::atomic<uint32_t> dspTaken_{0};
    std::atomic<uint32_t> loaderWakes_{0};
    std::atomic<bool> dspServed_{false};
};

// The UI notification with which a panel tells its DSP modules that a bank
// is being read for them (SoundFontBankLoader): they take the published bank
// once the load is over (codes 9 and 1 after 10).
constexpr int32_t kSoundFontBankLoading = 10;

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

    // Samples between two looks at a bank load in flight.
    static constexpr uint32_t kBankLookSamples = 64;

    ug_soundfont_user() = default;
    ug_soundfont_user(const ug_soundfont_user&) = delete;
    ug_soundfont_user& operator=(const ug_soundfont_user&) = delete;
    // Releases the bank.
    virtual ~ug_soundfont_user();

    // [gui] Before the engine starts: the panel whose bank and channel
    // choices the module follows (none: no bank, silent).
    void SetPanel(SoundFontPanelState* panel) { panel_ = panel; }

    // Selects the zone of the channel for key and velocity and, unless its
    // sample is a ROM sample, the sample headers and positions. False when
    // no zone plays (none found, or its sample does not lie in the bank).
    bool SelectZone(int32_t channel, int32_t key, int32_t velocity);
    // The sample value at a position and 24-bit fraction (a full-scale
    // sample gives 0.25).
    float InterpolateSample(int64_t position, uint32_t fraction) const noexcept;

    bool HasZone() const { return hasZone_; }
    const Jzone& Zone() const { return zone_; }
    bool HasPartner() const { return hasPartner_; }
    bool ZoneIsRomSample() const { return hasZone_ && (header_.type & kSf2RomSample) != 0; }
    int32_t PhaseIncrement() const { return increment_; }
    int64_t Position() const { return current_; }
    int32_t SampleMode() const { return sampleMode_; }
    SoundFontData* Data() const { return data_; }
    // Meaningful on the voice-0 module; the panel reads it on refresh.
    bool RomSampleFlag() const { return romSample_.load(std::memory_order_relaxed); }

protected:
    // What a look at the panel's bank load found.
    enum class PanelBank {
        keep,      // no load in flight; the module holds the published bank
        take,      // the load is over: take the published bank (codes 9, 1)
        lookAgain, // still in flight
    };
    // [audio] (the voice-0 module) Looks at the panel's bank load. A host
    // that renders offline (asked once per load, through `rendersOffline`)
    // gets the bank at this look: it waits for the loader here, as a
    // recorder waits for its writer.
    template <typename Ask>
    PanelBank LookAtPanelBank(const SoundFontPanelState* panel, Ask rendersOffline) {
        if (panel == nullptr)
            return PanelBank::keep;
        if (panel->LoadInFlight()) {
            if (!offlineAsked_) {
                offlineAsked_ = true;
                offline_ = rendersOffline();
            }
            if (!offline_ || !panel->WaitForLoad())
                return PanelBank::lookAgain;
        }
        offlineAsked_ = false;
        return panel->Published() != data_ ? PanelBank::take : PanelBank::keep;
    }
    // ---- the bank the module's own value names (the voice-0 module) ----
    // While the engine runs, the value (what program changes and the GUI
    // side's values set on the DSP side) names the bank: when it names
    // another file than the one asked for last, the module asks the panel's
    // loader for it (SoundFontPanelState::AskFromDsp) and takes it at the
    // sample FileStartRule fixes from the request's: a host that renders
    // offline at the request (the block waits for the read); any other
    // later, waiting there only when the read is late. So the sample at
    // which a bank starts depends on the host's calls and the file alone.
    enum class NamedBankStep {
        none,  // nothing to do
        take,  // take the published bank now (codes 9 and 1)
        later, // step again at the sample given
    };
    // At Open: finds the module's "File Name" parameter and takes the file
    // its value names now as the one asked for last (the panel read it).
    // `module` is the module itself.
    void FindNameParameter(ug_base& module);
    // [audio] Looks at the value at sample `asked`; asks for the bank it
    // names when that is another file. `rendersOffline` is asked once per
    // request.
    template <typename Ask>
    NamedBankStep AskForNamedBank(timestamp_t asked, double sampleRate, Ask rendersOffline, timestamp_t& at) {
        ReportProgram();
        if (!NamedFileChanged()) {
            FollowNamedTable();
            return NamedBankStep::none;
        }
        bankRequest_ = panel_ ? panel_->AskFromDsp(NamedValue()) : 0;
        if (bankRequest_ == 0)
            return NamedBankStep::none;
        askedTable_.assign(NamedTable());
        askedAt_ = asked;
        requestOffline_ = rendersOffline();
        startAt_ = 0;
        at = FileStartRule::SizeNeededAt(asked, sampleRate, requestOffline_);
        if (requestOffline_)
            return StepNamedBank(asked, sampleRate, at);
        return NamedBankStep::later;
    }
    // [gui] The host resumes with the graph open (no block has run yet):
    // when the bank the module plays was read from a file that changed on
    // disk since (its identity, the change time included: renamed over,
    // rewritten, truncated, gone), asks for the value's bank again and
    // waits for the read (as an offline block would), so that the first
    // block takes it; true then, with the sample of the step that takes it
    // in `at`. A request on its way reads the disk anyway.
    bool AskAgainWhenChanged(timestamp_t now, timestamp_t& at);
    // [audio] The request's next step, at sample `now` (a step planned for
    // an older request does nothing).
    NamedBankStep StepNamedBank(timestamp_t now, double sampleRate, timestamp_t& at);
    // [audio] After the take of a step's bank (code 9): its channels are
    // those of the request's table; a table the value names since (a
    // program change naming the same file) is chosen on it now.
    void TookNamedBank();
    // [audio] Code 1: the panel chose channels on the bank itself; the next
    // table the value names is chosen whatever it is.
    void ForgetNamedTable() { bankTableKnown_ = false; }
    // The other sample of the stereo pair of sample `index`: only when the
    // link holds both ways (a left and a right sample, each linking the
    // other, both in the bank and in RAM); otherwise null and the sample
    // plays as mono on both outputs.
    const sfSample* StereoPartner(uint16_t index) const;
    // Releases the held bank, takes the panel's (may be none) and points
    // MIDI channel 10 at the drum bank.
    void TakePanelData(SoundFontPanelState* panel);
    void ReleaseData();
    void ClearZone() { hasZone_ = false; }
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
        if (current_ >= segmentEnd_) {
            if (looping && (sampleMode_ & 1) != 0) {
                current_ = loopStart_ + (current_ - loopEnd_) % (loopEnd_ - loopStart_);
            } else {
                segmentEnd_ = end_;
                if (current_ >= end_)
                    return false;
            }
        }
        return true;
    }
    float MainValue() const noexcept { return InterpolateSample(current_, fraction_); }
    float PartnerValue() const noexcept { return InterpolateSample(current_ + partnerDistance_, fraction_); }

    SoundFontPanelState* panel_ = nullptr;
    SoundFontData* data_ = nullptr;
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
    std::atomic<bool> romSample_{false};
    // A look at the panel's bank is scheduled; whether the host was asked
    // if it renders offline during the load in flight, and its answer.
    bool bankLookScheduled_ = false;
    bool offlineAsked_ = false;
    bool offline_ = false;

private:
    // The value's text (empty without the parameter).
    std::u16string_view NamedValue() const;
    // Tells the panel the program the value is on.
    void ReportProgram();
    // Whether the value's path differs from the one asked for last; if so,
    // it becomes the one asked for last.
    bool NamedFileChanged();
    // The value's channel table (from the path's comma on; empty without).
    std::u16string_view NamedTable() const;
    // The value names the file of the bank held: its table, when it differs
    // from the one the bank's channels were chosen by, is chosen on the
    // bank now (no allocation: the bank has room for every preset), so that
    // a program change naming the same file with other presets plays them
    // from its own sample. Not while a request is on its way (its bank
    // comes with its table, TookNamedBank).
    void FollowNamedTable();
    void ChooseNamedTable();

    const dsp_patch_parameter_base* nameParameter_ = nullptr;
    std::u16string namedPath_; // room for kLongestValue units, reserved at Open
    uint32_t bankRequest_ = 0; // the newest request
    timestamp_t askedAt_ = 0;
    timestamp_t startAt_ = 0; // 0 until the file's size fixed it
    bool requestOffline_ = false;
    // The table the held bank's channels were chosen by, and the newest
    // request's (room for kLongestValue units, reserved at Open).
    std::u16string bankTable_;
    std::u16string askedTable_;
    bool bankTableKnown_ = false;

protected:
    // The channels a table chooses: the player's 16, the oscillator's first.
    int32_t tableChannels_ = SoundFontData::kChannels;
};
