/*
 * Builds a project around one file-playing module and returns its archive bytes. The options
 * choose the routing: a Wave Player runs either straight to the outputs or, when gated by notes,
 * through voice combiners, while another player type sends MIDI. A list of program files adds a
 * text parameter that selects the file by program, and a recording name adds a recorder. As the
 * branches share the boundary plugs, the order in which they run matters.
 */
#include "testing/player_project.h"

#include <algorithm>
#include <map>
#include <string>

#include "core/cdocob.h"
#include "testing/doc_fixtures.h"
#include "testing/project_writer.h"

using project_codes::kAudio;
using project_codes::kIn;
using project_codes::kMidi;
using project_codes::kOut;

namespace {
constexpr int32_t kTextParameter = 1; // persistence id of the text parameter
constexpr size_t kProgramSlots = 128; // programs a parameter stores
} // namespace

std::vector<BYTE> WritePlayerProject(const PlayerProjectOptions& options, const ProjectTypeLookup& lookup) {
    const DocumentVersionScope version(kCurrentDocumentVersion);
    ProjectWriter writer(lookup);
    // Voices count for a Wave Player alone; with another type, or with 0 voices, no Polyphony
    // value is written and the project isn't flagged as a synth.
    const bool gated = options.voices > 0 && options.type == u"Wave Player";
    const CString polyphony = CString::FromUtf8(std::to_string(options.voices));
    ProjectWriter::Module top = writer.AddModule(nullptr, CString(u"Container"), CString(u"Main"));
    std::map<CString, CString> rootValues;
    if (gated)
        rootValues[CString(u"Polyphony")] = polyphony;
    ProjectWriter::Module root = writer.AddModule(top.fixture, CString(u"Container"), options.title, rootValues);
    auto* patchManager = writer.Make<PatchManagerFixture>();
    // At least one program exists even with no program files. No files or one file gives the
    // single name "Play"; three files give "Play 1", "Play 2" and "Play 3".
    const auto programs = static_cast<int32_t>(std::max<size_t>(1, options.programFiles.size()));
    for (int32_t p = 0; p < programs; ++p)
        patchManager->names.push_back(programs == 1 ? CString(u"Play")
                                                    : CString::FromUtf8("Play " + std::to_string(p + 1)));
    root.fixture->container.patchManager = patchManager;

    ProjectWriter::Module io = writer.AddModule(root.fixture, CString(u"IO Mod"), CString(u"IO Mod"));
    ProjectWriter::Module player =
        writer.AddModule(root.fixture, options.type, options.type, {{u"File Name", options.fileName}});
    // Made for every player type; a type other than Wave Player leaves both unwired.
    PlugFixture& left = writer.BoundaryPlug(root.fixture, io, u"Left", kOut, kAudio);
    PlugFixture& right = writer.BoundaryPlug(root.fixture, io, u"Right", kOut, kAudio);
    root.fixture->plugs.push_back(writer.SparePlug(root));
    io.fixture->plugs.push_back(writer.SparePlug(io));
    top.fixture->plugs.push_back(writer.SparePlug(top));
    // Stays null unless the program branch makes the host's MIDI input; the gated branch tests it
    // to decide whether it must make its own.
    PlugFixture* hostMidi = nullptr;
    if (!options.programFiles.empty()) {
        ProjectWriter::Module entry = writer.AddModule(root.fixture, CString(u"Text Entry"), CString(u"File"));
        std::vector<std::vector<BYTE>> files;
        // Every one of the 128 slots needs a text, so slots past the list repeat the first file.
        // With three files, slots 0 to 2 hold their own and slots 3 to 127 hold file 0.
        for (size_t p = 0; p < kProgramSlots; ++p)
            files.push_back(RawText(options.programFiles[p < options.programFiles.size() ? p : 0]));
        ParameterFixture file = writer.ModuleParameter(entry, kTextParameter, std::move(files));
        // Set before push_back, which stores a copy; a later change to this local would not reach
        // the patch manager.
        file.isPrivate = true;
        patchManager->parameters.push_back(file);
        // The player's file name now comes from the entry's text output, so it follows the
        // parameter rather than only the fixed value given when the player was added.
        writer.Wire(root.fixture, entry.Find(u"Text Out", kOut), player.Find(u"File Name", kIn));
        hostMidi = &writer.BoundaryPlug(root.fixture, io, u"MIDI In", kIn, kMidi);
        ProjectWriter::Module automator =
            writer.AddModule(root.fixture, CString(u"WB Patch Automator"), CString(u"Patch Automator"));
        writer.Wire(root.fixture, *hostMidi, automator.Find(u"MIDI In", kIn));
    }
    if (gated) {
        // Reuses the MIDI input made for the program files, so that the host sees one "MIDI In"
        // and not two. BoundaryPlug runs only when there is none yet.
        PlugFixture& midiIn = hostMidi ? *hostMidi : writer.BoundaryPlug(root.fixture, io, u"MIDI In", kIn, kMidi);
        ProjectWriter::Module notes =
            writer.AddModule(root.fixture, CString(u"Midi to CV"), CString(u"Midi to CV"), {{u"Polyphony", polyphony}});
        writer.Wire(root.fixture, midiIn, notes.Find(u"MIDI In", kIn));
        writer.Wire(root.fixture, notes.Find(u"Gate", kOut), player.Find(u"Gate", kIn));
        // Pairs each player output with its boundary plug. The loop makes a combiner of its own
        // for each side, which keeps left and right apart while their voices are summed.
        const struct {
            const char16_t* out;
            PlugFixture& to;
        } sides[] = {{u"Left Out", left}, {u"Right Out", right}};
        for (const auto& side : sides) {
            ProjectWriter::Module sum =
                writer.AddModule(root.fixture, CString(u"Voice Combiner"), CString(u"Voice Combiner"));
            writer.Wire(root.fixture, player.Find(side.out, kOut), sum.Find(u"In", kIn));
            writer.Wire(root.fixture, sum.Find(u"Out", kOut), side.to);
        }
    } else if (options.type == u"Wave Player") {
        writer.Wire(root.fixture, player.Find(u"Left Out", kOut), left);
        writer.Wire(root.fixture, player.Find(u"Right Out", kOut), right);
    } else if (options.recording.IsEmpty()) {
        // What a MIDI Player plays goes to the host.
        writer.Wire(root.fixture, player.Find(u"MIDI Out", kOut),
                    writer.BoundaryPlug(root.fixture, io, u"MIDI Out", kOut, kMidi));
    }
    // Separate from the chain above, because a Wave Player's recorder is added beside its normal
    // output. It taps the player's own outputs, ahead of the combiners when gated, so the host
    // still hears the sound.
    if (!options.recording.IsEmpty() && options.type == u"Wave Player") {
        ProjectWriter::Module recorder = writer.AddModule(
            root.fixture, CString(u"Wave Recorder"), CString(u"Wave Recorder"), {{u"File Name", options.recording}});
        writer.Wire(root.fixture, player.Find(u"Left Out", kOut), recorder.Find(u"Left (Mono)", kIn));
        writer.Wire(root.fixture, player.Find(u"Right Out", kOut), recorder.Find(u"Right", kIn));
    } else if (!options.recording.IsEmpty()) {
        ProjectWriter::Module recorder = writer.AddModule(
            root.fixture, CString(u"MIDI Recorder"), CString(u"MIDI Recorder"), {{u"File Name", options.recording}});
        // This recorder takes the host's MIDI, not the player's output. With a recording set, the
        // branch that makes "MIDI Out" was passed over, so the player's MIDI isn't sent to the
        // host.
        PlugFixture& midiIn = writer.BoundaryPlug(root.fixture, io, u"MIDI In", kIn, kMidi);
        writer.Wire(root.fixture, midiIn, recorder.Find(u"MIDI In", kIn));
    }

    // The program count is the same number that sized the patch manager's names, so the two agree.
    const ProjectSettings settings{.uniqueId = options.uniqueId,
                                   .about = CString(u"Wirebloom file player."),
                                   .panelWidth = 0,
                                   .panelHeight = 0,
                                   .pluginFlags = gated ? 1 : 0, // gated: a synth
                                   .programs = programs,
                                   .vendor = CString(u"Wirebloom"),
                                   .blankUnkept = true};
    return writer.WriteProject(top.fixture, settings, {});
}
