#include "engine/inter_thread_que.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/my_msg_que_stream.h"

static_assert(std::endian::native == std::endian::little, "queue messages are little-endian and copied as they stand");

// ---------------------------------------------------------------- lock_free_fifo

lock_free_fifo::lock_free_fifo(int32_t capacity)
    : capacity_(std::max(capacity, 2)), buffer_(new uint8_t[static_cast<size_t>(capacity_)]) {}

void lock_free_fifo::Write(int32_t count, const void* bytes) {
    const int32_t index = write_index_.load(std::memory_order_relaxed);
    const int32_t first = std::min(count, capacity_ - index);
    const auto* source = static_cast<const uint8_t*>(bytes);
    std::memcpy(buffer_.get() + index, source, static_cast<size_t>(first));
    std::memcpy(buffer_.get(), source + first, static_cast<size_t>(count - first));
    write_index_.store(Wrap(index + count), std::memory_order_relaxed);
}

void lock_free_fifo::Read(int32_t count, void* destination) {
    const int32_t index = read_index_.load(std::memory_order_relaxed);
    const int32_t first = std::min(count, capacity_ - index);
    auto* target = static_cast<uint8_t*>(destination);
    std::memcpy(target, buffer_.get() + index, static_cast<size_t>(first));
    std::memcpy(target + first, buffer_.get(), static_cast<size_t>(count - first));
    // Release: the writer may reuse these bytes only after they were copied.
    read_index_.store(Wrap(index + count), std::memory_order_release);
}

void lock_free_fifo::Commit() {
    // Release: the bytes become visible no later than the index that covers them.
    committed_index_.store(write_index_.load(std::memory_order_relaxed), std::memory_order_release);
}

bool lock_free_fifo::IsEmpty() {
    return read_index_.load(std::memory_order_relaxed) == committed_index_.load(std::memory_order_acquire);
}

int32_t lock_free_fifo::ReadableCount() {
    int32_t count = committed_index_.load(std::memory_order_acquire) - read_index_.load(std::memory_order_relaxed);
    if (count < 0)
        count += capacity_;
    return count;
}

void lock_free_fifo::Reset() {
    read_index_.store(0, std::memory_order_relaxed);
    write_index_.store(0, std::memory_order_relaxed);
    committed_index_.store(0, std::memory_order_release);
}

int32_t lock_free_fifo::FreeSpace() const {
    int32_t space = read_index_.load(std::memory_order_acquire) - write_index_.load(std::memory_order_relaxed);
    if (space <= 0)
        space += capacity_;
    return space - 1;
}

// ---------------------------------------------------------------- MyLinkedBlockQue

MyLinkedBlockQue::MyLinkedBlockQue() { writeBlock_ = oldest_ = readBlock_ = TakeBlock(); }

MyLinkedBlockQue::~MyLinkedBlockQue() {
    for (Block* list : {oldest_, spare_}) {
        for (Block* b = list; b != nullptr;) {
            Block* next = b->next.load(std::memory_order_relaxed);
            delete b;
            b = next;
        }
    }
}

MyLinkedBlockQue::Block* MyLinkedBlockQue::TakeBlock() {
    Block* b = spare_;
    if (b != nullptr) {
        spare_ = b->next.load(std::memory_order_relaxed);
    } else {
        b = new Block;
        ++blockCount_;
    }
    b->next.store(nullptr, std::memory_order_relaxed);
    return b;
}

void MyLinkedBlockQue::Reclaim() {
    // A block stays the reader's until it has read a byte past its end: only
    // then has it followed the block's link for the last time.
    const int64_t consumed = consumed_.load(std::memory_order_acquire);
    while (oldest_ != writeBlock_ && oldestStart_ + kBlockSize < consumed) {
        Block* done = oldest_;
        oldest_ = done->next.load(std::memory_order_relaxed);
        oldestStart_ += kBlockSize;
        done->next.store(spare_, std::memory_order_relaxed);
        spare_ = done;
    }
}

void MyLinkedBlockQue::Write(int32_t count, const void* bytes) {
    const auto* source = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        if (writeOffset_ == kBlockSize) {
            Reclaim();
            Block* next = TakeBlock();
            // The reader follows the link only for bytes published after it.
            writeBlock_->next.store(next, std::memory_order_relaxed);
            writeBlock_ = next;
            writeOffset_ = 0;
        }
        const int32_t n = std::min(count, kBlockSize - writeOffset_);
        std::memcpy(writeBlock_->data + writeOffset_, source, static_cast<size_t>(n));
        source += n;
        count -= n;
        writeOffset_ += n;
        written_ += n;
    }
}

void MyLinkedBlockQue::Publish() {
    // Release: the bytes and the links that lead to them become visible no
    // later than the count that covers them.
    published_.store(written_, std::memory_order_release);
}

bool MyLinkedBlockQue::ReadByReader() const { return consumed_.load(std::memory_order_acquire) == written_; }

void MyLinkedBlockQue::Read(int32_t count, void* destination) {
    // The caller has read the published count (acquire) that covers these
    // bytes and the links to their blocks.
    auto* target = static_cast<uint8_t*>(destination);
    int32_t done = 0;
    while (done < count) {
        if (readOffset_ == kBlockSize) {
            readBlock_ = readBlock_->next.load(std::memory_order_relaxed);
            readOffset_ = 0;
        }
        const int32_t n = std::min(count - done, kBlockSize - readOffset_);
        std::memcpy(target + done, readBlock_->data + readOffset_, static_cast<size_t>(n));
        done += n;
        readOffset_ += n;
    }
    // Release: the writer reuses a block only after its bytes were copied.
    consumed_.store(consumed_.load(std::memory_order_relaxed) + count, std::memory_order_release);
}

int32_t MyLinkedBlockQue::ReadableCount() {
    const int64_t published = published_.load(std::memory_order_acquire);
    return static_cast<int32_t>(published - consumed_.load(std::memory_order_relaxed));
}

void MyLinkedBlockQue::Reset() {
    published_.store(written_, std::memory_order_relaxed);
    consumed_.store(written_, std::memory_order_relaxed);
    readBlock_ = writeBlock_;
    readOffset_ = writeOffset_;
    Reclaim();
}

// ---------------------------------------------------------------- interThreadQue

QueClient::~QueClient() {
    if (que_queued_ && que_owner_ != nullptr)
        que_owner_->Unlink(this);
}

interThreadQue::interThreadQue(int32_t capacity) : fifo_(capacity) {}

interThreadQue::~interThreadQue() { ReleaseClients(); }

void interThreadQue::ReleaseClients() {
    for (QueClient* c = first_client_; c != nullptr;) {
        QueClient* next = c->que_next_;
        c->que_next_ = nullptr;
        c->que_owner_ = nullptr;
        c->que_queued_ = false;
        c = next;
    }
    first_client_ = last_client_ = nullptr;
}

void interThreadQue::LeaveOverflowWhenRead() {
    // Every chain byte, published or not, is read: the fifo's bytes are the
    // only unread ones, so what is written next may go behind them.
    if (!fifo_mode_.load(std::memory_order_relaxed) && overflow_.ReadByReader())
        fifo_mode_.store(true, std::memory_order_relaxed);
}

void interThreadQue::Write(int32_t count, const void* bytes) {
    if (count <= 0)
        return;
    written_ += count;
    const auto* source = static_cast<const uint8_t*>(bytes);
    LeaveOverflowWhenRead();
    if (fifo_mode_.load(std::memory_order_relaxed)) {
        const int32_t space = fifo_.FreeSpace();
        if (space >= count) {
            fifo_.Write(count, source);
            return;
        }
        // The first bytes fill the fifo; the rest of this message and every
        // write after it go into the chain until the reader has taken it.
        fifo_.Write(space, source);
        source += space;
        count -= space;
        fifo_mode_.store(false, std::memory_order_relaxed);
    }
    overflow_.Write(count, source);
}

void interThreadQue::Read(int32_t count, void* destination) {
    // The fifo holds bytes only ahead of the chain's (see the class comment).
    auto* target = static_cast<uint8_t*>(destination);
    read_ += count;
    const int32_t fromFifo = std::min(count, fifo_.ReadableCount());
    if (fromFifo > 0)
        fifo_.Read(fromFifo, target);
    if (count > fromFifo)
        overflow_.Read(count - fromFifo, target + fromFifo);
}

void interThreadQue::Commit() {
    // The fifo first: a reader that sees the chain's new bytes sees every
    // fifo byte written before them.
    fifo_.Commit();
    overflow_.Publish();
}

bool interThreadQue::IsEmpty() { return ReadableCount() == 0; }

int32_t interThreadQue::ReadableCount() {
    // The chain first: fifo bytes committed after this look are bytes the
    // writer put there once the chain was read, so they follow whatever the
    // chain held.
    const int32_t chained = overflow_.ReadableCount();
    return fifo_.ReadableCount() + chained;
}

void interThreadQue::Reset() {
    fifo_.Reset();
    overflow_.Reset();
    fifo_mode_.store(true, std::memory_order_relaxed);
    read_ = written_;
    partial_ = false;
    partial_header_ = {};
    ReleaseClients();
}

void interThreadQue::Unlink(QueClient* client) {
    QueClient* previous = nullptr;
    for (QueClient* c = first_client_; c != nullptr; previous = c, c = c->que_next_) {
        if (c != client)
            continue;
        (previous ? previous->que_next_ : first_client_) = c->que_next_;
        if (last_client_ == c)
            last_client_ = previous;
        c->que_next_ = nullptr;
        c->que_owner_ = nullptr;
        c->que_queued_ = false;
        return;
    }
}

void interThreadQue::QueueClient(QueClient* client, bool now) {
    if (now) {
        // A client that was also waiting leaves the list: it reports now, and
        // a cleared mark on a listed client would let it be appended a second
        // time, cutting off the clients behind it.
        if (client->que_queued_)
            Unlink(client);
        my_msg_que_output_stream stream(*this);
        client->WriteMessage(stream);
        Commit();
        return;
    }
    if (client->que_queued_)
        return;
    client->que_next_ = nullptr;
    if (last_client_)
        last_client_->que_next_ = client;
    else
        first_client_ = client;
    last_client_ = client;
    client->que_owner_ = this;
    client->que_queued_ = true;
}

void interThreadQue::WriteClient(QueClient* client) {
    first_client_ = client->que_next_;
    if (first_client_ == nullptr)
        last_client_ = nullptr;
    client->que_next_ = nullptr;
    client->que_owner_ = nullptr;
    client->que_queued_ = false;
    my_msg_que_output_stream stream(*this);
    client->WriteMessage(stream);
    Commit();
}

void interThreadQue::PumpQueueClients() {
    // Waiting clients keep out of a queue that overflows, so that their
    // reports rarely spill.
    LeaveOverflowWhenRead();
    if (!fifo_mode_.load(std::memory_order_relaxed))
        return;
    // Clients that queue themselves while they write wait for the next pump.
    QueClient* const last = last_client_;
    for (QueClient* client = first_client_; client != nullptr; client = first_client_) {
        if (fifo_.FreeSpace() <= kClientReserve)
            break;
        WriteClient(client);
        if (client == last)
            break;
    }
}

void interThreadQue::WriteAllClients() {
    QueClient* const last = last_client_;
    for (QueClient* client = first_client_; client != nullptr; client = first_client_) {
        WriteClient(client);
        if (client == last)
            break;
    }
}

void interThreadQue::Deliver(interThreadQueUser& receiver, const QueueMessageHeader& header) {
    my_msg_que_input_stream stream(*this, header.length);
    receiver.OnQueueMessage(header.handle, header.id, stream);
    // Whatever the handler left unread (all of it when no object took the
    // message) is skipped, so the next message starts where it should.
    stream.SkipRest();
}

void interThreadQue::DispatchQueueMessages(interThreadQueUser& receiver, int64_t upTo) {
    // A commit publishes the fifo, then the chain: a reader that looks in
    // between may find a header whose payload is not all readable yet. The
    // header waits here for the rest.
    if (partial_) {
        if (ReadableCount() < partial_header_.length)
            return;
        partial_ = false;
        Deliver(receiver, partial_header_);
    }
    while (read_ < upTo && ReadableCount() >= static_cast<int32_t>(sizeof(QueueMessageHeader))) {
        QueueMessageHeader header;
        Read(4, &header.handle);
        Read(4, &header.id);
        Read(4, &header.length);
        header.length = std::max(header.length, 0);
        if (ReadableCount() < header.length) {
            partial_header_ = header;
            partial_ = true;
            return;
        }
        Deliver(receiver, header);
    }
}
