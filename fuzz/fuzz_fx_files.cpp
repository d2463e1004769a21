// Program (".fxp") and bank (".fxb") files read by a root patch (a container
// with its patch manager): the header, the module id check, the stated chunk
// size against the file, the bank's gap and block, and the chunk read as the
// program record. Input: one byte (bit 0: a bank) then the file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/ccontainer.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSetUp();
    if (size < 1)
        return 0;
    const bool bank = (data[0] & 1) != 0;
    const std::string path = WriteFuzzInputFile(data + 1, size - 1, bank ? ".fxb" : ".fxp");
    std::unique_ptr<CContainer> module(NewFuzzContainer());
    module->ReadFxFile(!bank, CString::FromUtf8(path));
    std::remove(path.c_str());
    return 0;
}
