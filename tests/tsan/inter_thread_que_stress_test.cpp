// One writing and one reading thread on an interThreadQue: random message
// sizes up to 40 KB, spilling into the overflow chain (whose blocks go back
// and forth between the threads), must arrive byte-identical and in order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine/inter_thread_que.h"
#include "engine/my_msg_que_stream.h"

namespace {

uint32_t Next(uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

void Fill(std::vector<uint8_t>& bytes, int32_t length, int32_t seed) {
    bytes.resize(static_cast<size_t>(length));
    uint32_t x = 0x9E3779B9u ^ static_cast<uint32_t>(seed * 7919 + 1);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(Next(x));
}

// A client that reports a counter, as a parameter reports its value.
struct CounterClient : QueClient {
    int32_t value = 0;
    void WriteMessage(my_output_stream& s) override { s << int32_t{-7} << int32_t{0x636E7472} << int32_t{4} << value; }
};

struct Checker : interThreadQueUser {
    int32_t expected = 0;
    int32_t errors = 0;
    std::string first_error;
    int32_t last_counter = -1;
    int32_t counter_messages = 0;
    std::vector<uint8_t> got, want;

    void Error(const std::string& what) {
        if (errors++ == 0)
            first_error = what;
    }
    bool OnQueueMessage(int32_t handle, int32_t id, my_input_stream& stream) override {
        auto& s = static_cast<my_msg_que_input_stream&>(stream);
        if (handle == -7) {
            int32_t value = 0;
            stream >> value;
            if (id != 0x636E7472 || value < last_counter)
                Error("a report after message " + std::to_string(last_counter) + " carries " + std::to_string(value));
            last_counter = value;
            ++counter_messages;
            return true;
        }
        if (handle != expected || id != 0x73747273)
            Error("message " + std::to_string(expected) + " came with handle " + std::to_string(handle));
        got.resize(static_cast<size_t>(s.Remaining()));
        stream.Read(got.data(), static_cast<int32_t>(got.size()));
        Fill(want, static_cast<int32_t>(got.size()), handle);
        if (got != want)
            Error("the payload of message " + std::to_string(expected) + " is not the one sent");
        ++expected;
        return true;
    }
};

// The reader takes messages until the writer has sent them all, or until the
// first wrong one, or until its deadline; a writer left waiting for a reader
// that stopped is told to stop too, so the test ends with a failure that names
// what it waited for rather than hanging.
void RunStress(int32_t capacity, int32_t messages, uint32_t seed) {
    interThreadQue q(capacity);
    std::atomic<bool> writer_done{false};
    std::atomic<bool> stop_writer{false};
    std::atomic<int32_t> sent{0};
    CounterClient client;

    std::thread writer([&] {
        uint32_t x = seed;
        std::vector<uint8_t> payload;
        for (int32_t k = 0; k < messages && !stop_writer.load(std::memory_order_acquire); ++k) {
            const int32_t length = static_cast<int32_t>(Next(x) % (40 * 1024 + 1));
            Fill(payload, length, k);
            my_msg_que_output_stream s(q, k, 0x73747273);
            s << length;
            // Written in uneven pieces, as a sender writes field by field.
            int32_t done = 0;
            while (done < length) {
                const int32_t piece = std::min<int32_t>(length - done, 1 + Next(x) % 3000);
                s.Write(payload.data() + done, piece);
                done += piece;
            }
            s.Send();
            sent.store(k + 1, std::memory_order_release);
            client.value = k;
            q.QueueClient(&client);
            q.PumpQueueClients();
            if (Next(x) % 4 == 0)
                std::this_thread::yield();
        }
        // The last report waits until the reader has taken the chain.
        while ((!q.InFifoMode() || client.IsQueued()) && !stop_writer.load(std::memory_order_acquire)) {
            q.PumpQueueClients();
            std::this_thread::yield();
        }
        writer_done.store(!stop_writer.load(std::memory_order_acquire), std::memory_order_release);
    });

    Checker checker;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool late = false;
    while ((checker.expected < messages || !writer_done.load(std::memory_order_acquire)) && checker.errors == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            late = true;
            break;
        }
        q.DispatchQueueMessages(checker);
        std::this_thread::yield();
    }
    stop_writer.store(true, std::memory_order_release);
    writer.join();
    // What the writer committed last, as far as it forms whole messages.
    for (int32_t left = q.ReadableCount(); left > 0 && checker.errors == 0;) {
        q.DispatchQueueMessages(checker);
        const int32_t now = q.ReadableCount();
        if (now == left)
            break;
        left = now;
    }

    EXPECT_FALSE(late) << "the reader's deadline passed waiting for message " << checker.expected << " of " << messages
                       << " (" << sent.load() << " sent, " << q.ReadableCount()
                       << " bytes readable that hold no whole message, the writer "
                       << (writer_done.load() ? "done" : "still waiting for the reader to take the chain") << ")";
    EXPECT_EQ(checker.errors, 0) << "first: " << checker.first_error;
    EXPECT_EQ(checker.expected, messages);
    EXPECT_GT(checker.counter_messages, 0);
    EXPECT_EQ(checker.last_counter, messages - 1) << "the last report carries the last value";
    EXPECT_TRUE(writer_done.load()) << "the writer was stopped before it had sent every message and its last report";
}

} // namespace

TEST(InterThreadQueStress, RandomSizesUpTo40KbArriveIdenticalAndInOrder) {
    RunStress(10000, 300, 12345u);
    if (HasFailure())
        return; // the second run would wait out its deadline too
    RunStress(32768, 300, 777u);
}
