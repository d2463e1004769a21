// "VST Input" and "VST Output" stand in the built-in list itself: any user of
// the list (not only the plug-in's entry point) gets them. Checked in a
// process of its own that calls the list and nothing else (a death test of
// the "threadsafe" style runs the binary afresh): in this binary's process
// another test may have registered the rows first (the shell's entry point
// in the built-in modules' tests), and then a list without them would pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "shell/builtin_modules.h"
#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "shell/ug_vst_io.h"

namespace {

// The faults of the two rows in the calling process, each printed to
// standard error.
int VstIoFaults() {
    int faults = 0;
    auto fault = [&faults](const char* what, int nameId) {
        std::fprintf(stderr, "row %d: %s\n", nameId, what);
        ++faults;
    };
    const ModuleRegistry& registry = ModuleRegistry::Instance();
    struct Row {
        const char16_t* id;
        int32_t nameId;
        bool input;
    };
    for (const Row& row : {Row{u"VST Input", 494, true}, Row{u"VST Output", 495, false}}) {
        Module_Info* type = registry.Find(row.id);
        if (type == nullptr) {
            fault("not registered", row.nameId);
            continue;
        }
        if (type->GetFlags() != 0x1008)
            fault("flags are not 0x1008", row.nameId);
        if (type->GetNameStringId() != row.nameId)
            fault("another name string", row.nameId);
        std::unique_ptr<ug_base> dsp(type->CreateDspObject());
        const bool right = row.input ? dynamic_cast<ug_vst_in*>(dsp.get()) != nullptr
                                     : dynamic_cast<ug_vst_out*>(dsp.get()) != nullptr;
        if (!right)
            fault("makes another DSP object", row.nameId);
    }
    return faults;
}

} // namespace

TEST(BuiltinVstIo, RegisteredByTheListAlone) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            RegisterBuiltinModules();
            std::exit(VstIoFaults() == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
