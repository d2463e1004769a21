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
// programs and values.
struct Banks {
    std::vector<uint8_t> a;
    std::vector<uint8_t> b;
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

// Eight instances made on the calling thread, each played on a thread of
// its own while other threads idle them (effIdle, effEditIdle), read their
// parameters, programs and texts, open, play and close further instances,
// and go round the instances' editors. Returns each instance's output.
std::vector<std::vector<float>> PlayInParallel(const EffectFactory& make, const std::vector<Script>& scripts,
                                               const Banks& banks, const EditorRound& editorRound = {});

// The scripts of the torture run: every kind of call, each instance its own.
std::vector<Script> TortureScripts(int instances, int blocks);

} // namespace multi_instance
