/*
 * Routes one signal to a chosen output, or one of several inputs to a single output. A state
 * report arrives at OnPlugStateChange, which updates the selection, passes the state downstream
 * and picks the process function: a plain copy while the signal runs, a copy with a countdown once
 * it is constant. The one-to-many switch also keeps a countdown for each output, so that an output
 * just deselected gets zeros for a sub-block instead of keeping its last samples.
 */
#include "modules/utility/ug_switch.h"

#include <algorithm>

#include "catalogue/interface_object.h"
#include "engine/wb_audio_master.h"
#include "modules/sound/sound_pins.h"

namespace {
// The chosen spare, counted from 0: at least 0 and at most count - 1 (so -1
// when there is none).
int32_t ClampChoice(int16_t choice, int32_t count) {
    // With count 3 a choice of 7 gives 2 and a choice of -4 gives 0. The upper limit is applied
    // last, which is what turns count 0 into -1.
    return std::min<int32_t>(std::max<int32_t>(choice, 0), count - 1);
}

int32_t PinOf(connector* c) {
    UPlug* plug = ChangedPlug(c);
    // The -1 for a connector without a plug becomes a negative input index in ug_switch2, which
    // its range check rejects.
    return plug ? plug->GetIndex() : -1;
}
} // namespace

// ---- Switch (1->Many) ---------------------------------------------------------

ug_switch::ug_switch() { SetProcessFunction(&ug_switch::ProcessCopy); }

void ug_switch::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_switch::Open() {
    const int result = ug_base::Open();
    outputCount_ = GetPlugCount() - PN_FIRST_OUTPUT;
    StaticCountdown subBlock;
    subBlock.Restart(AudioMaster()->GetSubBlockSize());
    // Each output starts with a sub-block of zeros due, so outputs that are never chosen get
    // cleared too; the max keeps a negative count from becoming a huge size.
    zeroCountdowns_.assign(static_cast<size_t>(std::max(outputCount_, 0)), subBlock);
    return result;
}

void ug_switch::Resume() {
    ug_base::Resume();
    for (StaticCountdown& countdown : zeroCountdowns_)
        countdown.RestartIfRunning(AudioMaster()->GetSubBlockSize());
}

void ug_switch::SelectOutput() {
    if (outputCount_ <= 0)
        return;
    const timestamp_t now = GetClock();
    // The old output is retired while currentOutput_ still points to it: it is owed zeros and is
    // announced as constant before the new one takes over.
    if (currentOutput_ != nullptr) {
        CurrentZeroCountdown().Restart(AudioMaster()->GetSubBlockSize());
        currentOutput_->TransmitState(now, ST_STATIC);
    }
    currentOutputPin_ = ClampChoice(choice_, outputCount_) + PN_FIRST_OUTPUT;
    currentOutput_ = GetPlug(currentOutputPin_);
    currentOutputPtr_ = currentOutput_->GetSamplePtr();
    currentOutput_->TransmitState(now, lastInputState_ == 0 ? ST_STATIC : static_cast<state_type>(lastInputState_));
    ResetStaticCountdown();
}

void ug_switch::OnPlugStateChange(timestamp_t time, connector* c, state_type state) {
    const int32_t pin = PinOf(c);
    if (currentOutput_ == nullptr) {
        // The first report: the outputs that will not carry the input are
        // announced as constant.
        for (int32_t i = 0; i < outputCount_; ++i) {
            if (i != choice_)
                GetPlug(i + PN_FIRST_OUTPUT)->TransmitState(time, ST_STATIC);
        }
    }
    // The first report selects an output whichever pin it comes from, so currentOutput_ stays null
    // after this only when there are no outputs.
    if (pin == PN_CHOICE || currentOutput_ == nullptr)
        SelectOutput();
    if (pin == PN_INPUT) {
        lastInputState_ = state;
        if (currentOutput_ != nullptr)
            currentOutput_->TransmitState(time, state);
    }
    if (outputCount_ <= 0) {
        SetProcessFunction(&ug_base::SleepWhenIdle);
        return;
    }
    if (lastInputState_ != ST_RUN) {
        CurrentZeroCountdown().Restart(AudioMaster()->GetSubBlockSize());
        SetProcessFunction(&ug_switch::ProcessStatic);
        ResetStaticCountdown();
    } else {
        // Tested before the current countdown stops, so the silencing loop may be chosen with
        // nothing left to clear; it then falls back to the plain copy by itself.
        const bool silencing = std::any_of(zeroCountdowns_.begin(), zeroCountdowns_.end(),
                                           [](const StaticCountdown& n) { return n.Running(); });
        if (silencing)
            SetProcessFunction(&ug_switch::ProcessCopyAndSilence);
        else
            SetProcessFunction(&ug_switch::ProcessCopy);
        CurrentZeroCountdown().Stop(); // the output carries the input
    }
}

void ug_switch::CopyInput(int offset, int count) {
    if (currentOutputPtr_ != nullptr)
        std::copy(inputPtr_ + offset, inputPtr_ + offset + count, currentOutputPtr_ + offset);
}

bool ug_switch::SilenceDeselected(int offset, int count) {
    bool left = false;
    for (int32_t i = outputCount_ - 1; i >= 0; --i) {
        StaticCountdown& countdown = zeroCountdowns_[static_cast<size_t>(i)];
        if (countdown.Running() && i != choice_) {
            float* out = GetPlug(i + PN_FIRST_OUTPUT)->GetSamplePtr() + offset;
            std::fill(out, out + count, 0.0f);
            countdown.Count(count);
        }
        if (countdown.Running())
            left = true;
    }
    return left;
}

void ug_switch::ProcessCopy(int offset, int count) noexcept { CopyInput(offset, count); }

void ug_switch::ProcessCopyAndSilence(int offset, int count) noexcept {
    // SilenceDeselected stands first because it must run on each call. The second test keeps the
    // static loop, which calls this method, from being replaced by the plain copy.
    if (!SilenceDeselected(offset, count) &&
        GetProcessFunction() == static_cast<process_func_ptr>(&ug_switch::ProcessCopyAndSilence))
        SetProcessFunction(&ug_switch::ProcessCopy);
    // The copy comes last: a choice_ out of range matches no index, so the output in use may just
    // have been zeroed and must be overwritten.
    CopyInput(offset, count);
}

void ug_switch::ProcessStatic(int offset, int count) noexcept {
    ProcessCopyAndSilence(offset, count);
    CountdownStatic(count);
}

// ---- Switch (Many->1) ---------------------------------------------------------

ug_switch2::ug_switch2() { SetProcessFunction(&ug_switch2::ProcessCopy); }

void ug_switch2::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_switch2::Open() {
    const int result = ug_base::Open();
    inputCount_ = GetPlugCount() - PN_FIRST_INPUT;
    // 0 marks an input that has not reported yet; SelectInput treats it as constant.
    inputStates_.assign(static_cast<size_t>(std::max(inputCount_, 0)), 0);
    SelectInput();
    return result;
}

void ug_switch2::SelectInput() {
    const int32_t k = ClampChoice(choice_, inputCount_);
    selectedInput_ = static_cast<int16_t>(k);
    state_type s = ST_STATIC;
    if (k >= 0) {
        selectedPtr_ = GetPlug(k + PN_FIRST_INPUT)->GetSamplePtr();
        if (inputStates_[static_cast<size_t>(k)] == ST_RUN)
            s = ST_RUN;
    }
    GetPlug(PN_OUTPUT)->TransmitState(GetClock(), s);
}

void ug_switch2::ChooseProcess() {
    // Tested first: without inputs selectedInput_ is -1 and must not index inputStates_.
    if (inputCount_ <= 0) {
        SetProcessFunction(&ug_switch2::ProcessSilence);
    } else if (inputStates_[static_cast<size_t>(selectedInput_)] == ST_RUN) {
        SetProcessFunction(&ug_switch2::ProcessCopy);
    } else {
        SetProcessFunction(&ug_switch2::ProcessStatic);
        ResetStaticCountdown();
    }
}

void ug_switch2::OnPlugStateChange(timestamp_t time, connector* c, state_type state) {
    const int32_t pin = PinOf(c);
    if (pin != PN_CHOICE) {
        const int32_t input = pin - PN_FIRST_INPUT;
        if (input < 0 || input >= inputCount_)
            return;
        inputStates_[static_cast<size_t>(input)] = state;
        // An unselected input only has its state stored; SelectInput reads it back when that input
        // is chosen.
        if (input == selectedInput_) {
            GetPlug(PN_OUTPUT)->TransmitState(time, state);
            ChooseProcess();
        }
        return;
    }
    if (inputCount_ > 0)
        SelectInput();
    ChooseProcess();
}

void ug_switch2::ProcessCopy(int offset, int count) noexcept {
    float* out = outputPtr_ + offset;
    if (selectedPtr_ != nullptr)
        std::copy(selectedPtr_ + offset, selectedPtr_ + offset + count, out);
    else
        std::fill(out, out + count, 0.0f); // an input plug without a source block
}

void ug_switch2::ProcessStatic(int offset, int count) noexcept {
    ProcessCopy(offset, count);
    CountdownStatic(count);
}

void ug_switch2::ProcessSilence(int offset, int count) noexcept {
    std::fill(outputPtr_ + offset, outputPtr_ + offset + count, 0.0f);
    CountdownStatic(count);
}
