#include "tests/shell/pass_through_project.h"

#include <map>
#include <memory>
#include <stdexcept>

#include "catalogue/interface_object.h"
#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "core/ccontainer.h"
#include "core/cdocob.h"
#include "core/cplug4.h"
#include "core/cug.h"
#include "core/plug_decorators.h"
#include "platform/classlib/carchive.h"
#include "testing/doc_fixtures.h"

namespace {

constexpr uint16_t kIn = 0;
constexpr uint16_t kOut = 1;
constexpr uint16_t kMidi = 2;
constexpr uint16_t kAudio = 5;
constexpr int32_t kIoPlugFlag = 0x80000;

class PassThroughWriter {
public:
    std::vector<BYTE> Write();

private:
    template <typename T, typename... A>
    T* Make(A&&... args)
    {
        auto object = std::make_unique<T>(std::forward<A>(args)...);
        T* raw = object.get();
        owned_.push_back(std::move(object));
        return raw;
    }

    Module_Info* Type(const char16_t* typeId);
    ModuleTypeFixture* TypeFixture(Module_Info* type);
    FixtureObject* ChainFixture(IPlugDescriptionDecorator* link);
    ModuleFixture* AddModule(ModuleFixture* parent, const char16_t* typeId, const char16_t* title);
    PlugFixture* SparePlug(Module_Info* type);
    // An IO plug pair across the root's boundary; the inner one is returned.
    PlugFixture* BoundaryPlug(ModuleFixture* root, ModuleFixture* io, const char16_t* name, uint16_t outerDirection,
                              uint16_t datatype);
    void Wire(ModuleFixture* parent, PlugFixture* from, PlugFixture* to);

    std::vector<std::unique_ptr<FixtureObject>> owned_;
    std::vector<std::unique_ptr<ModuleTypeFixture>> types_;
    std::map<const Module_Info*, ModuleTypeFixture*> typeFixtures_;
    std::map<const InterfaceObject*, PinFixture*> pinFixtures_;
    int32_t nextHandle_ = 1;
};

Module_Info* PassThroughWriter::Type(const char16_t* typeId)
{
    Module_Info* type = ModuleRegistry::Instance().Find(CString(typeId));
    if (type == nullptr)
        throw std::runtime_error("the catalogue has no type " + CString(typeId).ToUtf8());
    return type;
}

ModuleTypeFixture* PassThroughWriter::TypeFixture(Module_Info* type)
{
    if (auto it = typeFixtures_.find(type); it != typeFixtures_.end())
        return it->second;
    auto fixture = ModuleTypeFixtureFrom(*type, pinFixtures_);
    ModuleTypeFixture* raw = fixture.get();
    typeFixtures_[type] = raw;
    types_.push_back(std::move(fixture));
    return raw;
}

// The fixture of a plug's description chain, as a new plug of the type has it.
FixtureObject* PassThroughWriter::ChainFixture(IPlugDescriptionDecorator* link)
{
    if (auto* pin = dynamic_cast<InterfaceObject*>(link)) {
        if (auto it = pinFixtures_.find(pin); it != pinFixtures_.end())
            return it->second;
    } else if (auto* sdk2 = dynamic_cast<Plug_decorator_sdk2*>(link)) {
        auto* decorator = Make<DecoratorFixture>(DecoratorFixture::Kind::Sdk2, ChainFixture(link->GetInner()));
        decorator->parameterId = sdk2->OwnParameterId();
        return decorator;
    }
    throw std::runtime_error("a new plug carries a description link this writer does not write");
}

ModuleFixture* PassThroughWriter::AddModule(ModuleFixture* parent, const char16_t* typeId, const char16_t* title)
{
    Module_Info* type = Type(typeId);
    ModuleTypeFixture* typeFixture = TypeFixture(type);
    // A new document object of the type shows the plugs the editor saves.
    std::unique_ptr<CUG> real(type->CreateDocumentObject());
    if (!real)
        throw std::runtime_error("no document object for " + CString(typeId).ToUtf8());
    const bool container = dynamic_cast<CContainer*>(real.get()) != nullptr;
    auto* fixture = Make<ModuleFixture>(container ? RUNTIME_CLASS(CContainer) : real->GetRuntimeClass());
    fixture->docOb.type = typeFixture;
    fixture->docOb.handle = nextHandle_++;
    fixture->title = title;
    for (IPlug* plug : real->Plugs()) {
        auto* plug4 = dynamic_cast<CPlug4*>(plug);
        if (plug4 == nullptr || plug->IsIOPlug())
            continue;
        fixture->plugs.push_back(Make<PlugFixture>(ChainFixture(plug4->GetChainTop())));
    }
    if (parent != nullptr)
        parent->container.children.push_back(fixture);
    return fixture;
}

PlugFixture* PassThroughWriter::SparePlug(Module_Info* type)
{
    PinFixture* spare = nullptr;
    for (const auto& pin : TypeFixture(type)->dspPins) {
        if (pin->flags & kIoPlugFlag)
            spare = pin.get();
    }
    if (spare == nullptr)
        throw std::runtime_error("the module type has no boundary pin");
    auto* plug = Make<PlugFixture>(spare, true);
    plug->direction = kIn;
    plug->datatype = kAudio;
    return plug;
}

PlugFixture* PassThroughWriter::BoundaryPlug(ModuleFixture* root, ModuleFixture* io, const char16_t* name,
                                             uint16_t outerDirection, uint16_t datatype)
{
    auto named = [this, name](Module_Info* type) {
        PlugFixture* plug = SparePlug(type);
        auto* decorator = Make<DecoratorFixture>(DecoratorFixture::Kind::Namable, plug->top);
        decorator->text = name;
        plug->top = decorator;
        return plug;
    };
    PlugFixture* outer = named(Type(u"Container"));
    PlugFixture* inner = named(Type(u"IO Mod"));
    outer->direction = outerDirection;
    inner->direction = static_cast<uint16_t>(1 - outerDirection);
    outer->datatype = inner->datatype = datatype;
    outer->partner = inner;
    inner->partner = outer;
    root->plugs.push_back(outer);
    io->plugs.push_back(inner);
    return inner;
}

void PassThroughWriter::Wire(ModuleFixture* parent, PlugFixture* from, PlugFixture* to)
{
    auto* wire = Make<WireFixture>(from, to);
    wire->docOb.handle = nextHandle_++;
    from->wires.push_back(wire);
    to->wires.push_back(wire);
    parent->container.children.push_back(wire);
}

std::vector<BYTE> PassThroughWriter::Write()
{
    const int32_t v = kCurrentDocumentVersion;
    SetDocumentVersion(v);
    struct Restore {
        ~Restore() { SetDocumentVersion(kCurrentDocumentVersion); }
    } restore;

    ModuleFixture* top = AddModule(nullptr, u"Container", u"Main");
    ModuleFixture* root = AddModule(top, u"Container", u"Pass Through");
    ModuleFixture* io = AddModule(root, u"IO Mod", u"IO Mod");
    PlugFixture* audioIn = BoundaryPlug(root, io, u"Audio In", kIn, kAudio);
    PlugFixture* audioOut = BoundaryPlug(root, io, u"Audio Out", kOut, kAudio);
    PlugFixture* midiIn = BoundaryPlug(root, io, u"MIDI In", kIn, kMidi);
    PlugFixture* midiOut = BoundaryPlug(root, io, u"MIDI Out", kOut, kMidi);
    root->plugs.push_back(SparePlug(Type(u"Container")));
    io->plugs.push_back(SparePlug(Type(u"IO Mod")));
    top->plugs.push_back(SparePlug(Type(u"Container")));
    Wire(root, audioIn, audioOut);
    Wire(root, midiIn, midiOut);

    return WriteFixtureArchive([&](CArchive& ar) {
        ar << v;
        ar.WriteCount(0);                              // no embedded files
        ar << CString();                               // not kept
        ar << int32_t{0} << int32_t{0} << int32_t{0};  // not kept
        ar << CString(u"WbPt");                        // unique id
        ar << CString();                               // not kept
        ar << int32_t{0} << CString();                 // no about text
        ar << int32_t{0};                              // no mono input
        ar << int32_t{0} << int32_t{0};                // panel size
        ar << int32_t{0} << int32_t{1};                // an effect; one program
        ar << CString(u"Wirebloom tests");             // vendor
        ar << CString() << CString();                  // not kept
        ar << int32_t{0};                              // no skins
        ar << BYTE{0};                                 // not kept
        ar << static_cast<CObject*>(top);
        for (const auto& type : types_)
            ar << static_cast<CObject*>(type.get());
        ar << static_cast<CObject*>(nullptr);          // end of the module list
    });
}

} // namespace

std::vector<BYTE> PassThroughProjectBytes()
{
    PassThroughWriter writer;
    return writer.Write();
}
