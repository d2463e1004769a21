// HostAnswerCache: the host's answers that do not change while it runs (its
// version, vendor and product strings, vendor version, language, and its
// answer to each capability text asked), kept from calls made while the
// instance held none of its locks. A call made while the calling thread holds
// a GUI-side lock is then answered from here instead of calling the host,
// which may wait there for a host thread that waits for that lock.
//
// Threads: Record from any thread that holds none of the instance's locks,
// the audio thread included (no lock, no allocation); Answer from any thread.
// Each entry is written once: empty -> being written -> ready; only ready
// entries are read.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

class HostAnswerCache {
public:
    // Room for a capability text or a host string, with its terminating zero
    // (the interface's longest host string).
    static constexpr int kTextSize = 64;
    static constexpr int kCapabilities = 16;

    // [any] Keeps the host's answer to this call when it is one that stays.
    void Record(int32_t opcode, const void* ptr, intptr_t answer);
    // [any] The kept answer to this call (a host string is copied into ptr),
    // or false when none is kept.
    bool Answer(int32_t opcode, void* ptr, intptr_t& answer) const;

private:
    struct Entry {
        enum : int { kEmpty, kWriting, kReady };
        std::atomic<int> state{kEmpty};
        intptr_t answer = 0;
        char text[kTextSize] = {};
    };

    // The entry of a call whose answer does not depend on its text, or null.
    Entry* FixedEntry(int32_t opcode);
    const Entry* FixedEntry(int32_t opcode) const;
    void RecordCapability(const char* text, intptr_t answer);

    Entry version_, vendorString_, productString_, vendorVersion_, language_;
    std::array<Entry, kCapabilities> capabilities_;
};
