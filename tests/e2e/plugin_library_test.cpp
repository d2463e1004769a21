// The plug-in library as a host loads it: no thread-local storage of its
// own. A loaded library's thread_local variables live in blocks that the C
// library allocates per host thread (on the audio thread too, at its first
// block) and frees only some time after the library is unloaded; they also
// made AddressSanitizer's leak check crash at exit after a test process had
// loaded and unloaded the plug-in. Per-thread values go in thread slots
// (platform/threads/thread_slot.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <elf.h>
#include <string>
#include <vector>

namespace {

// The types of the library's program headers; empty when it cannot be read.
std::vector<Elf64_Word> ProgramHeaderTypes(const std::string& path) {
    std::vector<Elf64_Word> types;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return types;
    Elf64_Ehdr header{};
    if (std::fread(&header, sizeof header, 1, file) == 1 && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
        header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_phentsize == sizeof(Elf64_Phdr)) {
        for (int i = 0; i < header.e_phnum; ++i) {
            Elf64_Phdr program{};
            if (std::fseek(file, static_cast<long>(header.e_phoff + i * sizeof program), SEEK_SET) != 0 ||
                std::fread(&program, sizeof program, 1, file) != 1) {
                types.clear();
                break;
            }
            types.push_back(program.p_type);
        }
    }
    std::fclose(file);
    return types;
}

} // namespace

TEST(PluginLibrary, HasNoThreadLocalStorageOfItsOwn) {
    const std::vector<Elf64_Word> types = ProgramHeaderTypes(WIREBLOOM_PATH);
    ASSERT_FALSE(types.empty()) << "cannot read the program headers of " << WIREBLOOM_PATH;
    bool loadable = false;
    for (Elf64_Word type : types) {
        loadable = loadable || type == PT_LOAD;
        EXPECT_NE(type, static_cast<Elf64_Word>(PT_TLS)) << "a thread_local variable in the plug-in library";
    }
    EXPECT_TRUE(loadable);
}
