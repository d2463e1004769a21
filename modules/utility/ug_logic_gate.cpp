/*
 * Computes gates over a variable number of inputs and a separate single-input inverter. For the
 * gates, ProcessInputs tracks each input's level with hysteresis and, when one crosses,
 * UpdateOutput asks the subclass's Evaluate for the new result and announces it at that sample.
 * The inverter builds on ug_generic_1_1 and does its scan in SubProcess, with UpdateState making
 * the change. In both, the output is a held level reported as ST_STATIC, even while the inputs
 * stream.
 */
#include "modules/utility/ug_logic_gate.h"

#include "engine/dsp_helpers.h"
#include "modules/sound/sound_pins.h"

namespace {
constexpr float kTrue = 0.5f;
// Thresholds of the logic-level rule (see GateHysteresis).
constexpr float kOffBelow = 0.16666667f;
constexpr float kOnAbove = 0.33333334f;

// True while the sample keeps the state (also a sample that is not a number).
inline bool Keeps(bool state, float x) { return state ? !(x < kOffBelow) : !(x > kOnAbove); }
} // namespace

ug_logic_gate::ug_logic_gate() { SetProcessFunction(&ug_logic_gate::ProcessInputs); }

void ug_logic_gate::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

// Plug 0 is the output, so input k is plug k + 1 and all three arrays are sized by the inputs
// alone.
void ug_logic_gate::OnPlugsCreated() {
    ug_base::OnPlugsCreated();
    inputCount_ = GetPlugCount() - 1;
    if (inputCount_ < 0)
        inputCount_ = 0;
    const size_t n = static_cast<size_t>(inputCount_);
    inputStates_ = std::make_unique<bool[]>(n);
    streamStates_ = std::make_unique<state_type[]>(n);
    inputPtrs_ = std::make_unique<const float*[]>(n);
    for (size_t i = 0; i < n; ++i) {
        inputStates_[i] = false;
        streamStates_[i] = ST_STOP;
    }
}

int ug_logic_gate::Open() {
    const int result = ug_base::Open();
    // NAND and NOR are already true while every input is false, a result that no input crossing
    // would bring about.
    PostFunctionEvent(GetClock(), static_cast<ug_func>(&ug_logic_gate::UpdateOutputNow));
    return result;
}

void ug_logic_gate::OnPlugStateChange(timestamp_t, connector* c, state_type state) {
    const UPlug* changed = ChangedPlug(c);
    // Maps the plug to its input number; the output plug and an unknown connector both end below
    // zero and are ignored.
    const int i = changed ? changed->GetIndex() - 1 : -1;
    if (i < 0 || i >= inputCount_)
        return;
    // A static state stands for one value change, used up once another input changes.
    for (int k = 0; k < inputCount_; ++k) {
        if (k != i && streamStates_[k] == ST_STATIC)
            streamStates_[k] = ST_STOP;
    }
    streamStates_[i] = state;
    // Relies on the order of the state values: one input at ST_RUN keeps the maximum there, which
    // holds off the countdown in ProcessInputs.
    int highest = ST_STOP;
    for (int k = 0; k < inputCount_; ++k)
        highest = streamStates_[k] > highest ? streamStates_[k] : highest;
    highestStreamState_ = highest;
    SetProcessFunction(&ug_logic_gate::ProcessInputs);
}

void ug_logic_gate::ProcessInputs(int offset, int count) noexcept {
    const int n = inputCount_;
    for (int k = 0; k < n; ++k)
        inputPtrs_[k] = GetPlug(k + 1)->GetSamplePtr() + offset;
    timestamp_t t = GetClock();
    // Samples to charge to the static countdown. After a crossing at sample 40 of 64 only the 24
    // from there on count.
    int charged = count;
    float* out = output_ + offset;
    for (int s = 0; s < count; ++s, ++t) {
        bool changed = false;
        for (int k = 0; k < n; ++k) {
            // Every pointer advances on every sample, changed or not, so the inputs stay aligned.
            const float x = *inputPtrs_[k]++;
            if (!Keeps(inputStates_[k], x)) {
                inputStates_[k] = !inputStates_[k];
                changed = true;
            }
        }
        // Tested after all inputs are read, so several crossings at one sample cause a single
        // evaluation.
        if (changed) {
            UpdateOutput(t);
            charged = count - s;
        }
        // Written after the update, so the crossing sample already carries the new level.
        out[s] = outputLevel_;
    }
    if (highestStreamState_ < ST_RUN)
        CountdownStatic(charged);
}

// Announces real changes only: when two inputs of an XOR flip together the result stays the same
// and nothing is sent.
void ug_logic_gate::UpdateOutput(timestamp_t time) {
    const float level = Evaluate() ? kTrue : 0.0f;
    if (level == outputLevel_)
        return;
    outputLevel_ = level;
    GetPlug(PN_OUTPUT)->TransmitState(time, ST_STATIC);
    ResetStaticCountdown();
    SetProcessFunction(&ug_logic_gate::ProcessInputs);
}

// True when there are no inputs, as no false one is found; NAND then gives false.
bool ug_logic_AND::Evaluate() {
    for (int k = 0; k < inputCount_; ++k) {
        if (!inputStates_[k])
            return false;
    }
    return true;
}

bool ug_logic_OR::Evaluate() {
    for (int k = 0; k < inputCount_; ++k) {
        if (inputStates_[k])
            return true;
    }
    return false;
}

// Odd parity: one or three true inputs give true, two give false.
bool ug_logic_XOR::Evaluate() {
    int trueCount = 0;
    for (int k = 0; k < inputCount_; ++k)
        trueCount += inputStates_[k] ? 1 : 0;
    return (trueCount & 1) != 0;
}

bool ug_logic_NAND::Evaluate() {
    for (int k = 0; k < inputCount_; ++k) {
        if (!inputStates_[k])
            return true;
    }
    return false;
}

bool ug_logic_NOR::Evaluate() {
    for (int k = 0; k < inputCount_; ++k) {
        if (inputStates_[k])
            return false;
    }
    return true;
}

// ---- NOT Gate -------------------------------------------------------------------

int ug_logic_not::Open() {
    PostFunctionEvent(GetClock(), static_cast<ug_func>(&ug_logic_not::SendStaticOutput));
    return ug_generic_1_1::Open();
}

// Announces the starting level, since UpdateState sends only when the input crosses.
void ug_logic_not::SendStaticOutput() { GetPlug(PN_OUT)->TransmitState(GetClock(), ST_STATIC); }

// Reads the plug at the module's clock, so SubProcess has to move the clock to the crossing first.
// Without a change of level it leaves everything as it was.
void ug_logic_not::UpdateState() {
    if (!GateHysteresis(GetPlug(PN_IN)->GetValue(), inputState_))
        return;
    outputLevel_ = inputState_ ? 0.0f : kTrue;
    SetProcessFunction(&ug_generic_1_1::ProcessStreaming);
    ResetStaticCountdown();
    GetPlug(PN_OUT)->TransmitState(GetClock(), ST_STATIC);
}

// Replaces the base's forwarding: a running input does not make the output run, because its level
// changes only at crossings.
void ug_logic_not::OnPlugStateChange(timestamp_t, connector*, state_type state) {
    inputStreamState_ = state;
    if (state == ST_RUN) {
        SetProcessFunction(&ug_generic_1_1::ProcessStreaming);
        ResetStaticCountdown();
    } else {
        UpdateState();
    }
}

// Writes the held level up to a crossing, updates there and goes on with the same sample. From a
// false state with output 0.5, inputs 0, 0.2, 0.4, 0.1 give 0.5, 0.5, 0, 0.5.
void ug_logic_not::SubProcess(int offset, int count) noexcept {
    const float* in = input_ + offset;
    float* out = output_ + offset;
    const timestamp_t spanStart = clock_;
    int s = 0;
    while (s < count) {
        while (s < count && Keeps(inputState_, in[s]))
            out[s++] = outputLevel_;
        if (s == count)
            break;
        // A crossing: the level changes at this sample.
        clock_ = spanStart + static_cast<uint32_t>(s);
        const bool before = inputState_;
        UpdateState();
        if (inputStreamState_ < ST_RUN)
            CountdownStatic(count - s);
        if (inputState_ == before)
            out[s++] = outputLevel_; // the plug's value disagreed with the scan: never loop on one sample
    }
    // The clock was moved to each crossing and must leave here as it came in.
    clock_ = spanStart;
}
