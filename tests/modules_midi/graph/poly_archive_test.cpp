// A polyphonic patch read from a project archive and built by its container:
// "Midi to CV" -> "VCA" (signal: a constant source of the tests that follows
// the note source) -> a shared sink, with the voice count that the note
// source's pins give.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "shell/builtin_modules.h"
#include "catalogue/interface_object.h"
#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "core/ccontainer.h"
#include "core/cdocob.h"
#include "core/cplug4.h"
#include "core/cug.h"
#include "core/cwirebloomdocbase.h"
#include "engine/ug_container.h"
#include "engine/wb_audio_master.h"
#include "modules/midi/ug_midi_to_cv.h"
#include "modules/utility/ug_vca.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cfile.h"
#include "testing/doc_fixtures.h"
#include "testing/test_dsp_application.h"
#include "tests/modules_midi/graph/graph_modules.h"

namespace {

// Writes a container of modules and wires as the editor saves it: each
// module with its type's record and one plug per pin of the type.
class PatchWriter {
public:
    // Both pointers are borrowed: the writer's owned_ list keeps the fixtures alive, so a Module
    // is usable only while its writer exists.
    struct Module {
        ModuleFixture* fixture;
        std::map<CString, PlugFixture*> plugs; // by name
    };

    // Creates a real document object of the type and copies its plug list, so the archive gets the
    // plugs the type itself makes. Entries in values are matched by plug name; a name the type
    // does not have is ignored.
    Module& Add(const CString& typeId, const std::map<CString, CString>& values = {}) {
        Module_Info* type = ModuleRegistry::Instance().Find(typeId);
        EXPECT_NE(type, nullptr) << typeId.ToUtf8();
        std::unique_ptr<CUG> real(type->CreateDocumentObject());
        auto* fixture = Own(std::make_unique<ModuleFixture>(real->GetRuntimeClass()));
        fixture->docOb.type = TypeFixture(type);
        fixture->docOb.handle = nextHandle_++;
        fixture->title = typeId;
        Module module{fixture, {}};
        for (IPlug* plug : real->Plugs()) {
            auto* plug4 = dynamic_cast<CPlug4*>(plug);
            // Plugs that are not CPlug4 and IO plugs are left out of the record, and so cannot be
            // wired by name either.
            if (plug4 == nullptr || plug->IsIOPlug())
                continue;
            // Translates the live pin at the top of the plug's chain to its fixture. TypeFixture
            // has to run first, because it fills pins_; at() throws for a pin it did not register.
            FixtureObject* top = pins_.at(dynamic_cast<InterfaceObject*>(plug4->GetChainTop()));
            if (auto it = values.find(plug->GetName()); it != values.end()) {
                // A set value is a decorator placed between plug and pin: the plug then refers to
                // the decorator, which refers to the pin. Without a value the plug refers to the
                // pin directly.
                auto* value = Own(std::make_unique<DecoratorFixture>(DecoratorFixture::Kind::Default, top));
                value->text = it->second;
                top = value;
            }
            auto* plugFixture = Own(std::make_unique<PlugFixture>(top));
            fixture->plugs.push_back(plugFixture);
            module.plugs[plug->GetName()] = plugFixture;
        }
        // The container is the root that is being filled, so it must not become its own child. It
        // also has to be added first, since root() takes the front module.
        if (type->GetTypeId() != CString(u"Container"))
            root().container.children.push_back(fixture);
        modules_.push_back(module);
        return modules_.back();
    }

    // A wire is entered in three places: at its source plug, at its target plug and among the
    // root's children. A misspelt plug name throws from at() instead of leaving a wire half
    // connected.
    void Wire(Module& from, const CString& out, Module& to, const CString& in) {
        auto* wire = Own(std::make_unique<WireFixture>(from.plugs.at(out), to.plugs.at(in)));
        wire->docOb.handle = nextHandle_++;
        from.plugs.at(out)->wires.push_back(wire);
        to.plugs.at(in)->wires.push_back(wire);
        root().container.children.push_back(wire);
    }

    // The container, then the project's module list (its types, as back
    // references, then a null object).
    std::vector<BYTE> Bytes() {
        return WriteFixtureArchive([this](CArchive& ar) {
            ar << static_cast<CObject*>(&root());
            // These type fixtures are the same objects the modules' docOb.type points to, which is
            // why they come out as back references.
            for (const auto& [info, fixture] : types_)
                ar << static_cast<CObject*>(fixture);
            ar << static_cast<CObject*>(nullptr);
        });
    }

    ModuleFixture& root() { return *modules_.front().fixture; }

private:
    template <typename T>
    T* Own(std::unique_ptr<T> object) {
        // The raw pointer is taken before the move and stays good afterwards: growth of owned_
        // moves the unique_ptrs, not the objects they hold.
        T* raw = object.get();
        owned_.push_back(std::move(object));
        return raw;
    }

    // Gives one fixture per type, made on first use, so that two modules of the same type share
    // one record.
    ModuleTypeFixture* TypeFixture(Module_Info* type) {
        if (auto it = types_.find(type); it != types_.end())
            return it->second;
        auto* fixture = Own(std::make_unique<ModuleTypeFixture>());
        fixture->typeId = type->GetTypeId();
        fixture->nameStringId = type->GetNameStringId();
        fixture->categoryStringId = type->GetCategoryStringId();
        fixture->flags = type->GetFlags();
        auto copy = [this](const Module_Info::PinMap& pins, std::vector<std::unique_ptr<PinFixture>>& out) {
            for (const auto& [index, pin] : pins) {
                auto p = std::make_unique<PinFixture>();
                p->direction = pin->GetDirection();
                p->name = pin->NameRef();
                p->defaultText = pin->DefaultRef();
                p->metadata = pin->MetadataRef();
                p->flags = pin->Flags();
                p->datatype = pin->Datatype();
                p->plugIndex = pin->PlugIndex();
                p->parameterId = pin->ParameterId();
                p->parameterField = pin->ParameterField();
                p->hostConnect = pin->HostConnectRef();
                // Remembers which fixture stands for which live pin, for the lookup in Add. The
                // address survives the move on the next line, as only the owning pointer changes
                // hands.
                pins_[pin.get()] = p.get();
                out.push_back(std::move(p));
            }
        };
        copy(type->DspPins(), fixture->dspPins);
        copy(type->GuiPins(), fixture->guiPins);
        for (const auto& [id, parameter] : type->Parameters())
            fixture->parameters.push_back({parameter->id, parameter->datatype, parameter->flags});
        types_[type] = fixture;
        return fixture;
    }

    std::vector<std::unique_ptr<CObject>> owned_;
    std::map<const Module_Info*, ModuleTypeFixture*> types_;
    std::map<const InterfaceObject*, PinFixture*> pins_;
    std::deque<Module> modules_; // references to entries stay valid
    int32_t nextHandle_ = 1;
};

class EngineDocument : public CWirebloomDocBase {};

struct ArchiveRig {
    // Writes the patch to memory, reads it back as a project and builds the engine side from it.
    // If no DSP container results, runtime, sinkModule and noteSource stay null, so tests assert
    // on them before use.
    explicit ArchiveRig(const std::map<CString, CString>& noteSourceValues = {}) {
        RegisterBuiltinModules();
        RegisterGraphTestTypes();
        PatchWriter writer;
        writer.Add(u"Container");
        auto& cv = writer.Add(u"Midi to CV", noteSourceValues);
        auto& vca = writer.Add(u"VCA");
        // The signal follows the note source, so the VCA has two per-voice
        // inputs and is made per voice.
        auto& signal = writer.Add(u"Test Voice Constant");
        auto& sink = writer.Add(u"Test Sink");
        writer.Wire(cv, u"Pitch", signal, u"Key");
        writer.Wire(signal, u"Out", vca, u"Signal");
        // With the 0.5 signal, each sounding voice adds 0.5 to the sink, so the sink's level shows
        // how many voices sound.
        writer.Wire(cv, u"Gate", vca, u"Volume");
        writer.Wire(vca, u"Output", sink, u"In");
        const std::vector<BYTE> bytes = writer.Bytes();

        CMemFile file(bytes);
        CArchive ar(&file, CArchive::load);
        container.reset(static_cast<CContainer*>(ar.ReadOwnedObject(RUNTIME_CLASS(CContainer))));
        // As the project loader finishes a read: the catalogue's types replace
        // the archive's copies, handles are registered, modules initialised.
        container->SetDocument(&document);
        container->AttachTo(nullptr);
        // The module list follows the container in the same archive, so it is read from the same
        // position, before ReloadType exchanges the types.
        ModuleRegistry::Instance().LoadModuleList(ar);
        container->ReloadType(true);
        container->RegisterHandles(true);
        container->Init(true);
        // Comes after ReloadType, because until then the modules still refer to the archive's
        // copies.
        ModuleRegistry::Instance().DeleteArchiveDuplicates();
        master.SetSubBlockSize(32);
        document.SetAudioMaster(&master);
        runtime = dynamic_cast<ug_container*>(container->CreateDspObject());
        if (runtime == nullptr)
            return;
        // Has to precede the search below, which looks for the sink and the note source among the
        // children's DSP objects.
        container->PrepareDspContainer();
        for (CDocOb* child : container->Children()) {
            auto* module = dynamic_cast<CUG*>(child);
            if (module && module->GetDspObject()) {
                if (auto* s = dynamic_cast<Sink*>(module->GetDspObject()))
                    sinkModule = s;
                if (auto* n = dynamic_cast<ug_midi_to_cv*>(module->GetDspObject()))
                    noteSource = n;
            }
        }
        master.AttachRootContainer(runtime);
        master.SetRunning(true);
    }
    ~ArchiveRig() {
        // Processing stops before anything is taken apart. The document side then lets go of its
        // DSP object, the rig deletes the runtime, and the document container goes last.
        master.SetRunning(false);
        if (container)
            container->ReleaseDspObject();
        delete runtime;
        container.reset();
    }
    void Midi(uint32_t time, std::vector<uint8_t> bytes) { SendMidi(master, noteSource, 0, time, bytes); }
    void Run(int samples) { RunSamples(master, samples); }

    TestDspApplication app;
    WbAudioMaster master{&app};
    EngineDocument document;
    std::unique_ptr<CContainer> container;
    ug_container* runtime = nullptr;
    Sink* sinkModule = nullptr;
    ug_midi_to_cv* noteSource = nullptr;
};

// The voice count follows the note source's pins: 6 + 3 by default.
TEST(PolyphonicArchive, VoiceCountFollowsTheNoteSourcePins) {
    struct Case {
        std::map<CString, CString> values;
        int voices;
    };
    // The second case sets both pins: 2 voices plus a reserve of 1 give 3.
    const Case cases[] = {{{}, 9}, {{{u"Polyphony", u"2"}, {u"Polyphony Reserve", u"1"}}, 3}};
    for (const Case& c : cases) {
        ArchiveRig rig(c.values);
        ASSERT_NE(rig.runtime, nullptr);
        EXPECT_EQ(rig.runtime->GetVoiceCount(), c.voices);
    }
}

// Follows the sink's level through note stealing, the sustain pedal and all notes off. Changes
// show 3 samples after their event: the note at 100 is still silent at 102 and gives 0.5 at 103.
TEST(PolyphonicArchive, PlaysNotesOnTheirVoices) {
    ArchiveRig rig({{u"Polyphony", u"2"}, {u"Polyphony Reserve", u"1"}});
    ASSERT_NE(rig.runtime, nullptr);
    ASSERT_NE(rig.sinkModule, nullptr);
    ASSERT_NE(rig.noteSource, nullptr);
    rig.Midi(100, {0x90, 60, 100});
    rig.Midi(200, {0x90, 62, 90});
    rig.Midi(300, {0x90, 64, 80}); // past the polyphony: 60 is stolen
    // Controller 64 is the sustain pedal. It goes down at 500, so the release of 62 at 510 has no
    // effect on the level until the pedal comes up at 600.
    rig.Midi(500, {0xB0, 64, 127});
    rig.Midi(510, {0x80, 62, 0});
    rig.Midi(600, {0xB0, 64, 0});
    // Controller 123 is all notes off; it ends 64, the one note still held.
    rig.Midi(800, {0xB0, 123, 0});
    rig.Run(1024);
    const auto& out = rig.sinkModule->samples;
    ASSERT_GE(out.size(), 1024u);
    for (int i = 0; i < 103; ++i)
        ASSERT_EQ(out[static_cast<size_t>(i)], 0.0f) << i;
    EXPECT_EQ(out[103], 0.5f);
    EXPECT_EQ(out[203], 1.0f);
    // The third note took the place of 60, so two voices sound and the level is 1.0, not 1.5.
    EXPECT_EQ(out[310], 1.0f);
    EXPECT_EQ(out[599], 1.0f); // 62 held by the pedal
    // The pedal is up and 62 has ended, which leaves 64 alone at 0.5.
    EXPECT_EQ(out[610], 0.5f);
    EXPECT_EQ(out[802], 0.5f);
    EXPECT_EQ(out[803], 0.0f);

    // Released and silent, every voice is deactivated and then suspended by
    // its monitor: the VCAs of the voices stop running.
    rig.Run(256);
    // Goes through the whole voice list, so voices that played no note must be idle as well.
    for (int v = 0; v < rig.runtime->GetVoiceCount(); ++v) {
        const Voice* voice = rig.runtime->GetVoice(v);
        EXPECT_EQ(voice->state, Voice::kIdle) << v;
        for (ug_base* m : voice->modules) {
            // Only the VCAs are checked for suspension; other modules in a voice are passed over.
            if (dynamic_cast<ug_vca*>(m)) {
                EXPECT_NE(m->GetFlags() & UGF_SUSPENDED, 0) << v;
            }
        }
    }
}

} // namespace
