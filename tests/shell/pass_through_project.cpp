/*
 * Builds small projects in memory as linked fixtures and serialises them to bytes for tests to
 * load. Both public functions go through one builder, which nests a root container in a top one,
 * adds an IO module with audio and MIDI boundary plugs, wires them, and only then bends the
 * finished graph into the requested shape. The helpers add further sub-containers to that graph
 * before it is written. The writer supplies the fixtures, and they refer to each other by pointer,
 * so all changes have to come before the final write.
 */
#include "tests/shell/pass_through_project.h"

#include "catalogue/module_info.h"
#include "core/cdocob.h"
#include "core/cug.h"
#include "platform/classlib/carchive.h"
#include "platform/win/crt_random.h"
#include "testing/doc_fixtures.h"
#include "testing/project_writer.h"

namespace {

// Direction values first, then data types, in the order BoundaryPlug takes them; Find takes a
// direction as well.
constexpr int32_t kIn = 0;
constexpr int32_t kOut = 1;
constexpr int32_t kMidi = 2;
constexpr int32_t kAudio = 5;

// A sub-container that wires its input straight to its output, inside
// `parent`; its output is wired back to its input.
void AddFeedbackAroundThru(ProjectWriter& writer, ProjectWriter::Module& parent) {
    ProjectWriter::Module thru = writer.AddModule(parent.fixture, u"Container", u"Thru");
    ProjectWriter::Module io = writer.AddModule(thru.fixture, u"IO Mod", u"IO Mod");
    PlugFixture& in = writer.BoundaryPlug(thru.fixture, io, u"Audio In", kIn, kAudio);
    PlugFixture& out = writer.BoundaryPlug(thru.fixture, io, u"Audio Out", kOut, kAudio);
    // BoundaryPlug has appended the container's own side of each pair to thru's plugs, so the last
    // two are input, then output. They must be picked up before the spare plug is pushed, or
    // back() would return the spare.
    auto* outerIn = static_cast<PlugFixture*>(thru.fixture->plugs[thru.fixture->plugs.size() - 2]);
    auto* outerOut = static_cast<PlugFixture*>(thru.fixture->plugs.back());
    thru.fixture->plugs.push_back(writer.SparePlug(thru));
    io.fixture->plugs.push_back(writer.SparePlug(io));
    writer.Wire(thru.fixture, in, out);
    writer.Wire(parent.fixture, *outerOut, *outerIn);
}

// A sub-container with a patch manager of its own holding a slider; the
// root's patch manager files a parameter under that slider.
void AddForeignParameter(ProjectWriter& writer, ProjectWriter::Module& root) {
    ProjectWriter::Module inner = writer.AddModule(root.fixture, u"Container", u"Inner");
    inner.fixture->container.patchManager = writer.Make<PatchManagerFixture>();
    inner.fixture->plugs.push_back(writer.SparePlug(inner));
    ProjectWriter::Module slider = writer.AddModule(inner.fixture, u"Slider", u"Level");
    auto* rootManager = writer.Make<PatchManagerFixture>();
    root.fixture->container.patchManager = rootManager;
    ParameterFixture parameter;
    parameter.handle = writer.NextHandle();
    parameter.name = u"Level";
    parameter.owner = slider.fixture;
    // Takes the first parameter the slider's type declares, so that type must have at least one.
    parameter.parameterId = slider.type->Parameters().begin()->first;
    parameter.values = {RawFloat(5.0f)};
    rootManager->parameters.push_back(parameter);
}

// A null oscillatorPitchIndex leaves the oscillator out; otherwise its output feeds Audio Out in
// place of Audio In.
std::vector<BYTE> ProjectBytes(PassThroughShape shape, const int32_t* oscillatorPitchIndex) {
    const int32_t v = kCurrentDocumentVersion;
    SetDocumentVersion(v);
    // Puts the current version back on every way out, so writing with another v would not affect
    // later code.
    struct Restore {
        ~Restore() { SetDocumentVersion(kCurrentDocumentVersion); }
    } restore;

    ProjectWriter writer;
    ProjectWriter::Module top = writer.AddModule(nullptr, u"Container", u"Main");
    ProjectWriter::Module root = writer.AddModule(top.fixture, u"Container", u"Pass Through");
    ProjectWriter::Module io = writer.AddModule(root.fixture, u"IO Mod", u"IO Mod");
    PlugFixture& audioIn = writer.BoundaryPlug(root.fixture, io, u"Audio In", kIn, kAudio);
    PlugFixture& audioOut = writer.BoundaryPlug(root.fixture, io, u"Audio Out", kOut, kAudio);
    PlugFixture& midiIn = writer.BoundaryPlug(root.fixture, io, u"MIDI In", kIn, kMidi);
    PlugFixture& midiOut = writer.BoundaryPlug(root.fixture, io, u"MIDI Out", kOut, kMidi);
    root.fixture->plugs.push_back(writer.SparePlug(root));
    io.fixture->plugs.push_back(writer.SparePlug(io));
    top.fixture->plugs.push_back(writer.SparePlug(top));
    ProjectWriter::Module oscillator;
    if (oscillatorPitchIndex) {
        oscillator = writer.AddModule(root.fixture, u"Oscillator", u"Oscillator");
        PlugFixture& pitch = oscillator.Find(u"Pitch", kIn);
        // The decorator wraps the plug's existing top and then takes its place, so it has to be
        // made before pitch.top is reassigned.
        auto* index = writer.Make<DecoratorFixture>(DecoratorFixture::Kind::AutoDuplicate, pitch.top);
        index->index = *oscillatorPitchIndex;
        pitch.top = index;
    }
    WireFixture& audio =
        writer.Wire(root.fixture, oscillatorPitchIndex ? oscillator.Find(u"Audio Out", kOut) : audioIn, audioOut);
    writer.Wire(root.fixture, midiIn, midiOut);
    switch (shape) {
    case PassThroughShape::Plain: break;
    case PassThroughShape::OneWayPartner: audioIn.partner = nullptr; break;
    case PassThroughShape::CrossedPartner: audioIn.partner = audioOut.partner; break;
    case PassThroughShape::SelfWire:
        audio.to = &audioIn;
        audioOut.wires.clear();
        // The wire now starts and ends at audioIn, which lists it once for each end.
        audioIn.wires = {&audio, &audio};
        break;
    // Here the wire still ends at audioOut; just the list on the input side has a duplicate.
    case PassThroughShape::WireListedTwice: audioIn.wires = {&audio, &audio}; break;
    case PassThroughShape::ForeignParameter: AddForeignParameter(writer, root); break;
    case PassThroughShape::FeedbackAroundThru: AddFeedbackAroundThru(writer, root); break;
    case PassThroughShape::EveryHandleTaken:
        // The bound is inclusive: a kCrtRandMax of 3 would give i from 0 to 4, five modules, all
        // with handle 7.
        for (int i = 0; i <= kCrtRandMax + 1; ++i) {
            auto* module = writer.Make<ModuleFixture>(RUNTIME_CLASS(CUG));
            module->docOb.type = writer.TypeFixture(writer.Type(u"VCA"));
            module->docOb.handle = 7;
            module->title = u"VCA";
            root.fixture->container.children.push_back(module);
        }
        break;
    }

    // The four characters are the plug-in's unique id: W, b, P, t are 0x57, 0x62, 0x50, 0x74,
    // which wbhost reports as 0x57625074.
    return writer.WriteEffectProject(top.fixture, u"WbPt");
}

} // namespace

std::vector<BYTE> PassThroughProjectBytes(PassThroughShape shape) { return ProjectBytes(shape, nullptr); }

std::vector<BYTE> OscillatorProjectBytes(int32_t pitchIndex) {
    return ProjectBytes(PassThroughShape::Plain, &pitchIndex);
}
