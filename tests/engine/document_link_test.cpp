// A module instance and its document twin: stored values reach the plugs,
// the title names the module, refresh requests go out once.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "catalogue/module_info.h"
#include "core/ccontainer.h"
#include "types/conversions.h"
#include "core/cug.h"
#include "core/iplug.h"
#include "core/patch_manager_link.h"
#include "engine/ug_container.h"
#include "platform/threads/thread_role.h"
#include "testing/test_dsp_application.h"
#include "tests/engine/test_modules.h"

namespace {

ug_base* MakeRecorder() { return new RecordingModule(); }

class DocumentLink : public ::testing::Test {
protected:
    DocumentLink() : type("Test Recorder", 0, 0, nullptr, &MakeRecorder, 0), doc(&type), master(&app) {
        master.SetSubBlockSize(16);
        root = std::make_unique<ug_container>();
        root->SetAudioMaster(&master);
        module = new RecordingModule();
        root->AddModule(module);
        module->SetDocumentModule(&doc);
        master.RegisterObject(module, 77);
        module->CreatePlugsFromPinList();
        module->OnPlugsCreated();
    }
    ~DocumentLink() override { root.reset(); }

    Module_Info type;
    CUG doc;
    TestDspApplication app;
    WbAudioMaster master;
    std::unique_ptr<ug_container> root;
    RecordingModule* module;
};

TEST_F(DocumentLink, StoredValuesReachUnconnectedInputsThroughHiddenSources) {
    ASSERT_EQ(doc.GetPlugCount(), module->GetPlugCount());
    doc.GetPlug(0)->SetValueText(u"2.5");
    doc.GetPlug(4)->SetValueText(u"stored");
    module->ApplyDocumentPlugDefaults();
    EXPECT_EQ(module->value, 2.5f);
    EXPECT_EQ(module->text.Compare(u"stored"), 0);
    EXPECT_EQ(module->GetPlug(0)->connectors.front()->from->GetOwner(), root->GetIoModule());
    EXPECT_FALSE(module->GetPlug(2)->IsConnected()); // MIDI plugs take no value text
}

TEST_F(DocumentLink, NameAndRefreshComeFromTheDocumentModule) {
    doc.SetTitle(u"Lead Recorder");
    module->SetDocumentModule(&doc);
    EXPECT_EQ(module->GetModuleName().Compare(u"Lead Recorder"), 0);
    master.AttachRootContainer(root.get());
    module->RequestGuiRefresh();
    module->RequestGuiRefresh(); // dropped while the first is pending
    auto messages = app.TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].handle, 77);
    EXPECT_EQ(messages[0].id, FourCharCode("refr"));
    EXPECT_TRUE(messages[0].payload.empty());
    EXPECT_TRUE(doc.GetRefreshMark());
}

// The title belongs to the GUI side: a message box sent from a block names
// the module by the title it had when the graph was built.
TEST_F(DocumentLink, AudioThreadMessageNamesTheTitleTakenAtBuild) {
    doc.SetTitle(u"Lead Recorder");
    module->SetDocumentModule(&doc);
    doc.SetTitle(u"Renamed later");
    master.AttachRootContainer(root.get());
    // Voices are cloned on the GUI side; the clone's name is read in a block.
    std::unique_ptr<ug_base> clone(module->Clone());
    {
        ThreadRoleScope audio(ThreadRole::Audio);
        module->ShowMessage(u"file missing");
        EXPECT_EQ(clone->GetModuleName().Compare(u"Lead Recorder"), 0);
    }
    auto messages = app.TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, FourCharCode("mbox"));
    const std::u16string expected = u"Lead Recorder : file missing";
    int32_t count = 0;
    ASSERT_GE(messages[0].payload.size(), 4u + 2 * expected.size());
    std::memcpy(&count, messages[0].payload.data(), 4);
    ASSERT_EQ(count, static_cast<int32_t>(expected.size()));
    std::u16string text(expected.size(), u'\0');
    std::memcpy(text.data(), messages[0].payload.data() + 4, 2 * expected.size());
    EXPECT_EQ(text, expected);
}

TEST_F(DocumentLink, ClonesShareHandleAndDocumentAndJoinTheChain) {
    module->SetFlag(UGF_POLYPHONIC | UGF_SUSPENDED | UGF_OPEN);
    module->SetSortOrder(12);
    ug_base* a = module->Clone();
    ug_base* b = module->Clone();
    std::unique_ptr<ug_base> ownA(a), ownB(b);
    EXPECT_EQ(module->NextClone(), a);
    EXPECT_EQ(a->NextClone(), b);
    for (ug_base* c : {a, b}) {
        EXPECT_EQ(c->GetOriginal(), module);
        EXPECT_EQ(c->GetHandle(), 77);
        EXPECT_EQ(c->GetDocumentModule(), &doc);
        EXPECT_EQ(c->GetSortOrder(), 12);
        EXPECT_EQ(c->GetFlags(), UGF_POLYPHONIC);
        EXPECT_EQ(c->GetPlugCount(), module->GetPlugCount());
        // The clone's plugs are bound to its own members.
        EXPECT_EQ(c->GetPlug(0)->GetValuePtr(), &static_cast<RecordingModule*>(c)->value);
    }
    EXPECT_EQ(module->GetOriginal(), module);
    EXPECT_EQ(module->FindPlugByName(u"Other"), module->GetPlug(1));
    EXPECT_EQ(module->FindPlugByName(u"other"), nullptr);
    EXPECT_EQ(module->FindPlugById(4), module->GetPlug(4));
}

} // namespace

namespace {

// A GUI pin without a parameter (no DSP plug), a host-connected input and an
// ordinary input.
class HostPinModule : public ug_base {
public:
    ug_base* Create() override { return new HostPinModule(); }
    void ListPins(PlugDescriptionList& list) override {
        list.push_back(new InterfaceObject(&gui, PinValueType::Float, u"Gui", 0, DT_FLOAT, u"0", u"", IO_GUI_PIN));
        list.push_back(
            new InterfaceObject(&host, PinValueType::Float, u"Host", 0, DT_FLOAT, u"0", u"", IO_HOST_CONNECT));
        list.push_back(new InterfaceObject(&value, PinValueType::Float, u"Value", 0, DT_FLOAT, u"3", u"", 0));
    }
    float gui = 0.0f;
    float host = 0.0f;
    float value = 0.0f;
};

ug_base* MakeHostPinModule() { return new HostPinModule(); }

class RecordingLink : public PatchManagerLink {
public:
    void CreateParameter(CUG*, const ModuleParameterInfo*) override {}
    void ConnectPatchMemoryPlug(IPlug*) override {}
    void CreateHostControlParameter(const CString&, int32_t) override {}
    void ConnectHostControlPlug(const CString& name, UPlug* plug) override { connected.push_back({name, plug}); }
    void SetParameterEnumList(CUG*, int32_t, const CString&) override {}
    void RemoveModuleParameters(CUG*, int32_t) override {}
    void SetProgram(int32_t) override {}
    std::vector<std::pair<CString, UPlug*>> connected;
};

// The host-control parameter of a host-connected pin is given the DSP plug it
// drives (the running index skips document plugs without a DSP twin); the
// pin gets no value text of its own.
TEST(DocumentLinkHost, HostConnectedPinIsGivenToItsHostControlParameter) {
    Module_Info type("Test Host Pins", 0, 0, nullptr, &MakeHostPinModule, 0);
    RecordingLink manager;
    CContainer document;
    document.SetPatchManager(&manager);
    auto* doc = new CUG(&type);
    document.AddWire(doc);
    TestDspApplication app;
    WbAudioMaster master(&app);
    master.SetSubBlockSize(16);
    ug_container runtime;
    runtime.SetAudioMaster(&master);
    auto* module = new HostPinModule();
    runtime.AddModule(module);
    module->SetDocumentModule(doc);
    master.RegisterObject(module, 5);
    module->CreatePlugsFromPinList();
    module->OnPlugsCreated();
    ASSERT_EQ(module->GetPlugCount(), 2);
    // Names find the plugs past the GUI pin that has none.
    EXPECT_EQ(module->FindPlugByName(u"Gui"), nullptr);
    EXPECT_EQ(module->FindPlugByName(u"Host"), module->GetPlug(0));
    EXPECT_EQ(module->FindPlugByName(u"Value"), module->GetPlug(1));

    module->ApplyDocumentPlugDefaults();
    ASSERT_EQ(manager.connected.size(), 1u);
    EXPECT_EQ(manager.connected[0].first.Compare(u"Host"), 0);
    EXPECT_EQ(manager.connected[0].second, module->GetPlug(0));
    EXPECT_FALSE(module->GetPlug(0)->IsConnected());
    EXPECT_TRUE(module->GetPlug(1)->IsConnected());
    EXPECT_EQ(module->value, 3.0f);
}

} // namespace
