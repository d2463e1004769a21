// "VoiceSplitter": voice k copies its input to output k.
#include "modules/utility/ug_voice_splitter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "catalogue/interface_object.h"
#include "testing/module_bench.h"

namespace {

// Three "Output" plugs, as the document module's duplicates would give.
class ThreeOutputSplitter : public ug_voice_splitter {
public:
    ug_base* Create() override { return new ThreeOutputSplitter; }
    // The base pins come first, so the input keeps its index and the three added outputs become
    // plugs 1 to 3.
    void ListPins(PlugDescriptionList& list) override {
        ug_voice_splitter::ListPins(list);
        for (int i = 0; i < 3; ++i)
            list.push_back(
                new InterfaceObject(nullptr, PinValueType::SampleBlockPointer, u"Output", 1, DT_AUDIO, u"", u"", 0));
    }
};

TEST(VoiceSplitter, EachVoiceWritesItsOwnOutput) {
    ModuleBench bench({44100.0f, 32});
    auto& voice0 = static_cast<ThreeOutputSplitter&>(bench.Install(new ThreeOutputSplitter));
    std::vector<ug_voice_splitter*> clones;
    // Three clones plus the original make four voices for three outputs, which leaves the last
    // clone without one.
    for (int k = 1; k <= 3; ++k) {
        auto* clone = static_cast<ug_voice_splitter*>(voice0.Clone());
        clone->OnPlugsCreated();
        bench.Container().AddModule(clone);
        clones.push_back(clone);
    }
    bench.SetAudioStream(ug_voice_splitter::PN_INPUT, 0, [](uint32_t t) { return std::sin(0.01f * t); });
    // The input streams a sine up to sample 199 and then holds 0.25, so both the running and the
    // static copy are exercised.
    bench.SetAudio(ug_voice_splitter::PN_INPUT, 200, 0.25f);
    bench.Run(400, 64);

    EXPECT_EQ(voice0.Position(), 0);
    // The target plug is the position plus one, since plug 0 is the input: position 0 writes plug
    // 1, position 2 writes plug 3.
    EXPECT_EQ(voice0.TargetPin(), 1);
    const auto& out1 = bench.Audio(1);
    EXPECT_FLOAT_EQ(out1[100], std::sin(0.01f * 100));
    EXPECT_EQ(out1[399], 0.25f);
    for (float s : bench.Audio(2))
        ASSERT_EQ(s, 0.0f); // voice 1 writes its own plug 2, not voice 0's
    const auto states = bench.States(1);
    // Exactly two announcements are expected, one for each change of the input, at the same sample
    // times as the input's.
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0], std::make_pair(0u, ST_RUN));
    EXPECT_EQ(states[1], std::make_pair(200u, ST_STATIC));
    EXPECT_TRUE(bench.IsAsleep());

    EXPECT_EQ(clones[0]->Position(), 1);
    EXPECT_EQ(clones[0]->TargetPin(), 2);
    EXPECT_EQ(clones[1]->TargetPin(), 3);
    // A voice without a matching output stays asleep and writes nothing.
    EXPECT_EQ(clones[2]->Position(), 3);
    // Position 3 would need plug 4, which does not exist, so the target is -2 and not a plug
    // index.
    EXPECT_EQ(clones[2]->TargetPin(), -2);
    EXPECT_TRUE(clones[2]->IsIdle());
    for (int pin = 1; pin <= 3; ++pin) {
        // The bench's recordings follow voice 0, so the clone's own buffer is read directly, over
        // one sub-block of 32 samples.
        const float* block = clones[2]->GetPlug(pin)->GetSamplePtr();
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ(block[i], 0.0f);
    }
}

} // namespace
