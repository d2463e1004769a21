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

void lock_free_fifo::TransferTo(InterThreadQueBase& target, int32_t message_length) {
    const int32_t missing = message_length - target.ReadableCount();
    const int32_t read = read_index_.load(std::memory_order_relaxed);
    const int32_t committed = committed_index_.load(std::memory_order_acquire);
    const int32_t run = committed >= read ? committed - read : capacity_ - read;
    const int32_t count = std::min(missing, run);
    if (count <= 0)
        return;
    target.Write(count, buffer_.get() + read);
    read_index_.store(Wrap(read + count), std::memory_order_release);
}

// ---------------------------------------------------------------- MyLinkedBlockQue

MyLinkedBlockQue::MyLinkedBlockQue() {
    Block* first = NewBlock();
    Block* second = NewBlock();
    first->next = second;
    second->next = first;
    read_block_ = write_block_ = first;
}

MyLinkedBlockQue::~MyLinkedBlockQue() = default;

MyLinkedBlockQue::Block* MyLinkedBlockQue::NewBlock() {
    blocks_.push_back(std::make_unique<Block>());
    return blocks_.back().get();
}

void MyLinkedBlockQue::Write(int32_t count, const void* bytes) {
    const auto* source = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        const int32_t n = std::min(count, kBlockSize - write_offset_);
        std::memcpy(write_block_->data + write_offset_, source, static_cast<size_t>(n));
        source += n;
        count -= n;
        write_offset_ += n;
        if (write_offset_ == kBlockSize) {
            if (write_block_->next == read_block_) {
                // The ring is full: a new block goes in after the write block.
                Block* inserted = NewBlock();
                inserted->next = write_block_->next;
                write_block_->next = inserted;
            }
            write_block_ = write_block_->next;
            write_offset_ = 0;
        }
    }
}

void MyLinkedBlockQue::Read(int32_t count, void* destination) {
    auto* target = static_cast<uint8_t*>(destination);
    while (count > 0) {
        const int32_t n = std::min(count, kBlockSize - read_offset_);
        std::memcpy(target, read_block_->data + read_offset_, static_cast<size_t>(n));
        target += n;
        count -= n;
        read_offset_ += n;
        if (read_offset_ == kBlockSize) {
            read_offset_ = 0;
            read_block_ = read_block_->next;
        }
    }
}

bool MyLinkedBlockQue::IsEmpty() { return read_block_ == write_block_ && read_offset_ == write_offset_; }

int32_t MyLinkedBlockQue::ReadableCount() {
    int32_t blocks = 0;
    for (const Block* b = read_block_; b != write_block_; b = b->next)
        ++blocks;
    return write_offset_ - read_offset_ + kBlockSize * blocks;
}

void MyLinkedBlockQue::Reset() {
    read_block_ = write_block_;
    read_offset_ = write_offset_ = 0;
}

int32_t MyLinkedBlockQue::ContiguousReadable() const {
    return read_block_ == write_block_ ? write_offset_ - read_offset_ : kBlockSize - read_offset_;
}

bool MyLinkedBlockQue::MoveToFifo(lock_free_fifo& fifo) {
    while (!IsEmpty()) {
        const int32_t n = std::min(ContiguousReadable(), fifo.FreeSpace());
        if (n <= 0)
            break;
        fifo.Write(n, read_block_->data + read_offset_);
        read_offset_ += n;
        if (read_offset_ == kBlockSize) {
            read_offset_ = 0;
            read_block_ = read_block_->next;
        }
    }
    return IsEmpty();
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

void interThreadQue::Write(int32_t count, const void* bytes) {
    if (count <= 0)
        return;
    const auto* source = static_cast<const uint8_t*>(bytes);
    if (fifo_mode_.load(std::memory_order_relaxed)) {
        const int32_t space = fifo_.FreeSpace();
        if (space >= count) {
            fifo_.Write(count, source);
            return;
        }
        // The first bytes fill the fifo; the rest of this message and every
        // message after it wait in the overflow queue, so order is kept.
        fifo_.Write(space, source);
        source += space;
        count -= space;
        fifo_mode_.store(false, std::memory_order_relaxed);
    }
    overflow_.Write(count, source);
    overflow_bytes_.store(overflow_bytes_.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
}

void interThreadQue::Read(int32_t count, void* destination) { fifo_.Read(count, destination); }

void interThreadQue::Commit() {
    if (fifo_mode_.load(std::memory_order_relaxed))
        fifo_.Commit();
}

bool interThreadQue::IsEmpty() { return fifo_.IsEmpty() && overflow_bytes_.load(std::memory_order_relaxed) == 0; }

int32_t interThreadQue::ReadableCount() {
    return fifo_.ReadableCount() + overflow_bytes_.load(std::memory_order_relaxed);
}

void interThreadQue::Reset() {
    fifo_.Reset();
    overflow_.Reset();
    overflow_bytes_.store(0, std::memory_order_relaxed);
    reassembly_.Reset();
    fifo_mode_.store(true, std::memory_order_relaxed);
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

void interThreadQue::PumpQueueClients() {
    if (!fifo_mode_.load(std::memory_order_relaxed)) {
        const bool drained = overflow_.MoveToFifo(fifo_);
        overflow_bytes_.store(overflow_.ReadableCount(), std::memory_order_relaxed);
        fifo_.Commit();
        if (drained)
            fifo_mode_.store(true, std::memory_order_relaxed);
        return;
    }
    // Clients that queue themselves while they write wait for the next pump.
    QueClient* const last = last_client_;
    QueClient* client = first_client_;
    while (client != nullptr) {
        if (fifo_.FreeSpace() <= kClientReserve)
            break;
        first_client_ = client->que_next_;
        if (first_client_ == nullptr)
            last_client_ = nullptr;
        client->que_next_ = nullptr;
        client->que_owner_ = nullptr;
        client->que_queued_ = false;
        my_msg_que_output_stream stream(*this);
        client->WriteMessage(stream);
        Commit();
        if (client == last)
            break;
        client = first_client_;
    }
}

void interThreadQue::Deliver(interThreadQueUser& receiver, InterThreadQueBase& source,
                             const QueueMessageHeader& header) {
    my_msg_que_input_stream stream(source, header.length);
    receiver.OnQueueMessage(header.handle, header.id, stream);
    // Whatever the handler left unread (all of it when no object took the
    // message) is skipped, so the next message starts where it should.
    stream.SkipRest();
}

void interThreadQue::DispatchQueueMessages(interThreadQueUser& receiver) {
    if (partial_) {
        if (partial_header_.length < fifo_.MaxMessage()) {
            if (fifo_.ReadableCount() < partial_header_.length)
                return;
            partial_ = false;
            Deliver(receiver, fifo_, partial_header_);
        } else {
            // The payload can never fit in the fifo: gather it here.
            fifo_.TransferTo(reassembly_, partial_header_.length);
            if (reassembly_.ReadableCount() == partial_header_.length) {
                partial_ = false;
                Deliver(receiver, reassembly_, partial_header_);
                reassembly_.Reset();
            }
            return;
        }
    }
    while (fifo_.ReadableCount() >= static_cast<int32_t>(sizeof(QueueMessageHeader))) {
        QueueMessageHeader header;
        fifo_.Read(4, &header.handle);
        fifo_.Read(4, &header.id);
        fifo_.Read(4, &header.length);
        header.length = std::max(header.length, 0);
        if (fifo_.ReadableCount() < header.length) {
            partial_header_ = header;
            partial_ = true;
            return;
        }
        Deliver(receiver, fifo_, header);
    }
}
