// MIDI byte streams from the host, delivered as a host delivers them: the
// demo synth plug-in (see NewDemoEffect) takes each block's events through
// effProcessEvents, and "VST Input" carries them into the root patch, to the
// note source (MIDI to CV, eight voices) and the patch automator; then the
// block renders through processReplacing or process. Any bytes: short
// messages of 1 to 3 bytes and SysEx dumps of any length and content, at any
// frame of the block, and with a careless host at frames outside it. The
// output must stay finite.
//
// Input: one byte of settings (bits 0-1 the host block: 64, 1, 7 or 441
// frames; bit 2 the accumulating process call on every other block; bit 3
// careless frames: the time step's low bits move the event's frame outside
// the block), then records of (time step, length, bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSetUp();
    if (size < 1)
        return 0;
    const uint8_t settings = data[0];
    static const int32_t kBlocks[4] = {64, 1, 7, 441};
    const int32_t hostBlock = kBlocks[settings & 3];
    const bool alternate = (settings & 4) != 0;
    const bool careless = (settings & 8) != 0;

    struct Timed {
        uint32_t time;
        int32_t shift; // a careless host's frame error
        std::vector<uint8_t> bytes;
    };
    std::vector<Timed> stream;
    uint32_t time = 0;
    size_t at = 1;
    while (at + 2 <= size && time < 4096) {
        time += data[at];
        const int32_t shift = careless ? static_cast<int32_t>(data[at] & 3) * hostBlock - hostBlock : 0;
        const size_t length = data[at + 1];
        at += 2;
        const size_t take = length < size - at ? length : size - at;
        if (take > 0)
            stream.push_back({time, shift, std::vector<uint8_t>(data + at, data + at + take)});
        at += take;
    }

    AEffect* effect = NewDemoEffect(hostBlock);
    if (effect == nullptr)
        std::abort();
    size_t next = 0;
    int block = 0;
    for (uint32_t start = 0; start <= time; start += static_cast<uint32_t>(hostBlock), ++block) {
        std::vector<FuzzHostEvent> events;
        for (; next < stream.size() && stream[next].time < start + static_cast<uint32_t>(hostBlock); ++next)
            events.push_back(
                {static_cast<int32_t>(stream[next].time - start) + stream[next].shift, stream[next].bytes});
        if (!RunHostBlock(effect, events, hostBlock, !(alternate && block % 2 == 1)))
            std::abort();
    }
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    return 0;
}
