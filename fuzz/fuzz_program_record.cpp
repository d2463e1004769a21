// The program and bank record of the patch manager (the body of host chunks
// and of program and bank files): every version, position- and
// handle-matched entries, names and values of each parameter kind. Input:
// one byte (bit 0: a single program) then the record.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSetUp();
    if (size < 1)
        return 0;
    FuzzPatchManager fixture;
    const bool single = (data[0] & 1) != 0;
    fixture.manager.SetProgram(data[0] >> 1);
    CMemFile file(data + 1, static_cast<UINT>(size - 1));
    try {
        CArchive ar(&file, CArchive::load);
        fixture.manager.ReadPrograms(ar, single);
    } catch (const CException&) {
    }
    return 0;
}
