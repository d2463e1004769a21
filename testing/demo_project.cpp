/*
 * Builds a playable synth project in memory as a graph of fixture objects and turns it into
 * archive bytes. WriteDemoProject hands the options to a DemoWriter, whose Write adds the
 * containers and modules, fills the patch manager with one parameter value per program slot, wires
 * the plugs and passes the top container to the ProjectWriter. Order matters: the patch manager
 * has to exist before the first parameter is stored, and the boundary plugs before anything is
 * wired to them. Saving the bytes to disk is a separate step that knows nothing of their content.
 */
#include "testing/demo_project.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "catalogue/interface_object.h"
#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "core/ccontainer.h"
#include "core/cdocob.h"
#include "core/cplug4.h"
#include "core/cug.h"
#include "core/plug_decorators.h"
#include "testing/demo_panel_layout.h"
#include "testing/demo_skin.h"
#include "testing/doc_fixtures.h"
#include "testing/project_writer.h"

namespace {

using project_codes::kAudio;
using project_codes::kIn;
using project_codes::kMidi;
using project_codes::kOut;
// Parameters get a value for each of these slots, however few programs the options name; only the
// named programs get an entry in the patch manager's names.
constexpr int32_t kProgramSlots = 128; // programs a parameter stores
constexpr int32_t kEnumParameter = 0;  // persistence ids of the parameter classes
constexpr int32_t kTextParameter = 1;
constexpr int32_t kFloatParameter = 6;
// The stored choice is a position in this list counted from 0, so the default waveform of 1
// selects "Saw".
constexpr const char16_t* kWaveforms = u"Sine, Saw, Ramp, Triangle, Pulse,White Noise,Pink Noise";
// The slider's "Appearance" values.
constexpr const char16_t* kVerticalSlider = u"1";
constexpr const char16_t* kKnob = u"3";

using DemoModule = ProjectWriter::Module;

// Gives the shortest text that reads back as the same float, whatever the locale: 6.5f becomes
// "6.5" and 8.0f becomes "8". std::to_chars writes no terminating null, so the length comes from
// result.ptr; 32 characters are enough for any float in this form.
CString VoltText(float volts) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, volts);
    return CString::FromUtf8(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
}

// Meant for a single Write: the writer collects modules as it goes, and Write moves the embedded
// files' bytes out of options_. The object must also outlive the WriteProject call, because the
// skin callback made in Settings holds this.
class DemoWriter {
public:
    DemoWriter(const DemoProjectOptions& options, DemoTypeLookup lookup)
        : options_(options), writer_(std::move(lookup)) {
        // AddParameter falls back to program 0 for unnamed slots, so the list must hold at least
        // one program from here on. The default goes into the member copy; the caller's options
        // stay as they were.
        if (options_.programs.empty())
            options_.programs = DefaultDemoPrograms();
    }

    std::vector<BYTE> Write();

private:
    DemoModule AddModule(ModuleFixture* parent, const CString& typeId, const CString& title,
                         const std::map<CString, CString>& values = {}) {
        return writer_.AddModule(parent, typeId, title, values);
    }
    void Wire(ModuleFixture* parent, PlugFixture& from, PlugFixture& to) { writer_.Wire(parent, from, to); }
    ProjectSettings Settings() const;
    // The patch parameter (id 0) of a panel control, one value per program slot.
    ParameterFixture& AddParameter(const DemoModule& control, int32_t classId, bool isPrivate,
                                   const std::function<std::vector<BYTE>(const DemoProgram&)>& value);
    void AddPanel(ModuleFixture* root, DemoModule& automator, DemoModule& oscillator, DemoModule& vca);
    void AddLevelSliders(ModuleFixture* root, PlugFixture& left, PlugFixture& right, int32_t topHandle);

    DemoProjectOptions options_;
    ProjectWriter writer_;
    // Null until Write has made the root container; AddParameter and AddLevelSliders use it
    // without a check.
    PatchManagerFixture* patchManager_ = nullptr;
    SkinFixture skin_ = MakeDemoSkin();
    // Stays null unless the options name an unknown module type; Write then passes it on so that
    // the type's description is stored with the project.
    ModuleTypeFixture* unknownType_ = nullptr;
};

// Writes through the module's fixture pointer, so a temporary or a copy of the module will do. The
// place's title is not used here.
void PlaceOnPanel(const DemoModule& module, const demo_panel::Place& place) {
    module.fixture->panelRect[0] = place.left;
    module.fixture->panelRect[1] = place.top;
    module.fixture->panelRect[2] = place.right;
    module.fixture->panelRect[3] = place.bottom;
}

// Calls value once per slot before returning, so a lambda may capture the caller's locals by
// reference. The returned reference points into the patch manager's growing list: use it at once,
// before another parameter is added.
ParameterFixture& DemoWriter::AddParameter(const DemoModule& control, int32_t classId, bool isPrivate,
                                           const std::function<std::vector<BYTE>(const DemoProgram&)>& value) {
    std::vector<std::vector<BYTE>> values;
    for (int32_t p = 0; p < kProgramSlots; ++p) {
        // With four programs, slots 0 to 3 take their own values and slots 4 to 127 repeat those
        // of program 0.
        const size_t source = p < static_cast<int32_t>(options_.programs.size()) ? static_cast<size_t>(p) : 0;
        values.push_back(value(options_.programs[source]));
    }
    ParameterFixture parameter = writer_.ModuleParameter(control, classId, std::move(values));
    parameter.isPrivate = isPrivate;
    if (const auto it = options_.controllers.find(parameter.name); it != options_.controllers.end())
        parameter.controller = it->second;
    // The list stores a copy, so the privacy flag and the controller have to be set before this
    // line; later changes must go through the returned reference.
    patchManager_->parameters.push_back(parameter);
    return patchManager_->parameters.back();
}

// The panel's other controls: the oscillator's waveform list, a level meter
// on the voices' sum, the program list of the patch automator, a notes field
// and the group boxes. None of them changes the sound: the list holds the
// saw the oscillator plays, the meter only listens.
void DemoWriter::AddPanel(ModuleFixture* root, DemoModule& automator, DemoModule& oscillator, DemoModule& vca) {
    using namespace demo_panel;
    DemoModule waveform = AddModule(root, CString(u"List Entry"), CString(u"Waveform"));
    PlaceOnPanel(waveform, kWaveform);
    const int32_t choice = options_.waveform;
    // The lambda ignores the program, so each slot holds the same choice and a program change
    // leaves the waveform alone. The names are set on the stored parameter through the returned
    // reference.
    AddParameter(waveform, kEnumParameter, false, [choice](const DemoProgram&) { return RawInt(choice); }).metadata =
        kWaveforms;
    Wire(root, waveform.Find(u"Choice", kOut), oscillator.Find(u"Waveform", kIn));

    DemoModule sum = AddModule(root, CString(u"Voice Combiner"), CString(u"Voice Sum"));
    DemoModule level = AddModule(root, CString(u"Peak Meter"), CString::FromUtf8(kLevel.title));
    PlaceOnPanel(level, kLevel);
    AddParameter(level, kFloatParameter, true, [](const DemoProgram&) { return RawFloat(0.0f); });
    Wire(root, vca.Find(u"Output", kOut), sum.Find(u"In", kIn));
    Wire(root, sum.Find(u"Out", kOut), level.Find(u"Signal in", kIn));

    DemoModule programs =
        AddModule(root, CString(u"ListEntry3"), CString::FromUtf8(kProgramList.title), {{u"Style", u"program_list"}});
    PlaceOnPanel(programs, kProgramList);
    // The automator gets an empty rectangle at the program list's top left corner, (18, 228).
    PlaceOnPanel(automator, Place{"", kProgramList.left, kProgramList.top, kProgramList.left, kProgramList.top});
    Wire(root, automator.Find(u"Program", kOut), programs.Find(u"Choice", kIn));
    Wire(root, automator.Find(u"Program Names List", kOut), programs.Find(u"Item List", kIn));

    DemoModule notes = AddModule(root, CString(u"Text Entry"), CString::FromUtf8(kNotes.title),
                                 {{u"Show Title On Panel", u"0"}}); // the group box names it
    PlaceOnPanel(notes, kNotes);
    AddParameter(notes, kTextParameter, true,
                 [](const DemoProgram&) { return RawText(CString(u"Turn the knobs while you play.")); });

    for (const Place& box : {kOscillatorBox, kFilterBox, kEnvelopeBox, kOutputBox, kProgramBox, kNotesBox}) {
        const CString title = CString::FromUtf8(box.title);
        PlaceOnPanel(AddModule(root, CString(u"Panel Group2"), title, {{u"Text", title}}), box);
    }
}

// Sliders off the panel whose values reach the outputs as they stand.
void DemoWriter::AddLevelSliders(ModuleFixture* root, PlugFixture& left, PlugFixture& right, int32_t topHandle) {
    // Titles count from 1 while k counts from 0: the first slider is "Level 01" and takes its
    // values from index 0. A count of zero adds nothing.
    for (int k = 0; k < options_.levelSliders; ++k) {
        char title[32];
        std::snprintf(title, sizeof title, "Level %02d", k + 1);
        DemoModule slider = AddModule(root, CString(u"Slider"), CString::FromUtf8(title));
        std::vector<std::vector<BYTE>> values;
        // Unlike AddParameter, this computes a value of its own for each slot, including those
        // without a named program, and does not look at the controllers option.
        for (int32_t p = 0; p < kProgramSlots; ++p)
            values.push_back(RawFloat(DemoLevelVolts(k, p)));
        ParameterFixture parameter = writer_.ModuleParameter(slider, kFloatParameter, std::move(values));
        if (options_.levelHandleClash)
            parameter.handle = topHandle;
        // When the parameter is not stored, it is dropped here together with any handle set just
        // above, so levelHandleClash then has no effect.
        if (!options_.unstoredLevelParameters)
            patchManager_->parameters.push_back(parameter);
        Wire(root, slider.Find(u"Signal Out", kOut), left);
        Wire(root, slider.Find(u"Signal Out", kOut), right);
    }
}

// A synth with its panel, its programs and the demo skin; the fields the
// plug-in does not keep stay empty.
ProjectSettings DemoWriter::Settings() const {
    // The callback refers to skin_ through this and runs only if WriteProject calls it, so the
    // writer must still be alive then; without a skin it is an empty function. The program count
    // is that of the named programs, not the 128 slots.
    return {.uniqueId = options_.uniqueId,
            .skins = options_.skin ? std::function<void(CArchive&)>([this](CArchive& ar) { WriteSkins(ar, {&skin_}); })
                                   : std::function<void(CArchive&)>(),
            .about = CString(u"Wirebloom demo synth: a saw through a four-pole filter, eight voices."),
            .panelWidth = demo_panel::kWidth,
            .panelHeight = demo_panel::kHeight,
            .pluginFlags = 1, // a synth
            .programs = static_cast<int32_t>(options_.programs.size()),
            .vendor = CString(u"Wirebloom"),
            .blankUnkept = true};
}

std::vector<BYTE> DemoWriter::Write() {
    const int32_t v = kCurrentDocumentVersion;
    // Lives until Write returns, so that making the fixtures and writing them out both happen
    // under the same document version.
    const DocumentVersionScope version(v);

    // The top container and the root patch inside it.
    DemoModule top = AddModule(nullptr, CString(u"Container"), CString(u"Main"));
    ModuleFixture* topFixture = top.fixture;
    // One text serves both the root container and MIDI to CV, which keeps their voice counts
    // equal.
    const CString polyphony = VoltText(static_cast<float>(options_.polyphony));
    DemoModule root = AddModule(topFixture, CString(u"Container"), options_.title, {{u"Polyphony", polyphony}});
    ModuleFixture* rootFixture = root.fixture;
    patchManager_ = writer_.Make<PatchManagerFixture>();
    rootFixture->container.patchManager = patchManager_;

    DemoModule io = AddModule(rootFixture, CString(u"IO Mod"), CString(u"IO Mod"));
    DemoModule automator = AddModule(rootFixture, CString(u"WB Patch Automator"), CString(u"Patch Automator"));
    DemoModule notes =
        AddModule(rootFixture, CString(u"Midi to CV"), CString(u"MIDI to CV"), {{u"Polyphony", polyphony}});
    // A saw whose phase restarts exactly at each note-on (the gate on "Sync",
    // without the anti-alias cross-fade): every note starts alike, wherever
    // the engine's sub-blocks fall.
    DemoModule oscillator = AddModule(rootFixture, CString(u"Oscillator"), CString(u"Oscillator"),
                                      {{u"Waveform", CString::FromUtf8(std::to_string(options_.waveform))},
                                       {u"Sync X-Fade (Anti Alias)", options_.syncCrossFade ? u"1" : u"0"}});
    DemoModule filter = AddModule(rootFixture, CString(u"Moog Filter"), CString(u"Moog Filter"));
    DemoModule filterEnv = AddModule(
        rootFixture, CString(u"ADSR"), CString(u"Filter Env"),
        {{u"Decay", VoltText(options_.filterEnvelope.decay)}, {u"Sustain", VoltText(options_.filterEnvelope.sustain)}});
    std::map<CString, CString> ampValues{{u"Decay", VoltText(options_.ampEnvelope.decay)},
                                         {u"Sustain", VoltText(options_.ampEnvelope.sustain)}};
    // The fixed level is given only when no wire will feed the pin; otherwise the velocity wire
    // made further down supplies it.
    if (!options_.velocityToLevel)
        ampValues[u"Overall Level"] = VoltText(options_.ampLevel);
    DemoModule ampEnv = AddModule(rootFixture, CString(u"ADSR"), CString(u"Amp Env"), ampValues);
    std::map<CString, CString> vcaValues;
    if (!options_.vcaCurve.IsEmpty())
        vcaValues[u"Response Curve"] = options_.vcaCurve;
    DemoModule vca = AddModule(rootFixture, CString(u"VCA"), CString(u"VCA"), vcaValues);
    if (!options_.unknownModuleType.IsEmpty()) {
        // A type the catalogue lacks: the editor stores its description; the
        // run-time has no module to make from it.
        auto* type = writer_.Make<ModuleTypeFixture>();
        type->typeId = options_.unknownModuleType;
        type->flags = 0x100;
        type->AddDspPin(u"Signal", kIn, kAudio, IO_NON_LINEAR, u"0");
        type->AddDspPin(u"Output", kOut, kAudio);
        // Put together by hand, since the lookup has no such type: type, fresh handle, title, one
        // plug per pin, then a place among the container's children. Plugs follow the pin order,
        // so plugs[0] is the "Signal" input wired below. The output stays unconnected, so the
        // module adds nothing to the sound.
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
    if (!options_.hostedPlugin.IsEmpty()) {
        DemoModule hosted = AddModule(rootFixture, CString(u"VST Plugin"), CString(u"VST Plugin"));
        hosted.fixture->hostedLibrary = options_.hostedPlugin;
    }

    struct SliderSpec {
        const demo_panel::Place& place;
        const char16_t* appearance;
        float DemoProgram::*value;
    };
    // Keep this order: the wiring below picks the sliders by index (0 Cutoff, 1 Resonance, 2
    // Attack, 3 Release), and it matches the parameter order of demo_panel::kDragged.
    const SliderSpec sliderSpecs[] = {{demo_panel::kCutoff, kKnob, &DemoProgram::cutoff},
                                      {demo_panel::kResonance, kKnob, &DemoProgram::resonance},
                                      {demo_panel::kAttack, kVerticalSlider, &DemoProgram::attack},
                                      {demo_panel::kRelease, kVerticalSlider, &DemoProgram::release}};
    std::vector<DemoModule> sliders;
    for (const SliderSpec& spec : sliderSpecs) {
        DemoModule slider = AddModule(rootFixture, CString(u"Slider"), CString::FromUtf8(spec.place.title),
                                      {{u"Appearance", spec.appearance}});
        PlaceOnPanel(slider, spec.place);
        // The member pointer picks the field for this slider: for "Soft Pad" the Cutoff knob
        // stores 7 and Attack stores 6.5.
        AddParameter(slider, kFloatParameter, false,
                     [&](const DemoProgram& program) { return RawFloat(program.*spec.value); });
        sliders.push_back(slider);
    }
    for (const DemoProgram& program : options_.programs)
        patchManager_->names.push_back(program.name);

    // The boundary: MIDI in, audio out left and right.
    PlugFixture& midiIn = writer_.BoundaryPlug(rootFixture, io, u"MIDI In", kIn, kMidi);
    PlugFixture& left = writer_.BoundaryPlug(rootFixture, io, u"Left", kOut, kAudio);
    PlugFixture& right = writer_.BoundaryPlug(rootFixture, io, u"Right", kOut, kAudio);
    rootFixture->plugs.push_back(writer_.SparePlug(root));
    io.fixture->plugs.push_back(writer_.SparePlug(io));
    topFixture->plugs.push_back(writer_.SparePlug(top));

    // The host's MIDI drives the voices and, through the patch automator,
    // the programs (program change) and the parameters' controllers.
    Wire(rootFixture, midiIn, notes.Find(u"MIDI In", kIn));
    Wire(rootFixture, midiIn, automator.Find(u"MIDI In", kIn));
    const auto& modulated = options_.filterEnvelopeToOscillator;
    // The note's pitch is wired only if the filter envelope does not take that pin; otherwise both
    // would drive it. With an empty list the oscillator follows the notes, with "Pitch" in it only
    // the envelope.
    if (std::find(modulated.begin(), modulated.end(), CString(u"Pitch")) == modulated.end())
        Wire(rootFixture, notes.Find(u"Pitch", kOut), oscillator.Find(u"Pitch", kIn));
    for (const CString& pin : modulated)
        Wire(rootFixture, filterEnv.Find(u"Signal Out", kOut), oscillator.Find(pin, kIn));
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
    // The Cutoff knob does not reach the filter directly: it sets the level of the envelope that
    // drives the filter's "Pitch", so 5.5 V for "Dark Bass" opens it less than 10 V for "Bright
    // Saw".
    Wire(rootFixture, sliders[0].Find(signalOut, kOut), filterEnv.Find(u"Overall Level", kIn));
    Wire(rootFixture, sliders[1].Find(signalOut, kOut), filter.Find(u"Resonance", kIn));
    Wire(rootFixture, sliders[2].Find(signalOut, kOut), filterEnv.Find(u"Attack", kIn));
    Wire(rootFixture, sliders[2].Find(signalOut, kOut), ampEnv.Find(u"Attack", kIn));
    Wire(rootFixture, sliders[3].Find(signalOut, kOut), filterEnv.Find(u"Release", kIn));
    Wire(rootFixture, sliders[3].Find(signalOut, kOut), ampEnv.Find(u"Release", kIn));
    // Runs after the four sliders so that their parameters come first in the patch manager; the
    // level sliders' parameters follow last.
    AddPanel(rootFixture, automator, oscillator, vca);
    AddLevelSliders(rootFixture, left, right, topFixture->docOb.handle);

    std::vector<FixtureObject*> embedded;
    // The bytes are moved to avoid a second copy; options_ is the writer's own, so the caller
    // keeps its files.
    for (DemoEmbeddedFile& file : options_.embeddedFiles)
        embedded.push_back(writer_.Make<EmbeddedFileFixture>(file.name, std::move(file.bytes)));

    return writer_.WriteProject(
        topFixture, Settings(), embedded,
        unknownType_ ? std::vector<FixtureObject*>{unknownType_} : std::vector<FixtureObject*>{});
}

} // namespace

// Values stand in the field order of DemoProgram: cutoff, resonance, attack, release. The first
// program also fills the unnamed slots.
std::vector<DemoProgram> DefaultDemoPrograms() {
    return {
        {u"Bright Saw", 10.0f, 2.0f, 0.0f, 3.0f},
        {u"Soft Pad", 7.0f, 1.0f, 6.5f, 6.5f},
        {u"Resonant Pluck", 9.0f, 8.5f, 0.0f, 2.0f},
        {u"Dark Bass", 5.5f, 4.0f, 0.0f, 1.0f},
    };
}

// For indexes and programs from 0 up the result lies between 1/64 V and 0.5 V and is never zero.
// Index 1 in program 2 gives 7 + 26 = 33, 33 % 32 + 1 = 2, so 2/64 = 0.03125 V. Within a program
// the values repeat after 32 sliders.
float DemoLevelVolts(int index, int program) {
    // Steps of 1/64 V: sums of them are exact in a float.
    return static_cast<float>((index * 7 + program * 13) % 32 + 1) / 64.0f;
}

std::vector<BYTE> WriteDemoProject(const DemoProjectOptions& options, const DemoTypeLookup& lookup) {
    return DemoWriter(options, lookup).Write();
}

// An existing file is replaced, and binary mode keeps the bytes untranslated. A failed write can
// leave a partial file behind; error is set only on failure.
bool WriteDemoProjectFile(const std::string& path, const std::vector<BYTE>& bytes, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot create " + path;
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closes the file even after a short write, and its result counts too: buffered bytes may
    // reach the disk only now, so a full disk can show up here first.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
