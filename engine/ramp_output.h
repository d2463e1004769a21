// RampOutput: moves a module's constant audio output smoothly to a new value
// (a jump, a linear or a cubic ramp), reports the stream state of the output,
// and after the ramp writes the constant for one more sub-block so that the
// module may sleep. A plain record inside a module.
// [audio]
#pragma once

#include <cstdint>

#include "engine/static_countdown.h"
#include "engine/timestamp.h"

class UPlug;

class RampOutput {
public:
    enum Mode : int32_t { kJump = 0, kLinear = 1, kCubic = 2 };

    void Init(int32_t mode, int32_t defaultLength);
    // Binds the ramp to an audio output and jumps to 0.
    void AttachPlug(UPlug* plug);
    void SetTarget(timestamp_t time, float value, int32_t length);
    void SetTargetDefaultLength(timestamp_t time, float value) { SetTarget(time, value, defaultLength); }
    // Writes `count` samples from `offset`; clears `maySleep` while the output
    // still changes or its constant must still be written.
    void Process(int offset, int count, bool& maySleep);
    // After a resume: a countdown still running restarts at the sub-block size.
    void RestartStaticCountdown();
    // The constant is written for one more sub-block.
    void HoldConstant();
    bool IsStatic() const { return isStatic; }
    // Constant, and written for its sub-block: nothing left to do.
    bool IsSettled() const { return isStatic && !staticCountdown.Running(); }

    float value = 0.0f; // current value
    UPlug* plug = nullptr;
    int32_t defaultLength = 0; // samples
    int32_t mode = kJump;
    StaticCountdown staticCountdown;
    float* samples = nullptr; // the plug's buffer
    bool isStatic = true;
    float increments[3] = {}; // first, second and third difference
    float running = 0.0f;
    int32_t remaining = 0;
    float target = 0.0f;

private:
    // Writes the ramp; false once it has reached its target.
    bool Step(int offset, int count);
    int SubBlockSize() const;
};
