#include "testing/soundfont_project.h"

#include <string>

#include "core/cdocob.h"
#include "testing/doc_fixtures.h"
#include "testing/project_writer.h"

namespace {

using project_codes::kAudio;
using project_codes::kIn;
using project_codes::kMidi;
using project_codes::kOut;
constexpr int32_t kTextParameter = 1; // persistence id of the text parameter

} // namespace

std::vector<BYTE> WriteSoundFontProject(const SoundFontProjectOptions& options, const ProjectTypeLookup& lookup) {
    const DocumentVersionScope version(kCurrentDocumentVersion);
    ProjectWriter writer(lookup);
    ProjectWriter::Module top = writer.AddModule(nullptr, CString(u"Container"), CString(u"Main"));
    ProjectWriter::Module root = writer.AddModule(top.fixture, CString(u"Container"), options.title);
    auto* patchManager = writer.Make<PatchManagerFixture>();
    patchManager->names.push_back(CString(u"Bank"));
    root.fixture->container.patchManager = patchManager;

    ProjectWriter::Module io = writer.AddModule(root.fixture, CString(u"IO Mod"), CString(u"IO Mod"));
    const CString polyphony = CString::FromUtf8(std::to_string(options.polyphony));
    ProjectWriter::Module player = writer.AddModule(root.fixture, CString(u"Soundfont Player"),
                                                    CString(u"Soundfont Player"), {{u"Polyphony", polyphony}});
    // The panel value: one for every program, as the pin ignores program
    // changes, and private (no host parameter shows it).
    ParameterFixture fileName = writer.ModuleParameter(player, kTextParameter, {RawText(options.bank)});
    fileName.ignoreProgramChange = true;
    fileName.isPrivate = true;
    fileName.metadata = CString(u"sf2");
    patchManager->parameters.push_back(fileName);

    PlugFixture& midiIn = writer.BoundaryPlug(root.fixture, io, u"MIDI In", kIn, kMidi);
    PlugFixture& left = writer.BoundaryPlug(root.fixture, io, u"Left", kOut, kAudio);
    PlugFixture& right = writer.BoundaryPlug(root.fixture, io, u"Right", kOut, kAudio);
    root.fixture->plugs.push_back(writer.SparePlug(root));
    io.fixture->plugs.push_back(writer.SparePlug(io));
    top.fixture->plugs.push_back(writer.SparePlug(top));
    writer.Wire(root.fixture, midiIn, player.Find(u"MIDI In", kIn));
    writer.Wire(root.fixture, player.Find(u"Left Out", kOut), left);
    writer.Wire(root.fixture, player.Find(u"Right Out", kOut), right);

    std::vector<FixtureObject*> embedded;
    for (const DemoEmbeddedFile& file : options.embeddedFiles)
        embedded.push_back(writer.Make<EmbeddedFileFixture>(file.name, file.bytes));
    const ProjectSettings settings{.uniqueId = options.uniqueId,
                                   .about = CString(u"Wirebloom SoundFont player."),
                                   .panelWidth = 0,
                                   .panelHeight = 0,
                                   .pluginFlags = 1, // a synth
                                   .programs = 1,
                                   .vendor = CString(u"Wirebloom"),
                                   .blankUnkept = true};
    return writer.WriteProject(top.fixture, settings, embedded);
}
