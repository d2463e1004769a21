#include "engine/ug_adder2.h"

#include "catalogue/interface_object.h"
#include "engine/graph_builder.h"

ug_adder2::ug_adder2() { SetProcessFunction(&ug_adder2::FillConstant); }

void ug_adder2::ListPins(PlugDescriptionList& list) {
    list.push_back(new InterfaceObject(nullptr, PinValueType::SampleBlockPointer, u"Out", 1, DT_AUDIO, u"0", u"", 0,
                                       u"", reinterpret_cast<USampBlock**>(&out_)));
    list.push_back(new InterfaceObject(nullptr, PinValueType::SampleBlockPointer, u"In", 0, DT_AUDIO, u"0", u"",
                                       IO_ADDER_INPUT | IO_LINEAR_INPUT, u"",
                                       reinterpret_cast<USampBlock**>(&firstIn_)));
}

int ug_adder2::Open() {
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
        SetProcessFunction(&ug_adder2::Sum);
        GetPlug(0)->TransmitState(time, ST_RUN);
    } else {
        ResetStaticCountdown();
        SetProcessFunction(&ug_adder2::FillConstant);
        GetPlug(0)->TransmitState(time, ST_STATIC);
    }
}

// A few samples at a time, input after input: every sample still adds its
// inputs in the same order, and the samples side by side fill the vector
// lanes, where one sample at a time would wait on each addition in turn.
void ug_adder2::Sum(int offset, int count) {
    constexpr int kChunk = 16;
    float* out = out_ + offset;
    const float constant = constantSum_;
    float* const* inputs = inputs_.data();
    const int32_t last = lastStreaming_;
    for (int s = 0; s < count; s += kChunk) {
        const int n = count - s < kChunk ? count - s : kChunk;
        float sum[kChunk];
        const float* first = inputs[0] + offset + s;
        for (int j = 0; j < n; ++j)
            sum[j] = first[j];
        for (int32_t k = 1; k <= last; ++k) {
            const float* in = inputs[k] + offset + s;
            for (int j = 0; j < n; ++j)
                sum[j] += in[j];
        }
        if (constant != 0.0f) {
            for (int j = 0; j < n; ++j)
                sum[j] += constant;
        }
        for (int j = 0; j < n; ++j)
            out[s + j] = sum[j];
    }
}

void ug_adder2::FillConstant(int offset, int count) {
    float* out = out_ + offset;
    for (int s = 0; s < count; ++s)
        out[s] = constantSum_;
    CountdownStatic(count);
}
