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
// [gui]
#pragma once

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
// Reads a section that follows, if any, into the holders below the
// container. A damaged section raises the archive's exception.
void ReadChunkStates(CContainer& container, CArchive& ar, bool program);
