// The type id a row of the start-up list registers.
#pragma once

#include <string>

#include "catalogue/builtin_pin_tables.h"
#include "catalogue/module_descriptor.h"
#include "shell/builtin_modules.h"

// A form-B row names its id through its info callback; the others in their
// descriptor.
inline std::string RowTypeId(const BuiltinTypeRow& row) {
    if (row.form != BuiltinTypeRow::kGui)
        return row.type->typeId;
    GuiModuleInfoRecord record{};
    return row.gui->info(&record)->typeId;
}
