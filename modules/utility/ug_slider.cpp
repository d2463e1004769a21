/*
 * Turns patch values into output: one control starts a ramp toward the scaled number and sleeps
 * when the ramp allows it, the other copies text and sends it on. Both ignore changes on other
 * pins.
 */
#include "modules/utility/ug_slider.h"

#include "catalogue/interface_object.h"
#include "modules/sound/sound_pins.h"

// ---- Slider -------------------------------------------------------------------

ug_slider::ug_slider() {
    output_.Init(RampOutput::kLinear, 4);
    SetFlag(UGF_NEVER_SUSPEND);
}

void ug_slider::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_slider::Open() {
    const int result = ug_base::Open();
    output_.AttachPlug(GetPlug(PN_SIGNAL_OUT));
    return result;
}

void ug_slider::Resume() {
    ug_base::Resume();
    output_.RestartStaticCountdown();
}

void ug_slider::OnPlugStateChange(timestamp_t time, connector* c, state_type /*state*/) {
    if (ChangedPlug(c) != GetPlug(PN_PATCH_VALUE))
        return;
    // Scales to the signal range where 1.0 is 10 V, so 5 becomes 0.5.
    target_ = patchValue_ * 0.1f;
    int32_t length = 0; // the value the engine starts with is taken at once
    // At 44100 Hz a control that is not a button glides over 44100 / 32 = 1378 samples, about 31
    // ms.
    if (time != 0)
        length = IsButton(appearance_) ? 4 : static_cast<int32_t>(GetSampleRate()) / 32;
    output_.SetTarget(GetClock(), target_, length);
    SetProcessFunction(&ug_slider::ProcessOutput);
}

void ug_slider::ProcessOutput(int offset, int count) noexcept {
    bool maySleep = true;
    output_.Process(offset, count, maySleep);
    if (maySleep)
        SetProcessFunction(&ug_base::SleepWhenIdle);
}

// ---- Text Entry -------------------------------------------------------------------

void ug_text_entry::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

// Other outputs fail the first test, so text is left untouched for them.
bool ug_text_entry::TextAtStart(const UPlug* output, CString& text) const {
    return output == GetPlug(PN_TEXT_OUT) && TextArrivingAtStart(PN_PATCH_VALUE, text);
}

void ug_text_entry::OnPlugStateChange(timestamp_t /*time*/, connector* c, state_type /*state*/) {
    if (ChangedPlug(c) != GetPlug(PN_PATCH_VALUE))
        return;
    // "Text Out" is bound to textOut_, so the copy must come before the send.
    textOut_ = patchValue_;
    SendPlugValue(GetClock(), GetPlug(PN_TEXT_OUT));
}
