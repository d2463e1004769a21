// StaticCountdown: the samples a constant output must still be written
// before its module may sleep. Every module has one (ug_base's static
// countdown); a module whose outputs go constant apart keeps one per output.
// A plain record of its module; audio thread only.
#pragma once

#include <cstdint>

// How a countdown runs out.
struct CountdownRule {
    // The module may sleep once the countdown has run out (false while
    // something else keeps it running, such as a gate it scans that still
    // streams).
    bool maySleep = true;
    // It runs out only below zero: a countdown that reaches exactly zero
    // writes for one call more.
    bool belowZero = false;
};

class StaticCountdown {
public:
    // Starts again at `samples` (normally the sub-block size).
    void Restart(int32_t samples) { left_ = samples; }
    // After a resume: a countdown still running starts again.
    void RestartIfRunning(int32_t samples) {
        if (left_ > 0)
            left_ = samples;
    }
    // Nothing is left to write.
    void Stop() { left_ = 0; }
    bool Running(CountdownRule rule = {}) const { return rule.belowZero ? left_ >= 0 : left_ > 0; }
    // `count` samples were written: counts them while it runs; true while
    // it still runs.
    bool Count(int count, CountdownRule rule = {}) {
        if (Running(rule))
            left_ -= count;
        return Running(rule);
    }
    int32_t Left() const { return left_; }

private:
    int32_t left_ = 0;
};
