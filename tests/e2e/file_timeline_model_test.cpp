// What a Wave Player's voices play when its file follows the program, through
// the whole plug-in, against a small model of the player's timeline:
// generated cases (random program changes, notes every 64 frames, host
// blocks of 32 to 4096, hosts offline and at levels 0, 1 and 2, a disk
// instant, slow or stalled) and named rows beside them.
//
// The model, from the calls alone:
// - each request (a program change that gives the player's file name a new
//   value: of two at one sample the later, and none that names the file
//   named last; or the program at the resume) starts where the file start
//   rule puts it for the host (stated below with its numbers, not asked of
//   FileStartRule), and never before the request before it: it plays from
//   its start until the next request's start (a passage that the starts
//   leave empty plays nothing). In a host that does not wait, a request
//   after one whose size came after the rule needed it may start at its own
//   start instead (CheckStarts);
// - a host that waits for its reads (offline, or one that never says and
//   renders far faster than real time) takes each file at its start; in any
//   other host a file read late is taken at a block start within its
//   passage, or never: which one, the render shows (the model tries the
//   start, then the block starts), since when a read ends there is the
//   machine's to decide. There a file whose size the loader had not said
//   where the rule needs it starts there, late: it may be taken at a block
//   start before the rule's start;
// - a note plays, from the sample its gate reaches the player, the file
//   taken last by then, and sounds the file's length, unless a take of
//   another file stops it first; a take of its own file (a program naming
//   the same file) concerns it not.
// Each file is one constant level, a power of two apart from the others, so
// the render is compared sample for sample with the sum the model expects.
// What is said is checked against the takes the render bore out.
//
// The generated cases come in kinds (KindOf), each a test of its own, so
// that a kind that fails until the players are fixed is held back
// (kAwaitingFix) while the others run. A failure names the case's seed and
// its calls; Generate(seed) makes it again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/host_pace.h"
#include "tests/e2e/demo_plugin.h"
#include "tests/e2e/host_rig.h"
#include "testing/wav_fixture.h"

namespace timeline_model {

using host_rig::Midi;
using host_rig::ReadRule;
using host_rig::ReadThrottle;
using host_rig::RigHost;

// ---- what fails on today's code ----------------------------------------------------------

// Rows and kinds of generated case that fail on the code as it stands; each
// is skipped with its reason. Empty once they pass.
struct AwaitingFix {
    const char* name;
    const char* reason;
};
const std::vector<AwaitingFix> kAwaitingFix = {};

std::optional<std::string> AwaitsFix(const std::string& name) {
    for (const AwaitingFix& a : kAwaitingFix)
        if (name == a.name)
            return std::string(a.reason);
    return std::nullopt;
}

// ---- the plug-in and its files -----------------------------------------------------------

constexpr double kRate = 48000.0;
// A file's frames in the generated cases' plug-in (a note sounds one fewer:
// the player's interpolation has no frame after the last).
constexpr int kFileFrames = 150;
// From a note-on to the sample at which its gate reaches the player (the
// note-to-gate module's output runs that much behind its input).
constexpr int kGateDelay = 3;
// Files 0 to 3, at levels a power of two apart; programs 0 to 3 name them,
// programs 4 and 5 name files 0 and 1 again.
constexpr int kFiles = 4;
constexpr int kPrograms = 6;
constexpr int kFar = 3; // the file the slow or stalled disk holds
int FileOf(int program) { return program < kFiles ? program : program - kFiles; }
int LevelOf(int file) { return 1000 << file; }

struct Plugin {
    int frames = kFileFrames; // each file's
    std::vector<std::string> files;
    std::vector<uint64_t> bytes;
    std::string plugin;
};

// A mono 16-bit WAV at the host's rate, one level throughout; `pad` bytes of
// a chunk no reader wants before the data (a bigger file, whose start the
// rule puts later).
std::vector<uint8_t> LevelWav(int16_t level, int frames, size_t pad) {
    const std::vector<int16_t> samples(static_cast<size_t>(frames), level);
    std::vector<wav_fixture::Bytes> extra;
    if (pad > 0) {
        wav_fixture::Bytes junk = {'j', 'u', 'n', 'k'};
        for (const int shift : {0, 8, 16, 24})
            junk.push_back(static_cast<uint8_t>(pad >> shift));
        junk.resize(junk.size() + pad, 0);
        extra.push_back(junk);
    }
    return wav_fixture::Wav(wav_fixture::Fmt(1, 1, 48000, 16), wav_fixture::Pcm16(samples), extra);
}

// A Wave Player on `voices` voices whose programs name files of `frames`
// frames, written as STEM-fK.wav.
Plugin MakePlugin(const std::string& stem, int frames, int voices) {
    Plugin p;
    p.frames = frames;
    for (int f = 0; f < kFiles; ++f) {
        p.files.push_back(ScratchPath(stem + "-f" + std::to_string(f) + ".wav"));
        // The far file is 40 kB larger: its start comes 10 samples after a
        // near file's asked at once.
        EXPECT_TRUE(host_rig::WriteBytes(p.files.back(),
                                         LevelWav(static_cast<int16_t>(LevelOf(f)), frames, f == kFar ? 40000 : 0)));
        p.bytes.push_back(std::filesystem::file_size(p.files.back()));
    }
    std::vector<std::string> arguments{"--wave-player", p.files[0]};
    for (int program = 0; program < kPrograms; ++program) {
        arguments.push_back("--program-file");
        arguments.push_back(p.files[static_cast<size_t>(FileOf(program))]);
    }
    arguments.push_back("--polyphony");
    arguments.push_back(std::to_string(voices));
    std::string error;
    p.plugin = PackProject(stem, arguments, error);
    EXPECT_FALSE(p.plugin.empty()) << error;
    return p;
}

// The generated cases': short files on enough voices that no note waits
// for one (a note every 64 frames sounds for 149).
const Plugin& ThePlugin() {
    static const Plugin made = MakePlugin("tlm-player", kFileFrames, 24);
    return made;
}

// Files of 1.5 s on two voices: a note sounds across a change's start.
const Plugin& LongFilesOnTwoVoices() {
    static const Plugin made = MakePlugin("tlm-long", 72000, 2);
    return made;
}

// ---- a case ----------------------------------------------------------------------------

enum class Host { Offline, Level0, Level1, Level2 };
enum class Disk { Instant, Slow, Stalled };

struct Change {
    int64_t frame = 0; // by MIDI at this frame; by the host: before the block that starts here
    int program = 0;
    bool byHost = false;
};

struct Note {
    int64_t frame = 0;
    int64_t length = 40;       // frames the gate is high
    bool afterChanges = false; // in the block's event list after a change at its frame
};

struct Case {
    const Plugin* plugin = nullptr; // ThePlugin() when null
    std::string name;
    uint64_t seed = 0;
    Host host = Host::Offline;
    bool paced = false;
    Disk disk = Disk::Instant;
    int block = 256;
    int64_t frames = 0;
    std::vector<Change> changes; // in order
    std::vector<Note> notes;     // in order
};

std::string Describe(const Case& c) {
    std::ostringstream s;
    static const char* const hosts[] = {"offline", "level 0", "level 1", "level 2"};
    static const char* const disks[] = {"instant", "slow", "stalled"};
    s << c.name << " (seed " << c.seed << "): " << hosts[static_cast<int>(c.host)] << (c.paced ? " paced" : "")
      << ", disk " << disks[static_cast<int>(c.disk)] << ", blocks of " << c.block << ", " << c.frames
      << " frames; changes:";
    for (const Change& ch : c.changes)
        s << " " << ch.program << "@" << ch.frame << (ch.byHost ? "(host)" : "");
    return s.str();
}

int LevelOfHost(Host h) {
    switch (h) {
    case Host::Offline: return kVstProcessLevelOffline;
    case Host::Level0: return kVstProcessLevelUnknown;
    case Host::Level1: return kVstProcessLevelUser;
    case Host::Level2: return kVstProcessLevelRealtime;
    }
    return 0;
}

HostMode ModeOf(Host h) {
    switch (h) {
    case Host::Offline: return HostMode::Offline;
    case Host::Level0: return HostMode::Unsaid;
    default: return HostMode::Live;
    }
}

// ---- the render --------------------------------------------------------------------------

struct Render {
    std::vector<float> left;
    std::string messages;
    // When each block was handed over, in seconds from the first.
    std::vector<double> blockSeconds;
};

const Plugin& PluginOf(const Case& c) { return c.plugin != nullptr ? *c.plugin : ThePlugin(); }

Render Play(const Case& c) {
    const Plugin& p = PluginOf(c);
    std::unique_ptr<ReadThrottle> throttle;
    const std::string far = std::filesystem::path(p.files[kFar]).filename().string();
    if (c.disk == Disk::Slow)
        throttle = std::make_unique<ReadThrottle>(ReadRule{.pattern = far, .bytesPerSecond = 2e6});
    else if (c.disk == Disk::Stalled)
        throttle = std::make_unique<ReadThrottle>(ReadRule{.pattern = far, .stall = std::chrono::seconds(30)});
    testing::internal::CaptureStderr();
    Render r;
    {
        RigHost host(p.plugin,
                     {.level = LevelOfHost(c.host), .realTime = c.paced, .sampleRate = kRate, .blockSize = c.block});
        if (!host.Loaded()) {
            ADD_FAILURE() << host.Error();
        } else {
            host.Resume();
            // Each note's on and off, and the changes, by frame.
            std::multimap<int64_t, Midi> events;
            std::multimap<int64_t, Midi> late; // after the changes at their frame
            int key = 0;
            for (const Note& n : c.notes) {
                const auto k = static_cast<uint8_t>(48 + key++ % 12);
                (n.afterChanges ? late : events).insert({n.frame, Midi{0, 0x90, k, 100}});
                events.insert({n.frame + n.length, Midi{0, 0x80, k, 0}});
            }
            std::multimap<int64_t, Midi> changes;
            for (const Change& ch : c.changes)
                if (!ch.byHost)
                    changes.insert({ch.frame, Midi{0, 0xC0, static_cast<uint8_t>(ch.program), 0}});
            size_t nextHostChange = 0;
            while (host.Frames() < c.frames) {
                const int64_t at = host.Frames();
                for (; nextHostChange < c.changes.size() && c.changes[nextHostChange].frame <= at; ++nextHostChange)
                    if (c.changes[nextHostChange].byHost)
                        host.SetProgram(c.changes[nextHostChange].program);
                const int64_t end = at + c.block;
                std::vector<Midi> block;
                // Frame by frame: notes, then changes, then the notes that
                // come after the changes at their frame.
                for (int64_t f = at; f < end; ++f) {
                    for (auto* list : {&events, &changes, &late}) {
                        auto [b, e] = list->equal_range(f);
                        for (auto it = b; it != e; ++it) {
                            Midi m = it->second;
                            m.offset = static_cast<int>(f - at);
                            block.push_back(m);
                        }
                    }
                }
                host.Block(block);
            }
            r.left = host.Output()[0];
            for (const auto& t : host.BlockTimes())
                r.blockSeconds.push_back(std::chrono::duration<double>(t - host.BlockTimes().front()).count());
            r.left.resize(static_cast<size_t>(c.frames));
            host.Close();
        }
    }
    if (throttle)
        throttle->Release();
    r.messages = testing::internal::GetCapturedStderr();
    return r;
}

// ---- the model ---------------------------------------------------------------------------

constexpr int64_t kNever = INT64_MAX;

// Where a file asked for while the engine runs starts, and where its size is
// needed, stated here with the rule's numbers written out rather than taken
// from FileStartRule, so that a changed number or step there fails the cases:
// - offline: both at the request;
// - a host that says it plays live: the size 0.1 s after the request, the
//   start 0.1 s plus the file's bytes read at 200 MB/s after it;
// - a host that never says: both later than live by the stretch in which
//   the engine judges its pace (1.05 s and 4 of its blocks) less the 0.1 s,
//   and the start a block after the size at least.
// Each stretch is rounded to the nearest sample on its own.
constexpr double kBaseSeconds = 0.1;
constexpr double kBytesPerSecond = 200.0e6;
constexpr double kJudgeSeconds = 1.05;
constexpr int64_t kJudgeBlocks = 4;

int64_t SamplesOf(double seconds) { return std::llround(seconds * kRate); }

int64_t LaterWhenUnsaid(HostMode::Said said, int block) {
    return said == HostMode::Said::Unsaid ? SamplesOf(kJudgeSeconds - kBaseSeconds) + kJudgeBlocks * block : 0;
}

int64_t SizeNeededAt(int64_t asked, HostMode::Said said, int block) {
    if (said == HostMode::Said::Offline)
        return asked;
    return asked + SamplesOf(kBaseSeconds) + LaterWhenUnsaid(said, block);
}

int64_t StartAt(int64_t asked, uint64_t bytes, HostMode::Said said, int block) {
    if (said == HostMode::Said::Offline)
        return asked;
    const int64_t read = SamplesOf(kBaseSeconds + static_cast<double>(bytes) / kBytesPerSecond);
    if (said == HostMode::Said::Live)
        return asked + read;
    return asked + LaterWhenUnsaid(said, block) + std::max(read, SamplesOf(kBaseSeconds) + block);
}

struct Request {
    int file = 0;
    int64_t asked = 0;
    int64_t start = 0;    // where it plays from, at the earliest
    int64_t ownStart = 0; // the rule's start for its own request and file alone
    // Where the rule needs the file's size: a host that does not wait and
    // has not heard it by then starts the file there, late.
    int64_t sizeAt = 0;
    int64_t taken = kNever;
    size_t index = 0;
    // What the render bears out besides `taken`: takes from `earliest` to
    // `latest`, or none.
    int64_t earliest = kNever;
    int64_t latest = kNever;
    bool couldBeNever = false;
};

// The requests of a case: the program at the resume, then each change that
// reaches the player as a new value.
std::vector<Request> Requests(const Case& c) {
    const Plugin& p = PluginOf(c);
    const HostMode mode = ModeOf(c.host);
    std::vector<Request> requests;
    // The resume's file: a host that never says or renders offline waits
    // for it before its first block.
    Request first;
    first.file = 0;
    const bool waitsAtResume = c.host == Host::Offline || c.host == Host::Level0;
    first.start = first.ownStart = waitsAtResume ? 0 : StartAt(0, p.bytes[0], HostMode::Said::Live, c.block);
    first.sizeAt = waitsAtResume ? 0 : SizeNeededAt(0, HostMode::Said::Live, c.block);
    requests.push_back(first);
    for (size_t k = 0; k < c.changes.size(); ++k) {
        const Change& ch = c.changes[k];
        // The player's file name is one value at a sample: a newer value
        // there replaces the older one before it is handled.
        if (k + 1 < c.changes.size() && c.changes[k + 1].frame == ch.frame)
            continue;
        // A change to the file named last leaves the value as it is: nothing
        // is asked.
        if (FileOf(ch.program) == requests.back().file)
            continue;
        Request r;
        r.file = FileOf(ch.program);
        r.asked = ch.frame;
        r.sizeAt = SizeNeededAt(ch.frame, mode.said, c.block);
        r.ownStart = StartAt(ch.frame, p.bytes[static_cast<size_t>(r.file)], mode.said, c.block);
        r.start = std::max(requests.back().start, r.ownStart);
        requests.push_back(r);
    }
    for (size_t i = 0; i < requests.size(); ++i)
        requests[i].index = i;
    return requests;
}

// Where a later request's start ends request i's passage (the next one's,
// unless a later one starts earlier: CheckStarts).
int64_t PassageEnd(const std::vector<Request>& requests, size_t i) {
    int64_t end = kNever;
    for (size_t j = i + 1; j < requests.size(); ++j)
        end = std::min(end, requests[j].start);
    return end;
}

// The file taken last at or before `at` (-1: none yet).
int FileAt(const std::vector<Request>& requests, int64_t at) {
    int file = -1;
    for (const Request& r : requests)
        if (r.taken != kNever && r.taken <= at)
            file = r.file;
    return file;
}

// What a note plays: its file (-1: nothing) over [from, to).
struct Sound {
    int file = -1;
    int64_t from = 0;
    int64_t to = 0;
};

Sound SoundOf(const Case& c, const std::vector<Request>& requests, const Note& n) {
    Sound s;
    s.from = n.frame + kGateDelay;
    s.file = FileAt(requests, s.from);
    s.to = s.from + PluginOf(c).frames - 1;
    for (const Request& r : requests)
        if (r.taken != kNever && r.taken > s.from && r.taken < s.to && r.file != s.file)
            s.to = r.taken;
    return s;
}

// The levels the model expects over [from, to), in sample units.
std::vector<int> Expected(const Case& c, const std::vector<Request>& requests, int64_t from, int64_t to) {
    std::vector<int> sum(static_cast<size_t>(std::max<int64_t>(to - from, 0)), 0);
    for (const Note& n : c.notes) {
        const Sound s = SoundOf(c, requests, n);
        if (s.file < 0)
            continue;
        for (int64_t t = std::max(s.from, from); t < std::min(s.to, to); ++t)
            sum[static_cast<size_t>(t - from)] += LevelOf(s.file);
    }
    return sum;
}

int Units(float sample) { return static_cast<int>(std::lround(static_cast<double>(sample) * 65536.0)); }

// The first frame in [from, to) where the render is not `expected` (`to`
// when none).
int64_t FirstMismatch(const Render& r, const std::vector<int>& expected, int64_t from, int64_t to) {
    for (int64_t t = from; t < to; ++t)
        if (std::abs(Units(r.left[static_cast<size_t>(t)]) - expected[static_cast<size_t>(t - from)]) > 1)
            return t;
    return to;
}

// Whether the host waits for each file where the rule puts it, so that the
// file is taken at its start, whatever the machine's speed: one that renders
// offline; one that never says, for the file of the resume (the resume
// waits for it); and one that never says for a file asked while it handed
// over audio at kFaster times real time or more up to the file's start (as
// its own block times show: engine/host_pace.h judges a render of 2 times
// real time or more faster there). A host that says it plays live, or that
// never says and handed over its audio slower (paced, or on a loaded
// machine), waits for nothing.
constexpr double kFaster = 4.0;
bool Waits(const Case& c) { return !c.paced && (c.host == Host::Offline || c.host == Host::Level0); }
bool Waits(const Case& c, const Render& r, const Request& q) {
    if (!Waits(c))
        return false;
    // A wait gives up after its stall limit without progress (a loader
    // starved on a loaded machine too), and says so: that file may come late.
    const std::string& path = PluginOf(c).files[static_cast<size_t>(q.file)];
    if (r.messages.find(path + " stalled on the disk") != std::string::npos ||
        r.messages.find(path + " came too slowly") != std::string::npos)
        return false;
    if (c.host == Host::Offline || q.index == 0)
        return true;
    const auto blockOf = [&](int64_t frame) {
        return std::min(static_cast<size_t>(frame / c.block), r.blockSeconds.size() - 1);
    };
    // Up to where the size is needed, and up to the start.
    const auto fast = [&](int64_t to) {
        const double wall = r.blockSeconds[blockOf(to)] - r.blockSeconds[blockOf(q.asked)];
        const double audio = static_cast<double>(blockOf(to) - blockOf(q.asked)) * c.block / kRate;
        return audio >= kFaster * wall;
    };
    return fast(q.sizeAt) && fast(q.start);
}

// What differs between the render and the model where request `i` plays,
// with the file taken at `take`, for a report.
std::string Difference(const Case& c, const Render& r, std::vector<Request>& requests, size_t i, int64_t take) {
    Request& q = requests[i];
    const auto size = static_cast<int64_t>(r.left.size());
    const int64_t from = std::min(q.start, size);
    const int64_t end = std::min(PassageEnd(requests, i), size);
    q.taken = kNever;
    const int64_t bound = FirstMismatch(r, Expected(c, requests, from, end), from, end);
    q.taken = take;
    const std::vector<int> expected = Expected(c, requests, from, end);
    const int64_t at = FirstMismatch(r, expected, from, end);
    if (at == end)
        return "";
    std::ostringstream s;
    s << "request " << i << " (file " << q.file << ", asked at " << q.asked << ", start " << q.start << ", passage to "
      << PassageEnd(requests, i) << "): at frame " << at << " the render plays "
      << Units(r.left[static_cast<size_t>(at)]) << ", the model " << expected[static_cast<size_t>(at - from)]
      << " (with the file taken at its start; no take or a later one fits either); the notes there:";
    for (const Note& n : c.notes) {
        const Sound snd = SoundOf(c, requests, n);
        if (snd.from <= at && at < snd.from + PluginOf(c).frames - 1)
            s << " [struck " << n.frame << ": file " << snd.file << " over " << snd.from << ".." << snd.to << "]";
    }
    s << "; with no take the model first differs at " << bound;
    s << "; the render's levels from frame " << std::max<int64_t>(from, at - 300) << ":";
    int last = -1;
    for (int64_t t = std::max<int64_t>(from, at - 300); t < std::min(end, std::max(at, bound) + 300); ++t) {
        const int level = Units(r.left[static_cast<size_t>(t)]);
        if (level != last)
            s << " " << level << "@" << t;
        last = level;
    }
    return s.str();
}

// Finds the takes of requests `i` on that the render bears out (at its
// start in a host that waits; else at its start, at a block start in its
// passage, or never: a run of block starts that the passage cannot tell
// apart, or none, each tried against the passages after it), and checks the
// render against the model: an empty string, or what differs.
std::string Check(const Case& c, const Render& r, std::vector<Request>& requests, size_t i = 0) {
    if (i == requests.size())
        return "";
    const auto size = static_cast<int64_t>(r.left.size());
    Request& q = requests[i];
    const int64_t end = std::min(PassageEnd(requests, i), size);
    if (q.start >= end && PassageEnd(requests, i) != kNever) {
        q.taken = kNever; // a passage the starts leave empty
        return Check(c, r, requests, i + 1);
    }
    const int64_t from = std::min(q.start, size);
    std::vector<int64_t> candidates{q.start};
    const bool waits = Waits(c, r, q);
    if (!waits)
        for (int64_t b = (q.sizeAt / c.block + 1) * c.block; b < end; b += c.block)
            if (b != q.start)
                candidates.push_back(b);
    std::sort(candidates.begin(), candidates.end());
    // The model with no take here: where it first differs bounds the take.
    q.taken = kNever;
    const int64_t bound = FirstMismatch(r, Expected(c, requests, from, end), from, end);
    const bool couldBeNever = bound == end && !waits;
    int64_t earliest = kNever;
    int64_t latest = kNever;
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        if (*it > bound)
            continue;
        q.taken = *it;
        if (FirstMismatch(r, Expected(c, requests, from, end), from, end) != end) {
            if (latest != kNever)
                break;
            continue;
        }
        earliest = *it;
        latest = latest == kNever ? *it : latest;
    }
    std::vector<int64_t> takes;
    if (earliest != kNever)
        takes.push_back(earliest);
    if (couldBeNever)
        takes.push_back(kNever);
    std::string fault;
    for (const int64_t take : takes) {
        q.taken = take;
        q.earliest = earliest;
        q.latest = latest;
        q.couldBeNever = couldBeNever;
        fault = Check(c, r, requests, i + 1);
        if (fault.empty())
            return "";
    }
    if (!fault.empty())
        return fault;
    // Report against the take the host should make first.
    return Difference(c, r, requests, i, q.start);
}

// Check, and where it finds a fault in a host that did not wait for a
// request's file, the same with the next request at its own start: a
// request whose file's size the loader had not said where the rule needed
// it cannot hold back the start of the one after it, which a host that
// does not wait fixes at its own (no earlier than where that size was
// needed), so the earlier one's passage may shrink or vanish. When the size
// came is the machine's to decide: each set of such requests is tried. The
// requests the render bears out are left in `requests`.
std::string CheckStarts(const Case& c, const Render& r, std::vector<Request>& requests) {
    const std::string fault = Check(c, r, requests);
    if (fault.empty())
        return fault;
    // The requests that may start at their own start: each after one that
    // the host did not wait for.
    std::vector<size_t> free;
    for (size_t i = 1; i < requests.size() && free.size() < 8; ++i)
        if (std::max(requests[i].ownStart, requests[i - 1].sizeAt) < requests[i].start && !Waits(c, r, requests[i - 1]))
            free.push_back(i);
    // Each set of them, the smaller sets first.
    std::vector<uint32_t> sets;
    for (uint32_t set = 1; set < (1u << free.size()); ++set)
        sets.push_back(set);
    std::stable_sort(sets.begin(), sets.end(),
                     [](uint32_t x, uint32_t y) { return __builtin_popcount(x) < __builtin_popcount(y); });
    for (const uint32_t set : sets) {
        std::vector<Request> other = requests;
        for (size_t j = 1; j < other.size(); ++j) {
            other[j].start = std::max(other[j - 1].start, other[j].ownStart);
            for (size_t k = 0; k < free.size(); ++k)
                if (free[k] == j && (set >> k & 1u) != 0)
                    other[j].start = std::max(other[j].ownStart, other[j - 1].sizeAt);
        }
        if (Check(c, r, other).empty()) {
            requests = std::move(other);
            return "";
        }
    }
    return fault;
}

// Each request's take as the render bears it out.
std::string Takes(const std::vector<Request>& requests) {
    std::ostringstream s;
    for (const Request& q : requests) {
        s << "\n  file " << q.file << " asked at " << q.asked << ", start " << q.start << ": ";
        if (q.latest == kNever)
            s << "never taken";
        else if (q.earliest == q.latest)
            s << "taken at " << q.earliest;
        else
            s << "taken between " << q.earliest << " and " << q.latest;
        if (q.couldBeNever && q.latest != kNever)
            s << ", or never";
    }
    return s.str();
}

// The messages that name `path`, one a line.
std::vector<std::string> MessagesOf(const std::string& messages, const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(messages);
    for (std::string line; std::getline(in, line);)
        if (line.find(path + " ") != std::string::npos)
            lines.push_back(line);
    return lines;
}

// What is said of each file against what the render bore out of its
// requests: each request that came late said once, with how late; each one
// that never came within its passage said once; one on time not at all.
// An empty string, or what differs.
std::string CheckMessages(const Case& c, const Render& r, const std::vector<Request>& requests) {
    const Plugin& p = PluginOf(c);
    const std::string notPlayed = " came late from the disk: its first ";
    for (int f = 0; f < kFiles; ++f) {
        const std::string& path = p.files[static_cast<size_t>(f)];
        int least = 0;
        int most = 0;
        std::vector<std::pair<double, double>> late; // each late request's range of seconds
        for (const Request& q : requests) {
            if (q.file != f)
                continue;
            const bool empty = q.start >= PassageEnd(requests, q.index) || q.start >= c.frames;
            const bool onTime = q.taken == q.start || q.earliest == q.start;
            const bool isLate = q.latest != kNever && q.latest != q.start;
            if (empty)
                continue;
            // Late from its start, or from where its size was needed when
            // that came late.
            if (isLate)
                late.push_back({static_cast<double>(q.earliest - q.start) / kRate - 0.005,
                                static_cast<double>(q.latest - std::min(q.sizeAt, q.start)) / kRate + 0.005});
            // Said for certain only when it surely came after its start: a
            // take the render places at or before it may have been on time.
            least += onTime || q.earliest <= q.start ? 0 : 1;
            most += onTime && !isLate && !q.couldBeNever ? 0 : 1;
        }
        const std::vector<std::string> said = MessagesOf(r.messages, path);
        const auto count = static_cast<int>(said.size());
        if (count < least || count > most) {
            std::ostringstream s;
            s << "file " << f << " was said " << count << " times (the render bears out " << least << " to " << most
              << "):\n";
            for (const std::string& line : said)
                s << "  " << line << "\n";
            return s.str();
        }
        // Each "not played" figure fits a late request's.
        for (const std::string& line : said) {
            const size_t at = line.find(notPlayed);
            if (at == std::string::npos)
                continue;
            const double seconds = std::strtod(line.c_str() + at + notPlayed.size(), nullptr);
            const bool fits = std::any_of(late.begin(), late.end(), [&](const auto& range) {
                return seconds >= range.first && seconds <= range.second;
            });
            if (!fits)
                return "file " + std::to_string(f) + ": \"" + line + "\" fits no request that came late";
        }
    }
    return "";
}

// ---- the generator -----------------------------------------------------------------------

Case Generate(uint64_t seed, bool pacedAllowed) {
    std::mt19937_64 rng(seed);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
    Case c;
    c.name = "generated";
    c.seed = seed;
    c.host = static_cast<Host>(pick(4));
    // Paced: a host that plays live, at any level but offline.
    c.paced = pacedAllowed && c.host != Host::Offline && pick(2) == 0;
    static const int blocks[] = {32, 48, 64, 100, 128, 256, 333, 512, 1000, 1024, 2048, 4096};
    c.block = blocks[pick(static_cast<int>(std::size(blocks)))];
    const bool waits = !c.paced && (c.host == Host::Offline || c.host == Host::Level0);
    // A stall makes a host that waits wait its stall limit: left to the
    // hosts that never wait.
    c.disk = static_cast<Disk>(pick(waits ? 2 : 3));
    if (pick(3) == 0)
        c.disk = Disk::Instant;
    // The changes: from a moment in, in one of a few patterns.
    const int64_t first = 200 + pick(6000);
    int64_t at = first;
    const int pattern = pick(4);
    // How long after its request a file starts in this host: requests
    // apart leave each other that much, and some.
    const auto delay = static_cast<int>(
        StartAt(0, ThePlugin().bytes[0], c.paced ? HostMode::Said::Live : ModeOf(c.host).said, c.block));
    const int count = 1 + pick(pattern == 0 && c.host == Host::Level0 ? 3 : 6);
    for (int k = 0; k < count; ++k) {
        Change ch;
        switch (pattern) {
        case 0: at += delay + 1 + pick(3000); break; // apart
        case 1: at += 1 + pick(12); break;           // many in one sub-block
        case 2:                                      // quick reversals, or reversals after the start
            at += k % 2 == 0 ? 1 + pick(4000) : 1 + (pick(2) == 0 ? pick(200) : pick(delay * 3 / 2 + 1));
            break;
        default: at += pick(2) == 0 ? pick(3) : 64 * (1 + pick(8)); break; // on notes' frames, or at once
        }
        ch.frame = at;
        if (pattern == 2 && k % 2 == 1)
            ch.program = c.changes.empty() ? 0 : (c.changes.size() >= 2 ? c.changes[c.changes.size() - 2].program : 0);
        else
            ch.program = pick(kPrograms);
        ch.byHost = pick(6) == 0;
        if (ch.byHost) {
            ch.frame = ch.frame / c.block * c.block;
            at = ch.frame;
            // The host's calls come before the block's events: one that
            // would come before a change made earlier is made by MIDI.
            const bool before =
                !c.changes.empty() &&
                (ch.frame < c.changes.back().frame || (ch.frame == c.changes.back().frame && !c.changes.back().byHost));
            if (before) {
                ch.byHost = false;
                ch.frame = at = c.changes.back().frame;
            }
        }
        c.changes.push_back(ch);
    }
    // The render: past the last start and a file's length after it.
    const std::vector<Request> requests = Requests(c);
    c.frames = requests.back().start + 3 * 64 + kFileFrames + pick(400);
    // Notes every 64 frames, from a phase, short or held.
    const int64_t phase = pick(64);
    for (int64_t t = phase; t + 64 < c.frames; t += 64) {
        Note n;
        n.frame = t;
        n.length = pick(3) == 0 ? 100 + pick(500) : 1 + pick(60);
        n.afterChanges = pick(2) == 0;
        c.notes.push_back(n);
    }
    return c;
}

// ---- the tests ---------------------------------------------------------------------------

// The kinds of generated case, each a test of its own (kAwaitingFix may
// hold one back).
enum class Kind {
    Plain,         // requests apart: each asked after the start of the one before
    CloseRequests, // a request asked before the one before it started, in a host that does not render offline
    SameFile,      // a request that names the file taken last
    LateLive,      // a host that does not wait, and a request for the file the slow or stalled disk holds
};
const char* NameOf(Kind k) {
    switch (k) {
    case Kind::Plain: return "plain";
    case Kind::CloseRequests: return "close requests";
    case Kind::SameFile: return "same file";
    case Kind::LateLive: return "late file live";
    }
    return "";
}

Kind KindOf(const Case& c) {
    const std::vector<Request> requests = Requests(c);
    // The file each request finds taken last, were every file on time.
    int last = requests.front().file;
    for (size_t i = 1; i < requests.size(); ++i) {
        if (requests[i].file == last)
            return Kind::SameFile;
        if (requests[i].start < PassageEnd(requests, i))
            last = requests[i].file;
    }
    if (c.host != Host::Offline)
        for (size_t i = 1; i < requests.size(); ++i)
            if (requests[i].asked < requests[i - 1].start)
                return Kind::CloseRequests;
    if (!Waits(c) && c.disk != Disk::Instant)
        for (size_t i = 1; i < requests.size(); ++i)
            if (requests[i].file == kFar)
                return Kind::LateLive;
    return Kind::Plain;
}

// Renders a case and checks what plays; with `messages`, what is said too.
void RunCase(const Case& c, bool messages = false) {
    const Render r = Play(c);
    ASSERT_EQ(static_cast<int64_t>(r.left.size()), c.frames) << Describe(c);
    std::vector<Request> requests = Requests(c);
    const std::string fault = CheckStarts(c, r, requests);
    EXPECT_EQ(fault, "") << Describe(c) << "\nmessages:\n" << r.messages;
    if (messages && fault.empty()) {
        EXPECT_EQ(CheckMessages(c, r, requests), "")
            << Describe(c) << "\nthe takes the render bears out:" << Takes(requests) << "\nmessages:\n"
            << r.messages;
    }
}

// The generated cases, over all kinds.
#ifdef NDEBUG
constexpr int kCases = 2400;
#else
// The sanitizers' build (unoptimised): fewer cases, the same kinds.
constexpr int kCases = 240;
#endif

// Runs the generated cases of `kind` from seed 1 on, until `count` of them
// ran or one failed.
void RunGenerated(Kind kind, int count, bool paced, bool messages) {
    ASSERT_TRUE(host_rig::ReadsInterposed()) << "the test's read throttle is not in place";
    ASSERT_FALSE(ThePlugin().plugin.empty());
    int ran = 0;
    for (uint64_t seed = 1; ran < count && !testing::Test::HasFailure() && seed < 1000 * static_cast<uint64_t>(count);
         ++seed) {
        const Case c = Generate(seed, paced);
        if (KindOf(c) != kind || c.paced != paced)
            continue;
        ++ran;
        RunCase(c, messages);
    }
    if (!testing::Test::HasFailure()) {
        EXPECT_EQ(ran, count) << "the generator made too few cases of the kind";
    }
}

class GeneratedCases : public ::testing::TestWithParam<Kind> {};

// The generated cases of one kind: every note plays what the model names.
TEST_P(GeneratedCases, PlayWhatTheModelNames) {
    const Kind kind = GetParam();
    if (const auto reason = AwaitsFix(std::string("generated: ") + NameOf(kind)))
        GTEST_SKIP() << *reason;
    // A share of kCases by kind: the plain ones most.
    const int share = kind == Kind::Plain ? kCases / 2 : kind == Kind::CloseRequests ? kCases / 4 : kCases / 8;
    RunGenerated(kind, share, false, false);
}

INSTANTIATE_TEST_SUITE_P(FileTimelineModel, GeneratedCases,
                         ::testing::Values(Kind::Plain, Kind::CloseRequests, Kind::SameFile, Kind::LateLive),
                         [](const auto& info) {
                             std::string name = NameOf(info.param);
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// A few generated cases in hosts that hand over their blocks in real time
// (each costs its length in wall time): what plays, as above.
TEST(FileTimelineModel, PacedCasesPlayWhatTheModelNames) { RunGenerated(Kind::Plain, 6, true, false); }

// What is said of each request, against what the render bore out: a late
// file once, with how late; one that never came within its passage once;
// one on time not at all.
TEST(FileTimelineModel, GeneratedCasesSayWhatHappened) {
    if (const auto reason = AwaitsFix("generated: messages"))
        GTEST_SKIP() << *reason;
    RunGenerated(Kind::Plain, kCases / 6, false, true);
}

// ---- named rows --------------------------------------------------------------------------

// The rows by name, in the order Rows() makes them (the files they need are
// made when a row runs).
const char* const kRows[] = {"reversal 0.8 s apart at level 0",
                             "late file live, level 0",
                             "late file live, level 2",
                             "same file on a note's sample",
                             "same file 59 samples before a note",
                             "five changes in one sub-block"};

// Notes every 64 frames from `phase` up to the case's end, 40 frames each.
void NotesEvery64(Case& c, int64_t phase) {
    for (int64_t t = phase; t + 64 < c.frames; t += 64)
        c.notes.push_back({t, 40, false});
}

std::vector<Case> Rows() {
    std::vector<Case> rows;
    {
        // A change and its reversal 0.8 s apart in a host that never says
        // and renders fast: the second file plays 0.8 s, shifted by the rule.
        Case c;
        c.name = "reversal 0.8 s apart at level 0";
        c.host = Host::Level0;
        c.changes = {{9600, 1, false}, {9600 + 38400, 0, false}};
        c.frames = Requests(c).back().start + 2000;
        NotesEvery64(c, 0);
        rows.push_back(c);
    }
    for (const Host host : {Host::Level0, Host::Level2}) {
        // A change to a file the disk holds, in a live host (paced; one that
        // never says waits for the first file at the resume): its start
        // passes, and a note struck 20 blocks after it must leave the note
        // that still sounds (struck before, released) alone: both sound.
        Case c;
        c.plugin = &LongFilesOnTwoVoices();
        c.name = host == Host::Level0 ? "late file live, level 0" : "late file live, level 2";
        c.host = host;
        c.paced = true;
        c.disk = Disk::Stalled;
        c.changes = {{6400, kFar, false}};
        const int64_t start = Requests(c).back().start;
        c.notes = {{6016, 200, false}, {start + 20 * c.block, 200, false}};
        c.frames = start + 20 * c.block + 2000;
        rows.push_back(c);
    }
    for (const int64_t before : {0, 59}) {
        // Offline, a change to a program that names the file already
        // playing, on a note's sample or 59 samples before one, while
        // another note sounds: nothing changes, both notes sound.
        Case c;
        c.plugin = &LongFilesOnTwoVoices();
        c.name = before == 0 ? "same file on a note's sample" : "same file 59 samples before a note";
        c.block = 512;
        c.changes = {{50000 - before, kFiles, false}};
        c.notes = {{9600, 4800, false}, {50000, 200, false}};
        c.frames = 53000;
        rows.push_back(c);
    }
    {
        // Offline, five changes in one sub-block, a note between the first
        // two: it plays the first change's file from its start until the
        // second's take.
        Case c;
        c.name = "five changes in one sub-block";
        c.block = 1024;
        c.changes = {{1000, 1, false}, {1010, 2, false}, {1011, 0, false}, {1012, 1, false}, {1013, 2, false}};
        c.frames = 2500;
        NotesEvery64(c, 1002 % 64);
        rows.push_back(c);
    }
    return rows;
}

class NamedRows : public ::testing::TestWithParam<size_t> {};

TEST_P(NamedRows, PlayWhatTheModelNames) {
    const std::vector<Case> rows = Rows();
    ASSERT_EQ(rows.size(), std::size(kRows));
    const Case& c = rows[GetParam()];
    ASSERT_EQ(c.name, kRows[GetParam()]);
    if (const auto reason = AwaitsFix(c.name))
        GTEST_SKIP() << *reason;
    ASSERT_TRUE(host_rig::ReadsInterposed()) << "the test's read throttle is not in place";
    ASSERT_FALSE(PluginOf(c).plugin.empty());
    RunCase(c);
}

INSTANTIATE_TEST_SUITE_P(FileTimelineModel, NamedRows, ::testing::Range<size_t>(0, std::size(kRows)),
                         [](const auto& info) {
                             std::string name;
                             for (const char ch : std::string(kRows[info.param]))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

} // namespace timeline_model
