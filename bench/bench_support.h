// What the wall-clock benches that drive a packed plug-in share: time spans
// in milliseconds, medians, and notes handed to the plug-in as a host does.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <span>
#include <vector>

#include <time.h>

#include "platform/vst2/vst2_interface.h"

namespace wbbench {

// Says what failed, after the benchmark's name, and ends the process.
[[noreturn]] inline void Fail(const char* bench, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", bench, text.c_str());
    std::exit(1);
}

// The CPU time of the calling thread, in seconds.
inline double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

inline double Milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The middle value (of an even count, the upper of the two); 0 when empty.
inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Three-byte MIDI messages, all at the start of the next block
// (effProcessEvents).
inline void SendMidi(AEffect* effect, std::span<const std::array<uint8_t, 3>> messages) {
    std::vector<VstMidiEvent> records(messages.size());
    std::vector<uint8_t> listBytes(VstEventsSize(records.size()));
    auto* list = reinterpret_cast<VstEvents*>(listBytes.data());
    list->numEvents = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        std::memset(&records[i], 0, sizeof records[i]);
        records[i].type = kVstMidiType;
        records[i].byteSize = sizeof records[i];
        std::memcpy(records[i].midiData, messages[i].data(), 3);
        (&list->events[0])[list->numEvents++] = reinterpret_cast<VstEvent*>(&records[i]);
    }
    effect->dispatcher(effect, effProcessEvents, 0, 0, list, 0.0f);
}

} // namespace wbbench
