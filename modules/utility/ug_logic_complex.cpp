/*
 * Turns input samples into logic levels and lets each module's Evaluate react to the edges. A
 * streaming input is scanned sample by sample and the block is cut at each crossing; otherwise a
 * state change leads to one Evaluate call. Evaluate reads the plugs at the module's clock, keeps
 * its own edge states and changes outputs through SetOutput, whose ramps RunOutputs then writes.
 */
#include "modules/utility/ug_logic_complex.h"

#include "engine/dsp_helpers.h"
#include "modules/sound/sound_pins.h"

namespace {
constexpr float kTrue = 0.5f;
// Between the two thresholds an input keeps its level: 0.25 stays true after 0.4 and false after
// 0.1, so noise around one threshold cannot produce a train of edges.
constexpr float kOffBelow = 0.16666667f;
constexpr float kOnAbove = 0.33333334f;
constexpr int32_t kDefaultRampLength = 4;

// A rising edge: the state changed and is now true.
bool Rises(float x, bool& state) { return GateHysteresis(x, state) && state; }
} // namespace

ug_logic_complex::ug_logic_complex() { SetProcessFunction(&ug_logic_complex::RunOutputs); }

// Sorts the plugs by direction and keeps their order, so output k is the k-th output plug whatever
// the number of inputs before it.
void ug_logic_complex::OnPlugsCreated() {
    ug_base::OnPlugsCreated();
    inputPlugs_.clear();
    std::vector<UPlug*> outputPlugs;
    for (UPlug* p : plugs)
        (p->GetDirection() == 0 ? inputPlugs_ : outputPlugs).push_back(p);
    inputCount_ = static_cast<int32_t>(inputPlugs_.size());
    outputCount_ = static_cast<int32_t>(outputPlugs.size());
    inputStates_ = std::make_unique<bool[]>(inputPlugs_.size());
    inputPtrs_ = std::make_unique<const float*[]>(inputPlugs_.size());
    for (size_t i = 0; i < inputPlugs_.size(); ++i)
        inputStates_[i] = false;
    outputs_.assign(outputPlugs.size(), RampOutput());
    for (size_t k = 0; k < outputPlugs.size(); ++k) {
        outputs_[k].Init(RampOutput::kLinear, kDefaultRampLength);
        outputs_[k].AttachPlug(outputPlugs[k]);
        outputs_[k].mode = RampOutput::kJump; // every later level change is a jump
    }
}

// An index without a plug is ignored, so a counter with no outputs needs no check of its own.
void ug_logic_complex::SetOutput(int k, bool high) {
    if (k >= 0 && k < outputCount_)
        outputs_[static_cast<size_t>(k)].SetTargetDefaultLength(GetClock(), high ? kTrue : 0.0f);
}

void ug_logic_complex::OnPlugStateChange(timestamp_t, connector*, state_type) {
    Wake();
    // One running input is enough for scanning; only when none runs is the change evaluated here,
    // at once.
    for (auto it = inputPlugs_.rbegin(); it != inputPlugs_.rend(); ++it) {
        if ((*it)->GetState() == ST_RUN) {
            streaming_ = true;
            SetProcessFunction(&ug_logic_complex::ScanInputs);
            return;
        }
    }
    streaming_ = false;
    SetProcessFunction(&ug_logic_complex::RunOutputs);
    Evaluate();
}

void ug_logic_complex::RunOutputs(int offset, int count) noexcept {
    // Each ramp gets the flag and can veto sleep; a streaming input also forbids it, since its
    // next edge must still be seen.
    bool maySleep = true;
    for (RampOutput& out : outputs_)
        out.Process(offset, count, maySleep);
    if (maySleep && !streaming_)
        SetProcessFunction(&ug_base::SleepWhenIdle);
}

// Cuts the block at crossings: with 64 samples and crossings at 10 and 40, the outputs are written
// for 0..9, 10..39 and 40..63. inputStates_ only finds the cuts; if it lags after a static phase,
// the extra Evaluate finds no edge and changes nothing.
void ug_logic_complex::ScanInputs(int offset, int count) noexcept {
    const int n = inputCount_;
    for (int i = 0; i < n; ++i)
        inputPtrs_[i] = inputPlugs_[static_cast<size_t>(i)]->GetSamplePtr() + offset;
    const timestamp_t spanStart = clock_;
    int last = 0; // first sample the outputs have not yet written
    for (int s = 0; s < count; ++s) {
        bool changed = false;
        for (int i = 0; i < n; ++i) {
            const float x = inputPtrs_[i][s];
            bool& state = inputStates_[i];
            // Both comparisons are false for NaN, so such a sample keeps the level.
            if (state ? x < kOffBelow : x > kOnAbove) {
                state = !state;
                changed = true;
            }
        }
        if (changed) {
            // Samples before the crossing must be written with the old levels before Evaluate
            // changes them; a crossing at sample 0 leaves nothing to write.
            if (s > last)
                RunOutputs(offset + last, s - last);
            last = s;
            // Evaluate and SetOutput work at the module's clock, so it has to stand at the
            // crossing.
            clock_ = spanStart + static_cast<uint32_t>(s);
            Evaluate();
        }
    }
    // Undoes the moves above, so the caller gets its clock back unchanged.
    clock_ = spanStart;
    if (count > last)
        RunOutputs(offset + last, count - last);
}

// ---- Binary Counter ---------------------------------------------------------------

void ug_logic_Bin_Count::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

// Reset is handled first and blocks counting while it is high, even for a clock edge at the same
// sample.
void ug_logic_Bin_Count::Evaluate() {
    const int32_t before = count_;
    if (Rises(InputValue(PN_RESET), resetState_))
        count_ = 0;
    // An edge at the engine's very first sample does not count.
    if (Rises(InputValue(PN_CLOCK), clockState_) && !resetState_ && GetClock() > 0)
        count_ = static_cast<int32_t>(static_cast<uint32_t>(count_) + 1u); // not limited; shown modulo 256
    // Only outputs whose bit differs are touched: from 3 to 4 the XOR is 7, so B0 and B1 go low
    // and B2 goes high.
    const int32_t changedBits = before ^ count_;
    for (int bit = 0; bit < 8; ++bit) {
        if (changedBits & (1 << bit))
            SetOutput(bit, (count_ & (1 << bit)) != 0);
    }
}

// ---- Step Counter, Step Counter2, Decade Counter -----------------------------------

void ug_logic_counter::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_logic_counter::Open() {
    const int result = ug_base::Open();
    // All plugs but Clock and Reset are steps: five plugs give three.
    stepCount_ = GetPlugCount() - 2;
    if (stepCount_ > 0)
        SetOutput(0, true);
    return result;
}

void ug_logic_counter::Evaluate() {
    const int32_t before = step_;
    if (Rises(InputValue(PN_RESET), resetState_))
        step_ = 0;
    // Rises must come first because it also updates clockState_; if a high reset skipped it, a
    // clock that rose meanwhile would count on release.
    if (Rises(InputValue(PN_CLOCK), clockState_) && !resetState_ && ClockCounts()) {
        // Three steps run 0, 1, 2, 0; a single step wraps to itself and changes no output.
        if (++step_ >= stepCount_)
            step_ = 0;
    }
    if (step_ != before) {
        SetOutput(before, false);
        SetOutput(step_, true);
    }
}

void ug_logic_decade::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

// ---- Shift Register ----------------------------------------------------------------

void ug_logic_shift::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

// Reset acts on its rising edge only, and before the clock, so an edge of both at one sample
// shifts into a cleared register.
void ug_logic_shift::Evaluate() {
    const uint32_t before = register_;
    if (Rises(InputValue(PN_RESET), resetState_))
        register_ = 0;
    // Updated before the clock test, so the bit shifted in is the input's level at the clock edge
    // itself.
    GateHysteresis(InputValue(PN_INPUT), dataState_);
    if (Rises(InputValue(PN_CLOCK), clockState_))
        register_ = (register_ << 1) | (dataState_ ? 1u : 0u);
    // With a true input 0101 becomes 1011; the XOR 1110 updates B1, B2 and B3 and leaves B0 alone.
    const uint32_t changedBits = before ^ register_;
    for (int bit = 0; bit < 10; ++bit) {
        if (changedBits & (1u << bit))
            SetOutput(bit, (register_ & (1u << bit)) != 0);
    }
}
