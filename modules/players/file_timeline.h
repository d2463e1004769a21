// FileTimeline: what a player's file plays at each sample, for every voice:
// the takes of its requests in their order, each a file (or nothing) that
// plays from its sample until the next one's. Voice 0 adds them (PlayerFile
// takes a file at the sample its schedule fixes); every voice asks, at its
// note's start and at each change it crosses, with one pure query: which
// take plays at a sample, and how many samples until the next change.
//
// It never answers an older sample with a wrong file: a take is let go of
// only once no voice can ask about a sample it covers (the caller says from
// which sample on voices still ask: the host block under way), and its room
// is made before the blocks run (Reserve) for as many takes as one host
// block can hold (one per sample at most: a take at the sample of another
// replaces it). Only a host block longer than the room reserved, with a take
// at each of its samples, makes it let go of the oldest take early.
//
// [audio] except Reserve. Allocates nothing once reserved.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/timestamp.h"
#include "modules/players/file_loader.h"

class FileTimeline {
public:
    static constexpr timestamp_t kNever = ~timestamp_t{0};

    struct Take {
        FileRef<LoadedFile> file; // null: nothing plays
        timestamp_t from = 0;
        uint32_t serial = 0; // moves with every take: a file taken again is another take
    };

    // [gui] (voice 0's Open) Room for `takes` takes without allocating.
    void Reserve(int takes);
    // [audio] `file` plays from `from` on (a take at `from` or later that was
    // made before goes: what is named last at a sample plays there). Takes
    // wholly before `horizon` (another take starts at or before it) go:
    // no voice asks about them any more.
    void Add(const FileRef<LoadedFile>& file, timestamp_t from, timestamp_t horizon);
    // What a voice plays from a sample on: the take there (its file, null:
    // nothing; its serial, 0: no take yet) and the first sample after it at
    // which another take starts (kNever: none made yet). A voice asks again
    // when it reaches `until`.
    struct Span {
        const LoadedFile* file = nullptr;
        uint32_t serial = 0;
        timestamp_t until = kNever;
    };

    // [audio] Lets go of every take (the engine stops).
    void Clear();

    // [audio] The take that plays at `time`, or null when none was made by
    // then. Pure: the answer depends only on the takes added.
    const Take* TakeAt(timestamp_t time) const;
    // [audio] What plays at `time` (null: nothing, or nothing taken yet).
    const LoadedFile* At(timestamp_t time) const {
        const Take* take = TakeAt(time);
        return take ? take->file.get() : nullptr;
    }
    // [audio] The one question a voice asks, at its note's start and at each
    // change it reaches: what plays from `time`, and until when. Pure.
    Span SpanAt(timestamp_t time) const;
    // [audio] The first sample after `time` at which another take starts;
    // kNever when none was made.
    timestamp_t NextChangeAfter(timestamp_t time) const;
    // [audio] The newest take (null: none yet).
    const Take* Newest() const { return count_ > 0 ? &Slot(count_ - 1) : nullptr; }
    int Count() const { return count_; }

private:
    Take& Slot(int i) { return ring_[static_cast<size_t>((first_ + i) % static_cast<int>(ring_.size()))]; }
    const Take& Slot(int i) const { return ring_[static_cast<size_t>((first_ + i) % static_cast<int>(ring_.size()))]; }
    void DropFirst();
    // How many takes start at `time` or before.
    int CountUpTo(timestamp_t time) const;

    std::vector<Take> ring_ = std::vector<Take>(8); // a ring: first_, count_
    int first_ = 0;
    int count_ = 0;
    uint32_t serials_ = 0;
};
