// Every pin of every built-in module type, on both sides, as the catalogue
// keeps it, and the member each DSP pin binds: stored projects address pins by
// index, so a pin table that moves, renames or rebinds a pin breaks them. The
// listing is compared with builtin_pins.txt beside this test (stored_listing.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shell/builtin_modules.h"
#include "catalogue/interface_object.h"
#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "engine/ug_base.h"
#include "shell/vst_entry.h"
#include "tests/catalogue/builtin/stored_listing.h"

namespace {

std::string Text(const CString& text) { return "\"" + text.ToUtf8() + "\""; }

std::string Describe(const InterfaceObject& pin) {
    std::ostringstream out;
    out << pin.PlugIndex() << ' ' << Text(pin.NameRef()) << " dir " << pin.GetDirection() << " type " << pin.Datatype()
        << " default " << Text(pin.DefaultRef()) << " meta " << Text(pin.MetadataRef()) << " flags 0x" << std::hex
        << pin.Flags() << std::dec << " hint " << Text(pin.GetHint()) << " param " << pin.ParameterId() << '/'
        << pin.ParameterField() << " host " << Text(pin.HostConnectRef())
        << (pin.HasOpenEnumList() ? " open-list" : "");
    return out.str();
}

// What a fresh DSP object's own pin list binds: per pin the kind of binding
// and the rank of the bound address among the object's bound addresses, so
// that two pins that trade members show, whatever the class's layout.
std::vector<std::string> Bindings(ug_base& dsp) {
    PlugDescriptionList list;
    dsp.ListPins(list);
    std::vector<const void*> addresses;
    for (const InterfaceObject* pin : list) {
        if (pin->GetStorage() != nullptr)
            addresses.push_back(pin->GetStorage());
        if (pin->BufferPointerAddress() != nullptr)
            addresses.push_back(pin->BufferPointerAddress());
    }
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    const auto rank = [&](const void* address) {
        return std::to_string(std::lower_bound(addresses.begin(), addresses.end(), address) - addresses.begin());
    };
    std::vector<std::string> lines;
    for (const InterfaceObject* pin : list) {
        std::string line = Describe(*pin);
        if (pin->GetStorage() != nullptr)
            line += " storage #" + rank(pin->GetStorage());
        if (pin->BufferPointerAddress() != nullptr)
            line += " buffer #" + rank(pin->BufferPointerAddress());
        lines.push_back(line);
    }
    DeletePlugDescriptionList(list);
    return lines;
}

std::string Listing() {
    std::ostringstream out;
    for (const auto& [id, type] : ModuleRegistry::Instance().Types()) {
        out << "type \"" << id << "\"\n";
        for (const auto& [index, pin] : type->GuiPins())
            out << "  gui " << Describe(*pin) << '\n';
        for (const auto& [index, pin] : type->DspPins())
            out << "  dsp " << Describe(*pin) << '\n';
        for (const auto& [key, parameter] : type->Parameters())
            out << "  parameter " << parameter->id << ' ' << Text(parameter->name) << " flags 0x" << std::hex
                << parameter->flags << std::dec << " type " << parameter->datatype << " default "
                << Text(parameter->defaultText) << '\n';
        if (std::unique_ptr<ug_base> dsp{type->CreateDspObject()})
            for (const std::string& line : Bindings(*dsp))
                out << "  listed " << line << '\n';
    }
    return out.str();
}

} // namespace

TEST(BuiltinPins, EveryPinOfEveryTypeAsStored) {
    RegisterBuiltinModules();
    EnsureShellRegistrations();
    ExpectListingAsStored("builtin_pins.txt", Listing());
}
