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
#include "testing/project_writer.h"

namespace {

constexpr int32_t kIn = 0;
constexpr int32_t kOut = 1;
constexpr int32_t kMidi = 2;
constexpr int32_t kAudio = 5;
constexpr int32_t kProgramSlots = 128; // programs a parameter stores

using DemoModule = ProjectWriter::Module;

CString VoltText(float volts)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, volts);
    return CString::FromUtf8(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
}

class DemoWriter {
public:
    DemoWriter(const DemoProjectOptions& options, DemoTypeLookup lookup)
        : options_(options), writer_(std::move(lookup))
    {
        if (options_.programs.empty())
            options_.programs = DefaultDemoPrograms();
    }

    std::vector<BYTE> Write();

private:
    DemoModule AddModule(ModuleFixture* parent, const CString& typeId, const CString& title,
                         const std::map<CString, CString>& values = {})
    {
        return writer_.AddModule(parent, typeId, title, values);
    }
    void Wire(ModuleFixture* parent, PlugFixture& from, PlugFixture& to) { writer_.Wire(parent, from, to); }
    void WriteSettings(CArchive& ar);

    DemoProjectOptions options_;
    ProjectWriter writer_;
    ModuleTypeFixture* unknownType_ = nullptr;
};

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
    auto* patchManager = writer_.Make<PatchManagerFixture>();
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
        auto* type = writer_.Make<ModuleTypeFixture>();
        type->typeId = options_.unknownModuleType;
        type->flags = 0x100;
        type->AddDspPin(u"Signal", kIn, kAudio, 0x1, u"0");
        type->AddDspPin(u"Output", kOut, kAudio);
        auto* module = writer_.Make<ModuleFixture>(RUNTIME_CLASS(CUG));
        module->docOb.type = type;
        module->docOb.handle = writer_.NextHandle();
        module->title = options_.unknownModuleType;
        for (const auto& pin : type->dspPins)
            module->plugs.push_back(writer_.Make<PlugFixture>(pin.get()));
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
        parameter.handle = writer_.NextHandle();
        parameter.name = CString(spec.title);
        parameter.owner = slider.fixture;
        parameter.parameterId = parameters.begin()->first;
        for (int32_t p = 0; p < kProgramSlots; ++p) {
            const size_t source = p < static_cast<int32_t>(options_.programs.size()) ? static_cast<size_t>(p) : 0;
            parameter.values.push_back(RawFloat(options_.programs[source].*spec.value));
        }
        patchManager->parameters.push_back(parameter);
        sliders.push_back(slider);
    }
    for (const DemoProgram& program : options_.programs)
        patchManager->names.push_back(program.name);

    // The boundary: MIDI in, audio out left and right.
    PlugFixture& midiIn = writer_.BoundaryPlug(rootFixture, io, u"MIDI In", kIn, kMidi);
    PlugFixture& left = writer_.BoundaryPlug(rootFixture, io, u"Left", kOut, kAudio);
    PlugFixture& right = writer_.BoundaryPlug(rootFixture, io, u"Right", kOut, kAudio);
    rootFixture->plugs.push_back(writer_.SparePlug(root));
    io.fixture->plugs.push_back(writer_.SparePlug(io));
    topFixture->plugs.push_back(writer_.SparePlug(top));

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
        writer_.WriteModuleList(ar, unknownType_ ? std::vector<FixtureObject*>{unknownType_}
                                                 : std::vector<FixtureObject*>{});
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
