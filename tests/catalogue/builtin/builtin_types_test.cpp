// The registration of the built-in types as the start-up list makes it: each
// row in order (its form, type id, string ids or texts and the flags it ORs
// in), then each registered type as its rows leave it (flags, names, the
// classes of the objects it makes, its GUI and DSP pin counts). Projects name
// types by id and the halves of a type merge by the order of their rows, so
// the listing is compared with builtin_types.txt beside this test
// (stored_listing.h); a new type's rows enter it by the rewrite.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>

#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "core/cug.h"
#include "engine/ug_base.h"
#include "gui/cvisualob.h"
#include "platform/classlib/cobject.h"
#include "tests/catalogue/builtin/builtin_rows.h"
#include "tests/catalogue/builtin/stored_listing.h"

namespace {

// The class of an object, as its C++ type names it.
template <class T>
std::string ObjectClass(const T& object) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(object).name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 ? std::string(name.get()) : std::string(typeid(object).name());
}

std::string Quoted(const CString& text) { return "\"" + text.ToUtf8() + "\""; }

std::string Hex(std::int32_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

std::string RowLine(int number, const BuiltinTypeRow& row) {
    std::ostringstream out;
    out << "row " << number << ' ' << static_cast<char>(row.form) << " \"" << RowTypeId(row) << '"';
    if (row.form == BuiltinTypeRow::kGui) {
        GuiModuleInfoRecord record{};
        row.gui->info(&record);
        out << " name " << Quoted(CString(record.name)) << " flags " << Hex(record.flags);
    } else {
        out << " name " << row.type->nameStringId << " category " << row.type->categoryStringId << " flags "
            << Hex(row.type->flags);
    }
    return out.str();
}

std::string TypeLine(const std::string& id, Module_Info& type) {
    std::ostringstream out;
    out << "type \"" << id << "\" flags " << Hex(type.GetFlags()) << " name " << type.GetNameStringId() << ' '
        << Quoted(type.NameText()) << " category " << type.GetCategoryStringId() << ' ' << Quoted(type.CategoryText());
    std::unique_ptr<CUG> document(type.CreateDocumentObject());
    out << " document " << (document ? document->GetRuntimeClass()->m_lpszClassName : "-");
    std::unique_ptr<ug_base> dsp(type.GetDspFactory() ? type.CreateDspObject() : nullptr);
    out << " dsp " << (dsp ? ObjectClass(*dsp) : "-");
    std::unique_ptr<CVisualOb> gui(type.GetGuiFactory() ? type.CreateGuiObject() : nullptr);
    out << " gui " << (gui ? ObjectClass(*gui) : "-");
    out << " pins " << type.GuiPins().size() << '/' << type.DspPins().size();
    return out.str();
}

std::string RegistrationListing() {
    std::ostringstream out;
    int number = 0;
    for (const BuiltinTypeRow& row : BuiltinTypeRows())
        out << RowLine(++number, row) << '\n';
    for (const auto& [id, type] : ModuleRegistry::Instance().Types())
        out << TypeLine(id, *type) << '\n';
    return out.str();
}

} // namespace

TEST(BuiltinTypes, TheRegistrationAsStored) {
    RegisterBuiltinModules();
    for (const auto& [id, type] : ModuleRegistry::Instance().Types()) {
        EXPECT_EQ(type->GetTypeId().ToCp1252(), id);
        EXPECT_TRUE(type->IsCatalogueEntry() || type->IsGuiDescribed()) << id;
    }
    ExpectListingAsStored("builtin_types.txt", RegistrationListing());
}
