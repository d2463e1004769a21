// The engine start tells every patch automator of the graph how many programs
// the plug-in reports, so that MIDI program changes beyond them are ignored.
#include <gtest/gtest.h>

#include "shell/builtin_modules.h"
#include "catalogue/module_registry.h"
#include "core/ccontainer.h"
#include "core/cug.h"
#include "engine/ug_container.h"
#include "modules/midi/ug_patch_automator.h"
#include "shell/cwirebloom_app.h"
#include "shell/cwirebloom_doc_vst.h"

namespace {

class EngineApp : public CWirebloomAppBase {
public:
    EngineApp() : document(this) {}
    CWirebloomDocVST* GetDocument() override { return &document; }
    CWirebloomDocVST document;
};

ug_patch_automator* AutomatorOf(ug_base* container) {
    auto* runtime = dynamic_cast<ug_container*>(container);
    return runtime ? dynamic_cast<ug_patch_automator*>(runtime->GetPatchAutomator()) : nullptr;
}

// The root and a nested container with a patch automator of its own.
TEST(PatchAutomatorProgramCount, EngineStartSetsTheReportedCount) {
    RegisterBuiltinModules();
    ModuleRegistry& registry = ModuleRegistry::Instance();
    for (int32_t programs : {5, 128}) {
        EngineApp app;
        app.document.SetProgramCount(programs);
        CContainer root(registry.Find(u"Container"));
        root.SetDocument(&app.document);
        auto* nested = new CContainer(registry.Find(u"Container"));
        nested->AddWire(new CUG(registry.Find(u"WB Patch Automator")));
        root.AddWire(nested);
        root.AttachTo(nullptr);
        root.Init(true);

        app.StartEngine(&root);
        ASSERT_NE(app.GetDspRoot(), nullptr) << programs;
        ug_patch_automator* outer = AutomatorOf(app.GetDspRoot());
        ug_patch_automator* inner = AutomatorOf(nested->GetDspObject());
        ASSERT_NE(outer, nullptr);
        ASSERT_NE(inner, nullptr);
        EXPECT_NE(outer, inner);
        EXPECT_EQ(outer->GetProgramCount(), programs);
        EXPECT_EQ(inner->GetProgramCount(), programs);
        app.StopEngine();
    }
}

} // namespace
