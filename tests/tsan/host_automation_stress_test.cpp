// Host automation from several threads at once: every record queued into the
// master's ring is applied on the audio thread, and the value each record
// applies last is the last value its thread stored.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "engine/wb_audio_master.h"
#include "testing/test_dsp_application.h"

namespace {

// A parameter record as the shell keeps one: the writer caches the value,
// then asks for a turn; the audio thread applies the cached value.
class CountingRecord : public HostAutomationRecord {
public:
    std::atomic<int32_t> cached{0};
    int32_t applied = -1;   // audio thread only
    int32_t applyCount = 0; // audio thread only

protected:
    void ApplyQueued(WbAudioMaster&) override {
        applied = cached.load();
        ++applyCount;
    }
};

// `threads` writers each store kValues values into each of their records.
void RunWriters(int threads, int recordsPerThread) {
    constexpr int32_t kValues = 300;

    TestDspApplication app;
    WbAudioMaster master(&app);
    master.SetSubBlockSize(32);
    master.SetRunning(true);

    std::vector<std::unique_ptr<CountingRecord>> records;
    for (int i = 0; i < threads * recordsPerThread; ++i)
        records.push_back(std::make_unique<CountingRecord>());

    std::atomic<int> writersDone{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&, t] {
            for (int32_t v = 1; v <= kValues; ++v) {
                for (int r = 0; r < recordsPerThread; ++r) {
                    CountingRecord& record = *records[static_cast<size_t>(t * recordsPerThread + r)];
                    record.cached.store(v);
                    record.RequestApply(master);
                }
                if (v % 16 == 0)
                    std::this_thread::yield();
            }
            writersDone.fetch_add(1);
        });
    }

    // The GUI thread marks the engine running again meanwhile (as on each
    // resume by the host), which looks at the ring's read index.
    std::thread gui([&] {
        while (writersDone.load() < threads) {
            master.SetRunning(true);
            std::this_thread::yield();
        }
    });

    // The audio thread: host blocks until every record has applied its last value.
    auto allApplied = [&] {
        for (const auto& r : records)
            if (r->applied != kValues)
                return false;
        return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while ((writersDone.load() < threads || !allApplied()) && std::chrono::steady_clock::now() < deadline)
        master.ProcessBlock(64);
    for (auto& w : writers)
        w.join();
    gui.join();

    int neverApplied = 0;
    int stale = 0;
    for (const auto& r : records) {
        if (r->applyCount == 0)
            ++neverApplied;
        if (r->applied != kValues)
            ++stale;
        EXPECT_FALSE(r->IsQueued());
    }
    EXPECT_EQ(neverApplied, 0);
    EXPECT_EQ(stale, 0);
}

} // namespace

TEST(HostAutomationStress, RecordsFromSeveralThreadsAreAllApplied) {
    RunWriters(4, 100); // 400 records: within the ring's 1024 slots
}

// More records than the ring has slots: those that find the ring full wait
// on its overflow stack, and none is lost.
TEST(HostAutomationStress, MoreRecordsThanTheRingHoldsAreAllApplied) { RunWriters(4, 300); }
