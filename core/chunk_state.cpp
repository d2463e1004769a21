/*
 * Appends state that modules hold themselves to a chunk as tagged sections, and loads it back.
 * Writing and reading gather the holders through the same recursive walk over the container, and a
 * stored state finds its module by handle. Each state passes through a memory archive of its own,
 * so its length is known before it goes out and a reader can pass over it unexamined.
 */
#include "core/chunk_state.h"

#include <utility>
#include <vector>

#include "core/ccontainer.h"
#include "core/cug.h"
#include "types/iterators.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cfile.h"

namespace {

// "WBms" and "WBcp" with the first character in the high byte.
constexpr DWORD kChunkStateTag = 0x57424D73;
constexpr DWORD kCurrentProgramTag = 0x57426370;

using Holder = std::pair<int32_t, ChunkStateHolder*>;

std::vector<Holder> HoldersBelow(CContainer& container) {
    std::vector<Holder> holders;
    it_doc_ob_recursive it(&container);
    for (it.First(); !it.IsDone(); it.Next()) {
        auto* module = dynamic_cast<CUG*>(it.CurrentItem());
        // A null module, from an item that is no CUG, casts to null again and drops out here.
        if (auto* holder = dynamic_cast<ChunkStateHolder*>(module))
            holders.emplace_back(module->GetHandle(), holder);
    }
    return holders;
}

} // namespace

void WriteChunkStates(CContainer& container, CArchive& ar, bool program) {
    const std::vector<Holder> holders = HoldersBelow(container);
    if (holders.empty())
        return;
    ar << kChunkStateTag << static_cast<DWORD>(holders.size());
    for (const auto& [handle, holder] : holders) {
        CMemFile file;
        {
            CArchive state(&file, CArchive::store);
            holder->WriteChunkState(state, program);
            // Closing comes before Detach, so no byte is still held in the archive's buffer.
            state.Close();
        }
        const std::vector<BYTE> bytes = file.Detach();
        ar << static_cast<int>(handle) << static_cast<DWORD>(bytes.size());
        ar.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    }
}

namespace {

void ReadModuleStates(CContainer& container, CArchive& ar, bool program) {
    DWORD count = 0;
    ar >> count;
    const std::vector<Holder> holders = HoldersBelow(container);
    for (DWORD i = 0; i < count; ++i) {
        int handle = 0;
        DWORD size = 0;
        ar >> handle >> size;
        const LONGLONG remaining = ar.GetFile()->GetRemaining();
        // Checked before the vector is sized: a damaged count of 4000000000 with 20 bytes left
        // throws instead of asking for that memory. A negative remaining length skips the check.
        if (remaining >= 0 && static_cast<LONGLONG>(size) > remaining)
            throw CArchiveException(CArchiveException::endOfFile);
        std::vector<BYTE> bytes(size);
        ar.ReadExact(bytes.data(), size);
        for (const auto& [own, holder] : holders) {
            // The bytes are already consumed, so an unmatched handle leaves the archive at the
            // next module.
            if (own != handle)
                continue;
            CMemFile file(bytes.data(), size);
            CArchive state(&file, CArchive::load);
            holder->ReadChunkState(state, program);
        }
    }
}

} // namespace

int32_t ReadChunkStates(CContainer& container, CArchive& ar, bool program) {
    int32_t currentProgram = -1;
    DWORD tag = 0;
    // Each known section in turn; anything else ends the chunk, as a
    // section of a later version would.
    while (ar.Read(&tag, sizeof tag) == sizeof tag) {
        if (tag == kChunkStateTag) {
            ReadModuleStates(container, ar, program);
        } else if (tag == kCurrentProgramTag) {
            int32_t stored = -1;
            ar >> stored;
            // In a program chunk the number is read past and -1 is still returned.
            if (!program)
                currentProgram = stored;
        } else {
            break;
        }
    }
    return currentProgram;
}

void WriteChunkCurrentProgram(CArchive& ar, int32_t program) { ar << kCurrentProgramTag << program; }
