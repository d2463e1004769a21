// What the golden tests share: the digest of a render and the stored file it
// is compared with, tests/golden/<name>.golden. WB_GOLDEN_REWRITE=1 writes the
// files from the current renders instead of comparing (after a change that is
// meant to alter the sound).
//
// Besides the digest of everything a render output, a file keeps a line per
// window of each audio output (its own digest, lowest and highest sample), so
// that a failure can say where a render first went astray and how far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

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

// Samples per window line.
constexpr size_t kGoldenWindow = 1024;

// The window lines of one audio output: "  window <output> <first sample>
// <digest> <lowest> <highest>", one per kGoldenWindow samples.
std::string GoldenWindows(const std::string& output, std::span<const float> audio);

// Where a stored and a rendered file part: the first line that differs, the
// first window of an output that differs (its samples, and the lowest and
// highest sample stored and rendered there), and the largest difference
// between stored and rendered lowest or highest samples over all windows.
// Empty when the two are the same.
std::string ExplainGoldenDifference(const std::string& stored, const std::string& rendered);

// Compares `rendered` with the stored file of that name (a test failure that
// explains the difference when it differs, or when it is missing), or, in
// rewrite mode, writes it and skips.
void ExpectMatchesGolden(const std::string& name, const std::string& rendered);

// The names of the stored files (tests/golden/<name>.golden), sorted.
std::vector<std::string> StoredGoldenNames();

// The files the project renders write (golden_project_test.cpp): beside the
// type table's, the renders a stored file may belong to.
std::vector<std::string> GoldenProjectNames();
