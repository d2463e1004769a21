// Program state that a module keeps outside the patch parameters (an
// envelope's shape per program, say) travels in the host's program and
// bank chunks, after the container's program record: a tagged section that
// a reader of the record alone never looks at, and that a chunk without it
// simply lacks.
//
// Section: DWORD tag "WBms", DWORD module count, then per module its int32
// handle, a DWORD byte count and that many bytes of the module's own state.
// A module that is not found on reading (another project) is skipped.
//
// A bank chunk then ends with the current program: DWORD tag "WBcp" and the
// int32 program. It comes last, so that readers written before it, which
// read at most the "WBms" section and stop at any other tag, load the rest
// as before.
//
// [gui]
#pragma once

#include <cstdint>

class CArchive;
class CContainer;

class ChunkStateHolder {
public:
    virtual ~ChunkStateHolder() = default;
    // program: the current program's state only, else every program's.
    virtual void WriteChunkState(CArchive& ar, bool program) = 0;
    virtual void ReadChunkState(CArchive& ar, bool program) = 0;
};

// Writes the section for every holder below the container; nothing when
// there is none.
void WriteChunkStates(CContainer& container, CArchive& ar, bool program);
// Reads the sections that follow, if any: module states into the holders
// below the container. A damaged section raises the archive's exception.
// Returns the current program a bank chunk names, else -1.
int32_t ReadChunkStates(CContainer& container, CArchive& ar, bool program);
// The closing section of a bank chunk.
void WriteChunkCurrentProgram(CArchive& ar, int32_t program);
