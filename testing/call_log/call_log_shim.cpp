// wbcalllog.so: a Linux VST 2 plug-in that stands between a host and another
// plug-in and writes down every call that crosses, one log file per instance,
// so that two runs of the same host session can be compared call by call.
//
//   WB_CALL_LOG_PLUGIN  the plug-in to load and forward every call to; unset
//                       or empty: the shim plays a trivial synth of its own
//                       (eight sine voices, one output, no parameters), which
//                       tells the host's behaviour from the plug-in's
//   WB_CALL_LOG_DIR     where the logs go, "<pid>-<instance>.log" (instances
//                       numbered in the order the process made them), with
//                       the instance's first output channel, every sample of
//                       every processing call in order, as raw 32-bit floats
//                       in "<pid>-<instance>.raw"; unset or empty: nothing is
//                       logged
//
// A log line holds what the call carried and answered, and nothing of the
// clock or of addresses: the thread (numbered in the order threads first
// called the shim, with its name), the call, its index, value and float, the
// events a block of MIDI holds, the size and a hash of a chunk, the time info
// the host answered (without its system time), the frames of a processing
// call with a hash of each input and output channel and the first frame that
// is not zero. A call whose work may call back (the dispatcher, processing)
// writes a line when it enters and one when it returns, so the callbacks it
// made sit between the two, indented.
//
// Test support for checking hosts by hand (scripts/ardour-export-check);
// never linked into the plug-in. The shim is not real-time safe: it takes a
// lock and writes to a file on the host's audio threads.
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/vst2/vst2_interface.h"

namespace {

// ---------------------------------------------------------------- formatting

const char* EffectOpcodeName(int32_t opcode) {
    // The position in the table is the opcode, so an entry may not be dropped or moved: effOpen is
    // 0 and effGetChunk 23. A removed string would also leave a null pointer in the last of the 80
    // places, which would then reach a %s.
    static constexpr std::array<const char*, 80> kNames = {
        "effOpen",
        "effClose",
        "effSetProgram",
        "effGetProgram",
        "effSetProgramName",
        "effGetProgramName",
        "effGetParamLabel",
        "effGetParamDisplay",
        "effGetParamName",
        "effGetVu",
        "effSetSampleRate",
        "effSetBlockSize",
        "effMainsChanged",
        "effEditGetRect",
        "effEditOpen",
        "effEditClose",
        "effEditDraw",
        "effEditMouse",
        "effEditKey",
        "effEditIdle",
        "effEditTop",
        "effEditSleep",
        "effIdentify",
        "effGetChunk",
        "effSetChunk",
        "effProcessEvents",
        "effCanBeAutomated",
        "effString2Parameter",
        "effGetNumProgramCategories",
        "effGetProgramNameIndexed",
        "effCopyProgram",
        "effConnectInput",
        "effConnectOutput",
        "effGetInputProperties",
        "effGetOutputProperties",
        "effGetPlugCategory",
        "effGetCurrentPosition",
        "effGetDestinationBuffer",
        "effOfflineNotify",
        "effOfflinePrepare",
        "effOfflineRun",
        "effProcessVarIo",
        "effSetSpeakerArrangement",
        "effSetBlockSizeAndSampleRate",
        "effSetBypass",
        "effGetEffectName",
        "effGetErrorText",
        "effGetVendorString",
        "effGetProductString",
        "effGetVendorVersion",
        "effVendorSpecific",
        "effCanDo",
        "effGetTailSize",
        "effIdle",
        "effGetIcon",
        "effSetViewPosition",
        "effGetParameterProperties",
        "effKeysRequired",
        "effGetVstVersion",
        "effEditKeyDown",
        "effEditKeyUp",
        "effSetEditKnobMode",
        "effGetMidiProgramName",
        "effGetCurrentMidiProgram",
        "effGetMidiProgramCategory",
        "effHasMidiProgramsChanged",
        "effGetMidiKeyName",
        "effBeginSetProgram",
        "effEndSetProgram",
        "effGetSpeakerArrangement",
        "effShellGetNextPlugin",
        "effStartProcess",
        "effStopProcess",
        "effSetTotalSampleToProcess",
        "effSetPanLaw",
        "effBeginLoadBank",
        "effBeginLoadProgram",
        "effSetProcessPrecision",
        "effGetNumMidiInputChannels",
        "effGetNumMidiOutputChannels",
    };
    return opcode >= 0 && opcode < static_cast<int32_t>(kNames.size()) ? kNames[static_cast<size_t>(opcode)] : "eff?";
}

const char* HostOpcodeName(int32_t opcode) {
    // Indexed by the host opcode. The entry audioMaster5 holds the place of its number, so that
    // audioMasterWantMidi stays at 6 and audioMasterGetTime at 7.
    static constexpr std::array<const char*, 50> kNames = {
        "audioMasterAutomate",
        "audioMasterVersion",
        "audioMasterCurrentId",
        "audioMasterIdle",
        "audioMasterPinConnected",
        "audioMaster5",
        "audioMasterWantMidi",
        "audioMasterGetTime",
        "audioMasterProcessEvents",
        "audioMasterSetTime",
        "audioMasterTempoAt",
        "audioMasterGetNumAutomatableParameters",
        "audioMasterGetParameterQuantization",
        "audioMasterIOChanged",
        "audioMasterNeedIdle",
        "audioMasterSizeWindow",
        "audioMasterGetSampleRate",
        "audioMasterGetBlockSize",
        "audioMasterGetInputLatency",
        "audioMasterGetOutputLatency",
        "audioMasterGetPreviousPlug",
        "audioMasterGetNextPlug",
        "audioMasterWillReplaceOrAccumulate",
        "audioMasterGetCurrentProcessLevel",
        "audioMasterGetAutomationState",
        "audioMasterOfflineStart",
        "audioMasterOfflineRead",
        "audioMasterOfflineWrite",
        "audioMasterOfflineGetCurrentPass",
        "audioMasterOfflineGetCurrentMetaPass",
        "audioMasterSetOutputSampleRate",
        "audioMasterGetOutputSpeakerArrangement",
        "audioMasterGetVendorString",
        "audioMasterGetProductString",
        "audioMasterGetVendorVersion",
        "audioMasterVendorSpecific",
        "audioMasterSetIcon",
        "audioMasterCanDo",
        "audioMasterGetLanguage",
        "audioMasterOpenWindow",
        "audioMasterCloseWindow",
        "audioMasterGetDirectory",
        "audioMasterUpdateDisplay",
        "audioMasterBeginEdit",
        "audioMasterEndEdit",
        "audioMasterOpenFileSelector",
        "audioMasterCloseFileSelector",
        "audioMasterEditFile",
        "audioMasterGetChunkFile",
        "audioMasterGetInputSpeakerArrangement",
    };
    return opcode >= 0 && opcode < static_cast<int32_t>(kNames.size()) ? kNames[static_cast<size_t>(opcode)]
                                                                       : "audioMaster?";
}

// 64-bit FNV-1a: a stable hash of bytes, the same in every run.
uint64_t Hash(const void* data, size_t size) {
    // Empty input gives this start value, which differs from the 0 the callers log for missing
    // data. A sysex event with a buffer of no bytes can so be told from one with a null buffer.
    uint64_t h = 0xcbf29ce484222325ull;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        h ^= bytes[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& out, const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the whole text would have, not what fitted: for 600 characters
    // it gives 600 with 511 in the buffer, hence the minimum below. A negative result means an
    // error and adds nothing.
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0)
        out.append(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
}

// A text the call passes or answers, cut at `limit` bytes and without
// control characters, quoted.
void AppendText(std::string& out, const void* text, size_t limit) {
    out += " \"";
    const auto* chars = static_cast<const char*>(text);
    // A null text gives an empty pair of quotes. The limit is tested before the character is read,
    // so a full buffer without a terminator is not read past its end. The cast to unsigned char
    // keeps bytes from 0x80 up, such as UTF-8, from counting as control characters.
    for (size_t i = 0; text != nullptr && i < limit && chars[i] != '\0'; ++i)
        out += (static_cast<unsigned char>(chars[i]) < 0x20 || chars[i] == '"') ? '?' : chars[i];
    out += '"';
}

void AppendEvents(std::string& out, const VstEvents* events) {
    if (events == nullptr) {
        out += " events=null";
        return;
    }
    Append(out, " events=%d", events->numEvents);
    for (int32_t i = 0; i < events->numEvents; ++i) {
        const VstEvent* event = events->events[i];
        if (event == nullptr) {
            out += " [null]";
        } else if (event->type == kVstMidiType) {
            const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
            Append(out, " [midi d=%d %02x %02x %02x len=%d off=%d flags=%d]", midi->deltaFrames,
                   static_cast<unsigned char>(midi->midiData[0]), static_cast<unsigned char>(midi->midiData[1]),
                   static_cast<unsigned char>(midi->midiData[2]), midi->noteLength, midi->noteOffset, midi->flags);
        } else if (event->type == kVstSysExType) {
            const auto* sysex = reinterpret_cast<const VstMidiSysexEvent*>(event);
            // A negative dump size counts as no bytes for the hash, since the cast alone would
            // turn it into a huge length; the line still shows the size as it was given.
            const size_t size = sysex->dumpBytes > 0 ? static_cast<size_t>(sysex->dumpBytes) : 0;
            Append(out, " [sysex d=%d bytes=%d hash=%016" PRIx64 "]", sysex->deltaFrames, sysex->dumpBytes,
                   sysex->sysexDump ? Hash(sysex->sysexDump, size) : 0);
        } else {
            Append(out, " [type=%d d=%d]", event->type, event->deltaFrames);
        }
    }
}

// Each channel's hash and its first frame that is not zero ("-" for none).
void AppendChannels(std::string& out, const char* name, const float* const* channels, int32_t count, int32_t frames) {
    Append(out, " %s=", name);
    for (int32_t c = 0; c < count; ++c) {
        // Both the array of channels and a single channel may be null. Such a channel, or a block
        // without frames, logs null in its place, so the positions of the others hold.
        const float* samples = channels ? channels[c] : nullptr;
        if (samples == nullptr || frames <= 0) {
            out += c ? ",null" : "null";
            continue;
        }
        const size_t n = static_cast<size_t>(frames);
        // Compares values, whereas the hash covers bytes: negative zero does not count as sound
        // here but hashes differently from positive zero.
        const float* first = std::find_if(samples, samples + n, [](float s) { return s != 0.0f; });
        // A channel silent for its first 128 frames ends in /128, a wholly silent one in /-.
        Append(out, "%s%016" PRIx64 "/", c ? "," : "", Hash(samples, n * sizeof(float)));
        if (first == samples + n)
            out += '-';
        else
            Append(out, "%td", first - samples);
    }
}

// ---------------------------------------------------------------- threads

constexpr double kTwoPi = 6.283185307179586476925;

std::atomic<int> gNextThread{1};
thread_local int tThread = 0;
thread_local int tDepth = 0; // calls of this thread under way through the shim

void AppendThread(std::string& out) {
    if (tThread == 0)
        tThread = gNextThread.fetch_add(1);
    char name[32] = "?";
    pthread_getname_np(pthread_self(), name, sizeof name);
    // The width argument pads an empty string to two spaces for each call under way: at depth 1
    // the text after the tab starts two columns in.
    Append(out, "T%d:%s\t%*s", tThread, name, 2 * tDepth, "");
}

// ---------------------------------------------------------------- the trivial synth

// Eight sine voices with a linear attack and release; the oldest voice is
// taken when all play. Its sound follows its events and block sizes alone.
class TrivialSynth {
public:
    static constexpr int kVoices = 8;
    // The queue is a fixed array, so Queue allocates nothing. Events past 1024 before the next
    // Render are dropped.
    static constexpr int kMaxEvents = 1024;

    // Voice::Sample divides by the rate, so a zero or negative one is ignored and the last good
    // value stays, 44100 at first.
    void SetSampleRate(float rate) {
        if (rate > 0.0f)
            rate_ = rate;
    }

    // Stores the events for the next Render, to whose first frame their deltaFrames refer. Several
    // calls before one block add up, and events that are not MIDI are passed over.
    void Queue(const VstEvents* events) {
        for (int32_t i = 0; events && i < events->numEvents && pending_ < kMaxEvents; ++i) {
            const VstEvent* event = events->events[i];
            if (event == nullptr || event->type != kVstMidiType)
                continue;
            const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
            events_[pending_++] = {midi->deltaFrames, static_cast<unsigned char>(midi->midiData[0]),
                                   static_cast<unsigned char>(midi->midiData[1]),
                                   static_cast<unsigned char>(midi->midiData[2])};
        }
    }

    void Render(float* out, int32_t frames) {
        // Stable, so events of one frame keep the order in which they came. With a note-off and a
        // note-on of key 60 both at frame 0, the other order would release the new note as soon as
        // it starts.
        std::stable_sort(events_.begin(), events_.begin() + pending_,
                         [](const Event& a, const Event& b) { return a.frame < b.frame; });
        int next = 0;
        for (int32_t t = 0; t < frames; ++t) {
            // Events for frame t take effect before its sample is made; one with a negative frame
            // is applied at frame 0.
            while (next < pending_ && events_[next].frame <= t)
                Apply(events_[next++]);
            double sum = 0.0;
            for (Voice& v : voices_)
                sum += v.Sample(rate_);
            out[t] = static_cast<float>(sum);
        }
        // Events at or beyond the end of the block are applied after its last sample, so a note
        // with frame 300 in a block of 256 starts at the next block's first frame. The queue can
        // then be emptied without losing them.
        while (next < pending_)
            Apply(events_[next++]);
        pending_ = 0;
    }

private:
    struct Event {
        int32_t frame;
        unsigned char status, key, velocity;
    };
    // A key of -1 marks a free voice. After its note-off a voice keeps its key while held is false
    // and the level falls, so it still sounds and stays taken until Sample frees it.
    struct Voice {
        int key = -1;
        bool held = false;
        double phase = 0.0, level = 0.0, amplitude = 0.0, frequency = 0.0;
        uint64_t age = 0;

        double Sample(double rate) {
            if (key < 0)
                return 0.0;
            // At 44100 Hz the step is 1 / 220.5, about 0.0045, so the level reaches 1 with the
            // 221st sample. A note released early fades from the level it had reached and takes
            // less time.
            const double step = 1.0 / (0.005 * rate); // 5 ms attack, 5 ms release
            level = held ? std::min(1.0, level + step) : level - step;
            if (level <= 0.0) {
                key = -1;
                level = 0.0;
                return 0.0;
            }
            const double s = amplitude * level * std::sin(phase);
            // Wrapping keeps the phase under two pi, so a long note does not lose precision as the
            // argument of the sine grows.
            phase = std::fmod(phase + kTwoPi * frequency / rate, kTwoPi);
            return s;
        }
    };

    void Apply(const Event& e) {
        // Drops the channel in the low four bits: 0x93 is handled as 0x90, and all sixteen
        // channels share the eight voices.
        const int kind = e.status & 0xF0;
        if (kind == 0x90 && e.velocity > 0) {
            // Takes the first free voice, else the one with the smallest age, which started
            // longest ago. The voice is overwritten whole, so a stolen one restarts at phase and
            // level 0. Key 69 gives 440 Hz and key 81 880 Hz; velocity 127 gives amplitude 0.1, so
            // eight such voices add up to at most 0.8.
            Voice* v = &voices_[0];
            for (Voice& candidate : voices_) {
                if (candidate.key < 0) {
                    v = &candidate;
                    break;
                }
                if (candidate.age < v->age)
                    v = &candidate;
            }
            *v = Voice{e.key, true, 0.0, 0.0, 0.1 * e.velocity / 127.0, 440.0 * std::exp2((e.key - 69) / 12.0), ++age_};
        } else if (kind == 0x80 || kind == 0x90) {
            // A 0x90 event with velocity 0 also comes here, as MIDI defines it as a note-off. One
            // key can hold several voices if it was struck again before its release, so all of
            // them are let go.
            for (Voice& v : voices_)
                if (v.key == e.key && v.held)
                    v.held = false;
        } else if (kind == 0xB0 && (e.key == 120 || e.key == 123)) {
            for (Voice& v : voices_)
                v.held = false;
        }
    }

    float rate_ = 44100.0f;
    std::array<Voice, kVoices> voices_{};
    std::array<Event, kMaxEvents> events_{};
    int pending_ = 0;
    uint64_t age_ = 0;
};

// ---------------------------------------------------------------- instances

std::atomic<int> gNextInstance{0};

// The host holds the address of effect, the shim's own record, while real is the record the loaded
// plug-in made and the shim calls into. Create allocates the instance and the effClose call
// deletes it, after which the host's record is gone as well.
struct Instance {
    AEffect effect{};
    AEffect* real = nullptr; // null: the trivial synth plays
    audioMasterCallback host = nullptr;
    int index = 0;
    // Calls can come from several threads; the lock keeps each line whole and guards the two file
    // pointers against CloseLog. Callers build the line first, so the lock is not held while a
    // call is forwarded.
    std::mutex logMutex;
    std::FILE* log = nullptr;
    std::FILE* raw = nullptr; // the first output channel's samples
    TrivialSynth synth;

    void Write(const std::string& line) {
        const std::lock_guard<std::mutex> lock(logMutex);
        if (log != nullptr) {
            std::fputs(line.c_str(), log);
            std::fputc('\n', log);
        }
    }
    void WriteSamples(const float* samples, int32_t frames) {
        const std::lock_guard<std::mutex> lock(logMutex);
        if (raw != nullptr && samples != nullptr && frames > 0)
            std::fwrite(samples, sizeof(float), static_cast<size_t>(frames), raw);
    }
    void OpenLog() {
        const char* dir = std::getenv("WB_CALL_LOG_DIR");
        if (dir == nullptr || *dir == '\0')
            return;
        // Process 4711 gets 4711-0.log and 4711-0.raw for its first instance. Opening for writing
        // empties files of the same name; if one of the two cannot be opened, its pointer stays
        // null and writes to it are skipped while the other goes on.
        const std::string base = std::string(dir) + "/" + std::to_string(getpid()) + "-" + std::to_string(index);
        log = std::fopen((base + ".log").c_str(), "w");
        raw = std::fopen((base + ".raw").c_str(), "wb");
        if (log == nullptr || raw == nullptr)
            std::fprintf(stderr, "wbcalllog: cannot write %s.log and .raw\n", base.c_str());
    }
    void CloseLog() {
        const std::lock_guard<std::mutex> lock(logMutex);
        for (std::FILE** file : {&log, &raw}) {
            if (*file != nullptr)
                std::fclose(*file);
            *file = nullptr;
        }
    }
    void CopyRealFields() {
        if (real == nullptr)
            return;
        // Copies the plain values the host reads. The function pointers and object must stay the
        // shim's own: with those of the real record, the host would call past the log.
        effect.numPrograms = real->numPrograms;
        effect.numParams = real->numParams;
        effect.numInputs = real->numInputs;
        effect.numOutputs = real->numOutputs;
        effect.flags = real->flags;
        effect.initialDelay = real->initialDelay;
        effect.realQualities = real->realQualities;
        effect.offQualities = real->offQualities;
        effect.ioRatio = real->ioRatio;
        effect.uniqueID = real->uniqueID;
        effect.version = real->version;
    }
};

thread_local Instance* tCreating = nullptr; // the instance whose real entry point runs

Instance* FromEffect(AEffect* effect) { return effect ? static_cast<Instance*>(effect->object) : nullptr; }

// ---------------------------------------------------------------- calls from the plug-in to the host

void AppendTimeInfo(std::string& out, const VstTimeInfo* time) {
    if (time == nullptr) {
        out += " time=null";
        return;
    }
    // Seventeen significant digits bring a double back exactly, so different times cannot log the
    // same text. The kVstNanosValid bit is masked out because the time it announces is not in the
    // line.
    Append(out, " pos=%.17g rate=%.17g ppq=%.17g tempo=%.17g bar=%.17g cycle=%.17g..%.17g sig=%d/%d flags=%#x",
           time->samplePos, time->sampleRate, time->ppqPos, time->tempo, time->barStartPos, time->cycleStartPos,
           time->cycleEndPos, time->timeSigNumerator, time->timeSigDenominator,
           time->flags & ~static_cast<int32_t>(kVstNanosValid));
}

intptr_t HostCallback(AEffect* realEffect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // While the entry point runs, Create has not yet set user, so the instance comes from
    // tCreating, which is per thread and lets two threads create at once. A later callback without
    // an effect finds no instance, is answered 0 and is not logged.
    Instance* self = realEffect && realEffect->user ? static_cast<Instance*>(realEffect->user) : tCreating;
    if (self == nullptr || self->host == nullptr)
        return 0;
    // Copied before the host is called, because the host may read the changed counts from the
    // effect record while it handles this very call.
    if (opcode == audioMasterIOChanged)
        self->CopyRealFields();
    std::string line;
    AppendThread(line);
    Append(line, "H %s i=%d v=%" PRIdPTR " f=%.9g", HostOpcodeName(opcode), index, value, static_cast<double>(opt));
    if (opcode == audioMasterCanDo)
        AppendText(line, ptr, 64);
    else if (opcode == audioMasterProcessEvents)
        AppendEvents(line, static_cast<const VstEvents*>(ptr));
    // The host knows just the shim's record, so that one is passed in place of the real one; a
    // null stays null, as a plug-in may call before it has a record.
    const intptr_t result = self->host(realEffect ? &self->effect : nullptr, opcode, index, value, ptr, opt);
    if (opcode == audioMasterGetTime) {
        line += " ->";
        AppendTimeInfo(line, reinterpret_cast<const VstTimeInfo*>(result));
    } else if (opcode == audioMasterGetVendorString || opcode == audioMasterGetProductString ||
               opcode == audioMasterGetDirectory) {
        // A directory is answered as an address, which can differ from run to run, so the line
        // keeps just whether there was an answer. The vendor and product texts are read after the
        // call, when the host has filled them in.
        Append(line, " -> %" PRIdPTR, result != 0 ? intptr_t{1} : intptr_t{0});
        if (opcode != audioMasterGetDirectory && result != 0)
            AppendText(line, ptr, kVstMaxVendorStrLen);
    } else if (opcode == audioMasterGetOutputSpeakerArrangement || opcode == audioMasterGetInputSpeakerArrangement ||
               opcode == audioMasterGetPreviousPlug || opcode == audioMasterGetNextPlug) {
        Append(line, " -> %s", result != 0 ? "pointer" : "null");
    } else {
        Append(line, " -> %" PRIdPTR, result);
    }
    // A single line, written once the answer is known: anything the host calls in the plug-in
    // while it answers is logged above it.
    self->Write(line);
    return result;
}

// ---------------------------------------------------------------- calls from the host to the plug-in

// The trivial synth's answers; the neutral 0 for the rest.
intptr_t TrivialDispatch(Instance& self, int32_t opcode, intptr_t value, void* ptr, float opt) {
    auto copy = [ptr](const char* text, size_t size) {
        std::snprintf(static_cast<char*>(ptr), size, "%s", text);
        return intptr_t{1};
    };
    switch (opcode) {
    case effSetSampleRate: self.synth.SetSampleRate(opt); return 0;
    case effProcessEvents: self.synth.Queue(static_cast<const VstEvents*>(ptr)); return 1;
    case effGetPlugCategory: return kPlugCategSynth;
    case effGetVstVersion: return kVstVersion;
    case effGetVendorVersion: return 1;
    case effGetEffectName: return copy("Call Log Synth", kVstMaxEffectNameLen);
    case effGetProductString: return copy("Call Log Synth", kVstMaxProductStrLen);
    case effGetVendorString: return copy("Wirebloom tests", kVstMaxVendorStrLen);
    case effGetProgramName: return copy("Init", kVstMaxProgNameLen);
    case effGetProgramNameIndexed: return copy("Init", kVstMaxProgNameLen);
    case effGetNumMidiInputChannels: return 16;
    // A VST 2 plug-in answers 1 for yes and -1 for a plain no, where 0 would mean that it does not
    // know.
    case effCanDo: {
        const char* text = static_cast<const char*>(ptr);
        if (text && (!std::strcmp(text, "receiveVstEvents") || !std::strcmp(text, "receiveVstMidiEvent")))
            return 1;
        return -1;
    }
    default: (void)value; return 0;
    }
}

// What a dispatcher call passes that is not a plain number.
void AppendDispatchArguments(std::string& line, int32_t opcode, intptr_t value, void* ptr) {
    switch (opcode) {
    case effProcessEvents: AppendEvents(line, static_cast<const VstEvents*>(ptr)); break;
    case effSetChunk:
        Append(line, " chunk=%" PRIdPTR " hash=%016" PRIx64, value,
               ptr && value > 0 ? Hash(ptr, static_cast<size_t>(value)) : 0);
        break;
    case effCanDo:
    case effString2Parameter:
    case effSetProgramName: AppendText(line, ptr, 256); break;
    default: break;
    }
}

// What a dispatcher call answered through its pointer.
void AppendDispatchAnswer(std::string& line, int32_t opcode, intptr_t result, void* ptr) {
    switch (opcode) {
    case effGetChunk: {
        // The argument is the address of the host's own pointer, which the plug-in sets during the
        // call, so it is followed after the return. The result is the size, and with 0 the data
        // are not touched.
        void* data = ptr ? *static_cast<void**>(ptr) : nullptr;
        Append(line, " hash=%016" PRIx64, data && result > 0 ? Hash(data, static_cast<size_t>(result)) : 0);
        break;
    }
    case effGetProgramName:
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName:
    case effGetProgramNameIndexed: AppendText(line, ptr, kVstMaxProgNameLen); break;
    case effGetEffectName:
    case effGetVendorString:
    case effGetProductString: AppendText(line, ptr, kVstMaxVendorStrLen); break;
    case effGetInputProperties:
    case effGetOutputProperties:
        if (result != 0 && ptr != nullptr) {
            const auto* pin = static_cast<const VstPinProperties*>(ptr);
            AppendText(line, pin->label, kVstMaxLabelLen);
            Append(line, " flags=%d arrangement=%d", pin->flags, pin->arrangementType);
        }
        break;
    default: break;
    }
}

// Opcodes whose value is a pointer: logged as present or not.
bool ValueIsPointer(int32_t opcode) { return opcode == effSetSpeakerArrangement || opcode == effGetSpeakerArrangement; }

intptr_t Dispatch(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    Instance* self = FromEffect(effect);
    if (self == nullptr)
        return 0;
    std::string enter;
    AppendThread(enter);
    Append(enter, "D %s i=%d v=", EffectOpcodeName(opcode), index);
    if (ValueIsPointer(opcode))
        enter += value ? "pointer" : "null";
    else
        Append(enter, "%" PRIdPTR, value);
    Append(enter, " f=%.9g", static_cast<double>(opt));
    AppendDispatchArguments(enter, opcode, value, ptr);
    self->Write(enter);

    // Raised just around the call, so callbacks are indented while the entry and answer lines
    // stand at the same depth. The counter is per thread: a block processed elsewhere in the
    // meantime keeps its own indent.
    ++tDepth;
    const intptr_t result = self->real ? self->real->dispatcher(self->real, opcode, index, value, ptr, opt)
                                       : TrivialDispatch(*self, opcode, value, ptr, opt);
    --tDepth;
    // The code below reads fields through real; null skips both the comparison and the copy, which
    // would otherwise read the deleted record.
    if (opcode == effClose)
        self->real = nullptr; // it deleted itself

    std::string answer;
    AppendThread(answer);
    Append(answer, "= %s %" PRIdPTR, EffectOpcodeName(opcode), result);
    AppendDispatchAnswer(answer, opcode, result, ptr);
    // The host reads the effect record's fields whenever it likes: a change
    // the plug-in made during a call shows in the log after that call.
    if (self->real && self->real->initialDelay != self->effect.initialDelay)
        Append(answer, " initialDelay=%d", self->real->initialDelay);
    // Copied after the comparison, which needs the old value: a delay going from 0 to 64 shows in
    // this answer and, now equal, not in the next.
    self->CopyRealFields();
    self->Write(answer);
    if (opcode == effClose) {
        self->CloseLog();
        delete self;
    }
    return result;
}

// Shared by the three processing entries; forward makes the actual call. The inputs are hashed
// before it, because a host may pass the same buffers for input and output, and the call then
// overwrites them.
template <typename Sample, typename Forward>
void Process(AEffect* effect, Sample** inputs, Sample** outputs, int32_t frames, const char* kind, Forward forward) {
    Instance* self = FromEffect(effect);
    if (self == nullptr)
        return;
    std::string enter;
    AppendThread(enter);
    Append(enter, "P %s frames=%d", kind, frames);
    // AppendChannels takes float channels, so for double the branch must be dropped at compile
    // time, which a plain if would not do. A double block is logged with its frame count and
    // without hashes.
    if constexpr (sizeof(Sample) == sizeof(float))
        AppendChannels(enter, "in", inputs, self->effect.numInputs, frames);
    self->Write(enter);
    ++tDepth;
    forward(*self);
    --tDepth;
    std::string answer;
    AppendThread(answer);
    Append(answer, "= %s", kind);
    if constexpr (sizeof(Sample) == sizeof(float)) {
        AppendChannels(answer, "out", outputs, self->effect.numOutputs, frames);
        if (outputs != nullptr && self->effect.numOutputs > 0)
            self->WriteSamples(outputs[0], frames);
    }
    self->Write(answer);
}

void ProcessReplacing(AEffect* effect, float** inputs, float** outputs, int32_t frames) {
    Process(effect, inputs, outputs, frames, "replacing", [&](Instance& self) {
        if (self.real)
            self.real->processReplacing(self.real, inputs, outputs, frames);
        else if (outputs && outputs[0] && frames > 0)
            self.synth.Render(outputs[0], frames);
    });
}

void ProcessAccumulating(AEffect* effect, float** inputs, float** outputs, int32_t frames) {
    Process(effect, inputs, outputs, frames, "accumulating", [&](Instance& self) {
        // The real record may have no process, and the trivial synth has no accumulating form: the
        // output is then left as the host passed it, and is logged all the same.
        if (self.real && self.real->process)
            self.real->process(self.real, inputs, outputs, frames);
    });
}

void ProcessDouble(AEffect* effect, double** inputs, double** outputs, int32_t frames) {
    Process(effect, inputs, outputs, frames, "double", [&](Instance& self) {
        if (self.real && self.real->processDoubleReplacing)
            self.real->processDoubleReplacing(self.real, inputs, outputs, frames);
    });
}

void SetParameter(AEffect* effect, int32_t index, float value) {
    Instance* self = FromEffect(effect);
    if (self == nullptr)
        return;
    std::string line;
    AppendThread(line);
    Append(line, "S setParameter i=%d f=%.9g", index, static_cast<double>(value));
    // Written before the value is forwarded, so host callbacks it causes come below this line, at
    // the same depth.
    self->Write(line);
    if (self->real)
        self->real->setParameter(self->real, index, value);
}

float GetParameter(AEffect* effect, int32_t index) {
    Instance* self = FromEffect(effect);
    if (self == nullptr)
        return 0.0f;
    const float value = self->real ? self->real->getParameter(self->real, index) : 0.0f;
    std::string line;
    AppendThread(line);
    Append(line, "G getParameter i=%d -> %.9g", index, static_cast<double>(value));
    self->Write(line);
    return value;
}

// The real plug-in's entry point, loaded once a process; null for the
// trivial synth, or when it cannot be loaded (said on standard error).
using EntryPoint = AEffect* (*)(audioMasterCallback);

bool RealPluginWanted() {
    const char* path = std::getenv("WB_CALL_LOG_PLUGIN");
    return path != nullptr && *path != '\0';
}

EntryPoint RealEntry() {
    // A local static is set up once even if several threads arrive together, so the instances
    // share one load. A failure is kept too: later instances get null without another attempt. The
    // library stays loaded, as nothing closes it.
    static const EntryPoint entry = [] {
        // RealPluginWanted has to be true by now; with a null path dlopen would give the main
        // program instead of a plug-in.
        const char* path = std::getenv("WB_CALL_LOG_PLUGIN");
        // RTLD_NOW resolves functions at load, so a missing one is reported here and not in the
        // middle of a call. RTLD_LOCAL keeps the plug-in's names, which include a VSTPluginMain
        // like the shim's own, out of the lookups of libraries loaded later.
        void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            std::fprintf(stderr, "wbcalllog: cannot load %s: %s\n", path, dlerror());
            return EntryPoint{};
        }
        auto found = reinterpret_cast<EntryPoint>(dlsym(library, "VSTPluginMain"));
        if (found == nullptr)
            std::fprintf(stderr, "wbcalllog: %s has no VSTPluginMain\n", path);
        return found;
    }();
    return entry;
}

AEffect* Create(audioMasterCallback host) {
    if (host == nullptr)
        return nullptr;
    auto* self = new Instance;
    self->host = host;
    self->index = gNextInstance.fetch_add(1);
    self->OpenLog();
    // The function pointers and object are filled in before the entry point runs, since a callback
    // from there may hand this record to the host.
    AEffect& e = self->effect;
    e.magic = kEffectMagic;
    e.dispatcher = &Dispatch;
    e.process = &ProcessAccumulating;
    e.setParameter = &SetParameter;
    e.getParameter = &GetParameter;
    e.processReplacing = &ProcessReplacing;
    e.object = self;
    if (RealPluginWanted()) {
        const EntryPoint entry = RealEntry();
        tCreating = self;
        self->real = entry ? entry(&HostCallback) : nullptr;
        tCreating = nullptr;
        if (self->real == nullptr || self->real->magic != kEffectMagic) {
            std::fprintf(stderr, "wbcalllog: the plug-in made no effect\n");
            delete self;
            return nullptr;
        }
        // From here on callbacks find the instance through the record, on whichever thread they
        // come.
        self->real->user = self;
        self->CopyRealFields();
        // Offered just if the real plug-in has it, so that the host sees the same abilities with
        // and without the shim.
        e.processDoubleReplacing = self->real->processDoubleReplacing ? &ProcessDouble : nullptr;
    } else {
        e.numPrograms = 1;
        e.numOutputs = 1;
        e.flags = effFlagsIsSynth | effFlagsCanReplacing;
        // The four letters fill the 32 bits from the top, 0x57, 0x62, 0x43 and 0x6c, so the log
        // shows id=0x5762436c.
        e.uniqueID = ('W' << 24) | ('b' << 16) | ('C' << 8) | 'l';
        e.version = 1;
        e.ioRatio = 1.0f;
    }
    std::string line;
    AppendThread(line);
    Append(line, "C instance=%d inputs=%d outputs=%d params=%d programs=%d flags=%#x id=%#x initialDelay=%d",
           self->index, e.numInputs, e.numOutputs, e.numParams, e.numPrograms, e.flags,
           static_cast<unsigned>(e.uniqueID), e.initialDelay);
    // Written last, with the final fields, so callbacks made by the entry point stand above this
    // line.
    self->Write(line);
    return &e;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host) { return Create(host); }

// The older name of the entry point, given by an asm label as C++ cannot
// define a function called main with this signature.
__attribute__((visibility("default"))) AEffect* CallLogLegacyMain(audioMasterCallback host) __asm__("main");
// The asm label on the declaration above applies to this definition too, so the library exports
// the symbol main; both names lead to Create.
AEffect* CallLogLegacyMain(audioMasterCallback host) { return Create(host); }
}
