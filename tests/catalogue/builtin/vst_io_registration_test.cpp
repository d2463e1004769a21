// "VST Input" and "VST Output" stand in the built-in list itself: any user of
// the list (not only the plug-in's entry point) gets them.
#include <gtest/gtest.h>

#include <memory>

#include "catalogue/builtin_modules.h"
#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "shell/ug_vst_io.h"

TEST(BuiltinVstIo, RegisteredByTheListAlone) {
    RegisterBuiltinModules();
    const ModuleRegistry& registry = ModuleRegistry::Instance();
    EXPECT_EQ(registry.Types().size(), 127u);

    struct Row {
        const char16_t* id;
        int32_t nameId;
        bool input;
    };
    for (const Row& row : {Row{u"VST Input", 494, true}, Row{u"VST Output", 495, false}}) {
        Module_Info* type = registry.Find(row.id);
        ASSERT_NE(type, nullptr) << row.nameId;
        EXPECT_EQ(type->GetFlags(), 0x1008) << row.nameId;
        EXPECT_EQ(type->GetNameStringId(), row.nameId);
        std::unique_ptr<ug_base> dsp(type->CreateDspObject());
        if (row.input)
            EXPECT_NE(dynamic_cast<ug_vst_in*>(dsp.get()), nullptr);
        else
            EXPECT_NE(dynamic_cast<ug_vst_out*>(dsp.get()), nullptr);
    }
}
