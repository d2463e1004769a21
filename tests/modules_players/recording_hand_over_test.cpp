// The hand-over of a recording's pieces to its writer, on a writer whose
// disk the test holds and lets go of: whom it asks how the host renders and
// when, when it waits for the writer, and what it says was the cause of what
// it left out. Every order is forced (the disk held until the hand-over has
// waited or dropped); no result depends on how fast the machine runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "modules/players/recording_hand_over.h"
#include "modules/players/recording_writer.h"
#include "platform/classlib/cfile.h"
#include "testing/wav_fixture.h"

namespace {

using namespace std::chrono_literals;

// A disk that the test holds: a write waits while it is held.
struct Disk {
    std::atomic<bool> held{false};
    std::atomic<int> waitingWrites{0};
};

class HeldFile : public CFile {
public:
    explicit HeldFile(Disk& disk) : disk_(disk) {}
    void Write(const void* buffer, UINT count) override {
        if (disk_.held.load()) {
            disk_.waitingWrites.fetch_add(1);
            while (disk_.held.load())
                std::this_thread::sleep_for(1ms);
            disk_.waitingWrites.fetch_sub(1);
        }
        CFile::Write(buffer, count);
    }

private:
    Disk& disk_;
};

constexpr int32_t kRingBytes = 8192;
constexpr int32_t kPiece = 1000;

// A recording of one-byte units on a held disk, and its hand-over.
class Recording {
public:
    explicit Recording(ProgressWord::Limits limits = ProgressWord::kLimits) {
        auto file = std::make_unique<HeldFile>(disk_);
        EXPECT_TRUE(file->Open(CString::FromUtf8(folder_.Path("take")), CFile::modeCreate | CFile::modeReadWrite));
        writer_ = std::make_unique<RecordingWriter>(
            std::move(file), kRingBytes, [](uint64_t) { return std::vector<uint8_t>(8, 0); },
            [](const uint8_t*, size_t count) {
                return RecordingWriter::WholeUnits{count, count};
            });
        handOver_ = std::make_unique<RecordingHandOver>(*writer_, limits);
    }
    ~Recording() {
        disk_.held = false;
        handOver_.reset();
        writer_->Finish();
    }

    void Release() { disk_.held = false; }
    // Holds the disk with the writer inside a write (of a piece it took
    // off the ring, or of the header it rewrites after the last), so that
    // it does not move again until the disk is let go of (at most 20 s to
    // get there).
    ::testing::AssertionResult HoldInsideAWrite() {
        disk_.held = true;
        if (!Piece(HostMode::Live))
            return ::testing::AssertionFailure() << "the ring was not empty";
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (disk_.waitingWrites.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        if (disk_.waitingWrites.load() == 0)
            return ::testing::AssertionFailure() << "the writer did not write";
        return ::testing::AssertionSuccess();
    }
    RecordingHandOver& HandOver() { return *handOver_; }
    const RecordingWriter& Writer() const { return *writer_; }

    // [audio] One piece handed over in a host of `mode`; counts the askings.
    bool Piece(HostMode mode) {
        const std::vector<uint8_t> bytes(kPiece, 0x5A);
        const bool taken = handOver_->HandOver(bytes.data(), kPiece, [&] {
            ++asked_;
            return mode;
        });
        handed_ += taken ? kPiece : 0;
        dropped_ += taken ? 0 : 1;
        return taken;
    }
    // Pieces until one is dropped (the held disk's ring is full), or
    // `most`; then `more` further pieces.
    void FillUntilDropped(HostMode mode, int most, int more = 0) {
        const int before = dropped_;
        for (int i = 0; i < most && dropped_ == before; ++i)
            Piece(mode);
        for (int i = 0; i < more; ++i)
            Piece(mode);
    }
    // The disk let go of until the writer has written all that was handed
    // over (at most 20 s: a writer that never catches up fails the test).
    ::testing::AssertionResult Drain() {
        Release();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (writer_->UnitsWritten() < handed_ && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        if (writer_->UnitsWritten() < handed_)
            return ::testing::AssertionFailure() << "the writer did not catch up";
        return ::testing::AssertionSuccess();
    }
    int Asked() const { return asked_; }
    int Dropped() const { return dropped_; }

private:
    wav_fixture::TempFolder folder_;
    Disk disk_;
    std::unique_ptr<RecordingWriter> writer_;
    std::unique_ptr<RecordingHandOver> handOver_;
    uint64_t handed_ = 0;
    int asked_ = 0;
    int dropped_ = 0;
};

// Lets go of the disk once the hand-over has begun a wait beyond `waits`
// (or at the end of its scope), so that a wait ends with room, not with
// the stall limit; a hand-over that does not wait drops instead.
class ReleaseOnWait {
public:
    explicit ReleaseOnWait(Recording& recording)
        : thread_([this, &recording, waits = recording.HandOver().Waits()] {
              while (!done_.load() && recording.HandOver().Waits() == waits)
                  std::this_thread::sleep_for(1ms);
              recording.Release();
          }) {}
    ~ReleaseOnWait() {
        done_ = true;
        thread_.join();
    }
    ReleaseOnWait(const ReleaseOnWait&) = delete;
    ReleaseOnWait& operator=(const ReleaseOnWait&) = delete;

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

constexpr int kMostPieces = 4 * kRingBytes / kPiece;

// A host that changes how it renders during a recording (an export after
// live play; live play after an export) is asked again at the first refused
// piece of every run of refusals: the second stretch is waited for, or not,
// as the host renders then. Within one run of refusals it is asked once.
TEST(RecordingHandOver, TheHostIsAskedHowItRendersAtEveryRunOfRefusals) {
    const struct {
        const char* name;
        HostMode first, then;
    } cases[] = {
        {"live, then offline", HostMode::Live, HostMode::Offline},
        {"offline, then live", HostMode::Offline, HostMode::Live},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recording recording;
        for (const HostMode mode : {c.first, c.then}) {
            const bool waits = mode == HostMode::Offline;
            const uint64_t waitsBefore = recording.HandOver().Waits();
            const int droppedBefore = recording.Dropped();
            ASSERT_TRUE(recording.HoldInsideAWrite());
            const int askedBefore = recording.Asked();
            {
                const ReleaseOnWait release(recording);
                // Up to the first refusal, and a few pieces past it.
                recording.FillUntilDropped(mode, kMostPieces, 3);
            }
            if (waits) {
                EXPECT_GT(recording.HandOver().Waits(), waitsBefore) << "a host that renders offline waits";
                EXPECT_EQ(recording.Dropped(), droppedBefore) << "and loses nothing";
            } else {
                EXPECT_EQ(recording.HandOver().Waits(), waitsBefore) << "a live host never waits";
                EXPECT_EQ(recording.Dropped(), droppedBefore + 4) << "it drops what does not fit";
                EXPECT_EQ(recording.Asked(), askedBefore + 1) << "asked once for the run of refusals";
            }
            ASSERT_TRUE(recording.Drain());
            // A piece taken at once ends the run.
            EXPECT_TRUE(recording.Piece(mode));
        }
    }
}

// A wait that gave up on a writer that made no progress is not made again
// at every piece while the writer stays where it was (the render is held
// once); once the writer has moved, a full ring is waited for again. What
// was left out is said as the disk's doing.
TEST(RecordingHandOver, AWriterGivenUpOnIsWaitedForAgainOnceItMoves) {
    // A short stall limit: the disk is held for the whole of each wait, so
    // every wait here gives up, however fast the machine.
    Recording recording({.stall = 100ms, .total = 30s});
    ASSERT_TRUE(recording.HoldInsideAWrite());
    recording.FillUntilDropped(HostMode::Offline, kMostPieces);
    ASSERT_EQ(recording.HandOver().Waits(), 1u);
    ASSERT_EQ(recording.Dropped(), 1);
    recording.FillUntilDropped(HostMode::Offline, 0, 5);
    EXPECT_EQ(recording.HandOver().Waits(), 1u) << "a writer that has not moved is not waited for again";
    EXPECT_EQ(recording.Dropped(), 6);
    EXPECT_STREQ(recording.HandOver().LeftOutCause(), "the disk did not keep up");

    ASSERT_TRUE(recording.Drain());
    ASSERT_TRUE(recording.HoldInsideAWrite());
    recording.FillUntilDropped(HostMode::Offline, kMostPieces);
    EXPECT_EQ(recording.HandOver().Waits(), 2u) << "the writer moved: a full ring is waited for again";
    EXPECT_STREQ(recording.HandOver().LeftOutCause(), "the disk did not keep up");
}

// The engine's verdict of a host that says it plays in real time and hands
// over 4 s of audio in blocks of 512 frames `speed` times as fast as the
// audio plays (1: at its pace), fed on a clock of the test's.
void Judge(HostPace& pace, double speed) {
    int64_t nowUs = 1000000;
    for (int block = 0; block < 375; ++block) {
        pace.BlockStart(nowUs, 512, 48000.0, 512, 1);
        nowUs += static_cast<int64_t>(512 / 48000.0 / speed * 1e6);
    }
}

// Why pieces were left out, for a host that does not wait: where the host
// played at real-time pace (its engine's verdict, whatever the host says),
// the disk's doing, whether the writer stood or kept writing (before, a
// slow disk that kept writing under a host at exactly real time was said as
// the host's speed); where it ran faster than real time, the host's speed
// when the writer kept writing between the dropped pieces (it took pieces
// off the ring, and the host filled it again), the disk's when it stood.
TEST(RecordingHandOver, TheCauseOfWhatWasLeftOutIsTheDiskUnlessTheHostRanFasterThanRealTime) {
    constexpr char kDisk[] = "the disk did not keep up";
    constexpr char kSpeed[] = "the host rendered faster than the writer could write";
    const struct {
        const char* name;
        double speed; // 0: no verdict comes with the host's answer
        bool writerMoves;
        const char* cause;
    } cases[] = {
        {"real-time pace, a disk that stands", 1.0, false, kDisk},
        {"real-time pace, a slow disk that keeps writing", 1.0, true, kDisk},
        {"no verdict, a slow disk that keeps writing", 0.0, true, kDisk},
        {"4 times real time, a disk that stands", 4.0, false, kDisk},
        {"4 times real time, a writer that keeps writing", 4.0, true, kSpeed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WaitRegistry waits;
        HostPace pace(waits);
        if (c.speed > 0.0) {
            Judge(pace, c.speed);
            ASSERT_EQ(pace.Faster(), c.speed > 1.0) << "the engine's verdict, ahead " << pace.Ahead();
        }
        const HostMode mode{HostMode::Said::Live, c.speed > 0.0 ? &pace : nullptr};
        Recording recording;
        ASSERT_TRUE(recording.HoldInsideAWrite());
        recording.FillUntilDropped(mode, kMostPieces, 2);
        if (c.writerMoves) {
            ASSERT_TRUE(recording.Drain());
            ASSERT_TRUE(recording.HoldInsideAWrite());
        }
        recording.FillUntilDropped(mode, kMostPieces, 2);
        EXPECT_GE(recording.Dropped(), 4);
        EXPECT_EQ(recording.HandOver().Waits(), 0u);
        EXPECT_STREQ(recording.HandOver().LeftOutCause(), c.cause);
    }
}

} // namespace
