// wbhost PLUGIN.so [options]: loads a VST 2 plug-in as a host does, prints
// what it reports, and renders audio through it. See Usage() for the options.
// Output: one "key: value" line each; errors on standard error, non-zero exit.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/editor_window.h"
#include "tools/midi_file.h"
#include "tools/vst_host.h"
#include "tools/wav_file.h"

namespace {

// Exit status for a bad command line; failures while loading or rendering give 1 instead.
constexpr int kUsageError = 2;
// Limits the "midi-event" lines in PrintRender; the "midi-out" count above them still covers the
// whole list.
constexpr std::size_t kListedMidiEvents = 256;
// The longest render: a day.
constexpr double kMaxSeconds = 86400.0;

const char* const kUsage =
    "usage: wbhost PLUGIN.so [options]\n"
    "  --info                    print the plug-in's summary and stop\n"
    "  --rate HZ                 sample rate (44100)\n"
    "  --block N                 block size (512)\n"
    "  --seconds S               length of the render, at most 86400 (else the longest of\n"
    "                            input, MIDI file and notes, which may not be longer; 1 s\n"
    "                            when none is given)\n"
    "  --in FILE.wav             audio input (else silence)\n"
    "  --out FILE.wav            write the output as 32-bit float\n"
    "  --midi FILE.mid           play a Standard MIDI File (format 0 or 1)\n"
    "  --note KEY:VELOCITY:START:LENGTH   play a note (times in seconds; repeatable)\n"
    "  --param INDEX=VALUE       set a parameter (0..1) before the first block (repeatable)\n"
    "  --program N               choose a program before the first block\n"
    "  --accumulate              use the accumulating process call\n"
    "  --editor-png FILE.png     open the editor (needs DISPLAY), write its window's pixels\n"
    "                            and stop\n";

struct Note {
    int key = 60;
    int velocity = 100;
    double start = 0.0;
    double length = 0.0;
};

// The optional fields tell "not given" from a real value: program 0 can be chosen, and a missing
// rate lets the input file decide. For the strings, empty means not given.
struct Options {
    std::string plugin;
    bool info = false;
    std::optional<double> rate;
    int block = 512;
    std::optional<double> seconds;
    std::string input;
    std::string output;
    std::string midi;
    std::vector<Note> notes;
    std::vector<std::pair<int, float>> params;
    std::optional<int> program;
    bool accumulate = false;
    std::string editorPng;
};

// to_chars without a precision gives the shortest text that reads back as the same double,
// whatever the locale. Large round values can come out in exponent form: 86400 prints as "86400"
// but 1000000 as "1e+06".
std::string FormatNumber(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

// Thrown while the options are parsed and caught in main, which prints the text followed by the
// usage. It does not derive from std::exception, so it needs its own handler there.
struct UsageError {
    std::string text;
};

// Succeeds when the whole text is one number: "12" passes, while "12x", " 12", "+12" and empty
// text fail. For floating types from_chars also accepts "inf" and "nan", so callers must check
// ranges themselves.
template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

template <typename T>
T Number(std::string_view text, const char* what) {
    T value{};
    if (!ParseNumber(text, value))
        throw UsageError{std::string("invalid ") + what + ": \"" + std::string(text) + "\""};
    return value;
}

// Returns views into `text`, which must outlive them. Empty parts are kept, so "60::0:1" still
// gives four parts and the empty one fails later as a number.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The loop runs one step past the last character so that the final part, which no separator
    // follows, is added too.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == separator) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

Note ParseNote(std::string_view text) {
    std::vector<std::string_view> parts = Split(text, ':');
    if (parts.size() != 4)
        throw UsageError{"--note takes KEY:VELOCITY:START:LENGTH, not \"" + std::string(text) + "\""};
    Note note;
    note.key = Number<int>(parts[0], "note key");
    note.velocity = Number<int>(parts[1], "note velocity");
    note.start = Number<double>(parts[2], "note start");
    note.length = Number<double>(parts[3], "note length");
    // Velocity 0 is refused because MIDI treats a note-on with velocity 0 as a note-off.
    if (note.key < 0 || note.key > 127 || note.velocity < 1 || note.velocity > 127)
        throw UsageError{"note key must be 0..127 and velocity 1..127"};
    // The conditions are written as a negated "is valid", so NaN, which fails every comparison of
    // this kind, is refused as well.
    if (!(note.start >= 0.0 && std::isfinite(note.start)) || !(note.length > 0.0 && std::isfinite(note.length)))
        throw UsageError{"note start must be at least 0 and its length above 0"};
    return note;
}

// Options and the plug-in path may come in any order. A repeated single-value option replaces the
// earlier one, while --note and --param add to their lists. Errors leave by throwing UsageError.
Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read it as an option.
        // It is accepted even when it starts with a dash.
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc)
                throw UsageError{std::string(arg) + " needs a value"};
            return argv[++i];
        };
        if (arg == "--info") {
            o.info = true;
        } else if (arg == "--rate") {
            double rate = Number<double>(value(), "sample rate");
            if (!(rate >= 1.0 && rate <= 1e6))
                throw UsageError{"sample rate must be 1 to 1000000"};
            o.rate = rate;
        } else if (arg == "--block") {
            o.block = Number<int>(value(), "block size");
            if (o.block < 1 || o.block > 65536)
                throw UsageError{"block size must be 1 to 65536"};
        } else if (arg == "--seconds") {
            double s = Number<double>(value(), "length in seconds");
            if (!(s >= 0.0 && s <= kMaxSeconds))
                throw UsageError{"length must be 0 to " + FormatNumber(kMaxSeconds) + " seconds"};
            o.seconds = s;
        } else if (arg == "--in") {
            o.input = value();
        } else if (arg == "--out") {
            o.output = value();
        } else if (arg == "--midi") {
            o.midi = value();
        } else if (arg == "--note") {
            o.notes.push_back(ParseNote(value()));
        } else if (arg == "--param") {
            std::string_view text = value();
            std::size_t eq = text.find('=');
            if (eq == std::string_view::npos)
                throw UsageError{"--param takes INDEX=VALUE, not \"" + std::string(text) + "\""};
            // Just the number syntax is checked here; the index is judged when Run passes it to
            // SetParameter, once the plug-in is loaded.
            o.params.emplace_back(Number<int>(text.substr(0, eq), "parameter index"),
                                  Number<float>(text.substr(eq + 1), "parameter value"));
        } else if (arg == "--program") {
            o.program = Number<int>(value(), "program");
        } else if (arg == "--accumulate") {
            o.accumulate = true;
        } else if (arg == "--editor-png") {
            o.editorPng = value();
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError{"unknown option " + std::string(arg)};
        } else if (o.plugin.empty()) {
            o.plugin = arg;
        } else {
            throw UsageError{"more than one plug-in given"};
        }
    }
    if (o.plugin.empty())
        throw UsageError{"no plug-in given"};
    return o;
}

// Fills the digits from the right, with leading zeros, and drops what does not fit: 5 with two
// digits gives "05", 0x12C gives "2c".
std::string Hex(std::int64_t value, int digits) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    return text;
}

void PrintLine(const char* key, const std::string& value) { std::printf("%s: %s\n", key, value.c_str()); }

void PrintInfo(const PluginInfo& info) {
    PrintLine("name", info.name);
    PrintLine("vendor", info.vendor);
    PrintLine("unique-id", FormatUniqueId(info.uniqueId));
    PrintLine("inputs", std::to_string(info.inputs));
    PrintLine("outputs", std::to_string(info.outputs));
    PrintLine("parameters", std::to_string(info.parameters));
    PrintLine("programs", std::to_string(info.programs));
    PrintLine("synth", info.synth ? "yes" : "no");
    PrintLine("chunks", info.chunks ? "yes" : "no");
}

void PrintRender(const RenderResult& result, const std::vector<HostMidiEvent>& midi) {
    PrintLine("seconds", FormatNumber(result.seconds));
    PrintLine("peak", FormatNumber(result.peak));
    PrintLine("rms", FormatNumber(result.rms));
    PrintLine("realtime", FormatNumber(result.realtime));
    // This line appears just when such samples were counted, so its absence means zero.
    if (result.nonFinite > 0)
        PrintLine("non-finite", std::to_string(result.nonFinite));
    PrintLine("midi-out", std::to_string(midi.size()));
    // Each line holds the absolute frame and then the message bytes in hex, such as "midi-event:
    // 4800 90 3c 64".
    for (std::size_t i = 0; i < midi.size() && i < kListedMidiEvents; ++i) {
        std::string text = std::to_string(midi[i].frame);
        for (std::uint8_t b : midi[i].bytes) {
            text += ' ';
            text += Hex(b, 2);
        }
        PrintLine("midi-event", text);
    }
}

// Rounds to the nearest frame: 0.5 s at 44100 Hz is frame 22050, and 0.0001 s (4.41 frames) is
// frame 4. Event times and the render length both go through here, so they round alike.
std::int64_t ToFrame(double seconds, double rate) { return std::llround(seconds * rate); }

// The MIDI file's messages and the notes, in time order; at equal times the
// notes' ends come before their starts, so a note repeated back to back sounds twice.
std::vector<HostMidiEvent> Schedule(const Options& o, const MidiFile* midi, double rate) {
    std::vector<HostMidiEvent> events;
    if (midi != nullptr)
        for (const MidiFileEvent& e : midi->events)
            events.push_back({ToFrame(e.seconds, rate), e.bytes});
    // Ends are added before starts, and the stable sort keeps that order at equal frames. With
    // 60:100:0:0.5 and 60:100:0.5:0.5 at 44100 Hz, frame 22050 holds the first note's end, then
    // the second one's start.
    for (const Note& n : o.notes)
        events.push_back({ToFrame(n.start + n.length, rate), {0x80, static_cast<std::uint8_t>(n.key), 0}});
    for (const Note& n : o.notes)
        events.push_back(
            {ToFrame(n.start, rate), {0x90, static_cast<std::uint8_t>(n.key), static_cast<std::uint8_t>(n.velocity)}});
    // The render needs its events sorted by frame. A plain std::sort could swap events of one
    // frame, which would also upset the order of the MIDI file's own messages.
    std::stable_sort(events.begin(), events.end(),
                     [](const HostMidiEvent& a, const HostMidiEvent& b) { return a.frame < b.frame; });
    return events;
}

// Host idle calls after the editor opens, before its picture is taken.
constexpr int kEditorIdleCalls = 20;

// Opens the editor in a window of our own, lets it paint, writes the
// window's pixels and closes it again.
int WriteEditorPicture(AEffect* effect, const std::string& path) {
    std::string error;
    EditorWindow window;
    if (!window.Open(effect, error)) {
        std::fprintf(stderr, "wbhost: the editor cannot open: %s\n", error.c_str());
        return 1;
    }
    // The idle calls give the editor its chance to draw, so they must come before the capture.
    window.Idle(kEditorIdleCalls);
    const EditorImage image = window.Capture();
    // Closing before the image is checked means that the failure returns below need no cleanup of
    // their own.
    window.Close();
    if (image.pixels.empty()) {
        std::fprintf(stderr, "wbhost: the editor's window could not be read\n");
        return 1;
    }
    if (!WritePngFile(path, image, error)) {
        std::fprintf(stderr, "wbhost: %s\n", error.c_str());
        return 1;
    }
    PrintLine("editor", std::to_string(image.width) + "x" + std::to_string(image.height));
    return 0;
}

// Returns the process's exit status. Input files are read and the length settled before the
// plug-in is loaded, so a bad file is reported without running plug-in code; the rate must also be
// known by then because Load takes it.
int Run(const Options& o) {
    std::string error;
    WavData input;
    if (!o.input.empty() && !ReadWavFile(o.input, input, error)) {
        std::fprintf(stderr, "wbhost: %s\n", error.c_str());
        return 1;
    }
    MidiFile midi;
    if (!o.midi.empty() && !ReadMidiFile(o.midi, midi, error)) {
        std::fprintf(stderr, "wbhost: %s\n", error.c_str());
        return 1;
    }
    double rate = o.rate.value_or(44100.0);
    if (!o.input.empty()) {
        // The file's rate applies when --rate is absent. When the two differ there is a note but
        // no conversion, so pitch and speed shift with the ratio.
        if (!o.rate)
            rate = input.sampleRate;
        else if (*o.rate != input.sampleRate)
            std::fprintf(stderr, "wbhost: note: %s is at %s Hz and is played at %s Hz unchanged\n", o.input.c_str(),
                         FormatNumber(input.sampleRate).c_str(), FormatNumber(rate).c_str());
    }

    double seconds = 0.0;
    if (o.seconds) {
        seconds = *o.seconds;
    } else {
        // The longest of what was given, and what gives it.
        std::string longest;
        // Keeps the longest length and its source; on a tie the earlier source stays. An empty
        // `longest` lets the first source in even at length 0, so an empty input file does not
        // fall through to the 1 s default. Input of 3 s, MIDI of 5 s and a note from 4 s lasting 2
        // s give 6 s from "a --note".
        auto take = [&](double length, const std::string& what) {
            if (longest.empty() || length > seconds) {
                seconds = length;
                longest = what;
            }
        };
        if (!o.input.empty())
            take(double(input.Frames()) / input.sampleRate, o.input);
        if (!o.midi.empty())
            take(midi.lengthSeconds, o.midi);
        for (const Note& n : o.notes)
            take(n.start + n.length, "a --note");
        if (longest.empty())
            seconds = 1.0;
        // Refused before the plug-in is loaded: the cap that --seconds has
        // holds for a length that a file asks for too.
        if (seconds > kMaxSeconds && !o.info && o.editorPng.empty()) {
            std::fprintf(stderr,
                         "wbhost: %s lasts %s seconds, longer than a render may last (%s seconds); give --seconds to "
                         "render its beginning\n",
                         longest.c_str(), FormatNumber(std::round(seconds)).c_str(), FormatNumber(kMaxSeconds).c_str());
            return 1;
        }
    }

    VstHost host;
    if (!host.Load(o.plugin, rate, o.block, error)) {
        std::fprintf(stderr, "wbhost: %s\n", error.c_str());
        return 1;
    }
    PrintInfo(host.Info());
    // Leaves before --program and --param are applied, so the summary shows the plug-in as it was
    // loaded.
    if (o.info)
        return 0;
    // The program and parameters come first: the editor's picture shows them.
    if (o.program && !host.SetProgram(*o.program, error)) {
        std::fprintf(stderr, "wbhost: %s\n", error.c_str());
        return 1;
    }
    // Applied after the program, since choosing a program can change parameter values and would
    // undo these. They go in command-line order, so the last value given for an index wins.
    for (const auto& [index, value] : o.params) {
        if (!host.SetParameter(index, value, error)) {
            std::fprintf(stderr, "wbhost: %s\n", error.c_str());
            return 1;
        }
    }
    // The editor's window lives within this call, so it is gone before the host is destroyed and
    // unloads the plug-in.
    if (!o.editorPng.empty())
        return WriteEditorPicture(host.Effect(), o.editorPng);
    // Without a MIDI file the host keeps its default tempo map.
    if (!o.midi.empty())
        host.SetTempoMap(midi.tempo);

    RenderSettings settings;
    settings.frames = ToFrame(seconds, rate);
    settings.accumulate = o.accumulate;
    // A pointer to the local `input`, which must stay alive and unchanged until Render returns.
    settings.input = o.input.empty() ? nullptr : &input;
    settings.events = Schedule(o, o.midi.empty() ? nullptr : &midi, rate);
    settings.outputPath = o.output;
    RenderResult result;
    if (!host.Render(settings, result, error)) {
        std::fprintf(stderr, "wbhost: %s\n", error.c_str());
        return 1;
    }
    PrintRender(result, host.MidiFromPlugin());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        // Help is recognised when it is the sole argument, and goes to standard output with status
        // 0. Beside other arguments, --help is an unknown option and ends as a usage error.
        if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // The temporary Options lives until the whole return expression is done, so Run may hold
        // it by reference.
        return Run(ParseOptions(argc, argv));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "wbhost: %s\n%s", e.text.c_str(), kUsage);
        return kUsageError;
    } catch (const std::exception& e) {
        // Catches what the library throws, such as a failed allocation, and turns it into a
        // message and status 1.
        std::fprintf(stderr, "wbhost: %s\n", e.what());
        return 1;
    }
}
