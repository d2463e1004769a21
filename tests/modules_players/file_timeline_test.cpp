// A player's timeline: for any sample a voice may still ask about, the file
// that plays there and the sample of the next change, as the takes were
// added; and the PlayerFile of a player answers the same way however many
// takes one sub-block holds.
#include "modules/players/file_timeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "modules/players/player_file.h"

namespace {

struct Named : LoadedFile {
    explicit Named(int n) : number(n) {}
    int number;
};

// Files 1..n (0: nothing), each held here for the test's life.
struct Files {
    explicit Files(int n) {
        for (int i = 1; i <= n; ++i)
            refs.emplace_back(new Named(i));
    }
    FileRef<LoadedFile> Of(int n) const { return n == 0 ? nullptr : refs[static_cast<size_t>(n - 1)]; }
    static int Number(const LoadedFile* f) { return f ? static_cast<const Named*>(f)->number : 0; }
    std::vector<FileRef<LoadedFile>> refs;
};

TEST(FileTimeline, AnswersEachSampleWithTheTakeInForceAndTheNextChange) {
    const Files files(3);
    FileTimeline timeline;
    timeline.Reserve(16);
    EXPECT_EQ(timeline.At(0), nullptr);
    EXPECT_EQ(timeline.NextChangeAfter(0), FileTimeline::kNever);
    timeline.Add(files.Of(1), 100, 0);
    timeline.Add(files.Of(2), 200, 0);
    timeline.Add(files.Of(0), 300, 0); // nothing plays from 300
    timeline.Add(files.Of(3), 400, 0);
    struct Row {
        timestamp_t time;
        int file;
        timestamp_t next;
    };
    for (const Row& r :
         {Row{0, 0, 100}, Row{99, 0, 100}, Row{100, 1, 200}, Row{199, 1, 200}, Row{200, 2, 300}, Row{300, 0, 400},
          Row{399, 0, 400}, Row{400, 3, FileTimeline::kNever}, Row{100000, 3, FileTimeline::kNever}}) {
        EXPECT_EQ(Files::Number(timeline.At(r.time)), r.file) << r.time;
        EXPECT_EQ(timeline.NextChangeAfter(r.time), r.next) << r.time;
    }
}

TEST(FileTimeline, ATakeAtTheSampleOfAnotherReplacesItAndTheSameFileTakenAgainIsAnotherTake) {
    const Files files(2);
    FileTimeline timeline;
    timeline.Add(files.Of(1), 10, 0);
    const uint32_t first = timeline.TakeAt(10)->serial;
    timeline.Add(files.Of(2), 50, 0);
    timeline.Add(files.Of(1), 50, 0); // named last at 50: plays there
    EXPECT_EQ(timeline.Count(), 2);
    EXPECT_EQ(Files::Number(timeline.At(50)), 1);
    EXPECT_NE(timeline.TakeAt(50)->serial, first);
    EXPECT_EQ(timeline.NextChangeAfter(10), 50u);
}

TEST(FileTimeline, LetsGoOfTakesOnlyBehindTheHorizonAndHoldsNoReferenceAfterClear) {
    const Files files(2);
    FileTimeline timeline;
    timeline.Reserve(8);
    for (timestamp_t t = 0; t < 100; ++t)
        timeline.Add(files.Of(1 + static_cast<int>(t % 2)), t * 10, t * 10);
    // Only the take in force at the horizon and the one made there remain.
    EXPECT_LE(timeline.Count(), 2);
    EXPECT_EQ(Files::Number(timeline.At(990)), 2);
    timeline.Clear();
    EXPECT_EQ(timeline.Count(), 0);
}

// The model: every take ever added, none let go of. The timeline must give
// the model's answer for every sample from the horizon on.
struct Model {
    std::map<timestamp_t, int> takes; // from -> file
    void Add(int file, timestamp_t from) {
        takes.erase(takes.lower_bound(from), takes.end());
        takes[from] = file;
    }
    int At(timestamp_t time) const {
        auto it = takes.upper_bound(time);
        return it == takes.begin() ? 0 : std::prev(it)->second;
    }
    timestamp_t Next(timestamp_t time) const {
        auto it = takes.upper_bound(time);
        return it == takes.end() ? FileTimeline::kNever : it->first;
    }
};

// Thousands of random sequences: other file, same file, quick reversals,
// many takes in one sub-block, takes replaced at their own sample; blocks of
// 32 to 4096; after each take every sample a voice may ask about (from the
// block's start) is compared with the model.
TEST(FileTimeline, GeneratedSequencesAnswerAsAModelThatKeepsEveryTake) {
    const Files files(4);
    std::mt19937 random(77);
    int compared = 0;
    for (int run = 0; run < 3000; ++run) {
        const int block = 32 << (random() % 8); // 32 .. 4096
        FileTimeline timeline;
        timeline.Reserve(block + 1);
        Model model;
        timestamp_t blockStart = 0;
        int current = 0;
        const int steps = 1 + static_cast<int>(random() % 40);
        timestamp_t time = 0;
        for (int s = 0; s < steps; ++s) {
            switch (random() % 5) {
            case 0: time += random() % 4; break;                                         // many in one sub-block
            case 1: time += random() % 64; break;                                        // within a sub-block
            case 2: time += static_cast<timestamp_t>(block) * (1 + random() % 3); break; // blocks later
            case 3: break;                                                               // the same sample again
            default: time += random() % static_cast<timestamp_t>(block); break;
            }
            while (time >= blockStart + static_cast<timestamp_t>(block))
                blockStart += static_cast<timestamp_t>(block);
            int file = static_cast<int>(random() % 5); // 0: nothing
            if (random() % 4 == 0)
                file = current; // the same file again
            current = file;
            timeline.Add(files.Of(file), time, blockStart);
            model.Add(file, time);
            for (timestamp_t t = blockStart; t <= time + 2; t += 1 + random() % 7) {
                ASSERT_EQ(Files::Number(timeline.At(t)), model.At(t)) << "run " << run << " at " << t;
                ASSERT_EQ(timeline.NextChangeAfter(t), model.Next(t)) << "run " << run << " at " << t;
                const FileTimeline::Span span = timeline.SpanAt(t);
                ASSERT_EQ(Files::Number(span.file), model.At(t)) << "run " << run << " at " << t;
                ASSERT_EQ(span.until, model.Next(t)) << "run " << run << " at " << t;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 3000);
}

// Five changes in one sub-block: a voice whose note starts at 1005, after
// voice 0 took all five, plays the file of the take at 1000 (the first),
// not the one of 1010 or an older one.
TEST(PlayerFileTimeline, FiveTakesInOneSubBlockAnswerAnOlderSampleWithItsOwnFile) {
    const Files files(5);
    PlayerFile player;
    for (int i = 0; i < 5; ++i)
        player.Played(files.Of(i + 1), 1000 + 10 * static_cast<timestamp_t>(i));
    EXPECT_EQ(Files::Number(player.Playing(1005).file), 1);
    EXPECT_EQ(Files::Number(player.Playing(1015).file), 2);
    EXPECT_EQ(Files::Number(player.Playing(1045).file), 5);
    EXPECT_EQ(Files::Number(player.Playing(999).file), 0);
}

} // namespace
