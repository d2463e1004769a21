// The module title as the binding framework's variable ("Short Name", feature
// 0) and title pin: a widget bound to the variable renames the module and the
// observers hear of it once; SetTitle reaches the widget; the GUI-side modules
// pass a change of the title on while they handle their own members.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "catalogue/builtin_pin_tables.h"
#include "catalogue/module_info.h"
#include "catalogue/module_records.h"
#include "core/ccontainer.h"
#include "types/notifier.h"
#include "gui_bindings/gui_binding_ops.h"
#include "gui_bindings/gui_pin.h"
#include "gui_bindings/ui_bool_modules.h"
#include "gui_bindings/ui_converters.h"
#include "gui_bindings/ui_scalers.h"
#include "gui_bindings/ui_system_command.h"
#include "gui_bindings/variable.h"

namespace {

Module_Info& TitledType() {
    static const StaticPinRecord pins[] = {{u"Out", 1, 8, u"", u"", IO_GUI_PIN, u""}};
    static Module_Info* type = [] {
        auto* made = new Module_Info(); // lives as long as the process, as registered types do
        made->DescribeFromTable(StaticModuleRecord{0, "Title Test", -1, 0, nullptr, nullptr, 0x100, pins, 1});
        return made;
    }();
    return *type;
}

struct Heard final : Notifiable {
    void OnNotify(Notifier*, std::int32_t code, void* data) override {
        codes.push_back(code);
        if (code == kNotifyTitle)
            texts.push_back(*static_cast<CString*>(data));
    }
    std::vector<int32_t> codes;
    std::vector<CString> texts;
};

CString PinText(CUG& module) {
    auto* pin = dynamic_cast<GuiPinOut<CString>*>(module.GetTitlePin());
    return pin ? pin->Get() : CString(u"<no pin>");
}

} // namespace

TEST(CugTitle, VariableAndPinCarryTheTitleBothWays) {
    InstallGuiBindings();
    CContainer root;
    auto* module = new CUG(&TitledType());
    root.AddWire(module);
    module->Init(false);

    auto* title = dynamic_cast<variable_base<CString, MetaData_filename>*>(module->GetTitleVariable());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->Get(), module->GetTitle());
    EXPECT_EQ(PinText(*module), module->GetTitle());
    EXPECT_EQ(module->FindVariable(u"Short Name"), module->GetTitleVariable());

    // A text widget bound to "Short Name" renames the module.
    control_std<CString, MetaData_filename> widget;
    ASSERT_TRUE(widget.AttachTo(module->GetTitleVariable()));
    Heard moduleHeard, parentHeard;
    module->AddObserver(&moduleHeard);
    root.AddObserver(&parentHeard);
    widget.SetValue(u"Renamed");
    EXPECT_EQ(module->GetTitle(), u"Renamed");
    EXPECT_EQ(PinText(*module), u"Renamed");
    EXPECT_EQ(moduleHeard.texts, std::vector<CString>{u"Renamed"});
    EXPECT_EQ(parentHeard.codes, std::vector<int32_t>{kNotifyPlugsChanged});

    // SetTitle reaches the widget; the observers hear it once.
    module->SetTitle(u"Again");
    EXPECT_EQ(widget.GetValue(), u"Again");
    EXPECT_EQ(PinText(*module), u"Again");
    EXPECT_EQ(moduleHeard.texts, (std::vector<CString>{u"Renamed", u"Again"}));
    // The same text again tells nobody.
    widget.SetValue(u"Again");
    EXPECT_EQ(moduleHeard.texts.size(), 2u);
    module->RemoveObserver(&moduleHeard);
    root.RemoveObserver(&parentHeard);
}

TEST(CugTitle, GuiSideModulesPassTitleChangesOn) {
    InstallGuiBindings();
    struct Row {
        const char* name;
        CUG* module;
    };
    const Row rows[] = {
        {"ui_bools_to_enum", new ui_bools_to_enum()},
        {"ui_enum_to_bools", new ui_enum_to_bools()},
        {"ui_param_enum_in_B", new ui_param_enum_in_B()},
        {"ui_conv_enum_int_text", new ui_conv_enum_int_text()},
        {"ui_conv_int_text_enum", new ui_conv_int_text_enum()},
        {"ui_float_scaler", new ui_float_scaler()},
        {"ui_incrementor2", new ui_incrementor2()},
        {"ui_text_to_float", new ui_text_to_float()},
        {"ui_system_command", new ui_system_command()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<CUG> module(row.module);
        control_std<CString, MetaData_filename> widget;
        ASSERT_TRUE(widget.AttachTo(module->GetTitleVariable()));
        widget.SetValue(u"Named");
        EXPECT_EQ(module->GetTitle(), u"Named");
        EXPECT_EQ(PinText(*module), u"Named");
    }
}
