// The display-only panel controls whose DSP twins measure a value: Ctl_LED
// ("LED Indicator", an LED image), Ctl_PeakMeter ("Peak Meter", a bar graph)
// and Ctl_VoltMeter ("Volt Meter", a number). The value is the plug with pin
// id 6 (a ranged float), one value, never kept per program.
//
// [gui]
#pragma once

#include "controls/ccontrol.h"

class Ctl_MeterBase : public CControl {
public:
    static constexpr int32_t kValuePinId = 6;

    Ctl_MeterBase();
    explicit Ctl_MeterBase(Module_Info* type);

    // The plug's value.
    float GetValueFloat(int32_t index) override;
    void OnVariableChanged(generic_feature* variable) override;

protected:
    // An image control of the named skin image, following the Normalized
    // field of parameter 0, read-only, owned by the parent.
    void CreateImage(CVisualOb* parent, const char16_t* imageName);
};

class Ctl_LED : public Ctl_MeterBase {
    DECLARE_SERIAL(Ctl_LED)
public:
    Ctl_LED() = default;
    explicit Ctl_LED(Module_Info* type) : Ctl_MeterBase(type) {}
    void Serialize(CArchive& ar) override;
    void CreatePanelControls(CVisualOb* parent, GuiObjectMap* arg) override;
};

class Ctl_PeakMeter : public Ctl_MeterBase {
    DECLARE_SERIAL(Ctl_PeakMeter)
public:
    Ctl_PeakMeter() = default;
    explicit Ctl_PeakMeter(Module_Info* type) : Ctl_MeterBase(type) {}
    void Serialize(CArchive& ar) override;
    void CreatePanelControls(CVisualOb* parent, GuiObjectMap* arg) override;
    // The plug's value x 0.01.
    float GetValueFloat(int32_t index) override;
};

class Ctl_VoltMeter : public Ctl_MeterBase {
    DECLARE_SERIAL(Ctl_VoltMeter)
public:
    Ctl_VoltMeter() = default;
    explicit Ctl_VoltMeter(Module_Info* type) : Ctl_MeterBase(type) {}
    void Serialize(CArchive& ar) override;
    // A black text label showing the readout.
    void CreatePanelControls(CVisualOb* parent, GuiObjectMap* arg) override;
};
