// ug_adder2 ("Float Adder2"): the summing module the graph rules insert where
// a second wire enters an audio input, and where the voices of a polyphonic
// module join a shared one. Plug 1 is the summing input; each further wire
// adds a copy of it. Inputs that stream are summed sample by sample; the
// values of the others are summed once into a constant.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/lanes.h"
#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

class ug_adder2 : public ug_base {
public:
    enum Pin { PN_OUT, PN_IN, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;
    ug_adder2();
    ug_base* Create() override { return new ug_adder2(); }
    void ListPins(PlugDescriptionList& list) override;
    // [gui] At engine start: sizes the input array to the plug count less
    // one.
    int Open() override;
    // [audio] Recomputes the constant and the streaming inputs, and
    // sends the new output state.
    void OnPlugStateChange(timestamp_t time, connector* first, state_type state) override;
    // [gui] While the graph is built: wires the source to the summing
    // input, adding a copy of plug 1 when plug 1 is already wired.
    void AddInput(UPlug* source);

    // The streaming inputs' sum, in vectors of four samples (SSE2); SumWide
    // in vectors of eight (AVX2, only where the engine's lane width is 8).
    // Every sample adds its inputs in plug order, then the constant, at any
    // width. Where the adder mixes voices (flag UGF_MIXES_VOICES) plug order
    // is voice order, and float sums depend on that order (a note on another
    // voice can change the last bit), so the mix's order repeats because the
    // voice a note gets does: the same notes after the voices fell silent
    // take the same voices (VoiceList::AllocateVoice).
    void Sum(int offset, int count) noexcept;
    void SumWide(int offset, int count) noexcept;
    void FillConstant(int offset, int count) noexcept;
    // The batched form of Sum and SumWide.
    static const lane_func_ptr kSumLanes;
    // The sum's sample kernel (engine/lane_kernel.h): N vectors of T from
    // `at` on.
    struct SumKernel {
        explicit SumKernel(const ug_adder2& m)
            : out(m.out_), inputs(m.inputs_.data()), last(m.lastStreaming_), constant(m.constantSum_) {}
        static constexpr int kSideBySide = 4;
        template <typename T, int N = 1>
        void Samples(int at) const noexcept;
        float* out;
        float* const* inputs;
        int32_t last;
        float constant;
    };

protected:
    // Collects the streaming inputs; true when there is at least one.
    bool CollectInputs();

    float constantSum_ = 0.0f;
    std::vector<float*> inputs_;
    float* out_ = nullptr;
    int32_t lastStreaming_ = -1;
    int32_t inputCount_ = 0;

private:
    float* firstIn_ = nullptr; // plug 1's buffer pointer
};

inline constexpr ModulePin ug_adder2::kPins[] = {
    {PN_OUT, Bind<&ug_adder2::out_>, u"Out", kPinOut, DT_AUDIO, u"0"},
    {PN_IN, Bind<&ug_adder2::firstIn_>, u"In", kPinIn, DT_AUDIO, u"0", u"", IO_ADDER_INPUT | IO_LINEAR_INPUT},
};
WB_CHECK_PIN_TABLE(ug_adder2::kPins, ug_adder2::kPinCount);
inline constexpr ModuleDescriptor ug_adder2::kType{"Float Adder2", 474, 32829, MTF_CARRIED_BIT3, kPins};
