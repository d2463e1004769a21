// The demo synth as a project archive (".wb1"), written with the archive's
// store mode and the fixture builders, record for record as the editor saves
// a project and as the loaders read it back:
//
//   root container "Demo Synth" (patch manager, 4 named programs)
//     MIDI to CV (polyphonic) -> Oscillator (saw) -> Moog Filter -> VCA -> audio out (left, right)
//     the gate also restarts the oscillator's phase at each note-on
//     Filter Env (ADSR) -> Moog Filter "Pitch" (the cutoff follows the envelope)
//     Amp Env (ADSR)    -> VCA "Volume"
//     knobs "Cutoff" (filter envelope level) and "Resonance", sliders "Attack"
//     and "Release" (both envelopes), each with its patch parameter
//     List Entry "Waveform" -> Oscillator "Waveform" (the saw in every program)
//     VCA -> Voice Combiner -> Peak Meter "Level" (the voices' sum)
//     WB Patch Automator (programs and MIDI automation of the container), fed
//     the host's MIDI beside MIDI to CV (a program change switches programs),
//     its program list shown by a "ListEntry3", a Text Entry "Notes"
//     and group boxes, placed as testing/demo_panel_layout.h says, drawn with
//     the skin of testing/demo_skin.h that the project carries
//
// Module types come from the catalogue as registered (their records are
// written into the project as the editor writes them). Test support and the
// demo tool only; never linked into the plug-in.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/classlib/cstring.h"
#include "platform/classlib/win_types.h"
#include "testing/project_writer.h"

class Module_Info;

// One program: the four panel values, in volts (0 to 10).
struct DemoProgram {
    CString name;
    float cutoff = 10.0f; // level of the filter envelope: 10 V opens it fully
    float resonance = 2.0f;
    float attack = 0.0f; // both envelopes; 0 V is the quickest
    float release = 3.0f;
};

// One envelope's fixed settings, in the ADSR's volts.
struct DemoEnvelope {
    float decay = 5.0f;
    float sustain = 7.0f;
};

// A file the project carries (a SoundFont, a MIDI or WAV file).
struct DemoEmbeddedFile {
    CString name;
    std::vector<BYTE> bytes;
};

struct DemoProjectOptions {
    CString title = u"Demo Synth";
    CString uniqueId = u"WbDm";
    int polyphony = 8;
    std::vector<DemoProgram> programs; // empty: DefaultDemoPrograms()
    DemoEnvelope filterEnvelope{5.0f, 7.0f};
    DemoEnvelope ampEnvelope{5.0f, 8.0f};
    // Velocity drives the amplifier envelope's level (else a fixed level).
    bool velocityToLevel = true;
    float ampLevel = 8.0f;
    // The oscillator's waveform (its list's index: 0 sine to 6 pink noise),
    // whether a sync reset cross-fades, and the oscillator pins that the
    // filter envelope drives as well ("Pitch" then instead of the note's).
    int32_t waveform = 1;
    bool syncCrossFade = false;
    std::vector<CString> filterEnvelopeToOscillator;
    // The VCA's "Response Curve" value text; empty for the pin's default.
    CString vcaCurve;
    // The project carries the demo's skin; without it the panel takes the
    // plug-in's default skin.
    bool skin = true;
    // A module whose type id the catalogue does not know (the editor would
    // store its type with it): empty for none.
    CString unknownModuleType;
    // A "VST Plugin" module hosting the library of this file name: empty for
    // none.
    CString hostedPlugin;
    // The stored controller id of parameters by name ("Cutoff"); the others
    // have none (-1).
    std::map<CString, int32_t> controllers;
    // The files the project carries, in this order.
    std::vector<DemoEmbeddedFile> embeddedFiles;
    // Sliders beyond the four of the panel ("Level 01", "Level 02", ...),
    // each with its host parameter, all wired to both outputs: the output
    // then holds, beside the voices, the sum of their values, which differ
    // per slider and per program (DemoLevelVolts).
    int levelSliders = 0;
    // The level sliders' parameters are left out of the patch manager's
    // record: the run-time makes them when it loads the project, as it does
    // for a module whose parameters the editor did not store.
    bool unstoredLevelParameters = false;
    // The level sliders' parameters are stored with the handle of the top
    // container (as a patch pasted from another project may carry), so each
    // is moved to a fresh handle when the project loads.
    bool levelHandleClash = false;
};

// The stored value of level slider `index` (0-based) in `program`, in volts.
float DemoLevelVolts(int index, int program);

// The four programs of the demo: they differ in every panel value.
std::vector<DemoProgram> DefaultDemoPrograms();

// The catalogue's type for an id, or null. The default asks the registry.
using DemoTypeLookup = ProjectTypeLookup;

// Raised when a module type the demo needs is missing.
using DemoProjectError = ProjectWriterError;

// The project archive's bytes. The catalogue must hold the built-in types.
std::vector<BYTE> WriteDemoProject(const DemoProjectOptions& options, const DemoTypeLookup& lookup = {});

// Writes the bytes to a file; false with a message when that fails.
bool WriteDemoProjectFile(const std::string& path, const std::vector<BYTE>& bytes, std::string& error);
