// Reading MIDI Tuning Standard messages into a 128-key table (1/16384
// semitone per unit, key x 16384 in equal temperament). Audio thread.
#pragma once

#include <array>
#include <cstdint>

namespace midi_tuning_detail {
inline int32_t EntryValue(const uint8_t* b) { return b[0] * 16384 + b[1] * 128 + b[2]; }

template <typename Visit>
bool VisitDump(const uint8_t* bytes, int32_t count, int32_t first, Visit& visit) {
    if (count < first + 128 * 3)
        return false;
    for (int32_t key = 0; key < 128; ++key)
        visit(key, EntryValue(bytes + first + key * 3));
    return true;
}

template <typename Visit>
bool VisitKeyed(const uint8_t* bytes, int32_t count, int32_t countAt, Visit& visit) {
    if (count <= countAt)
        return false;
    const int32_t entries = bytes[countAt];
    const int32_t first = countAt + 1;
    if (count < first + entries * 4)
        return false;
    for (int32_t i = 0; i < entries; ++i) {
        const uint8_t* e = bytes + first + i * 4;
        if (e[0] < 128)
            visit(static_cast<int32_t>(e[0]), EntryValue(e + 1));
    }
    return true;
}
} // namespace midi_tuning_detail

// Visits every (key, value) entry of a tuning message by its sub-id 2 (byte
// 4): 1 bulk dump (128 entries from byte 22), 2 single-note change (count at
// byte 6, entries from byte 7), 4 (128 entries from byte 23), 7 single-note
// change with bank (count at byte 7, entries from byte 8). An entry is the key
// (not in the dumps) and three bytes, value b0 x 16384 + b1 x 128 + b2. The
// message is read only within its length: one too short for its form, or of
// another form, visits nothing and answers false. Entries naming a key above
// 127 are skipped.
template <typename Visit>
bool ForEachTuningEntry(const uint8_t* bytes, int32_t count, Visit visit) {
    using namespace midi_tuning_detail;
    if (count < 5)
        return false;
    switch (bytes[4]) {
    case 1: return VisitDump(bytes, count, 22, visit);
    case 2: return VisitKeyed(bytes, count, 6, visit);
    case 4: return VisitDump(bytes, count, 23, visit);
    case 7: return VisitKeyed(bytes, count, 7, visit);
    default: return false;
    }
}

class MidiTuningTable {
public:
    MidiTuningTable() {
        for (int32_t key = 0; key < 128; ++key)
            table_[static_cast<size_t>(key)] = key * 16384;
    }
    // Stores each changed entry and reports it: changed(time, key, value).
    template <typename Changed>
    void OnTuningSysex(uint32_t time, const uint8_t* bytes, int32_t count, Changed changed) {
        ForEachTuningEntry(bytes, count, [&](int32_t key, int32_t value) {
            int32_t& entry = table_[static_cast<size_t>(key)];
            if (entry == value)
                return;
            entry = value;
            changed(time, key, value);
        });
    }
    // Semitones; key 0..127.
    float GetTuning(int32_t key) const { return static_cast<float>(table_[static_cast<size_t>(key)]) / 16384.0f; }
    int32_t GetRaw(int32_t key) const { return table_[static_cast<size_t>(key)]; }

private:
    std::array<int32_t, 128> table_;
};
