// ug_soundfont_user: how a voice of the SoundFont DSP modules ("Soundfont
// Player", "Soundfont Oscillator") renders its note: the bank the note plays
// (the one voice 0 named at the note: SoundFontNamedBank,
// modules/players/sound_font_named_bank.h), the zone and sample it selected,
// the playback position and its eight-tap interpolation.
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
#include "modules/players/sample_interpolation.h"
#include "modules/players/sound_font_data.h"
#include "modules/players/sound_font_named_bank.h"

class ug_soundfont_user {
public:
    // The rows both modules list, each bound to the module's member given.
    // "Bank" and "Patch" take any number; "File Name" is the panel's
    // file-name value, listed so that it is saved and wired.
    static constexpr ModulePin BankPin(std::int32_t pin, PinMember member) {
        return ChoicePin(pin, member, u"Bank", kBankChoiceHint);
    }
    static constexpr ModulePin PatchPin(std::int32_t pin, PinMember member) {
        return ChoicePin(pin, member, u"Patch", kPatchChoiceHint);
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

protected:
    static constexpr const char16_t* kBankChoiceHint =
        u"Provides external choice of bank. NOTE: Changing bank via external control only works "
        u"while audio engine is running";
    static constexpr const char16_t* kPatchChoiceHint =
        u"Provides external choice of patch. NOTE: Changing patch via external control only works "
        u"while audio engine is running";
    // An input that chooses a channel's bank or patch by number (any number).
    static constexpr ModulePin ChoicePin(std::int32_t pin, PinMember member, const char16_t* name,
                                         const char16_t* hint) {
        return {.pin = pin,
                .member = member,
                .name = name,
                .direction = kPinIn,
                .datatype = DT_ENUM,
                .defaultText = u"0",
                .metadata = u"1,2,3",
                .hint = hint,
                .openEnumList = true};
    }
    // The note's bank (a copy of a reference: no allocation; the one the
    // voice let go of, when no one holds it any more, goes to the loader
    // thread).
    void PlayBank(const FileRef<SoundFontBank>& bank) {
        if (playing_ != bank) {
            playing_ = bank;
            data_ = playing_ ? playing_->Bank() : nullptr;
        }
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
                WentRound();
            } else {
                segmentEnd_ = end_;
                if (current_ >= end_)
                    return false;
            }
        }
        return true;
    }
    // The note has gone round its loop: from now on, taps before its start
    // read from its end.
    void WentRound() noexcept {
        if (!wentRound_) {
            wentRound_ = true;
            FollowLoop();
        }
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

    // The bank the voice's note plays, and its data (null: none).
    FileRef<SoundFontBank> playing_;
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
    // Whether the last Advance kept the note in its loop, whether the note
    // has gone round the loop since SelectZone, and the tap windows of the
    // main and partner samples that follow from them (FollowLoop).
    bool inLoop_ = false;
    bool wentRound_ = false;
    TapWindow mainTaps_;
    TapWindow partnerTaps_;
    int laneWidth_ = 4; // SSE2 until Open sets the engine's
    // The words around the loop's seam as a note in its loop reads them,
    // the main sample's, then the partner's: word j stands for position
    // loopEnd - kSeamReach + j, those from the loop end on read from the
    // loop start. The samples whose taps straddle the seam run in the kernel
    // on these words. Only for loops of at least kSeamReach words (the
    // words before the end then lie in the loop, whether or not the note
    // went round).
    static constexpr int kSeamReach = 16;
    std::array<int16_t, 4 * kSeamReach> seam_{};
    bool hasSeam_ = false;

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
    // Copies the words around the loop's seam (SelectZone).
    void FillSeam() noexcept;
    // How many of the next `count` output samples read all their taps from
    // the seam's words, the note in its loop.
    int SamplesAtSeam(int count) const noexcept;
    // How many of the next `count` output samples stay below position
    // `limit` (at most `count`).
    int SamplesBelow(int64_t limit, int count) const noexcept;
    // Renders `count` samples in the kernel reading `words`, whose first
    // word stands for position `base`, the partner's `partner` words on.
    template <bool Stereo, bool Enveloped>
    void RunKernel(const int16_t* words, int64_t base, ptrdiff_t partner, float* left, float* right, int count,
                   float& level, float step) noexcept;
};
