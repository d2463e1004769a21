// A SoundFont player as a project archive (".wb1"), written with the
// project writer as the editor saves one:
//
//   root container (patch manager, one program or one per bank)
//     the host's MIDI -> "Soundfont Player" -> audio out (left, right)
//     (with a bank per program) the host's MIDI -> "WB Patch Automator"
//     the player's panel value (its "File Name" parameter) names the bank:
//     one for every program, or one per program (programBanks)
//
// The bank is a path on disk or the name of a file the project carries.
// Test support and the demo tool only; never linked into the plug-in.
#pragma once

#include <vector>

#include "platform/classlib/cstring.h"
#include "platform/classlib/win_types.h"
#include "testing/demo_project.h"

struct SoundFontProjectOptions {
    CString title = u"SoundFont Player";
    CString uniqueId = u"WbSf";
    CString bank; // the "File Name" value
    // When not empty: one program per entry, each naming its bank (the
    // "File Name" parameter follows program changes); `bank` is not used.
    std::vector<CString> programBanks;
    int polyphony = 6; // the player's "Polyphony"
    std::vector<DemoEmbeddedFile> embeddedFiles;
};

// The project archive's bytes. The catalogue must hold the built-in types.
std::vector<BYTE> WriteSoundFontProject(const SoundFontProjectOptions& options, const ProjectTypeLookup& lookup = {});
