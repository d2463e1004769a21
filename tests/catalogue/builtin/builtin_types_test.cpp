// The registration of the built-in types as the start-up list makes it: each
// row in order (its form, type id, string ids or texts and the flags it ORs
// in), and under the last row of each type the type as its rows leave it
// (flags, names, the classes of the objects it makes, its GUI and DSP pin
// counts). Projects name types by id and the halves of a type merge by the
// order of their rows, so the listing is compared with builtin_types.txt
// beside this test (stored_listing.h); a new type's rows enter it by the
// rewrite, as one block where the type's row stands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cxxabi.h>
#include <map>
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

std::string RowLine(const BuiltinTypeRow& row) {
    std::ostringstream out;
    out << "row " << static_cast<char>(row.form) << " \"" << RowTypeId(row) << '"';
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

// The rows carry no numbers: their order is the listing's.
std::string RegistrationListing() {
    const auto& rows = BuiltinTypeRows();
    std::map<std::string, std::size_t> lastRow;
    for (std::size_t i = 0; i < rows.size(); ++i)
        lastRow[RowTypeId(rows[i])] = i;
    const auto& types = ModuleRegistry::Instance().Types();
    std::ostringstream out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out << RowLine(rows[i]) << '\n';
        const std::string id = RowTypeId(rows[i]);
        const auto type = types.find(id);
        if (lastRow[id] == i && type != types.end())
            out << "  " << TypeLine(id, *type->second) << '\n';
    }
    // Types that no row registers.
    for (const auto& [id, type] : types)
        if (!lastRow.contains(id))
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
