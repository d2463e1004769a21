/*
 * Plays one note from a SoundFont bank: zone selection turns the bank's headers and offsets into
 * word positions, and rendering walks those positions with eight-tap interpolation. Selection
 * needs the bank pointer set beforehand and leaves copies of the zone and headers, the loop bounds
 * and a small copy of the words around the loop's seam. Rendering takes the longest stretch the
 * kernel can read in place, else one from the seam copy, else a single careful step. These paths
 * share position, fraction and loop flags, and the tap windows have to be recomputed whenever a
 * loop flag changes.
 */
#include "modules/players/ug_soundfont_user.h"

#include <algorithm>
#include <utility>

ug_soundfont_user::~ug_soundfont_user() = default;

void ug_soundfont_user::ReleaseData() {
    // data_ points into the bank that playing_ holds, so both go together; keeping the pointer
    // alone could leave it dangling.
    hasZone_ = false;
    playing_.reset();
    data_ = nullptr;
}

// Without a bank this passes null on, so the other overload still clears the previous note's flags
// before returning false.
bool ug_soundfont_user::SelectZone(int32_t channel, int32_t key, int32_t velocity) {
    return SelectZone(data_ ? data_->FindZone(channel, key, velocity) : nullptr);
}

bool ug_soundfont_user::SelectZone(const Jzone* zone) {
    hasZone_ = false;
    hasPartner_ = false;
    inLoop_ = false;
    wentRound_ = false;
    hasSeam_ = false;
    if (data_ == nullptr || zone == nullptr)
        return false;
    const sfSample* header = data_->GetSampleHeader(static_cast<uint16_t>(zone->GetGenerator(SF2_SAMPLE_ID)));
    if (header == nullptr)
        return false;
    zone_ = *zone;
    header_ = *header;
    hasZone_ = true;
    // A ROM sample counts as selected, but positions and tap windows keep their old values;
    // ZoneIsRomSample tells the caller.
    if (header_.type & kSf2RomSample)
        return true;

    if (const sfSample* partner = StereoPartner(zone->GetGenerator(SF2_SAMPLE_ID))) {
        partnerHeader_ = *partner;
        hasPartner_ = true;
        // The main sample is the right one, the partner the left one.
        if (header_.type & kSf2LeftSample)
            std::swap(header_, partnerHeader_);
    }

    // Coarse offsets count blocks of 32768 words: fine 100 and coarse 2 give 65636. The sum is
    // 64-bit and may be negative, which the range checks below rely on seeing.
    auto offset = [this](int32_t fine, int32_t coarse) {
        return static_cast<int64_t>(zone_.GetGenerator(fine)) +
               static_cast<int64_t>(zone_.GetGenerator(coarse)) * 32768;
    };
    const int64_t sampleCount = data_->SampleCount();
    current_ = header_.start + offset(SF2_START_OFFSET, SF2_START_COARSE_OFFSET);
    end_ = std::min<int64_t>(header_.end + offset(SF2_END_OFFSET, SF2_END_COARSE_OFFSET), sampleCount);
    loopStart_ = header_.loopStart + offset(SF2_LOOP_START_OFFSET, SF2_LOOP_START_COARSE_OFFSET);
    loopEnd_ = header_.loopEnd + offset(SF2_LOOP_END_OFFSET, SF2_LOOP_END_COARSE_OFFSET);
    // Only the main sample is checked. Partner words outside the block are read as 0 by the tap
    // gathering.
    if (current_ < 0 || current_ >= end_) {
        hasZone_ = false; // the sample does not lie in the bank
        return false;
    }
    // Taken between the header starts, so the zone's offsets move both samples alike: starts 1000
    // and 51000 give 50000, and position 1200 pairs with 51200.
    partnerDistance_ = hasPartner_ ? static_cast<int64_t>(partnerHeader_.start) - header_.start : 0;
    sampleMode_ = zone_.GetGenerator(SF2_SAMPLE_MODES) & 3;
    // Clearing only the low bit turns mode 1 into 0 and mode 3 into 2, so later tests of that bit
    // see no loop.
    if ((sampleMode_ & 1) && !(loopStart_ >= 0 && loopStart_ < loopEnd_ && loopEnd_ <= end_))
        sampleMode_ &= ~1;
    if ((sampleMode_ & 1) == 0)
        loopEnd_ = end_;
    // The position at which Advance has to decide between going round and playing on: the loop end
    // for a looping zone, otherwise the sample end.
    segmentEnd_ = std::min(loopEnd_, end_);
    // Both calls read the loop bounds, mode and partner distance, so they come after all of these
    // are final.
    FollowLoop();
    FillSeam();
    return true;
}

const sfSample* ug_soundfont_user::StereoPartner(uint16_t index) const {
    // Banks in the wild mark left and right samples with links that lead
    // nowhere (every link 0): a pair is only trusted when each sample is the
    // other's partner, one left and one right, both in RAM.
    const sfSample* sample = data_->GetSampleHeader(index);
    if (sample == nullptr || (sample->type & kSf2RomSample) != 0)
        return nullptr;
    const uint16_t kind = sample->type & (kSf2LeftSample | kSf2RightSample | kSf2MonoSample);
    if (kind != kSf2LeftSample && kind != kSf2RightSample)
        return nullptr;
    const sfSample* partner = data_->GetSampleHeader(sample->link);
    // With every link 0, sample 5 finds sample 0, whose link is not 5, and sample 0 finds itself;
    // both are turned down.
    if (partner == nullptr || sample->link == index || partner->link != index)
        return nullptr;
    // The ROM bit is part of this mask so that a ROM partner fails the comparison below, which
    // expects exactly the opposite side's bit.
    const uint16_t partnerKind = partner->type & (kSf2LeftSample | kSf2RightSample | kSf2MonoSample | kSf2RomSample);
    return partnerKind == (kind ^ (kSf2LeftSample | kSf2RightSample)) ? partner : nullptr;
}

float ug_soundfont_user::InterpolateSample(int64_t p, uint32_t f) const noexcept {
    return InterpolateSample(p, f, TapLoop{});
}

// For a loop from 100 to 200 in 1000 words, the window is 0 to 200 on the first pass and 100 to
// 200 once the note has gone round. Clearing both flags for an empty loop also keeps
// InterpolateSample from dividing by a zero length.
ug_soundfont_user::TapWindow ug_soundfont_user::WindowOf(const TapLoop& loop, int64_t count) noexcept {
    TapWindow window{.low = 0, .high = count, .loop = loop};
    if (loop.end <= loop.start) {
        window.loop.ahead = window.loop.behind = false; // no loop
        return window;
    }
    if (loop.behind)
        window.low = std::max<int64_t>(loop.start, 0);
    if (loop.ahead)
        window.high = std::min(loop.end, count);
    return window;
}

float ug_soundfont_user::InterpolateSample(int64_t p, uint32_t f, const TapLoop& loop) const noexcept {
    const int16_t* samples = data_->Samples();
    const int64_t count = data_->SampleCount();
    const TapWindow window = WindowOf(loop, count);
    if (p - 3 >= window.low && p + 4 < window.high)
        return sample_interpolation::Interpolate(samples + (p - 3), sincTable_, f);
    const TapLoop& in = window.loop;
    const int64_t length = in.end - in.start;
    std::array<float, kSincTaps> taps;
    for (int32_t i = 0; i < kSincTaps; ++i) {
        // A tap lies less than a loop's length beyond it unless the loop is
        // shorter than the taps: the division only then.
        int64_t at = p - 3 + i;
        // With a loop from 100 to 200, tap 203 reads word 103 and tap 98 reads word 198. In a loop
        // from 10 to 14, tap 19 is 5 over, and 5 % 4 leads to word 11.
        if (in.ahead && at >= in.end) {
            const int64_t over = at - in.end;
            at = in.start + (over < length ? over : over % length);
        } else if (in.behind && at < in.start) {
            const int64_t under = in.start - 1 - at;
            at = in.end - 1 - (under < length ? under : under % length);
        }
        // Checked after the wrap, because a partner's loop can itself lie outside the sample
        // block.
        taps[static_cast<size_t>(i)] = (at >= 0 && at < count) ? static_cast<float>(samples[at]) : 0.0f;
    }
    return sample_interpolation::Interpolate(taps.data(), sincTable_, f);
}

int ug_soundfont_user::SamplesInPlace(bool stereo, int count) const noexcept {
    // A note's first sample (its fraction still holds minus the increment)
    // and negative increments take the careful path.
    if (fraction_ > 0xFFFFFF || increment_ < 0 || current_ - 3 < mainTaps_.low)
        return 0;
    // The last tap is p + 4, so p has to stay below high - 4. The lower bound needs checking only
    // at the current position, since the increment is not negative here.
    int64_t limit = std::min(segmentEnd_, mainTaps_.high - 4);
    if (stereo) {
        if (current_ + partnerDistance_ - 3 < partnerTaps_.low)
            return 0;
        limit = std::min(limit, partnerTaps_.high - 4 - partnerDistance_);
    }
    return SamplesBelow(limit, count);
}

int ug_soundfont_user::SamplesAtSeam(int count) const noexcept {
    // A position p reads the seam's words p - 3 - base to p + 4 - base.
    const int64_t base = loopEnd_ - kSeamReach;
    if (!hasSeam_ || !inLoop_ || fraction_ > 0xFFFFFF || increment_ < 0 || current_ - 3 < base)
        return 0;
    // For a loop end of 200 the base is 184, and positions 187 to 211 find all eight taps within
    // the 32 words.
    return SamplesBelow(base + 2 * kSeamReach - 4, count);
}

int ug_soundfont_user::SamplesBelow(int64_t limit, int count) const noexcept {
    if (current_ >= limit)
        return 0;
    // The position after n samples is current + ((fraction + n increment)
    // >> 24); every one of them stays below the limit while that sum stays
    // at or below `room`.
    const auto increment = static_cast<uint64_t>(increment_);
    // The caller ensures a fraction below 2^24 and a non-negative increment, so this cannot wrap
    // below zero. Two words of distance, fraction 0 and an increment of 2^24 allow one sample; a
    // second would land on the limit.
    const uint64_t room = (static_cast<uint64_t>(limit - current_) << 24) - 1 - fraction_;
    if (increment == 0 || static_cast<uint64_t>(count) * increment <= room)
        return count;
    return static_cast<int>(room / increment);
}

// For a loop from 100 to 200, words 0 to 15 copy positions 184 to 199 and words 16 to 31 copy 100
// to 115. The partner's 32 words follow, shifted only after the wrap because its loop lies at the
// partner distance.
void ug_soundfont_user::FillSeam() noexcept {
    const int64_t length = loopEnd_ - loopStart_;
    hasSeam_ = (sampleMode_ & 1) != 0 && length >= kSeamReach;
    if (!hasSeam_)
        return;
    const int16_t* samples = data_->Samples();
    const int64_t count = data_->SampleCount();
    for (int which = 0; which < 2; ++which) {
        const int64_t shift = which == 0 ? 0 : partnerDistance_;
        for (int j = 0; j < 2 * kSeamReach; ++j) {
            int64_t at = loopEnd_ - kSeamReach + j;
            if (at >= loopEnd_)
                at -= length;
            at += shift;
            seam_[static_cast<size_t>(which * 2 * kSeamReach + j)] = at >= 0 && at < count ? samples[at] : int16_t{0};
        }
    }
}

template <bool Stereo, bool Enveloped>
void ug_soundfont_user::RunKernel(const int16_t* words, int64_t base, ptrdiff_t partner, float* left, float* right,
                                  int count, float& level, float step) noexcept {
    sample_interpolation::Run in{.taps = words + (current_ - 3 - base),
                                 .partner = partner,
                                 .table = sincTable_,
                                 .fraction = fraction_,
                                 .increment = static_cast<uint32_t>(increment_),
                                 .level = level,
                                 .step = step};
    sample_interpolation::PickRun(laneWidth_, Stereo, Enveloped)(in, left, right, count);
    // Undoes the offset used for the first tap: with base 184, taps left at word 20 mean position
    // 207.
    current_ = (in.taps - words) + 3 + base;
    fraction_ = in.fraction;
    level = in.level;
}

template <bool Stereo, bool Enveloped>
int ug_soundfont_user::RenderNote(float* left, float* right, int count, bool looping, float& level,
                                  float step) noexcept {
    // Has to precede the run lengths below, which depend on inLoop_ and the windows. After a
    // release, segmentEnd_ stays at the loop end until Advance reaches it and moves it to the
    // sample end.
    KeepLoop(looping);
    int i = 0;
    while (i < count) {
        if (const int n = SamplesInPlace(Stereo, count - i); n > 0) {
            RunKernel<Stereo, Enveloped>(data_->Samples(), 0, static_cast<ptrdiff_t>(partnerDistance_), left + i,
                                         right + i, n, level, step);
            i += n;
            continue;
        }
        if (const int n = SamplesAtSeam(count - i); n > 0) {
            RunKernel<Stereo, Enveloped>(seam_.data(), loopEnd_ - kSeamReach, 2 * kSeamReach, left + i, right + i, n,
                                         level, step);
            // Positions from the loop end on stand for those from its start.
            if (current_ >= loopEnd_) {
                // A seam run ends at most 11 words past the loop end and the loop has at least 16,
                // so one subtraction lands inside it.
                current_ -= loopEnd_ - loopStart_;
                WentRound();
            }
            i += n;
            continue;
        }
        // The single step handles what the runs refuse: a note's first sample, loops too short for
        // a seam, and the sample end. Output from index i on is left unwritten when it fails.
        if (!Advance(looping))
            return i;
        const float value = MainValue();
        sample_interpolation::Store<Stereo, Enveloped>(left, right, i, value, Stereo ? PartnerValue() : 0.0f, level,
                                                       step);
        ++i;
    }
    return i;
}

// The template's body is in this source file, so other sources can link only against the
// combinations instantiated here.
template int ug_soundfont_user::RenderNote<false, false>(float*, float*, int, bool, float&, float) noexcept;
template int ug_soundfont_user::RenderNote<true, false>(float*, float*, int, bool, float&, float) noexcept;
template int ug_soundfont_user::RenderNote<false, true>(float*, float*, int, bool, float&, float) noexcept;
template int ug_soundfont_user::RenderNote<true, true>(float*, float*, int, bool, float&, float) noexcept;

// Without a bank the count is 0, which gives windows that no position fits.
void ug_soundfont_user::FollowLoop() noexcept {
    const int64_t count = data_ ? data_->SampleCount() : 0;
    const TapLoop loop{.start = loopStart_, .end = loopEnd_, .ahead = inLoop_, .behind = wentRound_};
    mainTaps_ = WindowOf(loop, count);
    TapLoop partner = loop;
    partner.start += partnerDistance_;
    partner.end += partnerDistance_;
    partnerTaps_ = WindowOf(partner, count);
}

// A negative generator value means no override. For a stereo pair header_ is the right sample's,
// whichever of the two the zone named.
int32_t ug_soundfont_user::RootKey() const {
    const int16_t overriding = zone_.GetGenerator(SF2_OVERRIDING_ROOT_KEY);
    return overriding >= 0 ? overriding : header_.rootKey;
}

double ug_soundfont_user::TuningSemitones() const {
    return (zone_.GetGenerator(SF2_FINE_TUNE) + header_.pitchCorrection) * 0.01 + zone_.GetGenerator(SF2_COARSE_TUNE);
}

int32_t ug_soundfont_user::IncrementFromRatio(float ratio) {
    const float x = ratio * 16777216.0f;
    if (!(x > 0.0f))
        return 0; // also a ratio that is not a number
    // As a float this constant rounds to 2^31, so every value that gets past it fits the cast. A
    // ratio of 1.5 gives 25165824; 128 and above are limited.
    if (x >= 2147483647.0f)
        return 2147483647;
    return static_cast<int32_t>(x);
}
