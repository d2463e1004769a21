// The signal-processing halves of the "Slider" and "Text Entry" panel
// controls. Each acts only on its "patchValue" input, which the module's
// patch parameter drives: the slider glides "Signal Out" to the new value,
// the text entry passes the text on to "Text Out".
#pragma once

#include <array>
#include <cstdint>

#include "engine/ramp_output.h"
#include "engine/ug_control.h"
#include "platform/classlib/cstring.h"
#include "catalogue/module_descriptor.h"

class ug_slider : public ug_control {
public:
    enum Pin {
        PN_SIGNAL_OUT = ug_control::kPinCount,
        PN_LO_VALUE,
        PN_HI_VALUE,
        PN_APPEARANCE,
        PN_SHOW_READOUT,
        PN_SHOW_TITLE,
        PN_PATCH_VALUE,
        PN_PATCH_VALUE_OUT,
        PN_HINT,
        kPinCount
    };
    static const ModulePin kOwnPins[];
    static const std::array<ModulePin, kPinCount> kPins;
    static const ModuleDescriptor kType;
    // "Appearance" values of the button types, which glide over 4 samples.
    static bool IsButton(int16_t appearance) {
        return appearance == 4 || appearance == 5 || appearance == 6 || appearance == 8;
    }

    ug_slider();
    ug_base* Create() override { return new ug_slider; }
    void ListPins(PlugDescriptionList& list) override;
    int Open() override;
    // [audio]
    void Resume() override;
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    void ProcessOutput(int offset, int count) noexcept;

private:
    float patchValue_ = 0.0f;
    float target_ = 0.0f;
    float hiValue_ = 10.0f;
    float loValue_ = 0.0f;
    int16_t appearance_ = 0;
    RampOutput output_;
    // Panel settings read by the panel side only.
    bool showReadoutPlaceholder_ = true;
    bool showTitlePlaceholder_ = true;
};

inline constexpr ModulePin ug_slider::kOwnPins[] = {
    {PN_SIGNAL_OUT, kUnbound, u"Signal Out", kPinOut, DT_AUDIO, u"", u"", IO_AUTO_CONFIGURE_PARAMETER},
    {PN_LO_VALUE, Bind<&ug_slider::loValue_>, u"Lo Value", kPinIn, DT_FLOAT, u"0", u"", IO_PRIVATE},
    {PN_HI_VALUE, Bind<&ug_slider::hiValue_>, u"Hi Value", kPinIn, DT_FLOAT, u"10", u"", IO_PRIVATE},
    {PN_APPEARANCE, Bind<&ug_slider::appearance_>, u"Appearance", kPinIn, DT_ENUM, u"1",
     u"None=-1,Plain Slider, Vert Slider, Horiz Slider, Knob, Button, Button (toggle),Plain "
     u"Button, Small Knob, Small Button, Small Button (Toggle)",
     IO_MINIMISED, u"Sets the appearance of the control"},
    {PN_SHOW_READOUT, Bind<&ug_slider::showReadoutPlaceholder_>, u"Show Readout", kPinIn, DT_BOOL, u"1", u"",
     IO_MINIMISED, u"Adds text readout of value"},
};

inline constexpr std::array<ModulePin, ug_slider::kPinCount> ug_slider::kPins = JoinRows(
    JoinRows(ug_control::kPins, kOwnPins),
    PanelValueRows(PN_SHOW_TITLE, DT_FLOAT, Bind<&ug_slider::showTitlePlaceholder_>, Bind<&ug_slider::patchValue_>));
WB_CHECK_PIN_TABLE(ug_slider::kPins, ug_slider::kPinCount);
inline constexpr ModuleDescriptor ug_slider::kType{"Slider", 405, 32828, MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW, kPins};

class ug_text_entry : public ug_control {
public:
    enum Pin {
        PN_TEXT_OUT = ug_control::kPinCount,
        PN_SHOW_TITLE,
        PN_PATCH_VALUE,
        PN_PATCH_VALUE_OUT,
        PN_HINT,
        kPinCount
    };
    static const ModulePin kOwnPins[];
    static const std::array<ModulePin, kPinCount> kPins;
    static const ModuleDescriptor kType;
    ug_text_entry() = default;
    ug_base* Create() override { return new ug_text_entry; }
    void ListPins(PlugDescriptionList& list) override;
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    // [gui] "Text Out" sends at the start what the patch value receives then.
    bool TextAtStart(const UPlug* output, CString& text) const override;
    // [audio] A patch value is only passed on, at its own sample: a module
    // that handles what it receives ahead may have it handled ahead too.
    bool HandlesAhead(const WirebloomEvent& e) const override {
        return e.eventType == UET_EVENT_SETPIN && e.parm1 == PN_PATCH_VALUE;
    }

private:
    CString patchValue_;
    CString textOut_;
    bool showTitlePlaceholder_ = true; // read by the panel side only
};

inline constexpr ModulePin ug_text_entry::kOwnPins[] = {
    {PN_TEXT_OUT, Bind<&ug_text_entry::textOut_>, u"Text Out", kPinOut, DT_TEXT, u"0", u"",
     IO_AUTO_CONFIGURE_PARAMETER},
};

inline constexpr std::array<ModulePin, ug_text_entry::kPinCount> ug_text_entry::kPins =
    JoinRows(JoinRows(ug_control::kPins, kOwnPins),
             PanelValueRows(PN_SHOW_TITLE, DT_TEXT, Bind<&ug_text_entry::showTitlePlaceholder_>,
                            Bind<&ug_text_entry::patchValue_>));
WB_CHECK_PIN_TABLE(ug_text_entry::kPins, ug_text_entry::kPinCount);
inline constexpr ModuleDescriptor ug_text_entry::kType{"Text Entry", 406, 32828, MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW,
                                                       kPins};
