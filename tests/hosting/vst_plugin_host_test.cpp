// The loader of hosted VST 2 plug-ins and the host callback it offers them,
// against the fixture plug-in in its well-behaved and misbehaving forms.
#include "hosting/vst_plugin_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "gui/gui_side_lock.h"
#include "tests/hosting/hosting_test_support.h"
#include "platform/win/message_box.h"
#include "testing/thread_roles.h"
#include "tests/hosting/vst_test_support.h"

using namespace vst_test;

namespace {

// An owner that records what the plug-in's host calls reached.
class RecordingOwner : public VST_HostApp {
public:
    void StartIdle() override { ++idleStarts; }
    void StopIdle() override { ++idleStops; }
    void ProcessEvents(const VstEvents*) override { ++eventBlocks; }
    VstTimeInfo* GetTime(int32_t) override { return &time; }
    int32_t GetSampleRate() override { return 48000; }
    int32_t GetBlockSize() override { return 96; }
    int32_t OpenFileSelector(bool, const CString&, CString&) override {
        ++fileSelectors;
        return 1;
    }
    void Automate(int32_t index, float value) override {
        lastIndex = index;
        lastValue = value;
    }

    int idleStarts = 0;
    int idleStops = 0;
    int eventBlocks = 0;
    int fileSelectors = 0;
    int32_t lastIndex = -1;
    float lastValue = 0.0f;
    VstTimeInfo time{};
};

std::u16string Text(const char* pattern, const CString& path) {
    std::u16string text(CString::FromUtf8(pattern).View());
    const size_t at = text.find(u"%s");
    return text.substr(0, at) + std::u16string(path.View()) + text.substr(at + 2);
}

} // namespace

// Inside `main` the plug-in already reaches its host: version 2200, the
// vendor and product texts, tempo, language, the owner's rate and block size
// and the folder of its library; every capability answers 0.
TEST(VstPluginHost, AnswersThePluginFromInsideMain) {
    const CString path = PlaceFixture(WB_VST_CHUNKS_FIXTURE, "host_answers.dll");
    RecordingOwner owner;
    VstPluginHost host(&owner);
    ASSERT_EQ(host.Load(path), 0);
    FixtureState state(path);
    EXPECT_EQ(state->hostVersion, 2200);
    EXPECT_STREQ(state->vendor, "Tarvelin");
    EXPECT_STREQ(state->product, "Wirebloom");
    EXPECT_EQ(state->canDo, 0);
    EXPECT_EQ(state->tempoAt, 1200000);
    EXPECT_EQ(state->language, 1);
    EXPECT_EQ(state->sampleRateAnswer, 48000);
    EXPECT_EQ(state->blockSizeAnswer, 96);
    EXPECT_EQ(std::string(state->directory), hosting_test::Folder().string());
    EXPECT_EQ(state->opened, 1);

    EXPECT_TRUE(host.IsLoaded());
    EXPECT_EQ(host.GetNumInputs(), 2);
    EXPECT_EQ(host.GetNumOutputs(), 2);
    EXPECT_EQ(host.GetNumPrograms(), 4);
    EXPECT_EQ(host.GetNumParameters(), 4);
    EXPECT_TRUE(host.ProgramsAreChunks());
    EXPECT_TRUE(host.CanReplacing());
    EXPECT_FALSE(host.HasEditor());
    EXPECT_EQ(host.GetEffectName(), CString(u"Fixture Gain"));
    EXPECT_EQ(host.GetParameterName(0), CString(u"Gain"));
    EXPECT_EQ(host.GetParameterName(3), CString(u"invalid index"));
    EXPECT_EQ(host.GetProgramName(2), CString(u"Prog C"));
    EXPECT_EQ(host.GetProgramName(4), CString());
    EXPECT_EQ(host.GetProgram(), 0);
    EXPECT_TRUE(host.CanDo(CString(u"receiveVstMidiEvent")));
    EXPECT_FALSE(host.CanDo(CString(u"offline")));
    const VstEditorRect rect = host.GetEditorRect();
    EXPECT_EQ(rect.right, 20);
    EXPECT_EQ(rect.bottom, 20);

    host.Unload();
    EXPECT_FALSE(host.IsLoaded());
    EXPECT_EQ(state->closed, 1);
    EXPECT_EQ(host.GetNumInputs(), 0);
    EXPECT_EQ(host.GetProgramName(0), CString());
}

TEST(VstPluginHost, HostCallbackTable) {
    RecordingOwner owner;
    VstPluginHost host(&owner);
    struct Case {
        int32_t opcode;
        intptr_t answer;
    };
    const Case cases[] = {{audioMasterVersion, 2200},
                          {audioMasterCurrentId, 0},
                          {audioMasterWantMidi, 1},
                          {audioMasterSetTime, 1},
                          {audioMasterTempoAt, 1200000},
                          {audioMasterGetNumAutomatableParameters, 0},
                          {audioMasterGetParameterQuantization, 1},
                          {audioMasterGetSampleRate, 48000},
                          {audioMasterGetBlockSize, 96},
                          {audioMasterGetInputLatency, 0},
                          {audioMasterGetVendorVersion, 1},
                          {audioMasterGetLanguage, 1},
                          {audioMasterCanDo, 0},
                          {50, 0},
                          {-1, 0}};
    char canDo[] = "sendVstMidiEvent";
    for (const Case& c : cases)
        EXPECT_EQ(host.HostCallback(c.opcode, 0, 0, canDo, 0.0f), c.answer) << "opcode " << c.opcode;

    EXPECT_EQ(host.HostCallback(audioMasterGetTime, 0, 0, nullptr, 0.0f), reinterpret_cast<intptr_t>(&owner.time));
    host.HostCallback(audioMasterAutomate, 3, 0, nullptr, 0.75f);
    EXPECT_EQ(owner.lastIndex, 3);
    EXPECT_EQ(owner.lastValue, 0.75f);
    host.HostCallback(audioMasterNeedIdle, 0, 0, nullptr, 0.0f);
    host.HostCallback(audioMasterIdle, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(owner.idleStarts, 2);
    // Texts towards the plug-in end inside the buffer.
    char vendor[64];
    std::memset(vendor, 'x', sizeof vendor);
    host.HostCallback(audioMasterGetVendorString, 0, 0, vendor, 0.0f);
    EXPECT_STREQ(vendor, "Tarvelin");
    // Without an effect every operation answers its neutral value.
    EXPECT_EQ(host.GetChunk(reinterpret_cast<void**>(vendor), true), 0);
    EXPECT_EQ(host.GetEffectName(), CString());
    EXPECT_EQ(host.GetUniqueId(), 0);
}

// The entry point is `VSTPluginMain` when the library exports it, else `main`.
TEST(VstPluginHost, EntryPointVstPluginMainThenMain) {
    struct Case {
        const char* fixture;
        const char* name;
        int32_t entryPoint;
    };
    for (const Case& c :
         {Case{WB_VST_LINUXMAIN_FIXTURE, "entry_linux.dll", 1}, Case{WB_VST_BOTHMAINS_FIXTURE, "entry_both.dll", 1},
          Case{WB_VST_CHUNKS_FIXTURE, "entry_main.dll", 2}}) {
        const CString path = PlaceFixture(c.fixture, c.name);
        MessageBoxCapture capture;
        RecordingOwner owner;
        VstPluginHost host(&owner);
        ASSERT_EQ(host.Load(path), 0) << c.name;
        EXPECT_TRUE(capture.Texts().empty()) << c.name;
        FixtureState state(path);
        EXPECT_EQ(state->entryPoint, c.entryPoint) << c.name;
        EXPECT_EQ(state->hostVersion, 2200) << c.name;
        EXPECT_EQ(host.GetEffectName(), CString(u"Fixture Gain")) << c.name;
    }
}

// audioMasterOpenFileSelector is refused before any dialog shows: the
// owner's file dialog never opens and the record is left alone.
TEST(VstPluginHost, FileSelectorRequestIsRefusedWithoutADialog) {
    RecordingOwner owner;
    VstPluginHost host(&owner);
    unsigned char record[1216];
    std::memset(record, 0xAB, sizeof record);
    EXPECT_EQ(host.HostCallback(audioMasterOpenFileSelector, 0, 0, record, 0.0f), 0);
    EXPECT_EQ(host.HostCallback(audioMasterCloseFileSelector, 0, 0, record, 0.0f), 0);
    EXPECT_EQ(owner.fileSelectors, 0);
    for (unsigned char byte : record)
        ASSERT_EQ(byte, 0xAB);
}

// Every refused library leaves the host unloaded with the stated message.
TEST(VstPluginHost, RefusedLibrariesShowTheirMessage) {
    const CString missing = FolderPath("no_such_plugin.dll");
    const CString plain = CString::FromUtf8(WB_PLAIN_FIXTURE);
    const CString null = PlaceFixture(WB_VST_NULL_FIXTURE, "null_effect.dll");
    const CString magic = PlaceFixture(WB_VST_MAGIC_FIXTURE, "bad_magic.dll");
    const CString absurd = PlaceFixture(WB_VST_ABSURD_FIXTURE, "absurd.dll");
    struct Case {
        CString path;
        std::u16string expected; // the text, or its start when `prefix`
        bool prefix;
    };
    const Case cases[] = {
        {missing, u"Can't load VST Plugin(", true},
        {CString(u"relative/plugin.so"), u"Can't load VST Plugin(not an absolute path). (relative/plugin.so).", false},
        {plain, Text("Can't open VST Plugin. (Plugin Entrypoint call failed). (%s).", plain), false},
        {null, Text("Can't open VST Plugin. (not a vst plugin). (%s).", null), false},
        {magic, Text("Can't open VST Plugin. (not a vst plugin). (%s).", magic), false},
        {absurd, Text("Can't open VST Plugin. (absurd channel, parameter or program count). (%s).", absurd), false},
    };
    for (const Case& c : cases) {
        MessageBoxCapture capture;
        RecordingOwner owner;
        VstPluginHost host(&owner);
        EXPECT_EQ(host.Load(c.path), 1) << c.path.ToUtf8();
        EXPECT_FALSE(host.IsLoaded());
        EXPECT_EQ(host.GetLibraryPath(), CString());
        ASSERT_EQ(capture.Texts().size(), 1u) << c.path.ToUtf8();
        const std::u16string text = capture.Texts()[0];
        if (c.prefix)
            EXPECT_EQ(text.substr(0, c.expected.size()), c.expected);
        else
            EXPECT_EQ(text, c.expected);
        // Kept for the panel, until a load works.
        EXPECT_EQ(host.GetLoadError(), CString(text.c_str()));
        ASSERT_EQ(host.Load(PlaceFixture(WB_VST_PLAIN_FIXTURE, "after_refusal.dll")), 0);
        EXPECT_EQ(host.GetLoadError(), CString());
    }
    // A load its owner refuses before any library is opened: unloaded, the
    // message shown and kept the same way.
    MessageBoxCapture capture;
    RecordingOwner owner;
    VstPluginHost host(&owner);
    ASSERT_EQ(host.Load(PlaceFixture(WB_VST_PLAIN_FIXTURE, "before_refusal.dll")), 0);
    EXPECT_EQ(host.RefuseLoad(CString(u"not here")), 1);
    EXPECT_FALSE(host.IsLoaded());
    EXPECT_EQ(host.GetLibraryPath(), CString());
    EXPECT_EQ(host.GetLoadError(), CString(u"not here"));
    ASSERT_EQ(capture.Texts().size(), 1u);
    EXPECT_EQ(capture.Texts()[0], u"not here");
}

// A plug-in that throws from a call is stopped with one message; one that
// answers with a null chunk of absurd size, or with over-long texts, is read
// within bounds. A throw met on the thread that runs blocks leaves its message
// to the GUI side, also when a host call there holds the GUI side: the owner
// is asked for an idle call, and the next idle shows it.
TEST(VstPluginHost, MisbehavingPluginsAreContained) {
    enum class Caller { GuiSide, AudioThread, AudioThreadHoldingGuiSide };
    for (const Caller caller : {Caller::GuiSide, Caller::AudioThread, Caller::AudioThreadHoldingGuiSide}) {
        const bool deferred = caller != Caller::GuiSide;
        const CString path = PlaceFixture(WB_VST_THROWING_FIXTURE, "throwing.dll");
        RecordingOwner owner;
        VstPluginHost host(&owner);
        ASSERT_EQ(host.Load(path), 0);
        MessageBoxCapture capture;
        const int idleStarts = owner.idleStarts;
        void* data = nullptr;
        const auto getChunk = [&] { return host.GetChunk(&data, false); };
        int32_t size = -1;
        if (caller == Caller::AudioThreadHoldingGuiSide) {
            // A host that asks for the chunk from its processing thread.
            std::thread([&] {
                GuiSideLock::MarkAudioThread();
                SharedGuiLock lock;
                ASSERT_TRUE(lock.Owns());
                size = getChunk();
            }).join();
        } else {
            size = InThreadRole(caller == Caller::AudioThread ? ThreadRole::Audio : ThreadRole::Gui, getChunk);
        }
        const int c = static_cast<int>(caller);
        EXPECT_EQ(size, 0) << c;
        EXPECT_EQ(data, nullptr);
        EXPECT_TRUE(host.IsFaulted());
        EXPECT_EQ(host.Effect(), nullptr);
        EXPECT_EQ(capture.Texts().size(), deferred ? 0u : 1u) << c;
        EXPECT_EQ(owner.idleStarts, idleStarts + (deferred ? 1 : 0)) << c;
        OnGuiSide([&] {
            EXPECT_EQ(host.GetProgram(), 0);
            host.Idle();
            host.Idle();
        });
        ASSERT_EQ(capture.Texts().size(), 1u) << c;
        EXPECT_EQ(capture.Texts()[0], Text("VST Plugin(%s) failed and was stopped.", path));
    }
    {
        const CString path = PlaceFixture(WB_VST_LIAR_FIXTURE, "liar.dll");
        RecordingOwner owner;
        VstPluginHost host(&owner);
        ASSERT_EQ(host.Load(path), 0);
        void* data = reinterpret_cast<void*>(1);
        EXPECT_EQ(host.GetChunk(&data, true), 0);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(host.GetCurrentProgramName().GetLength(), 99);
        EXPECT_EQ(host.GetParameterName(0), CString(u"ABCDEFGHIJKLMNOPQRST"));
        EXPECT_EQ(host.GetParameterName(1), CString(u"Level"));
        EXPECT_FALSE(host.IsFaulted());
    }
}

// The plug-in quirks the host knows by name, unique id and interface version.
TEST(VstPluginHost, QuirksByNameIdAndVersion) {
    struct Case {
        const char* file;
        const char* effectName;
        int32_t vstVersion;
        int32_t uniqueId;
        int32_t parameters;
        const char16_t* name;
    };
    const Case cases[] = {
        {"gakstoar.dll", "GakStoar Delta", 2400, 0, 1000, u"GakStoar Delta"},
        {"sampletank.dll", "SampleTank", 2400, 0, 0, u"SampleTank"},
        {"Unnamed Gain.v2.dll", "", 2400, 0, 4, u"Unnamed Gain.v2"},
        {"old_interface.dll", "Ignored", 1, 0, 4, u"old_interface"},
        {"rainbow.dll", "Rainbow", 2400, ('R' << 24) | ('N' << 16) | ('B' << 8) | 'W', 4, u"Rainbow"},
    };
    for (const Case& c : cases) {
        const CString path = PlaceFixture(WB_VST_CHUNKS_FIXTURE, c.file);
        FixtureState state(path);
        state->configured = 1;
        std::snprintf(state->effectName, sizeof state->effectName, "%s", c.effectName);
        state->vstVersion = c.vstVersion;
        state->uniqueId = c.uniqueId;
        RecordingOwner owner;
        VstPluginHost host(&owner);
        ASSERT_EQ(host.Load(path), 0) << c.file;
        EXPECT_EQ(host.GetNumParameters(), c.parameters) << c.file;
        EXPECT_EQ(host.GetEffectName(), CString(c.name)) << c.file;
        const int32_t asked = state->canDoCalls;
        EXPECT_TRUE(host.CanDo(CString(u"sendVstMidiEvent")));
        EXPECT_EQ(state->canDoCalls, asked + (c.uniqueId ? 0 : 1)) << c.file;
        if (c.vstVersion == 1) {
            // Names read by selecting each program; the one current before
            // loading (2 in this fixture) is selected again.
            EXPECT_EQ(host.GetProgramName(3), CString(u"Prog D"));
            EXPECT_EQ(host.GetProgram(), 2);
            EXPECT_EQ(state->programSelections, 5);
        }
    }
}
