// What the golden tests share: the digest of a render and the stored file it
// is compared with, tests/golden/<name>.golden. WB_GOLDEN_REWRITE=1 writes the
// files from the current renders instead of comparing (after a change that is
// meant to alter the sound).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// FNV-1a, 64 bits.
struct GoldenDigest {
    uint64_t h = 0xcbf29ce484222325ull;
    void Add(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; ++i)
            h = (h ^ p[i]) * 0x100000001b3ull;
    }
    template <typename T>
    void Add(const T& v) {
        Add(&v, sizeof v);
    }
};

// Sixteen hex digits.
std::string GoldenHex(uint64_t v);
// A sample exactly, as a hex float (" 0x1.8p-1").
std::string GoldenSample(float v);

// Compares `rendered` with the stored file of that name (a test failure when
// it differs or is missing), or, in rewrite mode, writes it and skips.
void ExpectMatchesGolden(const std::string& name, const std::string& rendered);
