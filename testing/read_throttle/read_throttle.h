// Reads slowed or stalled, seen from outside the plug-in, for the tests and
// the checks by hand.
//
// ReadThrottle: the reads of the files whose path holds a pattern, slowed
// (all of them together at a given byte rate) or stalled (each read call
// waits until released, or until a time limit ends the stall), with the
// opens of those files counted; a look at such a path (stat) is counted, and
// stalled as a read is when the rule says. It works by defining open, openat,
// read, pread, fread, close and stat, which come before the C library's (and
// a sanitizer's) in the lookup of every library the process loads, the
// plug-ins included: linked into a test binary, or preloaded into a host
// (wbslowread.so, slow_read_preload.cpp). Each forwards to the next
// definition (a buffered stream's own reads inside the C library are not
// seen: its fread calls are; nor is a file mapped into memory). Without a
// throttle in place they only forward. A rule may slow the writes of its
// files too (write).
//
// Large unmaps (ThreadsThatUnmapped): which thread let go of a large block
// of memory (a bank's or a file's data), seen the same way.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace read_throttle {

using Clock = std::chrono::steady_clock;

struct ReadRule {
    std::string pattern;       // a file whose path, as opened, holds this
    double bytesPerSecond = 0; // the reads of such files, all together, at most this fast (0: no limit)
    // Each read call waits until Release, for at most this long from the
    // first that waits (0: no stall).
    std::chrono::milliseconds stall{0};
    // The looks at such a path (stat) stalled too (they are counted always).
    bool stallLooks = false;
    // The writes of such files slowed too, at the same rate on the same
    // disk (write alone: a recording's writer), and stalled as the reads.
    bool writes = false;
    // The stall begins once this many bytes of such files were read or
    // written (a disk that stops part way through a recording).
    uint64_t stallAfter = 0;
};

// One rule at a time, from construction to destruction.
class ReadThrottle {
public:
    explicit ReadThrottle(const ReadRule& rule);
    // Releases the reads that wait and forwards again; waits for the calls
    // under way to leave the rule.
    ~ReadThrottle();
    ReadThrottle(const ReadThrottle&) = delete;
    ReadThrottle& operator=(const ReadThrottle&) = delete;

    // [any] Stalled reads go on (slowed as the rule says).
    void Release();
    // [any] The opens of a matching file so far.
    int Opens() const;
    // [any] The looks (stat) at a matching path so far.
    int Looks() const;
    // [any] The bytes read from matching files so far.
    uint64_t BytesRead() const;
    // [any] The bytes written to matching files so far (a rule that slows
    // writes).
    uint64_t BytesWritten() const;
    // [any] Read calls of a matching file (and looks at a matching path)
    // waiting in a stall now.
    int Stalled() const;
    // [any] When the last read call of a matching file returned (the epoch
    // when none did).
    Clock::time_point LastRead() const;
};

// [any] Whether this process's opens and reads pass through the throttle
// (the definitions above are linked and come first): a read of a file of
// its own, counted.
bool ReadsInterposed();

// [any] The calling thread's kernel id.
int ThisThread();
// [any] The thread (kernel id) of each munmap of at least `bytes` so far, in
// order (the latest 256 of at least 1 MB; munmap is interposed as the reads
// are).
std::vector<int> ThreadsThatUnmapped(size_t bytes);

} // namespace read_throttle
