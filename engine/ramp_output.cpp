/*
 * Generates a ramp by adding differences sample by sample, then holds its end value. SetTarget
 * prepares the differences, Process writes the samples through Step, and the end of the ramp
 * starts the countdown that fills one more sub-block. AttachPlug must come before the other calls
 * that reach the plug or its buffer.
 */
#include "engine/ramp_output.h"

#include "engine/ug_base.h"
#include "engine/uplug.h"
#include "engine/wb_audio_master.h"

void RampOutput::Init(int32_t rampMode, int32_t length) {
    mode = rampMode;
    defaultLength = length;
    value = 0.0f;
    plug = nullptr;
    staticCountdown.Restart(0);
    isStatic = true;
}

int RampOutput::SubBlockSize() const { return plug->GetOwner()->AudioMaster()->GetSubBlockSize(); }

void RampOutput::AttachPlug(UPlug* output) {
    plug = output;
    // Needs plug set already, since the sub-block size is read through its owner.
    HoldConstant();
    samples = plug->GetSamplePtr();
    target = 1.0f; // differs from 0, so the jump below is not skipped
    SetTarget(0, 0.0f, 0);
}

// A length of 0 or less jumps whatever the mode. Setting the same target during a ramp starts a
// new ramp from the current value.
void RampOutput::SetTarget(timestamp_t time, float v, int32_t n) {
    if (v == target && isStatic)
        return;
    isStatic = false;
    const int32_t effective = n > 0 ? mode : kJump;
    const float c = value;
    if (effective == kCubic) {
        const float d = v - c;
        const float fn = static_cast<float>(n);
        const float n3 = fn * fn * fn;
        // Forward differences of c + d(3t² - 2t³) at t = 1/n: for n = 4 and d = 1 they are 10/64,
        // 12/64 and -12/64, giving 10/64, 32/64, 54/64 and then the target.
        increments[0] = (3.0f * fn - 2.0f) * d / n3;
        increments[1] = 6.0f * d * (fn - 2.0f) / n3;
        increments[2] = -12.0f * d / n3;
        remaining = n - 1;
        target = v;
        running = c + increments[0];
        increments[0] += increments[1];
        increments[1] += increments[2];
    } else {
        if (effective == kJump)
            n = 1;
        increments[0] = (v - c) / static_cast<float>(n);
        increments[1] = 0.0f;
        increments[2] = 0.0f;
        remaining = n - 1;
        target = v;
        running = c + increments[0];
    }
    // A jump skips ST_RUN; Step still reports ST_STATIC at its sample.
    if (n > 1)
        plug->TransmitState(time, ST_RUN);
}

bool RampOutput::Step(int offset, int count) {
    float* out = samples + offset;
    for (int i = 0; i < count; ++i) {
        out[i] = running;
        if (--remaining < 0) {
            // Takes the target itself, so rounding in the added differences leaves no error
            // behind.
            running = value = target;
            out[i] = target;
            const timestamp_t now =
                plug->GetOwner()->AudioMaster()->GridCellStart() + static_cast<uint32_t>(offset + i);
            plug->TransmitState(now, ST_STATIC);
            for (int j = i + 1; j < count; ++j)
                out[j] = target;
            return false;
        }
        running += increments[0];
        increments[0] += increments[1];
        increments[1] += increments[2];
    }
    // The next sample due, from which a SetTarget during the ramp starts.
    value = running;
    return true;
}

// Only ever clears maySleep, so the caller sets it beforehand.
void RampOutput::Process(int offset, int count, bool& maySleep) {
    if (isStatic) {
        if (staticCountdown.Running()) {
            const int left = staticCountdown.Left();
            const int n = left < count ? left : count;
            float* out = samples + offset;
            for (int i = 0; i < n; ++i)
                out[i] = value;
            staticCountdown.Count(count);
            maySleep = false;
        }
        return;
    }
    maySleep = false;
    if (!Step(offset, count)) {
        isStatic = true;
        HoldConstant();
    }
}

void RampOutput::RestartStaticCountdown() { staticCountdown.RestartIfRunning(SubBlockSize()); }

void RampOutput::HoldConstant() { staticCountdown.Restart(SubBlockSize()); }
