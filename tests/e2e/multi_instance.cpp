/*
 * Drives plug-in instances through the binary interface as a host would and collects what they put
 * out as flat float records that can be compared bit for bit. An instance passes through Start,
 * then Play or Replay, then Close. Play derives its host calls from a script's seed and the block
 * number, and RunInParallel runs such players on threads beside idling, editing and short-lived
 * instances. Replay instead carries out an explicit list of calls, built by RandomCalls or
 * ProgramChangeLife and reshaped by the filter and weaving helpers. The banks are made once by
 * MakeBanks and then only read, so the threads share them without a lock.
 */
#include "tests/e2e/multi_instance.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <thread>

#include "tools/editor_window.h"

namespace multi_instance {

// Each answer comes from a constant, so render and UI threads can enter together without a lock.
// 2400 is how VST 2 writes version 2.4.
intptr_t Callback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    switch (opcode) {
    case audioMasterVersion: return 2400;
    case audioMasterGetSampleRate: return static_cast<intptr_t>(kRate);
    case audioMasterGetBlockSize: return kBlock;
    default: return 0;
    }
}

namespace {

// The interface takes a plain function pointer, which cannot carry a captured level, so the level
// is a template argument and each level gets a function of its own.
template <int Level>
intptr_t CallbackAt(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    if (opcode == audioMasterGetCurrentProcessLevel)
        return Level;
    return Callback(effect, opcode, index, value, ptr, opt);
}

} // namespace

// A template argument must be known at compile time, so the switch maps the run-time level to one
// of the ready-made functions.
audioMasterCallback CallbackAtProcessLevel(int level) {
    switch (level) {
    case kVstProcessLevelUser: return &CallbackAt<kVstProcessLevelUser>;
    case kVstProcessLevelRealtime: return &CallbackAt<kVstProcessLevelRealtime>;
    case kVstProcessLevelPrefetch: return &CallbackAt<kVstProcessLevelPrefetch>;
    case kVstProcessLevelOffline: return &CallbackAt<kVstProcessLevelOffline>;
    default: return &Callback;
    }
}

intptr_t Dispatch(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

// Rate and block size are set while the instance is still suspended, so that they are known when
// effMainsChanged resumes it. The rate travels in the float argument, the block size in `value`.
void Start(AEffect* effect) {
    Dispatch(effect, effOpen);
    Dispatch(effect, effSetSampleRate, 0, 0, nullptr, kRate);
    Dispatch(effect, effSetBlockSize, 0, kBlock);
    Dispatch(effect, effMainsChanged, 0, 1);
}

// Suspends first, then closes. The effect pointer must not be used afterwards, so any thread that
// holds it has to be joined before.
void Close(AEffect* effect) {
    Dispatch(effect, effMainsChanged, 0, 0);
    Dispatch(effect, effClose);
}

// The plug-in writes the address of its own memory into `data` and returns the size. The bytes are
// copied at once because that memory stays the plug-in's and a later call may change it.
std::vector<uint8_t> GetChunk(AEffect* effect, bool oneProgram) {
    void* data = nullptr;
    const intptr_t size = Dispatch(effect, effGetChunk, oneProgram ? 1 : 0, 0, &data);
    if (size <= 0 || data == nullptr)
        return {};
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

// The chunk is taken by value because the dispatcher wants a writable pointer: the plug-in gets a
// private copy, and banks shared between threads stay untouched.
void SetChunk(AEffect* effect, std::vector<uint8_t> chunk, bool oneProgram) {
    Dispatch(effect, effSetChunk, oneProgram ? 1 : 0, static_cast<intptr_t>(chunk.size()), chunk.data());
}

// One instance makes all three chunks in sequence, so the order of the steps decides what each
// holds. If the factory gives null, the chunks stay empty and only the program numbers are set.
Banks MakeBanks(const EffectFactory& make) {
    Banks banks;
    AEffect* effect = make();
    if (effect == nullptr)
        return banks;
    Start(effect);
    Dispatch(effect, effSetProgram, 0, banks.programA);
    // Parameters 0 to 3 get 0.15, 0.35, 0.55 and 0.75.
    for (int i = 0; i < 4; ++i)
        effect->setParameter(effect, i, 0.15f + 0.2f * static_cast<float>(i));
    banks.a = GetChunk(effect);
    banks.presetA = GetChunk(effect, true);
    Dispatch(effect, effSetProgram, 0, banks.programB);
    // A project of many parameters: bank b holds a new value of each.
    const int changed = effect->numParams > 8 ? effect->numParams : 4;
    // The values run 0.9, 0.75, 0.6, 0.45, 0.3, 0.15 and then repeat. The first four differ from
    // those set for bank a, so restoring one bank after the other moves these parameters.
    for (int i = 0; i < changed; ++i)
        effect->setParameter(effect, i, 0.9f - 0.15f * static_cast<float>(i % 6));
    banks.b = GetChunk(effect);
    Close(effect);
    return banks;
}

namespace {

// Up to two notes per block: a note-on every 8 blocks, its note-off 6
// blocks later, at offsets that wander through the block.
struct BlockEvents {
    // The event list points into this array, so the object must stay where it is until
    // effProcessEvents has returned; a copy would still point at the original's events.
    VstMidiEvent midi[2]{};
    // Has the layout of the interface's VstEvents (count, reserved, pointers), since its address
    // is passed as one.
    struct {
        int32_t numEvents = 0;
        intptr_t reserved = 0;
        VstEvent* events[2] = {};
    } list;

    // Takes the next free slot without a bounds check: at most two calls per object. Callers add
    // events in order of their offset.
    void Add(int32_t delta, uint8_t status, uint8_t key, uint8_t velocity) {
        VstMidiEvent& event = midi[list.numEvents];
        event = VstMidiEvent{};
        event.type = kVstMidiType;
        event.byteSize = sizeof event;
        event.deltaFrames = delta;
        event.midiData[0] = static_cast<char>(status);
        event.midiData[1] = static_cast<char>(key);
        event.midiData[2] = static_cast<char>(velocity);
        list.events[list.numEvents] = reinterpret_cast<VstEvent*>(&event);
        ++list.numEvents;
    }
};

// Keys stay within 48 to 71. Seed 3 and note 2 give (15 + 14) % 24 = 5, so key 53. A note-on in
// block 8n and its note-off in block 8n + 6 share the index n and therefore the key.
uint8_t KeyAt(const Script& script, int noteIndex) {
    return static_cast<uint8_t>(48 + (script.seed * 5 + noteIndex * 7) % 24);
}

// The host calls a script makes before block b.
void CallsBefore(AEffect* effect, const Script& script, const Banks& banks, int b) {
    // Falls on blocks 10, 50, 90 and so on. Seed 3 selects program 3 at block 10 and program 0 at
    // block 50.
    if (script.programs && b % 40 == 10)
        Dispatch(effect, effSetProgram, 0, (script.seed + b / 40) % 4);
    // An odd sum restores bank a, an even one bank b, so each instance alternates and neighbouring
    // seeds restore opposite banks at the same block.
    if (script.chunks && b % 40 == 25)
        SetChunk(effect, (script.seed + b / 40) % 2 != 0 ? banks.a : banks.b);
    // Block 7 with seed 1 sets parameter (1 + 1) % 4 = 2 to (259 + 11) % 100 = 70 hundredths,
    // 0.70.
    if (script.parameters && b % 5 == 2)
        effect->setParameter(effect, (b / 5 + script.seed) % 4,
                             static_cast<float>((b * 37 + script.seed * 11) % 100) / 100.0f);
    // The chunks are dropped, as making the plug-in write them is the point. This runs whatever
    // the script's flags say, and after a restore in the same block, as at block 145.
    if (b % 50 == 45) {
        (void)GetChunk(effect);
        (void)GetChunk(effect, true);
    }
}

} // namespace

// Sample s of channel c in block b lands at (b * outputs + c) * kBlock + s. With two outputs,
// channel 1 of block 3 starts at 7 * 256 = 1792.
std::vector<float> Play(AEffect* effect, const Script& script, const Banks& banks) {
    const auto outputs = static_cast<size_t>(effect->numOutputs);
    const auto inputs = static_cast<size_t>(effect->numInputs);
    std::vector<std::vector<float>> out(outputs, std::vector<float>(kBlock));
    std::vector<std::vector<float>> in(inputs, std::vector<float>(kBlock, 0.0f));
    // These pointers stay valid for the whole run because the channel vectors are never resized
    // after this.
    std::vector<float*> outPointers;
    std::vector<float*> inPointers;
    for (auto& channel : out)
        outPointers.push_back(channel.data());
    for (auto& channel : in)
        inPointers.push_back(channel.data());
    std::vector<float> result;
    result.reserve(outputs * static_cast<size_t>(script.blocks) * kBlock);
    for (int b = 0; b < script.blocks; ++b) {
        CallsBefore(effect, script, banks, b);
        BlockEvents events;
        // Note-offs and note-ons fall in different blocks, so a script block carries one event at
        // most. Block 6 puts its note-off at 174; block 8 starts its note at 104 with velocity 84.
        if (script.notes && b % 8 == 6)
            events.Add((b * 29) % kBlock, 0x80, KeyAt(script, b / 8), 0);
        if (script.notes && b % 8 == 0)
            events.Add((b * 13) % kBlock, 0x90, KeyAt(script, b / 8), static_cast<uint8_t>(60 + (b * 3) % 60));
        // Sent before the block it belongs to, and also when the list is empty.
        Dispatch(effect, effProcessEvents, 0, 0, &events.list);
        effect->processReplacing(effect, inPointers.data(), outPointers.data(), kBlock);
        for (const auto& channel : out)
            result.insert(result.end(), channel.begin(), channel.end());
        // The first test also keeps a zero `idleEvery` out of the modulo.
        if (script.idleEvery > 0 && b % script.idleEvery == 0)
            Dispatch(effect, effIdle);
    }
    return result;
}

// All instances are made and started before the first thread, and `effects` is not changed after
// that, so the threads read it without a lock. An instance that cannot be made gives an empty
// result.
std::vector<std::vector<float>> RunInParallel(const EffectFactory& make, size_t count, const Player& play,
                                              const Banks& banks, bool uiThreads, const EditorRound& editorRound) {
    const size_t n = count;
    std::vector<AEffect*> effects;
    for (size_t i = 0; i < n; ++i) {
        effects.push_back(make());
        if (effects.back() == nullptr)
            return {};
        Start(effects.back());
    }
    // Sized in advance so that each player writes only its own element and nothing is reallocated
    // under another thread.
    std::vector<std::vector<float>> outputs(n);
    // Starts at the full count before any thread exists; if players counted themselves in, a
    // helper could see zero and quit before they began.
    std::atomic<int> playing{static_cast<int>(n)};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < n; ++i) {
        // The index is captured by value because the loop goes on changing it. The captures by
        // reference hold because every thread is joined before this function returns.
        threads.emplace_back([&, i] {
            outputs[i] = play(effects[i], i);
            --playing;
        });
    }
    if (uiThreads) {
        // A host UI thread: idle calls, and what a host shows of each instance.
        threads.emplace_back([&] {
            for (int k = 0; playing.load() > 0; ++k) {
                for (AEffect* effect : effects)
                    UiRound(effect, k);
            }
        });
        // A second UI thread that idles the instances in the other order.
        threads.emplace_back([&] {
            while (playing.load() > 0) {
                // Testing before decrementing lets an unsigned index run down to 0: for three
                // instances it visits 2, 1, 0.
                for (size_t i = n; i-- > 0;)
                    Dispatch(effects[i], effEditIdle);
                std::this_thread::yield();
            }
        });
    }
    // Further instances opened, played a little and closed meanwhile.
    threads.emplace_back([&] {
        // Six blocks reach the note-on at block 0 and the parameter at block 2, but not the
        // note-off at block 6, so each of these instances is closed with its note still held.
        Script brief;
        brief.blocks = 6;
        brief.seed = 99;
        while (playing.load() > 0) {
            AEffect* extra = make();
            if (extra == nullptr)
                break;
            Start(extra);
            (void)Play(extra, brief, banks);
            Close(extra);
        }
    });
    if (uiThreads && editorRound) {
        threads.emplace_back([&] {
            // One thread takes the instances in turn, so it has one round under way at a time.
            // With no instances `playing` is zero from the start and the modulo is never reached.
            for (size_t i = 0; playing.load() > 0; i = (i + 1) % n)
                editorRound(effects[i]);
        });
    }
    // The helper threads hold pointers to the instances, so all of them must have ended before the
    // first Close.
    for (auto& thread : threads)
        thread.join();
    for (AEffect* effect : effects)
        Close(effect);
    return outputs;
}

// Even rounds send effIdle and odd ones effEditIdle, while the parameter index cycles through 0 to
// 3. The answers are discarded: only the calls matter.
void UiRound(AEffect* effect, int k) {
    Dispatch(effect, k % 2 != 0 ? effEditIdle : effIdle);
    (void)effect->getParameter(effect, k % 4);
    (void)Dispatch(effect, effGetProgram);
    char text[64] = {};
    Dispatch(effect, effGetParamDisplay, k % 4, 0, text);
}

// The count of rounds shows that the UI thread has really started; without that wait a short
// `play` could finish before the two ever overlap.
std::vector<float> BesideUiThread(AEffect* effect, const std::function<std::vector<float>()>& play) {
    std::atomic<bool> playing{true};
    std::atomic<int> rounds{0};
    std::thread ui([&] {
        for (int k = 0; playing.load(); ++k) {
            UiRound(effect, k);
            ++rounds;
        }
    });
    // The UI thread is at work before the first block (waiting 20 s at most).
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // If the limit passes first, playing goes ahead anyway rather than hanging.
    while (rounds.load() == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    std::vector<float> heard = play();
    // Cleared only after the last block, and the thread is joined before the locals it refers to
    // go away.
    playing = false;
    ui.join();
    return heard;
}

// Instance i plays script i, so the number of scripts sets the number of instances.
std::vector<std::vector<float>> PlayInParallel(const EffectFactory& make, const std::vector<Script>& scripts,
                                               const Banks& banks, const EditorRound& editorRound) {
    return RunInParallel(
        make, scripts.size(), [&](AEffect* effect, size_t i) { return Play(effect, scripts[i], banks); }, banks, true,
        editorRound);
}

// Only the seed tells the scripts apart. At block 25, for example, seed 0 restores bank b while
// seed 1 restores bank a.
std::vector<Script> TortureScripts(int instances, int blocks) {
    std::vector<Script> scripts;
    for (int i = 0; i < instances; ++i) {
        Script script;
        script.seed = i;
        script.blocks = blocks;
        scripts.push_back(script);
    }
    return scripts;
}

// Without a display the result is an empty function, which RunInParallel tests for before it
// starts an editor thread.
EditorRound EditorsOnDisplay(std::atomic<int>& opened, int idleCalls) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return {};
    // The counter is held by reference and must outlive the returned round. It is atomic because
    // the round runs on another thread than the one that reads it.
    return [&opened, idleCalls](AEffect* effect) {
        EditorWindow window;
        std::string error;
        if (window.Open(effect, error)) {
            ++opened;
            window.Idle(idleCalls);
        }
        window.Close();
    };
}

// ---- replays -------------------------------------------------------------------------

bool SameBytes(const std::vector<float>& a, const std::vector<float>& b) {
    // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 differ, while equal NaN
    // patterns match. The size test comes first so that memcmp stays inside both vectors.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Equal records also return their size, so the result alone does not tell equality from one record
// being the start of the other.
size_t FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return i;
    return n;
}

// One draw from 0 to 99 picks the kind by bands: 45 in 100 are blocks, 14 set a parameter, 3
// suspend or resume. Further draws fill in the arguments.
std::vector<Call> RandomCalls(const ReplayOptions& options) {
    std::mt19937 random(options.seed);
    // The standard fixes what mt19937 yields but not what its distributions make of it, so a plain
    // modulo keeps the calls the same on every library. `n` must be above zero.
    const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    const int parameters = std::max(options.parameters, 1);
    std::vector<Call> calls;
    bool suspended = false;
    for (int i = 0; i < options.calls; ++i) {
        Call call;
        const int r = pick(100);
        if (r < 45) {
            call.kind = Call::kBlock;
            // 0 nothing, 1 note on, 2 note off, 3 program change
            const int event = pick(10);
            // Of ten draws, four give no event, three a note-on, two a note-off and one a program
            // change. A note-off picks its own key, so it may name one that is not held.
            call.a = event < 4 ? 0 : event < 7 ? 1 : event < 9 ? 2 : 3;
            call.b = call.a == 3 ? pick(options.programs) : 48 + pick(24);
        } else if (r < 59) {
            call.kind = Call::kParameter;
            call.a = pick(parameters);
            call.value = static_cast<float>(pick(1001)) / 1000.0f;
        } else if (r < 61) {
            // Without floods this becomes a block whose `a` of 32 to 39 matches no event, so it
            // plays with none. The draws are the same either way, which leaves the rest of the
            // sequence unchanged.
            call.kind = options.floods ? Call::kFlood : Call::kBlock;
            call.a = 32 + pick(8);
            call.value = static_cast<float>(pick(1000)) / 1000.0f;
        } else if (r < 66) {
            call.kind = Call::kProgram;
            call.a = pick(options.programs);
        } else if (r < 70) {
            // With banks switched off an idle call takes the place, again with the same number of
            // draws.
            call.kind = options.banks ? Call::kBank : Call::kIdle;
            call.a = pick(2);
        } else if (r < 73) {
            call.kind = Call::kPreset;
        } else if (r < 79) {
            call.kind = Call::kReadChunk;
            call.a = pick(2);
        } else if (r < 85) {
            call.kind = Call::kReadParameters;
            call.a = pick(parameters);
        } else if (r < 92) {
            call.kind = Call::kIdle;
        } else if (r < 97) {
            call.kind = Call::kEditIdle;
        } else {
            // Suspends and resumes alternate strictly, though blocks and other calls may fall
            // between them.
            call.kind = suspended ? Call::kResume : Call::kSuspend;
            suspended = !suspended;
        }
        calls.push_back(call);
    }
    if (suspended)
        calls.push_back(Call{Call::kResume});
    // Closing blocks without events, so that what the last calls did can still show in the output.
    for (int i = 0; i < 4; ++i)
        calls.push_back(Call{Call::kBlock});
    return calls;
}

namespace {

// The size goes first, so a chunk of another length shows at once. Byte values are exact as
// floats.
void Record(std::vector<float>& record, const std::vector<uint8_t>& bytes) {
    record.push_back(static_cast<float>(bytes.size()));
    for (uint8_t byte : bytes)
        record.push_back(static_cast<float>(byte));
}

// A block of the replay: the host's buffers are refilled with a value no
// output gives before each call, so a call that leaves them shows.
struct ReplayBlock {
    std::vector<std::vector<float>> out;
    std::vector<std::vector<float>> in;
    std::vector<float*> outPointers;
    std::vector<float*> inPointers;

    // The pointer lists refer to this object's own vectors, so it is built once per replay and
    // reused for each block, not copied.
    explicit ReplayBlock(const AEffect* effect)
        : out(static_cast<size_t>(effect->numOutputs), std::vector<float>(kBlock)),
          in(static_cast<size_t>(effect->numInputs), std::vector<float>(kBlock, 0.0f)) {
        for (auto& channel : out)
            outPointers.push_back(channel.data());
        for (auto& channel : in)
            inPointers.push_back(channel.data());
    }

    // The offset follows from the data byte: key 60 gives 2220 % 256 = 172, with velocity 40 + 60
    // = 100. Any `a` outside 1 to 3 sends an empty list.
    void Play(AEffect* effect, const Call& call, std::vector<float>& record) {
        BlockEvents events;
        const auto data = static_cast<uint8_t>(call.b);
        const int32_t delta = (call.b * 37) % kBlock;
        if (call.a == 1)
            events.Add(delta, 0x90, data, static_cast<uint8_t>(40 + data % 80));
        else if (call.a == 2)
            events.Add(delta, 0x80, data, 0);
        else if (call.a == 3)
            events.Add(delta, 0xC0, data, 0);
        // Placed halfway between the first change and the end of the block, so it stays inside the
        // block and never comes before the first: an offset of 37 gives 37 + 109 = 146.
        if (call.a == 3 && call.c >= 0)
            events.Add(delta + (kBlock - delta) / 2, 0xC0, static_cast<uint8_t>(call.c), 0);
        Dispatch(effect, effProcessEvents, 0, 0, &events.list);
        for (auto& channel : out)
            std::fill(channel.begin(), channel.end(), 1234.5f);
        effect->processReplacing(effect, inPointers.data(), outPointers.data(), kBlock);
        for (const auto& channel : out)
            record.insert(record.end(), channel.begin(), channel.end());
    }
};

} // namespace

// A kind not listed here counts as one that changes the instance, so a new read-only kind has to
// be added for WithoutReadsOrIdle to drop it.
bool IsReadOrIdle(const Call& call) {
    switch (call.kind) {
    case Call::kReadChunk:
    case Call::kReadParameters:
    case Call::kIdle:
    case Call::kEditIdle: return true;
    default: return false;
    }
}

std::vector<Call> WithoutReadsOrIdle(const std::vector<Call>& calls) {
    std::vector<Call> kept;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(kept), [](const Call& c) { return !IsReadOrIdle(c); });
    return kept;
}

// A flood counts as a block because Replay ends it with one. Block, parameter, block woven with
// one idle call gives block, idle, parameter, block, idle.
std::vector<Call> WithCallsAfterEachBlock(const std::vector<Call>& calls, const std::vector<Call>& between) {
    std::vector<Call> woven;
    for (const Call& call : calls) {
        woven.push_back(call);
        if (call.kind == Call::kBlock || call.kind == Call::kFlood)
            woven.insert(woven.end(), between.begin(), between.end());
    }
    return woven;
}

// `apart` has to stay within 1 to 4, since its test comes before those for the note: 5 would take
// the block of the note-on. The key changes with each ten blocks: 48, 53, 58 and so on, wrapping
// within 24 keys.
std::vector<Call> ProgramChangeLife(int blocks, int first, int second, int apart) {
    std::vector<Call> calls;
    for (int b = 0; b < blocks; ++b) {
        Call block{Call::kBlock};
        const int key = 48 + (b / 10 * 5) % 24;
        const int at = b % 10;
        if (at == 0) {
            block.a = 3, block.b = first;
        } else if (at == apart) {
            block.a = 3, block.b = second;
        } else if (at == 5) {
            block.a = 1, block.b = key;
        } else if (at == 9) {
            block.a = 2, block.b = key;
        }
        calls.push_back(block);
    }
    return calls;
}

std::vector<float> Replay(AEffect* effect, const std::vector<Call>& calls, const Banks& banks, bool pauses, Keep keep) {
    ReplayBlock block(effect);
    std::vector<float> record;
    // What the host read, when the record keeps it.
    std::vector<float> unkept;
    // Reads are made in either mode and only their destination changes, so both modes put the
    // instance through the same calls.
    std::vector<float>& reads = keep == Keep::kEverything ? record : unkept;
    const int parameters = effect->numParams;
    for (size_t i = 0; i < calls.size(); ++i) {
        // Pauses come before calls 7, 27, 47 and so on, by position and not by kind.
        if (pauses && i % 20 == 7)
            std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
        const Call& call = calls[i];
        switch (call.kind) {
        case Call::kBlock: block.Play(effect, call, record); break;
        // The index wraps to the parameters this instance has, so a list made for another count
        // still works; the lower bound of 1 avoids a modulo by zero.
        case Call::kParameter: effect->setParameter(effect, call.a % std::max(parameters, 1), call.value); break;
        case Call::kFlood:
            // Runs `call.a` rounds of passing values and then one more with the final ones, so 32
            // means 33 rounds. Round 2 gives parameter 3 the value 0.113.
            for (int round = 0; round <= call.a; ++round) {
                for (int p = 0; p < parameters; ++p) {
                    // Wraps to stay below 1: a start of 0.995 gives parameter 1 about 0.0087.
                    const float last = std::fmod(call.value + 0.0137f * static_cast<float>(p), 1.0f);
                    const float value =
                        round == call.a ? last : static_cast<float>((round * 31 + p * 17) % 1000) / 1000.0f;
                    effect->setParameter(effect, p, value);
                }
            }
            block.Play(effect, Call{}, record);
            break;
        case Call::kProgram: Dispatch(effect, effSetProgram, 0, call.a); break;
        case Call::kBank: SetChunk(effect, call.a == 0 ? banks.a : banks.b); break;
        case Call::kPreset: SetChunk(effect, banks.presetA, true); break;
        case Call::kReadChunk: Record(reads, GetChunk(effect, call.a != 0)); break;
        case Call::kReadParameters: {
            for (int p = 0; p < parameters; ++p)
                reads.push_back(effect->getParameter(effect, p));
            reads.push_back(static_cast<float>(Dispatch(effect, effGetProgram)));
            char text[64] = {};
            Dispatch(effect, effGetParamDisplay, call.a % std::max(parameters, 1), 0, text);
            // Only the text before the terminator is recorded, and the zeroed buffer gives an
            // empty text when nothing is written.
            Record(reads, std::vector<uint8_t>(text, text + std::strlen(text)));
            break;
        }
        case Call::kIdle: Dispatch(effect, effIdle); break;
        case Call::kEditIdle: Dispatch(effect, effEditIdle); break;
        case Call::kSuspend: Dispatch(effect, effMainsChanged, 0, 0); break;
        case Call::kResume: Dispatch(effect, effMainsChanged, 0, 1); break;
        }
    }
    return record;
}

} // namespace multi_instance
