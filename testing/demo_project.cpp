#include "testing/demo_project.h"

#include <charconv>
#include <cstdio>
#include <map>
#include <memory>

#include "catalogue/interface_object.h"
#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "core/ccontainer.h"
#include "core/cdocob.h"
#include "core/cplug4.h"
#include "core/cug.h"
#include "core/plug_decorators.h"
#include "testing/doc_fixtures.h"

namespace {

constexpr int32_t kIn = 0;
constexpr int32_t kOut = 1;
constexpr int32_t kMidi = 2;
constexpr int32_t kAudio = 5;
constexpr int32_t kProgramSlots = 128;    // programs a parameter stores
constexpr int32_t kFloatParameterClass = 6; // persistence id of float parameters
constexpr int32_t kIoPlugFlag = 0x80000;

// The patch manager's record, written here under its archive class name.
const CRuntimeClass kPatchManagerRecord = {"CPatchManager", 0, 1, nullptr, nullptr};

CString VoltText(float volts)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, volts);
    return CString::FromUtf8(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
}

// One float patch parameter of a module, with a value per program.
struct ParameterFixture {
    int32_t handle = 0;
    CString name;
    FixtureObject* owner = nullptr;
    int32_t parameterId = 0;
    std::vector<float> values; // one per program slot
    float minimum = 0.0f;
    float maximum = 10.0f;

    void Write(CArchive& ar) const
    {
        ar << kFloatParameterClass << handle;
        ar << static_cast<CObject*>(nullptr); // no bound plug
        ar << name;
        ar << BYTE{0};                         // follows program changes
        ar << int32_t{-1};                     // no MIDI controller
        ar << CString();                       // no SysEx template
        ar << BYTE{0} << BYTE{0};              // not private; not in older records
        ar << CString();                       // no host-connect name
        ar << handle;                          // record id
        ar << owner << parameterId;
        ar << BYTE{0} << BYTE{0};              // monophonic
        ar << int32_t{1} << static_cast<int32_t>(values.size());
        for (float value : values)
            ar << int32_t{4} << value;
        ar << minimum << maximum;
    }
};

struct PatchManagerFixture : FixtureObject {
    PatchManagerFixture() : FixtureObject(&kPatchManagerRecord) {}
    void Write(CArchive& ar) override
    {
        ar << int32_t{0};  // current program
        ar << int32_t{-1}; // MIDI channel: all
        ar << int32_t{0};  // voice allocation mode
        ar << static_cast<int32_t>(names.size());
        for (size_t i = 0; i < names.size(); ++i)
            ar << static_cast<int32_t>(i) << names[i];
        for (const ParameterFixture& parameter : parameters)
            parameter.Write(ar);
        ar << int32_t{-1};
    }

    std::vector<CString> names;
    std::vector<ParameterFixture> parameters;
};

// A module written into the project, with its plugs by name.
struct DemoModule {
    ModuleFixture* fixture = nullptr;
    Module_Info* type = nullptr;
    struct Plug {
        CString name;
        int32_t direction;
        PlugFixture* fixture;
    };
    std::vector<Plug> plugs;

    PlugFixture& Find(const CString& name, int32_t direction) const
    {
        for (const Plug& plug : plugs) {
            if (plug.name == name && plug.direction == direction)
                return *plug.fixture;
        }
        throw DemoProjectError("the module type has no plug \"" + name.ToUtf8() + "\"");
    }
};

class DemoWriter {
public:
    DemoWriter(const DemoProjectOptions& options, DemoTypeLookup lookup)
        : options_(options), lookup_(std::move(lookup))
    {
        if (options_.programs.empty())
            options_.programs = DefaultDemoPrograms();
    }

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

    Module_Info* Type(const CString& typeId);
    ModuleTypeFixture* TypeFixture(Module_Info* type);
    FixtureObject* ChainFixture(IPlugDescriptionDecorator* link);
    DemoModule AddModule(ModuleFixture* parent, const CString& typeId, const CString& title,
                         const std::map<CString, CString>& values = {});
    DemoModule AddModuleOfType(ModuleFixture* parent, Module_Info* type, const CString& title,
                               const std::map<CString, CString>& values);
    void Wire(ModuleFixture* parent, PlugFixture& from, PlugFixture& to);
    // An IO plug pair across the container's boundary: `outer` on the
    // container, `inner` on its IO module; the inner one is returned.
    PlugFixture& BoundaryPlug(ModuleFixture* container, DemoModule& io, const CString& name,
                              int32_t outerDirection, int32_t datatype);
    PlugFixture* SparePlug(DemoModule& module);
    void WriteSettings(CArchive& ar);

    DemoProjectOptions options_;
    DemoTypeLookup lookup_;
    std::vector<std::unique_ptr<FixtureObject>> owned_;
    std::vector<std::unique_ptr<ModuleTypeFixture>> types_;
    std::map<const Module_Info*, ModuleTypeFixture*> typeFixtures_;
    std::map<const InterfaceObject*, PinFixture*> pinFixtures_;
    ModuleTypeFixture* unknownType_ = nullptr;
    int32_t nextHandle_ = 1;
};

Module_Info* DemoWriter::Type(const CString& typeId)
{
    Module_Info* type = lookup_ ? lookup_(typeId) : ModuleRegistry::Instance().Find(typeId);
    if (type == nullptr)
        throw DemoProjectError("the catalogue has no module type \"" + typeId.ToUtf8() + "\"");
    return type;
}

ModuleTypeFixture* DemoWriter::TypeFixture(Module_Info* type)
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
FixtureObject* DemoWriter::ChainFixture(IPlugDescriptionDecorator* link)
{
    if (auto* pin = dynamic_cast<InterfaceObject*>(link)) {
        auto it = pinFixtures_.find(pin);
        if (it == pinFixtures_.end())
            throw DemoProjectError("a plug describes itself with a pin its type does not list");
        return it->second;
    }
    if (auto* sdk2 = dynamic_cast<Plug_decorator_sdk2*>(link)) {
        auto* decorator = Make<DecoratorFixture>(DecoratorFixture::Kind::Sdk2, ChainFixture(link->GetInner()));
        decorator->parameterId = sdk2->OwnParameterId();
        return decorator;
    }
    throw DemoProjectError("a new plug carries a description link the demo does not write");
}

DemoModule DemoWriter::AddModule(ModuleFixture* parent, const CString& typeId, const CString& title,
                                 const std::map<CString, CString>& values)
{
    return AddModuleOfType(parent, Type(typeId), title, values);
}

DemoModule DemoWriter::AddModuleOfType(ModuleFixture* parent, Module_Info* type, const CString& title,
                                       const std::map<CString, CString>& values)
{
    // A new document object of the type shows what the editor saves: its
    // class and its plugs in their order.
    std::unique_ptr<CUG> real(type->CreateDocumentObject());
    if (!real)
        throw DemoProjectError("no document object for \"" + type->GetTypeId().ToUtf8() + "\"");
    const bool container = dynamic_cast<CContainer*>(real.get()) != nullptr;
    ModuleFixture* fixture = Make<ModuleFixture>(container ? RUNTIME_CLASS(CContainer) : real->GetRuntimeClass());
    fixture->docOb.type = TypeFixture(type);
    fixture->docOb.handle = nextHandle_++;
    fixture->title = title;

    DemoModule module;
    module.fixture = fixture;
    module.type = type;
    std::map<CString, CString> unused = values;
    for (IPlug* plug : real->Plugs()) {
        auto* plug4 = dynamic_cast<CPlug4*>(plug);
        if (plug4 == nullptr)
            throw DemoProjectError("a new plug is not of the current plug class");
        if (plug->IsIOPlug())
            continue; // boundary plugs are added with their partners, the spare last
        FixtureObject* top = ChainFixture(plug4->GetChainTop());
        const CString name = plug->GetName();
        if (plug->GetDirection() == kIn) {
            if (auto it = unused.find(name); it != unused.end()) {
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
        throw DemoProjectError("the module type has no input \"" + unused.begin()->first.ToUtf8() + "\"");
    if (parent != nullptr)
        parent->container.children.push_back(fixture);
    return module;
}

void DemoWriter::Wire(ModuleFixture* parent, PlugFixture& from, PlugFixture& to)
{
    auto* wire = Make<WireFixture>(&from, &to);
    wire->docOb.handle = nextHandle_++;
    from.wires.push_back(wire);
    to.wires.push_back(wire);
    parent->container.children.push_back(wire);
}

PlugFixture* DemoWriter::SparePlug(DemoModule& module)
{
    PinFixture* spare = nullptr;
    for (const auto& pin : TypeFixture(module.type)->dspPins) {
        if (pin->flags & kIoPlugFlag)
            spare = pin.get();
    }
    if (spare == nullptr)
        throw DemoProjectError("the module type has no boundary pin");
    auto* plug = Make<PlugFixture>(spare, true);
    plug->direction = kIn;
    plug->datatype = kAudio;
    return plug;
}

PlugFixture& DemoWriter::BoundaryPlug(ModuleFixture* container, DemoModule& io, const CString& name,
                                      int32_t outerDirection, int32_t datatype)
{
    auto named = [this, &name](DemoModule& owner) {
        PlugFixture* plug = SparePlug(owner);
        auto* decorator = Make<DecoratorFixture>(DecoratorFixture::Kind::Namable, plug->top);
        decorator->text = name;
        plug->top = decorator;
        return plug;
    };
    DemoModule outerModule;
    outerModule.fixture = container;
    outerModule.type = Type(CString(u"Container"));
    PlugFixture* outer = named(outerModule);
    PlugFixture* inner = named(io);
    outer->direction = static_cast<uint16_t>(outerDirection);
    inner->direction = static_cast<uint16_t>(1 - outerDirection);
    outer->datatype = inner->datatype = static_cast<uint16_t>(datatype);
    outer->partner = inner;
    inner->partner = outer;
    container->plugs.push_back(outer);
    io.fixture->plugs.push_back(inner);
    return *inner;
}

void DemoWriter::WriteSettings(CArchive& ar)
{
    ar << options_.uniqueId;
    ar << CString();                                        // not kept
    ar << int32_t{0} << CString(u"Wirebloom demo synth: a saw through a four-pole filter, eight voices.");
    ar << int32_t{0};                                       // no mono input
    ar << int32_t{400} << int32_t{300};                     // panel size
    ar << int32_t{1};                                       // a synth
    ar << static_cast<int32_t>(options_.programs.size());   // programs shown to the host
    ar << CString(u"Wirebloom");                            // vendor
    ar << CString() << CString();                           // not kept
    ar << int32_t{0};                                       // no skins
}

std::vector<BYTE> DemoWriter::Write()
{
    const int32_t v = kCurrentDocumentVersion;
    SetDocumentVersion(v);
    struct Restore {
        ~Restore() { SetDocumentVersion(kCurrentDocumentVersion); }
    } restore;

    // The top container and the root patch inside it.
    DemoModule top = AddModule(nullptr, CString(u"Container"), CString(u"Main"));
    ModuleFixture* topFixture = top.fixture;
    const CString polyphony = VoltText(static_cast<float>(options_.polyphony));
    DemoModule root = AddModule(topFixture, CString(u"Container"), options_.title, {{u"Polyphony", polyphony}});
    ModuleFixture* rootFixture = root.fixture;
    auto* patchManager = Make<PatchManagerFixture>();
    rootFixture->container.patchManager = patchManager;

    DemoModule io = AddModule(rootFixture, CString(u"IO Mod"), CString(u"IO Mod"));
    DemoModule automator = AddModule(rootFixture, CString(u"WB Patch Automator"), CString(u"Patch Automator"));
    (void)automator;
    DemoModule notes = AddModule(rootFixture, CString(u"Midi to CV"), CString(u"MIDI to CV"), {{u"Polyphony", polyphony}});
    // A saw whose phase restarts exactly at each note-on (the gate on "Sync",
    // without the anti-alias cross-fade): every note starts alike, wherever
    // the engine's sub-blocks fall.
    DemoModule oscillator = AddModule(rootFixture, CString(u"Oscillator"), CString(u"Oscillator"),
                                      {{u"Waveform", u"1"}, {u"Sync X-Fade (Anti Alias)", u"0"}});
    DemoModule filter = AddModule(rootFixture, CString(u"Moog Filter"), CString(u"Moog Filter"));
    DemoModule filterEnv = AddModule(rootFixture, CString(u"ADSR"), CString(u"Filter Env"),
                                     {{u"Decay", VoltText(options_.filterEnvelope.decay)},
                                      {u"Sustain", VoltText(options_.filterEnvelope.sustain)}});
    std::map<CString, CString> ampValues{{u"Decay", VoltText(options_.ampEnvelope.decay)},
                                         {u"Sustain", VoltText(options_.ampEnvelope.sustain)}};
    if (!options_.velocityToLevel)
        ampValues[u"Overall Level"] = VoltText(options_.ampLevel);
    DemoModule ampEnv = AddModule(rootFixture, CString(u"ADSR"), CString(u"Amp Env"), ampValues);
    DemoModule vca = AddModule(rootFixture, CString(u"VCA"), CString(u"VCA"));
    if (!options_.unknownModuleType.IsEmpty()) {
        // A type the catalogue lacks: the editor stores its description; the
        // run-time has no module to make from it.
        auto* type = Make<ModuleTypeFixture>();
        type->typeId = options_.unknownModuleType;
        type->flags = 0x100;
        type->AddDspPin(u"Signal", kIn, kAudio, 0x1, u"0");
        type->AddDspPin(u"Output", kOut, kAudio);
        auto* module = Make<ModuleFixture>(RUNTIME_CLASS(CUG));
        module->docOb.type = type;
        module->docOb.handle = nextHandle_++;
        module->title = options_.unknownModuleType;
        for (const auto& pin : type->dspPins)
            module->plugs.push_back(Make<PlugFixture>(pin.get()));
        rootFixture->container.children.push_back(module);
        Wire(rootFixture, oscillator.Find(u"Audio Out", kOut), *static_cast<PlugFixture*>(module->plugs[0]));
        unknownType_ = type;
    }

    struct SliderSpec {
        const char16_t* title;
        float DemoProgram::*value;
    };
    const SliderSpec sliderSpecs[] = {{u"Cutoff", &DemoProgram::cutoff},
                                      {u"Resonance", &DemoProgram::resonance},
                                      {u"Attack", &DemoProgram::attack},
                                      {u"Release", &DemoProgram::release}};
    std::vector<DemoModule> sliders;
    for (const SliderSpec& spec : sliderSpecs) {
        DemoModule slider = AddModule(rootFixture, CString(u"Slider"), CString(spec.title));
        const auto& parameters = slider.type->Parameters();
        if (parameters.empty())
            throw DemoProjectError("the slider's type has no parameter");
        ParameterFixture parameter;
        parameter.handle = nextHandle_++;
        parameter.name = CString(spec.title);
        parameter.owner = slider.fixture;
        parameter.parameterId = parameters.begin()->first;
        for (int32_t p = 0; p < kProgramSlots; ++p) {
            const size_t source = p < static_cast<int32_t>(options_.programs.size()) ? static_cast<size_t>(p) : 0;
            parameter.values.push_back(options_.programs[source].*spec.value);
        }
        patchManager->parameters.push_back(parameter);
        sliders.push_back(slider);
    }
    for (const DemoProgram& program : options_.programs)
        patchManager->names.push_back(program.name);

    // The boundary: MIDI in, audio out left and right.
    PlugFixture& midiIn = BoundaryPlug(rootFixture, io, u"MIDI In", kIn, kMidi);
    PlugFixture& left = BoundaryPlug(rootFixture, io, u"Left", kOut, kAudio);
    PlugFixture& right = BoundaryPlug(rootFixture, io, u"Right", kOut, kAudio);
    rootFixture->plugs.push_back(SparePlug(root));
    io.fixture->plugs.push_back(SparePlug(io));
    topFixture->plugs.push_back(SparePlug(top));

    // The voice.
    Wire(rootFixture, midiIn, notes.Find(u"MIDI In", kIn));
    Wire(rootFixture, notes.Find(u"Pitch", kOut), oscillator.Find(u"Pitch", kIn));
    Wire(rootFixture, notes.Find(u"Gate", kOut), oscillator.Find(u"Sync", kIn));
    Wire(rootFixture, notes.Find(u"Gate", kOut), filterEnv.Find(u"Gate", kIn));
    Wire(rootFixture, notes.Find(u"Gate", kOut), ampEnv.Find(u"Gate", kIn));
    if (options_.velocityToLevel)
        Wire(rootFixture, notes.Find(u"Velocity", kOut), ampEnv.Find(u"Overall Level", kIn));
    Wire(rootFixture, oscillator.Find(u"Audio Out", kOut), filter.Find(u"Signal", kIn));
    Wire(rootFixture, filterEnv.Find(u"Signal Out", kOut), filter.Find(u"Pitch", kIn));
    Wire(rootFixture, filter.Find(u"Output", kOut), vca.Find(u"Signal", kIn));
    Wire(rootFixture, ampEnv.Find(u"Signal Out", kOut), vca.Find(u"Volume", kIn));
    Wire(rootFixture, vca.Find(u"Output", kOut), left);
    Wire(rootFixture, vca.Find(u"Output", kOut), right);

    // The panel.
    const CString signalOut(u"Signal Out");
    Wire(rootFixture, sliders[0].Find(signalOut, kOut), filterEnv.Find(u"Overall Level", kIn));
    Wire(rootFixture, sliders[1].Find(signalOut, kOut), filter.Find(u"Resonance", kIn));
    Wire(rootFixture, sliders[2].Find(signalOut, kOut), filterEnv.Find(u"Attack", kIn));
    Wire(rootFixture, sliders[2].Find(signalOut, kOut), ampEnv.Find(u"Attack", kIn));
    Wire(rootFixture, sliders[3].Find(signalOut, kOut), filterEnv.Find(u"Release", kIn));
    Wire(rootFixture, sliders[3].Find(signalOut, kOut), ampEnv.Find(u"Release", kIn));

    return WriteFixtureArchive([&](CArchive& ar) {
        ar << v;
        ar.WriteCount(0);          // no embedded files
        ar << CString();           // not kept
        ar << int32_t{0} << int32_t{0} << int32_t{0};
        WriteSettings(ar);
        ar << BYTE{0};             // not kept
        ar << static_cast<CObject*>(topFixture);
        for (const auto& type : types_)
            ar << static_cast<CObject*>(type.get());
        if (unknownType_ != nullptr)
            ar << static_cast<CObject*>(unknownType_);
        ar << static_cast<CObject*>(nullptr); // end of the module list
    });
}

} // namespace

std::vector<DemoProgram> DefaultDemoPrograms()
{
    return {
        {u"Bright Saw", 10.0f, 2.0f, 0.0f, 3.0f},
        {u"Soft Pad", 7.0f, 1.0f, 6.5f, 6.5f},
        {u"Resonant Pluck", 9.0f, 8.5f, 0.0f, 2.0f},
        {u"Dark Bass", 5.5f, 4.0f, 0.0f, 1.0f},
    };
}

std::vector<BYTE> WriteDemoProject(const DemoProjectOptions& options, const DemoTypeLookup& lookup)
{
    return DemoWriter(options, lookup).Write();
}

bool WriteDemoProjectFile(const std::string& path, const std::vector<BYTE>& bytes, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot create " + path;
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
