// Value stores of patch parameters: one store per voice, each holding one raw
// value per program, with a changed bit per element that the DSP side sets
// when a value changes on the audio thread and clears once it has reported
// the element to the GUI side. Also the typed raw-value functions of the
// plain value types.
//
// A store belongs to one side: GUI-side stores are used on the GUI thread
// only, DSP-side stores on the audio thread (and by the engine build while
// the audio thread is not processing).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// The number of programs of a patch, and of voice stores of a polyphonic
// parameter.
constexpr int32_t kPatchProgramCount = 128;
constexpr int32_t kParameterVoiceCount = 128;

// The room in bytes of every DSP-side variable-size value (a text of up to
// 128 characters, a blob of 256 bytes): within it a value changes on the
// audio thread without allocating.
inline constexpr int32_t kDspValueRoom = 256;

class PatchStorageBase {
public:
    virtual ~PatchStorageBase() = default;
    // Stores a copy of the block as element `index`; answers whether the
    // stored bytes changed. An index outside the store answers false.
    virtual bool SetElement(const void* data, int32_t size, int32_t index) = 0;
    virtual int32_t ElementSize(int32_t index) const = 0;
    // The stored bytes (owned by the store; valid until the element is next
    // written or the store resized); null outside the store.
    virtual const void* ElementData(int32_t index) const = 0;
    virtual int32_t Count() const = 0;
    // Growing copies element 0 into every element; shrinking keeps the first.
    virtual void Resize(int32_t count);

    void SetChanged(int32_t index, bool changed);
    bool IsChanged(int32_t index) const;

protected:
    std::vector<bool> changed_;
};

// Int, float, bool and enum values: every element has the same size, all in
// one buffer.
class PatchStorageFixedSize : public PatchStorageBase {
public:
    // The elements are not filled: every creator writes them before reading.
    PatchStorageFixedSize(int32_t count, int32_t elementSize);

    // Copies ElementSize bytes from `data`; `size` is not used (callers pass
    // blocks of the element size).
    bool SetElement(const void* data, int32_t size, int32_t index) override;
    // 0 outside the store, where ElementData answers null.
    int32_t ElementSize(int32_t index) const override { return index >= 0 && index < count_ ? elementSize_ : 0; }
    const void* ElementData(int32_t index) const override;
    int32_t Count() const override { return count_; }
    void Resize(int32_t count) override;

private:
    int32_t elementSize_;
    int32_t count_;
    std::unique_ptr<uint8_t[]> values_;
};

// Text and blob values: each element is its own counted block.
class PatchStorageVariableSize : public PatchStorageBase {
public:
    // Every element keeps room for at least `room` bytes: a value that
    // changes size within its element's room is copied in place (the DSP
    // side passes kDspValueRoom, so that values changing on the audio thread
    // allocate nothing up to that size).
    explicit PatchStorageVariableSize(int32_t count, int32_t room = 0);

    bool SetElement(const void* data, int32_t size, int32_t index) override;
    int32_t ElementSize(int32_t index) const override;
    const void* ElementData(int32_t index) const override;
    int32_t Count() const override { return static_cast<int32_t>(elements_.size()); }
    void Resize(int32_t count) override;

private:
    struct Element {
        int32_t size = 0;
        int32_t room = 0;
        std::unique_ptr<uint8_t[]> bytes;
    };
    std::vector<Element> elements_;
    int32_t room_ = 0;
};

// Typed raw-value blocks: malloc'd, freed by whoever receives them.
inline constexpr int32_t RawSize(float) { return 4; }
inline constexpr int32_t RawSize(int) { return 4; }
void* RawCopy(float value);
void* RawCopy(bool value);
void* RawCopy(int value);
void* RawCopy(short value);
// A pointer-sized value travels as its low 4 bytes.
void* RawCopy(intptr_t value);
