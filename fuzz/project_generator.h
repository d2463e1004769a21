// The generative project fuzzer's two halves, shared by its libFuzzer target
// (fuzz_generated_project) and the fixed-seed test in the suite
// (tests/fuzz): the input bytes are only a source of choices. The first half
// writes a valid project with the project writer, as the editor could have
// saved it: modules of any type the editor can insert, wires between
// compatible plugs (feedback, fan-in, nested and polyphonic containers,
// pass-through sub-containers), stored values anywhere in their data type
// (enum values outside their list, negative and huge numbers) and patch
// parameters with such values. The second half loads the project through the
// plug-in's entry point, runs it for a few hundred blocks of random sizes
// with random MIDI, host automation, program changes and host time, and
// closes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Choices read from bytes; past the end every choice is the first one. Take
// at most one choice per full expression (never two in one call's arguments),
// so that an input means the same project whichever compiler built the
// reader: the suite's test replays what the clang-built fuzzer found.
class FuzzChoices {
public:
    FuzzChoices(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // A number below `count` (0 when count is 0 or 1).
    uint32_t Below(uint32_t count);
    // A number in [low, high].
    int32_t Between(int32_t low, int32_t high);
    // True with about `percent` in 100.
    bool Chance(uint32_t percent) { return Below(100) < percent; }
    // One of the items.
    template <typename T>
    const T& Pick(const std::vector<T>& items) {
        return items[Below(static_cast<uint32_t>(items.size()))];
    }
    bool Exhausted() const { return position_ >= size_; }

private:
    uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }

    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// The bytes of a fixed seed for the suite's test: a stream from a small
// generator, `size` bytes long.
std::vector<uint8_t> SeedChoices(uint64_t seed, size_t size);

class Module_Info;

// The module types the generator places: every type the editor inserts
// (shown in the panel or structure view; containers and their IO modules are
// placed as such) whose record the project writer writes (a project of one
// module of the type loads).
const std::vector<Module_Info*>& GeneratedModuleTypes();

// A valid project archive made from the choices.
std::vector<uint8_t> WriteGeneratedProject(FuzzChoices& choices);

// What a run saw.
struct GeneratedRunResult {
    bool loaded = false; // the plug-in was made from the project
    int32_t blocks = 0;  // blocks run
    int32_t outputs = 0; // the plug-in's audio outputs
    int32_t parameters = 0;
    float peak = 0.0f; // the largest output sample's magnitude
    std::string fault; // empty, or what went wrong (a non-finite sample)
};

// The blocks a run of the fuzz target and of the suite's test lasts.
constexpr int32_t kGeneratedRunBlocks = 300;

// Loads the project through the plug-in's entry point and runs it with host
// traffic from the choices, `blocks` blocks at most; then closes it.
GeneratedRunResult RunGeneratedProject(const std::vector<uint8_t>& project, FuzzChoices& choices, int32_t blocks);
