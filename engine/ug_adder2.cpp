#include "engine/ug_adder2.h"

#include "catalogue/interface_object.h"
#include "engine/graph_builder.h"
#include "engine/lane_kernel.h"
#include "engine/lane_samples.h"
#include "engine/wb_audio_master.h"
#include "platform/threads/thread_role.h"

ug_adder2::ug_adder2() { SetProcessFunction(&ug_adder2::FillConstant); }

void ug_adder2::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_adder2::Open() {
    WB_GUI_THREAD();
    ug_base::Open();
    inputCount_ = GetPlugCount() - 1;
    inputs_.assign(static_cast<size_t>(inputCount_ > 0 ? inputCount_ : 0), nullptr);
    CollectInputs();
    return 0;
}

void ug_adder2::AddInput(UPlug* source) { AdderAddInput(this, source); }

bool ug_adder2::CollectInputs() {
    constantSum_ = 0.0f;
    lastStreaming_ = -1;
    for (int i = GetPlugCount() - 1; i >= 1; --i) {
        UPlug* in = GetPlug(i);
        const float* samples = in->GetSamplePtr();
        if (samples == nullptr)
            continue;
        if (in->GetState() == ST_RUN && lastStreaming_ + 1 < inputCount_)
            inputs_[static_cast<size_t>(++lastStreaming_)] = in->GetSamplePtr();
        else
            constantSum_ += samples[BlockPosition()];
    }
    out_ = GetPlug(0)->GetSamplePtr();
    return lastStreaming_ >= 0;
}

void ug_adder2::OnPlugStateChange(timestamp_t time, connector*, state_type) {
    if (CollectInputs()) {
        // Eight samples in a vector where the engine may use AVX2.
        if (AudioMaster() && AudioMaster()->GetLaneWidth() >= 8)
            SetProcessFunction(&ug_adder2::SumWide, kSumLanes);
        else
            SetProcessFunction(&ug_adder2::Sum, kSumLanes);
        GetPlug(0)->TransmitState(time, ST_RUN);
    } else {
        ResetStaticCountdown();
        SetProcessFunction(&ug_adder2::FillConstant);
        GetPlug(0)->TransmitState(time, ST_STATIC);
    }
}

namespace {

// N lane values of samples from `at` on: the first streaming input, each
// further one in turn, then the constant when it is not 0. Every sample
// adds its inputs in that order at any width; several vectors side by side
// keep the additions of one input independent of each other.
template <typename T, int N>
[[gnu::always_inline]] inline void SumSamples(float* out, float* const* inputs, int32_t last, int at, float constant) {
    T sum[N];
    for (int n = 0; n < N; ++n)
        sum[n] = LoadLanes<T>(inputs[0] + at + n * kLanes<T>);
    for (int32_t k = 1; k <= last; ++k) {
        for (int n = 0; n < N; ++n)
            sum[n] += LoadLanes<T>(inputs[k] + at + n * kLanes<T>);
    }
    if (constant != 0.0f) {
        for (int n = 0; n < N; ++n)
            sum[n] += constant;
    }
    for (int n = 0; n < N; ++n)
        StoreLanes(out + at + n * kLanes<T>, sum[n]);
}

} // namespace

template <typename T, int N>
[[gnu::always_inline]] inline void ug_adder2::SumKernel::Samples(int at) const noexcept {
    SumSamples<T, N>(out, inputs, last, at, constant);
}

using SumLaneKernel = LaneKernel<ug_adder2, ug_adder2::SumKernel>;

void ug_adder2::Sum(int offset, int count) noexcept { SumLaneKernel::Run4(*this, offset, count); }

void ug_adder2::SumWide(int offset, int count) noexcept { SumLaneKernel::Run8(*this, offset, count); }

const lane_func_ptr ug_adder2::kSumLanes = &SumLaneKernel::Lanes;

void ug_adder2::FillConstant(int offset, int count) noexcept {
    float* out = out_ + offset;
    for (int s = 0; s < count; ++s)
        out[s] = constantSum_;
    CountdownStatic(count);
}
