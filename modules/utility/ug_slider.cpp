#include "modules/utility/ug_slider.h"

#include "catalogue/interface_object.h"
#include "modules/sound/sound_pins.h"

namespace {
InterfaceObject* GuiOutput(int32_t datatype, const char16_t* name, int32_t flags) {
    return new InterfaceObject(nullptr, PinValueType::Other, name, 1, datatype, u"", u"", flags);
}
} // namespace

// ---- Slider -------------------------------------------------------------------

ug_slider::ug_slider() {
    output_.Init(RampOutput::kLinear, 4);
    SetFlag(UGF_NEVER_SUSPEND);
}

void ug_slider::ListPins(PlugDescriptionList& list) {
    ug_control::ListPins(list);
    list.push_back(new InterfaceObject(nullptr, PinValueType::SampleBlockPointer, u"Signal Out", 1, DT_AUDIO, u"", u"",
                                       IO_AUTO_CONFIGURE_PARAMETER));
    list.push_back(FloatPin(&loValue_, u"Lo Value", u"0", IO_PRIVATE));
    list.push_back(FloatPin(&hiValue_, u"Hi Value", u"10", IO_PRIVATE));
    list.push_back(EnumPin(&appearance_, u"Appearance", u"1",
                           u"None=-1,Plain Slider, Vert Slider, Horiz Slider, Knob, Button, Button (toggle),Plain "
                           u"Button, Small Knob, Small Button, Small Button (Toggle)",
                           IO_MINIMISED, u"Sets the appearance of the control"));
    list.push_back(
        BoolPin(&showReadoutPlaceholder_, u"Show Readout", u"1", IO_MINIMISED, u"Adds text readout of value"));
    list.push_back(BoolPin(&showTitlePlaceholder_, u"Show Title On Panel", u"1", IO_MINIMISED,
                           u"Leaves control's title blank on Control Panel"));
    list.push_back(FloatPin(&patchValue_, u"patchValue", u"0", IO_PRIVATE | IO_PARAMETER_BOUND));
    list.push_back(GuiOutput(DT_FLOAT, u"patchValue", IO_PRIVATE | IO_GUI_PIN | IO_PARAMETER_BOUND));
    list.push_back(GuiOutput(DT_TEXT, u"Hint", IO_GUI_PIN | IO_MINIMISED));
}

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
    target_ = patchValue_ * 0.1f;
    int32_t length = 0; // the value the engine starts with is taken at once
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

void ug_text_entry::ListPins(PlugDescriptionList& list) {
    ug_control::ListPins(list);
    list.push_back(new InterfaceObject(&textOut_, PinValueType::Text, u"Text Out", 1, DT_TEXT, u"0", u"",
                                       IO_AUTO_CONFIGURE_PARAMETER));
    list.push_back(BoolPin(&showTitlePlaceholder_, u"Show Title On Panel", u"1", IO_MINIMISED,
                           u"Leaves control's title blank on Control Panel"));
    list.push_back(new InterfaceObject(&patchValue_, PinValueType::Text, u"patchValue", 0, DT_TEXT, u"0", u"",
                                       IO_PRIVATE | IO_PARAMETER_BOUND));
    list.push_back(GuiOutput(DT_TEXT, u"patchValue", IO_PRIVATE | IO_GUI_PIN | IO_PARAMETER_BOUND));
    list.push_back(GuiOutput(DT_TEXT, u"Hint", IO_GUI_PIN | IO_MINIMISED));
}

void ug_text_entry::OnPlugStateChange(timestamp_t /*time*/, connector* c, state_type /*state*/) {
    if (ChangedPlug(c) != GetPlug(PN_PATCH_VALUE))
        return;
    textOut_ = patchValue_;
    SendPlugValue(GetClock(), GetPlug(PN_TEXT_OUT));
}
