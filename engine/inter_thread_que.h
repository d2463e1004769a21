// Byte queues between the GUI thread and the audio thread.
//
// Every queue here has exactly one writing thread and one reading thread and
// takes no lock. The writer appends a whole message and publishes it with one
// Commit; the reader takes complete messages off and hands each one to a
// receiver by handle. A message that does not fit into the ring goes on in
// an unbounded chain of 1024-byte blocks that the reader reads directly, so
// every committed message is readable at once, whatever its size.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

class my_input_stream;
class my_output_stream;

// The start of every queue message, followed by the payload; all fields are
// little-endian int32.
struct QueueMessageHeader {
    int32_t handle = 0; // the receiving object's handle (-4 is the application or the master)
    int32_t id = 0;     // four-character message id, first character in the high byte
    int32_t length = 0; // payload bytes that follow
};
static_assert(sizeof(QueueMessageHeader) == 12);

// The byte-queue interface.
class InterThreadQueBase {
public:
    virtual ~InterThreadQueBase() = default;
    virtual void Write(int32_t count, const void* bytes) = 0;
    virtual void Read(int32_t count, void* destination) = 0;
    virtual void Commit() = 0;
    virtual bool IsEmpty() = 0;
    virtual int32_t ReadableCount() = 0;
    virtual void Reset() = 0;
};

// A ring of `capacity` bytes holding at most capacity - 1 of them.
// Writer thread: Write, Commit, FreeSpace. Reader thread: Read, IsEmpty,
// ReadableCount. Reset only while neither side runs.
// The writer publishes the committed index with a release store after the
// bytes it covers; the reader publishes its read index the same way, so the
// writer never reuses bytes that are still being read.
class lock_free_fifo : public InterThreadQueBase {
public:
    explicit lock_free_fifo(int32_t capacity);

    // Writer thread: copies at the private write index; the caller makes sure
    // the bytes fit (FreeSpace).
    void Write(int32_t count, const void* bytes) override;
    // Reader thread: the caller makes sure the bytes are readable.
    void Read(int32_t count, void* destination) override;
    // Writer thread: makes everything written so far visible to the reader.
    void Commit() override;
    // Reader thread.
    bool IsEmpty() override;
    // Reader thread: committed bytes not yet read.
    int32_t ReadableCount() override;
    void Reset() override;

    // Writer thread: bytes that can still be written.
    int32_t FreeSpace() const;
    int32_t MaxMessage() const { return capacity_ - 1; }
    int32_t Capacity() const { return capacity_; }

private:
    int32_t Wrap(int32_t index) const { return index >= capacity_ ? index - capacity_ : index; }

    const int32_t capacity_;
    std::unique_ptr<uint8_t[]> buffer_;
    // Written by the reader, read by the writer (FreeSpace).
    std::atomic<int32_t> read_index_{0};
    // Written and read by the writer only; atomic so that a monitor on the
    // other thread may look at the free space without a data race.
    std::atomic<int32_t> write_index_{0};
    // Written by the writer (Commit), read by the reader.
    std::atomic<int32_t> committed_index_{0};
};

// An unbounded byte queue of 1024-byte blocks in a chain, with one writing
// and one reading thread and no lock. The writer appends bytes and makes
// them readable with Publish (a release store of its byte count); the reader
// takes them in order and tells the writer how far it got (a release store
// of its own count). Blocks the reader has left behind go back to the writer,
// which keeps them for its next writes: the writer allocates a block only
// when no spare one is left, the reader never allocates, and no block is
// freed before the queue is destroyed.
class MyLinkedBlockQue : public InterThreadQueBase {
public:
    static constexpr int32_t kBlockSize = 1024;

    MyLinkedBlockQue();
    ~MyLinkedBlockQue() override;

    // Writer thread: appends the bytes (readable after Publish).
    void Write(int32_t count, const void* bytes) override;
    // Writer thread: everything written so far becomes readable.
    void Publish();
    void Commit() override { Publish(); }
    // Writer thread: the reader has taken every byte written, published or not.
    bool ReadByReader() const;

    // Reader thread: the caller makes sure the bytes are readable.
    void Read(int32_t count, void* destination) override;
    // Reader thread: nothing published is left to read.
    bool IsEmpty() override { return ReadableCount() == 0; }
    // Reader thread (and monitors): published bytes not read yet.
    int32_t ReadableCount() override;
    // Only while neither side runs: drops every byte written.
    void Reset() override;

    // Blocks the queue owns, in the chain and spare (for tests and monitors;
    // writer thread).
    int32_t BlockCount() const { return blockCount_; }

private:
    struct Block {
        // Set by the writer before the bytes that continue here are
        // published; read by the reader once it has taken this block whole.
        std::atomic<Block*> next{nullptr};
        uint8_t data[kBlockSize];
    };
    // Writer thread: a spare block, or a new one.
    Block* TakeBlock();
    // Writer thread: the blocks the reader has moved past become spare.
    void Reclaim();

    // Writer thread only.
    Block* writeBlock_ = nullptr;
    int32_t writeOffset_ = 0;
    int64_t written_ = 0;     // bytes written in all
    Block* oldest_ = nullptr; // the first block of the chain not yet reclaimed
    int64_t oldestStart_ = 0; // the stream position of its first byte
    Block* spare_ = nullptr;  // reclaimed blocks, linked through next
    int32_t blockCount_ = 0;
    // Written by the writer (Publish), read by the reader.
    std::atomic<int64_t> published_{0};
    // Reader thread only.
    Block* readBlock_ = nullptr;
    int32_t readOffset_ = 0;
    // Written by the reader after it is done with the bytes, read by the
    // writer (Reclaim, ReadByReader).
    std::atomic<int64_t> consumed_{0};
};

// An object that writes its message only when its queue asks for it (when
// the writer side pumps the queue), so that it is in a queue's pending list
// at most once however often it asks.
class interThreadQue;

class QueClient {
public:
    // A client destroyed while it waits leaves its queue's pending list, so
    // the queue never calls an object that is gone. Runs on the thread that
    // destroys the client, which must not race the queue's writer (modules
    // and parameters are destroyed while the engine is stopped).
    virtual ~QueClient();
    // Writer thread of the queue: writes one whole message (header and payload).
    virtual void WriteMessage(my_output_stream& stream) = 0;
    bool IsQueued() const { return que_queued_; }

private:
    friend class interThreadQue;
    QueClient* que_next_ = nullptr;
    interThreadQue* que_owner_ = nullptr; // the queue whose list holds this client
    bool que_queued_ = false;
};

// Receiver of delivered messages.
class interThreadQueUser {
public:
    virtual ~interThreadQueUser() = default;
    // Reader thread of the queue: handles the message addressed to `handle`;
    // returns whether an object took it. Whatever part of the payload the
    // handler leaves unread is skipped by the dispatcher.
    virtual bool OnQueueMessage(int32_t handle, int32_t message_id, my_input_stream& stream) = 0;
};

// The single-writer, single-reader message queue.
//
// The bytes the reader sees are the fifo's unread bytes followed by the
// overflow chain's. The writer writes into the fifo while the chain holds
// nothing unread; a write that does not fit fills the fifo and goes on in the
// chain, and so does every write after it until the reader has taken the
// whole chain. So the fifo never receives a byte while the chain holds an
// earlier one, and the reader, taking the fifo's bytes first, reads them in
// the order they were written. Commit publishes the fifo, then the chain: a
// committed message is whole and readable at once, whatever its size, with
// no pump in between, and the reader never waits or allocates for it.
//
// Writer thread: Write, Commit, QueueClient, PumpQueueClients, WriteAllClients.
// Reader thread: Read, DispatchQueueMessages.
// Writer side state: fifo mode, pending clients (and the chain's writing end).
// Reader side state: partial header (and the chain's reading end).
class interThreadQue : public InterThreadQueBase {
public:
    // Waiting clients write only while more free bytes than this remain.
    static constexpr int32_t kClientReserve = 1000;

    explicit interThreadQue(int32_t capacity);
    ~interThreadQue() override;

    // Writer thread: into the fifo while it fits and the chain is read, else
    // the rest of the bytes and everything after them into the chain.
    void Write(int32_t count, const void* bytes) override;
    // Reader thread: the fifo's bytes first, then the chain's.
    void Read(int32_t count, void* destination) override;
    // Writer thread: publishes the fifo, then the chain.
    void Commit() override;
    // Reader thread (and monitors): nothing committed is left to read.
    bool IsEmpty() override;
    // Reader thread (and monitors): committed bytes not read yet.
    int32_t ReadableCount() override;
    // Only while neither side runs: empties every queue and the client list.
    void Reset() override;

    // Writer thread: with `now` the client writes at once; else it joins the
    // pending list unless it is already there.
    void QueueClient(QueClient* client, bool now = false);
    // Writer thread: lets the pending clients write while the fifo is not
    // overflowing and more than kClientReserve bytes are free.
    void PumpQueueClients();
    // Writer thread: every pending client writes now, whatever the room
    // (what does not fit goes into the chain), and all of it is committed.
    void WriteAllClients();
    // Writer thread: bytes written since the queue was made, committed or
    // not; a position in the stream of bytes that DispatchQueueMessages
    // takes as its bound.
    int64_t WrittenCount() const { return written_; }
    // Reader thread: hands every complete message that begins before the
    // stream position `upTo` (a WrittenCount the writer made known after
    // committing what lies before it) to the receiver; by default every
    // complete message.
    void DispatchQueueMessages(interThreadQueUser& receiver, int64_t upTo = INT64_MAX);

    // Any thread (monitors): true while writes go into the fifo.
    bool InFifoMode() const { return fifo_mode_.load(std::memory_order_relaxed); }
    lock_free_fifo& Fifo() { return fifo_; }
    const lock_free_fifo& Fifo() const { return fifo_; }
    // Writer thread (tests and monitors): blocks the overflow chain owns.
    int32_t OverflowBlockCount() const { return overflow_.BlockCount(); }

private:
    void Deliver(interThreadQueUser& receiver, const QueueMessageHeader& header);
    // Writer thread: back to fifo mode once the reader has taken the chain.
    void LeaveOverflowWhenRead();
    void WriteClient(QueClient* client);
    friend class QueClient;
    void Unlink(QueClient* client);
    void ReleaseClients();

    // Written by the writer; atomic so that monitors may read it.
    std::atomic<bool> fifo_mode_{true};
    lock_free_fifo fifo_;
    MyLinkedBlockQue overflow_;
    QueClient* first_client_ = nullptr; // writer thread only
    QueClient* last_client_ = nullptr;  // writer thread only
    int64_t written_ = 0;               // writer thread only (WrittenCount)
    int64_t read_ = 0;                  // reader thread only: bytes read since made
    bool partial_ = false;              // reader thread only
    QueueMessageHeader partial_header_; // reader thread only
};
