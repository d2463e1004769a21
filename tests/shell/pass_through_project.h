// A project archive (".wb1") whose root container "Pass Through" wires its
// audio input straight to its audio output and its MIDI input straight to its
// MIDI output, written record for record with the fixture builders, as the
// editor saves it. The catalogue must hold the built-in types.
#pragma once

#include <vector>

#include "platform/classlib/win_types.h"

std::vector<BYTE> PassThroughProjectBytes();
