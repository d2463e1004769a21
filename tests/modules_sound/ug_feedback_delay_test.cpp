// The feedback delay pair, placed as a graph with a loop places it: the
// output half first, then the module that reads "Audio Out", and the input
// half last; and a loop through the pair in a polyphonic container.
#include "modules/sound/ug_feedback_delay.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "catalogue/module_info.h"
#include "core/simple_modules.h"
#include "engine/graph_builder.h"
#include "engine/ug_container.h"
#include "engine/voice_list.h"
#include "engine/wb_audio_master.h"
#include "modules/sound/sound_pins.h"
#include "testing/module_bench.h"
#include "testing/test_dsp_application.h"
#include "tests/engine/graph_test_modules.h"
#include "tests/modules_midi/pin_table.h"

namespace {

using In = ug_feedback_delay;
using Out = ug_feedback_delay_out;

// The bench drives the input half's "Audio In"; its capture, re-wired to the
// output half's plugs as the graph's wiring would (the linked plugs), reads
// "Audio Out" before the input half runs.
struct PairBench {
    ModuleBench bench{{44100.0f, 96}};
    In* input = nullptr;
    Out* output = nullptr;

    PairBench() {
        input = &bench.Create<ug_feedback_delay>();
        output = static_cast<Out*>(MakeFeedbackDelayOutput(input, nullptr));
        bench.Container().AddModule(output);
        EXPECT_EQ(input->Partner(), output);
        EXPECT_EQ(output->Partner(), input);
        for (int pin : {In::PN_OUT, In::PN_DELAY_TIME_OUT}) {
            UPlug* from = input->GetPlug(pin);
            EXPECT_EQ(from->GetLinkedPlug(), output->GetPlug(pin));
            UPlug* to = from->connectors.front()->to;
            delete from->connectors.front();
            ug_base::ConnectPlugs(output->GetPlug(pin), to);
        }
        output->SetSortOrder(3); // before the bench's driver (2), module (1) and capture (0)
        input->SetSortOrder(-1); // after the capture
    }
};

TEST(FeedbackDelay, DelaysByOneSubBlock) {
    PairBench p;
    p.bench.SetAudioStream(In::PN_IN, 0, [](uint32_t t) { return 0.001f * float(t % 1000); });
    p.bench.SetAudio(In::PN_IN, 3000, 0.25f);
    p.bench.Run(5000, 512);
    const auto& out = p.bench.Audio(In::PN_OUT);
    for (size_t t = 96; t < 3000; ++t)
        ASSERT_EQ(out[t], 0.001f * float((t - 96) % 1000)) << t;
    EXPECT_EQ(out[3096], 0.25f);
    EXPECT_EQ(out.back(), 0.25f);
    // The output's state follows the input's one sub-block later.
    const auto states = p.bench.States(In::PN_OUT);
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states[states.size() - 2], std::make_pair(uint32_t(96), ST_RUN));
    EXPECT_EQ(states.back(), std::make_pair(uint32_t(3096), ST_STATIC));
}

TEST(FeedbackDelay, DelayTimeOut) {
    PairBench p;
    p.bench.Run(1000, 512);
    const auto& time = p.bench.Audio(In::PN_DELAY_TIME_OUT);
    EXPECT_NEAR(time[500] * 10.0f, 2.18f, 0.005f); // volts: 96 samples at 44.1 kHz = 2.18 ms
    EXPECT_FLOAT_EQ(time[500], 96.0f * 100.0f / 44100.0f);
}

TEST(FeedbackDelay, UnconnectedInputStaysSilentAndStatic) {
    PairBench p;
    p.bench.Run(2000, 512);
    for (float v : p.bench.Audio(In::PN_OUT))
        ASSERT_EQ(v, 0.0f);
    for (const auto& s : p.bench.States(In::PN_OUT))
        EXPECT_NE(s.second, ST_RUN);
}

// A loop stage: Out = In + Pitch + offset, streaming from the start. Both
// inputs are not linear, so a polyphonic source makes the stage per voice.
class LoopStage : public ug_base {
public:
    enum Pin { PN_IN, PN_PITCH, PN_OUT };
    LoopStage() { SetProcessFunction(&LoopStage::Run); }
    ug_base* Create() override { return new LoopStage; }
    void ListPins(PlugDescriptionList& list) override {
        list.push_back(AudioPin(&in_, u"In", 0, u"0", u"", 0));
        list.push_back(AudioPin(&pitch_, u"Pitch", 0, u"0", u"", 0));
        list.push_back(AudioPin(&out_, u"Out", 1, u"0", u"", 0));
    }
    void HandleEvent(WirebloomEvent* e) override {
        if (e->eventType == UET_START)
            GetPlug(PN_OUT)->TransmitState(e->timeStamp, ST_RUN);
        ug_base::HandleEvent(e);
    }
    void Run(int offset, int count) noexcept {
        for (int i = offset; i < offset + count; ++i)
            out_[i] = in_[i] + pitch_[i] + stageOffset;
    }
    float Out(int i) const { return out_[i]; }
    float stageOffset = 0.0f;

private:
    float* in_ = nullptr;
    float* pitch_ = nullptr;
    float* out_ = nullptr;
};

// A note source feeds a loop stage whose output goes round through the pair:
// the stage adds its offset once per sub-block. The halves are made and wired
// as the document module and the graph's wiring make them: the wire from
// the module's "Audio Out" leaves from the input half's plug.
struct LoopRig {
    static constexpr int kSubBlock = 32;
    TestDspApplication app;
    WbAudioMaster master{&app};
    ug_container root;
    LoopStage* stage = nullptr;
    In* input = nullptr;
    Out* output = nullptr;

    explicit LoopRig(int polyphony) {
        EnsureFloatAdderType();
        master.SetSubBlockSize(kSubBlock);
        root.SetAudioMaster(&master);
        root.SetProgramScope(&root, true);
        root.SetPolyphony(polyphony);
        root.SetPolyphonyReserve(0);
        auto* source = Add(new PitchSource);
        stage = Add(new LoopStage);
        input = new ug_feedback_delay;
        input->SetAudioMaster(&master);
        input->CreatePlugsFromPinList();
        input->OnPlugsCreated();
        output = static_cast<Out*>(MakeFeedbackDelayOutput(input, nullptr));
        root.AddModule(input);
        root.AddModule(output);
        ug_base::ConnectPlugs(source->GetPlug(1), stage->GetPlug(LoopStage::PN_PITCH));
        ug_base::ConnectPlugs(input->GetPlug(In::PN_OUT), stage->GetPlug(LoopStage::PN_IN));
        ug_base::ConnectPlugs(stage->GetPlug(LoopStage::PN_OUT), input->GetPlug(In::PN_IN));
    }
    template <typename T>
    T* Add(T* m) {
        root.AddModule(m);
        m->CreatePlugsFromPinList();
        m->OnPlugsCreated();
        return m;
    }
    void Prepare() {
        root.ResolveIoConnections();
        root.SortModules();
        root.CreateVoices();
        master.AttachRootContainer(&root);
    }
};

TEST(FeedbackDelay, WiresLeavingTheModuleStartAtTheOutputHalf) {
    LoopRig rig(1);
    const UPlug* in = rig.stage->GetPlug(LoopStage::PN_IN);
    ASSERT_EQ(in->connectors.size(), 1u);
    EXPECT_EQ(in->connectors.front()->from, rig.output->GetPlug(Out::PN_OUT));
    EXPECT_TRUE(rig.input->GetPlug(In::PN_OUT)->connectors.empty());
    rig.stage->stageOffset = 0.25f;
    rig.Prepare();
    // Each sub-block reads what the stage wrote one sub-block before.
    for (int block = 0; block < 5; ++block) {
        rig.master.ProcessBlock(LoopRig::kSubBlock);
        for (int i = 0; i < LoopRig::kSubBlock; ++i)
            ASSERT_EQ(rig.stage->Out(i), 0.25f * float(block + 1)) << block << " " << i;
    }
}

// Both halves are cloned per voice together, each voice's halves are
// partners, and each voice goes round its own loop one sub-block at a time.
TEST(FeedbackDelay, EachVoiceOfAPolyphonicLoopHasItsOwnPair) {
    constexpr int kVoices = 3;
    LoopRig rig(kVoices);
    rig.Prepare();
    EXPECT_NE(rig.input->GetFlags() & UGF_POLYPHONIC, 0);
    EXPECT_NE(rig.output->GetFlags() & UGF_POLYPHONIC, 0);
    ASSERT_EQ(rig.root.GetVoiceCount(), kVoices);

    std::vector<LoopStage*> stages;
    for (int v = 0; v < kVoices; ++v) {
        In* input = nullptr;
        Out* output = nullptr;
        LoopStage* stage = nullptr;
        for (ug_base* m : rig.root.GetVoice(v)->modules) {
            if (auto* i = dynamic_cast<In*>(m))
                input = i;
            else if (auto* o = dynamic_cast<Out*>(m))
                output = o;
            else if (auto* s = dynamic_cast<LoopStage*>(m))
                stage = s;
        }
        ASSERT_TRUE(input && output && stage) << "voice " << v;
        EXPECT_EQ(input->Partner(), output) << v;
        EXPECT_EQ(output->Partner(), input) << v;
        ASSERT_EQ(stage->GetPlug(LoopStage::PN_IN)->connectors.size(), 1u);
        EXPECT_EQ(stage->GetPlug(LoopStage::PN_IN)->connectors.front()->from, output->GetPlug(Out::PN_OUT));
        stage->stageOffset = 0.125f * float(v + 1);
        stages.push_back(stage);
    }
    for (int block = 0; block < 5; ++block) {
        rig.master.ProcessBlock(LoopRig::kSubBlock);
        for (int v = 0; v < kVoices; ++v) {
            for (int i = 0; i < LoopRig::kSubBlock; ++i)
                ASSERT_EQ(stages[v]->Out(i), 0.125f * float(v + 1) * float(block + 1))
                    << "voice " << v << " block " << block << " sample " << i;
        }
    }
}

} // namespace

namespace {

// The pair as the document module makes it: the output half's plugs come
// from the document module's plugs (the document's "Audio In" landing on
// the half's placeholder pin), and the half links back to that module under
// its handle, as its input half does.
TEST(FeedbackDelay, OutputHalfIsBuiltFromTheDocumentModule) {
    TestDspApplication application(44100.0f);
    WbAudioMaster master(&application);
    Module_Info type(
        "Feedback Delay Pair Test", -1, 0, &CFeedbackDelay::CreateForType,
        [] { return static_cast<ug_base*>(new ug_feedback_delay); }, 0x100);
    std::unique_ptr<CUG> document(type.CreateDocumentObject());
    ASSERT_NE(dynamic_cast<CFeedbackDelay*>(document.get()), nullptr);
    document->SetHandle(77);
    std::unique_ptr<ug_base> input(type.CreateDspObject());
    CreatePlugsFromDocument(input.get(), document.get(), &master);
    std::unique_ptr<ug_base> made(MakeFeedbackDelayOutput(input.get(), document.get()));
    auto* output = dynamic_cast<Out*>(made.get());
    ASSERT_NE(output, nullptr);

    EXPECT_EQ(output->GetDocumentModule(), document.get());
    EXPECT_EQ(output->GetHandle(), 77);
    EXPECT_EQ(master.FindObjectByHandle(77), input.get()) << "messages to the module reach the input half";
    ASSERT_EQ(output->GetPlugCount(), 3);
    EXPECT_EQ(output->FindPlugByName(u"Audio Out"), output->GetPlug(Out::PN_OUT));
    EXPECT_EQ(output->FindPlugByName(u"Delay Time Out"), output->GetPlug(Out::PN_DELAY_TIME_OUT));
    auto* in = static_cast<In*>(input.get());
    EXPECT_EQ(in->Partner(), output);
    EXPECT_EQ(output->Partner(), in);
    for (int pin : {In::PN_OUT, In::PN_DELAY_TIME_OUT}) {
        EXPECT_EQ(in->GetPlug(pin)->GetLinkedPlug(), output->GetPlug(pin)) << pin;
        EXPECT_EQ(GetRedirection(in->GetPlug(pin)), output->GetPlug(pin)) << pin;
    }
}

// The output half is no type of its own (the stored pin listing holds the
// registered types only): its pins keep the input half's indices, a
// placeholder standing where "Audio In" is.
TEST(FeedbackDelay, OutputHalfListsThePinsOfTheOutputs) {
    Out output;
    const std::vector<ListedPin> expected{{u"", 0, DT_ENUM, u"0", u"", 0},
                                          {u"Audio Out", 1, DT_AUDIO, u"5", u"", 0},
                                          {u"Delay Time Out", 1, DT_AUDIO, u"5", u"", 0}};
    EXPECT_EQ(ListedPins(output), expected);
}

} // namespace
