/*
 * Reduces audio to occasional values in two ways. The volt meter and the float converter keep a
 * running level in a process function, while OnTimer, which posts itself again, sends that level
 * when it has changed. Once the input has stopped running and the reading has settled, the timer
 * stops and the module sleeps until a change on the input restarts both. The list converter has no
 * timer: it tests streamed samples against the bounds of the current item and sends only when a
 * different value is chosen.
 */
#include "modules/utility/ug_volt_meter.h"

#include <cmath>
#include <numbers>

#include "catalogue/interface_object.h"
#include "engine/document_twin.h"
#include "types/enum_list.h"
#include "modules/sound/sound_pins.h"

namespace {
constexpr float kFarBound = 1e8f;
} // namespace

// ---- Volt Meter -----------------------------------------------------------------

ug_volt_meter::ug_volt_meter() { SetFlag(UGF_TAKES_VOICE_SIGNAL | UGF_MIXES_VOICES); }

void ug_volt_meter::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

void ug_volt_meter::ChooseAveraging() {
    averaging_ = mode_ == MODE_AC_RMS ? static_cast<process_func_ptr>(&ug_volt_meter::AverageRms)
                                      : static_cast<process_func_ptr>(&ug_volt_meter::AverageDc);
}

int ug_volt_meter::Open() {
    const int result = ug_base::Open();
    ChooseAveraging();
    SetProcessFunction(averaging_);
    // The average starts at 0, so it differs from -1 and the first tick sends a reading even for a
    // silent input.
    lastSent_ = -1.0f;
    PostFunctionEvent(0, static_cast<ug_func>(&ug_volt_meter::OnTimer));
    timerRunning_ = true;
    return result;
}

// "Update Rate" 0 (the pin's default, not an item of its list) reads as 2.
// A rate that is not positive would post the next tick in the past.
int32_t ug_volt_meter::Period() {
    if (updateRate_ == 0)
        updateRate_ = 2;
    const int32_t period = static_cast<int32_t>(GetSampleRate()) / updateRate_;
    return period < 1 ? 1 : period;
}

void ug_volt_meter::OnPlugStateChange(timestamp_t /*time*/, connector* c, state_type state) {
    Wake();
    if (ChangedPlug(c) == GetPlug(PN_MODE)) {
        if (mode_ == MODE_DC || mode_ == MODE_AC_RMS)
            ChooseAveraging();
        // A mode change must restart the averaging and the timer whatever its own state, so a
        // lower state is raised to pass the test below.
        if (state < ST_STATIC)
            state = ST_STATIC;
    }
    if (state != ST_STATIC && state != ST_RUN)
        return;
    SetProcessFunction(averaging_);
    // Only a stopped timer is posted again; otherwise two chains of ticks would run. At 48000 Hz
    // and rate 2 the tick comes 24000 samples later.
    if (!timerRunning_) {
        timerRunning_ = true;
        if (updateRate_ == 0)
            updateRate_ = 2;
        int32_t delay = static_cast<int32_t>(GetSampleRate() / static_cast<float>(updateRate_));
        if (delay < 1)
            delay = 1;
        PostFunctionEvent(GetClock() + static_cast<uint32_t>(delay), static_cast<ug_func>(&ug_volt_meter::OnTimer));
    }
    // Keeps the timer going for at least two more ticks: the first can only mark the input static
    // again, the second may stop.
    inputStatic_ = false;
}

void ug_volt_meter::AverageDc(int offset, int count) noexcept {
    const float* in = signalIn_ + offset;
    float s = 0.0f;
    for (int i = 0; i < count; ++i)
        s += in[i];
    // The block's sum replaces count thousandths of the old average, which smooths over roughly
    // 1000 samples. From 0, 100 samples of 0.5 give (900 * 0 + 50) * 0.001 = 0.05. The count must
    // not exceed 1000, or the old average would get a negative weight.
    average_ = (static_cast<float>(1000 - count) * average_ + s) * 0.001f;
}

void ug_volt_meter::AverageRms(int offset, int count) noexcept {
    const float* in = signalIn_ + offset;
    float s = 0.0f;
    for (int i = 0; i < count; ++i)
        s += in[i] * in[i];
    // Same weighting on the squares, with no root taken: a steady 0.5 settles at 0.25, which is
    // sent as 2.5.
    average_ = (static_cast<float>(1000 - count) * average_ + s) * 0.001f;
}

void ug_volt_meter::OnTimer() {
    const int32_t period = Period();
    bool unchanged = average_ == lastSent_;
    if (!unchanged) {
        // A reading that is not finite never reaches the parameter (and the
        // programs that store it): the average restarts instead.
        if (std::isfinite(average_)) {
            lastSent_ = average_;
            patchValue_ = 10.0f * lastSent_;
            SendPlugValue(GetClock(), GetPlug(PN_PATCH_VALUE));
        } else {
            average_ = 0.0f;
            // Counts as unchanged so that a static input can still let the timer stop.
            unchanged = true;
        }
    }
    if (inputStatic_ && unchanged) {
        timerRunning_ = false;
        SetProcessFunction(&ug_base::SleepWhenIdle);
    } else {
        SetProcessFunction(averaging_);
        PostFunctionEvent(GetClock() + static_cast<uint32_t>(period), static_cast<ug_func>(&ug_volt_meter::OnTimer));
    }
    // Set after the decision above, so the average gets a further full period on the settled input
    // before the timer may stop.
    if (GetPlug(PN_SIGNAL_IN)->GetState() != ST_RUN)
        inputStatic_ = true;
}

// ---- Voltage To List ------------------------------------------------------------

ug_voltage_to_enum::ug_voltage_to_enum() { SetProcessFunction(&ug_voltage_to_enum::Streaming); }

void ug_voltage_to_enum::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

void ug_voltage_to_enum::LoadList(const CString& listText) {
    items_.clear();
    it_enum_list it(listText);
    for (it.First(); !it.IsDone(); it.Next())
        items_.push_back(static_cast<int16_t>(it.CurrentItem()->value));
    itemCount_ = static_cast<float>(items_.size());
}

int ug_voltage_to_enum::Open() {
    const int result = ug_base::Open();
    if (DocumentTwin* document = GetDocumentModule())
        LoadList(document->GetPlugEnumList(1, 0));
    // With both bounds this high, an ordinary first sample lies below the lower one and picks an
    // item at once.
    lower_ = kFarBound;
    upper_ = kFarBound;
    current_ = -32768;
    return result;
}

// An empty list offers no item: nothing is sent.
void ug_voltage_to_enum::ChooseItem(timestamp_t time, float x) {
    if (items_.empty() || std::isnan(x))
        return;
    const float n = itemCount_;
    // Rounds to the nearest of n items spread over inputs 0 to 1. With 4 items, 0.5 gives floor(3
    // * 0.5 + 0.5) = item 2. The clamp comes before the integer conversion, which a far-off input
    // would overflow.
    const float b = std::floor((n - 1.0f) * x + 0.5f);
    const float clamped = b < 0.0f ? 0.0f : (b > n - 1.0f ? n - 1.0f : b);
    const auto index = static_cast<size_t>(clamped);
    if (items_[index] == current_)
        return;
    current_ = items_[index];
    SendPlugValue(time, GetPlug(PN_LIST_OUT));
    const float step = n > 1.0f ? 1.0f / n : 1.0f;
    const float third = step / 3.0f;
    // The bounds reach a third of a step past the item's share, so noise at a border does not
    // toggle the output. With 4 items, item 1 holds up to 0.583 while item 2 holds down to 0.417.
    // The end items are open outwards.
    lower_ = step * b - third;
    upper_ = step * (b + 1.0f) + third;
    if (b == 0.0f)
        lower_ = -kFarBound;
    if (b >= n - 1.0f)
        upper_ = kFarBound;
}

void ug_voltage_to_enum::Streaming(int offset, int count) noexcept {
    const float* in = signalIn_ + offset;
    for (int i = 0; i < count; ++i) {
        const float x = in[i];
        // Adding i dates the change at the sample that caused it, not at the start of the block.
        if (x < lower_ || x > upper_)
            ChooseItem(GetClock() + static_cast<uint32_t>(i), x);
    }
}

void ug_voltage_to_enum::OnPlugStateChange(timestamp_t time, connector* c, state_type state) {
    if (ChangedPlug(c) != GetPlug(PN_SIGNAL_IN))
        return;
    if (state == ST_RUN) {
        SetProcessFunction(&ug_voltage_to_enum::Streaming);
        return;
    }
    // A settled input gets no more samples to test, so its value chooses the item here, without
    // the bounds, before the module goes to sleep.
    ChooseItem(time, GetPlug(PN_SIGNAL_IN)->GetValue());
    SetProcessFunction(&ug_base::SleepWhenIdle);
}

// ---- VoltsToFloat ---------------------------------------------------------------

ug_volts_to_float::ug_volts_to_float() { SetFlag(UGF_TAKES_VOICE_SIGNAL | UGF_MIXES_VOICES); }

void ug_volts_to_float::BindHostControl(int32_t pinIndex, UPlug* plug) {
    switch (pinIndex) {
    case PN_VOLTS_IN: plug->SetBufferPointerVariable(&voltsIn_); break;
    case PN_RESPONSE: plug->SetValuePtr(&response_); break;
    case PN_UPDATE_RATE: plug->SetValuePtr(&updateRate_); break;
    case PN_FLOAT_OUT: plug->SetValuePtr(&floatOut_); break;
    default: break;
    }
}

void ug_volts_to_float::SetCoefficients() {
    const float rate = GetSampleRate();
    // The share of a gap that is left after one sample; after the given number of seconds about
    // 37% remains. For 0.1 s at 48000 Hz it is about 0.9998.
    auto coefficient = [rate](float seconds) { return std::exp(-1.0f / (seconds * rate)); };
    switch (response_) {
    case R_DB_VU:
    case R_VOLTS_DC_AVERAGE:
    case R_VOLTS_RMS: attack_ = release_ = coefficient(0.1f); break;
    case R_DB_PPM:
        attack_ = coefficient(0.017f);
        release_ = coefficient(0.65f);
        break;
    default:
        // A factor of 0 leaves nothing of the gap, so the level jumps to a higher peak at once and
        // only its fall is smoothed.
        attack_ = 0.0f;
        release_ = coefficient(0.03f);
        break;
    }
    switch (response_) {
    case R_DB_PEAK:
    case R_DB_HEADROOM: detector_ = static_cast<process_func_ptr>(&ug_volts_to_float::DetectPeak); break;
    case R_VOLTS_DC_FAST: detector_ = &ug_base::DoNothing; break;
    case R_VOLTS_DC_AVERAGE: detector_ = static_cast<process_func_ptr>(&ug_volts_to_float::DetectAverage); break;
    default: detector_ = static_cast<process_func_ptr>(&ug_volts_to_float::DetectRms); break;
    }
    // With the timer stopped the choice is only stored, and the next change on the input installs
    // it.
    if (timerRunning_)
        SetProcessFunction(detector_);
}

// A rate that makes no positive period would post the next tick in the past.
void ug_volts_to_float::ComputePeriod() {
    // The 0.03 also keeps a rate of 0 from dividing by zero. Rate 10 at 48000 Hz gives 4785
    // samples.
    period_ = static_cast<int32_t>(GetSampleRate() / (static_cast<float>(updateRate_) + 0.03f));
    if (period_ < 1)
        period_ = 1;
}

int ug_volts_to_float::Open() {
    const int result = ug_base::Open();
    timerRoutine_ = static_cast<ug_func>(&ug_volts_to_float::OnTimer);
    SetCoefficients();
    SetProcessFunction(detector_);
    // Until "Update Rate" delivers its value, the period of its default.
    ComputePeriod();
    // Far from an ordinary reading, so the first tick sends.
    lastSent_ = -1000.0f;
    PostFunctionEvent(0, timerRoutine_);
    timerRunning_ = true;
    // One-pole smoothing of the squares at 100 Hz, about 0.987 per sample at 48000 Hz.
    meanSquareCoefficient_ = std::exp(-2.0f * std::numbers::pi_v<float> * 100.0f / GetSampleRate());
    return result;
}

void ug_volts_to_float::OnPlugStateChange(timestamp_t /*time*/, connector* c, state_type state) {
    Wake();
    UPlug* changed = ChangedPlug(c);
    if (changed == GetPlug(PN_RESPONSE)) {
        SetCoefficients();
    } else if (changed == GetPlug(PN_UPDATE_RATE)) {
        ComputePeriod();
    } else if (changed == GetPlug(PN_VOLTS_IN) && (state == ST_STATIC || state == ST_RUN)) {
        SetProcessFunction(detector_);
        if (!timerRunning_) {
            timerRunning_ = true;
            PostFunctionEvent(GetClock() + static_cast<uint32_t>(period_), timerRoutine_);
        }
        inputStatic_ = false;
    }
}

namespace {
// Adding and taking away a small constant flushes a denormal value to 0.
inline float Flush(float v) {
    v += 1e-18f;
    return v - 1e-18f;
}
} // namespace

void ug_volts_to_float::DetectPeak(int offset, int count) noexcept {
    const float* in = voltsIn_ + offset;
    float level = level_;
    for (int i = 0; i < count; ++i) {
        const float a = std::fabs(in[i]);
        const float diff = level - a;
        const float k = diff < 0.0f ? attack_ : release_;
        // Moves the level towards the sample and keeps k of the gap: level 0.5, sample 0.2 and k
        // 0.9 give 0.2 + 0.3 * 0.9 = 0.47.
        level = Flush(a + diff * k);
    }
    level_ = level;
}

void ug_volts_to_float::DetectAverage(int offset, int count) noexcept {
    const float* in = voltsIn_ + offset;
    float level = level_;
    for (int i = 0; i < count; ++i)
        level = Flush(in[i] + (level - in[i]) * release_);
    level_ = level;
}

void ug_volts_to_float::DetectRms(int offset, int count) noexcept {
    const float* in = voltsIn_ + offset;
    float level = level_;
    float meanSquare = meanSquare_;
    const float c = meanSquareCoefficient_;
    for (int i = 0; i < count; ++i) {
        const float q = in[i] * in[i];
        // Two stages: the squares are smoothed first, then their root follows the attack and
        // release times of the chosen response.
        meanSquare = Flush(q + (meanSquare - q) * c);
        const float r = std::sqrt(meanSquare);
        const float diff = level - r;
        const float k = diff < 0.0f ? attack_ : release_;
        level = Flush(r + diff * k);
    }
    level_ = level;
    meanSquare_ = meanSquare;
}

void ug_volts_to_float::OnTimer() {
    // The fast response has no detector and reads the pin's value at the tick itself.
    const float v = response_ == R_VOLTS_DC_FAST ? GetPlug(PN_VOLTS_IN)->GetValue() : level_;
    if (!(std::fabs(lastSent_ - v) < 1e-8f)) {
        inputStatic_ = false;
        lastSent_ = v;
        if (response_ >= R_DB_VU && response_ <= R_DB_HEADROOM) {
            // The floor avoids the logarithm of 0 and meets the curve at 1e-8, where both give
            // -150. A level of 1 reads 10 dB and 0.1 reads -10 dB, which headroom turns into 10.
            float db = v < 1e-8f ? -160.0f + 10.0f : 20.0f * std::log10(v) + 10.0f;
            floatOut_ = response_ == R_DB_HEADROOM ? -db : db;
        } else {
            floatOut_ = 10.0f * v;
        }
        SendPlugValue(GetClock(), GetPlug(PN_FLOAT_OUT));
    }
    // A reading that moved has just cleared the flag, so the timer stops only after a tick that
    // found the level steady.
    if (inputStatic_) {
        timerRunning_ = false;
        SetProcessFunction(&ug_base::SleepWhenIdle);
    } else {
        SetProcessFunction(detector_);
        PostFunctionEvent(GetClock() + static_cast<uint32_t>(period_), timerRoutine_);
    }
    if (GetPlug(PN_VOLTS_IN)->GetState() != ST_RUN)
        inputStatic_ = true;
}
