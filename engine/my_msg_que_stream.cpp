/*
 * Carries one message's bytes through an inter-thread queue. Strings and plain values all go
 * through the virtual Write and Read, so the queue streams supply just those two. On the writing
 * side Send commits what was written; on the reading side remaining_ counts the payload down and
 * bounds each read.
 */
#include "engine/my_msg_que_stream.h"

#include <algorithm>
#include <cstring>

#include "engine/inter_thread_que.h"

void my_output_stream::WriteString(std::u16string_view text) {
    const int32_t count = static_cast<int32_t>(text.size());
    *this << count;
    Write(text.data(), count * 2);
}

std::u16string my_input_stream::ReadString() {
    std::u16string text;
    ReadString(text);
    return text;
}

void my_input_stream::ReadString(std::u16string& text) {
    int32_t count = 0;
    *this >> count;
    // A negative count must become 0 before the cast, or size_t would make it a huge length.
    text.resize(static_cast<size_t>(std::max(count, 0)));
    if (count > 0)
        Read(text.data(), count * 2);
}

my_msg_que_output_stream::my_msg_que_output_stream(InterThreadQueBase& queue) : queue_(queue) {}

my_msg_que_output_stream::my_msg_que_output_stream(InterThreadQueBase& queue, int32_t handle, int32_t message_id)
    : queue_(queue) {
    *this << handle << message_id;
}

void my_msg_que_output_stream::Write(const void* bytes, int32_t count) {
    if (count > 0)
        queue_.Write(count, bytes);
}

void my_msg_que_output_stream::Send() { queue_.Commit(); }

my_msg_que_input_stream::my_msg_que_input_stream(InterThreadQueBase& queue, int32_t payload_length)
    : queue_(queue), remaining_(std::max(payload_length, 0)) {}

void my_msg_que_input_stream::Read(void* destination, int32_t count) {
    if (count <= 0)
        return;
    // With 3 bytes left, a request for 8 takes 3 from the queue and zeroes the other 5.
    const int32_t available = std::min(count, remaining_);
    if (available > 0)
        queue_.Read(available, destination);
    remaining_ -= available;
    if (available < count)
        std::memset(static_cast<uint8_t*>(destination) + available, 0, count - available);
}

// Drains in pieces of the scratch size: 600 bytes left go as 256, 256 and 88.
void my_msg_que_input_stream::SkipRest() {
    uint8_t scratch[256];
    while (remaining_ > 0) {
        const int32_t n = std::min<int32_t>(remaining_, sizeof scratch);
        queue_.Read(n, scratch);
        remaining_ -= n;
    }
}
