// The small module classes: the plug-in module's older record, the older
// panel objects, the control-plugs module and the feedback-delay pair.
#include <gtest/gtest.h>

#include <memory>

#include "catalogue/module_registry.h"
#include "core/ccontainer.h"
#include "core/simple_modules.h"
#include "doc_test_support.h"

namespace {

// Gives each test a set-up document model and one registered plug-in type, "Simple Plugin Type",
// which the tests look up by that id.
class SimpleModulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUpDocumentModel();
        ModuleRegistry& registry = ModuleRegistry::Instance();
        // The registry is a single shared instance and SetUp runs before every test, so the type
        // is registered only when an earlier test has not done it already.
        if (!registry.Find(u"Simple Plugin Type")) {
            // The pins are static and stay valid after SetUp returns, while the record itself
            // lasts only to the end of this block.
            static const StaticPinRecord pins[] = {{u"In", 0, 5, nullptr, nullptr, 0, nullptr}};
            const StaticModuleRecord record{0, "Simple Plugin Type", -1, 0, &CPlugin::CreateForType, nullptr, 0, pins,
                                            1};
            registry.RegisterStaticDspModule(&record);
        }
    }
};

TEST_F(SimpleModulesTest, PluginRecordsUpTo110999NameTheirType) {
    struct Case {
        int32_t version;
        const char16_t* storedId;
        bool typed;
    };
    // A registered id, an id nothing is registered under, and a version whose record holds no id
    // at all.
    const Case cases[] = {
        {110999, u"Simple Plugin Type", true},
        {110999, u"No Such Plugin Type", false},
        {111000, nullptr, false},
    };
    for (const Case& c : cases) {
        // Lives to the end of the iteration, so the write and the read below happen under the same
        // document version.
        VersionScope version(c.version);
        ModuleFixture module(RUNTIME_CLASS(CPlugin));
        module.title = u"Plugin";
        if (c.storedId)
            module.pluginTypeId = c.storedId;
        const auto bytes = WriteFixtureArchive([&](CArchive& ar) { ar << &module; });
        std::unique_ptr<CPlugin> read(ReadFixtureObject<CPlugin>(bytes));
        // The stored id must survive reading even when no type matches it, as in the second case.
        if (c.storedId) {
            EXPECT_EQ(read->GetPluginTypeId(), c.storedId);
        }
        // Types are compared by address: a typed module points at the registry's own entry, not at
        // an equal copy.
        Module_Info* registered = ModuleRegistry::Instance().Find(u"Simple Plugin Type");
        EXPECT_EQ(read->GetType() == registered, c.typed) << c.version;
        // A plug-in module without a described type counts as disabled.
        EXPECT_EQ(read->IsDisabled(), !c.typed) << c.version;
    }
    // 111000 stores no text: the same record one text shorter.
    VersionScope version(111000);
    ModuleFixture module(RUNTIME_CLASS(CPlugin));
    module.pluginTypeId = u"ignored";
    const auto at111000 = WriteFixtureArchive([&](CArchive& ar) { ar << &module; });
    // Switches the version while the scope above is still active, so the same fixture is written
    // once without the id and once with it.
    SetDocumentVersion(110999);
    const auto at110999 = WriteFixtureArchive([&](CArchive& ar) { ar << &module; });
    const auto textAlone = WriteFixtureArchive([](CArchive& ar) { ar << CString(u"ignored"); });
    // Measuring the text in an archive of its own avoids writing its encoded length into the test.
    EXPECT_EQ(at110999.size() - at111000.size(), textAlone.size());
}

TEST_F(SimpleModulesTest, CreatedPluginModuleKeepsItsTypeId) {
    Module_Info* type = ModuleRegistry::Instance().Find(u"Simple Plugin Type");
    // Made through the registry instead of a constructor, so the object arrives with its type
    // already set. The smart pointer owns it; plugin below only borrows it.
    std::unique_ptr<CUG> module(ModuleRegistry::Instance().CreateDocumentObject(u"Simple Plugin Type"));
    auto* plugin = dynamic_cast<CPlugin*>(module.get());
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->GetPluginTypeId(), type->GetTypeId());
    EXPECT_FALSE(plugin->IsDisabled());
    EXPECT_EQ(plugin->GetPlugCount(), 1);
}

TEST_F(SimpleModulesTest, OlderPanelObjectsReadAndLeaveTheArchiveInStep) {
    VersionScope version(50);
    ModuleFixture base(RUNTIME_CLASS(control_ob_base));
    base.title = u"Base";
    base.panelRect[2] = 30;
    base.panelRect[3] = 40;
    ModuleFixture control(RUNTIME_CLASS(control_ob));
    control.title = u"Control";
    // These values are not checked after reading. They matter because the reader has to consume
    // them for the next object to be found.
    control.triples = {1, 2, 3, 4, 5, 6};
    // Acts as a marker: if either older record were read too short or too long, this object would
    // not come back as a CSwitch titled "After".
    ModuleFixture after(RUNTIME_CLASS(CSwitch));
    after.title = u"After";
    const auto bytes = WriteFixtureArchive([&](CArchive& ar) { ar << &base << &control << &after; });
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    // The panel objects' records name CDocOb as their base: a container reads
    // its children as document objects, never as modules.
    std::unique_ptr<CUG> first(static_cast<CUG*>(ar.ReadObject(RUNTIME_CLASS(CDocOb))));
    // Objects must be read back in the order they were written, since each read starts where the
    // previous one stopped.
    std::unique_ptr<CUG> second(static_cast<CUG*>(ar.ReadObject(RUNTIME_CLASS(CDocOb))));
    std::unique_ptr<CUG> third(static_cast<CUG*>(ar.ReadObject(RUNTIME_CLASS(CUG))));
    EXPECT_EQ(first->GetRect(kViewPanel), (WbRect{0, 0, 30, 40}));
    EXPECT_EQ(second->GetTitle(), u"Control");
    EXPECT_EQ(third->GetTitle(), u"After");
    EXPECT_NE(dynamic_cast<CSwitch*>(third.get()), nullptr);

    control_ob fresh;
    // Without a record the panel rectangle defaults to 20 by 20.
    EXPECT_EQ(fresh.GetRect(kViewPanel), (WbRect{0, 0, 20, 20}));
    FeatureInfo info;
    // control_ob and CControlPlugs offer no feature at index 0, whereas a plain CUG does, so the
    // two classes differ here from the general module behaviour.
    EXPECT_FALSE(fresh.GetFeatureInfo(0, info));
    CControlPlugs plugs;
    EXPECT_FALSE(plugs.GetFeatureInfo(0, info));
    CUG plain;
    EXPECT_TRUE(plain.GetFeatureInfo(0, info));
    EXPECT_EQ(info.name, u"Short Name");
}

TEST_F(SimpleModulesTest, FeedbackDelayInADisabledContainerGetsNeitherHalf) {
    // Static so that the lambda below can count its calls without capturing anything.
    static int made = 0;
    CFeedbackDelay::SetOutputHalfFactory([](ug_base*, DocumentTwin*) -> ug_base* {
        ++made;
        return nullptr;
    });
    Module_Info* type = ModuleRegistry::Instance().Find(u"Simple Plugin Type");
    CContainer root;
    auto* box = new CContainer();
    // Only the container is disabled. The delay inside never has its own flag set, so its
    // IsDisabled result has to come from the box around it.
    box->SetDisabledFlag(true);
    root.AddWire(box);
    auto* delay = new CFeedbackDelay(type);
    box->AddWire(delay);
    EXPECT_TRUE(delay->IsDisabled());
    EXPECT_EQ(delay->CreateDspObject(), nullptr);
    EXPECT_EQ(delay->GetOutputHalf(), nullptr);
    // The factory returns null itself, so a null output half would not show whether it ran; the
    // zero count does.
    EXPECT_EQ(made, 0);
    // The factory is set on the class, not on one object, so it would otherwise stay in place for
    // later tests.
    CFeedbackDelay::SetOutputHalfFactory(nullptr);
}

} // namespace
