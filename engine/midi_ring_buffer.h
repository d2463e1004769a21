// A byte ring of time-stamped MIDI messages that one module queues for itself.
#pragma once

#include <cstdint>
#include <memory>

// Each item starts on a 4-byte boundary: int32 time, int32 length n, the n
// bytes (continuing at the start of the buffer when they reach its end), then
// 4 - (n mod 4) bytes of padding. The ring belongs to one module, and all of
// its operations run on that module's thread.
class MidiRingBuffer {
public:
    // The capacity is rounded up to a multiple of 4 bytes.
    explicit MidiRingBuffer(int32_t capacity);
    ~MidiRingBuffer();
    MidiRingBuffer(const MidiRingBuffer&) = delete;
    MidiRingBuffer& operator=(const MidiRingBuffer&) = delete;

    // Appends one message. A message that does not fit is dropped (false):
    // unread messages are never overwritten.
    bool Write(int32_t time, const void* bytes, int32_t count);
    // The time of the oldest message; 0 when the ring is empty.
    int32_t PeekTime() const;
    // Takes the oldest message: its bytes as one run, or as two runs when they
    // wrap (the first up to the end of the buffer, the second from its start).
    // The runs stay valid until the next Write. When empty: time 0, counts 0.
    void Read(int32_t& time, const uint8_t*& first, int32_t& firstCount, const uint8_t*& second, int32_t& secondCount);
    bool IsEmpty() const { return readPos == writePos; }
    // Bytes that one message of `count` bytes takes in the ring.
    static int32_t ItemSize(int32_t count) { return 8 + count + (4 - (count % 4)); }

private:
    int32_t Used() const;
    void PutWord(int32_t& pos, int32_t value);
    int32_t GetWord(int32_t& pos) const;

    std::unique_ptr<uint8_t[]> buffer;
    int32_t readPos = 0;
    int32_t writePos = 0;
    int32_t capacity;
};
