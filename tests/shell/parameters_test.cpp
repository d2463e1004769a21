// Host parameters, programs and chunks through the effect record.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "catalogue/module_registry.h"
#include "controls/ctl_env_edit.h"
#include "core/ccontainer.h"
#include "core/cwirebloomdocbase.h"
#include "types/conversions.h"
#include "types/handles.h"
#include "platform/win/message_box.h"
#include "platform/threads/thread_role.h"
#include "shell/wb_vst.h"
#include "tests/shell/shell_fixture.h"

namespace {

using Channels = std::vector<std::vector<float>>;

void RunBlock(ShellHarness& h) {
    Channels in(2, std::vector<float>(64, 0.0f)), out(2, std::vector<float>(64, 0.0f));
    h.Process(in, out);
}

std::string Text(ShellHarness& h, int32_t opcode, int32_t index) {
    char text[64];
    std::memset(text, 'x', sizeof text);
    h.Dispatch(opcode, index, 0, text);
    EXPECT_EQ(text[32], 'x') << "written past the 32 bytes";
    return text;
}

ShellProject ThreeParameters() {
    ShellProject project;
    project.parameters = {{u"b", true, false, 0.2f},
                          {u"a", false, false, 0.3f},
                          {u"A", true, false, 0.4f},
                          {u"Secret", true, true, 0.5f}};
    return project;
}

TEST(WbVstParameters, OrderNamesAndTexts) {
    ShellProject project = ThreeParameters();
    project.parameters[0].name = u"b with a name longer than thirty-one characters";
    ShellHarness h(project);
    ASSERT_EQ(h.effect->numParams, 3);
    // Stored ones first, upper case before lower case.
    EXPECT_EQ(Text(h, effGetParamName, 0), "A");
    EXPECT_EQ(Text(h, effGetParamName, 1), "b with a name longer than thirt");
    EXPECT_EQ(Text(h, effGetParamName, 2), "a");
    EXPECT_EQ(Text(h, effGetParamName, 3), "");
    EXPECT_EQ(Text(h, effGetParamName, -1), "");
    EXPECT_EQ(Text(h, effGetParamDisplay, 0), "0.40");
    EXPECT_EQ(Text(h, effGetParamLabel, 0), "");
    EXPECT_FLOAT_EQ(h.effect->getParameter(h.effect, 1), 0.2f);
    EXPECT_EQ(h.effect->getParameter(h.effect, 3), 0.0f);
    EXPECT_EQ(h.Dispatch(effCanBeAutomated, 2), 1);
    EXPECT_EQ(h.Dispatch(effCanBeAutomated, 3), 0);
    // The patch parameters learnt their host indices; the private one has none.
    EXPECT_EQ(h.patchManager.parameters[2]->vstIndex, 0);
    EXPECT_EQ(h.patchManager.parameters[0]->vstIndex, 1);
    EXPECT_EQ(h.patchManager.parameters[1]->vstIndex, 2);
    EXPECT_EQ(h.patchManager.parameters[3]->vstIndex, -1);
}

// A read-only parameter (a meter's value) is listed after the writable ones
// and is the one the host may not automate; the writable ones of either kind
// (stored in programs or not) may be.
TEST(WbVstParameters, ReadOnlyParametersComeLastAndCannotBeAutomated) {
    ShellProject project = ThreeParameters();
    project.parameters[0].readOnly = true; // "b", stored in programs
    project.parameters[1].readOnly = true; // "a", not stored
    ShellHarness h(project);
    ASSERT_EQ(h.effect->numParams, 3);
    const struct {
        const char* name;
        intptr_t automatable;
    } expected[] = {{"A", 1}, {"b", 0}, {"a", 0}};
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Text(h, effGetParamName, i), expected[i].name);
        EXPECT_EQ(h.Dispatch(effCanBeAutomated, i), expected[i].automatable);
    }
    EXPECT_EQ(h.Dispatch(effCanBeAutomated, 3), 0);
    EXPECT_EQ(h.Dispatch(effCanBeAutomated, -1), 0);
}

// Hosts save automation and values by host index: a project's parameters
// keep the indices earlier builds gave them, parameters of one name
// included (they keep the project's order among themselves). The listing is
// what earlier builds gave this project; each parameter is known by its value.
TEST(WbVstParameters, HostIndicesAreTheOnesEarlierBuildsGave) {
    ShellProject project;
    project.parameters = {
        {u"Level", true, false, 0.11f},        {u"Gain", false, false, 0.12f},       {u"Level", true, false, 0.13f},
        {u"Level", false, false, 0.14f},       {u"Meter", true, false, 0.15f, true}, {u"Gain", false, false, 0.16f},
        {u"Level", true, false, 0.17f},        {u"Meter", true, false, 0.18f, true}, {u"Amp", true, false, 0.19f},
        {u"Level", false, false, 0.20f, true},
    };
    const struct {
        const char* name;
        float value;
    } earlier[] = {
        {"Amp", 0.19f},   {"Level", 0.11f}, {"Level", 0.13f}, {"Level", 0.17f}, {"Meter", 0.15f},
        {"Meter", 0.18f}, {"Gain", 0.12f},  {"Gain", 0.16f},  {"Level", 0.14f}, {"Level", 0.20f},
    };
    ShellHarness h(project);
    ASSERT_EQ(h.effect->numParams, static_cast<int32_t>(std::size(earlier)));
    for (int32_t i = 0; i < h.effect->numParams; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Text(h, effGetParamName, i), earlier[i].name);
        EXPECT_FLOAT_EQ(h.effect->getParameter(h.effect, i), earlier[i].value);
    }
}

TEST(WbVstParameters, HostChangeOnTheGuiThreadIsAppliedOnceAndNotEchoed) {
    ShellHarness h(ThreeParameters());
    FakeParameter& A = *h.patchManager.parameters[2];
    h.effect->setParameter(h.effect, 0, 0.4f); // the cached value: nothing
    EXPECT_EQ(A.setCalls, 0);
    h.effect->setParameter(h.effect, 0, 0.9f);
    EXPECT_EQ(A.setCalls, 1);
    EXPECT_FLOAT_EQ(A.value, 0.9f);
    EXPECT_FLOAT_EQ(h.effect->getParameter(h.effect, 0), 0.9f);
    EXPECT_EQ(h.host.Count(audioMasterAutomate), 0);
    h.effect->setParameter(h.effect, 7, 0.1f); // out of range: ignored

    // A change made on the panel reaches the host once, as the host call
    // it happened in (here the editor's idle call) returns.
    h.vst->AutomateParameter(0, 0.25f);
    h.vst->AutomateParameter(0, 0.25f);
    h.Dispatch(effEditIdle);
    ASSERT_EQ(h.host.Count(audioMasterAutomate), 1);
    EXPECT_EQ(h.host.Last(audioMasterAutomate)->index, 0);
    EXPECT_FLOAT_EQ(h.host.Last(audioMasterAutomate)->opt, 0.25f);
    h.vst->AutomateParameter(-1, 0.5f);
    // A value the parameter reads from a stored program is not reported.
    A.readingStored = true;
    h.vst->AutomateParameter(0, 0.75f);
    h.Dispatch(effEditIdle);
    EXPECT_EQ(h.host.Count(audioMasterAutomate), 1);
    EXPECT_FLOAT_EQ(h.effect->getParameter(h.effect, 0), 0.75f);
}

// A host thread other than the one that made the instance, between blocks:
// the GUI side takes each value at once (the host reads it back), and the
// DSP side gets them in order at the next block start, and never again.
TEST(WbVstParameters, ChangesFromAnotherThreadReachTheDspSideAtTheNextBlockOnce) {
    ShellHarness h(ThreeParameters());
    // Before the first resume the GUI side alone takes it.
    std::thread([&] { h.effect->setParameter(h.effect, 0, 0.6f); }).join();
    EXPECT_FLOAT_EQ(h.effect->getParameter(h.effect, 0), 0.6f);
    h.Start();
    std::thread([&] {
        h.effect->setParameter(h.effect, 0, 0.6f); // the value it has: nothing
        h.effect->setParameter(h.effect, 0, 0.7f);
        h.effect->setParameter(h.effect, 0, 0.8f);
        h.effect->setParameter(h.effect, 1, 0.1f);
    }).join();
    EXPECT_FLOAT_EQ(h.effect->getParameter(h.effect, 0), 0.8f);
    EXPECT_EQ(h.patchManager.parameters[2]->value, 0.8f);
    RunBlock(h);
    // DSP twins are registered under 1000 + the parameter's position.
    EXPECT_EQ(h.dspParameters[2]->applied, (std::vector<float>{0.7f, 0.8f}));
    EXPECT_EQ(h.dspParameters[0]->applied, std::vector<float>{0.1f});
    RunBlock(h);
    EXPECT_EQ(h.dspParameters[2]->applied.size(), 2u);
}

TEST(WbVstPrograms, GuiThreadChangesSwitchThePatchManagerAtOnce) {
    ShellHarness h;
    h.patchManager.programCalls.clear();
    h.Dispatch(effSetProgram, 0, 3);
    EXPECT_EQ(h.Dispatch(effGetProgram), 3);
    h.Dispatch(effSetProgram, 0, 3);  // the current one: nothing
    h.Dispatch(effSetProgram, 0, 16); // the count: ignored
    h.vst->setProgram(16);
    h.vst->setProgram(-1);
    EXPECT_EQ(h.patchManager.programCalls, std::vector<int32_t>{3});
    EXPECT_EQ(h.Dispatch(effGetProgram), 3);
}

// A program chosen on another host thread, between blocks, is in effect on
// the GUI side when the call returns and reaches the DSP side at the next
// block, once.
TEST(WbVstPrograms, ChangesFromAnotherThreadTakeEffectBeforeTheCallReturns) {
    ShellHarness h;
    std::thread([&] { h.vst->setProgram(5); }).join();
    EXPECT_EQ(h.vst->getProgram(), 5);
    EXPECT_EQ(h.patchManager.current, 5);
    h.patchManager.programCalls.clear();
    h.Start();
    EXPECT_EQ(h.vst->getProgram(), 5);

    std::thread([&] {
        h.vst->setProgram(7);
        h.vst->setProgram(8);
    }).join();
    EXPECT_EQ(h.vst->getProgram(), 8);
    EXPECT_EQ(h.patchManager.programCalls, (std::vector<int32_t>{7, 8}));
    RunBlock(h);
    ASSERT_NE(h.Patch(), nullptr);
    EXPECT_EQ(h.Patch()->programs, (std::vector<int32_t>{7, 8}));
    std::thread([&] { h.vst->setProgram(8); }).join();
    RunBlock(h);
    EXPECT_EQ(h.Patch()->programs.size(), 2u);
}

// A block that starts while a host call is still at work on the GUI side
// (here a bank restore, whose program switch sends a value, then the
// program) takes none of what the call sent: the next block takes all of it.
TEST(WbVstPrograms, ABlockTakesAHostCallsMessagesWholeOrNotAtAll) {
    ShellHarness h(ThreeParameters());
    h.Start();
    RunBlock(h);
    h.vst->setProgram(5);
    void* data = nullptr;
    const auto size = static_cast<int32_t>(h.Dispatch(effGetChunk, 0, 0, &data));
    ASSERT_GT(size, 0);
    const std::vector<uint8_t> bank(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    h.vst->setProgram(0);
    RunBlock(h);
    h.Patch()->programs.clear();
    FakeDspParameter& dspA = *h.dspParameters[2];
    dspA.applied.clear();
    const int32_t handleA = h.patchManager.parameters[2]->handle;
    bool ranBetween = false;
    h.patchManager.duringSetProgram = [&] {
        const float value = 0.125f;
        SendToDsp(h.vst, handleA, FourCharCode("fval"), &value);
        // A block long enough for the engine's periodic service inside it.
        std::thread([&] {
            Channels in(2, std::vector<float>(1024, 0.0f)), out = in;
            h.Process(in, out);
        }).join();
        ranBetween = true;
    };
    std::vector<uint8_t> restored = bank;
    std::thread([&] { h.Dispatch(effSetChunk, 0, static_cast<intptr_t>(restored.size()), restored.data()); }).join();
    h.patchManager.duringSetProgram = nullptr;
    ASSERT_TRUE(ranBetween);
    EXPECT_TRUE(dspA.applied.empty()) << "the block inside the call took the value";
    EXPECT_TRUE(h.Patch()->programs.empty()) << "the block inside the call took the program";
    RunBlock(h);
    EXPECT_EQ(dspA.applied, std::vector<float>{0.125f});
    EXPECT_EQ(h.Patch()->programs, std::vector<int32_t>{5});
}

// Inside a processing call (a host that chooses from its callback) nothing
// waits: the program goes through the engine's ring to the DSP side at the
// next block, and the GUI side follows at its next idle step.
TEST(WbVstPrograms, ChangesInsideAProcessingCallGoThroughTheEngine) {
    ShellHarness h;
    h.Start();
    ASSERT_NE(h.Patch(), nullptr);
    const int32_t before = h.patchManager.current;
    h.patchManager.programCalls.clear();
    std::thread([&] {
        ThreadRoleScope inBlock(ThreadRole::Audio);
        h.vst->setProgram(6);
    }).join();
    EXPECT_EQ(h.vst->getProgram(), 6);
    // The block that made the call plays on as it began: neither side has
    // switched when the call returns.
    EXPECT_TRUE(h.Patch()->programs.empty()) << "the DSP side switched inside the block";
    EXPECT_TRUE(h.patchManager.programCalls.empty()) << "the GUI side switched inside the block";
    EXPECT_EQ(h.patchManager.current, before);
    RunBlock(h);
    EXPECT_EQ(h.Patch()->programs, std::vector<int32_t>{6});
    h.Dispatch(effEditIdle);
    EXPECT_EQ(h.patchManager.current, 6);
}

TEST(WbVstPrograms, NamesAndCopies) {
    ShellHarness h;
    char name[64];
    std::memset(name, 'x', sizeof name);
    h.Dispatch(effGetProgramNameIndexed, 4, 0, name);
    EXPECT_STREQ(name, "Patch   5");
    char longName[] = "A program name of thirty chars";
    h.Dispatch(effSetProgramName, 0, 0, longName);
    h.Dispatch(effGetProgramName, 0, 0, name);
    EXPECT_STREQ(name, "A program name of thirt");
    EXPECT_EQ(name[24], 'x');

    h.patchManager.programValues[0] = {0.5f, 0.25f};
    EXPECT_EQ(h.Dispatch(effCopyProgram, 3), 1);
    h.Dispatch(effGetProgramNameIndexed, 3, 0, name);
    EXPECT_STREQ(name, "(Copy 1) A program name");
    EXPECT_EQ(h.patchManager.programValues[3], (std::vector<float>{0.5f, 0.25f}));
    EXPECT_EQ(h.Dispatch(effBeginSetProgram), 0);
    EXPECT_EQ(h.Dispatch(effEndSetProgram), 0);
}

TEST(WbVstChunks, BankAndProgramRoundTrips) {
    ShellHarness h;
    h.patchManager.programValues[0] = {0.1f};
    h.patchManager.programValues[9] = {0.9f, 0.8f};
    void* data = nullptr;
    const auto bankSize = static_cast<int32_t>(h.Dispatch(effGetChunk, 0, 0, &data));
    ASSERT_GT(bankSize, 0);
    const std::vector<uint8_t> bank(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + bankSize);
    void* program = nullptr;
    const auto programSize = static_cast<int32_t>(h.Dispatch(effGetChunk, 1, 0, &program));
    ASSERT_GT(programSize, 0);
    EXPECT_LT(programSize, bankSize);
    const std::vector<uint8_t> one(static_cast<uint8_t*>(program), static_cast<uint8_t*>(program) + programSize);

    ShellHarness other;
    EXPECT_EQ(other.Dispatch(effSetChunk, 0, bankSize, const_cast<uint8_t*>(bank.data())), 0);
    EXPECT_EQ(other.patchManager.programValues[9], (std::vector<float>{0.9f, 0.8f}));
    other.Dispatch(effSetProgram, 0, 4);
    EXPECT_EQ(other.Dispatch(effSetChunk, 1, programSize, const_cast<uint8_t*>(one.data())), 0);
    EXPECT_EQ(other.patchManager.programValues[4], std::vector<float>{0.1f});
}

TEST(WbVstChunks, ADamagedChunkIsRefusedAndTheStateStays) {
    ShellHarness h;
    h.patchManager.programValues[0] = {0.1f};
    h.patchManager.programValues[100] = {0.3f};
    void* data = nullptr;
    const auto size = static_cast<int32_t>(h.Dispatch(effGetChunk, 0, 0, &data));
    std::vector<uint8_t> damaged(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    // Program 0 now reads 0.5, then the record ends early.
    ASSERT_GT(damaged.size(), 16u);
    damaged[12] = 0x00;
    damaged[13] = 0x00;
    damaged[14] = 0x00;
    damaged[15] = 0x3f;
    damaged.resize(damaged.size() / 2);
    MessageBoxCapture boxes;
    EXPECT_EQ(h.Dispatch(effSetChunk, 0, static_cast<intptr_t>(damaged.size()), damaged.data()), 0);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_NE(boxes.Texts()[0].find(u"damaged"), std::u16string::npos);
    EXPECT_EQ(h.patchManager.programValues[0], std::vector<float>{0.1f});
    EXPECT_EQ(h.patchManager.programValues[100], std::vector<float>{0.3f});
}

// A "Multistage Env" edited in the plug-in keeps its shapes in the host's
// session: the bank chunk carries every program's segment text, a program
// chunk the current one, and a chunk of the program record alone (an older
// session) leaves the shapes as they are.
ShellProject EnvelopeProject() {
    ShellProject project;
    project.buildRoot = [](CContainer& root) {
        CUG* envelope = ModuleRegistry::Instance().CreateDocumentObject(CString(u"Multistage Env"));
        root.AddWire(envelope);
        envelope->Init(false);
        // The handle a project's archive gives it, the same in every session.
        HandleRegistry& handles = root.GetDocument()->GetHandleRegistry();
        handles.Unregister(envelope);
        envelope->SetHandle(4242);
        handles.Register(envelope);
    };
    return project;
}

Ctl_Env_Edit* EnvelopeOf(ShellHarness& h) {
    for (CDocOb* child : h.Root()->Children())
        if (auto* envelope = dynamic_cast<Ctl_Env_Edit*>(child))
            return envelope;
    return nullptr;
}

std::vector<uint8_t> Chunk(ShellHarness& h, bool program) {
    void* data = nullptr;
    const auto size = static_cast<int32_t>(h.Dispatch(effGetChunk, program ? 1 : 0, 0, &data));
    return std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

TEST(WbVstChunks, EnvelopeShapesTravelInTheChunks) {
    const CString shape = u"(0.200000,0.500000)S(0.500000,0.500000)(2.000000,0.000000)";
    const CString other = u"(0.300000,1.000000)(0.600000,0.000000)";
    std::vector<uint8_t> bank, program, recordOnly;
    {
        ShellHarness h(EnvelopeProject());
        Ctl_Env_Edit* envelope = EnvelopeOf(h);
        ASSERT_NE(envelope, nullptr);
        recordOnly = Chunk(h, false);
        envelope->SetValueText(0, shape);
        envelope->SetValueText(1, other);
        bank = Chunk(h, false);
        program = Chunk(h, true);
        EXPECT_GT(bank.size(), recordOnly.size());
    }
    ShellHarness h(EnvelopeProject());
    Ctl_Env_Edit* envelope = EnvelopeOf(h);
    ASSERT_NE(envelope, nullptr);
    const CString initial = envelope->GetValueText(0);
    EXPECT_EQ(h.Dispatch(effSetChunk, 0, static_cast<intptr_t>(recordOnly.size()), recordOnly.data()), 0);
    EXPECT_EQ(envelope->GetValueText(0), initial);

    EXPECT_EQ(h.Dispatch(effSetChunk, 0, static_cast<intptr_t>(bank.size()), bank.data()), 0);
    EXPECT_EQ(envelope->GetValueText(0), shape);
    EXPECT_EQ(envelope->Segments().size(), 3u) << "the current program's shape is in force";
    EXPECT_EQ(envelope->SustainIndex(), 1);
    if (envelope->IsStoredPerProgram()) {
        EXPECT_EQ(envelope->GetValueText(1), other);
    }

    // A program chunk sets the current program's shape only.
    envelope->SetValueText(0, other);
    EXPECT_EQ(h.Dispatch(effSetChunk, 1, static_cast<intptr_t>(program.size()), program.data()), 0);
    EXPECT_EQ(envelope->GetValueText(0), shape);
}

} // namespace
