// The effect over a real patch manager: its parameters as host parameters,
// program names and copies, and chunks through the manager's program record.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/win/message_box.h"
#include "shell/wb_vst.h"
#include "tests/parameters/parameter_fixtures.h"
#include "tests/shell/shell_fixture.h"

namespace {

// Drives the effect through its dispatcher and parameter calls over a real CPatchManager and
// checks that host and manager see the same parameters, programs and chunks. The tests declare the
// manager before the ShellHarness, so the effect goes first and its pointer to the manager stays
// valid. Host calls carry a program number or chunk size in the value argument, while the index
// picks a parameter, a copy's destination, or bank (0) against single program (1). Changes made on
// the panel or on another thread are followed by an idle call before the other side is checked.
struct RealManager : ManagerFixture {
    RealManager() {
        // The parameters made with 0x1000000 are the ones listed to the host; the one with 0x20000
        // between them is not, so the tests can tell creation order from host index.
        first = Create<PatchParameterFloat>(6, 0x1000000, u"0.5");
        hidden = Create<PatchParameterFloat>(6, 0x20000);
        second = Create<PatchParameterFloat>(6, 0x1000000, u"0.25");
    }
    PatchParameterFloat* first;
    PatchParameterFloat* hidden;
    PatchParameterFloat* second;
};

// Stores just the address, so the manager must outlive each harness built from the returned
// project.
ShellProject Over(CPatchManager& manager) {
    ShellProject project;
    project.manager = &manager;
    return project;
}

TEST(PatchManagerLinks, ParametersProgramsAndNames) {
    RealManager f;
    ShellHarness h(Over(f.manager));
    const auto listed = f.manager.BuildVstParameterList();
    ASSERT_EQ(h.effect->numParams, static_cast<int32_t>(listed.size()));
    ASSERT_EQ(h.effect->numParams, 2);
    char name[64];
    h.Dispatch(effGetParamName, 0, 0, name);
    EXPECT_STREQ(name, "P1");
    EXPECT_EQ(f.first->GetHostIndex(), 0);
    EXPECT_EQ(f.second->GetHostIndex(), 1);
    EXPECT_EQ(f.hidden->GetHostIndex(), -1);
    // Host index 1 is `second`, the third parameter created: a hidden parameter uses up no host
    // index.
    EXPECT_FLOAT_EQ(h.effect->getParameter(h.effect, 1), f.second->GetNormalised());

    h.effect->setParameter(h.effect, 1, 0.75f);
    EXPECT_FLOAT_EQ(f.second->GetNormalised(), 0.75f);
    char display[64];
    h.Dispatch(effGetParamDisplay, 1, 0, display);
    // The host gets its text as UTF-8, so it is converted before it is compared with the manager's
    // text.
    EXPECT_EQ(CString::FromUtf8(display), f.second->ValueText());

    h.Dispatch(effSetProgram, 0, 2);
    EXPECT_EQ(f.manager.GetCurrentProgram(), 2);
    char programName[] = "Lead";
    h.Dispatch(effSetProgramName, 0, 0, programName);
    EXPECT_EQ(f.manager.GetProgramName(2), CString(u"Lead"));
    // The index names the destination and the source is the current program: program 2, "Lead",
    // lands in 5 under a prefixed name.
    EXPECT_EQ(h.Dispatch(effCopyProgram, 5), 1);
    EXPECT_EQ(f.manager.GetProgramName(5), CString(u"(Copy 1) Lead"));
    EXPECT_FLOAT_EQ(f.second->GetValue(5), f.second->GetValue(2));
}

TEST(PatchManagerLinks, ChunksRoundTripAndADamagedOneChangesNothing) {
    RealManager f;
    ShellHarness h(Over(f.manager));
    // Values go into two different programs, 0 and 9, so a chunk holding a single program could
    // not restore both.
    f.first->SetValue(0, 0.125f);
    f.second->SetValue(9, 0.875f);
    void* data = nullptr;
    const auto size = static_cast<int32_t>(h.Dispatch(effGetChunk, 0, 0, &data));
    ASSERT_GT(size, 0);
    // Copied at once, because the buffer belongs to the effect and the next effGetChunk may reuse
    // it.
    std::vector<uint8_t> bank(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    void* again = nullptr;
    h.Dispatch(effGetChunk, 0, 0, &again);
    // Nothing changed between the two calls, so saving must give the same bytes again.
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(again), static_cast<uint8_t*>(again) + size), bank);

    // Cleared first, so the values checked below can only come from the chunk.
    f.first->SetValue(0, 0.0f);
    f.second->SetValue(9, 0.0f);
    EXPECT_EQ(h.Dispatch(effSetChunk, 0, size, bank.data()), 0);
    EXPECT_FLOAT_EQ(f.first->GetValue(0), 0.125f);
    EXPECT_FLOAT_EQ(f.second->GetValue(9), 0.875f);

    // Cuts near the start, in the middle and 3 bytes before the end, to stop the load at different
    // depths.
    for (const size_t cut : {size_t{3}, bank.size() / 2, bank.size() - 3}) {
        std::vector<uint8_t> damaged(bank.begin(), bank.begin() + static_cast<std::ptrdiff_t>(cut));
        // 0.5 differs from the 0.125 stored in the bank, so a load that applied part of a damaged
        // chunk would show here.
        f.first->SetValue(0, 0.5f);
        MessageBoxCapture boxes;
        // The result is 0 for a good chunk as well, so failure shows only in the message box and
        // the untouched values.
        EXPECT_EQ(h.Dispatch(effSetChunk, 0, static_cast<intptr_t>(damaged.size()), damaged.data()), 0);
        EXPECT_FALSE(boxes.Texts().empty()) << cut;
        EXPECT_FLOAT_EQ(f.first->GetValue(0), 0.5f) << cut;
        EXPECT_FLOAT_EQ(f.second->GetValue(9), 0.875f) << cut;
    }
}

} // namespace

namespace {

TEST(PatchManagerLinks, TheEffectAnswersAManagerThatHasNoHost) {
    EnsureParameterClasses();
    CPatchManager manager;
    ModuleParameterInfo info;
    info.id = 1;
    info.datatype = 6;
    info.name = u"Cutoff";
    info.defaultText = u"0.5";
    auto* cutoff = dynamic_cast<PatchParameterFloat*>(manager.CreateParameterFromInfo(nullptr, info));
    ASSERT_NE(cutoff, nullptr);
    {
        ShellHarness h(Over(manager));
        ASSERT_NE(manager.GetHost(), nullptr);
        EXPECT_EQ(manager.GetHost()->GetDspQueue(), nullptr); // no engine yet
        // A change on the panel reaches the host once; the host's own change
        // is not sent back.
        cutoff->SetNormalised(0.8f);
        h.Dispatch(effEditIdle);
        ASSERT_EQ(h.host.Count(audioMasterAutomate), 1);
        EXPECT_EQ(h.host.Last(audioMasterAutomate)->index, 0);
        EXPECT_FLOAT_EQ(h.host.Last(audioMasterAutomate)->opt, 0.8f);
        h.effect->setParameter(h.effect, 0, 0.3f);
        EXPECT_FLOAT_EQ(cutoff->GetNormalised(), 0.3f);
        EXPECT_EQ(h.host.Count(audioMasterAutomate), 1);
        // A program switched on the GUI side is the one the host reads.
        const int32_t displays = h.host.Count(audioMasterUpdateDisplay);
        manager.SetProgram(4);
        EXPECT_EQ(h.Dispatch(effGetProgram), 4);
        // Compared with a count taken just before SetProgram, since earlier steps may have caused
        // updates too.
        EXPECT_GT(h.host.Count(audioMasterUpdateDisplay), displays);
        h.Start();
        EXPECT_EQ(manager.GetHost()->GetDspQueue(), &h.vst->Application().GetEngine()->GuiToDspQueue());
    }
    // The harness ended with the block above; the manager outlives it and must not keep a pointer
    // to its host.
    EXPECT_EQ(manager.GetHost(), nullptr);
}

} // namespace

namespace {

TEST(PatchManagerLinks, OneProgramChunkRoundTripsIntoTheCurrentProgram) {
    RealManager f;
    ShellHarness h(Over(f.manager));
    h.Dispatch(effSetProgram, 0, 3);
    ASSERT_EQ(f.manager.GetCurrentProgram(), 3);
    f.first->SetValue(3, 0.125f);
    f.second->SetValue(3, 0.625f);
    // Program 4 is the control: its 0.375 must not travel in program 3's chunk, so after the reset
    // to 0 it has to stay 0.
    f.second->SetValue(4, 0.375f);
    void* data = nullptr;
    const auto size = static_cast<int32_t>(h.Dispatch(effGetChunk, 1, 0, &data));
    ASSERT_GT(size, 0);
    std::vector<uint8_t> program(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    void* bank = nullptr;
    EXPECT_GT(h.Dispatch(effGetChunk, 0, 0, &bank), size) << "one program is less than the bank";

    f.first->SetValue(3, 0.0f);
    f.second->SetValue(3, 0.0f);
    f.second->SetValue(4, 0.0f);
    // Index 1 loads into the current program, which is still 3.
    EXPECT_EQ(h.Dispatch(effSetChunk, 1, size, program.data()), 0);
    EXPECT_FLOAT_EQ(f.first->GetValue(3), 0.125f);
    EXPECT_FLOAT_EQ(f.second->GetValue(3), 0.625f);
    EXPECT_FLOAT_EQ(f.second->GetValue(4), 0.0f) << "another program is not touched";
}

} // namespace

namespace {

// Returns a copy of the current program's chunk, so results from before and after a switch can be
// compared.
std::vector<uint8_t> PresetChunk(ShellHarness& h) {
    void* data = nullptr;
    const auto size = static_cast<int32_t>(h.Dispatch(effGetChunk, 1, 0, &data));
    return std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// A program chosen on another host thread: the host reads it back at once,
// and the parameters and the chunk follow it by the next idle call, with and
// without a running engine.
TEST(PatchManagerLinks, AProgramChosenOnAnotherThreadIsSeenAtOnceAndTheValuesFollowByTheNextIdle) {
    // A manager without a host of its own reports to the effect.
    EnsureParameterClasses();
    CPatchManager manager;
    for (const char16_t* name : {u"Cutoff", u"Resonance"}) {
        ModuleParameterInfo info;
        // The first letter serves as id, 67 for "Cutoff" and 82 for "Resonance", which keeps the
        // two distinct.
        info.id = name[0];
        info.datatype = 6;
        info.name = name;
        info.defaultText = u"0.5";
        ASSERT_NE(manager.CreateParameterFromInfo(nullptr, info), nullptr);
    }
    ShellHarness h(Over(manager));
    ASSERT_EQ(h.effect->numParams, 2);
    // Gives each program its own pair: 0.3 and 0.15 in program 2, 0.6 and 0.3 in 5, 0.1 and 0.05
    // in 0.
    for (const int32_t program : {2, 5, 0}) {
        h.Dispatch(effSetProgram, 0, program);
        h.effect->setParameter(h.effect, 0, 0.1f * static_cast<float>(program + 1));
        h.effect->setParameter(h.effect, 1, 0.05f * static_cast<float>(program + 1));
    }
    // What the host reads with each program switched on the GUI thread.
    auto values = [&] {
        return std::vector<float>{h.effect->getParameter(h.effect, 0), h.effect->getParameter(h.effect, 1)};
    };
    h.Dispatch(effSetProgram, 0, 5);
    const std::vector<float> fifthValues = values();
    h.Dispatch(effSetProgram, 0, 2);
    const std::vector<uint8_t> second = PresetChunk(h);
    const std::vector<float> secondValues = values();
    // Back to program 0, so that the thread's switch to 2 is a real change. The checks below make
    // sure the programs differ; otherwise the later comparisons would prove nothing.
    h.Dispatch(effSetProgram, 0, 0);
    ASSERT_NE(PresetChunk(h), second);
    ASSERT_NE(values(), secondValues);
    ASSERT_NE(fifthValues, secondValues);

    std::thread([&] {
        h.Dispatch(effSetProgram, 0, 2);
        EXPECT_EQ(h.Dispatch(effGetProgram), 2);
    }).join();
    // No idle call has run yet; the manager and the values are checked only after the one below.
    EXPECT_EQ(h.Dispatch(effGetProgram), 2);
    h.Dispatch(effIdle);
    EXPECT_EQ(manager.GetCurrentProgram(), 2);
    EXPECT_EQ(values(), secondValues);
    EXPECT_EQ(PresetChunk(h), second);
    EXPECT_EQ(h.Dispatch(effGetProgram), 2);

    // With an engine the DSP side switches at the next block as well; the
    // echo of its switch changes nothing more.
    h.Start();
    // Two switches with no block or idle call between them: the last one, 5, must win, and 0 must
    // not come back later.
    std::thread([&] {
        h.Dispatch(effSetProgram, 0, 0);
        h.Dispatch(effSetProgram, 0, 5);
    }).join();
    EXPECT_EQ(h.Dispatch(effGetProgram), 5);
    std::vector<std::vector<float>> in(2, std::vector<float>(64)), out(2, std::vector<float>(64));
    // The block lets the DSP side take the switch before the idle calls run, so its echo is
    // covered by the checks below.
    h.Process(in, out);
    h.Dispatch(effEditIdle);
    h.Dispatch(effIdle);
    EXPECT_EQ(manager.GetCurrentProgram(), 5);
    EXPECT_EQ(h.Dispatch(effGetProgram), 5);
    EXPECT_EQ(values(), fifthValues);
}

} // namespace
