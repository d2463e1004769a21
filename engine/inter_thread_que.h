// Byte queues between the GUI thread and the audio thread.
//
// Every queue here has exactly one writing thread and one reading thread and
// takes no lock. The writer appends a whole message and publishes it with one
// Commit; the reader takes complete messages off and hands each one to a
// receiver by handle. A message that does not fit into the ring spills into
// an unbounded queue of 1024-byte blocks on the writer's side and moves into
// the ring as space frees; a message longer than the whole ring is gathered
// on the reader's side before it is delivered.
#pragma once

#include <atomic>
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
// ReadableCount, TransferTo. Reset only while neither side runs.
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
    // Reader thread: moves up to (message length - the target's readable
    // count) bytes of the contiguous readable run into the target.
    void TransferTo(InterThreadQueBase& target, int32_t message_length);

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

// An unbounded byte queue of 1024-byte blocks joined in a ring. Both of its
// sides are on one thread. A block is added only when the ring is full and is
// never freed before the queue is destroyed.
class MyLinkedBlockQue : public InterThreadQueBase {
public:
    static constexpr int32_t kBlockSize = 1024;

    MyLinkedBlockQue();
    ~MyLinkedBlockQue() override;

    void Write(int32_t count, const void* bytes) override;
    void Read(int32_t count, void* destination) override;
    void Commit() override {}
    bool IsEmpty() override;
    int32_t ReadableCount() override;
    void Reset() override;

    // Copies readable runs into the fifo (without committing) while the fifo
    // has room; returns whether this queue is now empty.
    bool MoveToFifo(lock_free_fifo& fifo);
    // Blocks in the ring (grows as the queue does; for tests and monitors).
    int32_t BlockCount() const { return static_cast<int32_t>(blocks_.size()); }

private:
    struct Block {
        Block* next = nullptr;
        uint8_t data[kBlockSize];
    };
    Block* NewBlock();
    int32_t ContiguousReadable() const;

    std::vector<std::unique_ptr<Block>> blocks_; // owns the blocks of the ring
    Block* read_block_ = nullptr;
    Block* write_block_ = nullptr;
    int32_t read_offset_ = 0;
    int32_t write_offset_ = 0;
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
// Writer thread: Write, Commit, QueueClient, PumpQueueClients.
// Reader thread: Read, DispatchQueueMessages.
// Writer side state: fifo mode, overflow queue, pending clients.
// Reader side state: reassembly queue, partial header.
class interThreadQue : public InterThreadQueBase {
public:
    // Waiting clients write only while more free bytes than this remain.
    static constexpr int32_t kClientReserve = 1000;

    explicit interThreadQue(int32_t capacity);
    ~interThreadQue() override;

    // Writer thread: into the fifo while it fits, else the rest of the bytes
    // and everything after them into the overflow queue.
    void Write(int32_t count, const void* bytes) override;
    // Reader thread: reads from the fifo.
    void Read(int32_t count, void* destination) override;
    // Writer thread: publishes the fifo; in overflow mode the bytes become
    // visible when PumpQueueClients moves them.
    void Commit() override;
    // [any] Nothing in the fifo or in the overflow queue.
    bool IsEmpty() override;
    // [any] Bytes in the fifo and in the overflow queue.
    int32_t ReadableCount() override;
    // Only while neither side runs: empties every queue and the client list.
    void Reset() override;

    // Writer thread: with `now` the client writes at once; else it joins the
    // pending list unless it is already there.
    void QueueClient(QueClient* client, bool now = false);
    // Writer thread: moves overflow bytes into the fifo, or lets the pending
    // clients write while more than kClientReserve bytes are free.
    void PumpQueueClients();
    // Reader thread: hands every complete message to the receiver.
    void DispatchQueueMessages(interThreadQueUser& receiver);

    // Any thread (monitors): true while writes go into the fifo.
    bool InFifoMode() const { return fifo_mode_.load(std::memory_order_relaxed); }
    lock_free_fifo& Fifo() { return fifo_; }
    const lock_free_fifo& Fifo() const { return fifo_; }

private:
    void Deliver(interThreadQueUser& receiver, InterThreadQueBase& source, const QueueMessageHeader& header);
    friend class QueClient;
    void Unlink(QueClient* client);
    void ReleaseClients();

    // Written by the writer; atomic so that monitors may read it.
    std::atomic<bool> fifo_mode_{true};
    lock_free_fifo fifo_;
    MyLinkedBlockQue overflow_;              // writer thread only
    std::atomic<int32_t> overflow_bytes_{0}; // written by the writer, read by any thread
    QueClient* first_client_ = nullptr;      // writer thread only
    QueClient* last_client_ = nullptr;       // writer thread only
    MyLinkedBlockQue reassembly_;            // reader thread only
    bool partial_ = false;                   // reader thread only
    QueueMessageHeader partial_header_;      // reader thread only
};
