/*
 * Serialises a demo project to bytes in memory and wraps them in factories that open plug-in
 * instances from those bytes instead of from a library on disk. InProcessDemo builds the bytes and
 * binds one host callback; InProcessEntry does the opening and can also be called directly with
 * other bytes.
 */
#include "tests/tsan/in_process_demo.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "modules/utility/ug_slider.h"
#include "shell/cwirebloom_doc_vst.h"
#include "shell/vst_entry.h"
#include "shell/wb_vst.h"

multi_instance::EffectFactory InProcessDemo(const DemoProjectOptions& options, audioMasterCallback callback) {
    EnsureShellRegistrations();
    // The slider's signal half stands in for its panel control while the
    // catalogue lists no "Slider" (as the demo tool does).
    const DemoTypeLookup lookup = [](const CString& typeId) -> Module_Info* {
        if (Module_Info* type = ModuleRegistry::Instance().Find(typeId))
            return type;
        // Static because the lookup hands out its address; it is built once, on the first type the
        // registry does not find.
        static Module_Info slider(
            "Slider", 405, 32828, nullptr, [] { return static_cast<ug_base*>(new ug_slider); }, 0x180);
        return typeId == CString(u"Slider") ? &slider : nullptr;
    };
    const auto entry = InProcessEntry(WriteDemoProject(options, lookup));
    return [entry, callback]() -> AEffect* { return entry(callback); };
}

std::function<AEffect*(audioMasterCallback)> InProcessEntry(std::vector<BYTE> projectBytes) {
    EnsureShellRegistrations();
    // One immutable copy, kept alive by the entry and each loader that captures it, so instances
    // opened on different threads only read it.
    auto bytes = std::make_shared<const std::vector<BYTE>>(std::move(projectBytes));
    return [bytes](audioMasterCallback callback) -> AEffect* {
        WbVstOptions vstOptions;
        vstOptions.libraryPath = "/nonexistent/demo.so";
        // Ignores the path it is given, so the library path above is never opened here.
        vstOptions.loader = [bytes](CWirebloomDocVST& document, const std::string&) {
            return document.LoadProjectBytes(bytes->data(), bytes->size(), CString(u"demo"));
        };
        return CreateWirebloomEffect(callback, &vstOptions);
    };
}
