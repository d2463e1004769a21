// The older-SDK module plug-ins: types read from their libraries, both forms
// of DSP host run on the real engine, the host callback, and libraries that
// answer wrongly.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "catalogue/interface_object.h"
#include "catalogue/module_info_plugin.h"
#include "catalogue/module_registry.h"
#include "types/conversions.h"
#include "engine/graph_builder.h"
#include "engine/my_msg_que_stream.h"
#include "hosting/cplugin2.h"
#include "hosting/ug_plugin.h"
#include "platform/win/message_box.h"
#include "testing/module_bench.h"
#include "testing/thread_roles.h"
#include "tests/hosting/hosting_test_support.h"

using namespace hosting_test;

namespace {

std::vector<std::string> Utf8(const std::vector<std::u16string>& texts) {
    std::vector<std::string> out;
    for (const auto& text : texts)
        out.push_back(CString(text).ToUtf8());
    return out;
}

bool AnyContains(const std::vector<std::string>& texts, const std::string& part) {
    for (const auto& text : texts) {
        if (text.find(part) != std::string::npos)
            return true;
    }
    return false;
}

// The two fixture libraries, registered once for the whole file; the message
// boxes of their registration are kept for the tests that look at them.
class Sdk2 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InstallHosting();
        modulesPath_ = new CString(Place(WB_SDK2_MODULES_FIXTURE, "Sdk2Modules.wbp"));
        legacyPath_ = new CString(Place(WB_SDK2_LEGACY_FIXTURE, "Sdk2Legacy.wbm"));
        modules_ = new FixtureRecord(*modulesPath_);
        legacy_ = new FixtureRecord(*legacyPath_);
        MessageBoxCapture boxes;
        RegisterModuleFile(*modulesPath_);
        RegisterModuleFile(*legacyPath_);
        registrationBoxes_ = new std::vector<std::string>(Utf8(boxes.Texts()));
        // Seen here, before any test makes an instance (which loads it).
        const Module_Info_Plugin* gain = Type(u"SDK2 Gain");
        gainLoadedAfterReading_ = gain != nullptr && gain->IsLibraryLoaded();
    }
    static void TearDownTestSuite() {
        delete registrationBoxes_;
        delete modules_;
        delete legacy_;
        delete modulesPath_;
        delete legacyPath_;
    }
    void SetUp() override {
        modules_->Clear();
        legacy_->Clear();
    }

    static Module_Info_Plugin* Type(const char16_t* id) {
        return dynamic_cast<Module_Info_Plugin*>(ModuleRegistry::Instance().Find(CString(id)));
    }

    static inline CString* modulesPath_ = nullptr;
    static inline CString* legacyPath_ = nullptr;
    static inline FixtureRecord* modules_ = nullptr;
    static inline FixtureRecord* legacy_ = nullptr;
    static inline std::vector<std::string>* registrationBoxes_ = nullptr;
    static inline bool gainLoadedAfterReading_ = false;
};

} // namespace

#if !defined(NDEBUG) || defined(WB_THREAD_ROLE_CHECKS)
// Instances are made while the graph is built, on the GUI side; made from a
// block, the call stops before the library is loaded.
TEST_F(Sdk2, InstantiatingOnTheAudioThreadStops) {
    Module_Info_Plugin* gain = Type(u"SDK2 Gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_DEATH(OnAudioThread([&] { InstantiateSdk2Module(*gain); }),
                 "InstantiateSdk2Module must run on the GUI side");
}
#endif

TEST_F(Sdk2, TypesAreReadFromTheLibraryAndItsDispatcher) {
    Module_Info_Plugin* gain = Type(u"SDK2 Gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->GetName(), CString(u"Sdk2 Gain"));
    EXPECT_EQ(gain->GetPluginFile(), CString(u"gain-third"));
    EXPECT_EQ(gain->KeptValue(), 42); // the properties gave 0: dispatcher 11 answers
    EXPECT_EQ(gain->ModuleFlags(), 0x200);
    EXPECT_EQ(gain->GetFlags(), 0x1100);
    EXPECT_FALSE(gainLoadedAfterReading_); // freed again after reading

    // Pins: GUI pins see their direction from the other side; audio inputs
    // get IO_NON_LINEAR; parameter ids count GUI and DSP pins apart, and a GUI pin
    // bound to a parameter advances both counters.
    ASSERT_EQ(gain->DspPins().size(), 11u);
    const InterfaceObject* in = gain->FindDspPlug(0);
    EXPECT_EQ(in->NameRef(), CString(u"Signal In"));
    EXPECT_EQ(in->Flags() & IO_NON_LINEAR, IO_NON_LINEAR);
    const InterfaceObject* panel = gain->FindDspPlug(7);
    EXPECT_EQ(panel->NameRef(), CString(u"Panel Value"));
    EXPECT_EQ(panel->GetDirection(), 0);
    EXPECT_EQ(panel->Flags() & (IO_GUI_PIN | IO_DSP_LISTED_GUI_PIN), IO_GUI_PIN | IO_DSP_LISTED_GUI_PIN);
    EXPECT_EQ(gain->FindDspPlug(8)->ParameterId(), 0);
    EXPECT_EQ(gain->FindDspPlug(9)->ParameterId(), 1);
    EXPECT_EQ(gain->FindDspPlug(3)->MetadataRef(), CString(u"wav"));

    // The legacy library names its module through dispatcher opcodes 5 and 4,
    // and its host callback reached the host object while `main` ran.
    Module_Info_Plugin* legacy = Type(u"SDK2 Legacy Gain");
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(legacy->GetName(), CString(u"Legacy Gain"));
    EXPECT_EQ(legacy->GetPluginFile(), CString(u"SDK2 Legacy Gain"));
    EXPECT_EQ(legacy->DspPins().size(), 3u);
}

// The host's sleep call leaves the module awake while an event is queued.
TEST_F(Sdk2, SleepWithAnEventQueuedWaitsForIt) {
    ModuleBench bench({.sampleRate = 48000.0f, .subBlockSize = 32});
    ug_base& module = bench.CreateFromCatalogue(u"SDK2 Gain");
    (*modules_)->sleepAfterProcess = 1;
    ExpectSleepKeepsQueuedEvent(bench, module, bench.Pin(u"MIDI In"), bench.Pin(u"MIDI Out"));
}

TEST_F(Sdk2, DocumentModulesFollowTheEntryPoint) {
    std::unique_ptr<CUG> current(Type(u"SDK2 Gain")->CreateDocumentObject());
    std::unique_ptr<CUG> legacy(Type(u"SDK2 Legacy Gain")->CreateDocumentObject());
    auto* plugin2 = dynamic_cast<CPlugin2*>(current.get());
    ASSERT_NE(plugin2, nullptr);
    EXPECT_EQ(dynamic_cast<CPlugin2*>(legacy.get()), nullptr);
    EXPECT_NE(dynamic_cast<CPlugin*>(legacy.get()), nullptr);

    // The GUI part is made on Init and told 0; its destruction sends 1.
    plugin2->Init(true);
    ASSERT_NE(plugin2->GetGuiRecord(), nullptr);
    EXPECT_EQ((*modules_)->guiCalls[0], 1);

    // An "sdk" message from the DSP half reaches the GUI part as opcode 6.
    struct Bytes : my_input_stream {
        std::vector<uint8_t> bytes;
        size_t at = 0;
        void Read(void* to, int32_t n) override {
            for (int32_t i = 0; i < n; ++i)
                static_cast<uint8_t*>(to)[i] = at < bytes.size() ? bytes[at++] : 0;
        }
    } stream;
    const int32_t words[2] = {9, 2};
    stream.bytes.resize(10);
    std::memcpy(stream.bytes.data(), words, 8);
    stream.bytes[8] = 'o';
    stream.bytes[9] = 'k';
    plugin2->OnDspMsg(FourCharCode("sdk"), stream);
    EXPECT_EQ((*modules_)->guiCalls[SDK2_GUI_DSP_MESSAGE], 1);
    EXPECT_EQ((*modules_)->lastMessageValue, 9);
    EXPECT_EQ((*modules_)->lastMessageSize, 2);
    // Without an engine the GUI part's messages to the DSP half are dropped.
    EXPECT_EQ(CPlugin2::GuiHostCallbackEntry(plugin2->GetGuiRecord(), 2, 2, 1, const_cast<char*>("ok"), 0.0f), 0);
    EXPECT_EQ(CPlugin2::GuiHostCallbackEntry(plugin2->GetGuiRecord(), 1, 0, 0, nullptr, 0.0f), plugin2->GetHandle());
    current.reset();
    EXPECT_EQ((*modules_)->guiCalls[1], 1);
}

TEST_F(Sdk2, CurrentFormRunsBetweenEventsOnTheEngine) {
    ModuleBench bench({.sampleRate = 48000.0f, .subBlockSize = 64});
    ug_base& module = bench.CreateFromCatalogue(u"SDK2 Gain");
    EXPECT_EQ(module.GetFlags() & 0x200, 0x200); // the type's module flags
    const int in = bench.Pin(u"Signal In");
    const int gain = bench.Pin(u"Gain");
    const int out = bench.Pin(u"Signal Out");
    const int label = bench.Pin(u"Label");
    const int midiIn = bench.Pin(u"MIDI In");
    const int midiOut = bench.Pin(u"MIDI Out");
    const int level = bench.Pin(u"Level");
    bench.SetAudio(in, 0, 0.5f);
    bench.SetValue(gain, 0, 0.25f);
    bench.SetValue(gain, 320, 2.0f); // on a sub-block boundary
    bench.SetValue(gain, 450, 4.0f); // inside a sub-block
    bench.SetValue(label, 50, CString(u"hello"));
    bench.SendMidi(midiIn, 123, {0x90, 60, 100});
    bench.Run(640, 128);

    const auto& audio = bench.Audio(out);
    EXPECT_FLOAT_EQ(audio[0], 0.125f);
    EXPECT_FLOAT_EQ(audio[319], 0.125f);
    EXPECT_FLOAT_EQ(audio[320], 1.0f);
    EXPECT_FLOAT_EQ(audio[449], 1.0f);
    EXPECT_FLOAT_EQ(audio[450], 2.0f);
    EXPECT_FLOAT_EQ(audio[639], 2.0f);

    // MIDI through at its own sample; the level output follows the gain.
    const auto midi = bench.Midi(midiOut);
    ASSERT_EQ(midi.size(), 1u);
    EXPECT_EQ(midi[0].first, 123u);
    EXPECT_EQ(midi[0].second, (std::vector<uint8_t>{0x90, 60, 100}));
    const auto& levels = bench.Events(level);
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels.back().time, 450u);
    EXPECT_FLOAT_EQ(levels.back().AsFloat(), 8.0f);
    EXPECT_STREQ((*modules_)->label, "hello");

    // Every sub-process call has samples; together they cover the run.
    int total = 0;
    for (int i = 0; i < (*modules_)->processCount; ++i) {
        EXPECT_GT((*modules_)->processCounts[i], 0) << "call " << i;
        total += (*modules_)->processCounts[i];
    }
    EXPECT_EQ(total, 640);

    // What the plug-in was told while it opened.
    EXPECT_EQ((*modules_)->answers[0], 118000);
    EXPECT_EQ((*modules_)->answers[1], 1); // the first caller fills the table
    EXPECT_EQ((*modules_)->answers[2], 0); // the next finds it filled
    EXPECT_EQ((*modules_)->answers[3], module.GetPlugCount());
    EXPECT_EQ((*modules_)->answers[4] + (*modules_)->answers[5], module.GetPlugCount());

    // MIDI reaches the event function as type 2 with the input's ordinal.
    bool sawMidi = false;
    for (int i = 0; i < (*modules_)->eventCount; ++i) {
        const FixtureEvent& e = (*modules_)->events[i];
        if (e.type == SDK2_EVENT_MIDI) {
            sawMidi = true;
            EXPECT_EQ(e.time, 123);
            EXPECT_EQ(e.parm1, 0x90 | (60 << 8) | (100 << 16));
            EXPECT_EQ(e.parm2, 0);
        }
    }
    EXPECT_TRUE(sawMidi);
}

TEST_F(Sdk2, SdkMessagesTravelBothWays) {
    ModuleBench bench({.sampleRate = 48000.0f, .subBlockSize = 64});
    ug_base& module = bench.CreateFromCatalogue(u"SDK2 Gain");
    bench.Run(64, 64);
    bench.TakeGuiMessages();
    SendSdkToDsp(bench, module, 8 + 3, 7, 3, "abc");
    bench.Run(64, 64);
    EXPECT_EQ((*modules_)->lastMessageValue, 7);
    EXPECT_EQ((*modules_)->lastMessageSize, 3);
    const auto messages = bench.TakeGuiMessages();
    // A size field larger than the bytes that came is dropped.
    SendSdkToDsp(bench, module, 8 + 3, 9, 1000, "abc");
    bench.Run(64, 64);
    EXPECT_EQ((*modules_)->lastMessageValue, 7);
    EXPECT_EQ((*modules_)->lastMessageSize, 3);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].handle, module.GetHandle());
    EXPECT_EQ(messages[0].id, FourCharCode("sdk"));
    std::vector<uint8_t> expected(12 + 3, 0);
    const int32_t header[3] = {11, 8, 3};
    std::memcpy(expected.data(), header, 12);
    std::memcpy(expected.data() + 12, "abc", 3);
    // The payload, with or without its length word first.
    const auto& payload = messages[0].payload;
    const bool withLength = payload == expected;
    const bool withoutLength = payload == std::vector<uint8_t>(expected.begin() + 4, expected.end());
    EXPECT_TRUE(withLength || withoutLength);
}

TEST_F(Sdk2, LegacyFormGetsTheWholeSubBlockAfterItsEvents) {
    EXPECT_EQ((*legacy_)->answers[10], 0); // cleared by SetUp; set again by a new instance
    ModuleBench bench({.sampleRate = 48000.0f, .subBlockSize = 64});
    bench.CreateFromCatalogue(u"SDK2 Legacy Gain");
    EXPECT_EQ((*legacy_)->answers[10], 118000); // the callback from inside `main` found its host
    const int in = bench.Pin(u"Signal In");
    const int gain = bench.Pin(u"Gain");
    const int out = bench.Pin(u"Signal Out");
    bench.SetAudio(in, 0, 0.5f);
    bench.SetValue(gain, 0, 0.25f);
    bench.SetValue(gain, 100, 2.0f);
    bench.Run(256, 128);
    const auto& audio = bench.Audio(out);
    EXPECT_FLOAT_EQ(audio[63], 0.125f);
    EXPECT_FLOAT_EQ(audio[64], 1.0f); // the event of sample 100 came before this sub-block's call
    for (int i = 0; i < (*legacy_)->processCount; ++i) {
        EXPECT_EQ((*legacy_)->processOffsets[i], 0);
        EXPECT_EQ((*legacy_)->processCounts[i], 64);
    }
    bool sawGain = false;
    for (int i = 0; i < (*legacy_)->eventCount; ++i) {
        const FixtureEvent& e = (*legacy_)->events[i];
        if (e.type == SDK2_EVENT_PIN_STATUS && e.data == gain && e.time == 100) {
            float value = 0.0f;
            std::memcpy(&value, &e.parm2, 4);
            EXPECT_FLOAT_EQ(value, 2.0f);
            EXPECT_EQ(e.parm1, 1); // static
            sawGain = true;
        }
    }
    EXPECT_TRUE(sawGain);
}

TEST_F(Sdk2, HostCallbackAnswersAndRefusesWhatDoesNotFit) {
    ModuleBench bench({.sampleRate = 48000.0f, .subBlockSize = 64});
    bench.Application().vendorText = CString(std::u16string(60, u'v'));
    ug_base& module = bench.CreateFromCatalogue(u"SDK2 Gain");
    auto& host = dynamic_cast<ug_plugin2&>(module);
    const int level = bench.Pin(u"Level");
    const int out = bench.Pin(u"Signal Out");
    const int label = bench.Pin(u"Label");
    bench.Run(128, 64);
    void* record = host.GetRecord();
    auto call = [record](int32_t opcode, std::intptr_t index = 0, std::intptr_t value = 0, void* ptr = nullptr,
                         float opt = 0.0f) {
        return ug_plugin::DspHostCallback(record, opcode, index, value, ptr, opt);
    };
    auto at = [](uint32_t time) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(time)); };

    EXPECT_EQ(call(SDK2_HOST_GET_VERSION), 118000);
    EXPECT_EQ(call(SDK2_HOST_GET_CLOCK), 128);
    EXPECT_EQ(call(SDK2_HOST_PLUG_COUNT), module.GetPlugCount());
    EXPECT_EQ(call(SDK2_HOST_GET_HANDLE), module.GetHandle());
    EXPECT_EQ(call(SDK2_HOST_GET_BUFFER, out), reinterpret_cast<std::intptr_t>(module.GetPlug(out)->GetSamplePtr()));
    EXPECT_EQ(call(SDK2_HOST_GET_BUFFER, level), 0);
    char vendor[50];
    std::memset(vendor, 'x', sizeof vendor);
    EXPECT_EQ(call(SDK2_HOST_GET_VENDOR, 0, 0, vendor), 1);
    EXPECT_EQ(std::string(vendor), std::string(49, 'v'));
    std::intptr_t word = -1;
    EXPECT_EQ(call(SDK2_HOST_GET_ORIGINAL, 0, 0, &word), 1);
    EXPECT_EQ(word, reinterpret_cast<std::intptr_t>(record));
    EXPECT_EQ(call(SDK2_HOST_GET_NEXT_CLONE, 0, 0, &word), 1);
    EXPECT_EQ(word, 0); // the last of its clone chain

    // A state report for a time before the module clock does nothing; one at
    // the clock reaches the wired input.
    const size_t before = bench.Events(level).size();
    call(SDK2_HOST_SET_PIN_STATE, level, 1, at(100));
    bench.Run(64, 64);
    EXPECT_EQ(bench.Events(level).size(), before);
    call(SDK2_HOST_SET_PIN_STATE, level, 1, at(static_cast<uint32_t>(call(SDK2_HOST_GET_CLOCK))));
    bench.Run(64, 64);
    EXPECT_EQ(bench.Events(level).size(), before + 1);

    // Text pins: a UTF-16 text becomes the plug's text and the 8-bit copy the
    // plug-in reads; the file-name path is the completed text.
    call(SDK2_HOST_SET_TEXT_FROM_STRING, label, reinterpret_cast<std::intptr_t>(u"naïve"));
    EXPECT_EQ(module.GetPlug(label)->Value<CString>(), CString(u"naïve"));
    char path[16];
    call(SDK2_HOST_GET_FILE_PATH, label, sizeof path, path);
    EXPECT_STREQ(path, "naïve.wav"); // the pin's extension, "wav"
    // A text pin without variable keeps its copy all the same; a pin of code
    // page 1252 takes the plug-in's 8-bit text in that code page.
    const int note = 9; // the last plug ("Panel Value" above it has none)
    EXPECT_EQ(call(SDK2_HOST_SET_TEXT, note, 0, const_cast<char*>("caf\xe9")), 0);
    EXPECT_EQ(module.GetPlug(note)->Value<CString>(), CString(u"café"));
    char notePath[16];
    call(SDK2_HOST_GET_FILE_PATH, note, sizeof notePath, notePath);
    EXPECT_STREQ(notePath, "café");
    char16_t wide[5];
    call(SDK2_HOST_RESOLVE_FILE_NAME, reinterpret_cast<std::intptr_t>(u"song.wav"), 5, wide);
    EXPECT_EQ(std::u16string(wide, 5), u"song.");

    // Refused: pins outside the module, null pointers, events the engine
    // would misread.
    struct Refused {
        int32_t opcode;
        std::intptr_t index;
        std::intptr_t value;
        void* ptr;
    };
    Sdk2EventToPost function{0, 21, 0, 0, 0};
    Sdk2EventToPost suspend{0, 1, 0, 0, 0};
    Sdk2EventToPost farPin{0, 100, 999, 4, 0};
    Sdk2EventToPost longData{0, 100, level, 100, 0};
    const Refused cases[] = {
        {SDK2_HOST_SET_PIN_STATE, 999, 1, nullptr}, {SDK2_HOST_SET_PIN_STATE, -1, 1, nullptr},
        {SDK2_HOST_IS_PIN_DRIVEN, 999, 0, nullptr}, {SDK2_HOST_SET_TEXT_FROM_STRING, label, 0, nullptr},
        {SDK2_HOST_SEND_MIDI, 999, 0x90, nullptr},  {SDK2_HOST_GET_BUFFER, -5, 0, nullptr},
        {SDK2_HOST_GET_VENDOR, 0, 0, nullptr},      {SDK2_HOST_GET_ORIGINAL, 0, 0, nullptr},
        {SDK2_HOST_CALL_AUDIO_HOST, 0, 0, nullptr}, {SDK2_HOST_GET_FILE_PATH, label, 10, nullptr},
        {SDK2_HOST_GET_FILE_PATH, 999, 10, path},   {SDK2_HOST_SEND_TO_GUI, -1, 0, nullptr},
        {SDK2_HOST_SEND_TO_GUI, 5, 0, nullptr},     {SDK2_HOST_POST_EVENT, 0, 0, nullptr},
        {SDK2_HOST_POST_EVENT, 0, 0, &function},    {SDK2_HOST_POST_EVENT, 0, 0, &suspend},
        {SDK2_HOST_POST_EVENT, 0, 0, &farPin},      {SDK2_HOST_POST_EVENT, 0, 0, &longData},
        {SDK2_HOST_SHARED_TABLE, 0, 16, nullptr},   {SDK2_HOST_SET_TEXT, 999, 0, path},
        {SDK2_HOST_RESOLVE_FILE_NAME, 0, 5, wide},  {99, 0, 0, nullptr},
    };
    bench.TakeGuiMessages();
    for (const Refused& c : cases)
        EXPECT_EQ(call(c.opcode, c.index, c.value, c.ptr), 0) << "opcode " << c.opcode;
    EXPECT_FALSE(module.HasEvents());
    EXPECT_TRUE(bench.TakeGuiMessages().empty());
    bench.Run(64, 64);

    // An event the plug-in posts to itself comes back through its event function.
    modules_->Clear();
    Sdk2EventToPost program{static_cast<int32_t>(call(SDK2_HOST_GET_CLOCK)) + 5, 6, 3, 0, 0};
    call(SDK2_HOST_POST_EVENT, 0, 0, &program);
    bench.Run(64, 64);
    ASSERT_EQ((*modules_)->eventCount, 1);
    EXPECT_EQ((*modules_)->events[0].type, 6);
    EXPECT_EQ((*modules_)->events[0].parm1, 3);

    // No host object in the record, or no record: nothing happens.
    EXPECT_EQ(ug_plugin::DspHostCallback(nullptr, SDK2_HOST_GET_VERSION, 0, 0, nullptr, 0.0f), 0);
    Sdk2DspRecord stranger{};
    EXPECT_EQ(ug_plugin::DspHostCallback(&stranger, SDK2_HOST_GET_VERSION, 0, 0, nullptr, 0.0f), 0);
}

TEST_F(Sdk2, DamagedLibrariesAreReportedAndMakeNoInstance) {
    const auto& boxes = *registrationBoxes_;
    const std::string path = modulesPath_->ToUtf8();
    EXPECT_TRUE(AnyContains(boxes, "Can't load WB Plugin. (module 1 gave no module record). (" + path + ")."));
    EXPECT_TRUE(AnyContains(boxes, "Can't load WB Plugin. (module 2 gave a damaged module record). (" + path + ")."));
    EXPECT_TRUE(AnyContains(boxes, "WB Plugin pin 1 has direction 0 and datatype 77"));
    EXPECT_TRUE(AnyContains(boxes, "WB Plugin lists more than 1024 pins"));

    // The types exist under their own ids.
    ASSERT_NE(Type(u"SDK2 Null Record"), nullptr);
    EXPECT_EQ(Type(u"SDK2 Bad Pins")->DspPins().size(), 1u);
    EXPECT_EQ(Type(u"SDK2 Endless Pins")->DspPins().size(), static_cast<size_t>(ug_plugin::kMaxPins));

    // A refused instance is reported once per type, not once per voice.
    MessageBoxCapture capture;
    EXPECT_EQ(Type(u"SDK2 Null Record")->CreateDspObject(), nullptr);
    EXPECT_EQ(Type(u"SDK2 Bad Magic")->CreateDspObject(), nullptr);
    EXPECT_TRUE(capture.Texts().empty());

    // A library with neither entry point.
    const CString plain = Place(WB_PLAIN_FIXTURE, "NoEntry.wbp");
    RegisterModuleFile(plain);
    ASSERT_FALSE(capture.Texts().empty());
    EXPECT_EQ(CString(capture.Texts()[0]),
              u"Can't load WB Plugin. (doesn't export 'makeModule()' or 'MP_GetFactory()' function). (" + plain.Str() +
                  u").");
    auto* type = Type(u"NoEntry");
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(type->DspPins().empty());
    EXPECT_FALSE(type->InstantiateSdk2Gui(nullptr));
}

TEST_F(Sdk2, ABareHostListsNothingAndClonesSilently) {
    ug_plugin bare;
    PlugDescriptionList list;
    bare.ListPins(list);
    EXPECT_TRUE(list.empty());
    std::unique_ptr<ug_base> clone(bare.Clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetOriginal(), &bare);
}

TEST_F(Sdk2, DocumentModuleMakesTheDspPlugsInPinOrder) {
    TestDspApplication application(48000.0f);
    WbAudioMaster master(&application);
    Module_Info_Plugin* type = Type(u"SDK2 Gain");
    std::unique_ptr<CUG> document(type->CreateDocumentObject());
    std::unique_ptr<ug_base> dsp(type->CreateDspObject());
    ASSERT_NE(dsp, nullptr);
    CreatePlugsFromDocument(dsp.get(), document.get(), &master);
    // Every pin but the GUI pin without parameter ("Panel Value") gets a plug,
    // in pin order: the plug indices the plug-in's host calls use.
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {0, DT_AUDIO}, {0, DT_FLOAT}, {1, DT_AUDIO}, {0, DT_TEXT},  {0, DT_MIDI},
        {1, DT_MIDI},  {1, DT_FLOAT}, {1, DT_FLOAT}, {0, DT_FLOAT}, {0, DT_TEXT}};
    ASSERT_EQ(dsp->GetPlugCount(), static_cast<int>(expected.size()));
    for (int i = 0; i < dsp->GetPlugCount(); ++i) {
        EXPECT_EQ(dsp->GetPlug(i)->GetDirection(), expected[static_cast<size_t>(i)].first) << i;
        EXPECT_EQ(dsp->GetPlug(i)->GetDatatype(), expected[static_cast<size_t>(i)].second) << i;
    }
    // The text plug's 8-bit copy reaches the plug-in's own variable.
    auto& host = dynamic_cast<ug_plugin2&>(*dsp);
    ug_plugin::DspHostCallback(host.GetRecord(), SDK2_HOST_SET_TEXT_FROM_STRING, 3,
                               reinterpret_cast<std::intptr_t>(u"abc"), nullptr, 0.0f);
    host.HandleEvent(master.MakeEvent(0, UET_EVENT_SETPIN, 3, 0));
    EXPECT_STREQ((*modules_)->label, "abc");
}

TEST_F(Sdk2, ClonesHaveTheirOwnInstanceAndKnowTheirChain) {
    ModuleBench bench({.sampleRate = 48000.0f, .subBlockSize = 64});
    auto& original = dynamic_cast<ug_plugin2&>(bench.CreateFromCatalogue(u"SDK2 Gain"));
    bench.Run(64, 64);
    std::unique_ptr<ug_base> first(original.Clone());
    std::unique_ptr<ug_base> second(original.Clone());
    auto* one = dynamic_cast<ug_plugin2*>(first.get());
    auto* two = dynamic_cast<ug_plugin2*>(second.get());
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_NE(one->GetRecord(), original.GetRecord()); // a plug-in instance per clone
    EXPECT_EQ(one->GetFlags() & 0x200, 0x200);
    EXPECT_EQ(one->GetPlugCount(), original.GetPlugCount());
    auto ask = [](ug_plugin* host, int32_t opcode) {
        std::intptr_t word = -1;
        ug_plugin::DspHostCallback(host->GetRecord(), opcode, 0, 0, &word, 0.0f);
        return reinterpret_cast<void*>(word);
    };
    EXPECT_EQ(ask(one, SDK2_HOST_GET_ORIGINAL), original.GetRecord());
    EXPECT_EQ(ask(two, SDK2_HOST_GET_ORIGINAL), original.GetRecord());
    EXPECT_EQ(ask(&original, SDK2_HOST_GET_NEXT_CLONE), one->GetRecord());
    EXPECT_EQ(ask(one, SDK2_HOST_GET_NEXT_CLONE), two->GetRecord());
    EXPECT_EQ(ask(two, SDK2_HOST_GET_NEXT_CLONE), nullptr);
}
