/*
 * Plays a SoundFont zone, mono or with a stereo partner, from the moment the gate opens, at a rate
 * that follows the pitch input. Start picks the zone from key and velocity and derives the tuning;
 * ChooseRender then stores the matching renderer in render_. UseOuterFunction installs that
 * renderer directly, or ScanGate while the gate streams, which calls it for the spans between gate
 * edges. Start and Restart work at nowTime_ and nowOffset_, so these must be set before a note is
 * started. A closing gate does not end the note by itself; the renderer calls Stop where the
 * sample runs out.
 */
#include "modules/players/ug_osc_sf.h"

#include <algorithm>
#include <cmath>

#include "engine/wb_audio_master.h"
#include "modules/players/module_file.h"
#include "modules/sound/sound_pins.h"

ug_osc_sf::ug_osc_sf() {
    render_ = static_cast<process_func_ptr>(&ug_osc_sf::RenderSilence);
    SetProcessFunction(&ug_osc_sf::RenderSilence);
}

void ug_osc_sf::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_osc_sf::Open() {
    const int result = ug_base::Open();
    tableChannels_ = 1;
    noteOn_ = false;
    gateState_ = false;
    gateStreaming_ = false;
    // Reads noteOn_ and gateStreaming_, so both are cleared first; the module then begins with
    // silence.
    ChooseRender();
    ResetStaticCountdown();
    PostFunctionEvent(GetClock(), static_cast<ug_func>(&ug_osc_sf::ReportStaticAtStart));
    OpenBanks();
    return result;
}

void ug_osc_sf::ReportStaticAtStart() {
    if (GetPlug(PN_GATE)->GetValue() <= 0.0f) {
        GetPlug(PN_LEFT)->TransmitState(GetClock(), ST_STATIC);
        GetPlug(PN_RIGHT)->TransmitState(GetClock(), ST_STATIC);
    }
}

void ug_osc_sf::OnPlugStateChange(timestamp_t time, connector* c, state_type state) {
    UPlug* plug = ChangedPlug(c);
    // Set before anything below, because GateEdge, Restart and ChooseRender read the inputs at
    // this offset.
    nowTime_ = GetClock();
    nowOffset_ = BlockPosition();
    if (plug && plug == GetPlug(PN_GATE)) {
        gateStreaming_ = state == ST_RUN;
        UseOuterFunction();
        // A streaming gate is left to ScanGate, which finds its edges sample by sample.
        if (!gateStreaming_)
            GateEdge(gateIn_[nowOffset_]);
    }
    // Switches between the fixed and streaming renderers, and for a steady pitch works out the new
    // increment.
    if (plug && plug == GetPlug(PN_PITCH))
        ChooseRender();
    if (plug && plug == GetPlug(PN_BANK)) {
        ChooseBank(SelectedChannel(), bank_);
        Restart();
    } else if (plug && plug == GetPlug(PN_PATCH)) {
        SelectBankProgram(SelectedChannel(), patch_);
        Restart();
    }
    ug_base::OnPlugStateChange(time, c, state);
}

void ug_osc_sf::SelectBankProgram(int32_t channel, int32_t program) { ChooseProgram(channel, program); }

// ---- notes ------------------------------------------------------------------------

int32_t ug_osc_sf::KeyOfPitch(float pitch) {
    // One semitone is 1/120 of the pitch range and 0.5 is key 69; the extra half rounds to the
    // nearest key. A pitch of 0.505 gives floor(0.6 + 69.5) = 70.
    const double key = std::floor((static_cast<double>(pitch) - 0.5) * 120.0 + 69.5);
    if (!(key >= 0.0))
        return 0; // also a pitch that is not a number
    return key > 127.0 ? 127 : static_cast<int32_t>(key);
}

int32_t ug_osc_sf::VelocityOfValue(float velocity) {
    const float v = velocity * 127.0f;
    // Written as a negated test so that a value that is not a number also gives 0. Fractions are
    // cut off: 0.5 gives 63.
    if (!(v >= 0.0f))
        return 0;
    return v > 127.0f ? 127 : static_cast<int32_t>(v);
}

int32_t ug_osc_sf::IncrementForPitch(float pitch) const {
    const float ratio =
        std::exp2((pitch - pitchOffset_) * pitchScale_) * static_cast<float>(header_.sampleRate) / GetSampleRate();
    return IncrementFromRatio(ratio);
}

// Opening starts a note with the pitch and velocity of the same sample. Closing only clears
// gateState_, which lets a mode 3 sample leave its loop and play on.
void ug_osc_sf::GateEdge(float gate) {
    gateState_ = gate > 0.0f;
    if (gateState_)
        Start(pitchIn_[nowOffset_], velocityIn_[nowOffset_]);
}

void ug_osc_sf::Start(float pitch, float velocity) {
    PlayBankAt(nowTime_);
    if (data_ == nullptr)
        return;
    Wake();
    const int32_t key = KeyOfPitch(pitch);
    SelectZone(0, key, VelocityOfValue(velocity));
    // A key without a zone to play also silences the note that sounded before.
    if (!PlaysZone()) {
        noteOn_ = false;
        ChooseRender();
        ResetStaticCountdown();
        return;
    }
    noteOn_ = true;
    // In semitones: a fine tune of 50 cents, no correction and a coarse tune of 1 give 1.5.
    const double tuning =
        (zone_.GetGenerator(SF2_FINE_TUNE) + header_.pitchCorrection) / 100.0 + zone_.GetGenerator(SF2_COARSE_TUNE);
    pitchScale_ = static_cast<float>(zone_.GetGenerator(SF2_SCALE_TUNING) * static_cast<double>(0.1f));
    // The pitch at which the sample plays at its own rate. Key 81 with root 69 and no tuning gives
    // 0.6 - 0.1 = 0.5; with a scale tuning of 100, pitch 0.6 then lies 0.1 * 10 = 1 octave above
    // it, a ratio of 2. It must be set, with pitchScale_, before ChooseRender, which may compute
    // the increment.
    pitchOffset_ = static_cast<float>(((key - 69) / 120.0 + 0.5) - (key - RootKey() + tuning) / 120.0);
    ChooseRender();
    GetPlug(PN_LEFT)->TransmitState(nowTime_, ST_RUN);
    GetPlug(PN_RIGHT)->TransmitState(nowTime_, ST_RUN);
    // ChooseRender sets no increment for a streaming pitch, and the next line needs one.
    increment_ = IncrementForPitch(pitch);
    // Wraps below zero on purpose: adding the same increment once brings the fraction back to 0.
    fraction_ = 0u - static_cast<uint32_t>(increment_);
}

void ug_osc_sf::StartAgainOnNewBank(timestamp_t time) {
    // Called from a render, whose first sample is the note's: the gate,
    // pitch and velocity of that sample.
    nowTime_ = time;
    nowOffset_ = renderOffset_;
    Start(pitchIn_[nowOffset_], velocityIn_[nowOffset_]);
}

void ug_osc_sf::Restart() {
    if (!noteOn_)
        return;
    // Stopping first leaves the module silent if Start then finds no bank data and returns early.
    Stop(nowTime_);
    Start(pitchIn_[nowOffset_], velocityIn_[nowOffset_]);
}

void ug_osc_sf::Stop(timestamp_t time) {
    GetPlug(PN_LEFT)->TransmitState(time, ST_STOP);
    GetPlug(PN_RIGHT)->TransmitState(time, ST_STOP);
    noteOn_ = false;
    hasZone_ = false;
    ChooseRender();
    ResetStaticCountdown();
}

// ---- process functions ------------------------------------------------------------

void ug_osc_sf::ChooseRender() {
    if (!noteOn_) {
        render_ = static_cast<process_func_ptr>(&ug_osc_sf::RenderSilence);
    } else if (GetPlug(PN_PITCH)->GetState() == ST_RUN) {
        render_ = hasPartner_ ? static_cast<process_func_ptr>(&ug_osc_sf::RenderStreamingStereo)
                              : static_cast<process_func_ptr>(&ug_osc_sf::RenderStreamingMono);
    } else {
        // A steady pitch needs its increment only once, here, not at every sample.
        increment_ = IncrementForPitch(pitchIn_[nowOffset_]);
        render_ = hasPartner_ ? static_cast<process_func_ptr>(&ug_osc_sf::RenderFixedStereo)
                              : static_cast<process_func_ptr>(&ug_osc_sf::RenderFixedMono);
    }
    UseOuterFunction();
}

// While the gate streams, ScanGate stays installed and calls through render_, so a renderer chosen
// at an edge takes effect from the next span of the same block.
void ug_osc_sf::UseOuterFunction() {
    if (gateStreaming_)
        SetProcessFunction(&ug_osc_sf::ScanGate);
    else
        SetProcessFunction(render_);
}

void ug_osc_sf::ScanGate(int offset, int count) noexcept {
    scanning_ = true;
    spanOffset_ = offset;
    const int end = offset + count;
    int i = offset;
    while (i < end) {
        int j = i;
        // Ends the span at the first sample whose gate differs from gateState_. GateEdge then
        // updates gateState_ by the same test, so the next span holds at least that sample and the
        // loop advances.
        while (j < end && (gateIn_[j] > 0.0f) == gateState_)
            ++j;
        if (j > i)
            (this->*render_)(i, j - i);
        if (j < end) {
            nowOffset_ = j;
            nowTime_ = GetClock() + static_cast<uint32_t>(j - offset);
            GateEdge(gateIn_[j]);
        }
        i = j;
    }
    scanning_ = false;
}

void ug_osc_sf::RenderSilence(int offset, int count) noexcept {
    std::fill_n(leftOut_ + offset, count, 0.0f);
    std::fill_n(rightOut_ + offset, count, 0.0f);
    // While the gate streams the scanner must keep watching it.
    if (!gateStreaming_)
        CountdownStatic(count);
}

void ug_osc_sf::RenderFixedMono(int offset, int count) noexcept { Render<false, false>(offset, count); }
void ug_osc_sf::RenderFixedStereo(int offset, int count) noexcept { Render<true, false>(offset, count); }
void ug_osc_sf::RenderStreamingMono(int offset, int count) noexcept { Render<false, true>(offset, count); }
void ug_osc_sf::RenderStreamingStereo(int offset, int count) noexcept { Render<true, true>(offset, count); }

template <bool Stereo, bool StreamingPitch>
void ug_osc_sf::Render(int offset, int count) {
    // The clock stands at the start of the block that ScanGate was given, so a later span adds its
    // distance: a span at 40 in a block from 32 is 8 samples on.
    const timestamp_t time = GetClock() + static_cast<uint32_t>(scanning_ ? offset - spanOffset_ : 0);
    // Set before FollowBank, since StartAgainOnNewBank takes the note's inputs from this offset.
    renderOffset_ = offset;
    const BankFollow follow = FollowBank(time, count);
    // When the span is to be rendered again, the call goes through render_, as the renderer may no
    // longer be this instance of the template.
    if (follow.again) {
        (this->*render_)(offset, count);
        return;
    }
    float* left = leftOut_ + offset;
    float* right = rightOut_ + offset;
    const int playable = follow.samples;
    // Mode 1 loops regardless of the gate, mode 3 only while it is open. One test serves the whole
    // call, because ScanGate splits its spans at gate edges.
    const bool looping = sampleMode_ == 1 || (sampleMode_ == 3 && gateState_);
    int rendered = 0;
    if constexpr (!StreamingPitch) {
        float level = 1.0f;
        rendered = RenderNote<Stereo, false>(left, right, playable, looping, level, 0.0f);
    } else {
        // The increment follows the pitch at every sample.
        const float* pitch = pitchIn_ + offset;
        for (; rendered < playable; ++rendered) {
            increment_ = IncrementForPitch(pitch[rendered]);
            if (!Advance(looping))
                break;
            const float value = MainValue();
            if constexpr (Stereo) {
                left[rendered] = PartnerValue();
                right[rendered] = value;
            } else {
                left[rendered] = right[rendered] = value;
            }
        }
    }
    // The sample's end, or another bank's start.
    if (rendered < count) {
        // With 64 samples asked for and 20 rendered, the stop is reported at time + 20 and samples
        // 20 to 63 are zeroed. Stop also selects RenderSilence for the calls that follow.
        Stop(time + static_cast<uint32_t>(rendered));
        std::fill(left + rendered, left + count, 0.0f);
        std::fill(right + rendered, right + count, 0.0f);
    }
}
