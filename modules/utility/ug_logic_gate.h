// Logic gates: multi-input "AND Gate", "OR Gate", "XOR Gate", "NAND Gate" and
// "NOR Gate" on ug_logic_gate, and the one-input "NOT Gate". Inputs are read
// as logic levels with hysteresis (GateHysteresis); a true output is 0.5
// (5 V). A gate's output never streams: each change of level is reported as
// ST_STATIC at the sample where it happens.
// [audio] Except ListPins, OnPlugsCreated, BindHostControl and Open, which run on
// the GUI side when the engine starts, before the first block.
#pragma once

#include <memory>

#include "modules/utility/ug_generic_1_1.h"
#include "catalogue/module_descriptor.h"

class ug_logic_gate : public ug_base {
public:
    enum Pin { PN_OUTPUT, PN_INPUT, kPinCount };
    static const ModulePin kPins[];

    ug_logic_gate();
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    void ListPins(PlugDescriptionList& list) override;
    // Engine start: the first evaluation is posted at the module's clock.
    int Open() override;
    // Graph build: one input per wired "Input" plug.
    void OnPlugsCreated() override;
    // True when the gate's output is true for the current input states.
    virtual bool Evaluate() = 0;

    // Process function from construction on.
    void ProcessInputs(int offset, int count) noexcept;
    // [audio] Announces a new output level at `time`.
    void UpdateOutput(timestamp_t time);
    void UpdateOutputNow() { UpdateOutput(GetClock()); }

    int InputCount() const { return inputCount_; }
    float OutputLevel() const { return outputLevel_; }

protected:
    int32_t inputCount_ = 0;
    std::unique_ptr<bool[]> inputStates_;
    std::unique_ptr<state_type[]> streamStates_;
    std::unique_ptr<const float*[]> inputPtrs_;
    int32_t highestStreamState_ = ST_STOP;
    float outputLevel_ = -99.0f; // no gate produces it: the first evaluation always sends
    float* output_ = nullptr;
};

inline constexpr ModulePin ug_logic_gate::kPins[] = {
    {PN_OUTPUT, Bind<&ug_logic_gate::output_>, u"Output", kPinOut, DT_AUDIO},
    {PN_INPUT, kUnbound, u"Input", kPinIn, DT_AUDIO, u"", u"", IO_NON_LINEAR | IO_AUTO_DUPLICATE | IO_CONTAINER_IO},
};
WB_CHECK_PIN_TABLE(ug_logic_gate::kPins, ug_logic_gate::kPinCount);

class ug_logic_AND : public ug_logic_gate {
public:
    static constexpr ModuleDescriptor kType{"AND Gate", 452, 325, MTF_STRUCTURE_VIEW, kPins};
    ug_base* Create() override { return new ug_logic_AND; }
    bool Evaluate() override;
};

class ug_logic_OR : public ug_logic_gate {
public:
    static constexpr ModuleDescriptor kType{"OR Gate", 453, 325, MTF_STRUCTURE_VIEW, kPins};
    ug_base* Create() override { return new ug_logic_OR; }
    bool Evaluate() override;
};

class ug_logic_XOR : public ug_logic_gate {
public:
    static constexpr ModuleDescriptor kType{"XOR Gate", 454, 325, MTF_STRUCTURE_VIEW, kPins};
    ug_base* Create() override { return new ug_logic_XOR; }
    bool Evaluate() override;
};

class ug_logic_NAND : public ug_logic_gate {
public:
    static constexpr ModuleDescriptor kType{"NAND Gate", 455, 325, MTF_STRUCTURE_VIEW, kPins};
    ug_base* Create() override { return new ug_logic_NAND; }
    bool Evaluate() override;
};

class ug_logic_NOR : public ug_logic_gate {
public:
    static constexpr ModuleDescriptor kType{"NOR Gate", 357, 325, MTF_STRUCTURE_VIEW, kPins};
    ug_base* Create() override { return new ug_logic_NOR; }
    bool Evaluate() override;
};

// "NOT Gate": scans its input for level crossings; while open it keeps the
// streaming routine and sleeps only when the countdown charged after a
// crossing found by the scan runs out.
class ug_logic_not : public ug_generic_1_1 {
public:
    static constexpr ModuleDescriptor kType{"NOT Gate", 456, 325, MTF_STRUCTURE_VIEW, kPins};
    ug_base* Create() override { return new ug_logic_not; }
    int Open() override;
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    void SubProcess(int offset, int count) noexcept override;

    // [audio] Reads "Signal in" at the module's clock.
    void UpdateState();
    void SendStaticOutput();

private:
    bool inputState_ = false;
    float outputLevel_ = 0.5f;
    state_type inputStreamState_ = ST_STOP;
};
