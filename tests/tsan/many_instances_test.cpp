// The many-instance torture run of the end-to-end tests on the demo made in
// this process: eight instances, each played on a thread of its own with
// programs, bank chunks, parameters and chunk reads between its blocks,
// while other threads idle them, open and close more instances and, on a
// display, their editors. Under ThreadSanitizer a race between instances
// (the timer list, the windows, an effect's own members) is reported; each
// output equals the instance played alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "modules/utility/ug_slider.h"
#include "shell/cwirebloom_doc_vst.h"
#include "shell/vst_entry.h"
#include "shell/wb_vst.h"
#include "testing/demo_project.h"
#include "tests/e2e/multi_instance.h"

namespace mi = multi_instance;

namespace {

const std::vector<BYTE>& DemoBytes() {
    static const std::vector<BYTE> bytes = [] {
        EnsureShellRegistrations();
        // The slider's signal half stands in for its panel control while the
        // catalogue lists no "Slider" (as the demo tool does).
        const DemoTypeLookup lookup = [](const CString& typeId) -> Module_Info* {
            if (Module_Info* type = ModuleRegistry::Instance().Find(typeId))
                return type;
            static Module_Info slider(
                "Slider", 405, 32828, nullptr, [] { return static_cast<ug_base*>(new ug_slider); }, 0x180);
            return typeId == CString(u"Slider") ? &slider : nullptr;
        };
        return WriteDemoProject(DemoProjectOptions{}, lookup);
    }();
    return bytes;
}

AEffect* MakeDemo() {
    WbVstOptions options;
    options.libraryPath = "/nonexistent/demo.so";
    options.loader = [](CWirebloomDocVST& document, const std::string&) {
        return document.LoadProjectBytes(DemoBytes().data(), DemoBytes().size(), CString(u"demo"));
    };
    return CreateWirebloomEffect(&mi::Callback, &options);
}

} // namespace

TEST(ManyInstances, EightInstancesOnEightThreadsRaceFreeAndEachAsAlone) {
    (void)DemoBytes();
    const mi::EffectFactory make = &MakeDemo;
    const mi::Banks banks = mi::MakeBanks(make);
    ASSERT_FALSE(banks.a.empty());
    const std::vector<mi::Script> scripts = mi::TortureScripts(8, 90);
    std::vector<std::vector<float>> alone;
    for (mi::Script script : scripts) {
        script.idleEvery = 4;
        AEffect* effect = make();
        ASSERT_NE(effect, nullptr);
        mi::Start(effect);
        alone.push_back(mi::Play(effect, script, banks));
        mi::Close(effect);
    }
    // On a display (not in the suite's ThreadSanitizer stage, which has
    // none) an editor thread opens, idles and closes their editors too.
    std::atomic<int> editorsOpened{0};
    const mi::EditorRound editors = mi::EditorsOnDisplay(editorsOpened, 1);
    const std::vector<std::vector<float>> together = mi::PlayInParallel(make, scripts, banks, editors);
    ASSERT_EQ(together.size(), alone.size());
    for (size_t i = 0; i < alone.size(); ++i) {
        ASSERT_EQ(together[i].size(), alone[i].size()) << i;
        EXPECT_EQ(std::memcmp(together[i].data(), alone[i].data(), alone[i].size() * sizeof(float)), 0)
            << "instance " << i << " sounds otherwise among the others";
    }
    if (editors) {
        EXPECT_GT(editorsOpened.load(), 0);
    }
}
