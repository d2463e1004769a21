#include "tests/modules_midi/graph/graph_modules.h"

#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"

void RegisterGraphTestTypes() {
    ModuleRegistry& registry = ModuleRegistry::Instance();
    if (registry.Find(CString(u"Test Constant")) == nullptr)
        registry.RegisterModule(
            new Module_Info("Test Constant", 0, 0, nullptr, []() -> ug_base* { return new ConstantSignal; }, 0x100));
    if (registry.Find(CString(u"Test Voice Constant")) == nullptr)
        registry.RegisterModule(new Module_Info("Test Voice Constant", 0, 0, nullptr,
                                                []() -> ug_base* { return new VoiceConstant; }, 0x100));
    if (registry.Find(CString(u"Test Sink")) == nullptr)
        registry.RegisterModule(
            new Module_Info("Test Sink", 0, 0, nullptr, []() -> ug_base* { return new Sink; }, 0x100));
}
