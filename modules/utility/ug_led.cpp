/*
 * Splits metering between a sample routine, which gathers level_ from the audio, and a timer
 * routine, which turns level_ into lastSent_ and publishes it. Open picks the pair by mode_ and
 * starts the timer; each tick posts the next one until the input has settled, and a state change
 * on the signal input starts it again.
 */
#include "modules/utility/ug_led.h"

#include <cmath>

#include "modules/sound/sound_pins.h"

ug_led::ug_led() { SetFlag(UGF_TAKES_VOICE_SIGNAL | UGF_MIXES_VOICES); }

void ug_led::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

void ug_peak_meter::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_led::Open() {
    const int result = ug_base::Open();
    if (mode_ == MODE_PEAK_METER) {
        sampleRoutine_ = static_cast<process_func_ptr>(&ug_led::PeakSamples);
        timerRoutine_ = static_cast<ug_func>(&ug_led::PeakTick);
    } else {
        sampleRoutine_ = static_cast<process_func_ptr>(&ug_led::LedSamples);
        timerRoutine_ = static_cast<ug_func>(&ug_led::LedTick);
    }
    SetProcessFunction(sampleRoutine_);
    // The period is in samples: 44100 Hz gives 7350. The minimum of 1 keeps a tick from posting
    // the next one at its own time.
    timerPeriod_ = static_cast<int32_t>(GetSampleRate()) / 6;
    if (timerPeriod_ < 1)
        timerPeriod_ = 1;
    // No LED level equals -1, so the first LED tick publishes even when the lamp is off.
    lastSent_ = -1.0f;
    PostTick(0);
    timerRunning_ = true;
    return result;
}

void ug_led::PostTick(timestamp_t time) { PostFunctionEvent(time, timerRoutine_); }

void ug_led::Publish() {
    patchValue_ = 10.0f * lastSent_;
    SendPlugValue(GetClock(), GetPlug(PN_PATCH_VALUE));
}

void ug_led::OnPlugStateChange(timestamp_t /*time*/, connector* c, state_type state) {
    Wake();
    if (ChangedPlug(c) != GetPlug(PN_SIGNAL_IN) || (state != ST_STATIC && state != ST_RUN))
        return;
    // The routine may have been replaced by DoNothing or SleepWhenIdle, so it is installed again
    // even if the timer still runs.
    SetProcessFunction(sampleRoutine_);
    if (!timerRunning_) {
        level_ = 0.0f;
        timerRunning_ = true;
        PostTick(GetClock() + static_cast<uint32_t>(timerPeriod_));
    }
    inputStatic_ = false;
}

void ug_led::LedSamples(int offset, int count) noexcept {
    const float* in = signalIn_ + offset;
    const float* threshold = threshold_ + offset;
    for (int i = 0; i < count; ++i) {
        if (in[i] > threshold[i]) {
            level_ = 100.0f;
            // One crossing settles the whole period, so scanning stops until LedTick puts the
            // routine back.
            SetProcessFunction(&ug_base::DoNothing);
            if (lastSent_ != level_) {
                lastSent_ = level_;
                Publish();
            }
            return;
        }
    }
}

// Keeps the highest signed sample, not the highest magnitude; a NaN fails the comparison and is
// skipped.
void ug_led::PeakSamples(int offset, int count) noexcept {
    const float* in = signalIn_ + offset;
    float level = level_;
    for (int i = 0; i < count; ++i) {
        if (in[i] > level)
            level = in[i];
    }
    level_ = level;
}

void ug_led::LedTick() {
    if (level_ != lastSent_) {
        lastSent_ = level_;
        Publish();
    }
    // Set by the previous tick, so a static input is still measured for one full period before the
    // timer stops.
    if (inputStatic_) {
        timerRunning_ = false;
        SetProcessFunction(&ug_base::SleepWhenIdle);
    } else {
        level_ = 0.0f;
        SetProcessFunction(sampleRoutine_);
        PostTick(GetClock() + static_cast<uint32_t>(timerPeriod_));
    }
    if (GetPlug(PN_SIGNAL_IN)->GetState() != ST_RUN)
        inputStatic_ = true;
}

void ug_led::PeakTick() {
    float a;
    if (response_ == 0) {
        // Level 0.5 gives p = 1, 0 dB and a = 1.0; level 0.05 gives -10 dB and a = 0.5. The floor
        // on p keeps log10 away from zero and negative input, and a ends no lower than -1.0.
        float p = 2.0f * level_;
        if (!(p > 1e-12f))
            p = 1e-12f;
        a = (10.0f * std::log10(p)) * 5.0f + 100.0f;
        if (a < -100.0f)
            a = -100.0f;
        a = a * 0.01f;
    } else {
        a = 2.0f * level_;
    }
    // The display rises at once but falls by at most 0.5 per tick: from 1.0 to a target of 0.2 it
    // takes two ticks, 0.5 and then 0.3.
    float d = a - lastSent_;
    if (!(d > -0.5f))
        d = -0.5f;
    // The level and the display value are on different scales: a falling
    // display that passes the level's own value must still move on.
    if (level_ != lastSent_ || d != 0.0f) {
        lastSent_ = lastSent_ + d;
        Publish();
    }
    // The next period starts from the input's present value, not zero, so a static input keeps its
    // level. The timer stops only when that value is unchanged and the display has arrived.
    const float e = GetPlug(PN_SIGNAL_IN)->GetValue();
    if (e == level_ && d == 0.0f && GetPlug(PN_SIGNAL_IN)->GetState() != ST_RUN) {
        timerRunning_ = false;
        return;
    }
    PostTick(GetClock() + static_cast<uint32_t>(timerPeriod_));
    level_ = e;
}
