// MIDI byte streams from the host into the note source (Midi to CV) and the
// patch automator, running on the real engine: any bytes, split into
// messages at any times, in host blocks of several sizes. The links the
// modules call either check what they are given (keys, velocities and
// controller values in range, finite) or are the container's own.
//
// Input: one byte of settings (bit 0 the module, bits 1-2 the host block,
// bit 3 the container's own links), then records of (time step, length,
// bytes).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "modules/midi/ug_midi_to_cv.h"
#include "modules/midi/ug_patch_automator.h"
#include "modules/midi/voice_links.h"
#include "testing/module_bench.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

class CheckingVoices : public VoiceAllocatorLink {
public:
    void NoteOn(uint32_t, int32_t key, int32_t velocity, int32_t, int32_t) override
    {
        Check(key >= 0 && key < 128 && velocity >= 0 && velocity < 128);
    }
    void NoteOff(uint32_t, int32_t key, float velocity, bool, int32_t) override
    {
        Check(key >= 0 && key < 128 && std::isfinite(velocity));
    }
    void SetHoldPedal(uint32_t, bool) override {}
    // Key -1: every key.
    void ReleaseKey(uint32_t, int32_t key, int32_t) override { Check(key >= -1 && key < 128); }
    void KeyAftertouch(uint32_t, int32_t key, int32_t pressure) override
    {
        Check(key >= 0 && key < 128 && pressure >= 0 && pressure < 128);
    }
    void ClearHeldKeys(uint32_t) override {}
    void RetryPendingNotes(uint32_t) override {}
    void StopKey(uint32_t, int32_t key) override { Check(key >= -1 && key < 128); }
    void OnTuningSysex(uint32_t, const uint8_t* bytes, int32_t count) override
    {
        Check(count >= 0);
        uint32_t sum = 0;
        for (int32_t i = 0; i < count; ++i)
            sum += bytes[i]; // every byte handed over must be readable
        (void)sum;
    }
    int32_t GetVoiceCount() override { return 4; }
};

class CheckingPatch : public PatchAutomationLink {
public:
    void OnMidiController(uint32_t, int32_t, float normalised) override { Check(std::isfinite(normalised)); }
    void SetProgramFromHost(int32_t program) override { Check(program >= 0 && program < 128); }
    void ResendProgram() override {}
    int32_t GetProgramCount() override { return 16; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSetUp();
    if (size < 1)
        return 0;
    const uint8_t settings = data[0];
    static const int kBlocks[4] = {64, 1, 7, 441};
    const int hostBlock = kBlocks[(settings >> 1) & 3];
    const bool ownLinks = (settings & 8) != 0;
    CheckingVoices voices;
    CheckingPatch patch;
    ModuleBench bench;
    int midiIn = 0;
    if (settings & 1) {
        auto& automator = bench.Create<ug_patch_automator>();
        if (!ownLinks)
            automator.SetLinks(&patch, &voices);
        midiIn = ug_patch_automator::PN_MIDI_IN;
    } else {
        auto& notes = bench.Create<ug_midi_to_cv>();
        if (!ownLinks)
            notes.SetVoiceAllocator(&voices);
        midiIn = ug_notesource::PN_MIDI_IN;
    }
    uint32_t time = 0;
    size_t at = 1;
    while (at + 2 <= size && time < 4096) {
        time += data[at];
        const size_t length = data[at + 1];
        at += 2;
        const size_t take = length < size - at ? length : size - at;
        if (take > 0)
            bench.SendMidi(midiIn, time, std::vector<uint8_t>(data + at, data + at + take));
        at += take;
    }
    bench.Run(static_cast<int>(time) + hostBlock, hostBlock);
    return 0;
}
