#include "engine/midi_ring_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Message {
    int32_t time = 0;
    std::vector<uint8_t> bytes;
    int32_t firstCount = 0;
    int32_t secondCount = 0;
};

Message Take(MidiRingBuffer& ring) {
    Message m;
    const uint8_t* first = nullptr;
    const uint8_t* second = nullptr;
    ring.Read(m.time, first, m.firstCount, second, m.secondCount);
    m.bytes.assign(first, first + m.firstCount);
    if (m.secondCount > 0)
        m.bytes.insert(m.bytes.end(), second, second + m.secondCount);
    return m;
}

std::vector<uint8_t> Bytes(int n, uint8_t start) {
    std::vector<uint8_t> v;
    v.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v.push_back(static_cast<uint8_t>(start + i));
    return v;
}

} // namespace

TEST(MidiRingBuffer, EmptyRingReadsNothing) {
    MidiRingBuffer ring(1024);
    EXPECT_EQ(ring.PeekTime(), 0);
    const Message m = Take(ring);
    EXPECT_EQ(m.time, 0);
    EXPECT_EQ(m.firstCount + m.secondCount, 0);
}

// Items are padded to the next multiple of 4 (4 bytes when aligned): after a
// 4-byte and a 5-byte message (16 bytes each) a 20-byte message starts at 32
// and, in a 48-byte ring, wraps after 8 of its bytes.
TEST(MidiRingBuffer, PaddingAndWrappedMessagesComeBackAsTwoRuns) {
    MidiRingBuffer ring(48);
    ASSERT_TRUE(ring.Write(10, Bytes(4, 1).data(), 4));
    ASSERT_TRUE(ring.Write(11, Bytes(5, 1).data(), 5));
    EXPECT_EQ(ring.PeekTime(), 10);
    EXPECT_EQ(Take(ring).bytes, Bytes(4, 1));
    EXPECT_EQ(Take(ring).bytes, Bytes(5, 1));
    ASSERT_TRUE(ring.Write(12, Bytes(20, 50).data(), 20));
    const Message m = Take(ring);
    EXPECT_EQ(m.time, 12);
    EXPECT_EQ(m.firstCount, 8);
    EXPECT_EQ(m.secondCount, 12);
    EXPECT_EQ(m.bytes, Bytes(20, 50));
    EXPECT_TRUE(ring.IsEmpty());
    // Round and round, in order.
    for (int k = 0; k < 50; ++k) {
        ASSERT_TRUE(ring.Write(100 + k, Bytes(k % 7 + 1, static_cast<uint8_t>(k)).data(), k % 7 + 1));
        const Message r = Take(ring);
        EXPECT_EQ(r.time, 100 + k);
        EXPECT_EQ(r.bytes, Bytes(k % 7 + 1, static_cast<uint8_t>(k)));
    }
}

// A message that does not fit is dropped and unread messages stay intact.
TEST(MidiRingBuffer, FullRingDropsTheNewMessageAndKeepsTheOld) {
    MidiRingBuffer ring(64);
    int written = 0;
    while (ring.Write(written, Bytes(3, static_cast<uint8_t>(written)).data(), 3))
        ++written;
    // 3-byte messages take 12 bytes: five fit in 64, a sixth would make the
    // ring read as empty.
    EXPECT_EQ(written, 5);
    EXPECT_FALSE(ring.Write(99, Bytes(40, 0).data(), 40));
    for (int k = 0; k < written; ++k) {
        const Message m = Take(ring);
        EXPECT_EQ(m.time, k);
        EXPECT_EQ(m.bytes, Bytes(3, static_cast<uint8_t>(k)));
    }
    EXPECT_TRUE(ring.IsEmpty());
    EXPECT_FALSE(ring.Write(1, Bytes(60, 0).data(), 60)) << "longer than the ring";
    EXPECT_TRUE(ring.IsEmpty());
}
