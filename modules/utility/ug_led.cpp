#include "modules/utility/ug_led.h"

#include <cmath>

#include "catalogue/interface_object.h"
#include "modules/sound/sound_pins.h"

namespace {
InterfaceObject* UnboundPin(const char16_t* name, int32_t direction, int32_t datatype, const char16_t* defaultText,
                            const char16_t* metadata, int32_t flags, const char16_t* hint = u"") {
    return new InterfaceObject(nullptr, PinValueType::Other, name, direction, datatype, defaultText, metadata, flags,
                               hint);
}

// The pins after the mode's own: "patchValue" (bound to the module's patch
// parameter), the panel's view of it and a panel setting.
void ListPanelPins(PlugDescriptionList& list, float* patchValue) {
    list.push_back(new InterfaceObject(patchValue, PinValueType::Float, u"patchValue", 1, DT_FLOAT, u"0", u"",
                                       IO_IGNORE_PROGRAM_CHANGE | IO_PRIVATE | IO_PARAMETER_BOUND));
    list.push_back(UnboundPin(u"patchValue", 1, DT_FLOAT, u"", u"",
                              IO_IGNORE_PROGRAM_CHANGE | IO_PRIVATE | IO_GUI_PIN | IO_PARAMETER_BOUND));
    list.push_back(UnboundPin(u"Show Title On Panel", 0, DT_BOOL, u"1", u"", IO_PRIVATE | IO_GUI_PIN));
}
} // namespace

ug_led::ug_led() { SetFlag(UGF_TAKES_VOICE_SIGNAL | UGF_MIXES_VOICES); }

void ug_led::ListPins(PlugDescriptionList& list) {
    list.push_back(AudioPin(&signalIn_, u"Signal in", 0, u"0", u"", IO_LINEAR_INPUT, u"Input signal"));
    list.push_back(AudioPin(&threshold_, u"Threshold", 0, u"3.333", u"100, 0, 10, 0", IO_LINEAR_INPUT,
                            u"Voltage where light switches on"));
    list.push_back(UnboundPin(u"Appearance", 0, DT_ENUM, u"0", u"LED", IO_PRIVATE, u"Not currently Used"));
    list.push_back(UnboundPin(u"MIDI In", 0, DT_MIDI, u"0", u"", IO_PRIVATE));
    list.push_back(UnboundPin(u"MIDI Out", 1, DT_MIDI, u"", u"", IO_PRIVATE));
    ListPanelPins(list, &patchValue_);
}

void ug_peak_meter::ListPins(PlugDescriptionList& list) {
    list.push_back(AudioPin(&signalIn_, u"Signal in", 0, u"0", u"", IO_LINEAR_INPUT, u"Input signal"));
    list.push_back(EnumPin(&response_, u"Response", u"0", u"Decibel, Linear", 0));
    list.push_back(UnboundPin(u"MIDI In", 0, DT_MIDI, u"0", u"", IO_PRIVATE));
    list.push_back(UnboundPin(u"MIDI Out", 1, DT_MIDI, u"", u"", IO_PRIVATE));
    list.push_back(UnboundPin(u"Dummy", 0, DT_BOOL, u"0", u"", IO_PRIVATE));
    ListPanelPins(list, &patchValue_);
}

int ug_led::Open() {
    const int result = ug_base::Open();
    if (mode_ == MODE_PEAK_METER) {
        sampleRoutine_ = static_cast<process_func_ptr>(&ug_led::PeakSamples);
        timerRoutine_ = static_cast<ug_func>(&ug_led::PeakTick);
    } else {
        sampleRoutine_ = static_cast<process_func_ptr>(&ug_led::LedSamples);
        timerRoutine_ = static_cast<ug_func>(&ug_led::LedTick);
    }
    processFunction = sampleRoutine_;
    timerPeriod_ = static_cast<int32_t>(GetSampleRate()) / 6;
    if (timerPeriod_ < 1)
        timerPeriod_ = 1;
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
    processFunction = sampleRoutine_;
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
            SetProcessFunction(&ug_base::DoNothing);
            if (lastSent_ != level_) {
                lastSent_ = level_;
                Publish();
            }
            return;
        }
    }
}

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
    if (inputStatic_) {
        timerRunning_ = false;
        SetProcessFunction(&ug_base::SleepWhenIdle);
    } else {
        level_ = 0.0f;
        processFunction = sampleRoutine_;
        PostTick(GetClock() + static_cast<uint32_t>(timerPeriod_));
    }
    if (GetPlug(PN_SIGNAL_IN)->GetState() != ST_RUN)
        inputStatic_ = true;
}

void ug_led::PeakTick() {
    float a;
    if (response_ == 0) {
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
    float d = a - lastSent_;
    if (!(d > -0.5f))
        d = -0.5f;
    // The level and the display value are on different scales: a falling
    // display that passes the level's own value must still move on.
    if (level_ != lastSent_ || d != 0.0f) {
        lastSent_ = lastSent_ + d;
        Publish();
    }
    const float e = GetPlug(PN_SIGNAL_IN)->GetValue();
    if (e == level_ && d == 0.0f && GetPlug(PN_SIGNAL_IN)->GetState() != ST_RUN) {
        timerRunning_ = false;
        return;
    }
    PostTick(GetClock() + static_cast<uint32_t>(timerPeriod_));
    level_ = e;
}
