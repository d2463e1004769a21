// Program (".fxp") and bank (".fxb") files read by a module with programs:
// the header, the module id check, the stated chunk size against the file,
// the bank's gap and block, and the chunk handed to the module. Input: one
// byte (bit 0: a bank) then the file's bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/cug_programs.h"
#include "fuzz/fuzz_support.h"

namespace {

class ModuleWithPrograms : public CUG_with_patches {
public:
    int32_t GetFxId() override { return kProductFxId; }
    int32_t GetFxVersion() override { return 1; }
    void SetCurrentProgramName(const CString& name) override { name_ = name; }
    int32_t ReadChunk(const uint8_t* data, int32_t size, bool) override
    {
        // Every byte of the chunk the reader hands over must be readable.
        uint32_t sum = 0;
        for (int32_t i = 0; i < size; ++i)
            sum += data[i];
        checksum_ = sum;
        return 1;
    }

private:
    CString name_;
    uint32_t checksum_ = 0;
};

const std::string& ScratchFile(bool bank)
{
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp");
    }();
    static const std::string program = folder + "/wb-fuzz-" + std::to_string(::getpid()) + ".fxp";
    static const std::string bankFile = folder + "/wb-fuzz-" + std::to_string(::getpid()) + ".fxb";
    return bank ? bankFile : program;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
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
    ModuleWithPrograms module;
    module.ReadFxFile(!bank, CString::FromUtf8(path));
    std::remove(path.c_str());
    return 0;
}
