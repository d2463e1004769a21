/*
 * Turns a stream of choice bytes into a loadable project and then plays that project as a host
 * would. Generator builds a tree of containers depth first. Each scope gathers the plugs that
 * wires may join, and Wire draws connections among them once the scope's modules are in. The
 * finished fixtures go into an archive in memory. RunGeneratedProject opens such an archive as a
 * plug-in instance and feeds it blocks, events, parameter changes and transport jumps from a
 * choice stream of its caller's. Module types come from a list probed once per process, so equal
 * bytes give equal projects while that list stays the same.
 */
#include "fuzz/project_generator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <limits>
#include <mutex>
#include <set>
#include <tuple>

#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "controls/cpattseq.h"
#include "core/cug.h"
#include "engine/uplug.h"
#include "fuzz/fuzz_support.h"
#include "shell/cwirebloom_app.h"
#include "shell/cwirebloom_doc_vst.h"
#include "testing/doc_fixtures.h"
#include "testing/project_writer.h"
#include "testing/sequencer_fixtures.h"

// ---- Choices -------------------------------------------------------------------

uint32_t FuzzChoices::Below(uint32_t count) {
    // A count of 0 or 1 leaves nothing to choose, so no byte is drawn and the modulo below cannot
    // divide by zero.
    if (count <= 1)
        return 0;
    // The draw takes one byte for counts up to 256, two up to 65536 and four beyond. Changing
    // these widths shifts the meaning of all later bytes in a stored input.
    uint32_t value = Byte();
    if (count > 256)
        value = value << 8 | Byte();
    if (count > 65536)
        value = value << 16 | static_cast<uint32_t>(Byte()) << 8 | Byte();
    // The modulo favours low results slightly: with a count of 100, one byte gives 0 to 55 three
    // ways each and 56 to 99 two ways.
    return value % count;
}

int32_t FuzzChoices::Between(int32_t low, int32_t high) {
    // An empty or reversed range gives `low` and draws nothing.
    if (high <= low)
        return low;
    // Both ends are included: Between(-3, 12) asks Below(16) and so gives -3 to 12. The span high
    // - low must itself fit in an int32_t.
    return low + static_cast<int32_t>(Below(static_cast<uint32_t>(high - low) + 1));
}

std::vector<uint8_t> SeedChoices(uint64_t seed, size_t size) {
    // splitmix64
    std::vector<uint8_t> bytes(size);
    // The state depends on the seed alone, so a longer request with the same seed begins with the
    // bytes of a shorter one.
    uint64_t state = seed;
    // Each step yields eight bytes, low byte first, and the inner bound cuts the last step short:
    // a size of 20 takes three steps and uses four bytes of the third.
    for (size_t i = 0; i < size; i += 8) {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        for (size_t b = 0; b < 8 && i + b < size; ++b)
            bytes[i + b] = static_cast<uint8_t>(z >> (8 * b));
    }
    return bytes;
}

// ---- The project ---------------------------------------------------------------

namespace {

// The values 0 and 1 matter: AddBoundary flips a direction with 1 - direction, and AddSubContainer
// draws one with Below(2).
constexpr int32_t kIn = 0;
constexpr int32_t kOut = 1;

// Module type flags: shown in the panel or the structure view (the types the
// editor inserts), the container's IO module.
constexpr int32_t kTypeShown = 0x80 | 0x100;
constexpr int32_t kTypeIoModule = 0x4;

// Counts ordinary modules and sub-containers over the whole project. Fill tests it before each
// addition; IO modules and the patch automator are not counted.
constexpr int32_t kMaxModules = 40;
// The root patch has depth 0. A scope at depth 3 gets no sub-containers, which bounds the
// recursion between Fill and AddSubContainer.
constexpr int32_t kMaxDepth = 3;

// Texts a stored text value takes: none names a program on the path, as the
// "OS Command" module runs its text.
const std::vector<CString>& Texts() {
    static const std::vector<CString> texts = {CString(),
                                               CString(u"take.wav"),
                                               CString(u"song.mid"),
                                               CString(u"Drums.wav"),
                                               CString(u"x*100"),
                                               CString(u"exp(x*100)"),
                                               CString(u"1e-999"),
                                               CString(u"sin(x)/0"),
                                               CString(u"-x"),
                                               CString(u"\u00e9t\u00e9 \u4e2d"),
                                               CString(std::u16string(300, u'w')),
                                               CString(u"{AUTO}"),
                                               CString(u"a,b,c"),
                                               CString(u"0 10 0 10")};
    return texts;
}

// Numbers a stored value takes, as texts the loader parses.
const std::vector<CString>& Numbers() {
    // Covers the edges of 7-, 16- and 32-bit integers and of float; 1e300 fits a double but not a
    // float.
    static const std::vector<CString> numbers = {
        CString(u"0"),          CString(u"1"),           CString(u"-1"),    CString(u"0.5"),    CString(u"2"),
        CString(u"5"),          CString(u"10"),          CString(u"-10"),   CString(u"127"),    CString(u"128"),
        CString(u"1000"),       CString(u"-1000"),       CString(u"32767"), CString(u"-32768"), CString(u"65536"),
        CString(u"2147483647"), CString(u"-2147483648"), CString(u"1e30"),  CString(u"-1e30"),  CString(u"3.4e38"),
        CString(u"-3.4e38"),    CString(u"1e-30"),       CString(u"1e300"), CString(u"0.001"),  CString(u"22050")};
    return numbers;
}

const std::vector<float>& Floats() {
    // All entries are finite, with magnitudes up to just below the largest float.
    static const std::vector<float> floats = {0.0f,     1.0f,  -1.0f,  0.5f,    10.0f,    -10.0f, 127.0f,   1000.0f,
                                              -1000.0f, 1e30f, -1e30f, 3.4e38f, -3.4e38f, 1e-30f, 20000.0f, 0.001f};
    return floats;
}

const std::vector<int32_t>& Ints() {
    // The smallest int32_t is written as a subtraction because 2147483648 does not fit an int
    // literal.
    static const std::vector<int32_t> ints = {
        0, 1, -1, 2, 3, 7, 16, 127, 128, 255, 1000, -1000, 32767, -32768, 65536, 2147483647, -2147483647 - 1};
    return ints;
}

// The description at the bottom of a plug's chain.
PinFixture* PinOf(FixtureObject* link) {
    // Decorators may be stacked, so the walk goes on until the link is something else. A null
    // link, or a chain that ends in another kind of object, gives null.
    while (auto* decorator = dynamic_cast<DecoratorFixture*>(link))
        link = decorator->inner;
    return dynamic_cast<PinFixture*>(link);
}

} // namespace

const std::vector<Module_Info*>& GeneratedModuleTypes() {
    static std::vector<Module_Info*> types;
    static std::once_flag once;
    // The set-up must come before the probe below, which walks the registry that it fills.
    FuzzSetUp();
    // The probe writes and loads one small project per candidate type, so it runs once and later
    // calls share the list. Pick selects from it by index, so a change in its content or order
    // changes what stored inputs generate.
    std::call_once(once, [] {
        for (const auto& [id, type] : ModuleRegistry::Instance().Types()) {
            (void)id;
            const int32_t flags = type->GetFlags();
            // Containers and IO modules are left out because the generator adds those itself, with
            // matching boundary plugs.
            if (!(flags & kTypeShown) || (flags & kTypeIoModule) || type->GetPluginKind() != 0 ||
                type->GetTypeId() == CString(u"Container"))
                continue;
            std::vector<uint8_t> bytes;
            // A type the writer cannot build throws and is skipped here. Generator::AddModule has
            // no such handler and relies on this filter.
            try {
                SetDocumentVersion(kCurrentDocumentVersion);
                ProjectWriter writer;
                ProjectWriter::Module top = writer.AddModule(nullptr, u"Container", u"Main");
                ProjectWriter::Module root = writer.AddModule(top.fixture, u"Container", u"Patch");
                // An instance is made just to learn its runtime class, which tells the two
                // sequencers from the rest: they need a record of their own with patterns.
                std::unique_ptr<CUG> real(type->CreateDocumentObject());
                const CRuntimeClass* record = real ? real->GetRuntimeClass() : nullptr;
                if (record == RUNTIME_CLASS(CDrumSeq) || record == RUNTIME_CLASS(CStepSeq2))
                    AddSequencer(writer, root.fixture, type->GetTypeId(), record);
                else
                    writer.AddModuleOfType(root.fixture, type.get(), type->GetTypeId());
                // The order is header, object graph from the top container, then module list, as
                // in Generator::Write.
                bytes = WriteFixtureArchive([&](CArchive& ar) {
                    WriteProjectHeader(ar, kCurrentDocumentVersion, {}, {CString(u"WbGn")});
                    ar << static_cast<CObject*>(top.fixture);
                    writer.WriteModuleList(ar);
                });
            } catch (const ProjectWriterError&) {
                continue;
            }
            // The document is given the app's address, so it is declared second and thus destroyed
            // first.
            CWirebloomAppVST app;
            CWirebloomDocVST document(&app);
            // Only types whose one-module project loads are kept, so a generated project is not
            // refused merely for holding a type that cannot load alone.
            if (document.LoadProjectBytes(bytes.data(), bytes.size(), CString(u"type")))
                types.push_back(type.get());
        }
    });
    return types;
}

namespace {

// A plug the generator may wire, in the container whose wires may reach it.
struct GenPlug {
    // `fixture` and `list` point into the module's own fixture, so copies of a GenPlug refer to
    // the same plug. Only `wires` belongs to the copy, and Wire therefore works on references into
    // the scope's vector.
    PlugFixture* fixture = nullptr;
    std::vector<FixtureObject*>* list = nullptr; // the owner's plug list (duplicates go in it)
    int32_t direction = kIn;
    int32_t datatype = DT_AUDIO;
    bool gui = false;
    bool spare = false;   // an automatic duplicate's spare: wiring it makes a duplicate
    bool anyList = false; // an enum input that needs no matching list
    CString listText;     // an enum plug's list
    int32_t wires = 0;
    // Where the plug's module comes in its container's signal order: a wire
    // runs from an earlier to a later module unless the project may hold
    // feedback. A container's inputs come before everything inside it, its
    // outputs after.
    int32_t order = 0;
};

// One container while it is being filled. `plugs` holds the plugs of the modules in it and the
// inner sides of its boundaries; the outer sides belong to the parent scope. `manager` may be the
// parent's.
struct GenScope {
    ModuleFixture* container = nullptr;
    ProjectWriter::Module io;
    PatchManagerFixture* manager = nullptr;
    std::vector<GenPlug> plugs;
    int32_t depth = 0;
    int32_t order = 0; // the container's place in its parent's order
};

// Builds a single project: the counters, the wired pairs and the writer's fixtures add up over the
// run and are not reset, so each project needs a new Generator.
class Generator {
public:
    explicit Generator(FuzzChoices& choices) : c_(choices) {}
    std::vector<uint8_t> Write();

private:
    GenScope NewScope(ModuleFixture* container, PatchManagerFixture* manager, int32_t depth);
    void Fill(GenScope& scope);
    void AddModule(GenScope& scope);
    void AddSubContainer(GenScope& scope);
    void RecordPlugs(GenScope& scope, std::vector<FixtureObject*>& plugs, int32_t order);
    GenPlug& AddBoundary(GenScope& outer, GenScope& inner, int32_t outerDirection, int32_t datatype, bool gui);
    void AddParameters(GenScope& scope, FixtureObject* owner, Module_Info* type);
    PatchManagerFixture* NewManager();
    // A wire from a random output to a random input that may take it (or to
    // `input`), when there is one.
    void Wire(GenScope& scope, GenPlug* input = nullptr);
    PlugFixture& WiredEnd(GenPlug& plug);
    CString StoredValue(const PinFixture& pin);
    std::vector<BYTE> ParameterValue(int32_t datatype);

    FuzzChoices& c_;
    ProjectWriter writer_;
    // Checked against kMaxModules and also used in titles, so modules and containers share one
    // numbering, such as M1, C2, M3.
    int32_t modules_ = 0;
    int32_t boundaries_ = 0;
    // Output and input pairs already joined by Wire. Pairs with a spare at either end are not
    // entered, since each such wire gets a new duplicate.
    std::set<std::pair<PlugFixture*, PlugFixture*>> wired_;
    // Rises through the whole project, nested contents included. Only comparisons within one scope
    // count: a container numbered 2 may hold modules 3 to 5 while its next sibling gets 6.
    int32_t order_ = 0;
    bool feedback_ = false; // wires may close loops
};

CString Numbered(const char16_t* stem, int32_t n) { return CString(stem) + CString::FromUtf8(std::to_string(n)); }

// Gives the text form that a Default decorator keeps on a plug; ParameterValue is its counterpart
// for the raw bytes of patch parameters.
CString Generator::StoredValue(const PinFixture& pin) {
    switch (pin.datatype) {
    case DT_TEXT: return c_.Pick(Texts());
    case DT_BOOL: return c_.Chance(50) ? CString(u"1") : CString(u"0");
    case DT_ENUM:
        // In the list, next to it, or far outside.
        if (c_.Chance(20))
            return c_.Pick(Numbers());
        // Small numbers around zero land inside a typical short list or a few steps beside it.
        return CString::FromUtf8(std::to_string(c_.Between(-3, 12)));
    default: return c_.Pick(Numbers());
    }
}

// The encoding has to match the parameter's datatype. The default branch serves enum and int, the
// only other datatypes AddParameters lets through.
std::vector<BYTE> Generator::ParameterValue(int32_t datatype) {
    switch (datatype) {
    case DT_TEXT: return RawText(c_.Pick(Texts()));
    case DT_BOOL: return RawBool(c_.Chance(50));
    case DT_FLOAT: return RawFloat(c_.Pick(Floats()));
    case DT_BLOB: {
        // A blob is 0 to 69 copies of one drawn byte, so its size varies at the cost of few choice
        // bytes.
        const uint32_t size = c_.Below(70);
        return std::vector<BYTE>(size, static_cast<BYTE>(c_.Below(256)));
    }
    default: // enum and int
        return RawInt(c_.Chance(50) ? c_.Between(-3, 12) : c_.Pick(Ints()));
    }
}

PatchManagerFixture* Generator::NewManager() {
    auto* manager = writer_.Make<PatchManagerFixture>();
    // The repeated 0 makes the first program the likeliest. The other entries include numbers
    // outside 0 to 127 and beyond the number of names given below.
    static const std::vector<int32_t> programs = {0, 0, 0, 1, 2, 5, 127, 128, -1, 1000};
    manager->currentProgram = c_.Pick(programs);
    // Reaches one below and some way above the sixteen channels of MIDI.
    manager->midiChannel = c_.Between(-1, 17);
    manager->voiceAllocationMode = c_.Pick(Ints());
    const uint32_t names = c_.Below(5);
    for (uint32_t i = 0; i < names; ++i)
        manager->names.push_back(Numbered(u"Program ", static_cast<int32_t>(i)));
    return manager;
}

GenScope Generator::NewScope(ModuleFixture* container, PatchManagerFixture* manager, int32_t depth) {
    // `order` stays 0 here. For a sub-container the caller must set it before adding boundaries,
    // because AddBoundary copies it to the outer plug.
    GenScope scope;
    scope.container = container;
    scope.manager = manager;
    scope.depth = depth;
    scope.io = writer_.AddModule(container, u"IO Mod", u"IO Mod");
    return scope;
}

// Enters the module's plugs (its list is `plugs`) in the scope, with stored
// values on the plugs that keep one.
void Generator::RecordPlugs(GenScope& scope, std::vector<FixtureObject*>& plugs, int32_t order) {
    // The loop may replace a plug's `top` but leaves the list itself alone. Plugs with `io` set
    // are passed over, since boundaries enter a scope through AddBoundary.
    for (FixtureObject* object : plugs) {
        auto* plug = dynamic_cast<PlugFixture*>(object);
        PinFixture* pin = plug ? PinOf(plug->top) : nullptr;
        if (pin == nullptr || plug->io)
            continue;
        GenPlug g;
        g.fixture = plug;
        g.list = &plugs;
        g.direction = pin->direction;
        g.datatype = pin->datatype;
        g.gui = (pin->flags & IO_GUI_PIN) != 0;
        g.spare = (pin->flags & IO_AUTO_DUPLICATE) != 0;
        g.anyList = (pin->flags & IO_NO_MATCHING_LIST) != 0;
        g.listText = pin->metadata;
        g.order = order;
        // A value normally sits on an input; for pins with IO_DSP_LISTED_GUI_PIN it sits on the
        // output. IO_KEEPS_VALUE allows it on either side.
        const int32_t settableDirection = (pin->flags & IO_DSP_LISTED_GUI_PIN) ? kOut : kIn;
        const bool settable = pin->datatype != DT_MIDI && pin->datatype != DT_BLOB && !g.spare &&
                              (pin->direction == settableDirection || (pin->flags & IO_KEEPS_VALUE));
        if (settable && c_.Chance(50)) {
            // The decorator wraps the old chain instead of replacing it, so PinOf still finds the
            // description at the bottom.
            auto* stored = writer_.Make<DecoratorFixture>(DecoratorFixture::Kind::Default, plug->top);
            stored->text = StoredValue(*pin);
            plug->top = stored;
        }
        // A duplicate of a parameter-bound pin brings a parameter of its own:
        // such a spare stays unwired.
        if (g.spare && (pin->flags & IO_ANY_PARAMETER_BINDING))
            continue;
        scope.plugs.push_back(g);
    }
}

void Generator::AddParameters(GenScope& scope, FixtureObject* owner, Module_Info* type) {
    // A type without parameters ends the test early and draws no choice. Otherwise a module is
    // sometimes left without its parameters on purpose.
    if (type->Parameters().empty() || !c_.Chance(80))
        return;
    for (const auto& [id, info] : type->Parameters()) {
        const int32_t datatype = info->datatype;
        // These are the datatypes ParameterValue can encode; another one would fall into its
        // integer branch and be stored with the wrong form.
        if (datatype != DT_ENUM && datatype != DT_TEXT && datatype != DT_BOOL && datatype != DT_FLOAT &&
            datatype != DT_INT && datatype != DT_BLOB)
            continue;
        ParameterFixture parameter;
        parameter.classId = datatype;
        parameter.handle = writer_.NextHandle();
        parameter.name = Numbered(u"P", parameter.handle);
        parameter.owner = owner;
        parameter.parameterId = id;
        parameter.ignoreProgramChange = c_.Chance(20);
        // The drawn number fills the low seven bits beneath a fixed high part: 5 gives 0x02000005.
        parameter.controller = c_.Chance(40) ? 0x02000000 | c_.Between(0, 127) : -1;
        parameter.isPrivate = c_.Chance(10);
        parameter.polyphonic = c_.Chance(5);
        parameter.metadata = info->metadata;
        // Now and then the type's own metadata gives way to an unrelated text, so that readers of
        // it meet something other than the expected form.
        if (c_.Chance(20))
            parameter.metadata = c_.Pick(Texts());
        static const std::vector<std::pair<float, float>> ranges = {
            {0.0f, 10.0f}, {0.0f, 1.0f}, {-10.0f, 10.0f}, {10.0f, 0.0f}, {5.0f, 5.0f}, {-1e30f, 1e30f}, {0.0f, 127.0f}};
        // The pairs include a reversed range (10 to 0) and one of zero width (5 to 5), which test
        // any scaling by maximum minus minimum.
        std::tie(parameter.minimum, parameter.maximum) = c_.Pick(ranges);
        // A parameter that ignores program changes has a single value. Others have 1 to 4, which
        // can be fewer than the manager's current program number calls for.
        const uint32_t programs = parameter.ignoreProgramChange ? 1 : 1 + c_.Below(4);
        for (uint32_t p = 0; p < programs; ++p)
            parameter.values.push_back(ParameterValue(datatype));
        // The parameter is filed in the scope's manager, which for a container without its own is
        // that of the nearest enclosing container that has one.
        scope.manager->parameters.push_back(parameter);
    }
}

void Generator::AddModule(GenScope& scope) {
    const std::vector<Module_Info*>& types = GeneratedModuleTypes();
    // Returning before the count rises leaves `modules_` unchanged; Fill still ends, because its
    // own loop is bounded by `count`.
    if (types.empty())
        return;
    Module_Info* type = c_.Pick(types);
    ++modules_;
    std::unique_ptr<CUG> real(type->CreateDocumentObject());
    const CRuntimeClass* record = real ? real->GetRuntimeClass() : nullptr;
    const CString title = Numbered(u"M", modules_);
    if (record == RUNTIME_CLASS(CDrumSeq) || record == RUNTIME_CLASS(CStepSeq2)) {
        // The sequencer record keeps its plugs in `cug.plugs` and is itself the parameters' owner,
        // so this branch cannot share the code below.
        PattSeqFixture* sequencer = AddSequencer(writer_, scope.container, type->GetTypeId(), record);
        sequencer->cug.title = title;
        sequencer->tempo = c_.Pick(Floats());
        RecordPlugs(scope, sequencer->cug.plugs, ++order_);
        AddParameters(scope, sequencer, type);
        return;
    }
    ProjectWriter::Module module = writer_.AddModuleOfType(scope.container, type, title);
    module.fixture->disabled = c_.Chance(5) ? 1 : 0;
    RecordPlugs(scope, module.fixture->plugs, ++order_);
    AddParameters(scope, module.fixture, type);
}

// A boundary plug pair of the inner scope's container: the outer plug is
// entered in `outer`, the inner one in `inner`; the outer one is answered.
GenPlug& Generator::AddBoundary(GenScope& outer, GenScope& inner, int32_t outerDirection, int32_t datatype, bool gui) {
    ++boundaries_;
    // BoundaryPlug returns the inner plug and appends the outer one to the container's list. The
    // next line fetches it with back(), so nothing may be appended in between.
    PlugFixture& innerPlug =
        writer_.BoundaryPlug(inner.container, inner.io, Numbered(u"B", boundaries_), outerDirection, datatype);
    auto* outerPlug = static_cast<PlugFixture*>(inner.container->plugs.back());
    GenPlug g;
    g.datatype = datatype;
    g.gui = gui;
    g.anyList = true;
    g.fixture = &innerPlug;
    g.list = &inner.io.fixture->plugs;
    // A boundary faces the other way inside: an input of the container is an output to the modules
    // within it.
    g.direction = 1 - outerDirection;
    // The extreme values put the container's inputs before each module inside and its outputs
    // after, so a pass-through from input to output also keeps the order.
    g.order = outerDirection == kIn ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    inner.plugs.push_back(g);
    g.fixture = outerPlug;
    g.list = &inner.container->plugs;
    g.direction = outerDirection;
    g.order = inner.order;
    outer.plugs.push_back(g);
    // The reference is good only until the next plug enters `outer`, since the vector may then
    // move its elements.
    return outer.plugs.back();
}

void Generator::AddSubContainer(GenScope& scope) {
    ++modules_;
    ProjectWriter::Module module = writer_.AddModule(scope.container, u"Container", Numbered(u"C", modules_));
    // The number is taken before the contents are filled, so the container keeps its place among
    // its siblings whatever the modules inside use up.
    const int32_t order = ++order_;
    RecordPlugs(scope, module.fixture->plugs, order);
    PatchManagerFixture* manager = scope.manager;
    // With a manager of its own, the parameters of everything inside are filed there; otherwise
    // they go to the parent's manager.
    if (c_.Chance(25)) {
        manager = NewManager();
        module.fixture->container.patchManager = manager;
    }
    GenScope inner = NewScope(module.fixture, manager, scope.depth + 1);
    inner.order = order;
    static const std::vector<int32_t> kinds = {DT_AUDIO, DT_AUDIO, DT_AUDIO, DT_MIDI, DT_MIDI,   DT_FLOAT,
                                               DT_ENUM,  DT_INT,   DT_BOOL,  DT_TEXT, DT_DOUBLE, DT_BLOB};
    const uint32_t boundaries = c_.Below(6);
    for (uint32_t i = 0; i < boundaries; ++i) {
        const int32_t datatype = c_.Pick(kinds);
        const auto direction = static_cast<int32_t>(c_.Below(2));
        // `gui` is not passed to the writer. It is kept in the GenPlug records, where Wire uses it
        // to match the boundary with GUI pins only.
        AddBoundary(scope, inner, direction, datatype, datatype != DT_MIDI && datatype != DT_AUDIO && c_.Chance(20));
    }
    // A pass-through: an input straight to an output inside.
    if (c_.Chance(30)) {
        const int32_t datatype = c_.Chance(70) ? DT_AUDIO : DT_MIDI;
        AddBoundary(scope, inner, kIn, datatype, false);
        AddBoundary(scope, inner, kOut, datatype, false);
        // Both references are taken after the second AddBoundary call, as each call may move the
        // vector's elements.
        GenPlug& from = inner.plugs[inner.plugs.size() - 2];
        GenPlug& to = inner.plugs.back();
        writer_.Wire(inner.container, *from.fixture, *to.fixture);
        ++from.wires;
        ++to.wires;
    }
    Fill(inner);
    // The spares go in after Fill and after the boundaries, so they are last in both lists. They
    // are not entered in a scope, so no wire is drawn to them.
    module.fixture->plugs.push_back(writer_.SparePlug(module));
    inner.io.fixture->plugs.push_back(writer_.SparePlug(inner.io));
}

// The plug a wire starts or ends at: the plug itself, or a new duplicate of
// a spare (which stays the spare, last of its pin's plugs).
PlugFixture& Generator::WiredEnd(GenPlug& plug) {
    if (!plug.spare)
        return *plug.fixture;
    FixtureObject* top = plug.fixture->top;
    // The duplicate gets its own copy of the outermost decorator, so a change to one plug's text
    // or index does not reach the other. What lies below is shared.
    if (auto* decorator = dynamic_cast<DecoratorFixture*>(top)) {
        auto* copy = writer_.Make<DecoratorFixture>(decorator->kind, decorator->inner);
        copy->text = decorator->text;
        copy->index = decorator->index;
        copy->parameterId = decorator->parameterId;
        top = copy;
    }
    auto* duplicate = writer_.Make<PlugFixture>(top);
    auto at = std::find(plug.list->begin(), plug.list->end(), static_cast<FixtureObject*>(plug.fixture));
    // Inserting before the spare keeps it last: [a, s] becomes [a, d1, s] and then [a, d1, d2, s].
    // The list holds pointers, so `plug.fixture` still names the spare.
    plug.list->insert(at, duplicate);
    return *duplicate;
}

void Generator::Wire(GenScope& scope, GenPlug* input) {
    // One call is one attempt: the output is drawn first and may have no fitting input, in which
    // case no wire is made. Callers must not count calls as wires.
    std::vector<size_t> outputs, inputs;
    for (size_t i = 0; i < scope.plugs.size(); ++i)
        (scope.plugs[i].direction == kOut ? outputs : inputs).push_back(i);
    if (outputs.empty() || inputs.empty())
        return;
    GenPlug& from = scope.plugs[c_.Pick(outputs)];
    // Inputs that may take this wire.
    std::vector<size_t> fit;
    for (size_t i : inputs) {
        const GenPlug& to = scope.plugs[i];
        // Equal orders are refused too, so without feedback a module cannot feed itself. For
        // example, module 3 may feed module 5, but 5 may feed 3 only when `feedback_` is set.
        if ((input != nullptr && &to != input) || (!feedback_ && from.order >= to.order))
            continue;
        if (to.datatype != from.datatype || to.gui != from.gui)
            continue;
        // Audio and MIDI inputs accept several wires, and a spare gets a new plug for each. Any
        // other input takes one wire at most.
        const bool fanIn = to.datatype == DT_AUDIO || to.datatype == DT_MIDI || to.spare;
        if (to.wires > 0 && !fanIn)
            continue;
        // The first wire of an enum output may go to any list; later ones must go to inputs whose
        // list equals the output's, unless either end has `anyList`.
        if (to.datatype == DT_ENUM && from.wires > 0 && !to.anyList && !from.anyList && to.listText != from.listText)
            continue;
        fit.push_back(i);
    }
    if (fit.empty())
        return;
    GenPlug& to = scope.plugs[c_.Pick(fit)];
    // Each pair at most once, as the editor allows; spares always wire anew.
    if (!from.spare && !to.spare && !wired_.insert({from.fixture, to.fixture}).second)
        return;
    // WiredEnd may add a duplicate to a module's list but adds nothing to `scope.plugs`, so `from`
    // and `to` stay valid for the counts below.
    writer_.Wire(scope.container, WiredEnd(from), WiredEnd(to));
    ++from.wires;
    ++to.wires;
}

void Generator::Fill(GenScope& scope) {
    // At least one module is tried: 1 to 12 in the root patch and 1 to 6 in a nested container.
    const uint32_t count = 1 + c_.Below(scope.depth == 0 ? 12 : 6);
    for (uint32_t i = 0; i < count && modules_ < kMaxModules; ++i) {
        if (scope.depth < kMaxDepth && c_.Chance(12))
            AddSubContainer(scope);
        else
            AddModule(scope);
    }
    // Wires are drawn after all modules of the scope are in, so that each plug can be a candidate.
    // With 20 plugs there are 0 to 23 attempts.
    const uint32_t wires = c_.Below(static_cast<uint32_t>(scope.plugs.size()) + 4);
    for (uint32_t i = 0; i < wires; ++i)
        Wire(scope);
}

std::vector<uint8_t> Generator::Write() {
    const int32_t v = kCurrentDocumentVersion;
    SetDocumentVersion(v);
    ProjectWriter::Module top = writer_.AddModule(nullptr, u"Container", u"Main");
    ProjectWriter::Module root = writer_.AddModule(top.fixture, u"Container", u"Patch");
    // This scope stands for the surroundings of the root patch. It takes the outer sides of the
    // plug-in's boundaries and is never filled or wired, so it needs no manager or IO module.
    GenScope outside;
    outside.container = top.fixture;
    RecordPlugs(outside, root.fixture->plugs, 0);
    // Drawn once, before any wire, so the whole project either keeps the signal order or may hold
    // loops.
    feedback_ = c_.Chance(15);
    PatchManagerFixture* manager = NewManager();
    root.fixture->container.patchManager = manager;
    GenScope scope = NewScope(root.fixture, manager, 0);
    if (c_.Chance(70))
        writer_.AddModule(root.fixture, u"WB Patch Automator", u"Patch Automator");
    // The plug-in's boundary: MIDI in, audio in and out, MIDI out.
    AddBoundary(outside, scope, kIn, DT_MIDI, false);
    const uint32_t audioIns = c_.Below(3);
    for (uint32_t i = 0; i < audioIns; ++i)
        AddBoundary(outside, scope, kIn, DT_AUDIO, false);
    const uint32_t audioOuts = 1 + c_.Below(2);
    for (uint32_t i = 0; i < audioOuts; ++i)
        AddBoundary(outside, scope, kOut, DT_AUDIO, false);
    if (c_.Chance(20))
        AddBoundary(outside, scope, kOut, DT_MIDI, false);
    Fill(scope);
    // Most outputs of the plug-in carry something.
    for (size_t i = 0; i < scope.plugs.size(); ++i) {
        // Inside the root patch, an output of the plug-in appears as an input with `io` set, hence
        // the test for kIn. The reference holds because Wire does not add to `scope.plugs`.
        GenPlug& output = scope.plugs[i];
        // Each attempt draws a random output, which may not fit, so up to eight are made; an
        // output may still end up without a wire.
        for (int32_t attempt = 0; attempt < 8 && output.fixture->io && output.direction == kIn &&
                                  output.datatype == DT_AUDIO && output.wires == 0;
             ++attempt)
            Wire(scope, &output);
    }
    // The spare plugs come after the last boundary, because AddBoundary finds its outer plug at
    // the end of the list.
    root.fixture->plugs.push_back(writer_.SparePlug(root));
    scope.io.fixture->plugs.push_back(writer_.SparePlug(scope.io));
    top.fixture->plugs.push_back(writer_.SparePlug(top));

    std::vector<uint8_t> bytes = WriteFixtureArchive([&](CArchive& ar) {
        WriteProjectHeader(ar, v, {}, {CString(u"WbGn")});
        ar << static_cast<CObject*>(top.fixture);
        writer_.WriteModuleList(ar);
    });
    SetDocumentVersion(kCurrentDocumentVersion);
    return bytes;
}

} // namespace

std::vector<uint8_t> WriteGeneratedProject(FuzzChoices& choices) {
    // The registrations must exist before modules are built. The choices are taken by reference,
    // so a caller can go on drawing from where the generator stopped.
    FuzzSetUp();
    return Generator(choices).Write();
}

// ---- The run -------------------------------------------------------------------

namespace {

// The host's transport, which the host callback answers; set by the run on
// its own thread.
thread_local VstTimeInfo* tHostTime = nullptr;

intptr_t GeneratedHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    // 2400 is how a host reports version 2.4 of the VST interface. Requests not handled here get
    // 0.
    if (opcode == audioMasterVersion)
        return 2400;
    if (opcode == audioMasterGetTime && tHostTime != nullptr)
        return reinterpret_cast<intptr_t>(tHostTime);
    return 0;
}

// One MIDI message or SysEx dump of any kind, channel and data.
std::vector<uint8_t> RandomMessage(FuzzChoices& c) {
    // Repeated entries act as weights: three of the ten are note-ons and two are control changes.
    static const std::vector<uint8_t> statuses = {0x80, 0x90, 0x90, 0x90, 0xA0, 0xB0, 0xB0, 0xC0, 0xD0, 0xE0};
    if (c.Chance(4)) {
        std::vector<uint8_t> dump{0xF0};
        // With its two frame bytes the dump is 2 to 21 bytes long. By FuzzHostEvent's rule, one of
        // up to 3 bytes goes out as a short message instead of SysEx.
        const uint32_t length = c.Below(20);
        for (uint32_t i = 0; i < length; ++i)
            dump.push_back(static_cast<uint8_t>(c.Below(c.Chance(90) ? 128 : 256)));
        dump.push_back(0xF7);
        return dump;
    }
    // The 0xF0 case turns the channel bits into the choice of a system message, 0xF0 to 0xFF.
    const uint8_t kind = c.Chance(5) ? 0xF0 : c.Pick(statuses);
    const auto status = static_cast<uint8_t>(kind | c.Below(16));
    // Data bytes are mostly in range; a careless host sends the top bit too.
    auto data = [&c] { return static_cast<uint8_t>(c.Chance(95) ? c.Below(128) : c.Below(256)); };
    // The message is three bytes long whatever its kind, including kinds that use a single data
    // byte.
    std::vector<uint8_t> message{status, data(), data()};
    // Steers some control changes to the channel mode messages, controllers 120 to 127, or to bank
    // select, controller 0.
    if ((status & 0xF0) == 0xB0 && c.Chance(30))
        message[1] = static_cast<uint8_t>(c.Chance(50) ? 120 + c.Below(8) : 0);
    return message;
}

void RandomTime(FuzzChoices& c, VstTimeInfo& time, double sampleRate) {
    static const std::vector<double> tempos = {120.0, 90.0, 0.0, 1.0, 999.0, -60.0, 1e-9};
    // Clears what is not set below, `samplePos` included, so a call in the middle of a run also
    // sends the sample position back to 0.
    std::memset(&time, 0, sizeof time);
    time.sampleRate = sampleRate;
    time.tempo = c.Pick(tempos);
    time.ppqPos = static_cast<double>(c.Below(1000)) / 4.0;
    // The bar starts 0 to 3 quarter notes before the position, which makes it negative near the
    // start of the song.
    time.barStartPos = time.ppqPos - static_cast<double>(c.Below(4));
    time.timeSigNumerator = c.Between(0, 13);
    time.timeSigDenominator = c.Between(0, 16);
    // Random bits 0 to 14, so a flag may vouch for a field that was left at zero, or be missing
    // for one that was set.
    time.flags = static_cast<int32_t>(c.Below(1 << 15));
}

} // namespace

GeneratedRunResult RunGeneratedProject(const std::vector<uint8_t>& project, FuzzChoices& c, int32_t blocks) {
    FuzzSetUp();
    GeneratedRunResult result;
    VstTimeInfo time{};
    // Set before the instance is made, because the plug-in may already ask for the time while it
    // opens.
    tHostTime = &time;
    // `time` lives on this stack frame, so the pointer must be cleared on every way out, the early
    // return included. Being declared after `time`, the guard is destroyed first.
    struct ClearHostTime {
        ~ClearHostTime() { tHostTime = nullptr; }
    } clear;

    AEffect* effect = NewProjectEffect(project, "generated", &GeneratedHost);
    if (effect == nullptr)
        return result;
    result.loaded = true;
    result.outputs = effect->numOutputs;
    result.parameters = effect->numParams;
    static const std::vector<float> rates = {44100.0f, 48000.0f, 96000.0f, 22050.0f, 192000.0f, 8000.0f};
    static const std::vector<int32_t> blockSizes = {1, 7, 32, 64, 256, 512, 1024};
    const float rate = c.Pick(rates);
    const int32_t maxBlock = c.Pick(blockSizes);
    RandomTime(c, time, rate);
    // Sample rate and block size are given while the plug-in is still suspended; effMainsChanged
    // with 1 then starts processing.
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, rate);
    effect->dispatcher(effect, effSetBlockSize, 0, maxBlock, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    for (int32_t block = 0; block < blocks && result.fault.empty(); ++block) {
        // Blocks may be shorter than the announced maximum, even empty, but not longer.
        const int32_t frames = c.Chance(80) ? maxBlock : c.Between(0, maxBlock);
        std::vector<FuzzHostEvent> events(c.Chance(40) ? c.Below(5) : 0);
        for (FuzzHostEvent& event : events) {
            // An offset must lie inside the block, and an empty block has no valid frame, so 0
            // stands in and Between is not given -1.
            event.deltaFrames = frames > 0 ? c.Between(0, frames - 1) : 0;
            event.bytes = RandomMessage(c);
        }
        // The offsets are drawn in any order, while a host delivers a block's events by rising
        // time.
        std::sort(events.begin(), events.end(),
                  [](const FuzzHostEvent& a, const FuzzHostEvent& b) { return a.deltaFrames < b.deltaFrames; });
        if (effect->numParams > 0 && c.Chance(30)) {
            const uint32_t changes = 1 + c.Below(3);
            for (uint32_t i = 0; i < changes; ++i) {
                const auto index = static_cast<int32_t>(c.Below(static_cast<uint32_t>(effect->numParams)));
                // Below(257) lets both ends of the range occur: 0 gives 0.0 and 256 gives exactly
                // 1.0.
                effect->setParameter(effect, index, static_cast<float>(c.Below(257)) / 256.0f);
            }
        }
        // std::max keeps the count at 1 or more, so a negative `numPrograms` does not become a
        // huge unsigned number.
        if (c.Chance(3))
            effect->dispatcher(effect, effSetProgram, 0,
                               c.Below(static_cast<uint32_t>(std::max(effect->numPrograms, 1))), nullptr, 0.0f);
        if (c.Chance(5))
            RandomTime(c, time, rate);
        // The fault ends the loop through its condition, after this block has still been counted.
        // `peak` carries over from block to block.
        if (!RunHostBlock(effect, events, frames, !c.Chance(10), &result.peak))
            result.fault = "a sample at the plug-in's output is not finite (block " + std::to_string(block) + ")";
        // Only the sample position advances with the audio; the musical position changes when
        // RandomTime draws a new one.
        time.samplePos += frames;
        ++result.blocks;
        // Idle comes after every eighth block, at indices 7, 15 and so on, on the same thread as
        // the audio.
        if (block % 8 == 7)
            effect->dispatcher(effect, effIdle, 0, 0, nullptr, 0.0f);
    }
    // Reached after a fault as well, so the instance is suspended and then closed in both cases.
    // `effect` must not be used after effClose.
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    return result;
}
