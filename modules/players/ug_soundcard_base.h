// The bases of the modules that exchange audio with a device or a file:
// ug_soundcard_in_base for sources ("Audio In", "Wave Player"),
// ug_soundcard_out_base for sinks ("Audio Out", "Wave Recorder"). They form
// the common interface of those modules; nothing in the engine calls the
// operations they add.
#pragma once

#include <cstdint>

#include "engine/ug_base.h"

class ug_soundcard_in_base : public ug_base {
public:
    // No module gives it an effect; each input module supplies one.
    virtual void ReservedHook(int32_t value) = 0;
};

class ug_soundcard_out_base : public ug_base {
public:
    // [audio] The seconds of output produced so far.
    virtual double GetElapsedSeconds() { return 0.0; }
    // [audio] Starts the output when stopped, stops it when running.
    virtual void StartStop() {}
    virtual void ReservedHook(int32_t /*value*/) {}

protected:
    float outputGain_ = 0.0f; // the speaker gain of the output modules
};
