// A project archive (".wb1") whose root container "Pass Through" wires its
// audio input straight to its audio output and its MIDI input straight to its
// MIDI output, written record for record with the project writer, as the
// editor saves it. The catalogue must hold the built-in types.
#pragma once

#include <vector>

#include "platform/classlib/win_types.h"

// Shapes of the same project for the tests of damaged links and of graph
// shapes a valid project can hold.
enum class PassThroughShape {
    Plain,
    OneWayPartner,      // the IO module's "Audio In" names no partner; the root's names it
    CrossedPartner,     // the IO module's "Audio In" names the root's "Audio Out"
    SelfWire,           // the audio wire runs from the IO module's "Audio In" to itself
    WireListedTwice,    // the IO module's "Audio In" lists the audio wire twice
    ForeignParameter,   // a parameter of the root's patch manager names a module of a sub-container with its own
    FeedbackAroundThru, // a pass-through sub-container "Thru" whose output is wired to its input
    EveryHandleTaken,   // 32769 more modules, all stored with one handle
};

std::vector<BYTE> PassThroughProjectBytes(PassThroughShape shape = PassThroughShape::Plain);

// The plain project with an "Oscillator" in the root that feeds the audio
// output (in place of the audio input); its "Pitch" plug carries a stored
// own-index decorator holding `pitchIndex` (the pin's own index is 0).
std::vector<BYTE> OscillatorProjectBytes(int32_t pitchIndex);
