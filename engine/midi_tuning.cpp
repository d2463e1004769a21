/*
 * Keeps one tuning value per key, at first equal semitones, and updates it from tuning messages.
 * OnTuningSysex picks the layout by sub-id and checks the message, then passes its entries to
 * SetEntry, which stores a value and calls OnKeyTuningChanged only when it differs. Keys outside
 * the table read as equal semitones.
 */
#include "engine/midi_tuning.h"
#include "platform/threads/thread_role.h"

namespace {
constexpr size_t kEntryBytes = 3;
} // namespace

hasMidiTuning::hasMidiTuning() {
    for (int k = 0; k < kKeyCount; ++k)
        tuning_[static_cast<size_t>(k)] = k * kUnitsPerSemitone;
}

float hasMidiTuning::GetTuning(int key) const {
    WB_AUDIO_THREAD();
    return static_cast<float>(GetRawTuning(key)) / static_cast<float>(kUnitsPerSemitone);
}

int32_t hasMidiTuning::GetRawTuning(int key) const {
    if (key < 0 || key >= kKeyCount)
        return key * kUnitsPerSemitone;
    return tuning_[static_cast<size_t>(key)];
}

void hasMidiTuning::SetEntry(timestamp_t time, int key, const uint8_t* entry) {
    // Whole semitones first, then the fraction, high part before low: 69, 64, 0 gives 69 * 16384 +
    // 8192, which is 69.5 semitones.
    const int32_t value = entry[0] * 16384 + entry[1] * 128 + entry[2];
    int32_t& slot = tuning_[static_cast<size_t>(key)];
    if (slot == value)
        return;
    slot = value;
    OnKeyTuningChanged(time, key, value);
}

bool hasMidiTuning::OnTuningSysex(timestamp_t time, std::span<const uint8_t> bytes) {
    WB_AUDIO_THREAD();
    if (bytes.size() < 5)
        return false;
    const uint8_t subId = bytes[4];
    if (subId == 1 || subId == 4) {
        // Bulk dump: 128 entries of 3 bytes after the tuning name.
        const size_t first = subId == 1 ? 22 : 23;
        // Sub-id 1 needs 22 + 384 = 406 bytes; further bytes are ignored.
        if (bytes.size() < first + kKeyCount * kEntryBytes)
            return false;
        for (int k = 0; k < kKeyCount; ++k)
            SetEntry(time, k, &bytes[first + static_cast<size_t>(k) * kEntryBytes]);
        return true;
    }
    if (subId == 2 || subId == 7) {
        // Single-note change: a count, then (key, 3 bytes) per entry.
        const size_t countAt = subId == 2 ? 6 : 7;
        if (bytes.size() <= countAt)
            return false;
        const size_t count = bytes[countAt];
        const size_t first = countAt + 1;
        if (bytes.size() < first + count * (kEntryBytes + 1))
            return false;
        // Every key is checked before the first entry is stored, so a refused message leaves the
        // table as it was, and SetEntry, which does not check its key, stays in range.
        for (size_t i = 0; i < count; ++i) {
            if (bytes[first + i * (kEntryBytes + 1)] >= kKeyCount)
                return false;
        }
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* entry = &bytes[first + i * (kEntryBytes + 1)];
            SetEntry(time, entry[0], entry + 1);
        }
        return true;
    }
    return true;
}
