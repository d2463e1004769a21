// "Switch (1->Many)" routes one audio input to one of its spare outputs;
// "Switch (Many->1)" routes one of its spare inputs to one output. The spare
// pins come from the document module's plugs (one per wired copy plus the
// unwired spare), so their count is known only once the plugs exist; "Choice"
// counts from 0 over them.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/static_countdown.h"
#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

class ug_switch : public ug_base {
public:
    enum Pin { PN_CHOICE, PN_INPUT, PN_FIRST_OUTPUT, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;

    ug_switch();
    ug_base* Create() override { return new ug_switch; }
    void ListPins(PlugDescriptionList& list) override;
    // Engine start: one silence countdown per spare output.
    int Open() override;
    // [audio]
    void Resume() override;
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;

    // [audio]
    void SelectOutput();
    int CurrentOutputPin() const { return currentOutputPin_; }

    // [audio] Process functions.
    void ProcessCopy(int offset, int count) noexcept;
    void ProcessCopyAndSilence(int offset, int count) noexcept;
    void ProcessStatic(int offset, int count) noexcept;

private:
    // Writes zeros into the deselected outputs whose silence is not over;
    // true while any such countdown is left.
    bool SilenceDeselected(int offset, int count);
    void CopyInput(int offset, int count);
    StaticCountdown& CurrentZeroCountdown() {
        return zeroCountdowns_[static_cast<size_t>(currentOutputPin_ - PN_FIRST_OUTPUT)];
    }

    // Samples of silence still to write into each output while it is not
    // selected; stopped while the current output carries a streaming input.
    std::vector<StaticCountdown> zeroCountdowns_;
    UPlug* currentOutput_ = nullptr;
    float* inputPtr_ = nullptr;
    float* currentOutputPtr_ = nullptr;
    int32_t lastInputState_ = 0;
    int16_t choice_ = 0;
    int32_t currentOutputPin_ = -1;
    int32_t outputCount_ = 0;
};

inline constexpr ModulePin ug_switch::kPins[] = {
    {PN_CHOICE, Bind<&ug_switch::choice_>, u"Choice", kPinIn, DT_ENUM, u"0", u"{AUTO}", 0,
     u"Chooses which output to route the input signal to.  Connect to a 'List Entry' module."},
    {PN_INPUT, Bind<&ug_switch::inputPtr_>, u"Input", kPinIn, DT_AUDIO, u"0", u"", IO_LINEAR_INPUT},
    {PN_FIRST_OUTPUT, kUnbound, u"Spare Output", kPinOut, DT_AUDIO, u"", u"",
     IO_AUTO_RENAME | IO_AUTO_DUPLICATE | IO_CONTAINER_IO},
};
WB_CHECK_PIN_TABLE(ug_switch::kPins, ug_switch::kPinCount);
inline constexpr ModuleDescriptor ug_switch::kType{"Switch (1->Many)", 438, 239, MTF_STRUCTURE_VIEW, kPins};

class ug_switch2 : public ug_base {
public:
    enum Pin { PN_CHOICE, PN_OUTPUT, PN_FIRST_INPUT, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;

    ug_switch2();
    ug_base* Create() override { return new ug_switch2; }
    void ListPins(PlugDescriptionList& list) override;
    // Engine start: selects the input of the stored choice.
    int Open() override;
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;

    // [audio] Also [gui] at engine start.
    void SelectInput();
    void ChooseProcess();
    int SelectedInput() const { return selectedInput_; }

    // [audio] Process functions.
    void ProcessCopy(int offset, int count) noexcept;
    void ProcessStatic(int offset, int count) noexcept;
    void ProcessSilence(int offset, int count) noexcept;

private:
    const float* selectedPtr_ = nullptr;
    float* outputPtr_ = nullptr;
    std::vector<int32_t> inputStates_;
    int16_t selectedInput_ = -1;
    int16_t choice_ = 0;
    int32_t inputCount_ = 0;
};

inline constexpr ModulePin ug_switch2::kPins[] = {
    {PN_CHOICE, Bind<&ug_switch2::choice_>, u"Choice", kPinIn, DT_ENUM, u"0", u"{AUTO}"},
    {PN_OUTPUT, Bind<&ug_switch2::outputPtr_>, u"Output", kPinOut, DT_AUDIO},
    {PN_FIRST_INPUT, kUnbound, u"Spare Input", kPinIn, DT_AUDIO, u"", u"",
     IO_AUTO_RENAME | IO_AUTO_DUPLICATE | IO_CONTAINER_IO | IO_LINEAR_INPUT},
};
WB_CHECK_PIN_TABLE(ug_switch2::kPins, ug_switch2::kPinCount);
inline constexpr ModuleDescriptor ug_switch2::kType{"Switch (Many->1)", 439, 239, MTF_STRUCTURE_VIEW, kPins};
