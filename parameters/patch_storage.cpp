/*
 * Holds one voice's parameter values as raw bytes, one element per program, in a packed array for
 * fixed-size types or in separate buffers for variable-size ones. SetElement reports whether the
 * bytes differ from the old ones but leaves the changed flags alone; callers set those through
 * SetChanged. Each Resize adjusts the flags along with the elements, and growing copies element 0
 * into every slot. Pointers from ElementData last only until the storage is resized or, for
 * variable sizes, an element outgrows its buffer. The RawCopy functions at the end are independent
 * of the storage classes.
 */
#include "parameters/patch_storage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Flags that survive the resize keep their state and added ones start as false. A negative count
// is treated as 0.
void PatchStorageBase::Resize(int32_t count) { changed_.resize(static_cast<size_t>(count < 0 ? 0 : count), false); }

void PatchStorageBase::SetChanged(int32_t index, bool changed) {
    if (index >= 0 && static_cast<size_t>(index) < changed_.size())
        changed_[static_cast<size_t>(index)] = changed;
}

// An index out of range reads as unchanged, matching SetChanged, which ignores such an index.
bool PatchStorageBase::IsChanged(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < changed_.size() && changed_[static_cast<size_t>(index)];
}

// ---- fixed-size elements ------------------------------------------------------------

PatchStorageFixedSize::PatchStorageFixedSize(int32_t count, int32_t elementSize)
    : elementSize_(elementSize < 0 ? 0 : elementSize), count_(count < 0 ? 0 : count) {
    PatchStorageBase::Resize(count_);
    // make_unique zeroes the array, so elements read as zero bytes until they are set.
    values_ = std::make_unique<uint8_t[]>(static_cast<size_t>(count_) * static_cast<size_t>(elementSize_));
}

// The size argument is ignored: data must point to at least elementSize_ bytes. False covers both
// a rejected call and an identical value. The comparison is bytewise, so 0.0f and -0.0f count as
// different.
bool PatchStorageFixedSize::SetElement(const void* data, int32_t /*size*/, int32_t index) {
    if (index < 0 || index >= count_ || data == nullptr)
        return false;
    uint8_t* element = values_.get() + static_cast<size_t>(index) * static_cast<size_t>(elementSize_);
    if (std::memcmp(element, data, static_cast<size_t>(elementSize_)) == 0)
        return false;
    std::memcpy(element, data, static_cast<size_t>(elementSize_));
    return true;
}

const void* PatchStorageFixedSize::ElementData(int32_t index) const {
    if (index < 0 || index >= count_)
        return nullptr;
    return values_.get() + static_cast<size_t>(index) * static_cast<size_t>(elementSize_);
}

void PatchStorageFixedSize::Resize(int32_t count) {
    if (count < 0)
        count = 0;
    PatchStorageBase::Resize(count);
    if (count == count_)
        return;
    const size_t size = static_cast<size_t>(elementSize_);
    auto values = std::make_unique<uint8_t[]>(static_cast<size_t>(count) * size);
    if (count < count_) {
        std::memcpy(values.get(), values_.get(), static_cast<size_t>(count) * size);
    } else if (count_ > 0) {
        // Growing overwrites every slot with element 0, not just the added ones: 7, 8 grown to
        // four elements becomes 7, 7, 7, 7. Shrinking keeps the leading elements as they are.
        for (int32_t i = 0; i < count; ++i)
            std::memcpy(values.get() + static_cast<size_t>(i) * size, values_.get(), size);
    }
    values_ = std::move(values);
    count_ = count;
}

// ---- variable-size elements ---------------------------------------------------------

PatchStorageVariableSize::PatchStorageVariableSize(int32_t count, int32_t room) : room_(room < 0 ? 0 : room) {
    PatchStorageBase::Resize(count);
    // Elements start without a buffer, so ElementData gives null and ElementSize 0 until the first
    // SetElement.
    elements_.resize(static_cast<size_t>(count < 0 ? 0 : count));
}

bool PatchStorageVariableSize::SetElement(const void* data, int32_t size, int32_t index) {
    if (index < 0 || index >= Count())
        return false;
    if (size < 0 || data == nullptr)
        size = 0;
    Element& e = elements_[static_cast<size_t>(index)];
    // This has to be worked out before the buffer is replaced or overwritten. A first write counts
    // as a change even when the value is empty, because no buffer exists yet.
    const bool changed =
        !e.bytes || e.size != size || (size > 0 && std::memcmp(e.bytes.get(), data, static_cast<size_t>(size)) != 0);
    if (!e.bytes || size > e.room) {
        // room_ is the smallest buffer handed out. With room_ 16, a 20-byte value gets room 20,
        // and a later 10-byte value reuses that buffer.
        e.room = std::max(size, room_);
        e.bytes = std::make_unique<uint8_t[]>(static_cast<size_t>(e.room));
    }
    // Within the element's room the bytes are copied in place, so a value
    // that changes on the audio thread allocates nothing.
    if (size > 0)
        std::memcpy(e.bytes.get(), data, static_cast<size_t>(size));
    e.size = size;
    return changed;
}

int32_t PatchStorageVariableSize::ElementSize(int32_t index) const {
    if (index < 0 || index >= Count())
        return 0;
    return elements_[static_cast<size_t>(index)].size;
}

const void* PatchStorageVariableSize::ElementData(int32_t index) const {
    if (index < 0 || index >= Count())
        return nullptr;
    return elements_[static_cast<size_t>(index)].bytes.get();
}

void PatchStorageVariableSize::Resize(int32_t count) {
    if (count < 0)
        count = 0;
    PatchStorageBase::Resize(count);
    if (count == Count())
        return;
    if (count < Count()) {
        elements_.resize(static_cast<size_t>(count));
        return;
    }
    // The new elements are built in a separate vector because first refers into elements_, which
    // must stay intact until each copy is made. Every element gets a buffer of its own.
    std::vector<Element> elements(static_cast<size_t>(count));
    if (!elements_.empty()) {
        const Element& first = elements_[0];
        for (Element& e : elements) {
            e.size = first.size;
            if (first.bytes) {
                e.room = std::max(first.size, room_);
                e.bytes = std::make_unique<uint8_t[]>(static_cast<size_t>(e.room));
                if (first.size > 0)
                    std::memcpy(e.bytes.get(), first.bytes.get(), static_cast<size_t>(first.size));
            }
        }
    }
    elements_ = std::move(elements);
}

// ---- typed raw values ---------------------------------------------------------------

namespace {
// The block comes from malloc, so it must be released with free, not delete. Its length is
// sizeof(T), which the caller has to know because only the pointer is returned.
template <typename T>
void* CopyToHeap(const T& value) {
    void* block = std::malloc(sizeof(T));
    std::memcpy(block, &value, sizeof(T));
    return block;
}
} // namespace

void* RawCopy(float value) { return CopyToHeap(value); }
void* RawCopy(bool value) { return CopyToHeap(value); }
void* RawCopy(int value) { return CopyToHeap(value); }
void* RawCopy(short value) { return CopyToHeap(value); }
// Narrowed to 32 bits so that the block is 4 bytes long on 64-bit builds too.
void* RawCopy(intptr_t value) { return CopyToHeap(static_cast<int32_t>(value)); }
