// A synth for the host tests, built on our effect base class: a sine for
// each held note (mono output, amplitude velocity/254, starting at its crest so
// that the first sample of a note is plainly not zero), events applied at
// their sample offsets. It echoes every event it receives back to the host
// with the same offset, and after each note-on adds controller 20 holding the
// host's tempo (rounded) so that tests can see the host's time information.
// Exports only `main`, the entry point's older name.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "platform/vst2/audio_effect.h"

namespace {

// Queues the host's events in processEvents, then renders a block in processReplacing, applying
// each event when its frame is reached. After the last frame the queue is echoed to the host and
// emptied, so a block's events must arrive before it is rendered. The queue, the sysex copies and
// the echoed events all sit in fixed arrays inside the object, which bounds how much one block can
// take and keeps the pointers sent to the host valid after the call.
constexpr int kVoices = 16;
constexpr int kMaxPending = 256;
constexpr int kMaxSysex = 4;
constexpr int kSysexBytes = 256;
constexpr double kPi = 3.14159265358979323846;

// A VstEvents block with room for every echo of one block.
struct EchoEvents {
    // The fields before the array match those of VstEvents, which lets Echo cast the block to that
    // type. The array has two entries per pending event because a note-on is echoed together with
    // a controller.
    int32_t numEvents;
    intptr_t reserved;
    VstEvent* events[2 * kMaxPending];
};

class TestSynth : public AudioEffectX {
public:
    explicit TestSynth(audioMasterCallback master) : AudioEffectX(master, 1, 0) {
        setNumInputs(0);
        setNumOutputs(1);
        setUniqueID(('W' << 24) | ('b' << 16) | ('T' << 8) | 's');
        isSynth();
        programsAreChunks();
        canProcessReplacing();
    }

    void resume() override { wantEvents(); }

    int32_t processEvents(VstEvents* events) override {
        // Stops at 256 queued events and drops the rest. The count rises only at the end of the
        // loop body, so an event of another type, or a fifth sysex, leaves its slot to the next
        // event.
        for (int32_t i = 0; i < events->numEvents && pendingCount_ < kMaxPending; ++i) {
            // Indexes through a pointer to the first element because the host's block can hold
            // more events than the array in VstEvents declares.
            const VstEvent* e = (&events->events[0])[i];
            Pending& p = pending_[pendingCount_];
            p = Pending{};
            p.delta = e->deltaFrames;
            if (e->type == kVstMidiType) {
                std::memcpy(p.bytes, reinterpret_cast<const VstMidiEvent*>(e)->midiData, 3);
            } else if (e->type == kVstSysExType && sysexCount_ < kMaxSysex) {
                const auto* s = reinterpret_cast<const VstMidiSysexEvent*>(e);
                // The index also serves as the kind marker: -1 means a MIDI message, 0 or more a
                // sysex copy. A dump over 256 bytes is cut to 256, and the echo reports that
                // shorter length.
                p.sysex = sysexCount_++;
                sysexLength_[p.sysex] = s->dumpBytes < kSysexBytes ? s->dumpBytes : kSysexBytes;
                std::memcpy(sysex_[p.sysex], s->sysexDump, static_cast<size_t>(sysexLength_[p.sysex]));
            } else {
                continue;
            }
            ++pendingCount_;
        }
        return 1;
    }

    void processReplacing(float**, float** outputs, int32_t frames) override {
        float* out = outputs[0];
        int next = 0;
        for (int32_t i = 0; i < frames; ++i) {
            // An event at offset 10 is applied before frame 10 is computed, so it is heard in
            // out[10]. The queue is taken in arrival order: with offsets 20 then 5, the second
            // waits until frame 20.
            while (next < pendingCount_ && pending_[next].delta <= i)
                Apply(pending_[next++]);
            double sample = 0.0;
            for (Voice& v : voices_) {
                if (v.key < 0)
                    continue;
                // Reads the sine before advancing the phase, so a new note's first sample is its
                // full amplitude, 0.5 at velocity 127.
                sample += v.amplitude * std::sin(v.phase);
                v.phase += v.increment;
            }
            out[i] = static_cast<float>(sample);
        }
        // Events at or beyond the block's end are applied now and sound from the next block;
        // otherwise clearing the queue would lose a note-off and leave its note held.
        while (next < pendingCount_)
            Apply(pending_[next++]);
        // Must run before the counters are reset, since it walks the same queue.
        Echo();
        pendingCount_ = 0;
        sysexCount_ = 0;
    }

    int32_t getChunk(void** data, bool) override {
        *data = chunk_;
        // The host receives a pointer into this object, so the four bytes stay owned by the
        // plug-in.
        return sizeof chunk_;
    }
    int32_t setChunk(void*, int32_t size, bool) override { return size == sizeof chunk_ ? 1 : 0; }

    int32_t canDo(char* text) override {
        for (const char* can : {"receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents", "sendVstMidiEvent"})
            if (std::strcmp(text, can) == 0)
                return 1;
        return -1;
    }
    bool getEffectName(char* name) override {
        std::strcpy(name, "WB Test Synth");
        return true;
    }
    bool getVendorString(char* text) override {
        std::strcpy(text, "Wirebloom Tests");
        return true;
    }

private:
    struct Voice {
        // A negative key marks a free voice.
        int key = -1;
        double amplitude = 0.0;
        double phase = 0.0;
        double increment = 0.0;
    };
    struct Pending {
        int32_t delta = 0;
        unsigned char bytes[3] = {};
        int sysex = -1;
    };

    void Apply(const Pending& p) {
        if (p.sysex >= 0)
            return;
        // The mask removes the channel, so all channels share the voices.
        const int kind = p.bytes[0] & 0xF0;
        const int key = p.bytes[1];
        const int velocity = p.bytes[2];
        if (kind == 0x80 || (kind == 0x90 && velocity == 0)) {
            // Frees each voice with this key, since a note struck twice holds two voices; one
            // note-off silences both at once.
            for (Voice& v : voices_)
                if (v.key == key)
                    v.key = -1;
        } else if (kind == 0x90) {
            // Takes the first free voice; with all 16 held, a further note makes no sound but is
            // still echoed.
            for (Voice& v : voices_) {
                if (v.key >= 0)
                    continue;
                v.key = key;
                v.amplitude = velocity / 254.0;
                v.phase = kPi / 2;
                // Phase step per frame: key 69 is 440 Hz and key 81 is 880 Hz. At 44100 Hz, key 69
                // advances about 0.0627 radians a frame.
                v.increment = 2 * kPi * 440.0 * std::pow(2.0, (key - 69) / 12.0) / getSampleRate();
                break;
            }
        }
    }

    void Echo() {
        echoBlock_.numEvents = 0;
        // Counts MIDI slots apart from numEvents, because sysex echoes use their own storage but
        // share the event list.
        int midi = 0;
        for (int i = 0; i < pendingCount_; ++i) {
            const Pending& p = pending_[i];
            if (p.sysex >= 0) {
                VstMidiSysexEvent& s = echoSysex_[p.sysex];
                s = VstMidiSysexEvent{};
                s.type = kVstSysExType;
                s.byteSize = VstEventByteSize<VstMidiSysexEvent>();
                s.deltaFrames = p.delta;
                s.dumpBytes = sysexLength_[p.sysex];
                s.sysexDump = reinterpret_cast<char*>(sysex_[p.sysex]);
                echoBlock_.events[echoBlock_.numEvents++] = reinterpret_cast<VstEvent*>(&s);
                continue;
            }
            AddMidi(midi++, p.delta, p.bytes[0], p.bytes[1], p.bytes[2]);
            if ((p.bytes[0] & 0xF0) == 0x90 && p.bytes[2] != 0) {
                VstTimeInfo* time = getTimeInfo(kVstTempoValid);
                // Without time information or a valid tempo the controller carries 0. The value is
                // cut to seven bits below, so 120.4 gives 120 but 140 gives 12.
                long tempo = time != nullptr && (time->flags & kVstTempoValid) ? std::lround(time->tempo) : 0;
                AddMidi(midi++, p.delta, 0xB0, 20, static_cast<unsigned char>(tempo & 0x7F));
            }
        }
        if (echoBlock_.numEvents > 0)
            sendVstEventsToHost(reinterpret_cast<VstEvents*>(&echoBlock_));
    }

    void AddMidi(int slot, int32_t delta, unsigned char status, unsigned char data1, unsigned char data2) {
        VstMidiEvent& m = echoMidi_[slot];
        m = VstMidiEvent{};
        m.type = kVstMidiType;
        m.byteSize = VstEventByteSize<VstMidiEvent>();
        m.deltaFrames = delta;
        m.midiData[0] = static_cast<char>(status);
        m.midiData[1] = static_cast<char>(data1);
        m.midiData[2] = static_cast<char>(data2);
        // The list stores a pointer, so the event lives in the member array and not in a local.
        echoBlock_.events[echoBlock_.numEvents++] = reinterpret_cast<VstEvent*>(&m);
    }

    Voice voices_[kVoices];
    Pending pending_[kMaxPending];
    int pendingCount_ = 0;
    unsigned char sysex_[kMaxSysex][kSysexBytes] = {};
    int32_t sysexLength_[kMaxSysex] = {};
    int sysexCount_ = 0;
    VstMidiEvent echoMidi_[2 * kMaxPending] = {};
    VstMidiSysexEvent echoSysex_[kMaxSysex] = {};
    EchoEvents echoBlock_{};
    char chunk_[4] = {'W', 'B', 'T', 'S'};
};

} // namespace

// `main` cannot be defined as a C++ function of this signature; the asm label
// gives the entry point that symbol name.
extern "C" __attribute__((visibility("default"))) AEffect* TestSynthMain(audioMasterCallback master) __asm__("main");

AEffect* TestSynthMain(audioMasterCallback master) {
    if (master(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    return (new TestSynth(master))->getAeffect();
}
