/*
 * Runs a circular delay line: Process stores the input plus the fed-back previous output at
 * write_, then reads readOffset_ slots further on, wrapped at length_. Open sizes the line;
 * OnPlugStateChange refreshes the read position and picks the Process variant that fits which
 * inputs stream. While the input is not running, ProcessDrain wraps that variant and turns the
 * output static after a whole line length of silence.
 */
#include "modules/sound/ug_delay.h"

#include <algorithm>
#include <cmath>

#include "modules/sound/sound_pins.h"

void ug_delay::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

void ug_delay2::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int32_t ug_delay::LongestLine() const {
    return std::max(static_cast<int32_t>(std::trunc(double(GetSampleRate())) * kMaxSeconds), 1);
}

// Truncates to whole samples and keeps the result from 1 to LongestLine: at 44100 Hz, 0.25 s gives
// 11025 samples and 12 s is cut to 441000. A zero, negative or NaN time fails both tests and gives
// 1, so the line is never empty.
int32_t ug_delay::LineLength(float seconds) const {
    const double samples = std::trunc(double(GetSampleRate()) * double(seconds));
    const int32_t longest = LongestLine();
    if (samples > longest)
        return longest;
    return samples >= 1.0 ? static_cast<int32_t>(samples) : 1;
}

bool ug_delay::TimeCanChange() const { return GetPlug(PN_DELAY_TIME)->IsDriven(); }

float ug_delay::OpeningTime() const {
    // The stored value sits in the IO module's plug until the first block
    // hands it over.
    const UPlug* plug = GetPlug(PN_DELAY_TIME);
    if (plug->IsConnected()) {
        const UPlug* source = plug->connectors.front()->from;
        if (source->GetValuePtr() != nullptr && source->GetDatatype() == DT_FLOAT)
            return source->Value<float>();
    }
    return delayTime_;
}

// Only grows. New storage sets length_ to 0, so AllocateBuffer must follow before Process runs.
void ug_delay::Reserve(int32_t samples) {
    if (capacity_ >= samples)
        return;
    buffer_ = std::make_unique<float[]>(static_cast<size_t>(samples));
    capacity_ = samples;
    length_ = 0;
}

void ug_delay::AllocateBuffer() {
    const int32_t length = LineLength(delayTime_);
    // Open reserved the room for every time the line can be given: a new
    // time on the audio thread only empties the part of it that the line
    // uses. (A fixed time that is changed all the same gets a new line.)
    if (length > capacity_) {
        buffer_ = std::make_unique<float[]>(static_cast<size_t>(length));
        capacity_ = length;
    }
    std::fill(buffer_.get(), buffer_.get() + length, 0.0f);
    length_ = length;
    write_ = 0;
}

// The delay heard is length_ minus readOffset_ samples, because the slot after write_ is the
// oldest. With modulationBase_ 0.5 and length_ 11025, m = 0 gives x = 5512.5, so offset 5512 and
// fraction 0.5; m = 0.5 gives 0, raised to 1 for the longest delay.
void ug_delay::SetReadOffset(float m) {
    const float x = (modulationBase_ - m) * static_cast<float>(length_);
    const float whole = std::floor(x);
    fraction_ = std::isfinite(x) ? x - whole : 0.0f;
    // The negated test also sends a NaN to offset 1.
    if (!(whole >= 1.0f))
        readOffset_ = 1;
    else if (whole >= static_cast<float>(length_))
        readOffset_ = length_;
    else
        readOffset_ = static_cast<int32_t>(whole);
}

int ug_delay::Open() {
    ug_base::Open();
    GetPlug(PN_OUT)->TransmitState(GetClock(), ST_RUN);
    // A line that already has a length is kept, contents included.
    if (length_ == 0) {
        if (TimeCanChange()) {
            Reserve(LongestLine());
        } else {
            delayTime_ = OpeningTime();
            Reserve(LineLength(delayTime_));
        }
        AllocateBuffer();
    }
    return 0;
}

void ug_delay::ChooseProcess() {
    using D = ug_delay;
    static constexpr void (D::*kProcess[2][2][2])(int, int) noexcept = {
        {{&D::Process<false, false, false>, &D::Process<false, false, true>},
         {&D::Process<false, true, false>, &D::Process<false, true, true>}},
        {{&D::Process<true, false, false>, &D::Process<true, false, true>},
         {&D::Process<true, true, false>, &D::Process<true, true, true>}},
    };
    SetProcessFunction(kProcess[interpolate_][Runs(PN_MODULATION)][Runs(PN_FEEDBACK)]);
}

void ug_delay::OnPlugStateChange(timestamp_t time, connector* c, state_type /*state*/) {
    UPlug* changed = ChangedPlug(c);
    const int pos = BlockPosition();
    if (changed == GetPlug(PN_DELAY_TIME)) {
        AllocateBuffer();
        SetReadOffset(modulationPtr_[pos]);
        return;
    }
    if (changed == GetPlug(PN_FEEDBACK))
        feedback_ = feedbackPtr_[pos];
    else if (changed == GetPlug(PN_MODULATION))
        SetReadOffset(modulationPtr_[pos]);
    // Must come before the drain step below: it puts back a plain Process variant, so inner_ can
    // never be ProcessDrain calling itself.
    ChooseProcess();
    if (changed == GetPlug(PN_IN)) {
        StartStaticCountdown(length_);
        GetPlug(PN_OUT)->TransmitState(time, ST_RUN);
    }
    if (!Runs(PN_IN)) {
        inner_ = GetProcessFunction();
        SetProcessFunction(&ug_delay::ProcessDrain);
    }
}

template <bool Interpolate, bool ModulationRuns, bool FeedbackRuns>
void ug_delay::Process(int offset, int count) noexcept {
    const float* in = inPtr_ + offset;
    const float* modulation = modulationPtr_ + offset;
    const float* feedback = feedbackPtr_ + offset;
    float* out = outPtr_ + offset;
    float* line = buffer_.get();
    const int32_t length = length_;
    int32_t w = write_;
    float last = lastOutput_;

    for (int i = 0; i < count; ++i) {
        if constexpr (ModulationRuns)
            SetReadOffset(modulation[i]);
        // Writing before reading lets an offset of length_ return the sample just written, a delay
        // of 0.
        line[w] = last * (FeedbackRuns ? feedback[i] : feedback_) + in[i];
        // w is below length and the offset at most length, so one subtraction is enough to wrap.
        int32_t j = w + readOffset_;
        if (j >= length)
            j -= length;
        float value = line[j];
        if constexpr (Interpolate) {
            const int32_t j1 = j + 1 < length ? j + 1 : 0;
            value = (1.0f - fraction_) * value + fraction_ * line[j1];
        }
        // Flushes values of tiny magnitude to 0 so the feedback never turns denormal.
        value = static_cast<float>((double(value) + 1e-18) - 1e-18);
        out[i] = last = value;
        if (++w == length)
            w = 0;
    }
    write_ = w;
    lastOutput_ = last;
}

void ug_delay::ProcessDrain(int offset, int count) noexcept {
    (this->*inner_)(offset, count);
    const float* out = outPtr_ + offset;
    bool silent = true;
    for (int i = 0; i < count && silent; ++i)
        silent = out[i] == 0.0f;
    // A value still in the line can take length_ samples to come round, so sound restarts the full
    // countdown.
    if (!silent) {
        StartStaticCountdown(length_);
        return;
    }
    if (!CountdownStatic(count))
        GetPlug(PN_OUT)->TransmitState(GetClock() + static_cast<uint32_t>(count), ST_STATIC);
}
