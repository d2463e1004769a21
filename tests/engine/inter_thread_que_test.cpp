#include "engine/inter_thread_que.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/my_msg_que_stream.h"

namespace {

constexpr int32_t kHeader = 12;

struct Received {
    int32_t handle;
    int32_t id;
    std::vector<uint8_t> payload;
};

// Records every message. `read_limit` bytes of each payload are read (all
// when negative); handles listed in `unknown` are not taken.
struct Recorder : interThreadQueUser {
    std::vector<Received> messages;
    int32_t read_limit = -1;
    std::vector<int32_t> unknown;
    int32_t extra_read = 0; // bytes asked for beyond the payload
    std::vector<uint8_t> extra;

    bool OnQueueMessage(int32_t handle, int32_t id, my_input_stream& stream) override {
        for (int32_t h : unknown)
            if (h == handle)
                return false;
        auto& s = static_cast<my_msg_que_input_stream&>(stream);
        const int32_t length = s.Remaining();
        const int32_t n = read_limit < 0 ? length : std::min(read_limit, length);
        Received r{handle, id, std::vector<uint8_t>(static_cast<size_t>(n))};
        if (n > 0)
            stream.Read(r.payload.data(), n);
        if (extra_read > 0) {
            extra.assign(static_cast<size_t>(extra_read), 0xAA);
            stream.Read(extra.data(), extra_read);
        }
        messages.push_back(std::move(r));
        return true;
    }
};

std::vector<uint8_t> Pattern(int32_t length, int32_t seed) {
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    uint32_t x = 2463534242u + static_cast<uint32_t>(seed);
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return bytes;
}

void Send(InterThreadQueBase& q, int32_t handle, int32_t id, const std::vector<uint8_t>& payload) {
    my_msg_que_output_stream s(q, handle, id);
    s << static_cast<int32_t>(payload.size());
    s.Write(payload.data(), static_cast<int32_t>(payload.size()));
    s.Send();
}

// A client that writes one message with its own handle each time it is asked.
struct CountingClient : QueClient {
    int32_t handle;
    int32_t payload_size;
    int writes = 0;
    interThreadQue* requeue_into = nullptr; // asks again while it writes
    explicit CountingClient(int32_t h, int32_t size = 4) : handle(h), payload_size(size) {}
    void WriteMessage(my_output_stream& s) override {
        ++writes;
        s << handle << int32_t{0x74657374} << payload_size;
        std::vector<uint8_t> p(static_cast<size_t>(payload_size), static_cast<uint8_t>(handle));
        s.Write(p.data(), payload_size);
        if (requeue_into)
            requeue_into->QueueClient(this);
    }
};

} // namespace

TEST(LockFreeFifo, HoldsOneByteLessThanItsCapacityAndWraps) {
    lock_free_fifo fifo(10000);
    EXPECT_EQ(fifo.FreeSpace(), 9999);
    EXPECT_EQ(fifo.MaxMessage(), 9999);
    const auto first = Pattern(9999, 1);
    fifo.Write(9999, first.data());
    EXPECT_EQ(fifo.FreeSpace(), 0);
    EXPECT_EQ(fifo.ReadableCount(), 0) << "nothing is visible before the commit";
    fifo.Commit();
    EXPECT_EQ(fifo.ReadableCount(), 9999);

    std::vector<uint8_t> out(9999);
    fifo.Read(6000, out.data());
    EXPECT_EQ(fifo.FreeSpace(), 6000);
    // This write wraps at the end of the buffer.
    const auto second = Pattern(5000, 2);
    fifo.Write(5000, second.data());
    fifo.Commit();
    fifo.Read(3999, out.data() + 6000);
    EXPECT_EQ(out, first);
    std::vector<uint8_t> wrapped(5000);
    EXPECT_EQ(fifo.ReadableCount(), 5000);
    fifo.Read(5000, wrapped.data());
    EXPECT_EQ(wrapped, second);
    EXPECT_TRUE(fifo.IsEmpty());
}

// The chain hands the blocks its reader has left behind back to its writer:
// bursts of one size settle on a few blocks and allocate no more.
TEST(MyLinkedBlockQue, ReaderTakesPublishedBytesOnlyAndItsBlocksComeBack) {
    MyLinkedBlockQue q;
    EXPECT_EQ(q.BlockCount(), 1);
    const auto bytes = Pattern(5000, 4);
    q.Write(5000, bytes.data());
    EXPECT_EQ(q.ReadableCount(), 0) << "nothing is readable before Publish";
    EXPECT_FALSE(q.ReadByReader());
    q.Publish();
    EXPECT_EQ(q.ReadableCount(), 5000);
    EXPECT_EQ(q.BlockCount(), 5);
    std::vector<uint8_t> out(5000);
    q.Read(1024, out.data()); // exactly one block: the reader still stands in it
    q.Read(3976, out.data() + 1024);
    EXPECT_EQ(out, bytes);
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_TRUE(q.ReadByReader());
    for (int i = 0; i < 10; ++i) {
        const auto burst = Pattern(5000, 10 + i);
        q.Write(5000, burst.data());
        q.Publish();
        q.Read(5000, out.data());
        EXPECT_EQ(out, burst);
    }
    EXPECT_LE(q.BlockCount(), 7) << "blocks the reader left are written again";
}

// The reader stops at and around the end of a block while the writer fills
// further blocks (taking back, at each block it starts, those the reader has
// left), then reads on: a block stays the reader's until it has read past its
// end, since it still has to follow the block's link. A block taken back too
// early is written again and linked elsewhere, and the reader, following its
// link, reads another block's bytes.
TEST(MyLinkedBlockQue, ReaderStandingAtABlockEndKeepsItsBlockWhileTheWriterGoesOn) {
    constexpr int32_t kBlock = MyLinkedBlockQue::kBlockSize;
    const auto stream = Pattern(12 * kBlock, 5);
    for (int32_t stop : {kBlock - 1, kBlock, kBlock + 1, 2 * kBlock - 1, 2 * kBlock, 2 * kBlock + 1}) {
        for (int32_t ahead : {0, 1, 700}) {           // written beyond the stop before the reader stops
            for (int32_t more : {5000, 3500, 1500}) { // written while the reader stands there
                SCOPED_TRACE(testing::Message() << "reader stops at " << stop << ", " << ahead << " bytes ahead, then "
                                                << more << " more written");
                MyLinkedBlockQue q;
                int32_t written = 0;
                auto write = [&](int32_t n) {
                    // In pieces that end on both sides of block ends.
                    for (int32_t end = written + n; written < end;) {
                        const int32_t piece = std::min(end - written, 300);
                        q.Write(piece, stream.data() + written);
                        written += piece;
                    }
                    q.Publish();
                };
                write(stop + ahead);
                std::vector<uint8_t> first(static_cast<size_t>(stop));
                q.Read(stop, first.data());
                ASSERT_TRUE(std::equal(first.begin(), first.end(), stream.begin()));
                write(more);
                ASSERT_EQ(q.ReadableCount(), written - stop);
                // On in short reads, each checked before the next: a reader
                // sent down a wrong link must stop at the first wrong bytes,
                // before it runs off the end of that chain.
                for (int32_t at = stop; at < written; at += 100) {
                    const int32_t n = std::min(100, written - at);
                    std::vector<uint8_t> got(static_cast<size_t>(n));
                    q.Read(n, got.data());
                    ASSERT_TRUE(std::equal(got.begin(), got.end(), stream.begin() + at))
                        << "the bytes read from " << at << " on are not the bytes written there";
                }
                EXPECT_TRUE(q.IsEmpty());
                EXPECT_TRUE(q.ReadByReader());
            }
        }
    }
}

TEST(InterThreadQue, MessageOfExactlyTheFreeSpaceFitsOneByteMoreSpillsAndIsReadableAtOnce) {
    interThreadQue q(100);
    Recorder r;
    // First message of 20 bytes, read before the pump so that room exists.
    Send(q, 1, 0x61000000, Pattern(8, 1));
    // 12 + 67 = 79 bytes: exactly the free space left.
    Send(q, 2, 0x62000000, Pattern(67, 2));
    EXPECT_TRUE(q.InFifoMode());
    EXPECT_EQ(q.Fifo().FreeSpace(), 0);
    q.DispatchQueueMessages(r);
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[1].payload, Pattern(67, 2));

    interThreadQue spill(100);
    Recorder s;
    Send(spill, 1, 0x61000000, Pattern(8, 1));
    Send(spill, 2, 0x62000000, Pattern(68, 2)); // one byte more than fits
    EXPECT_FALSE(spill.InFifoMode());
    spill.DispatchQueueMessages(s);
    ASSERT_EQ(s.messages.size(), 2u) << "a committed message is readable without a pump";
    EXPECT_EQ(s.messages[1].handle, 2);
    EXPECT_EQ(s.messages[1].payload, Pattern(68, 2));
    // The chain is read: the next write goes into the fifo again.
    Send(spill, 3, 0x63000000, Pattern(5, 3));
    EXPECT_TRUE(spill.InFifoMode());
    spill.DispatchQueueMessages(s);
    ASSERT_EQ(s.messages.size(), 3u);
    EXPECT_EQ(s.messages[2].payload, Pattern(5, 3));
}

// A reader bounded by a stream position the writer took (WrittenCount)
// delivers the messages written before it and none after, whether they lie in
// the fifo or in the overflow chain; the rest come at an unbounded dispatch.
TEST(InterThreadQue, ADispatchBoundedByAWrittenCountStopsThere) {
    const struct {
        const char* name;
        int32_t firstLength;  // the messages before the bound
        int32_t secondLength; // the messages after it
    } cases[] = {
        {"all in the fifo", 10, 20},
        {"the bound inside the chain", 150, 30},
        {"the bound at the fifo's end", 20, 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        interThreadQue q(100);
        Recorder r;
        Send(q, 1, 0x61000000, Pattern(c.firstLength, 1));
        Send(q, 2, 0x62000000, Pattern(4, 2));
        const int64_t bound = q.WrittenCount();
        EXPECT_EQ(bound, 2 * kHeader + c.firstLength + 4);
        Send(q, 3, 0x63000000, Pattern(c.secondLength, 3));
        q.DispatchQueueMessages(r, bound);
        ASSERT_EQ(r.messages.size(), 2u);
        EXPECT_EQ(r.messages[0].payload, Pattern(c.firstLength, 1));
        EXPECT_EQ(r.messages[1].handle, 2);
        q.DispatchQueueMessages(r, bound);
        EXPECT_EQ(r.messages.size(), 2u) << "nothing beyond the bound";
        q.DispatchQueueMessages(r);
        ASSERT_EQ(r.messages.size(), 3u);
        EXPECT_EQ(r.messages[2].payload, Pattern(c.secondLength, 3));
    }
}

// Payloads around and far beyond the 10000-byte fifo, each followed by a
// short message, sent in different states of the fifo: all arrive whole and
// in order at the first dispatch after their commit, with no pump.
TEST(InterThreadQue, LongPayloadsArriveWholeAndInOrderAtTheNextDispatch) {
    for (int32_t lead : {0, 6000, 9980}) {
        for (int32_t length : {9987, 9988, 9998, 9999, 10000, 25000, 140000}) {
            SCOPED_TRACE(testing::Message() << "lead " << lead << ", length " << length);
            interThreadQue q(10000);
            Recorder r;
            if (lead > 0) { // the fifo's indexes stand elsewhere, and wrap
                Send(q, 6, 0x6C656164, Pattern(lead, 1));
                q.DispatchQueueMessages(r);
            }
            Send(q, 7, 0x6C6F6E67, Pattern(length, length));
            Send(q, 8, 0x6E657874, Pattern(3, 9));
            q.DispatchQueueMessages(r);
            ASSERT_EQ(r.messages.size(), lead > 0 ? 3u : 2u);
            const Received& longOne = r.messages[r.messages.size() - 2];
            EXPECT_EQ(longOne.handle, 7);
            EXPECT_EQ(longOne.id, 0x6C6F6E67);
            EXPECT_EQ(longOne.payload, Pattern(length, length));
            EXPECT_EQ(r.messages.back().handle, 8);
            EXPECT_EQ(r.messages.back().payload, Pattern(3, 9));
            EXPECT_TRUE(q.IsEmpty());
        }
    }
}

// The reader takes uneven parts of what is readable while the writer goes on
// writing: through the fifo, into the chain, back into the fifo once the
// chain is read. The bytes come out in the order they went in.
TEST(InterThreadQue, BytesKeepTheirOrderWhileTheReaderTakesPartOfAnOverflow) {
    interThreadQue q(256);
    const auto stream = Pattern(60000, 77);
    size_t written = 0;
    std::vector<uint8_t> read;
    bool sawOverflow = false, sawFifoAgain = false;
    uint32_t x = 99;
    auto next = [&x](uint32_t range) {
        x = x * 1103515245u + 12345u;
        return (x >> 8) % range;
    };
    while (read.size() < stream.size()) {
        if (written < stream.size()) {
            const auto n = std::min<size_t>(stream.size() - written, 1 + next(700));
            q.Write(static_cast<int32_t>(n), stream.data() + written);
            q.Commit();
            written += n;
            sawFifoAgain = sawFifoAgain || (sawOverflow && q.InFifoMode());
            sawOverflow = sawOverflow || !q.InFifoMode();
        }
        const int32_t readable = q.ReadableCount();
        // Now and then the reader takes all, so that the fifo takes writes again.
        const bool all = written == stream.size() || next(4) == 0;
        const int32_t n = all ? readable : static_cast<int32_t>(next(static_cast<uint32_t>(readable) + 1));
        const size_t at = read.size();
        read.resize(at + static_cast<size_t>(n));
        if (n > 0)
            q.Read(n, read.data() + at);
    }
    EXPECT_TRUE(sawOverflow);
    EXPECT_TRUE(sawFifoAgain);
    EXPECT_EQ(read, stream);
    EXPECT_TRUE(q.IsEmpty());
}

// A message whose first bytes went into the fifo and whose rest went into the
// chain, read in every order against the writer's steps: before any write of
// a message's parts, before and after each commit. The writer writes into the
// fifo again only once the reader has taken every byte of the chain,
// committed or not; a part written into the fifo while an earlier part still
// waits in the chain would overtake it.
TEST(InterThreadQue, MessageSplitBetweenFifoAndChainKeepsItsOrderWhateverTheReaderDoesMeanwhile) {
    struct Message {
        int32_t payload;
        std::vector<int32_t> writes; // the message's bytes, header first, in these parts
    };
    struct Case {
        const char* name;
        int32_t capacity;
        std::vector<Message> messages;
    };
    const Case cases[] = {
        {"a message spills while the one before it waits to be read",
         64,
         {{20, {32}}, {80, {8, 4, 30, 30, 20}}, {10, {12, 10}}}},
        {"a message longer than the ring", 64, {{30, {42}}, {150, {12, 60, 60, 30}}, {5, {8, 4, 5}}}},
        {"two messages spill one after the other", 64, {{50, {12, 50}}, {40, {12, 20, 20}}, {5, {17}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes of each message, and the writer's steps: a part of a
        // message (its index and where the part starts), or a commit (-1).
        std::vector<std::vector<uint8_t>> bytes;
        std::vector<std::pair<int32_t, int32_t>> steps;
        for (size_t k = 0; k < c.messages.size(); ++k) {
            const Message& m = c.messages[k];
            const int32_t header[3] = {static_cast<int32_t>(k + 1), 0x73706C74, m.payload};
            std::vector<uint8_t> b(kHeader);
            std::memcpy(b.data(), header, kHeader);
            const auto payload = Pattern(m.payload, static_cast<int32_t>(k));
            b.insert(b.end(), payload.begin(), payload.end());
            int32_t at = 0;
            for (int32_t part : m.writes) {
                steps.push_back({static_cast<int32_t>(k), at});
                at += part;
            }
            ASSERT_EQ(at, static_cast<int32_t>(b.size())) << "the parts of message " << k << " are not its bytes";
            steps.push_back({-1, 0});
            bytes.push_back(std::move(b));
        }
        const auto steps_count = static_cast<uint32_t>(steps.size());
        // Bit i of `reads`: the reader dispatches before step i (and, for
        // the last bit, after the last step).
        for (uint32_t reads = 0; reads < (1u << (steps_count + 1)); ++reads) {
            interThreadQue q(c.capacity);
            Recorder r;
            std::vector<int32_t> part(c.messages.size());
            for (uint32_t i = 0; i <= steps_count; ++i) {
                if (reads & (1u << i))
                    q.DispatchQueueMessages(r);
                if (i == steps_count)
                    break;
                const auto [k, at] = steps[i];
                if (k < 0) {
                    q.Commit();
                    q.PumpQueueClients();
                    continue;
                }
                const int32_t n = c.messages[static_cast<size_t>(k)].writes[static_cast<size_t>(part[k]++)];
                q.Write(n, bytes[static_cast<size_t>(k)].data() + at);
            }
            q.DispatchQueueMessages(r);
            ASSERT_EQ(r.messages.size(), c.messages.size()) << "reads before steps (bit mask) " << reads;
            for (size_t k = 0; k < c.messages.size(); ++k) {
                ASSERT_EQ(r.messages[k].handle, static_cast<int32_t>(k + 1)) << "reads " << reads;
                ASSERT_TRUE(r.messages[k].payload == Pattern(c.messages[k].payload, static_cast<int32_t>(k)))
                    << "message " << k + 1 << " came out in another order than it went in; reads before steps (bit "
                    << "mask) " << reads;
            }
            EXPECT_TRUE(q.IsEmpty());
            q.PumpQueueClients();
            EXPECT_TRUE(q.InFifoMode()) << "the chain is read: writes go into the fifo again";
        }
    }
}

TEST(InterThreadQue, HeaderBytesAreLittleEndianWithTheIdBackToFront) {
    lock_free_fifo fifo(64);
    {
        my_msg_que_output_stream s(fifo, -4, 0x6E6F7469); // "noti"
        s << int32_t{0};
        s.Send();
    }
    uint8_t bytes[12];
    fifo.Read(12, bytes);
    const uint8_t expected[12] = {0xFC, 0xFF, 0xFF, 0xFF, 'i', 't', 'o', 'n', 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, 12), 0);
}

// The dispatcher keeps the framing whatever the handler reads.
TEST(InterThreadQue, UnreadOrUnknownPayloadsNeverBreakTheFramingOfLaterMessages) {
    struct Case {
        const char* name;
        int32_t read_limit;
        bool unknown;
        int32_t extra_read;
    };
    const Case cases[] = {
        {"handler reads nothing", 0, false, 0},
        {"handler reads part", 5, false, 0},
        {"no object takes it", -1, true, 0},
        {"handler asks for more than the payload", -1, false, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        interThreadQue q(256);
        Recorder r;
        r.read_limit = c.read_limit;
        r.extra_read = c.extra_read;
        if (c.unknown)
            r.unknown = {1};
        Send(q, 1, 0x41414141, Pattern(40, 1));
        Send(q, 2, 0x42424242, Pattern(9, 2));
        q.DispatchQueueMessages(r);
        r.read_limit = -1;
        r.extra_read = 0;
        Send(q, 3, 0x43434343, Pattern(17, 3));
        q.DispatchQueueMessages(r);
        ASSERT_FALSE(r.messages.empty());
        const Received& last = r.messages.back();
        EXPECT_EQ(last.handle, 3);
        EXPECT_EQ(last.payload, Pattern(17, 3));
        const Received& second = r.messages[r.messages.size() - 2];
        EXPECT_EQ(second.handle, 2);
        EXPECT_EQ(second.id, 0x42424242);
        if (c.extra_read > 0) {
            EXPECT_EQ(r.extra, std::vector<uint8_t>(16, 0)) << "reads past the payload give zeros";
        }
        EXPECT_TRUE(q.IsEmpty());
    }
}

TEST(InterThreadQue, ClientQueuedThreeTimesWritesOnce) {
    interThreadQue q(4096);
    CountingClient a(1), b(2);
    q.QueueClient(&a);
    q.QueueClient(&b);
    q.QueueClient(&a);
    q.QueueClient(&a);
    q.PumpQueueClients();
    EXPECT_EQ(a.writes, 1);
    EXPECT_EQ(b.writes, 1);
    Recorder r;
    q.DispatchQueueMessages(r);
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[0].handle, 1);
    EXPECT_EQ(r.messages[1].handle, 2);
    q.PumpQueueClients();
    EXPECT_EQ(a.writes, 1) << "a pump without requests writes nothing";
}

TEST(InterThreadQue, PendingClientsWriteOnlyWhileMoreThanAThousandBytesAreFree) {
    for (int32_t free_bytes : {999, 1000, 1001, 1500}) {
        SCOPED_TRACE(free_bytes);
        interThreadQue q(2000);
        Send(q, 9, 1, Pattern(1999 - kHeader - free_bytes, 1));
        ASSERT_EQ(q.Fifo().FreeSpace(), free_bytes);
        // Each client message takes 16 bytes, so after a the second one
        // still finds more than 1000 free only from 1017 on.
        CountingClient a(1), b(2);
        q.QueueClient(&a);
        q.QueueClient(&b);
        q.PumpQueueClients();
        EXPECT_EQ(a.writes, free_bytes > 1000 ? 1 : 0);
        EXPECT_EQ(b.writes, free_bytes - 16 > 1000 ? 1 : 0);
        Recorder r;
        q.DispatchQueueMessages(r); // the reader frees the fifo
        q.PumpQueueClients();
        EXPECT_EQ(a.writes, 1);
        EXPECT_EQ(b.writes, 1);
        q.DispatchQueueMessages(r);
        ASSERT_EQ(r.messages.size(), 3u);
        EXPECT_EQ(r.messages[1].handle, 1);
        EXPECT_EQ(r.messages[2].handle, 2);
    }
}

// A host call's writes must all be readable when it returns: waiting clients
// write then whatever the room, behind what the call wrote, and in order.
TEST(InterThreadQue, WriteAllClientsWritesEveryWaitingClientWhateverTheRoom) {
    interThreadQue q(2000);
    Send(q, 9, 1, Pattern(1999 - kHeader - 500, 1)); // 500 bytes free
    CountingClient a(1, 700), b(2, 40), c(3, 4);
    q.QueueClient(&a);
    q.QueueClient(&b);
    q.QueueClient(&c);
    q.PumpQueueClients();
    EXPECT_EQ(a.writes, 0) << "a pump keeps the reserve";
    q.WriteAllClients();
    EXPECT_EQ(a.writes + b.writes + c.writes, 3);
    EXPECT_FALSE(a.IsQueued() || b.IsQueued() || c.IsQueued());
    Recorder r;
    q.DispatchQueueMessages(r);
    ASSERT_EQ(r.messages.size(), 4u);
    EXPECT_EQ(r.messages[1].handle, 1);
    EXPECT_EQ(r.messages[1].payload, std::vector<uint8_t>(700, 1));
    EXPECT_EQ(r.messages[2].handle, 2);
    EXPECT_EQ(r.messages[3].handle, 3);
    EXPECT_TRUE(q.IsEmpty());
}

TEST(InterThreadQue, ClientQueuingItselfDuringThePumpWaitsForTheNextPump) {
    interThreadQue q(4096);
    CountingClient a(1);
    a.requeue_into = &q;
    q.QueueClient(&a);
    q.PumpQueueClients();
    EXPECT_EQ(a.writes, 1);
    EXPECT_TRUE(a.IsQueued());
    a.requeue_into = nullptr;
    q.PumpQueueClients();
    EXPECT_EQ(a.writes, 2);
    EXPECT_FALSE(a.IsQueued());
}

TEST(InterThreadQue, ClientWritingAtOnceLeavesThePendingListIntact) {
    interThreadQue q(4096);
    CountingClient a(1), b(2), c(3);
    q.QueueClient(&a);
    q.QueueClient(&b);
    q.QueueClient(&c);
    q.QueueClient(&b, true); // writes now and leaves the list
    EXPECT_EQ(b.writes, 1);
    q.QueueClient(&b); // queued once more, behind c
    q.PumpQueueClients();
    EXPECT_EQ(a.writes, 1);
    EXPECT_EQ(b.writes, 2);
    EXPECT_EQ(c.writes, 1) << "the clients behind one that wrote at once are not lost";
    Recorder r;
    q.DispatchQueueMessages(r);
    ASSERT_EQ(r.messages.size(), 4u);
    EXPECT_EQ(r.messages[0].handle, 2);
    EXPECT_EQ(r.messages[1].handle, 1);
    EXPECT_EQ(r.messages[2].handle, 3);
    EXPECT_EQ(r.messages[3].handle, 2);
}

TEST(InterThreadQue, DestroyedClientLeavesThePendingList) {
    interThreadQue q(4096);
    CountingClient a(1), c(3);
    q.QueueClient(&a);
    {
        CountingClient b(2);
        q.QueueClient(&b);
    }
    q.QueueClient(&c);
    q.PumpQueueClients();
    EXPECT_EQ(a.writes, 1);
    EXPECT_EQ(c.writes, 1);
    Recorder r;
    q.DispatchQueueMessages(r);
    EXPECT_EQ(r.messages.size(), 2u);
}

TEST(InterThreadQue, ResetEmptiesEverythingAndReturnsToFifoMode) {
    interThreadQue q(64);
    CountingClient a(1);
    Send(q, 1, 1, Pattern(200, 1));
    q.QueueClient(&a);
    EXPECT_FALSE(q.InFifoMode());
    EXPECT_FALSE(q.IsEmpty());
    q.Reset();
    EXPECT_TRUE(q.InFifoMode());
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_FALSE(a.IsQueued());
    Recorder r;
    Send(q, 2, 2, Pattern(10, 2));
    q.PumpQueueClients();
    q.DispatchQueueMessages(r);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(a.writes, 0);
}

TEST(MessageStreams, StringsCarryTheirCountAndEveryCodeUnit) {
    interThreadQue q(256);
    const std::u16string text = std::u16string(u"a\0b\u00e9", 4);
    {
        my_msg_que_output_stream s(q, 5, 0x70726E74); // "prnt"
        s << int32_t{4 + 8};
        s.WriteString(text);
        s.Send();
    }
    struct Reader : interThreadQueUser {
        std::u16string got;
        std::u16string empty_after = u"x";
        bool OnQueueMessage(int32_t, int32_t, my_input_stream& s) override {
            got = s.ReadString();
            empty_after = s.ReadString(); // past the payload: count 0
            return true;
        }
    } reader;
    q.DispatchQueueMessages(reader);
    EXPECT_EQ(reader.got, text);
    EXPECT_EQ(reader.empty_after, u"");
}
