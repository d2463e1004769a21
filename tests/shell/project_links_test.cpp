// Projects whose two-way links disagree (each side of a link is stored in
// its own record) are refused with the loader's message, and nothing crashes
// at load or close; graph shapes that a valid project can hold end (a loop of
// IO plugs around a pass-through sub-container gives the feedback message,
// a project that takes every handle is refused). All through the plug-in's
// binary interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "platform/vst2/vst2_interface.h"
#include "platform/win/message_box.h"
#include "shell/cwirebloom_doc_vst.h"
#include "shell/vst_entry.h"
#include "shell/wb_vst.h"
#include "tests/shell/pass_through_project.h"
#include "tests/shell/shell_fixture.h"

namespace {

AEffect* OpenProject(const std::vector<BYTE>& bytes) {
    WbVstOptions options;
    options.libraryPath = "/nonexistent/links.so";
    options.loader = [&bytes](CWirebloomDocVST& document, const std::string&) {
        return document.LoadProjectBytes(bytes.data(), bytes.size(), CString(u"links"));
    };
    return CreateWirebloomEffect(&FakeHost::Callback, &options);
}

intptr_t Dispatch(AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                  float opt = 0.0f) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

// Resumes, renders a block, writes its chunk and closes.
void RunAndClose(AEffect* effect) {
    Dispatch(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    Dispatch(effect, effSetBlockSize, 0, 64);
    Dispatch(effect, effMainsChanged, 0, 1);
    std::vector<float> in(64, 0.25f), out(64, 0.0f);
    float* inputs[] = {in.data()};
    float* outputs[] = {out.data()};
    if (effect->numInputs >= 1 && effect->numOutputs >= 1)
        effect->processReplacing(effect, inputs, outputs, 64);
    void* chunk = nullptr;
    Dispatch(effect, effGetChunk, 0, 0, &chunk);
    Dispatch(effect, effClose);
}

class ProjectLinks : public ::testing::Test {
protected:
    void SetUp() override { EnsureShellRegistrations(); }
    FakeHost host;
};

TEST_F(ProjectLinks, LinksThatAgreeFromBothSidesLoadRunAndClose) {
    MessageBoxCapture boxes;
    AEffect* effect = OpenProject(PassThroughProjectBytes());
    ASSERT_NE(effect, nullptr);
    RunAndClose(effect);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(ProjectLinks, LinksThatDisagreeAreRefusedWithTheLoadersMessage) {
    for (const PassThroughShape shape :
         {PassThroughShape::OneWayPartner, PassThroughShape::CrossedPartner, PassThroughShape::SelfWire,
          PassThroughShape::WireListedTwice, PassThroughShape::ForeignParameter}) {
        SCOPED_TRACE(static_cast<int>(shape));
        MessageBoxCapture boxes;
        AEffect* effect = OpenProject(PassThroughProjectBytes(shape));
        EXPECT_EQ(effect, nullptr);
        if (effect != nullptr)
            RunAndClose(effect);
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_EQ(boxes.Texts()[0].rfind(u"links: The project data is damaged and cannot be loaded.", 0), 0u)
            << CString(boxes.Texts()[0]).ToUtf8();
    }
}

// Wired output to input around a sub-container that passes its input
// through: a loop of IO plugs with nothing in between.
TEST_F(ProjectLinks, ALoopAroundAPassThroughSubContainerGivesTheFeedbackMessage) {
    MessageBoxCapture boxes;
    AEffect* effect = OpenProject(PassThroughProjectBytes(PassThroughShape::FeedbackAroundThru));
    ASSERT_NE(effect, nullptr);
    RunAndClose(effect);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(CString(boxes.Texts()[0]).ToUtf8(),
              "This patch contains a FEEDBACK path (highlighed in red), Please "
              "remove.\n Pass Through.Thru -> Pass Through.Thru");
}

TEST_F(ProjectLinks, AProjectThatTakesEveryHandleIsRefusedWithTheLoadersMessage) {
    MessageBoxCapture boxes;
    EXPECT_EQ(OpenProject(PassThroughProjectBytes(PassThroughShape::EveryHandleTaken)), nullptr);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(CString(boxes.Texts()[0]).ToUtf8(),
              "links: The project data is damaged and cannot be loaded. (every handle is taken)");
}

// A plug's stored own index is what the engine binds the plug by: one that
// names no pin of the module, or another pin, would leave the oscillator
// without its input and crash its first block. Such a project is refused;
// the pin's own index loads and plays.
TEST_F(ProjectLinks, AnOwnPlugIndexThatNamesNoPinOfItsOwnIsRefused) {
    struct Case {
        int32_t index;
        bool loads;
    };
    const Case cases[] = {
        {0, true},
        {-1, false},
        {10, false},
        {9999, false},
        {INT32_MIN, false},
        {INT32_MAX, false},
        {1, false} /* "Pulse Width" */,
        {3, false} /* "Audio Out" */,
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        MessageBoxCapture boxes;
        AEffect* effect = OpenProject(OscillatorProjectBytes(c.index));
        if (!c.loads) {
            EXPECT_EQ(effect, nullptr);
            if (effect != nullptr)
                RunAndClose(effect);
            ASSERT_EQ(boxes.Texts().size(), 1u);
            EXPECT_EQ(boxes.Texts()[0].rfind(u"links: The project data is damaged and cannot be loaded.", 0), 0u)
                << CString(boxes.Texts()[0]).ToUtf8();
            continue;
        }
        ASSERT_NE(effect, nullptr);
        Dispatch(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
        Dispatch(effect, effSetBlockSize, 0, 64);
        Dispatch(effect, effMainsChanged, 0, 1);
        std::vector<float> in(64, 0.0f), out(64, 0.0f);
        float* inputs[] = {in.data()};
        float* outputs[] = {out.data()};
        float peak = 0.0f;
        for (int block = 0; block < 8; ++block) {
            effect->processReplacing(effect, inputs, outputs, 64);
            for (float x : out)
                peak = std::max(peak, std::abs(x));
        }
        EXPECT_GT(peak, 0.1f); // the oscillator plays into the output
        Dispatch(effect, effClose);
        EXPECT_TRUE(boxes.Texts().empty());
    }
}

} // namespace
