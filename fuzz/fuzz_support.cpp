/*
 * Shared groundwork for the fuzz targets: one-time process set-up, a check that aborts, an input
 * file on disk, and ready-made patch managers, containers, projects and plug-in effects. Effects
 * are built without a library on disk, because a loader callback fills the document either from
 * containers made in code or from project bytes held in memory. RunHostBlock then plays the host
 * for one block: it sends the events, processes silent input and scans the output.
 * FuzzShapedProject writes its project through fixtures and the module registry, so the parameters
 * it holds follow from the registered types.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "controls/cpattseq.h"
#include "core/ccontainer.h"
#include "core/cdocob.h"
#include "types/conversions.h"
#include "types/mp_blob.h"
#include "parameters/patch_parameter.h"
#include "platform/win/message_box.h"
#include "shell/cwirebloom_doc_vst.h"
#include "shell/vst_entry.h"
#include "shell/wb_vst.h"
#include "testing/demo_project.h"
#include "testing/doc_fixtures.h"
#include "testing/project_writer.h"
#include "testing/sequencer_fixtures.h"

// Aborts instead of using assert, so the check still works in builds that define NDEBUG and the
// process stops on the failing input.
void FuzzCheck(bool ok) {
    if (!ok)
        std::abort();
}

// The process id in the name keeps fuzzers running side by side from overwriting each other:
// process 4321 with ".mid" uses wb_fuzz_input_4321.mid. Within one process the same extension
// gives the same path, and the old content is truncated. The stream closes on return, so the bytes
// are flushed before the caller opens the path. Removing the file is left to the caller.
std::string WriteFuzzInputFile(const uint8_t* data, size_t size, const char* extension) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("wb_fuzz_input_" + std::to_string(::getpid()) + extension)).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

void FuzzSetUp() {
    // The set-up is called for every input, but the registrations and the message box sink are
    // needed once per process.
    static std::once_flag once;
    std::call_once(once, [] {
        EnsureShellRegistrations();
        // Message boxes are answered from their flags alone, so a run never waits for a user.
        SetMessageBoxSink([](std::u16string_view, std::u16string_view, std::uint32_t flags) {
            return DefaultMessageBoxAnswer(flags);
        });
    });
}

// The values rise, and many come in neighbouring pairs to reach both sides of a version test: a
// reader that asks for at least 94400 takes one branch with 94399 and the other with 94400.
const std::vector<int32_t>& FuzzDocumentVersions() {
    // Every gate the readers test lies between two of these.
    static const std::vector<int32_t> versions = {
        9,     15,    16,    20,    21,     35,     36,     44,     45,     48,     49,    55,    56,
        57,    62,    63,    68,    69,     70,     71,     82,     83,     85,     86,    94399, 94400,
        94959, 94960, 95272, 95273, 110000, 110001, 110999, 111000, 111379, 111380, 115800};
    return versions;
}

namespace {

// Creates a parameter from a description with no owning module (the null first argument) and names
// it after its id, so id 3 becomes "P3". The result is null if the manager makes a class other
// than P for the data type, so data type and P have to agree.
template <typename P>
P* MakeParameter(CPatchManager& manager, int32_t id, int32_t datatype, int32_t flags, const char16_t* defaultText,
                 const char16_t* metadata = u"") {
    ModuleParameterInfo info;
    info.id = id;
    info.flags = flags;
    info.datatype = datatype;
    info.defaultText = defaultText;
    info.metadata = metadata;
    info.name = CString(u"P") + IntToString(id);
    return dynamic_cast<P*>(manager.CreateParameterFromInfo(nullptr, info));
}

} // namespace

// Covers the int, text, enum, blob, float and bool classes, with a float both without and with a
// default text. Ids must stay distinct within the manager. The enum's flags include bit 0x2, which
// FuzzShapedProject reads as "ignore program change". The host control "Program" is added through
// its own call because it is looked up by name.
void AddFuzzParameters(CPatchManager& manager) {
    MakeParameter<PatchParameterInt>(manager, 1, 8, 0x1000000, u"3");
    MakeParameter<PatchParameterText>(manager, 2, 1, 0x1000000, u"a.wav");
    MakeParameter<PatchParameterEnum>(manager, 3, 0, 0x1000002, u"1", u"x,y,z");
    MakeParameter<PatchParameterBlob>(manager, 4, 10, 0x1000000, u"");
    MakeParameter<PatchParameterFloat>(manager, 5, 6, 0x20000, u"");
    MakeParameter<PatchParameterBool>(manager, 6, 4, 0x1000000, u"");
    MakeParameter<PatchParameterFloat>(manager, 7, 6, 0x1400000, u"0.5");
    manager.FindOrCreateHostControlParameter(u"Program", true);
}

// The object passes itself as the manager's host before the parameters are added, so a host is
// already set while they are created.
FuzzPatchManager::FuzzPatchManager() {
    manager.SetHost(this);
    AddFuzzParameters(manager);
}

FuzzPatchManager::~FuzzPatchManager() = default;

// Returns a bare pointer that the caller has to hand on, as NewFuzzEffect does when it puts the
// container inside the top one.
CContainer* NewFuzzContainer() {
    auto* container = new CContainer(ModuleRegistry::Instance().Find(CString(u"Container")));
    container->SetTitle(CString(u"Patch"));
    container->AdoptPatchManager(new CPatchManager());
    // The container returns its manager through a more general type, so the parameters are added
    // only once the cast shows it is a CPatchManager.
    if (auto* manager = dynamic_cast<CPatchManager*>(container->GetPatchManager()))
        AddFuzzParameters(*manager);
    return container;
}

namespace {

// A minimal host: it reports VST version 2.4 as 2400 and answers every other request with 0.
intptr_t FuzzHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

} // namespace

// The library path only has to be a name, since the loader builds the document in code: a "Main"
// container holding the "Patch" container with the fuzz parameters. After the move the local
// pointer is empty, so the inner container is added through the document's own pointer.
AEffect* NewFuzzEffect() {
    WbVstOptions options;
    options.libraryPath = "/nonexistent/wirebloom-fuzz.so";
    options.loader = [](CWirebloomDocVST& document, const std::string&) {
        auto top = std::make_unique<CContainer>(ModuleRegistry::Instance().Find(CString(u"Container")));
        top->SetTitle(CString(u"Main"));
        document.SetTopContainer(std::move(top));
        document.GetTopContainer()->AddWire(NewFuzzContainer());
        document.SetUniqueIdText(CString(u"WbFz"));
        document.SetProgramCount(16);
        return true;
    };
    return CreateWirebloomEffect(&FuzzHost, &options);
}

// The project bytes are moved into the loader, so they live as long as it does and the caller's
// vector need not. The name serves for both path and title: "demo" gives
// /nonexistent/wirebloom-demo.so and the title "demo". The loader passes on the result of
// LoadProjectBytes. A null host selects FuzzHost.
AEffect* NewProjectEffect(std::vector<uint8_t> project, const char* name, audioMasterCallback host) {
    WbVstOptions options;
    options.libraryPath = std::string("/nonexistent/wirebloom-") + name + ".so";
    options.loader = [project = std::move(project), title = CString::FromUtf8(name)](CWirebloomDocVST& document,
                                                                                     const std::string&) {
        return document.LoadProjectBytes(project.data(), project.size(), title);
    };
    return CreateWirebloomEffect(host != nullptr ? host : &FuzzHost, &options);
}

AEffect* NewDemoEffect(int32_t blockSize) {
    AEffect* effect = NewProjectEffect(WriteDemoProject(DemoProjectOptions{}), "demo");
    if (effect == nullptr)
        return nullptr;
    // Sample rate and block size are set while the effect is still suspended, as VST 2 expects;
    // effMainsChanged with 1 then switches it on. The caller receives a running effect.
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    effect->dispatcher(effect, effSetBlockSize, 0, blockSize, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    return effect;
}

// Returns false at the first sample that is not finite. The peak is only ever raised, so the
// caller must initialise it and can carry it across blocks; after a false result it covers just
// the samples before the bad one.
bool RunHostBlock(AEffect* effect, const std::vector<FuzzHostEvent>& events, int32_t frames, bool replacing,
                  float* peak) {
    // The records live until the block has run, as a host's do.
    std::vector<VstMidiEvent> midi(events.size());
    // All three vectors get their full size up front and never grow, because the event block keeps
    // raw pointers to their elements.
    std::vector<VstMidiSysexEvent> sysex(events.size());
    std::vector<std::vector<uint8_t>> dumps(events.size());
    // VstEvents declares only a short pointer array at its end, so a larger block is allocated and
    // the array is indexed through a pointer to its first entry. Storage of intptr_t gives pointer
    // alignment, and the extra word makes up for the division rounding down: 44 bytes with 8-byte
    // words become 44 / 8 + 1 = 6 words, or 48 bytes.
    std::vector<intptr_t> storage(VstEventsSize(events.size()) / sizeof(intptr_t) + 1, 0);
    auto* block = reinterpret_cast<VstEvents*>(storage.data());
    block->numEvents = static_cast<int32_t>(events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        const FuzzHostEvent& event = events[i];
        VstEvent* record = nullptr;
        // Up to three bytes fit a plain MIDI record; the memset leaves the unused bytes zero, so a
        // two-byte message has a zero third byte. Anything longer goes out as a system exclusive
        // dump.
        if (event.bytes.size() <= 3) {
            VstMidiEvent& m = midi[i];
            std::memset(&m, 0, sizeof m);
            m.type = kVstMidiType;
            m.byteSize = VstEventByteSize<VstMidiEvent>();
            m.deltaFrames = event.deltaFrames;
            std::memcpy(m.midiData, event.bytes.data(), event.bytes.size());
            record = reinterpret_cast<VstEvent*>(&m);
        } else {
            // The dump is copied because the record wants a pointer to writable bytes and the
            // caller's event is const.
            dumps[i] = event.bytes;
            VstMidiSysexEvent& x = sysex[i];
            std::memset(&x, 0, sizeof x);
            x.type = kVstSysExType;
            x.byteSize = VstEventByteSize<VstMidiSysexEvent>();
            x.deltaFrames = event.deltaFrames;
            x.dumpBytes = static_cast<int32_t>(dumps[i].size());
            x.sysexDump = reinterpret_cast<char*>(dumps[i].data());
            record = reinterpret_cast<VstEvent*>(&x);
        }
        (&block->events[0])[i] = record;
    }
    // Events go out before the audio call, since their deltaFrames count from the start of the
    // block that follows.
    if (!events.empty())
        effect->dispatcher(effect, effProcessEvents, 0, 0, block, 0.0f);
    // The buffers use a count clamped at zero, while the effect is given the frame count
    // unchanged. With frames at -1, n is 0 and each channel still holds one float from the n + 1,
    // so the effect gets valid pointers.
    const size_t n = frames > 0 ? static_cast<size_t>(frames) : 0;
    std::vector<std::vector<float>> in(static_cast<size_t>(std::max(effect->numInputs, 0)),
                                       std::vector<float>(n + 1, 0.0f));
    std::vector<std::vector<float>> out(static_cast<size_t>(std::max(effect->numOutputs, 0)),
                                        std::vector<float>(n + 1, 0.0f));
    std::vector<float*> inPtr, outPtr;
    for (auto& c : in)
        inPtr.push_back(c.data());
    for (auto& c : out)
        outPtr.push_back(c.data());
    // The older process call adds to the output buffers, where processReplacing overwrites them,
    // so the outputs must start at zero.
    if (replacing)
        effect->processReplacing(effect, inPtr.data(), outPtr.data(), frames);
    else
        effect->process(effect, inPtr.data(), outPtr.data(), frames);
    // The scan includes the extra sample past the block, which stays 0 unless the effect writes
    // there.
    for (const auto& c : out) {
        for (float sample : c) {
            if (!std::isfinite(sample))
                return false;
            if (peak != nullptr)
                *peak = std::max(*peak, std::fabs(sample));
        }
    }
    return true;
}

// ---- Projects shaped as the editor saves real ones ----------------------------

namespace {

constexpr int32_t kIn = 0;
constexpr int32_t kOut = 1;
constexpr int32_t kMidi = 2;
constexpr int32_t kAudio = 5;

// A value of a parameter's data type, differing per program.
std::vector<BYTE> SeedValue(int32_t datatype, int32_t program) {
    // Program 2, for example, yields the text "take c", false, 3.0, three bytes of 0x42, or the
    // integer 2.
    switch (datatype) {
    case 1: return RawText(CString(u"take ") + static_cast<char16_t>(u'a' + program));
    case 4: return RawBool(program % 2 != 0);
    case 6: return RawFloat(1.5f * static_cast<float>(program));
    case 10: return std::vector<BYTE>(static_cast<size_t>(program + 1), static_cast<BYTE>(0x40 + program));
    default: // enum and int
        return RawInt(program);
    }
}

// The first catalogue type of each kind of patch parameter that a panel
// module owns (its document object made from the type).
std::vector<std::pair<Module_Info*, const ModuleParameterInfo*>> ParameterOwnerTypes() {
    // The result has one entry per data type, in registry order, and a type appears more than once
    // if it is the first to bring several data types. The pointers belong to the registry's types
    // and must not be deleted.
    std::vector<std::pair<Module_Info*, const ModuleParameterInfo*>> found;
    std::vector<int32_t> kinds;
    for (const auto& [id, type] : ModuleRegistry::Instance().Types()) {
        (void)id;
        // Skips types without a document factory, those with a nonzero plug-in kind, and those
        // with flag bit 0x4 set.
        if (!type->GetDocumentFactory() || type->GetPluginKind() != 0 || (type->GetFlags() & 0x4))
            continue;
        for (const auto& [parameterId, parameter] : type->Parameters()) {
            (void)parameterId;
            if (std::find(kinds.begin(), kinds.end(), parameter->datatype) != kinds.end())
                continue;
            kinds.push_back(parameter->datatype);
            found.emplace_back(type.get(), parameter.get());
        }
    }
    return found;
}

} // namespace

// Lets AddModule build an ordinary module first, then moves its document object, plugs and title
// into a sequencer fixture. The parent must not be null, as its child list is edited.
PattSeqFixture* AddSequencer(ProjectWriter& writer, ModuleFixture* parent, const CString& typeId,
                             const CRuntimeClass* record) {
    ProjectWriter::Module module = writer.AddModule(parent, typeId, typeId);
    auto* sequencer = writer.Make<PattSeqFixture>(record);
    sequencer->cug.docOb = module.fixture->docOb;
    sequencer->cug.plugs = module.fixture->plugs;
    sequencer->cug.title = module.fixture->title;
    if (record == RUNTIME_CLASS(CDrumSeq))
        sequencer->drumPatterns = {{1, 0, 5}, {2, 8}};
    else
        sequencer->stepPatterns = {{PattSeqFixture::Step{}}, {PattSeqFixture::Step{60, 90, 3, 1}}};
    // Swapping in place keeps the sequencer at the module's position among the children and leaves
    // no second entry for the same module.
    std::replace(parent->container.children.begin(), parent->container.children.end(),
                 static_cast<FixtureObject*>(module.fixture), static_cast<FixtureObject*>(sequencer));
    return sequencer;
}

// Builds "Main" around "Patch", which holds two sub-containers: "Group", whose parameters stay
// with Patch's manager, and "Own Programs", which has its own. The flag selects 8-bit text
// storage.
std::vector<uint8_t> FuzzShapedProject(bool eightBitTexts) {
    const int32_t v = kCurrentDocumentVersion;
    SetDocumentVersion(v);
    ProjectWriter writer;
    ProjectWriter::Module top = writer.AddModule(nullptr, u"Container", u"Main");
    ProjectWriter::Module root = writer.AddModule(top.fixture, u"Container", u"Patch", {{u"Polyphony", u"4"}});
    auto* manager = writer.Make<PatchManagerFixture>();
    manager->names = {CString(u"Init"), CString(u"Bright \u00e9t\u00e9"), CString(u"Dark")};
    manager->currentProgram = 1;
    manager->midiChannel = 2;
    root.fixture->container.patchManager = manager;
    ProjectWriter::Module io = writer.AddModule(root.fixture, u"IO Mod", u"IO Mod");
    ProjectWriter::Module automator = writer.AddModule(root.fixture, u"WB Patch Automator", u"Patch Automator");
    PlugFixture& midiIn = writer.BoundaryPlug(root.fixture, io, u"MIDI In", kIn, kMidi);
    PlugFixture& audioIn = writer.BoundaryPlug(root.fixture, io, u"Audio In", kIn, kAudio);
    PlugFixture& audioOut = writer.BoundaryPlug(root.fixture, io, u"Audio Out", kOut, kAudio);
    writer.Wire(root.fixture, midiIn, automator.Find(u"MIDI In", kIn));
    writer.Wire(root.fixture, audioIn, audioOut);

    ProjectWriter::Module inScope = writer.AddModule(root.fixture, u"Container", u"Group");
    ProjectWriter::Module own = writer.AddModule(root.fixture, u"Container", u"Own Programs");
    auto* ownManager = writer.Make<PatchManagerFixture>();
    ownManager->names = {CString(u"Solo")};
    own.fixture->container.patchManager = ownManager;
    writer.AddModule(own.fixture, u"WB Patch Automator", u"Inner Automator");

    int32_t n = 0;
    for (const auto& [type, info] : ParameterOwnerTypes()) {
        // One in three sits in the sub-container of the root's scope, one in
        // three in the sub-container with a patch manager of its own.
        ModuleFixture* parent = n % 3 == 1 ? inScope.fixture : root.fixture;
        PatchManagerFixture* scope = manager;
        if (n % 3 == 2) {
            parent = own.fixture;
            scope = ownManager;
        }
        ++n;
        ProjectWriter::Module module = writer.AddModuleOfType(parent, type, type->GetTypeId());
        ParameterFixture parameter;
        parameter.classId = info->datatype;
        parameter.handle = writer.NextHandle();
        parameter.name = type->GetTypeId();
        parameter.owner = module.fixture;
        parameter.parameterId = info->id;
        parameter.ignoreProgramChange = (info->flags & 0x2) != 0;
        // The counter has already advanced here, so the first owner sees n = 1 and gets -1, the
        // second sees 2 and gets 0x02000007, and so on in turn.
        parameter.controller = n % 2 == 0 ? 0x02000007 : -1;
        parameter.metadata = info->metadata;
        // A parameter that ignores program changes stores a single value; the others store one for
        // each of programs 0 to 2.
        for (int32_t program = 0; program < (parameter.ignoreProgramChange ? 1 : 3); ++program)
            parameter.values.push_back(SeedValue(info->datatype, program));
        scope->parameters.push_back(parameter);
    }
    AddSequencer(writer, root.fixture, u"Drum Sequencer", RUNTIME_CLASS(CDrumSeq));
    AddSequencer(writer, root.fixture, u"Step Sequencer", RUNTIME_CLASS(CStepSeq2));

    // Spare plugs are appended last so that they follow the plugs added above.
    for (ProjectWriter::Module* container : {&top, &root, &inScope, &own})
        container->fixture->plugs.push_back(writer.SparePlug(*container));
    io.fixture->plugs.push_back(writer.SparePlug(io));

    EmbeddedFileFixture wave(CString(u"Drums.wav"), {1, 2, 3, 4});
    EmbeddedFileFixture song(CString(u"song.mid"), {5, 6});
    // The archive is sequential, so header, object tree and module list are written in the order
    // they are to be read. The text mode is set first so that it covers the header too.
    std::vector<uint8_t> bytes = WriteFixtureArchive([&](CArchive& ar) {
        ar.SetStoreTextAs8Bit(eightBitTexts);
        WriteProjectHeader(ar, v, {&wave, &song}, {CString(u"WbSh")});
        ar << static_cast<CObject*>(top.fixture);
        writer.WriteModuleList(ar);
    });
    SetDocumentVersion(kCurrentDocumentVersion);
    return bytes;
}

// The project is built once and copied for each effect. The module types must be registered before
// the first call, because the parameter owners found then are kept for the whole process.
AEffect* NewShapedEffect() {
    static const std::vector<uint8_t> project = FuzzShapedProject(false);
    return NewProjectEffect(project, "shaped");
}

void FuzzPatchManager::SetValues() { SetFuzzValues(manager); }

void SetFuzzValues(CPatchManager& manager) {
    // The value depends on the parameter's class, so both float parameters from AddFuzzParameters
    // receive -3.25. A parameter that matches none of the classes is left as it is.
    for (const auto& [owner, parameter] : manager.Parameters()) {
        (void)owner;
        if (auto* p = dynamic_cast<PatchParameterInt*>(parameter))
            p->SetValue(7, 70);
        else if (auto* p = dynamic_cast<PatchParameterText*>(parameter))
            p->SetValue(2, CString(u"b.wav"));
        else if (auto* p = dynamic_cast<PatchParameterBlob*>(parameter))
            p->SetValue(5, MpBlob(3, "xyz"));
        else if (auto* p = dynamic_cast<PatchParameterBool*>(parameter))
            p->SetValue(100, true);
        else if (auto* p = dynamic_cast<PatchParameterFloat*>(parameter))
            p->SetValue(127, -3.25f);
    }
    manager.SetProgramName(u"First", 0);
    manager.SetProgramName(u"Second", 1);
}
