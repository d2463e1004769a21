// Clocked logic modules: "Binary Counter", "Step Counter", "Step Counter2",
// "Decade Counter" and "Shift Register". ug_logic_complex reads every input
// as a logic level, calls Evaluate at the exact sample where an input changes
// level and drives each output through a jumping RampOutput, so that each
// change is reported as ST_STATIC at its sample.
// [audio] Except ListPins, OnPlugsCreated, BindHostControl and Open, which run on
// the GUI side when the engine starts, before the first block.
#pragma once

#include <memory>
#include <vector>

#include "engine/ramp_output.h"
#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

class ug_logic_complex : public ug_base {
public:
    // The names of the numbered outputs.
    static constexpr const char16_t* kBitNames[] = {u"B0", u"B1", u"B2", u"B3", u"B4",
                                                    u"B5", u"B6", u"B7", u"B8", u"B9"};

    ug_logic_complex();
    // [audio] Scans every sample while an input streams, else
    // evaluates once at the change.
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    // Graph build: one ramp per output plug, one logic state per input plug.
    void OnPlugsCreated() override;
    // Called with the module's clock at the sample where an input may have
    // changed level.
    virtual void Evaluate() {}

    void RunOutputs(int offset, int count) noexcept;
    void ScanInputs(int offset, int count) noexcept;

    int InputCount() const { return inputCount_; }
    int OutputCount() const { return outputCount_; }

protected:
    // Sets output k to 0.5 or 0.0 at the module's clock.
    void SetOutput(int k, bool high);
    float InputValue(int pin) const { return GetPlug(pin)->GetValue(); }

    std::vector<RampOutput> outputs_;
    std::unique_ptr<bool[]> inputStates_;
    std::unique_ptr<const float*[]> inputPtrs_;
    std::vector<UPlug*> inputPlugs_;
    bool streaming_ = false;
    int32_t inputCount_ = 0;
    int32_t outputCount_ = 0;
};

// "Step Counter" (and the base of "Step Counter2" and "Decade Counter"): one
// output high at a time, advancing on each rising clock edge through the
// wired "Out" plugs.
class ug_logic_counter : public ug_logic_complex {
public:
    enum Pin { PN_CLOCK, PN_RESET, PN_OUT0, kPinCount };
    // The first rows of every counter's table.
    static constexpr ModulePin kInputPins[] = {
        {PN_CLOCK, kUnbound, u"Clock", kPinIn, DT_AUDIO, u"", u"", IO_NON_LINEAR},
        {PN_RESET, kUnbound, u"Reset", kPinIn, DT_AUDIO, u"", u"", IO_NON_LINEAR},
    };
    static constexpr ModulePin kOutPins[] = {
        {PN_OUT0, kUnbound, u"Out", kPinOut, DT_AUDIO, u"", u"", IO_AUTO_DUPLICATE},
    };
    static constexpr auto kPins = JoinRows(kInputPins, kOutPins);
    static constexpr ModuleDescriptor kType{"Step Counter", 493, 32829, MTF_STRUCTURE_VIEW, kPins};
    ug_base* Create() override { return new ug_logic_counter; }
    void ListPins(PlugDescriptionList& list) override;
    int Open() override;
    void Evaluate() override;
    int32_t CurrentStep() const { return step_; }

protected:
    // Whether a clock edge at the module's clock counts.
    virtual bool ClockCounts() const { return true; }

    int32_t stepCount_ = 0;
    int32_t step_ = 0;
    bool resetState_ = false;
    bool clockState_ = false;
};
WB_CHECK_PIN_TABLE(ug_logic_counter::kPins, ug_logic_counter::kPinCount);

// "Step Counter2": an edge at the engine's very first sample does not count.
class ug_logic_counter2 : public ug_logic_counter {
public:
    static constexpr ModuleDescriptor kType{"Step Counter2", 525, 325, MTF_STRUCTURE_VIEW, kPins};
    ug_base* Create() override { return new ug_logic_counter2; }

protected:
    bool ClockCounts() const override { return GetClock() > 0; }
};

// "Decade Counter": ten outputs "B0".."B9".
class ug_logic_decade : public ug_logic_counter {
public:
    static constexpr auto kPins =
        JoinRows(kInputPins, NamedRows<10>({PN_OUT0, kUnbound, u"", kPinOut, DT_AUDIO}, kBitNames));
    static constexpr ModuleDescriptor kType{"Decade Counter", 483, 32829, MTF_STRUCTURE_VIEW, kPins};
    ug_base* Create() override { return new ug_logic_decade; }
    void ListPins(PlugDescriptionList& list) override;
};
WB_CHECK_PIN_TABLE(ug_logic_decade::kPins, ug_logic_decade::PN_OUT0 + 10);

// "Binary Counter": counts rising clock edges; "B0".."B7" show the count
// modulo 256.
class ug_logic_Bin_Count : public ug_logic_complex {
public:
    enum Pin { PN_CLOCK, PN_RESET, PN_B0 };
    static constexpr auto kPins =
        JoinRows(ug_logic_counter::kInputPins, NamedRows<8>({PN_B0, kUnbound, u"", kPinOut, DT_AUDIO}, kBitNames));
    static constexpr ModuleDescriptor kType{"Binary Counter", 482, 325, MTF_STRUCTURE_VIEW, kPins};
    ug_base* Create() override { return new ug_logic_Bin_Count; }
    void ListPins(PlugDescriptionList& list) override;
    void Evaluate() override;

private:
    bool clockState_ = false;
    bool resetState_ = false;
    int32_t count_ = 0;
};
WB_CHECK_PIN_TABLE(ug_logic_Bin_Count::kPins, ug_logic_Bin_Count::PN_B0 + 8);

// "Shift Register": on each rising clock the register shifts left and takes
// the "Input" level into bit 0; "B0".."B9" show bits 0..9.
class ug_logic_shift : public ug_logic_complex {
public:
    enum Pin { PN_CLOCK, PN_INPUT, PN_RESET, PN_B0 };
    static constexpr ModulePin kInputPins[] = {
        {PN_CLOCK, kUnbound, u"Clock", kPinIn, DT_AUDIO, u"", u"", IO_NON_LINEAR},
        {PN_INPUT, kUnbound, u"Input", kPinIn, DT_AUDIO, u"", u"", IO_NON_LINEAR},
        {PN_RESET, kUnbound, u"Reset", kPinIn, DT_AUDIO, u"", u"", IO_NON_LINEAR},
    };
    static constexpr auto kPins =
        JoinRows(kInputPins, NamedRows<10>({PN_B0, kUnbound, u"", kPinOut, DT_AUDIO}, kBitNames));
    static constexpr ModuleDescriptor kType{"Shift Register", 485, 325, MTF_STRUCTURE_VIEW, kPins};
    ug_base* Create() override { return new ug_logic_shift; }
    void ListPins(PlugDescriptionList& list) override;
    void Evaluate() override;

private:
    uint32_t register_ = 0;
    bool resetState_ = false;
    bool dataState_ = false;
    bool clockState_ = false;
};
WB_CHECK_PIN_TABLE(ug_logic_shift::kPins, ug_logic_shift::PN_B0 + 10);
