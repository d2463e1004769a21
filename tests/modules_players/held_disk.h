// A disk that falls behind under a recorder on the module bench, and the
// recording writer's hand-over watched block by block. In real time the
// audio thread never waits for the writer: a run stops at the first block in
// which it did and names it, so a hand-over that waits costs one stall of
// the writer (the wait's stall limit, ProgressWord) and an assertion, never
// a test that runs on for as many stalls as there are refused pieces.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "modules/players/recording_hand_over.h"
#include "testing/module_bench.h"

namespace held_disk {

// Holds the bench's disk (every write to a recording's file waits) until
// Release or the end of the scope, however the test leaves it: the writer
// must be able to finish the file at Close.
class Hold {
public:
    explicit Hold(ModuleBench& bench) : application_(bench.Application()) { application_.holdRecordingWrites = true; }
    ~Hold() { Release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    // [any]
    void Release() { application_.holdRecordingWrites = false; }

private:
    TestDspApplication& application_;
};

// Runs `samples` samples in host blocks of `block` on a bench that the host
// plays in real time; fails at the first block after which `writer` counts
// a wait of the audio thread. With the disk held, the blocks after the first
// wait (up to 30 s of wall time) until the writer is held inside a write
// with what the first handed over: from there its progress stands still,
// however late a busy machine ran it, so what is left out is the disk's.
inline ::testing::AssertionResult RunWithoutWaiting(ModuleBench& bench, const RecordingHandOver* writer, int samples,
                                                    int block) {
    if (writer == nullptr)
        return ::testing::AssertionFailure() << "no recording is open";
    for (int done = 0; done < samples; done += block) {
        bench.Run(std::min(block, samples - done), block);
        TestDspApplication& application = bench.Application();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (done == 0 && application.holdRecordingWrites.load() && application.recordingWritesHeld.load() == 0 &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (writer->Waits() != 0)
            return ::testing::AssertionFailure()
                   << "the audio thread waited for the recording's writer in real time, in the block that ends at "
                   << bench.Clock();
    }
    return ::testing::AssertionSuccess();
}

} // namespace held_disk
