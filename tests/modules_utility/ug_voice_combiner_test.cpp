// "Voice Combiner": one adder input per wired voice, summed; polyphony
// marking stops at it.
#include "modules/utility/ug_voice_combiner.h"

#include <gtest/gtest.h>

#include "catalogue/interface_object.h"
#include "engine/graph_builder.h"
#include "testing/module_bench.h"

namespace {

// A voice's output: a constant announced at time 0.
class ConstantVoice : public ug_base {
public:
    explicit ConstantVoice(float v = 0.0f) : value(v) {}
    // The new voice starts with value 0; this instance's value is not carried over.
    ug_base* Create() override { return new ConstantVoice; }
    void ListPins(PlugDescriptionList& list) override {
        list.push_back(new InterfaceObject(nullptr, PinValueType::SampleBlockPointer, u"Out", 1, DT_AUDIO, u"0", u"", 0,
                                           u"", reinterpret_cast<USampBlock**>(&out)));
    }
    // The block is filled before the static state is announced, so a reader woken by the
    // announcement finds the constant in place. One sub-block is enough, because the value does
    // not change afterwards.
    int Open() override {
        const int result = ug_base::Open();
        GetPlug(0)->GetSampleBlock()->Fill(value, AudioMaster()->GetSubBlockSize());
        GetPlug(0)->TransmitState(0, ST_STATIC);
        SetProcessFunction(&ug_base::SleepWhenIdle);
        return result;
    }
    float value;
    float* out = nullptr;
};

TEST(VoiceCombiner, SumsOneInputPerVoice) {
    ModuleBench bench({44100.0f, 32});
    auto& combiner = bench.Create<ug_voice_combiner>();
    const float voices[] = {0.25f, -0.5f, 0.125f};
    for (float v : voices) {
        auto* source = new ConstantVoice(v);
        source->SetSortOrder(4);
        source->SetPolyphonic(true);
        bench.Container().AddModule(source);
        // The plugs have to exist before GetPlug(0) can be handed to the combiner below.
        source->CreatePlugsFromPinList();
        source->OnPlugsCreated();
        combiner.AddInput(source->GetPlug(0));
    }
    // The bench's own driver holds plug 1; each voice added one more "In".
    ASSERT_EQ(combiner.GetPlugCount(), 5);
    // Plug 0 is the output, so the loop covers the four inputs, and each must hold exactly one
    // wire.
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(combiner.GetPlug(i)->connectors.size(), 1u);
    // The ramp reaches 0.1 at sample 100, so the expected sum there is 0.1 + 0.25 - 0.5 + 0.125 =
    // -0.025.
    bench.SetAudioStream(1, 0, [](uint32_t t) { return 0.001f * static_cast<float>(t); });
    bench.Run(128, 64);
    const auto& out = bench.Audio(0);
    EXPECT_FLOAT_EQ(out[100], 0.1f + 0.25f - 0.5f + 0.125f);

    EXPECT_NE(combiner.GetFlags() & UGF_MIXES_VOICES, 0);
    // Marking that starts at the combiner itself must still leave its downstream flag clear.
    MarkPolyphonicDownstream(&combiner);
    EXPECT_EQ(combiner.GetFlags() & UGF_POLYPHONIC_DOWNSTREAM, 0);
}

} // namespace
