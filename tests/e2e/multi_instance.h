// Many instances of one plug-in in one process, each driven on its own
// thread as hosts with parallel track threads drive them, through the binary
// interface alone: a host callback that any thread may enter, a script of
// host calls made between blocks (notes, programs, bank chunks, parameters,
// chunk reads), and a torture run that plays the scripts of eight instances
// on eight threads while other threads idle them and open and close more
// instances. The end-to-end tests run it on the packed demo, the
// ThreadSanitizer tests on the demo made in this process.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/vst2/vst2_interface.h"

namespace multi_instance {

constexpr float kRate = 44100.0f;
constexpr int kBlock = 256;

// Makes an instance that calls `Callback`; null when it fails.
using EffectFactory = std::function<AEffect*()>;

// [any] The host callback: the version, the rate and block size, and 0
// (no time information, nothing known) to everything else. Keeps nothing.
intptr_t Callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
// [any] The same, answering `level` (0 to kVstProcessLevelOffline) to
// audioMasterGetCurrentProcessLevel; Callback itself for another level.
audioMasterCallback CallbackAtProcessLevel(int level);

intptr_t Dispatch(AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                  float opt = 0.0f);
// Sample rate, block size and resume, as a host does before the first block.
void Start(AEffect* effect);
// Suspends and closes.
void Close(AEffect* effect);
// The chunk as the plug-in wrote it (a copy); empty when it gave none.
std::vector<uint8_t> GetChunk(AEffect* effect, bool oneProgram = false);
void SetChunk(AEffect* effect, std::vector<uint8_t> chunk, bool oneProgram = false);

// The two bank states the scripts restore: made by one instance with other
// programs and values (b with every parameter set, when there are many), and
// the current program of a alone.
struct Banks {
    std::vector<uint8_t> a;
    std::vector<uint8_t> b;
    std::vector<uint8_t> presetA;
    int programA = 1;
    int programB = 2;
};
Banks MakeBanks(const EffectFactory& make);

// What one instance hears and is told between its blocks; the same script
// makes the same calls in the same places on every run.
struct Script {
    int seed = 0;
    int blocks = 300;
    bool notes = true;
    bool programs = true;
    bool chunks = true;
    bool parameters = true;
    // effIdle after every n-th block (0: none), on the rendering thread.
    int idleEvery = 0;
};

// Plays the script on an instance that has been started; the output
// channels, one after the other, block by block.
std::vector<float> Play(AEffect* effect, const Script& script, const Banks& banks);

// What an editor thread does with one instance in its turn (open the
// editor, idle it, close it); empty: no editor thread.
using EditorRound = std::function<void(AEffect*)>;

// On an X display, a round that opens an instance's editor, idles it
// `idleCalls` times and closes it, counting the editors that opened; without
// a display, no round.
EditorRound EditorsOnDisplay(std::atomic<int>& opened, int idleCalls);

// What one instance's thread does with it (the instance's index given);
// returns what it heard.
using Player = std::function<std::vector<float>(AEffect* effect, size_t instance)>;

// `count` instances made on the calling thread and started, each played on a
// thread of its own while further instances are opened, played and closed
// beside them; with `uiThreads`, other threads also idle them (effIdle,
// effEditIdle), read their parameters, programs and texts, and go round the
// instances' editors. Returns each instance's output.
std::vector<std::vector<float>> RunInParallel(const EffectFactory& make, size_t count, const Player& play,
                                              const Banks& banks, bool uiThreads = true,
                                              const EditorRound& editorRound = {});

// RunInParallel with the scripts.
std::vector<std::vector<float>> PlayInParallel(const EffectFactory& make, const std::vector<Script>& scripts,
                                               const Banks& banks, const EditorRound& editorRound = {});

// The scripts of the torture run: every kind of call, each instance its own.
std::vector<Script> TortureScripts(int instances, int blocks);

// ---- replays -------------------------------------------------------------------------

// Whether two records hold the same bytes, and where they part (the smaller
// size when one is the start of the other).
bool SameBytes(const std::vector<float>& a, const std::vector<float>& b);
size_t FirstDifference(const std::vector<float>& a, const std::vector<float>& b);

// One host call of a replay. Blocks carry up to one MIDI message.
struct Call {
    enum Kind {
        kBlock,          // effProcessEvents (a note on or off, a program change, or none), processReplacing
        kParameter,      // setParameter(index, value)
        kFlood,          // every parameter set `a` times, ending at values of its own, then a block
        kProgram,        // effSetProgram(a)
        kBank,           // effSetChunk of bank a or b (a = 0 or 1)
        kPreset,         // effSetChunk of program a's preset chunk, one program
        kReadChunk,      // effGetChunk, the bank (a = 0) or the current program (a = 1)
        kReadParameters, // getParameter of each, effGetProgram, effGetParamDisplay(a)
        kIdle,           // effIdle
        kEditIdle,       // effEditIdle
        kSuspend,        // effMainsChanged 0
        kResume,         // effMainsChanged 1
    };
    Kind kind = kBlock;
    int a = 0;
    int b = 0;
    float value = 0.0f;
    // A block's program change (a = 3) followed later in the block by a
    // second one, to program c (-1: none).
    int c = -1;
};

struct ReplayOptions {
    uint32_t seed = 1;
    int calls = 300;
    int parameters = 4;
    int programs = 4;
    // Bank restores and floods of values: both send the DSP side more than
    // its queue holds on a project of many parameters.
    bool banks = true;
    bool floods = false;
};

// A seeded random sequence of host calls: the same options give the same
// calls. Suspends are followed by a resume, and the sequence ends resumed.
std::vector<Call> RandomCalls(const ReplayOptions& options);

// How long a paused replay waits before a paused call: past the instance's
// idle bound and several periods of its idle timer.
constexpr int kPauseMs = 110;

// What a replay hands back of what the host saw.
enum class Keep {
    kEverything, // every block's output channels, chunk bytes, values and texts read
    kAudio,      // every block's output channels alone
};

// Plays the calls on a started instance. With `pauses`, waits kPauseMs
// before about one call in twenty (the same ones on every run). Returns
// everything the host saw, in order: every block's output channels, the
// bytes of every chunk, and every parameter value, program and display text
// it read (or, with Keep::kAudio, the output channels alone).
std::vector<float> Replay(AEffect* effect, const std::vector<Call>& calls, const Banks& banks, bool pauses,
                          Keep keep = Keep::kEverything);

// The calls that only read the instance or idle it (chunk and parameter
// reads, effIdle, effEditIdle): a host makes as many of them as its UI
// wants, and none of them changes what the instance plays.
bool IsReadOrIdle(const Call& call);
// The calls without their reads and idle calls.
std::vector<Call> WithoutReadsOrIdle(const std::vector<Call>& calls);
// The calls with `between` made after every block.
std::vector<Call> WithCallsAfterEachBlock(const std::vector<Call>& calls, const std::vector<Call>& between);

// A life of MIDI program changes: `blocks` blocks, with a program change to
// `first` at every tenth block and one to `second` `apart` blocks later
// (1 to 4), and a note held from the fifth block to the ninth of each ten,
// which the envelopes still shape when the next changes come.
std::vector<Call> ProgramChangeLife(int blocks, int first, int second, int apart);

// [not audio] One round of what a host's UI thread does with an instance
// (round k): an idle or editor idle call, and what a host shows (a
// parameter, the program, a parameter's display text).
void UiRound(AEffect* effect, int k);

// Runs `play` (which plays the instance on the calling thread) while a
// thread of its own makes UI rounds on the instance, from before the first
// block to after the last; returns what `play` returned.
std::vector<float> BesideUiThread(AEffect* effect, const std::function<std::vector<float>()>& play);

} // namespace multi_instance
