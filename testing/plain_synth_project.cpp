/*
 * Assembles a small polyphonic synth out of document fixtures and returns it as archive bytes. The
 * writer makes the modules and plugs, the two lambdas add and wire them inside the root container,
 * and WriteProject turns the finished tree under the top container into the result. Everything
 * must therefore be attached and wired before that last call.
 */
#include "testing/plain_synth_project.h"

#include <string>

#include "core/cdocob.h"
#include "testing/doc_fixtures.h"
#include "testing/project_writer.h"

using project_codes::kAudio;
using project_codes::kIn;
using project_codes::kMidi;
using project_codes::kOut;

std::vector<BYTE> WritePlainSynthProject(const PlainSynthProjectOptions& options, const ProjectTypeLookup& lookup) {
    // Declared before the writer, so the version stays in force while fixtures are made and
    // written, and until the writer has been destroyed.
    const DocumentVersionScope version(kCurrentDocumentVersion);
    ProjectWriter writer(lookup);
    // Module values travel as text: 8 voices become "8". The root container and Midi to CV get
    // this same string, so their voice counts can't drift apart.
    const CString polyphony = CString::FromUtf8(std::to_string(options.polyphony));
    ProjectWriter::Module top = writer.AddModule(nullptr, CString(u"Container"), CString(u"Main"));
    ProjectWriter::Module root =
        writer.AddModule(top.fixture, CString(u"Container"), options.title, {{u"Polyphony", polyphony}});
    auto* patchManager = writer.Make<PatchManagerFixture>();
    // One name for one program; keep this list in step with .programs below.
    patchManager->names.push_back(CString(u"Init"));
    root.fixture->container.patchManager = patchManager;

    ProjectWriter::Module io = writer.AddModule(root.fixture, CString(u"IO Mod"), CString(u"IO Mod"));
    // An input of the root as the host sees it, but a source for the modules inside, hence the
    // first argument of wire. Both references are used after more modules and plugs have been
    // added, so these plugs must stay at their addresses.
    PlugFixture& midiIn = writer.BoundaryPlug(root.fixture, io, u"MIDI In", kIn, kMidi);
    PlugFixture& audioOut = writer.BoundaryPlug(root.fixture, io, u"Audio Out", kOut, kAudio);
    root.fixture->plugs.push_back(writer.SparePlug(root));
    io.fixture->plugs.push_back(writer.SparePlug(io));
    top.fixture->plugs.push_back(writer.SparePlug(top));

    auto add = [&](const char16_t* typeId, const std::map<CString, CString>& values = {}) {
        return writer.AddModule(root.fixture, CString(typeId), CString(typeId), values);
    };
    auto wire = [&](PlugFixture& from, PlugFixture& to) { writer.Wire(root.fixture, from, to); };
    ProjectWriter::Module notes = add(u"Midi to CV", {{u"Polyphony", polyphony}});
    ProjectWriter::Module oscillator =
        add(u"Oscillator", {{u"Waveform", CString::FromUtf8(std::to_string(options.waveform))}});
    ProjectWriter::Module envelope = add(u"ADSR", {{u"Decay", u"5"}, {u"Sustain", u"7"}, {u"Release", u"3"}});
    ProjectWriter::Module vca = add(u"VCA");
    // Joins the voices into one signal before it leaves through the container's single audio
    // output.
    ProjectWriter::Module sum = add(u"Voice Combiner");
    wire(midiIn, notes.Find(u"MIDI In", kIn));
    wire(notes.Find(u"Pitch", kOut), oscillator.Find(u"Pitch", kIn));
    wire(notes.Find(u"Gate", kOut), envelope.Find(u"Gate", kIn));
    wire(oscillator.Find(u"Audio Out", kOut), vca.Find(u"Signal", kIn));
    wire(envelope.Find(u"Signal Out", kOut), vca.Find(u"Volume", kIn));
    wire(vca.Find(u"Output", kOut), sum.Find(u"In", kIn));
    wire(sum.Find(u"Out", kOut), audioOut);

    const ProjectSettings settings{.uniqueId = options.uniqueId,
                                   .about = CString(),
                                   .panelWidth = 0,
                                   .panelHeight = 0,
                                   .pluginFlags = 1, // a synth
                                   .programs = 1,
                                   .vendor = CString(u"Wirebloom tests"),
                                   .blankUnkept = true};
    return writer.WriteProject(top.fixture, settings);
}
