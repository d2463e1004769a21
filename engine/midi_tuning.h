// hasMidiTuning: the 128-key tuning table of a run-time container and the
// reader of MIDI Tuning Standard bulk dumps and single-note changes.
//
// [audio] Except construction, [gui] while the engine is built.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/timestamp.h"

class hasMidiTuning {
public:
    static constexpr int kKeyCount = 128;
    // Table units: 1/16384 semitone.
    static constexpr int32_t kUnitsPerSemitone = 16384;

    hasMidiTuning();
    virtual ~hasMidiTuning() = default;

    // [audio] A MIDI Tuning Standard message (the caller has checked
    // byte 1 is 0x7E or 0x7F and byte 3 is 8). Sub-ids 1 and 4 are bulk dumps,
    // 2 and 7 single-note changes; others change nothing. A message shorter
    // than its form or naming a key above 127 is refused whole.
    // Returns false when the message was refused.
    bool OnTuningSysex(timestamp_t time, std::span<const uint8_t> bytes);
    // [audio] The key's tuning in semitones.
    float GetTuning(int key) const;
    int32_t GetRawTuning(int key) const;

protected:
    // [audio] An entry took a new value.
    virtual void OnKeyTuningChanged(timestamp_t /*time*/, int /*key*/, int32_t /*value*/) {}

private:
    void SetEntry(timestamp_t time, int key, const uint8_t* entry);

    std::array<int32_t, kKeyCount> tuning_;
};
