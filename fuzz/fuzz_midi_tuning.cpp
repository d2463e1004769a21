// MIDI Tuning Standard messages into a container's tuning table: bulk dumps
// and single-note changes of any length and content. After every message
// each key's tuning stays a finite value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/midi_tuning.h"

namespace {

class Table : public hasMidiTuning {
protected:
    void OnKeyTuningChanged(uint32_t, int key, int32_t) override
    {
        if (key < 0 || key >= kKeyCount)
            std::abort();
    }
};

} // namespace

// Input: messages separated by 0xF7 (each one's end), fed in turn to one table.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Table table;
    const std::span<const uint8_t> bytes(data, size);
    size_t start = 0;
    uint32_t time = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || bytes[i] == 0xF7) {
            const size_t end = i < size ? i + 1 : i;
            table.OnTuningSysex(time++, bytes.subspan(start, end - start));
            start = end;
        }
    }
    for (int key = 0; key < hasMidiTuning::kKeyCount; ++key) {
        if (!std::isfinite(table.GetTuning(key)))
            std::abort();
    }
    return 0;
}
