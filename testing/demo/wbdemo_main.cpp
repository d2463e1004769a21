// wbdemo OUT.wb1 [options]: writes the demo synth as a project file, which
// `wbpack OUT.wb1 wirebloom.so -o demo.so` turns into a plug-in.
//   --name NAME           the project's name, which hosts show ("Demo Synth")
//   --unique-id ID        the plug-in's four-character unique id ("WbDm")
//   --polyphony N         voices of the note source and the container (8)
//   --bench               the render benchmark's envelopes (filter: 300 ms decay
//                         to 0.3, amplifier: 200 ms decay to 0.6, 200 ms releases)
//   --unknown-module ID   adds a module whose type the catalogue does not know
//   --hosted-plugin FILE  adds a "VST Plugin" module that hosts the library FILE
//                         (a file name or a path, as the project stores it)
//   --waveform N          the oscillator's waveform: 0 sine, 1 saw (the
//                         default), 2 ramp, 3 triangle, 4 pulse, 5 white noise,
//                         6 pink noise
//   --sync-xfade          the oscillator cross-fades its phase reset at a note-on
//   --envelope-to PIN     the filter envelope drives that oscillator input too
//                         ("Pitch": instead of the note); repeatable
//   --vca-curve N         the VCA's "Response Curve" (1, Exponential)
//   --amp-level VOLTS     a fixed amplifier envelope level instead of velocity
//   --controller NAME=ID  the stored controller id of a parameter (-2: waiting
//                         for MIDI learn; 33554439: CC 7)
//   --level-sliders N     N sliders more, each a host parameter whose value the
//                         outputs add ("Level 01", ...; values: DemoLevelVolts)
//   --unstored-levels     the level sliders' parameters are not stored in the
//                         project: the plug-in makes them when it loads it
//   --level-handle-clash  the level sliders' parameters are stored with the
//                         top container's handle, so each moves to another
//                         when the plug-in loads the project
//   --no-skin             the project carries no skin: the panel takes the
//                         plug-in's default skin
//   --embed FILE          the project carries FILE (a SoundFont, MIDI or WAV
//                         file) under its file name; repeatable
//   --soundfont-player BANK  writes a SoundFont player instead of the synth:
//                         the host's MIDI plays the bank BANK (a path, or the
//                         name of an embedded file) on a "Soundfont Player";
//                         --name, --unique-id ("WbSf"), --polyphony (6) and
//                         --embed apply, the synth's options do not
//   --program-bank BANK   with --soundfont-player: one program per
//                         --program-bank, in order, whose "File Name" value
//                         names BANK (the value then follows program changes;
//                         the --soundfont-player bank is not used)
//   --wave-player FILE    writes a "Wave Player" naming FILE, wired to the
//                         outputs, instead of the synth (--name and
//                         --unique-id apply)
//                         (with --polyphony N, the host's notes gate it
//                         through a "Midi to CV" of N voices, a copy a voice)
//   --program-file FILE   with --wave-player: one program per --program-file,
//                         in order, whose "Text Entry" value names FILE and
//                         drives the player's "File Name" (the value then
//                         follows program changes, the host's MIDI ones too)
//   --midi-player FILE    the same with a "MIDI Player" naming FILE
//   --recorder FILE       with --wave-player, a "Wave Recorder" of the player's
//                         outputs; with --midi-player, a "MIDI Recorder" of
//                         the host's MIDI; FILE is the recording's name
//   --plain-synth         writes a bare synth instead (testing/plain_synth_project.h):
//                         one audio output, one program, no parameters, no
//                         panel; --name ("Plain Synth"), --unique-id ("WbPl"),
//                         --polyphony (8) and --waveform apply
// Errors go to standard error with a non-zero exit status.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "shell/builtin_modules.h"
#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "modules/utility/ug_slider.h"
#include "testing/demo_project.h"
#include "testing/plain_synth_project.h"
#include "testing/player_project.h"
#include "testing/soundfont_project.h"

namespace {

const char* const kUsage =
    "usage: wbdemo OUT.wb1 [--name NAME] [--unique-id ID] [--polyphony N] [--bench]\n"
    "              [--unknown-module TYPE-ID] [--hosted-plugin FILE] [--waveform 0-6] [--sync-xfade]\n"
    "              [--envelope-to OSCILLATOR-PIN]... [--vca-curve N] [--amp-level VOLTS]\n"
    "              [--controller PARAMETER=ID]... [--level-sliders N] [--unstored-levels]\n"
    "              [--level-handle-clash] [--no-skin]\n"
    "              [--embed FILE]...\n"
    "              [--soundfont-player BANK [--program-bank BANK]...]\n"
    "              [--wave-player FILE [--program-file FILE]...]\n"
    "              [--midi-player FILE]\n"
    "              [--recorder FILE] [--plain-synth]\n";

ug_base* NewSlider() { return new ug_slider; }

// The catalogue's type; the slider's signal half stands in for its panel
// control while the catalogue lists no "Slider".
Module_Info* FindType(const CString& typeId) {
    if (Module_Info* type = ModuleRegistry::Instance().Find(typeId))
        return type;
    if (typeId == CString(u"Slider")) {
        static Module_Info slider("Slider", 405, 32828, nullptr, &NewSlider, 0x180);
        return &slider;
    }
    return nullptr;
}

// A whole decimal number in [low, high].
bool ParseInt(std::string_view text, int low, int high, int& value) {
    int v = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), v);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || v < low || v > high)
        return false;
    value = v;
    return true;
}

// The whole file; false when it cannot be read or does not fit an embedded
// file's int32 size.
bool ReadWholeFile(const std::string& path, std::vector<BYTE>& bytes) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > static_cast<std::uintmax_t>(INT32_MAX))
        return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    bytes.resize(static_cast<std::size_t>(size));
    const bool read = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    return read;
}

// ADSR volts for a segment time: a full segment takes 9.84 ms at 0 V and
// doubles with every volt.
float SegmentVolts(double seconds) {
    const double volts = std::log2(seconds / 0.00984);
    return static_cast<float>(volts < 0.0 ? 0.0 : (volts > 10.0 ? 10.0 : volts));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string out;
    DemoProjectOptions options;
    bool nameGiven = false;
    bool polyphonyGiven = false;
    bool uniqueIdGiven = false;
    std::optional<CString> soundFontBank;
    std::vector<CString> programBanks;
    bool plainSynth = false;
    std::optional<PlayerProjectOptions> filePlayer;
    CString recording; // --recorder
    std::vector<CString> programFiles;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--name" && i + 1 < argc) {
            options.title = CString::FromUtf8(argv[++i]);
            nameGiven = true;
        } else if (arg == "--unique-id" && i + 1 < argc) {
            options.uniqueId = CString::FromUtf8(argv[++i]);
            uniqueIdGiven = true;
            if (options.uniqueId.GetLength() != 4) {
                std::fprintf(stderr, "wbdemo: a unique id has four characters: %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--polyphony" && i + 1 < argc) {
            if (!ParseInt(argv[++i], 1, 128, options.polyphony)) {
                std::fprintf(stderr, "wbdemo: bad polyphony: %s\n", argv[i]);
                return 2;
            }
            polyphonyGiven = true;
        } else if (arg == "--bench") {
            options.filterEnvelope = {SegmentVolts(0.300), 3.0f};
            options.ampEnvelope = {SegmentVolts(0.200), 6.0f};
            options.velocityToLevel = false;
            options.ampLevel = 10.0f;
            options.programs = {{u"Bench", 10.0f, 5.0f, 0.0f, SegmentVolts(0.200)}};
        } else if (arg == "--unknown-module" && i + 1 < argc) {
            options.unknownModuleType = CString::FromUtf8(argv[++i]);
        } else if (arg == "--hosted-plugin" && i + 1 < argc) {
            options.hostedPlugin = CString::FromUtf8(argv[++i]);
        } else if (arg == "--waveform" && i + 1 < argc) {
            if (!ParseInt(argv[++i], 0, 6, options.waveform)) {
                std::fprintf(stderr, "wbdemo: bad waveform: %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--controller" && i + 1 < argc) {
            const std::string_view text = argv[++i];
            const size_t equals = text.find('=');
            int32_t id = 0;
            const char* idText = equals == std::string_view::npos ? nullptr : text.data() + equals + 1;
            const auto [end, ec] = idText ? std::from_chars(idText, text.data() + text.size(), id)
                                          : std::from_chars_result{nullptr, std::errc::invalid_argument};
            if (ec != std::errc() || end != text.data() + text.size()) {
                std::fprintf(stderr, "wbdemo: bad controller: %s\n", argv[i]);
                return 2;
            }
            options.controllers[CString::FromUtf8(std::string(text.substr(0, equals)))] = id;
        } else if (arg == "--level-sliders" && i + 1 < argc) {
            if (!ParseInt(argv[++i], 0, 1000, options.levelSliders)) {
                std::fprintf(stderr, "wbdemo: bad slider count: %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--unstored-levels") {
            options.unstoredLevelParameters = true;
        } else if (arg == "--level-handle-clash") {
            options.levelHandleClash = true;
        } else if (arg == "--no-skin") {
            options.skin = false;
        } else if (arg == "--sync-xfade") {
            options.syncCrossFade = true;
        } else if (arg == "--envelope-to" && i + 1 < argc) {
            options.filterEnvelopeToOscillator.push_back(CString::FromUtf8(argv[++i]));
        } else if (arg == "--vca-curve" && i + 1 < argc) {
            options.vcaCurve = CString::FromUtf8(argv[++i]);
        } else if (arg == "--amp-level" && i + 1 < argc) {
            const std::string_view text = argv[++i];
            float volts = 0.0f;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), volts);
            if (ec != std::errc() || end != text.data() + text.size()) {
                std::fprintf(stderr, "wbdemo: bad level: %s\n", argv[i]);
                return 2;
            }
            options.velocityToLevel = false;
            options.ampLevel = volts;
        } else if (arg == "--embed" && i + 1 < argc) {
            const std::string path = argv[++i];
            DemoEmbeddedFile file{CString::FromUtf8(std::filesystem::path(path).filename().string()), {}};
            if (!ReadWholeFile(path, file.bytes)) {
                std::fprintf(stderr, "wbdemo: cannot read %s\n", path.c_str());
                return 1;
            }
            options.embeddedFiles.push_back(std::move(file));
        } else if (arg == "--soundfont-player" && i + 1 < argc) {
            soundFontBank = CString::FromUtf8(argv[++i]);
        } else if (arg == "--program-bank" && i + 1 < argc) {
            programBanks.push_back(CString::FromUtf8(argv[++i]));
        } else if (arg == "--plain-synth") {
            plainSynth = true;
        } else if ((arg == "--wave-player" || arg == "--midi-player") && i + 1 < argc) {
            filePlayer.emplace();
            filePlayer->type = arg == "--wave-player" ? CString(u"Wave Player") : CString(u"MIDI Player");
            filePlayer->fileName = CString::FromUtf8(argv[++i]);
        } else if (arg == "--program-file" && i + 1 < argc) {
            programFiles.push_back(CString::FromUtf8(argv[++i]));
        } else if (arg == "--recorder" && i + 1 < argc) {
            recording = CString::FromUtf8(argv[++i]);
        } else if (!arg.empty() && arg[0] != '-' && out.empty()) {
            out = argv[i];
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (out.empty() || (plainSynth && (soundFontBank || filePlayer))) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        RegisterBuiltinModules();
        std::vector<BYTE> bytes;
        if (filePlayer) {
            if (nameGiven)
                filePlayer->title = options.title;
            if (uniqueIdGiven)
                filePlayer->uniqueId = options.uniqueId;
            filePlayer->recording = recording;
            filePlayer->programFiles = programFiles;
            if (polyphonyGiven)
                filePlayer->voices = options.polyphony;
            bytes = WritePlayerProject(*filePlayer, &FindType);
        } else if (soundFontBank) {
            SoundFontProjectOptions player;
            player.bank = *soundFontBank;
            player.programBanks = programBanks;
            if (nameGiven)
                player.title = options.title;
            if (uniqueIdGiven)
                player.uniqueId = options.uniqueId;
            if (polyphonyGiven)
                player.polyphony = options.polyphony;
            player.embeddedFiles = std::move(options.embeddedFiles);
            bytes = WriteSoundFontProject(player, &FindType);
        } else if (plainSynth) {
            PlainSynthProjectOptions synth;
            if (nameGiven)
                synth.title = options.title;
            if (uniqueIdGiven)
                synth.uniqueId = options.uniqueId;
            if (polyphonyGiven)
                synth.polyphony = options.polyphony;
            synth.waveform = options.waveform;
            bytes = WritePlainSynthProject(synth, &FindType);
        } else {
            bytes = WriteDemoProject(options, &FindType);
        }
        std::string error;
        if (!WriteDemoProjectFile(out, bytes, error)) {
            std::fprintf(stderr, "wbdemo: %s\n", error.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wbdemo: %s\n", e.what());
        return 1;
    }
    return 0;
}
