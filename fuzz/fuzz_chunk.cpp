// Host chunks through the plug-in's setChunk: a bank or one program, any
// bytes, read by the root patch's program record; a damaged chunk is refused
// with a message and the earlier state stays. After every chunk the plug-in
// still writes its own chunk and takes it back.
// Input: one byte (bit 0: a single program; bit 1: the plug-in of the shaped
// project, whose parameters belong to its modules, else one whose root patch
// holds a parameter of each kind) then the chunk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSetUp();
    if (size < 2)
        return 0;
    AEffect* effect = (data[0] & 2) ? NewShapedEffect() : NewFuzzEffect();
    if (effect == nullptr)
        std::abort();
    const intptr_t preset = data[0] & 1;
    std::vector<uint8_t> chunk(data + 1, data + size);
    effect->dispatcher(effect, effSetChunk, static_cast<int32_t>(preset), static_cast<intptr_t>(chunk.size()),
                       chunk.data(), 0.0f);
    void* own = nullptr;
    const auto ownSize = effect->dispatcher(effect, effGetChunk, static_cast<int32_t>(preset), 0, &own, 0.0f);
    if (ownSize > 0) {
        std::vector<uint8_t> copy(static_cast<uint8_t*>(own), static_cast<uint8_t*>(own) + ownSize);
        effect->dispatcher(effect, effSetChunk, static_cast<int32_t>(preset), ownSize, copy.data(), 0.0f);
    }
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    return 0;
}
