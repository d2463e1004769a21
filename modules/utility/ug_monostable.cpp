#include "modules/utility/ug_monostable.h"

#include "engine/dsp_helpers.h"
#include "engine/wb_audio_master.h"
#include "modules/sound/sound_pins.h"

namespace {
constexpr float kOffBelow = 0.16666667f;
constexpr float kOnAbove = 0.33333334f;
// Pulse lengths are held in a signed 32-bit sample count.
constexpr float kLongestPulse = 2147483520.0f; // the largest float below 2^31
} // namespace

void ug_monostable::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_monostable::Open() {
    SetProcessFunction(&ug_monostable::ProcessSignal);
    PostFunctionEvent(GetClock(), static_cast<ug_func>(&ug_monostable::SendStaticOutput));
    return ug_base::Open();
}

void ug_monostable::SendStaticOutput() { GetPlug(PN_OUT)->TransmitState(GetClock(), ST_STATIC); }

void ug_monostable::OnPlugStateChange(timestamp_t, connector* c, state_type state) {
    if (ChangedPlug(c) != GetPlug(PN_IN))
        return; // "Pulse Length" is read at the next trigger
    inputStreamState_ = state;
    if (state == ST_RUN)
        SetProcessFunction(&ug_monostable::ProcessSignal);
    else
        Trigger();
}

void ug_monostable::ProcessSignal(int offset, int count) noexcept {
    const timestamp_t spanStart = clock_;
    timestamp_t t = spanStart;
    int pos = 0;
    while (pos < count) {
        if (t == pulseEnd_) {
            clock_ = t;
            EndPulse();
        }
        int n = count - pos;
        // As unsigned values, so that no pending end (kNoPulseEnd) or a passed one does not limit n.
        const timestamp_t untilEnd = pulseEnd_ - t;
        if (untilEnd < static_cast<timestamp_t>(n))
            n = static_cast<int>(untilEnd);
        clock_ = t;
        const int k = ScanInput(input_ + offset + pos, output_ + offset + pos, n);
        t += static_cast<uint32_t>(k);
        pos += k;
    }
    clock_ = spanStart;
}

int ug_monostable::ScanInput(const float* in, float* out, int n) {
    const float level = outputLevel_;
    int k = 0;
    if (inputState_) {
        while (k < n && !(in[k] < kOffBelow))
            out[k++] = level;
    } else {
        while (k < n && !(in[k] > kOnAbove))
            out[k++] = level;
    }
    clock_ += static_cast<uint32_t>(k);
    if (inputStreamState_ < ST_RUN)
        CountdownStatic(k);
    if (k < n) {
        const bool before = inputState_;
        Trigger();
        if (inputState_ == before) {
            // The plug's value disagreed with the scan: never loop on one sample.
            out[k++] = outputLevel_;
            clock_ += 1;
        }
    }
    return k;
}

void ug_monostable::Trigger() {
    // A pulse ends at its end sample: an input change due at that same sample
    // is handled before the span that would end it, and must see it ended.
    if (outputLevel_ != 0.0f && pulseEnd_ == GetClock())
        EndPulse();
    if (!GateHysteresis(GetPlug(PN_IN)->GetValue(), inputState_) || !inputState_ || outputLevel_ != 0.0f)
        return;
    outputLevel_ = 0.5f;
    SetProcessFunction(&ug_monostable::ProcessSignal);
    ResetStaticCountdown();
    GetPlug(PN_OUT)->TransmitState(GetClock(), ST_STATIC);

    float length = GetPlug(PN_PULSE_LENGTH)->GetValue() * GetSampleRate();
    if (!(length > 1.0f))
        length = 1.0f; // also a length that is not a number
    if (length > kLongestPulse)
        length = kLongestPulse;
    pulseEnd_ = GetClock() + static_cast<timestamp_t>(static_cast<int32_t>(length));
    if (length >= static_cast<float>(AudioMaster()->GetSubBlockSize()))
        PostFunctionEvent(pulseEnd_, static_cast<ug_func>(&ug_monostable::EndPulse));
}

void ug_monostable::EndPulse() {
    pulseEnd_ = kNoPulseEnd;
    outputLevel_ = 0.0f;
    SetProcessFunction(&ug_monostable::ProcessSignal);
    ResetStaticCountdown();
    GetPlug(PN_OUT)->TransmitState(GetClock(), ST_STATIC);
}
