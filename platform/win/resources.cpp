#include "platform/win/resources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include <elf.h>

namespace {

constexpr char kTrailerMagic[8] = {'W', 'B', 'R', 'S', 'R', 'C', '0', '1'};
constexpr std::uint8_t kScrambleStart = 0x5A;
constexpr std::uint32_t kScrambleSeed = 0x57424C4Du; // the sequence's fixed start, not a secret

// magic, type, id, length
static_assert(kResourceTrailerSize == sizeof kTrailerMagic + kResourceTypeSize + 4 + 8);

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct Trailer {
    char type[kResourceTypeSize];
    std::uint32_t id;
    std::uint64_t length;
};

std::uint32_t ReadLe32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint64_t ReadLe64(const std::uint8_t* p) {
    return std::uint64_t(ReadLe32(p)) | std::uint64_t(ReadLe32(p + 4)) << 32;
}

void WriteLe(std::uint8_t* out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::optional<std::uint64_t> FileSize(std::FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0)
        return std::nullopt;
    long size = std::ftell(f);
    if (size < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(size);
}

// The trailer at the end of an open file of `fileSize` bytes, when it is intact:
// the magic is there and the payload it describes lies inside the file.
std::optional<Trailer> ReadTrailer(std::FILE* f, std::uint64_t fileSize) {
    if (fileSize < kResourceTrailerSize)
        return std::nullopt;
    std::uint8_t raw[kResourceTrailerSize];
    if (std::fseek(f, static_cast<long>(fileSize - kResourceTrailerSize), SEEK_SET) != 0 ||
        std::fread(raw, 1, sizeof raw, f) != sizeof raw)
        return std::nullopt;
    if (std::memcmp(raw, kTrailerMagic, sizeof kTrailerMagic) != 0)
        return std::nullopt;
    Trailer trailer;
    std::memcpy(trailer.type, raw + 8, kResourceTypeSize);
    trailer.id = ReadLe32(raw + 16);
    trailer.length = ReadLe64(raw + 20);
    if (trailer.length > fileSize - kResourceTrailerSize)
        return std::nullopt;
    return trailer;
}

bool TypeMatches(const char (&stored)[kResourceTypeSize], std::string_view type) {
    if (type.size() > kResourceTypeSize)
        return false;
    char padded[kResourceTypeSize] = {};
    std::memcpy(padded, type.data(), type.size());
    return std::memcmp(stored, padded, kResourceTypeSize) == 0;
}

// The fixed byte sequence both directions combine with: a 32-bit xorshift.
class ScrambleSequence {
public:
    std::uint8_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<std::uint8_t>(state_ >> 24);
    }

private:
    std::uint32_t state_ = kScrambleSeed;
};

// The length of the 64-bit ELF image in `f`: the end of the furthest of its
// header, program headers, segments' file contents and section headers.
std::optional<std::uint64_t> ElfImageLength(std::FILE* f) {
    Elf64_Ehdr header{};
    if (std::fseek(f, 0, SEEK_SET) != 0 || std::fread(&header, 1, sizeof header, f) != sizeof header)
        return std::nullopt;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return std::nullopt;
    std::uint64_t end = sizeof header;
    end = std::max<std::uint64_t>(end, header.e_phoff + std::uint64_t(header.e_phnum) * header.e_phentsize);
    end = std::max<std::uint64_t>(end, header.e_shoff + std::uint64_t(header.e_shnum) * header.e_shentsize);
    if (header.e_phentsize != sizeof(Elf64_Phdr) || std::fseek(f, static_cast<long>(header.e_phoff), SEEK_SET) != 0)
        return end;
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        if (std::fread(&segment, 1, sizeof segment, f) != sizeof segment)
            break; // the program headers themselves are cut: `end` already lies beyond the file
        end = std::max<std::uint64_t>(end, segment.p_offset + segment.p_filesz);
    }
    return end;
}

} // namespace

std::optional<ResourceLocation> FindLibraryResource(const std::string& libraryPath, std::string_view type,
                                                    std::uint32_t id) {
    File f(std::fopen(libraryPath.c_str(), "rb"));
    if (!f)
        return std::nullopt;
    std::optional<std::uint64_t> size = FileSize(f.get());
    if (!size)
        return std::nullopt;
    std::optional<Trailer> trailer = ReadTrailer(f.get(), *size);
    if (!trailer || trailer->id != id || !TypeMatches(trailer->type, type))
        return std::nullopt;
    return ResourceLocation{*size - kResourceTrailerSize - trailer->length, trailer->length};
}

bool LoadLibraryResource(const std::string& libraryPath, std::string_view type, std::uint32_t id,
                         std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    std::optional<ResourceLocation> where = FindLibraryResource(libraryPath, type, id);
    if (!where)
        return false;
    File f(std::fopen(libraryPath.c_str(), "rb"));
    if (!f || std::fseek(f.get(), static_cast<long>(where->offset), SEEK_SET) != 0)
        return false;
    try {
        bytes.resize(where->length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) {
        bytes.clear();
        return false;
    }
    return true;
}

bool LibraryHasDamagedResource(const std::string& libraryPath) {
    File f(std::fopen(libraryPath.c_str(), "rb"));
    if (!f)
        return false;
    std::optional<std::uint64_t> size = FileSize(f.get());
    if (!size || ReadTrailer(f.get(), *size))
        return false;
    std::optional<std::uint64_t> image = ElfImageLength(f.get());
    return image && *image != *size;
}

std::optional<std::uint64_t> LibraryCodeSize(const std::string& libraryPath) {
    File f(std::fopen(libraryPath.c_str(), "rb"));
    if (!f)
        return std::nullopt;
    std::optional<std::uint64_t> size = FileSize(f.get());
    if (!size)
        return std::nullopt;
    std::optional<Trailer> trailer = ReadTrailer(f.get(), *size);
    if (!trailer)
        return size;
    return *size - kResourceTrailerSize - trailer->length;
}

std::vector<std::uint8_t> MakeResourceTrailer(std::string_view type, std::uint32_t id, std::uint64_t length) {
    std::vector<std::uint8_t> out(kResourceTrailerSize, 0);
    std::memcpy(out.data(), kTrailerMagic, sizeof kTrailerMagic);
    std::memcpy(out.data() + 8, type.data(), std::min(type.size(), kResourceTypeSize));
    WriteLe(out.data() + 16, id, 4);
    WriteLe(out.data() + 20, length, 8);
    return out;
}

void ScrambleResource(std::uint8_t* data, std::size_t size) {
    ScrambleSequence sequence;
    std::uint8_t previous = kScrambleStart;
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<std::uint8_t>(data[i] ^ sequence.Next() ^ previous);
        previous = data[i];
    }
}

void UnscrambleResource(std::uint8_t* data, std::size_t size) {
    ScrambleSequence sequence;
    std::uint8_t previous = kScrambleStart;
    for (std::size_t i = 0; i < size; ++i) {
        std::uint8_t scrambled = data[i];
        data[i] = static_cast<std::uint8_t>(scrambled ^ sequence.Next() ^ previous);
        previous = scrambled;
    }
}
