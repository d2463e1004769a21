/*
 * Builds a project as a graph of fixture objects in memory, then streams that graph into archive
 * bytes. Modules come first, each modelled on a freshly created document object of its catalogue
 * type; boundary plugs, wires and parameters are then attached to them, and the write calls come
 * last. Resolving a type does two further jobs: it puts the type on the project's module list, and
 * it supplies the pin records that plug descriptions end in. Handles for modules, wires and
 * parameters come from one counter, and objects created through Make belong to the writer, so the
 * raw pointers linking them hold only while it lives.
 */
#include "testing/project_writer.h"

#include <cstring>

#include "catalogue/interface_object.h"
#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "core/ccontainer.h"
#include "core/cdocob.h"
#include "core/cplug4.h"
#include "core/cug.h"
#include "core/plug_decorators.h"

namespace {

using project_codes::kAudio;
using project_codes::kIn;

// The patch manager's record, written here under its archive class name.
const CRuntimeClass kPatchManagerRecord = {"CPatchManager", 0, 1, nullptr, nullptr};

// Copies the value's in-memory representation, so the bytes are in the host's byte order and the
// block is as long as the type: 4 bytes for a float or an int32_t.
template <typename T>
std::vector<BYTE> RawOf(T value) {
    std::vector<BYTE> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

} // namespace

std::vector<BYTE> RawFloat(float value) { return RawOf(value); }
std::vector<BYTE> RawInt(int32_t value) { return RawOf(value); }
std::vector<BYTE> RawBool(bool value) { return {static_cast<BYTE>(value ? 1 : 0)}; }

// The block holds bare UTF-16 units with neither terminator nor length: "AB" gives 4 bytes and
// empty text gives none. ParameterFixture::Write puts the byte count in front.
std::vector<BYTE> RawText(const CString& text) {
    const std::u16string_view units = text.View();
    std::vector<BYTE> bytes(units.size() * sizeof(char16_t));
    if (!bytes.empty())
        std::memcpy(bytes.data(), units.data(), bytes.size());
    return bytes;
}

// Fields carry no tags, so their order and widths are the format. The class id leads because the
// patch manager's list is ended by a -1 in that same position.
void ParameterFixture::Write(CArchive& ar) const {
    ar << classId << handle;
    ar << static_cast<CObject*>(boundPlug);
    ar << name;
    ar << BYTE{ignoreProgramChange} << controller << sysex;
    ar << BYTE{isPrivate} << BYTE{0}; // not in older records
    ar << hostConnect;
    ar << handle; // record id
    ar << static_cast<CObject*>(owner) << parameterId;
    ar << BYTE{polyphonic} << BYTE{0};
    // Every voice repeats the same program values. A polyphonic parameter with 2 values writes the
    // counts 128 and 2, then 256 blocks; a monophonic one writes 1 and 2, then 2 blocks. With no
    // values, both counts are 0 and no block follows.
    const int32_t voices = values.empty() ? 0 : (polyphonic ? 128 : 1);
    ar << voices << static_cast<int32_t>(values.size());
    for (int32_t voice = 0; voice < voices; ++voice) {
        for (const std::vector<BYTE>& value : values) {
            ar << static_cast<int32_t>(value.size());
            if (!value.empty())
                ar.Write(value.data(), static_cast<UINT>(value.size()));
        }
    }
    // The tail depends on the class: floats and ints end with their range, enums and texts with
    // their metadata, and the rest with nothing. An int range is cut towards zero, so 10.0 is
    // stored as 10.
    switch (classId) {
    case 6: ar << minimum << maximum; break;
    case 8: ar << static_cast<int32_t>(minimum) << static_cast<int32_t>(maximum); break;
    case 0:
    case 1: ar << metadata; break;
    default: break;
    }
}

PatchManagerFixture::PatchManagerFixture() : FixtureObject(&kPatchManagerRecord) {}

void PatchManagerFixture::Write(CArchive& ar) {
    ar << currentProgram << midiChannel << voiceAllocationMode;
    ar << static_cast<int32_t>(names.size());
    // Each name is preceded by its program index, counted from 0.
    for (size_t i = 0; i < names.size(); ++i)
        ar << static_cast<int32_t>(i) << names[i];
    for (const ParameterFixture& parameter : parameters)
        parameter.Write(ar);
    // Parameters are written without a count; this value, standing where the next class id would
    // be, ends them.
    ar << int32_t{-1};
}

// Both name and direction must match, so an input and an output may share a name. Among equal
// pairs the first one wins.
PlugFixture& ProjectWriter::Module::Find(const CString& name, int32_t direction) const {
    for (const Plug& plug : plugs) {
        if (plug.name == name && plug.direction == direction)
            return *plug.fixture;
    }
    throw ProjectWriterError("the module type has no plug \"" + name.ToUtf8() + "\"");
}

ProjectWriter::ProjectWriter(ProjectTypeLookup lookup) : lookup_(std::move(lookup)) {}

Module_Info* ProjectWriter::Type(const CString& typeId) {
    Module_Info* type = lookup_ ? lookup_(typeId) : ModuleRegistry::Instance().Find(typeId);
    if (type == nullptr)
        throw ProjectWriterError("the catalogue has no module type \"" + typeId.ToUtf8() + "\"");
    return type;
}

// Modules of one type share a single record, made at first use. The order of first use is also the
// order in which ModuleTypes lists them.
ModuleTypeFixture* ProjectWriter::TypeFixture(Module_Info* type) {
    if (auto it = typeFixtures_.find(type); it != typeFixtures_.end())
        return it->second;
    // This call is also given the pin map that ChainFixture searches, so a type has to pass
    // through here before its plugs are described.
    auto fixture = ModuleTypeFixtureFrom(*type, pinFixtures_);
    ModuleTypeFixture* raw = fixture.get();
    typeFixtures_[type] = raw;
    types_.push_back(std::move(fixture));
    return raw;
}

// The fixture of a plug's description chain, as a new plug of the type has it.
FixtureObject* ProjectWriter::ChainFixture(IPlugDescriptionDecorator* link) {
    // A pin ends the recursion; decorators outside it are rebuilt around the fixture of their
    // inner link. A null link fails both casts and ends in the throw below.
    if (auto* pin = dynamic_cast<InterfaceObject*>(link)) {
        auto it = pinFixtures_.find(pin);
        if (it == pinFixtures_.end())
            throw ProjectWriterError("a plug describes itself with a pin its type does not list");
        return it->second;
    }
    if (auto* sdk2 = dynamic_cast<Plug_decorator_sdk2*>(link)) {
        auto* decorator = Make<DecoratorFixture>(DecoratorFixture::Kind::Sdk2, ChainFixture(link->GetInner()));
        decorator->parameterId = sdk2->OwnParameterId();
        return decorator;
    }
    throw ProjectWriterError("a new plug carries a description link this writer does not write");
}

ProjectWriter::Module ProjectWriter::AddModule(ModuleFixture* parent, const CString& typeId, const CString& title,
                                               const std::map<CString, CString>& values) {
    return AddModuleOfType(parent, Type(typeId), title, values);
}

ProjectWriter::Module ProjectWriter::AddModuleOfType(ModuleFixture* parent, Module_Info* type, const CString& title,
                                                     const std::map<CString, CString>& values) {
    // A new document object of the type shows what the editor saves: its
    // class and its plugs in their order.
    std::unique_ptr<CUG> real(type->CreateDocumentObject());
    if (!real)
        throw ProjectWriterError("no document object for \"" + type->GetTypeId().ToUtf8() + "\"");
    const bool container = dynamic_cast<CContainer*>(real.get()) != nullptr;
    auto* fixture = Make<ModuleFixture>(container ? RUNTIME_CLASS(CContainer) : real->GetRuntimeClass());
    // Must precede the plug loop, whose ChainFixture calls look up this type's pins.
    fixture->docOb.type = TypeFixture(type);
    fixture->docOb.handle = NextHandle();
    fixture->title = title;

    Module module;
    module.fixture = fixture;
    module.type = type;
    // Entries are struck off as inputs take them, so whatever remains names no input and raises an
    // error instead of being dropped silently.
    std::map<CString, CString> unused = values;
    for (IPlug* plug : real->Plugs()) {
        auto* plug4 = dynamic_cast<CPlug4*>(plug);
        if (plug4 == nullptr)
            throw ProjectWriterError("a new plug is not of the current plug class");
        if (plug->IsIOPlug())
            continue; // boundary plugs are added with their partners, the spare last
        FixtureObject* top = ChainFixture(plug4->GetChainTop());
        const CString name = plug->GetName();
        if (plug->GetDirection() == kIn) {
            if (auto it = unused.find(name); it != unused.end()) {
                // The stored text becomes the outermost link, wrapped around the description the
                // plug already has.
                auto* value = Make<DecoratorFixture>(DecoratorFixture::Kind::Default, top);
                value->text = it->second;
                top = value;
                unused.erase(it);
            }
        }
        auto* plugFixture = Make<PlugFixture>(top);
        fixture->plugs.push_back(plugFixture);
        module.plugs.push_back({name, plug->GetDirection(), plugFixture});
    }
    if (!unused.empty())
        throw ProjectWriterError("the module type has no input \"" + unused.begin()->first.ToUtf8() + "\"");
    // Attached only after all checks have passed, so a failed call leaves the parent's children
    // unchanged. Without a parent the module is simply returned, ready to be passed as the top
    // container.
    if (parent != nullptr)
        parent->container.children.push_back(fixture);
    return module;
}

// The same wire is entered in three places: both plugs and the parent's children. The parent must
// not be null, and the plugs' directions are not checked.
WireFixture& ProjectWriter::Wire(ModuleFixture* parent, PlugFixture& from, PlugFixture& to) {
    auto* wire = Make<WireFixture>(&from, &to);
    wire->docOb.handle = NextHandle();
    from.wires.push_back(wire);
    to.wires.push_back(wire);
    parent->container.children.push_back(wire);
    return *wire;
}

ParameterFixture ProjectWriter::ModuleParameter(const Module& module, int32_t classId,
                                                std::vector<std::vector<BYTE>> values) {
    const auto& parameters = module.type->Parameters();
    if (parameters.empty())
        throw ProjectWriterError("the module type \"" + module.type->GetTypeId().ToUtf8() + "\" has no parameter");
    ParameterFixture parameter;
    parameter.classId = classId;
    parameter.handle = NextHandle();
    // The title is copied now, so a later change to the module's title does not reach the
    // parameter.
    parameter.name = module.fixture->title;
    parameter.owner = module.fixture;
    parameter.parameterId = parameters.begin()->first;
    parameter.values = std::move(values);
    return parameter;
}

PlugFixture* ProjectWriter::SparePlug(const Module& module) {
    PinFixture* spare = nullptr;
    // There is no early exit, so the last pin flagged as an IO plug is taken.
    for (const auto& pin : TypeFixture(module.type)->dspPins) {
        if (pin->flags & IO_IO_PLUG)
            spare = pin.get();
    }
    if (spare == nullptr)
        throw ProjectWriterError("the module type has no boundary pin");
    auto* plug = Make<PlugFixture>(spare, true);
    // Starting values only; BoundaryPlug overwrites the direction and datatype of both its plugs.
    plug->direction = kIn;
    plug->datatype = kAudio;
    return plug;
}

// The new plugs go into the fixtures but not into Module::plugs, so Find does not see them.
// Callers use the returned inner plug and can reach the outer one through its partner.
PlugFixture& ProjectWriter::BoundaryPlug(ModuleFixture* container, Module& io, const CString& name,
                                         int32_t outerDirection, int32_t datatype) {
    auto named = [this, &name](const Module& owner) {
        PlugFixture* plug = SparePlug(owner);
        auto* decorator = Make<DecoratorFixture>(DecoratorFixture::Kind::Namable, plug->top);
        decorator->text = name;
        plug->top = decorator;
        return plug;
    };
    Module outerModule;
    outerModule.fixture = container;
    outerModule.type = Type(CString(u"Container"));
    PlugFixture* outer = named(outerModule);
    PlugFixture* inner = named(io);
    outer->direction = static_cast<uint16_t>(outerDirection);
    // Seen from inside, the direction is reversed: an outer output (1) gives an inner input (0),
    // and the other way round. Only 0 and 1 are meaningful here.
    inner->direction = static_cast<uint16_t>(1 - outerDirection);
    outer->datatype = inner->datatype = static_cast<uint16_t>(datatype);
    outer->partner = inner;
    inner->partner = outer;
    container->plugs.push_back(outer);
    io.fixture->plugs.push_back(inner);
    return *inner;
}

// Extras are appended as given, without a check for types already listed. The pointers are
// borrowed from the writer and the caller.
std::vector<FixtureObject*> ProjectWriter::ModuleTypes(const std::vector<FixtureObject*>& extra) const {
    std::vector<FixtureObject*> types;
    for (const auto& type : types_)
        types.push_back(type.get());
    types.insert(types.end(), extra.begin(), extra.end());
    return types;
}

void ProjectWriter::WriteModuleList(CArchive& ar) const {
    for (FixtureObject* type : ModuleTypes())
        ar << static_cast<CObject*>(type);
    ar << static_cast<CObject*>(nullptr);
}

std::vector<BYTE> ProjectWriter::WriteEffectProject(FixtureObject* top, const CString& uniqueId) const {
    const ProjectSettings settings{.uniqueId = uniqueId,
                                   .about = CString(),
                                   .panelWidth = 0,
                                   .panelHeight = 0,
                                   .pluginFlags = 0, // an effect
                                   .programs = 1,
                                   .vendor = CString(u"Wirebloom tests"),
                                   .blankUnkept = true};
    return WriteProject(top, settings);
}

std::vector<BYTE> ProjectWriter::WriteProject(FixtureObject* top, const ProjectSettings& settings,
                                              const std::vector<FixtureObject*>& embeddedFiles,
                                              const std::vector<FixtureObject*>& extraTypes) const {
    const int32_t v = kCurrentDocumentVersion;
    // Has to stay alive until the archive is complete, since the records are written within the
    // call below.
    const DocumentVersionScope version(v);
    return WriteFixtureArchive([&](CArchive& ar) {
        WriteProjectHeader(ar, v, embeddedFiles, settings);
        ar << static_cast<CObject*>(top);
        // The module list is gathered here, after the top container is written, and holds the
        // types resolved up to this point.
        WriteProjectTrailer(ar, v, ModuleTypes(extraTypes));
    });
}
