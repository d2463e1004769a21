// "Slider" and "Text Entry" from the built-in catalogue: until their panel
// controls exist they take the generic document module, and that module
// still carries everything the signal side needs.
#include <gtest/gtest.h>

#include <memory>

#include "shell/builtin_modules.h"
#include "catalogue/interface_object.h"
#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "core/cug.h"
#include "modules/utility/ug_slider.h"

namespace {

TEST(ControlTypes, GenericDocumentModuleCarriesTheSignalSide) {
    RegisterBuiltinModules();
    struct Case {
        const char16_t* typeId;
        int32_t patchValuePin;
        int32_t outputPin;
        bool neverSuspended;
    };
    const Case cases[] = {{u"Slider", ug_slider::PN_PATCH_VALUE, ug_slider::PN_SIGNAL_OUT, true},
                          {u"Text Entry", ug_text_entry::PN_PATCH_VALUE, ug_text_entry::PN_TEXT_OUT, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.typeId).ToUtf8());
        Module_Info* type = ModuleRegistry::Instance().Find(c.typeId);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->GetFlags() & 0x180, 0x180);
        // The patch parameter (id 0) that drives "patchValue".
        ASSERT_EQ(type->Parameters().count(0), 1u);
        const auto& pins = type->DspPins();
        ASSERT_EQ(pins.count(c.patchValuePin), 1u);
        EXPECT_EQ(pins.at(c.patchValuePin)->NameRef(), CString(u"patchValue"));
        EXPECT_EQ(pins.at(c.patchValuePin)->Flags() & IO_PARAMETER_BOUND, IO_PARAMETER_BOUND);
        ASSERT_EQ(pins.count(c.outputPin), 1u);
        EXPECT_EQ(pins.at(c.outputPin)->GetDirection(), 1);

        std::unique_ptr<CUG> document(type->CreateDocumentObject());
        ASSERT_NE(document, nullptr);
        std::unique_ptr<ug_base> dsp(type->CreateDspObject());
        ASSERT_NE(dsp, nullptr);
        EXPECT_EQ((dsp->GetFlags() & UGF_NEVER_SUSPEND) != 0, c.neverSuspended);
    }
}

} // namespace
