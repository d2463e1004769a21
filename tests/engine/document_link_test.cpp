// A module instance and its document twin: stored values reach the plugs,
// the title names the module, refresh requests go out once.
#include <gtest/gtest.h>

#include <memory>

#include "catalogue/module_info.h"
#include "core/conversions.h"
#include "core/cug.h"
#include "core/iplug.h"
#include "engine/ug_container.h"
#include "testing/test_dsp_application.h"
#include "tests/engine/test_modules.h"

namespace {

ug_base* MakeRecorder() { return new RecordingModule(); }

class DocumentLink : public ::testing::Test {
protected:
    DocumentLink()
        : type("Test Recorder", 0, 0, nullptr, &MakeRecorder, 0), doc(&type), master(&app) {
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
    EXPECT_FALSE(module->GetPlug(2)->IsConnected());  // MIDI plugs take no value text
}

TEST_F(DocumentLink, NameAndRefreshComeFromTheDocumentModule) {
    doc.SetTitle(u"Lead Recorder");
    EXPECT_EQ(module->GetModuleName().Compare(u"Lead Recorder"), 0);
    master.AttachRootContainer(root.get());
    module->RequestGuiRefresh();
    module->RequestGuiRefresh();  // dropped while the first is pending
    auto messages = app.TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].handle, 77);
    EXPECT_EQ(messages[0].id, FourCharCode("refr"));
    EXPECT_TRUE(messages[0].payload.empty());
    EXPECT_TRUE(doc.GetRefreshMark());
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
