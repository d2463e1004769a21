/*
 * Gives each voice one note: a sample zone read at a speed set by key and bend, shaped by a linear
 * envelope. Zone and bend are queued when a note is handed over; NoteOn takes that entry at the
 * note's sample, or looks the zone up itself, and StartNote sets speed, envelope and render
 * function. Render then cuts each block at segment ends and bank changes until StopVoice clears
 * hasZone_ and returns the voice to silence.
 */
#include "modules/players/ug_sample_player2.h"

#include <algorithm>
#include <cmath>

#include "engine/graph_builder.h"
#include "engine/voice_list.h"
#include "engine/wb_audio_master.h"
#include "modules/players/module_file.h"
#include "modules/sound/sound_pins.h"

namespace {
// An envelope segment lasts at most this many samples (about 6 hours at
// 48 kHz), so that its end stays a valid sample time.
constexpr double kLongestSegment = 1 << 30;
} // namespace

ug_sample_player2::ug_sample_player2() {
    SetFlag(UGF_CLONES_VOICE_ZERO);
    SetProcessFunction(&ug_sample_player2::SilentCountdown);
}

void ug_sample_player2::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_sample_player2::Open() {
    const int result = ug_notesource::Open();
    if (!IsVoiceZero())
        bend_ = VoiceZero()->bend_;
    // Envelope and queue hold sample times of the run before; a leftover entry could match a note
    // of this run.
    envelopeState_ = ENV_IDLE;
    level_ = 0.0f;
    levelIncrement_ = 0.0f;
    segmentEndTime_ = kNoSegmentEnd;
    ForgetHandedNotes();
    OpenBanks();
    SetProcessFunction(&ug_sample_player2::SilentCountdown);
    ResetStaticCountdown();
    GetPlug(PN_LEFT_OUT)->TransmitState(GetClock(), ST_STATIC);
    GetPlug(PN_RIGHT_OUT)->TransmitState(GetClock(), ST_STATIC);
    return result;
}

void ug_sample_player2::HandleEvent(WirebloomEvent* e) {
    if (e->eventType == UET_RETRY_NOTES) {
        if (VoiceAllocatorLink* voices = Voices())
            voices->RetryPendingNotes(e->timeStamp);
        return;
    }
    ug_notesource::HandleEvent(e);
}

void ug_sample_player2::OnPlugStateChange(timestamp_t time, connector* c, state_type state) {
    UPlug* plug = ChangedPlug(c);
    if (IsVoiceZero() && plug && plug == GetPlug(PN_BANK)) {
        ChooseBank(SelectedChannel(), bank_);
        return;
    }
    if (IsVoiceZero() && plug && plug == GetPlug(PN_PATCH)) {
        ChooseProgram(SelectedChannel(), patch_);
        return;
    }
    ug_notesource::OnPlugStateChange(time, c, state);
}

void ug_sample_player2::SelectBankProgram(int32_t channel, int32_t program) {
    if (ChoiceBelongsToTheBankBefore())
        return;
    ChooseProgram(channel, program);
}

void ug_sample_player2::OnChannelChange() { RequestGuiRefresh(); }

void ug_sample_player2::OnBankSelect(int32_t channel, int32_t bank) {
    if (ChoiceBelongsToTheBankBefore())
        return;
    ChooseBank(channel, bank);
}

void ug_sample_player2::OnMidi(int32_t size, const uint8_t* bytes) {
    const SoundFontData* bank = VoiceZeroBank();
    if (bank == nullptr || size < 1 || !bank->ChannelEnabled(bytes[0] & 0x0F))
        return;
    ug_notesource::OnMidi(size, bytes);
}

void ug_sample_player2::OnPitchBend(float bend) {
    if (!hasZone_ || ZoneIsRomSample())
        return;
    bend_ = bend;
    ComputeIncrement();
}

// ---- notes ------------------------------------------------------------------------

void ug_sample_player2::OnNoteHandedOver(timestamp_t time, int key, int velocity) {
    if (handedCount_ == kHandedNotes)
        return;
    HandedNote& note = handed_[static_cast<size_t>((handedFirst_ + handedCount_) % kHandedNotes)];
    ++handedCount_;
    note.time = time;
    note.key = key;
    const FileTimeline::Span span = VoiceZero()->playerFile_.Playing(time);
    note.take = span.serial;
    const SoundFontData* data = span.file ? static_cast<const SoundFontBank*>(span.file)->Bank() : nullptr;
    const Jzone* zone = data ? data->FindZone(0, key, velocity) : nullptr;
    // A missing zone is recorded too, so NoteOn keeps the note silent instead of searching again.
    // The zone is copied so that a later program choice does not change a note already handed
    // over.
    note.hasZone = zone != nullptr;
    if (zone)
        note.zone = *zone;
    const NoteChannelState* channel = ChannelState(0);
    note.bend = channel ? channel->bend : 0.0f;
}

// Entries leave in order, even those at `time` for another key: with 60 and 64 queued at 100,
// asking for 64 drops 60. The returned slot is already free, so use it before the next handover,
// which may overwrite it.
ug_sample_player2::HandedNote* ug_sample_player2::TakeHandedNote(timestamp_t time, int key) {
    while (handedCount_ > 0) {
        HandedNote& note = handed_[static_cast<size_t>(handedFirst_)];
        if (note.time > time)
            return nullptr;
        handedFirst_ = (handedFirst_ + 1) % kHandedNotes;
        --handedCount_;
        if (note.time == time && note.key == key)
            return &note;
    }
    return nullptr;
}

void ug_sample_player2::NoteOn(int16_t key, int16_t velocity, int32_t /*tuning*/) {
    currentKey_ = key;
    velocity_ = velocity;
    Wake();
    const timestamp_t now = GetClock();
    // Must precede the choice of zone: it sets the bank that SelectZone searches and the
    // noteSerial_ that the entry's take is compared with.
    PlayBankAt(now);
    const HandedNote* handed = TakeHandedNote(now, key);
    const NoteChannelState* channel = ChannelState(0);
    bend_ = handed ? handed->bend : channel ? channel->bend : 0.0f;
    // The zone found at the handover, unless voice 0 took another bank at
    // the note's sample since: then the one of that bank.
    if (handed && handed->take == noteSerial_)
        SelectZone(handed->hasZone ? &handed->zone : nullptr);
    else
        SelectZone(0, key, velocity);
    StartNote();
}

void ug_sample_player2::StartAgainOnNewBank(timestamp_t time) {
    PlayBankAt(time);
    SelectZone(0, currentKey_, velocity_);
    StartNote();
}

void ug_sample_player2::StartNote() {
    if (!PlaysZone()) {
        BecomeSilent();
        envelopeState_ = ENV_IDLE;
        return;
    }
    if (hasPartner_)
        SetProcessFunction(&ug_sample_player2::RenderStereo);
    else
        SetProcessFunction(&ug_sample_player2::RenderMono);
    // Timecents are mapped to a scale that StartSegment maps back: 0 becomes 6.67 and then 1
    // second, -12000 becomes -3.33 and then 2^-10 second, about 1 ms.
    attack_ = static_cast<float>(zone_.GetGenerator(SF2_VOL_ENV_ATTACK) + 8000) * 10.0f / 12000.0f;
    decay_ = static_cast<float>(zone_.GetGenerator(SF2_VOL_ENV_DECAY) + 8000) * 10.0f / 12000.0f;
    // Attenuation in centibels is taken linearly: 200 gives 8, a level of 0.8; 1000 gives 0, at
    // which NextSegment ends the voice after the decay.
    sustain_ = 10.0f - static_cast<float>(zone_.GetGenerator(SF2_VOL_ENV_SUSTAIN)) / 100.0f;
    release_ = static_cast<float>(zone_.GetGenerator(SF2_VOL_ENV_RELEASE) + 8000) * 10.0f / 12000.0f;
    GetPlug(PN_LEFT_OUT)->TransmitState(GetClock(), ST_RUN);
    GetPlug(PN_RIGHT_OUT)->TransmitState(GetClock(), ST_RUN);
    ComputeIncrement();
    // Unsigned wrap puts the position one increment before zero, so that adding the increment once
    // gives exactly 0. The increment must therefore be computed first.
    fraction_ = 0u - static_cast<uint32_t>(increment_);
    envelopeState_ = ENV_IDLE;
    NextSegment(GetClock());
}

void ug_sample_player2::NoteOff(int16_t /*key*/, int16_t /*velocity*/) {
    Wake();
    // Posing as sustain makes NextSegment enter the release from the current level, for example
    // from 0.4 in mid-attack. In release or idle a note off changes nothing, so a release is not
    // restarted.
    if (envelopeState_ == ENV_ATTACK || envelopeState_ == ENV_DECAY || envelopeState_ == ENV_SUSTAIN) {
        envelopeState_ = ENV_SUSTAIN;
        NextSegment(GetClock());
    }
}

void ug_sample_player2::ComputeIncrement() {
    const NoteChannelState* channel = ChannelState(0);
    // Cents per key become semitones per key: 100 gives 1. Key 72 over root 60, without tuning or
    // bend, is 12 semitones, ratio 2; a 22050 Hz sample at an engine rate of 44100 Hz then has a
    // speed of 1.
    const double scale = zone_.GetGenerator(SF2_SCALE_TUNING) * static_cast<double>(0.01f);
    const double bend = static_cast<double>(bend_) * (channel ? channel->bendRange : 2.0f);
    const double semitones =
        ((currentKey_ - RootKey()) * scale + TuningSemitones() + bend) * static_cast<double>(0.083333336f);
    const float ratio = static_cast<float>(std::exp2(semitones));
    increment_ = IncrementFromRatio(static_cast<float>(header_.sampleRate) * ratio / GetSampleRate());
}

// ---- envelope ---------------------------------------------------------------------

void ug_sample_player2::StartSegment(timestamp_t time, float timeValue, float target) {
    const double seconds = std::exp2((timeValue * 12000.0 / 10.0 - 8000.0) / 1200.0);
    double samples = static_cast<double>(GetSampleRate()) * seconds;
    // Written negated so that NaN also becomes 1. At least one sample keeps the division below
    // finite and lets Render make progress.
    if (!(samples >= 1.0))
        samples = 1.0;
    samples = std::min(samples, kLongestSegment);
    // The end time drops the fraction while the slope keeps it: a rise from 0 to 1 over 46.875
    // samples ends after 46 at about 0.98, and the next segment starts there.
    levelIncrement_ = (target - level_) / static_cast<float>(samples);
    segmentEndTime_ = time + static_cast<uint32_t>(samples);
}

void ug_sample_player2::NextSegment(timestamp_t time) {
    // Cleared first, so that a state without a timed end, such as sustain, lasts until NoteOff.
    segmentEndTime_ = kNoSegmentEnd;
    switch (envelopeState_) {
    case ENV_IDLE:
        envelopeState_ = ENV_ATTACK;
        level_ = 0.0f;
        StartSegment(time, attack_, 1.0f);
        break;
    case ENV_ATTACK:
        envelopeState_ = ENV_DECAY;
        StartSegment(time, decay_, sustain_ * 0.1f);
        break;
    case ENV_DECAY:
        envelopeState_ = ENV_SUSTAIN;
        level_ = sustain_ * 0.1f;
        levelIncrement_ = 0.0f;
        if (sustain_ <= 0.0f)
            StopVoice(time);
        break;
    case ENV_SUSTAIN:
        envelopeState_ = ENV_RELEASE;
        StartSegment(time, release_, 0.0f);
        break;
    default:
        envelopeState_ = ENV_IDLE;
        level_ = 0.0f;
        levelIncrement_ = 0.0f;
        StopVoice(time);
        break;
    }
}

// ---- rendering --------------------------------------------------------------------

void ug_sample_player2::BecomeSilent() {
    SetProcessFunction(&ug_sample_player2::SilentCountdown);
    ResetStaticCountdown();
}

void ug_sample_player2::StopVoice(timestamp_t time) {
    GetPlug(PN_LEFT_OUT)->TransmitState(time, ST_STOP);
    GetPlug(PN_RIGHT_OUT)->TransmitState(time, ST_STOP);
    BecomeSilent();
    if (VoiceList* voices = AsVoiceList(GetContainer()))
        voices->ClearKeyOfNoteSource(this);
    hasZone_ = false;
    envelopeState_ = ENV_IDLE;
    segmentEndTime_ = kNoSegmentEnd;
}

void ug_sample_player2::SilentCountdown(int offset, int count) noexcept {
    std::fill_n(leftOut_ + offset, count, 0.0f);
    std::fill_n(rightOut_ + offset, count, 0.0f);
    CountdownStatic(count);
}

void ug_sample_player2::RenderMono(int offset, int count) noexcept { Render<false>(offset, count); }
void ug_sample_player2::RenderStereo(int offset, int count) noexcept { Render<true>(offset, count); }

template <bool Stereo>
void ug_sample_player2::Render(int offset, int count) {
    const BankFollow follow = FollowBank(GetClock(), count);
    // The new zone may differ in mono or stereo, so this instantiation may no longer fit.
    // PlayBankAt has stored the new serial, so the nested render does not strike the note again.
    if (follow.again) {
        if (!hasZone_)
            SilentCountdown(offset, count);
        else if (hasPartner_)
            RenderStereo(offset, count);
        else
            RenderMono(offset, count);
        return;
    }
    float* left = leftOut_ + offset;
    float* right = rightOut_ + offset;
    timestamp_t time = GetClock();
    const int playable = follow.samples;
    int i = 0;
    while (i < playable) {
        int n = playable - i;
        if (segmentEndTime_ != kNoSegmentEnd) {
            // Signed, so an end already reached gives zero or less; kLongestSegment keeps the
            // distance in range. With 64 samples to play and the attack ending after 46, the loop
            // renders 46, then 18 of the decay.
            const int32_t until = static_cast<int32_t>(segmentEndTime_ - time);
            if (until <= 0) {
                NextSegment(time);
                if (!hasZone_)
                    break; // the voice stopped
                continue;
            }
            n = std::min(n, until);
        }
        // Mode 1 loops through the release as well; mode 3 stops looping there and plays on
        // towards the sample's end.
        const bool looping = sampleMode_ == 1 || (sampleMode_ == 3 && envelopeState_ != ENV_RELEASE);
        const int rendered = RenderNote<Stereo, true>(left + i, right + i, n, looping, level_, levelIncrement_);
        i += rendered;
        // Fewer samples than asked for means the sample data ran out, so the voice stops at that
        // very sample.
        if (rendered < n) {
            StopVoice(time + static_cast<uint32_t>(rendered));
            break;
        }
        time += static_cast<uint32_t>(n);
    }
    // Another bank starts here: the note on this one ends.
    if (i == playable && playable < count && hasZone_)
        StopVoice(time);
    // Silences what a stop left unwritten, which would otherwise keep old buffer content; after a
    // fully played block nothing is filled.
    std::fill(left + i, left + count, 0.0f);
    std::fill(right + i, right + count, 0.0f);
}
