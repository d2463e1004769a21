/*
 * Queues time-stamped messages of varying length in a fixed ring and hands back the oldest as
 * pointers into the buffer, not as a copy. Write and Read step a local position and move the
 * member only at the end, so a refused Write changes nothing. Equal positions mean empty, so the
 * ring is never filled completely.
 */
#include "engine/midi_ring_buffer.h"

#include <algorithm>
#include <cstring>

MidiRingBuffer::MidiRingBuffer(int32_t size)
    : buffer(new uint8_t[static_cast<size_t>(std::max((size + 3) & ~3, 16))]()),
      capacity(std::max((size + 3) & ~3, 16)) {}

MidiRingBuffer::~MidiRingBuffer() = default;

int32_t MidiRingBuffer::Used() const {
    const int32_t used = writePos - readPos;
    return used < 0 ? used + capacity : used;
}

// Words sit on 4-byte boundaries of a buffer whose size is a multiple of 4,
// so a word never straddles the end.
void MidiRingBuffer::PutWord(int32_t& pos, int32_t value) {
    std::memcpy(buffer.get() + pos, &value, 4);
    pos += 4;
    if (pos == capacity)
        pos = 0;
}

int32_t MidiRingBuffer::GetWord(int32_t& pos) const {
    int32_t value;
    std::memcpy(&value, buffer.get() + pos, 4);
    pos += 4;
    if (pos == capacity)
        pos = 0;
    return value;
}

bool MidiRingBuffer::Write(int32_t time, const void* bytes, int32_t count) {
    if (count < 0)
        return false;
    // The write position must never catch up with the read position, which
    // would read as an empty ring.
    if (Used() + ItemSize(count) >= capacity)
        return false;
    int32_t pos = writePos;
    PutWord(pos, time);
    PutWord(pos, count);
    const auto* source = static_cast<const uint8_t*>(bytes);
    // With capacity 32 and pos 28, 6 bytes go as 4 at the end and 2 at the start.
    const int32_t first = std::min(count, capacity - pos);
    std::memcpy(buffer.get() + pos, source, static_cast<size_t>(first));
    std::memcpy(buffer.get(), source + first, static_cast<size_t>(count - first));
    // A count that is already a multiple of 4 still gets 4 bytes of padding, as in ItemSize: 3
    // bytes advance by 4, but 4 by 8. Read must step the same way to find the next item.
    pos = (pos + count + (4 - (count % 4))) % capacity;
    writePos = pos;
    return true;
}

int32_t MidiRingBuffer::PeekTime() const {
    if (IsEmpty())
        return 0;
    // A local copy, so that GetWord's advance leaves the message queued.
    int32_t pos = readPos;
    return GetWord(pos);
}

void MidiRingBuffer::Read(int32_t& time, const uint8_t*& first, int32_t& firstCount, const uint8_t*& second,
                          int32_t& secondCount) {
    first = second = nullptr;
    firstCount = secondCount = 0;
    time = 0;
    if (IsEmpty())
        return;
    int32_t pos = readPos;
    time = GetWord(pos);
    const int32_t count = GetWord(pos);
    first = buffer.get() + pos;
    firstCount = std::min(count, capacity - pos);
    if (firstCount < count) {
        second = buffer.get();
        secondCount = count - firstCount;
    }
    readPos = (pos + count + (4 - (count % 4))) % capacity;
}
