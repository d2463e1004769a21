// A SoundFont player as a project archive (".wb1"), written with the
// project writer as the editor saves one:
//
//   root container (patch manager, one program)
//     the host's MIDI -> "Soundfont Player" -> audio out (left, right)
//     the player's panel value (its "File Name" parameter) names the bank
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
    CString bank;      // the "File Name" value
    int polyphony = 6; // the player's "Polyphony"
    std::vector<DemoEmbeddedFile> embeddedFiles;
};

// The project archive's bytes. The catalogue must hold the built-in types.
std::vector<BYTE> WriteSoundFontProject(const SoundFontProjectOptions& options, const ProjectTypeLookup& lookup = {});
