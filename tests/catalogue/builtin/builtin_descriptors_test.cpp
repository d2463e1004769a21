// Every module type declared in the sources is registered, and every type
// whose pins are its DSP class's pin list lists the rows of its descriptor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/interface_object.h"
#include "catalogue/module_descriptor.h"
#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "tests/catalogue/builtin/builtin_rows.h"

namespace {

// A descriptor's definition in a source: the type id it declares, and where.
struct DeclaredType {
    std::string typeId;
    std::string where;
};

std::string WithoutLineComments(const std::string& text) {
    static const std::regex comment(R"(//[^\n]*)");
    return std::regex_replace(text, comment, "");
}

// The descriptors defined in the run time's folders. A definition reads
// `ModuleDescriptor kName{"type id", ...}` (or `Class::kName{...}` outside its
// class); one whose id is not a literal is reported with an empty id, so that
// no new spelling is passed over.
std::vector<DeclaredType> DeclaredTypes() {
    const char* root = std::getenv("WB_SOURCE_DIR");
    const std::filesystem::path base(root ? root : ".");
    static const std::regex definition(R"re(ModuleDescriptor\s+(?:\w+::)?k\w*\s*\{\s*("([^"]*)")?)re");
    std::vector<DeclaredType> found;
    for (const char* folder : {"modules", "engine", "shell", "hosting", "catalogue", "core", "parameters", "gui",
                               "gui_bindings", "controls"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(base / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
                continue;
            std::ifstream file(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << file.rdbuf();
            const std::string source = WithoutLineComments(text.str());
            for (std::sregex_iterator it(source.begin(), source.end(), definition), end; it != end; ++it) {
                const auto line = 1 + std::count(source.begin(), source.begin() + it->position(), '\n');
                found.push_back({(*it)[2].str(),
                                 std::filesystem::relative(entry.path(), base).string() + ":" + std::to_string(line)});
            }
        }
    }
    return found;
}

// How the pin the class listed differs from its descriptor's row; empty when
// it does not.
std::string RowDifference(const Module_Info& info, const ModulePin& row) {
    const auto found = info.DspPins().find(row.pin);
    if (found == info.DspPins().end())
        return "not listed";
    const InterfaceObject& pin = *found->second;
    std::string differs;
    const auto check = [&differs](bool same, const char* what) {
        if (!same)
            differs += std::string(differs.empty() ? "" : ", ") + what;
    };
    check(pin.NameRef() == CString(row.name), "name");
    check(pin.GetDirection() == row.direction, "direction");
    check(pin.Datatype() == row.datatype, "datatype");
    check(pin.DefaultRef() == CString(row.defaultText), "default");
    check(pin.MetadataRef() == CString(row.metadata), "metadata");
    check(pin.GetHint() == CString(row.hint), "hint");
    check(pin.HasOpenEnumList() == row.openEnumList, "open enum list");
    check((pin.Flags() & row.flags) == row.flags, "flags");
    return differs;
}

} // namespace

TEST(BuiltinDescriptors, EveryDescriptorInTheSourcesHasARowAndIsRegistered) {
    RegisterBuiltinModules();
    std::set<std::string> rowIds;
    for (const BuiltinTypeRow& row : BuiltinTypeRows())
        rowIds.insert(RowTypeId(row));
    const std::vector<DeclaredType> declared = DeclaredTypes();
    ASSERT_FALSE(declared.empty()) << "no descriptor found (WB_SOURCE_DIR names the source folder)";
    for (const DeclaredType& type : declared) {
        ASSERT_FALSE(type.typeId.empty()) << type.where << ": a descriptor whose type id is not a literal";
        EXPECT_TRUE(rowIds.count(type.typeId))
            << "\"" << type.typeId << "\" (" << type.where
            << ") has no row in the start-up list (BuiltinTypeRows, shell/builtin_modules.cpp)";
        EXPECT_NE(ModuleRegistry::Instance().Find(CString::FromCp1252(type.typeId)), nullptr)
            << "\"" << type.typeId << "\" (" << type.where << ") is not registered";
    }
}

// A class that lists its pins from some other table than its descriptor's
// (or alters a row on the way) is caught here, for every such type.
TEST(BuiltinDescriptors, EveryDspPinListBeginsWithItsDescriptorRows) {
    RegisterBuiltinModules();
    for (const BuiltinTypeRow& row : BuiltinTypeRows()) {
        if (row.form != BuiltinTypeRow::kModule)
            continue;
        const Module_Info* info = ModuleRegistry::Instance().Find(CString::FromCp1252(row.type->typeId));
        ASSERT_NE(info, nullptr) << row.type->typeId;
        for (const ModulePin& pin : row.type->pins) {
            const std::string differs = RowDifference(*info, pin);
            EXPECT_EQ(differs, "") << "\"" << row.type->typeId << "\" pin " << pin.pin << " ("
                                   << CString(pin.name).ToUtf8() << ")";
        }
    }
}
