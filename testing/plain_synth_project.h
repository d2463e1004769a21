// A bare polyphonic synth as a project archive (".wb1"): no panel, no host
// parameters, one program, one audio output:
//
//   root container (patch manager, one program, no parameters)
//     the host's MIDI -> MIDI to CV -> Oscillator -> VCA -> Voice Combiner -> audio out
//     MIDI to CV's gate -> ADSR -> VCA "Volume"
//
// A host sees a synth with no inputs, one output and nothing to automate, so
// what it plays depends on its notes alone. Test support and the demo tool
// only; never linked into the plug-in.
#pragma once

#include <vector>

#include "platform/classlib/cstring.h"
#include "platform/classlib/win_types.h"
#include "testing/project_writer.h"

struct PlainSynthProjectOptions {
    CString title = u"Plain Synth";
    CString uniqueId = u"WbPl";
    int polyphony = 8;    // voices of MIDI to CV and the root container
    int32_t waveform = 1; // the oscillator's waveform (0 sine, 1 saw, ...)
};

// The project archive's bytes. The catalogue must hold the built-in types.
std::vector<BYTE> WritePlainSynthProject(const PlainSynthProjectOptions& options, const ProjectTypeLookup& lookup = {});
