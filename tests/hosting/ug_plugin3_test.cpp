// The newer-SDK module plug-ins: types read from the project's module list,
// the DSP host run on the real engine, the host interface, and libraries and
// factories that answer wrongly.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <memory>
#include <string>

#include "catalogue/interface_object.h"
#include "catalogue/module_registry.h"
#include "types/conversions.h"
#include "hosting/module_info3.h"
#include "gui/wbm_gui_placeholder.h"
#include "hosting/ug_plugin3.h"
#include "hosting/ui_plugin3.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cfile.h"
#include "platform/win/message_box.h"
#include "tests/hosting/hosting_fixtures.h"
#include "testing/module_bench.h"
#include "testing/thread_roles.h"
#include "tests/hosting/hosting_test_support.h"

using namespace hosting_test;

namespace {

// The record of one newer-SDK type of the fixture library.
std::unique_ptr<Module3TypeFixture> GainType(const CString& id, const CString& file, BYTE hasDsp = 1) {
    // The order of the AddDspPin calls fixes the numbers the tests use: 0 Signal In, 1 Gain, 2
    // Signal Out, 3 MIDI In, 4 MIDI Out, 5 Level. The argument after the name is the direction, 0
    // for an input and 1 for an output, and the next is the datatype. Adding a pin anywhere but at
    // the end shifts the numbers in every test.
    auto type = std::make_unique<Module3TypeFixture>();
    type->type.typeId = id;
    type->type.flags = 0x100;
    type->type.AddDspPin(u"Signal In", 0, 5);
    type->type.AddDspPin(u"Gain", 0, 6, 0, u"1");
    type->type.AddDspPin(u"Signal Out", 1, 5);
    type->type.AddDspPin(u"MIDI In", 0, 2);
    type->type.AddDspPin(u"MIDI Out", 1, 2);
    type->type.AddDspPin(u"Level", 1, 6);
    type->moduleFileName = file;
    type->hasDspPart = hasDsp;
    return type;
}

// Reads the types as a project's module list into the process-wide catalogue.
void LoadModuleList(std::vector<FixtureObject*> types) {
    const std::vector<BYTE> bytes = WriteFixtureArchive([&](CArchive& ar) {
        for (FixtureObject* type : types)
            ar << type;
        // A null object closes the list after the last type.
        ar << static_cast<CObject*>(nullptr);
    });
    // CMemFile wants a writable pointer, hence the cast; the archive on it only loads. The file
    // works on the vector's own memory, so the vector has to outlive both the file and the
    // archive.
    CMemFile file(const_cast<BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    ModuleRegistry::Instance().LoadModuleList(ar);
}

// Holds what the whole suite shares: the types are entered in the process-wide catalogue once, and
// each test finds them there by id. The static members are pointers filled in SetUpTestSuite,
// because the path and the record need the library copied first.
class Sdk3 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Comes first because reading the module list creates Module_Info3 objects, whose runtime
        // class has to be registered by then.
        InstallHosting();
        path_ = new CString(Place(WB_SDK3_MODULES_FIXTURE, "Gain3.wbm"));
        // Opened by the same path that the types carry, so the test and the catalogue share one
        // loaded library and therefore one log.
        record_ = new FixtureRecord(*path_);
        // Nothing is copied to this path, so loading the library has to fail.
        const CString missing = CString::FromUtf8((Folder() / "Missing.wbm").string());
        const CString noFactory = Place(WB_PLAIN_FIXTURE, "NoFactory.wbm");
        // The five types on this path differ only in their id and in whether they have a DSP part.
        // The fixture library decides by the id whether it makes a plug-in, refuses, or answers
        // with something unusable.
        auto gain = GainType(u"SDK3 Gain", *path_);
        auto refused = GainType(u"SDK3 Refused", *path_);
        auto faceless = GainType(u"SDK3 No Audio", *path_);
        auto null = GainType(u"SDK3 Null", *path_);
        auto noDsp = GainType(u"SDK3 No DSP", *path_, 0);
        auto absent = GainType(u"SDK3 Missing", missing);
        auto plain = GainType(u"SDK3 No Factory", noFactory);
        // The list holds plain pointers; the unique_ptrs above keep the types alive until they
        // have been written.
        LoadModuleList({gain.get(), refused.get(), faceless.get(), null.get(), noDsp.get(), absent.get(), plain.get()});
        // Seen here, before any test makes an instance (which loads it).
        const Module_Info3* listed = Type(u"SDK3 Gain");
        // A type missing from the catalogue gives false too, so the test that reads this flag
        // first asserts that the type was found.
        gainLoadedAfterListing_ = listed != nullptr && listed->IsLibraryLoaded();
    }
    static void TearDownTestSuite() {
        delete record_;
        delete path_;
    }
    // The log outlives each test, so counts and switches such as sleepAfterProcess would otherwise
    // carry over into the next one.
    void SetUp() override { record_->Clear(); }

    static Module_Info3* Type(const char16_t* id) {
        // Null stands both for an unknown id and for a catalogue entry of another class. The
        // catalogue keeps the object, so callers must not delete it.
        return dynamic_cast<Module_Info3*>(ModuleRegistry::Instance().Find(CString(id)));
    }

    static inline CString* path_ = nullptr;
    static inline bool gainLoadedAfterListing_ = false;
    static inline FixtureRecord* record_ = nullptr;
};

} // namespace

TEST_F(Sdk3, TypesComeFromTheModuleList) {
    Module_Info3* gain = Type(u"SDK3 Gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->GetPluginKind(), 2);
    EXPECT_TRUE(gain->HasDspPart());
    // GainType leaves the GUI part unset; the tests that need one set hasGuiPart on the record
    // themselves.
    EXPECT_FALSE(gain->HasGuiPart());
    EXPECT_EQ(gain->GetModuleFileName(), *path_);
    EXPECT_EQ(gain->DspPins().size(), 6u);
    EXPECT_FALSE(gainLoadedAfterListing_); // loaded on the first instance
}

// The plug-in's sleep() leaves the module awake while an event is queued.
TEST_F(Sdk3, SleepWithAnEventQueuedWaitsForIt) {
    ModuleBench bench({.sampleRate = 48000.0f, .subBlockSize = 32});
    ug_base& module = bench.CreateFromCatalogue(u"SDK3 Gain");
    (*record_)->sleepAfterProcess = 1;
    // With sub-blocks of 32 samples, the note at 200 belongs to the one covering 192 to 223, well
    // after the plug-in has first asked to sleep. Pins 3 and 4 are MIDI In and MIDI Out.
    ExpectSleepKeepsQueuedEvent(bench, module, 3, 4);
}

TEST_F(Sdk3, GainRunsSampleAccuratelyOnTheEngine) {
    ModuleBench bench({.sampleRate = 48000.0f, .subBlockSize = 64});
    ug_base& module = bench.CreateFromCatalogue(u"SDK3 Gain");
    ASSERT_NE(dynamic_cast<ug_plugin3*>(&module), nullptr);
    // The output is the input times the gain, so an input of 0.5 gives 0.125 for a gain of 0.25,
    // then 1.0 for 2.0 and 2.0 for 4.0.
    bench.SetAudio(0, 0, 0.5f);
    bench.SetValue(1, 0, 0.25f);
    bench.SetValue(1, 320, 2.0f); // exactly at the end of a call: the next call's first sample
    bench.SetValue(1, 450, 4.0f);
    bench.SendMidi(3, 123, {0xB0, 7, 99});
    bench.Run(640, 100); // host blocks that cut sub-blocks: new buffer offsets
    const auto& audio = bench.Audio(2);
    EXPECT_FLOAT_EQ(audio[0], 0.125f);
    // The pairs 319 and 320, then 449 and 450, lie on either side of a gain change, so a change
    // that lands even one sample early or late fails.
    EXPECT_FLOAT_EQ(audio[319], 0.125f);
    EXPECT_FLOAT_EQ(audio[320], 1.0f);
    EXPECT_FLOAT_EQ(audio[449], 1.0f);
    EXPECT_FLOAT_EQ(audio[450], 2.0f);
    EXPECT_FLOAT_EQ(audio[639], 2.0f);
    const auto midi = bench.Midi(4);
    ASSERT_EQ(midi.size(), 1u);
    EXPECT_EQ(midi[0].first, 123u);
    EXPECT_EQ(midi[0].second, (std::vector<uint8_t>{0xB0, 7, 99}));
    const auto& levels = bench.Events(5);
    ASSERT_FALSE(levels.empty());
    // The last Level event belongs to the last gain change: sample 450, with 8.0 for a gain of
    // 4.0.
    EXPECT_EQ(levels.back().time, 450u);
    EXPECT_FLOAT_EQ(levels.back().AsFloat(), 8.0f);

    // Buffers were handed over again for calls at a new offset.
    EXPECT_GT((*record_)->dispatcherCalls[1], 2);
    // Events carry times relative to their call.
    for (int i = 0; i < (*record_)->eventCount; ++i) {
        // A call spans at most one sub-block of 64 samples, so a relative time lies between 0 and
        // 63. An absolute time such as 450 would fail here.
        EXPECT_GE((*record_)->events[i].time, 0);
        EXPECT_LT((*record_)->events[i].time, 64);
    }

    // What the plug-in was told while it opened.
    EXPECT_EQ(std::string((*record_)->label, 5), std::string("Wire\0", 5)); // a 5-character buffer
    EXPECT_EQ((*record_)->answers[0], 118000);
    // This answer and the next repeat the bench's own settings, the sub-block size and the sample
    // rate.
    EXPECT_EQ((*record_)->answers[1], 64);
    EXPECT_EQ((*record_)->answers[2], 48000);
    EXPECT_EQ((*record_)->answers[3], 1); // the first caller fills the table
    EXPECT_EQ((*record_)->answers[4], 0);
    EXPECT_EQ((*record_)->answers[5], gmpi::MP_NOSUPPORTINTERFACE); // another interface of the host
    EXPECT_EQ((*record_)->answers[6], 1);                           // ... writes null
    EXPECT_EQ((*record_)->answers[7], 0);                           // not cloned per voice
}

TEST_F(Sdk3, SdkMessagesTravelBothWays) {
    ModuleBench bench({.sampleRate = 48000.0f, .subBlockSize = 64});
    ug_base& module = bench.CreateFromCatalogue(u"SDK3 Gain");
    bench.Run(64, 64);
    // Drops whatever the plug-in sent while starting, so that the count below covers only the
    // reply.
    bench.TakeGuiMessages();
    // The size field counts what follows it: 4 bytes of value, 4 bytes of byte count and the 2
    // bytes of text, 10 in all.
    SendSdkToDsp(bench, module, 8 + 2, 40, 2, "hi");
    bench.Run(64, 64);
    EXPECT_EQ((*record_)->lastMessageValue, 40);
    EXPECT_EQ((*record_)->lastMessageSize, 2);
    const auto messages = bench.TakeGuiMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].handle, module.GetHandle());
    EXPECT_EQ(messages[0].id, FourCharCode("sdk"));
    const auto& payload = messages[0].payload;
    ASSERT_GE(payload.size(), 10u);
    int32_t id = 0;
    // The reply ends in the same layout, so the last 10 bytes are a 4-byte value, a 4-byte count
    // and "hi". Reading from the end leaves out whatever comes before them. The copy avoids an
    // unaligned read.
    std::memcpy(&id, payload.data() + payload.size() - 10, 4);
    // The fixture answers with one more than it received, 41 for 40, which tells its reply from an
    // echo of the message.
    EXPECT_EQ(id, 41);
    EXPECT_EQ(std::string(payload.end() - 2, payload.end()), "hi");
}

TEST_F(Sdk3, HostInterfaceAnswers) {
    ModuleBench bench({.sampleRate = 44100.0f, .subBlockSize = 32});
    bench.Application().vendorText = u"Vendor";
    // The cast to a reference throws when the module is of another class, so no null check
    // follows.
    auto& host = dynamic_cast<ug_plugin3&>(bench.CreateFromCatalogue(u"SDK3 Gain"));
    bench.Run(32, 32);
    void* out = nullptr;
    EXPECT_EQ(host.queryInterface(gmpi::MP_IID_HOST, &out), gmpi::MP_OK);
    EXPECT_EQ(out, static_cast<gmpi::IMpHost*>(&host));
    EXPECT_EQ(host.queryInterface(gmpi::MP_IID_UNKNOWN, &out), gmpi::MP_OK);
    EXPECT_EQ(host.queryInterface(gmpi::MP_IID_AUDIO_PLUGIN, &out), gmpi::MP_NOSUPPORTINTERFACE);
    // The queries before left the host's address in this variable, so null here shows that the
    // refused query wrote to it.
    EXPECT_EQ(out, nullptr);
    char16_t text[16];
    host.getRegisteredName(16, text);
    EXPECT_EQ(std::u16string(text), u"Vendor");
    host.getHostId(16, text);
    EXPECT_EQ(std::u16string(text), u"Wirebloom");
    // A buffer of one character has room for the terminating zero alone, so the text comes out
    // empty rather than running past the end.
    host.getHostId(1, text);
    EXPECT_EQ(text[0], u'\0');
    int32_t value = 0;
    EXPECT_EQ(host.getHandle(&value), gmpi::MP_OK);
    EXPECT_EQ(value, host.GetHandle());
    EXPECT_EQ(host.getHostVersion(&value), gmpi::MP_OK);
    EXPECT_EQ(value, 118000);
    // No data folder is set in this test, and the bare name comes back as it was.
    host.resolveFilename(u"take.wav", 16, text);
    EXPECT_EQ(std::u16string(text), u"take.wav");

    // The pins the type describes; anything else is reported.
    struct Case {
        int32_t pin, direction, datatype, answer;
    };
    // The first two cases match Signal Out and Gain. The others each break one thing: the
    // direction of pin 2, the datatype of pin 1, and a pin number that does not exist.
    for (const Case& c :
         {Case{2, 1, 5, 0}, Case{1, 0, 6, 0}, Case{2, 0, 5, -1}, Case{1, 0, 8, -1}, Case{99, 0, 5, -1}}) {
        // A new capture for each case keeps the box count from adding up over the loop.
        MessageBoxCapture boxes;
        EXPECT_EQ(host.CheckPin(c.pin, c.direction, c.datatype), c.answer) << c.pin;
        ASSERT_EQ(boxes.Texts().size(), c.answer == 0 ? 0u : 1u);
        if (c.answer != 0) {
            CString expected;
            // GainType gives the type no name, so the expected text has nothing between the
            // quotes.
            expected.Format(u"SDK3 Module '%s'. pin %d : XML file don't match InitPin()", CString(), c.pin);
            EXPECT_EQ(CString(boxes.Texts()[0]), expected);
        }
    }

    // Refused calls answer failure and change nothing.
    EXPECT_NE(host.setPin(0, 99, 4, &value), gmpi::MP_OK);
    EXPECT_NE(host.setPin(0, 0, 4, &value), gmpi::MP_OK); // an input
    // Pin 5 is the output Level, so here only the missing data, and in the next call only the
    // negative size, can be the reason for the refusal.
    EXPECT_NE(host.setPin(0, 5, 4, nullptr), gmpi::MP_OK);
    EXPECT_NE(host.setPin(0, 5, -4, &value), gmpi::MP_OK);
    EXPECT_NE(host.setPinStreaming(0, 42, 1), gmpi::MP_OK);
    EXPECT_NE(host.sendMessageToGui(1, -1, nullptr), gmpi::MP_OK);
    // A size of 3 promises bytes that a null pointer cannot supply.
    EXPECT_NE(host.sendMessageToGui(1, 3, nullptr), gmpi::MP_OK);
    float* table = nullptr;
    int32_t mustFill = 0;
    // The three calls each spoil one argument: no name, a size of zero, and nowhere to put the
    // table's address.
    EXPECT_NE(host.allocateSharedMemory(nullptr, &table, 0.0f, 4, &mustFill), gmpi::MP_OK);
    EXPECT_NE(host.allocateSharedMemory(u"t", &table, 0.0f, 0, &mustFill), gmpi::MP_OK);
    EXPECT_NE(host.allocateSharedMemory(u"t", nullptr, 0.0f, 4, &mustFill), gmpi::MP_OK);
    EXPECT_NE(host.getBlockSize(nullptr), gmpi::MP_OK);
    EXPECT_NE(host.resolveFilename(nullptr, 4, text), gmpi::MP_OK);
    // Shows that neither refused sendMessageToGui left a partly written message in the queue.
    EXPECT_TRUE(bench.TakeGuiMessages().empty());
}

// A plug-in that asks for a file's path while blocks run (a file name that
// reached it as a pin value) gets the application's answer, made without
// asking the application on the audio thread.
TEST_F(Sdk3, AFilePathAskedWhileBlocksRunIsTheApplicationsAnswer) {
    ModuleBench bench({.sampleRate = 44100.0f, .subBlockSize = 32});
    bench.Application().dataFolder = u"/data/";
    auto& host = dynamic_cast<ug_plugin3&>(bench.CreateFromCatalogue(u"SDK3 Gain"));
    bench.Run(32, 32);
    // Covers a plain name, both kinds of separator, absolute paths with a slash and with a drive
    // letter, a missing extension, a bare trailing dot and the empty name.
    const std::u16string names[] = {u"take.wav", u"sub\\take.wav", u"/abs/x.wav", u"noext", u"C:\\x.wav", u"a.", u""};
    for (const std::u16string& name : names) {
        char16_t text[64] = {};
        OnAudioThread([&] { EXPECT_EQ(host.resolveFilename(name.c_str(), 64, text), gmpi::MP_OK); });
        // The expected path comes from the application itself, asked outside OnAudioThread, so the
        // test holds no path rules of its own that could drift from the application's.
        EXPECT_EQ(std::u16string(text), bench.Application().ResolveFilePath(name, CString()).Str())
            << CString(name).ToUtf8();
    }
    char16_t text[64] = {};
    host.resolveFilename(u"take.wav", 64, text);
    // A fixed result beside the comparisons above, which would also pass if the host and the
    // application were wrong in the same way.
    EXPECT_EQ(std::u16string(text), u"/data/take.wav");
    const std::vector<ThreadRole> roles = bench.Application().ResolvedOnRoles();
    // The application notes the thread role of each request. None under the audio role means the
    // answers given inside OnAudioThread were made without calling it.
    EXPECT_EQ(std::count(roles.begin(), roles.end(), ThreadRole::Audio), 0);
}

TEST_F(Sdk3, RefusingLibrariesAndFactoriesMakeNoInstance) {
    struct Case {
        const char16_t* id;
        std::string message; // empty: none
    };
    // Each message needs to be only a part of the box's text, since a load failure also carries
    // details that vary, such as the path.
    const Case cases[] = {
        {u"SDK3 Refused",
         "Fail to instansiate module audio class (SDK3 Refused). check RegisterPlugin() matches XML file module id"},
        {u"SDK3 Null",
         "Fail to instansiate module audio class (SDK3 Null). check RegisterPlugin() matches XML file module id"},
        {u"SDK3 No Audio", "SDK3 Module 'SDK3 No Audio' has no audio interface."},
        {u"SDK3 No DSP", ""},
        {u"SDK3 Missing", "Can't load WB Plugin:"},
        {u"SDK3 No Factory", "gives no module factory"},
    };
    for (const Case& c : cases) {
        MessageBoxCapture boxes;
        Module_Info3* type = Type(c.id);
        ASSERT_NE(type, nullptr) << CString(c.id).ToUtf8();
        // Each type fails at a different stage, from loading the library to asking the new object
        // for its audio interface, yet the caller sees null each time.
        EXPECT_EQ(type->CreateDspObject(), nullptr) << CString(c.id).ToUtf8();
        if (c.message.empty()) {
            // A type without a DSP part is no error, so it gives null without telling the user.
            EXPECT_TRUE(boxes.Texts().empty());
        } else {
            ASSERT_EQ(boxes.Texts().size(), 1u) << CString(c.id).ToUtf8();
            EXPECT_NE(CString(boxes.Texts()[0]).ToUtf8().find(c.message), std::string::npos)
                << CString(boxes.Texts()[0]).ToUtf8();
        }
    }
    // Nothing leaked an instance of the plug-in.
    EXPECT_EQ((*record_)->instances, 0);
    // A type without GUI part and with a library has no GUI object.
    EXPECT_EQ(Type(u"SDK3 Gain")->CreateGuiObject(), nullptr);
}

TEST_F(Sdk3, SdkInformationAndInterfaceIdentifiers) {
    MessageBoxCapture boxes;
    Type(u"SDK3 Gain")->ShowSdkInfo();
    Type(u"SDK3 Missing")->ShowSdkInfo();
    // Box 0 is for the first type, box 1 reports the failed load and box 2 is the second type's
    // information, which is why index 2 is read below.
    ASSERT_EQ(boxes.Texts().size(), 3u); // the second also says why its library does not load
    EXPECT_EQ(CString(boxes.Texts()[0]), CString(u"SDK3. ID: SDK3 Gain. SDK V1.234500, fixture sdk"));
    // Without a library there is no version or description to show: the number prints as -0.000100
    // and the text after the comma is empty.
    EXPECT_EQ(CString(boxes.Texts()[2]), CString(u"SDK3. ID: SDK3 Missing. SDK V-0.000100, "));
    EXPECT_EQ(StringFromIID(gmpi::MP_IID_HOST), CString(u"{4F1B532F-3C46-4927-A498-614867425BE7}"));
    EXPECT_EQ(StringFromIID(gmpi::MP_IID_UNKNOWN), CString(u"{00000000-0000-C000-0000-000000000046}"));
}

TEST_F(Sdk3, GuiMessagesReachEveryClone) {
    ModuleBench bench({.sampleRate = 48000.0f, .subBlockSize = 64});
    ug_base& module = bench.CreateFromCatalogue(u"SDK3 Gain");
    bench.Run(64, 64);
    // Declared after the bench, so the clone is destroyed first, while the engine and the original
    // module still exist.
    std::unique_ptr<ug_base> clone(module.Clone());
    auto* clonedHost = dynamic_cast<ug_plugin3*>(clone.get());
    ASSERT_NE(clonedHost, nullptr);
    ASSERT_NE(clonedHost->GetPlugin(), nullptr); // a plug-in instance of its own
    EXPECT_EQ(clone->GetOriginal(), &module);
    // The clone's plugs are copies of its original's, in the same order.
    ASSERT_EQ(clone->GetPlugCount(), module.GetPlugCount());
    for (int i = 0; i < clone->GetPlugCount(); ++i) {
        EXPECT_EQ(clone->GetPlug(i)->GetPinId(), module.GetPlug(i)->GetPinId());
        EXPECT_EQ(clone->GetPlug(i)->GetDatatype(), module.GetPlug(i)->GetDatatype());
    }
    // A message without bytes: the size field of 8 covers just the value and the byte count of 0.
    SendSdkToDsp(bench, module, 8, 5, 0);
    bench.Run(64, 64);
    // One message gives two calls, one in the original's plug-in and one in the clone's. SetUp
    // cleared the count, and no other message is sent in this test.
    EXPECT_EQ((*record_)->dispatcherCalls[3], 2);
}

namespace {

// The panel side as far as the type needs it.
class FakeUiHost final : public gmpi::IMpUserInterfaceHost {
public:
    int32_t queryInterface(const gmpi::MpGuid&, void** out) override {
        *out = nullptr;
        return gmpi::MP_NOSUPPORTINTERFACE;
    }
    // Nothing is counted, because the object is a member of FakeGuiHost and lives exactly as long
    // as that does.
    int32_t addRef() override { return 0; }
    int32_t release() override { return 0; }
    int32_t setPin(int32_t, int32_t, int32_t, const void*) override { return 0; }
    int32_t sendMessageToAudio(int32_t, int32_t, const void*) override { return 0; }
    int32_t reserved1(int32_t) override { return 0; }
    // Reports 0 without writing the result, so a caller sees whatever its variable held before.
    int32_t getHandle(int32_t*) override { return 0; }
    int32_t getHostId(int32_t, char16_t*) override { return 0; }
    int32_t getHostVersion(int32_t*) override { return 0; }
    int32_t reserved2(int32_t*) override { return 0; }
    int32_t resolveFilename(const char16_t*, int32_t, char16_t*) override { return 0; }
    int32_t addContextMenuItem(const char16_t*, int32_t) override { return 0; }
    int32_t getPinCount(int32_t*) override { return 0; }
};

// Counts what the hooks and FakeGuiHost are asked to do. It is global because the hosts are made
// inside the type's code, out of the test's reach, and it is reset before each case.
struct GuiHostLog {
    int made = 0;
    int attached = 0;
    int discarded = 0;
    int placeholders = 0;
    bool windowOwning = false;
};
GuiHostLog g_guiHosts;

class FakeGuiHost final : public Sdk3GuiHostObject {
public:
    // The pointer leads into this object, so a GUI part must not use it after the host is gone.
    gmpi::IMpUserInterfaceHost* GetUserInterfaceHost() override { return &host_; }
    void AttachGuiObject(gmpi::IMpUnknown* object) override {
        // A null object is not counted, so attached stays 0 unless a real GUI part arrived.
        if (object)
            ++g_guiHosts.attached;
    }
    // Gives no visual, so CreateGuiObject returns null even on success and the test has to judge
    // by the counts.
    CVisualOb* GetVisual() override { return nullptr; }
    void DiscardAfterFailure() override {
        ++g_guiHosts.discarded;
        // The host ends its own life here, so the caller must not touch or delete it afterwards.
        delete this;
    }

private:
    FakeUiHost host_;
};

// Reads one type record without entering it in the catalogue.
std::unique_ptr<Module_Info3> ReadType(Module3TypeFixture& fixture) {
    // Holds a single record without the closing null that LoadModuleList needs, since it is read
    // directly as one object.
    const std::vector<BYTE> bytes = WriteFixtureArchive([&](CArchive& ar) { ar << &fixture; });
    CMemFile file(const_cast<BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    Module_Info3* type = nullptr;
    ar >> type;
    // The archive creates the object on the heap and hands it over, so the caller owns it, unlike
    // the types found in the catalogue.
    return std::unique_ptr<Module_Info3>(type);
}

} // namespace

TEST_F(Sdk3, GuiPartsGoToTheHostOfTheirGraphicsInterface) {
    Sdk3GuiHooks& hooks = GetSdk3GuiHooks();
    // A copy by value: the hooks are shared by the whole process, and the test puts them back at
    // its end for the tests that follow.
    const Sdk3GuiHooks saved = hooks;
    // Static so that the lambda below can set it without capturing anything.
    static FakeGuiHost* made = nullptr;
    hooks.makeHost = [](Module_Info3&, bool windowOwning) -> Sdk3GuiHostObject* {
        ++g_guiHosts.made;
        g_guiHosts.windowOwning = windowOwning;
        made = new FakeGuiHost;
        return made;
    };
    hooks.makePlaceholder = [](Module_Info3&) -> CVisualOb* {
        ++g_guiHosts.placeholders;
        return nullptr;
    };
    struct Case {
        const char16_t* id;
        int32_t graphicsApi;
        BYTE hasGui;
        bool withFile;
        int made, attached, discarded, placeholders;
        bool windowOwning;
        bool message;
    };
    // Graphics interface 1 asks for a window-owning host, 0 and 2 for one that is not. For the
    // refused type the host is made before its GUI part fails, so it counts as made and discarded
    // but not attached, and one box appears. A placeholder needs the GUI part and the file both
    // missing and a graphics interface other than 0.
    const Case cases[] = {
        {u"SDK3 Gain", 1, 1, true, 1, 1, 0, 0, true, false},   {u"SDK3 Gain", 2, 1, true, 1, 1, 0, 0, false, false},
        {u"SDK3 Gain", 0, 1, true, 1, 1, 0, 0, false, false},  {u"SDK3 Refused", 2, 1, true, 1, 0, 1, 0, false, true},
        {u"SDK3 Gain", 1, 0, false, 0, 0, 0, 1, false, false}, // no GUI part, no file: a placeholder
        {u"SDK3 Gain", 1, 0, true, 0, 0, 0, 0, false, false},  // no GUI part: nothing
        {u"SDK3 Gain", 0, 0, false, 0, 0, 0, 0, false, false}, // no graphics: nothing
    };
    for (const Case& c : cases) {
        g_guiHosts = GuiHostLog{};
        made = nullptr;
        // A case without a file passes an empty name, which tells a type that has no library from
        // one whose library lacks a GUI part.
        auto fixture = GainType(c.id, c.withFile ? *path_ : CString());
        fixture->graphicsApi = c.graphicsApi;
        fixture->hasGuiPart = c.hasGui;
        auto type = ReadType(*fixture);
        ASSERT_NE(type, nullptr);
        MessageBoxCapture boxes;
        EXPECT_EQ(type->CreateGuiObject(), nullptr);
        const std::string name = CString(c.id).ToUtf8() + " api " + std::to_string(c.graphicsApi);
        EXPECT_EQ(g_guiHosts.made, c.made) << name;
        EXPECT_EQ(g_guiHosts.attached, c.attached) << name;
        EXPECT_EQ(g_guiHosts.discarded, c.discarded) << name;
        EXPECT_EQ(g_guiHosts.placeholders, c.placeholders) << name;
        EXPECT_EQ(g_guiHosts.windowOwning, c.windowOwning) << name;
        if (c.message) {
            ASSERT_EQ(boxes.Texts().size(), 1u) << name;
            EXPECT_EQ(
                CString(boxes.Texts()[0]),
                CString(u"Fail to instansiate module GUI class. check RegisterPlugin() matches XML file module id"));
        } else {
            EXPECT_TRUE(boxes.Texts().empty()) << name;
        }
        // After a discard the pointer still holds the address of an object that has deleted
        // itself, so the case's discarded count guards against a second delete.
        if (made && c.discarded == 0)
            delete made; // the panel object belongs to the caller
    }
    hooks = saved;
}

// With the hooks the built-in registrations install, a type's GUI object is
// the host of its graphics interface with the library's GUI part attached,
// or the placeholder.
TEST_F(Sdk3, InstalledGuiHooksMakeTheHostsAndThePlaceholder) {
    const Sdk3GuiHooks saved = GetSdk3GuiHooks();
    // Puts the real hooks in place whatever was set before, so the result does not depend on which
    // tests ran earlier.
    InstallSdk3GuiHosting();
    struct Case {
        int32_t graphicsApi;
        BYTE hasGui;
        bool withFile;
        int kind; // 0 none, 1 painted host, 2 window-owning host, 3 placeholder
    };
    // Interfaces 2 and 0 with a GUI part give the painted host and 1 the window-owning one.
    // Without GUI part and file, 1 gives the placeholder and 0 nothing.
    for (const Case& c :
         {Case{2, 1, true, 1}, Case{0, 1, true, 1}, Case{1, 1, true, 2}, Case{1, 0, false, 3}, Case{0, 0, false, 0}}) {
        auto fixture = GainType(u"SDK3 Gain", c.withFile ? *path_ : CString());
        fixture->graphicsApi = c.graphicsApi;
        fixture->hasGuiPart = c.hasGui;
        auto type = ReadType(*fixture);
        ASSERT_NE(type, nullptr);
        CVisualOb* made = type->CreateGuiObject();
        const std::string name = "api " + std::to_string(c.graphicsApi) + " gui " + std::to_string(c.hasGui);
        switch (c.kind) {
        case 0: EXPECT_EQ(made, nullptr) << name; break;
        case 1: EXPECT_NE(dynamic_cast<ui_plugin3*>(made), nullptr) << name; break;
        // The cast checks the actual class, since CreateGuiObject returns every kind as a plain
        // CVisualOb pointer.
        case 2: EXPECT_NE(dynamic_cast<ui_plugin3_hwnd*>(made), nullptr) << name; break;
        default: EXPECT_NE(dynamic_cast<wbm_gui_placeholder*>(made), nullptr) << name; break;
        }
        if (made != nullptr) {
            EXPECT_TRUE(made->HasFlags(0x832)) << name;
            // The fixture's GUI part offers neither interface: nothing drawn, 0 by 0.
            if (c.kind == 1 || c.kind == 2) {
                // An area of 100 by 100 is offered and the host still asks for no width. The
                // placeholder is left out, as it has no GUI part to take a size from.
                EXPECT_EQ(made->CalcSize(100, 100).cx, 0) << name;
            }
        }
        // The visual belongs to the caller; for the case that makes nothing, deleting null does
        // nothing.
        delete made;
    }
    // The function returns a reference to the shared hooks, so this assignment restores them for
    // the whole process.
    GetSdk3GuiHooks() = saved;
}
