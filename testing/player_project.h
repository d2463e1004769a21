// A file player as a project archive (".wb1"), written with the project
// writer as the editor saves one:
//
//   root container (patch manager, one program)
//     "Wave Player" -> audio out (left, right), or
//     "MIDI Player" -> MIDI out (to the host; unwired with a recorder), beside
//     silent audio outputs
//     the player's stored "File Name" names the file
//   with voices, the host's notes gate the player instead, one copy a voice:
//     the host's MIDI -> "Midi to CV" (N voices) "Gate" -> "Wave Player" "Gate"
//     "Wave Player" -> "Voice Combiner" (each side) -> audio out
//   with program files, a Text Entry whose patch value holds one file a
//   program (its parameter follows program changes) drives the player's
//   "File Name", and a patch automator takes the host's MIDI program
//   changes (the host's programs are the files' programs);
//   and, when a recording is named, a recorder whose stored "File Name"
//   names it:
//     "Wave Player" -> "Wave Recorder" (left, right), or
//     MIDI in -> "MIDI Recorder"
//
// Test support and the demo tool only; never linked into the plug-in.
#pragma once

#include <vector>

#include "platform/classlib/cstring.h"
#include "platform/classlib/win_types.h"
#include "testing/demo_project.h"

struct PlayerProjectOptions {
    CString type = u"Wave Player"; // or "MIDI Player"
    CString title = u"File Player";
    CString uniqueId = u"WbFp";
    CString fileName;  // the stored "File Name"
    CString recording; // the recorder's stored "File Name"; empty: no recorder
    int voices = 0;    // a "Wave Player" gated by the host's notes on this many voices; 0: ungated
    // One file a program, through a Text Entry (the first in the program
    // slots beyond them); empty: the stored "File Name" alone.
    std::vector<CString> programFiles;
};

// The project archive's bytes. The catalogue must hold the built-in types.
std::vector<BYTE> WritePlayerProject(const PlayerProjectOptions& options, const ProjectTypeLookup& lookup = {});
