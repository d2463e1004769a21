// Streams that write one message into an inter-thread queue and read one
// message back out of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

class InterThreadQueBase;

class my_output_stream {
public:
    virtual ~my_output_stream() = default;
    virtual void Write(const void* bytes, int32_t count) = 0;

    // int32 character count, then the UTF-16 code units, no terminator.
    void WriteString(std::u16string_view text);
    void WriteStdString(const std::u16string& text) { WriteString(text); }
};

class my_input_stream {
public:
    virtual ~my_input_stream() = default;
    virtual void Read(void* destination, int32_t count) = 0;
    // Bytes left to read, to check a size field against; a stream that
    // cannot tell answers INT32_MAX.
    virtual int32_t Remaining() const { return INT32_MAX; }

    // Reads an int32 count n, then 2n bytes; a character 0 inside stays part
    // of the text. A negative count gives the empty text.
    std::u16string ReadString();
    // The same into `text`, reusing its room: no allocation while the text
    // fits the room it has.
    void ReadString(std::u16string& text);
};

// Plain values travel as their little-endian bytes.
template <class T>
requires std::is_arithmetic_v<T> my_output_stream& operator<<(my_output_stream& stream, T value) {
    stream.Write(&value, static_cast<int32_t>(sizeof value));
    return stream;
}

template <class T>
requires std::is_arithmetic_v<T> my_input_stream& operator>>(my_input_stream& stream, T& value) {
    stream.Read(&value, static_cast<int32_t>(sizeof value));
    return stream;
}

// Writes one message into a queue; the thread that uses it must be the
// queue's writer. Constructed with a message id it writes the handle and the
// id; the sender then writes the int32 payload length and the payload, and
// Send makes the whole message visible at once. Constructed without an id it
// writes nothing itself (a QueClient writes the whole message).
class my_msg_que_output_stream : public my_output_stream {
public:
    explicit my_msg_que_output_stream(InterThreadQueBase& queue);
    my_msg_que_output_stream(InterThreadQueBase& queue, int32_t handle, int32_t message_id);

    void Write(const void* bytes, int32_t count) override;
    // Commits the queue.
    void Send();

private:
    InterThreadQueBase& queue_;
};

// Reads the payload of one message from a queue (the fifo or the reassembly
// queue), on the queue's reader thread. The stream never reads past the
// payload: what a handler asks for beyond it reads as zero bytes, so a
// handler cannot take bytes of the next message.
class my_msg_que_input_stream : public my_input_stream {
public:
    my_msg_que_input_stream(InterThreadQueBase& queue, int32_t payload_length);

    void Read(void* destination, int32_t count) override;
    // Payload bytes not read yet.
    int32_t Remaining() const override { return remaining_; }
    // Reads and drops the rest of the payload.
    void SkipRest();

private:
    InterThreadQueBase& queue_;
    int32_t remaining_;
};
