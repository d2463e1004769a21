/*
 * Builds a whole project archive in memory and returns its bytes. Modules are added from the
 * outermost container inwards, then the player's parameter, the boundary plugs and the wires,
 * since a wire needs plugs of modules that already exist; the archive is written last, from the
 * outermost container. Whether programBanks is empty decides between one shared bank value and one
 * per program, and whether a patch automator is added.
 */
#include "testing/soundfont_project.h"

#include <algorithm>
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
constexpr size_t kProgramSlots = 128; // programs a parameter stores

} // namespace

std::vector<BYTE> WriteSoundFontProject(const SoundFontProjectOptions& options, const ProjectTypeLookup& lookup) {
    // The scope has to last until WriteProject returns, because records are written at whatever
    // document version is current at that moment.
    const DocumentVersionScope version(kCurrentDocumentVersion);
    ProjectWriter writer(lookup);
    ProjectWriter::Module top = writer.AddModule(nullptr, CString(u"Container"), CString(u"Main"));
    ProjectWriter::Module root = writer.AddModule(top.fixture, CString(u"Container"), options.title);
    auto* patchManager = writer.Make<PatchManagerFixture>();
    // An empty programBanks still gives one program. The same count goes into the settings below,
    // so the patch names and the declared programs agree.
    const int32_t programs = std::max<int32_t>(1, static_cast<int32_t>(options.programBanks.size()));
    // A single program is plainly "Bank"; three programs become "Bank 1", "Bank 2" and "Bank 3".
    for (int32_t p = 0; p < programs; ++p)
        patchManager->names.push_back(programs == 1 ? CString(u"Bank")
                                                    : CString::FromUtf8("Bank " + std::to_string(p + 1)));
    root.fixture->container.patchManager = patchManager;

    ProjectWriter::Module io = writer.AddModule(root.fixture, CString(u"IO Mod"), CString(u"IO Mod"));
    const CString polyphony = CString::FromUtf8(std::to_string(options.polyphony));
    ProjectWriter::Module player = writer.AddModule(root.fixture, CString(u"Soundfont Player"),
                                                    CString(u"Soundfont Player"), {{u"Polyphony", polyphony}});
    // The panel value: one for every program, as the pin ignores program
    // changes, or one per program slot (the first bank in the slots beyond
    // the programs); private (no host parameter shows it).
    const bool perProgram = !options.programBanks.empty();
    std::vector<std::vector<BYTE>> banks;
    if (perProgram) {
        // With three banks, slots 0 to 2 take their own entry and slots 3 to 127 repeat entry 0,
        // so a program beyond the list still names a bank.
        for (size_t p = 0; p < kProgramSlots; ++p)
            banks.push_back(RawText(options.programBanks[p < options.programBanks.size() ? p : 0]));
    } else {
        banks.push_back(RawText(options.bank));
    }
    ParameterFixture fileName = writer.ModuleParameter(player, kTextParameter, std::move(banks));
    // The flags are set before push_back, which stores a copy; a change to fileName after that
    // would not reach the patch manager.
    fileName.ignoreProgramChange = !perProgram;
    fileName.isPrivate = true;
    fileName.metadata = CString(u"sf2");
    patchManager->parameters.push_back(fileName);

    PlugFixture& midiIn = writer.BoundaryPlug(root.fixture, io, u"MIDI In", kIn, kMidi);
    PlugFixture& left = writer.BoundaryPlug(root.fixture, io, u"Left", kOut, kAudio);
    PlugFixture& right = writer.BoundaryPlug(root.fixture, io, u"Right", kOut, kAudio);
    root.fixture->plugs.push_back(writer.SparePlug(root));
    io.fixture->plugs.push_back(writer.SparePlug(io));
    top.fixture->plugs.push_back(writer.SparePlug(top));
    // Wire takes the source plug first and the destination second, here from the container's
    // boundary to the player.
    writer.Wire(root.fixture, midiIn, player.Find(u"MIDI In", kIn));
    if (perProgram) {
        // The host's programs are the container's only with a patch
        // automator in it; the host's MIDI reaches it, as in the demo.
        ProjectWriter::Module automator =
            writer.AddModule(root.fixture, CString(u"WB Patch Automator"), CString(u"Patch Automator"));
        writer.Wire(root.fixture, midiIn, automator.Find(u"MIDI In", kIn));
    }
    writer.Wire(root.fixture, player.Find(u"Left Out", kOut), left);
    writer.Wire(root.fixture, player.Find(u"Right Out", kOut), right);

    std::vector<FixtureObject*> embedded;
    // Embedded files belong to the project, not to a container, so they are handed to WriteProject
    // separately; an empty list is fine.
    for (const DemoEmbeddedFile& file : options.embeddedFiles)
        embedded.push_back(writer.Make<EmbeddedFileFixture>(file.name, file.bytes));
    const ProjectSettings settings{.uniqueId = options.uniqueId,
                                   .about = CString(u"Wirebloom SoundFont player."),
                                   .panelWidth = 0,
                                   .panelHeight = 0,
                                   .pluginFlags = 1, // a synth
                                   .programs = programs,
                                   .vendor = CString(u"Wirebloom"),
                                   .blankUnkept = true};
    return writer.WriteProject(top.fixture, settings, embedded);
}
