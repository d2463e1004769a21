// Program (".fxp") and bank (".fxb") files read by a root patch (a container
// with its patch manager): the header, the module id check, the stated chunk
// size against the file, the bank's gap and block, and the chunk read as the
// program record. Input: one byte (bit 0: a bank) then the file's bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/ccontainer.h"
#include "fuzz/fuzz_support.h"

namespace {

const std::string& ScratchFile(bool bank) {
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp");
    }();
    static const std::string program = folder + "/wb-fuzz-" + std::to_string(::getpid()) + ".fxp";
    static const std::string bankFile = folder + "/wb-fuzz-" + std::to_string(::getpid()) + ".fxb";
    return bank ? bankFile : program;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSetUp();
    if (size < 1)
        return 0;
    const bool bank = (data[0] & 1) != 0;
    const std::string& path = ScratchFile(bank);
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return 0;
    std::fwrite(data + 1, 1, size - 1, out);
    std::fclose(out);
    std::unique_ptr<CContainer> module(NewFuzzContainer());
    module->ReadFxFile(!bank, CString::FromUtf8(path));
    std::remove(path.c_str());
    return 0;
}
