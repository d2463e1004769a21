// The host's end points beside the root container: "VST Input" feeds the
// root's inputs, the root's outputs feed "VST Output", channel by channel.
#include <gtest/gtest.h>

#include <vector>

#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "core/ccontainer.h"
#include "core/cplug4.h"
#include "core/cug.h"
#include "core/iplug.h"
#include "platform/win/message_box.h"
#include "shell/cwirebloom_doc_vst.h"
#include "shell/ug_vst_io.h"
#include "tests/shell/shell_fixture.h"

namespace {

// Builds a project in the shell harness, then compares the plugs of the two host modules, index by
// index, with those of the root container. EndPoint finds a host module among the top container's
// children, PlugsOf lists its plugs in order, and Wired tests one pair. The first test checks the
// wiring alone for several channel counts. The second also starts the engine and processes blocks,
// because a project with no audio channels still has to advance the sample clock.
constexpr int32_t kMidi = 2;
constexpr int32_t kAudio = 5;

// Returns the first child whose type id matches. Children that are not a CUG, or that have no
// type, are passed over, and no match gives nullptr, so callers assert the result before using it.
CUG* EndPoint(ShellHarness& h, const char16_t* typeId) {
    for (CDocOb* child : h.vst->Application().GetDocument()->GetTopContainer()->Children()) {
        auto* module = dynamic_cast<CUG*>(child);
        if (module != nullptr && module->GetType() != nullptr && module->GetType()->GetTypeId() == CString(typeId))
            return module;
    }
    return nullptr;
}

// The plugs of a module of one direction and data type, the spare one left out.
std::vector<IPlug*> PlugsOf(CUG& module, int32_t direction, int32_t datatype) {
    std::vector<IPlug*> plugs;
    for (IPlug* plug : module.Plugs()) {
        if (!plug->IsSpareDuplicate() && plug->GetDirection() == direction && plug->GetDataType() == datatype)
            plugs.push_back(plug);
    }
    return plugs;
}

// Asks from both ends because the receiving plug differs: a root input receives from the host
// module, while a root output feeds it. Callers can therefore pass the root's plug first in both
// cases.
bool Wired(IPlug* a, IPlug* b) { return a->IsWiredFrom(b) || b->IsWiredFrom(a); }

TEST(WireRootIo, EveryChannelAndTheMidiReachTheirEndPointsInOrder) {
    struct Case {
        int inputs;
        int outputs;
        bool midi;
    } cases[] = {{2, 3, true}, {0, 2, true}, {1, 0, false}};
    for (const Case& c : cases) {
        ShellProject project;
        project.inputs = c.inputs;
        project.outputs = c.outputs;
        project.midi = c.midi;
        ShellHarness h(project);
        ASSERT_NE(h.effect, nullptr);
        CUG* in = EndPoint(h, u"VST Input");
        CUG* out = EndPoint(h, u"VST Output");
        ASSERT_NE(in, nullptr);
        ASSERT_NE(out, nullptr);
        CContainer& root = *h.Root();
        // The directions cross over: the root's inputs (0) pair with the outputs (1) of "VST
        // Input", and the root's outputs with the inputs of "VST Output".
        const std::vector<IPlug*> rootIns = PlugsOf(root, 0, kAudio);
        const std::vector<IPlug*> rootOuts = PlugsOf(root, 1, kAudio);
        const std::vector<IPlug*> hostIns = PlugsOf(*in, 1, kAudio);
        const std::vector<IPlug*> hostOuts = PlugsOf(*out, 0, kAudio);
        ASSERT_EQ(rootIns.size(), static_cast<size_t>(c.inputs));
        ASSERT_EQ(rootOuts.size(), static_cast<size_t>(c.outputs));
        // The sizes are asserted before the loops because those index the host lists by the root
        // lists' length; a shorter host list would be read past its end.
        ASSERT_EQ(hostIns.size(), rootIns.size()) << "one host channel per root input";
        ASSERT_EQ(hostOuts.size(), rootOuts.size()) << "one host channel per root output";
        for (size_t i = 0; i < rootIns.size(); ++i) {
            EXPECT_TRUE(Wired(rootIns[i], hostIns[i])) << "input " << i;
            EXPECT_EQ(hostIns[i]->GetName(), CString(u"Audio"));
        }
        for (size_t i = 0; i < rootOuts.size(); ++i)
            EXPECT_TRUE(Wired(rootOuts[i], hostOuts[i])) << "output " << i;
        EXPECT_EQ(h.effect->numInputs, c.inputs);
        EXPECT_EQ(h.effect->numOutputs, c.outputs);
        for (IPlug* midi : PlugsOf(root, 0, kMidi))
            EXPECT_TRUE(Wired(midi, in->FindPlugByName(CString(u"MIDI Out"))));
        for (IPlug* midi : PlugsOf(root, 1, kMidi))
            EXPECT_TRUE(Wired(midi, out->FindPlugByName(CString(u"MIDI In"))));
    }
}

// A root with two MIDI inputs and no audio at all, built into an engine by
// the document's own graph build.
TEST(WireRootIo, TwoMidiInputsShareTheOneMidiOutAndNoAudioStillRuns) {
    ShellProject project;
    project.buildRoot = [](CContainer& root) {
        CUG* io = root.FindOrCreateIOModule();
        CUG* adder = ModuleRegistry::Instance().CreateDocumentObject(CString(u"MIDI Adder2"));
        root.AddWire(adder);
        adder->Init(false);
        // Both wires use the same lookup on the adder, but the spare plug is looked up again for
        // each, so one adder input collects two separate root inputs.
        root.CreateWire(io->FindSpareIOPlug(), adder->FindNthPlug(0, kMidi, 0));
        root.CreateWire(io->FindSpareIOPlug(), adder->FindNthPlug(0, kMidi, 0));
    };
    ShellHarness h(project);
    ASSERT_NE(h.effect, nullptr);
    EXPECT_EQ(h.effect->numInputs, 0);
    EXPECT_EQ(h.effect->numOutputs, 0);
    CUG* in = EndPoint(h, u"VST Input");
    ASSERT_NE(in, nullptr);
    const std::vector<IPlug*> midiIns = PlugsOf(*h.Root(), 0, kMidi);
    ASSERT_EQ(midiIns.size(), 2u);
    for (IPlug* midi : midiIns)
        EXPECT_TRUE(Wired(midi, in->FindPlugByName(CString(u"MIDI Out"))));

    // Must exist before Start so that a box raised while the engine is being built is recorded.
    MessageBoxCapture boxes;
    h.Start(44100.0f, 96);
    // Texts()[0] is evaluated only when the assertion fails, which means the list has an entry.
    ASSERT_TRUE(boxes.Texts().empty()) << CString(boxes.Texts()[0]).ToUtf8();
    ASSERT_NE(h.vst->GetInputModule(), nullptr);
    ASSERT_NE(h.vst->GetOutputModule(), nullptr);
    EXPECT_EQ(h.vst->GetInputModule()->AudioPlugCount(), 0);
    EXPECT_EQ(h.vst->GetOutputModule()->AudioPlugCount(), 0);
    EXPECT_EQ(h.vst->GetOutputModule()->QueueServicePeriod(), 384);
    // With zero inputs and outputs there is no channel pointer to read, so null arrays are passed;
    // eight blocks of 96 frames must put the clock at 768.
    for (int block = 0; block < 8; ++block)
        h.effect->processReplacing(h.effect, nullptr, nullptr, 96);
    EXPECT_EQ(h.vst->Application().GetEngine()->SampleClock(), 8u * 96u);
}

} // namespace
