#include "platform/win/resources.h"
#include "platform/win/kernel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <elf.h>
#include <link.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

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

// The library's own bytes in an open file of `fileSize` bytes: those before a
// resource appended to it.
std::uint64_t LibraryOwnBytes(std::FILE* f, std::uint64_t fileSize) {
    if (std::optional<Trailer> trailer = ReadTrailer(f, fileSize))
        return fileSize - kResourceTrailerSize - trailer->length;
    return fileSize;
}

bool TypeMatches(const char (&stored)[kResourceTypeSize], std::string_view type) {
    if (type.size() > kResourceTypeSize)
        return false;
    char padded[kResourceTypeSize] = {};
    std::memcpy(padded, type.data(), type.size());
    return std::memcmp(stored, padded, kResourceTypeSize) == 0;
}

// The fixed byte sequence both directions combine with: byte i is the top
// byte of a 32-bit xorshift after i + 1 steps from kScrambleSeed.
// (T: one word, or a vector of words stepped side by side.)
template <typename T>
constexpr T XorshiftStep(T x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// A linear map of 32-bit words over GF(2): column c is the image of bit c.
// The xorshift step is one, so n steps are one as well, and the sequence can
// be entered at any byte without running through those before it.
struct BitMatrix {
    std::array<std::uint32_t, 32> columns{};
};

constexpr std::uint32_t Apply(const BitMatrix& m, std::uint32_t v) {
    std::uint32_t out = 0;
    for (int c = 0; c < 32; ++c)
        out ^= m.columns[c] & (0u - ((v >> c) & 1u));
    return out;
}

// `second` after `first`.
constexpr BitMatrix Then(const BitMatrix& first, const BitMatrix& second) {
    BitMatrix out;
    for (int c = 0; c < 32; ++c)
        out.columns[c] = Apply(second, first.columns[c]);
    return out;
}

// n xorshift steps.
constexpr BitMatrix Steps(std::uint64_t n) {
    BitMatrix power; // one step, squared as n is read bit by bit
    BitMatrix out;   // no step
    for (int c = 0; c < 32; ++c) {
        power.columns[c] = XorshiftStep(1u << c);
        out.columns[c] = 1u << c;
    }
    for (; n != 0; n >>= 1) {
        if (n & 1u)
            out = Then(out, power);
        power = Then(power, power);
    }
    return out;
}

static_assert(Apply(Steps(3), kScrambleSeed) == XorshiftStep(XorshiftStep(XorshiftStep(kScrambleSeed))));

// A run of bytes is combined in groups of kLanes blocks of kBlock bytes. Each
// block has its own generator, entered at the block's place in the sequence,
// and the generators of a group step side by side, one to a vector lane (one
// generator alone would wait on each of its steps). The bytes are those of
// one generator run from the start.
class ScrambleSequence {
public:
    static constexpr std::size_t kBlock = 512;
    static constexpr std::size_t kLanes = 8;
    static constexpr std::size_t kGroup = kBlock * kLanes;

    ScrambleSequence() {
        lanes_[0] = kScrambleSeed;
        for (std::size_t l = 1; l < kLanes; ++l)
            lanes_[l] = Apply(kBlockJump, lanes_[l - 1]);
    }

    // XORs the next `size` bytes of the sequence into `data`: kGroup bytes,
    // or fewer in the last call.
    void Combine(std::uint8_t* data, std::size_t size) {
        if (size == kGroup) {
            CombineGroup(data);
            return;
        }
        for (std::size_t l = 0, done = 0; done < size; ++l, done += kBlock) {
            std::uint32_t x = lanes_[l];
            const std::size_t n = std::min(kBlock, size - done);
            for (std::size_t t = 0; t < n; ++t) {
                x = XorshiftStep(x);
                data[done + t] ^= static_cast<std::uint8_t>(x >> 24);
            }
        }
    }

private:
    // From the start of a block to the start of the next one, and from the
    // end of a lane's block to the start of its block in the next group.
    static constexpr BitMatrix kBlockJump = Steps(kBlock);
    static constexpr BitMatrix kGroupJump = Steps(kGroup - kBlock);

    // Four lanes to a vector (an SSE2 register); two vectors step side by side.
    using LaneWords = std::uint32_t __attribute__((vector_size(4 * sizeof(std::uint32_t))));
    static constexpr std::size_t kVectors = kLanes / 4;
    static_assert(kLanes % 4 == 0 && kBlock % 4 == 0);

    // Four steps of every lane make a word of four bytes for each block.
    void CombineGroup(std::uint8_t* data) {
        LaneWords x[kVectors];
        std::memcpy(x, lanes_, sizeof x);
        for (std::size_t t = 0; t < kBlock; t += 4) {
            LaneWords bytes[kVectors] = {};
            for (int k = 0; k < 4; ++k) {
                for (std::size_t v = 0; v < kVectors; ++v) {
                    x[v] = XorshiftStep(x[v]);
                    bytes[v] |= (x[v] >> 24) << (8 * k);
                }
            }
            for (std::size_t l = 0; l < kLanes; ++l)
                XorLe32(data + l * kBlock + t, bytes[l / 4][l % 4]);
        }
        for (std::size_t l = 0; l < kLanes; ++l)
            lanes_[l] = Apply(kGroupJump, x[l / 4][l % 4]);
    }

    // p[0..3] ^= the bytes of v, the lowest first.
    static void XorLe32(std::uint8_t* p, std::uint32_t v) {
        if constexpr (std::endian::native == std::endian::big)
            v = __builtin_bswap32(v);
        std::uint32_t w;
        std::memcpy(&w, p, sizeof w);
        w ^= v;
        std::memcpy(p, &w, sizeof w);
    }

    std::uint32_t lanes_[kLanes];
};

// a + b and a * b, or UINT64_MAX when the result does not fit: an offset
// that far lies past any file.
std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
std::uint64_t SaturatingMul(std::uint64_t a, std::uint64_t b) {
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// Reads `n` bytes at `offset` of a file of `fileSize` bytes; false when they
// do not all lie inside it.
bool ReadAt(std::FILE* f, std::uint64_t fileSize, std::uint64_t offset, void* out, std::size_t n) {
    if (offset > fileSize || n > fileSize - offset)
        return false;
    return std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 && std::fread(out, 1, n, f) == n;
}

// The segment that maps a resource appended to the library (see
// MapAppendedResource): a read-only load segment whose bytes begin at or
// past the end of every other part of the file (`othersEnd`: the headers and
// the section header table; the other segments are in `table`). No linker
// places a segment there.
std::optional<std::size_t> ResourceSegment(const std::vector<Elf64_Phdr>& table, std::uint64_t othersEnd) {
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].p_type == PT_LOAD && (!last || table[i].p_offset > table[*last].p_offset))
            last = i;
    if (!last || table[*last].p_flags != PF_R)
        return std::nullopt;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (i != *last)
            othersEnd = std::max(othersEnd, SaturatingAdd(table[i].p_offset, table[i].p_filesz));
    return table[*last].p_offset >= othersEnd ? last : std::nullopt;
}

// What the headers of a 64-bit ELF file say of its extent.
struct ElfExtent {
    // The end of the furthest part they name: the header, the program
    // headers, every segment's bytes and the section header table.
    std::uint64_t end = 0;
    // Why they are not the headers of a whole file whatever its length
    // (counts or entry sizes no ELF64 file has); empty when they are sane.
    std::string problem;
};

// The extent of the ELF64 file `f` of `fileSize` bytes; nothing when it does
// not begin with a whole 64-bit ELF header. Parts whose headers lie past the
// end are not read: the extent then already reaches past it.
std::optional<ElfExtent> ReadElfExtent(std::FILE* f, std::uint64_t fileSize) {
    Elf64_Ehdr header{};
    if (!ReadAt(f, fileSize, 0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64)
        return std::nullopt;
    ElfExtent extent;
    extent.end = sizeof header;
    auto problem = [&](std::string text) {
        if (extent.problem.empty())
            extent.problem = std::move(text);
    };
    if (header.e_ehsize != sizeof header)
        problem("its ELF header gives its own size as " + std::to_string(header.e_ehsize) + " bytes, not " +
                std::to_string(sizeof header));

    // The section header table; with more than 0xFF00 sections, or program
    // headers past 0xFFFF, the counts are kept in section 0.
    Elf64_Shdr section0{};
    bool haveSection0 = false;
    std::uint64_t sections = header.e_shnum;
    if (header.e_shoff == 0) {
        if (header.e_shnum != 0)
            problem("it counts " + std::to_string(header.e_shnum) + " section headers but gives them no place");
    } else if (header.e_shentsize != sizeof(Elf64_Shdr)) {
        problem("its section headers are " + std::to_string(header.e_shentsize) + " bytes each, not " +
                std::to_string(sizeof(Elf64_Shdr)));
    } else {
        haveSection0 = ReadAt(f, fileSize, header.e_shoff, &section0, sizeof section0);
        if (sections == 0)
            sections = haveSection0 ? section0.sh_size : 1;
        extent.end = std::max(extent.end, SaturatingAdd(header.e_shoff, SaturatingMul(sections, sizeof(Elf64_Shdr))));
    }

    std::uint64_t segments = header.e_phnum;
    if (segments == PN_XNUM)
        segments = haveSection0 ? section0.sh_info : 0;
    if (segments == 0) {
        problem("it has no program headers, which say what a loader maps");
        return extent;
    }
    if (header.e_phentsize != sizeof(Elf64_Phdr)) {
        problem("its program headers are " + std::to_string(header.e_phentsize) + " bytes each, not " +
                std::to_string(sizeof(Elf64_Phdr)));
        return extent;
    }
    extent.end = std::max(extent.end, SaturatingAdd(header.e_phoff, SaturatingMul(segments, sizeof(Elf64_Phdr))));
    std::vector<Elf64_Phdr> table;
    for (std::uint64_t i = 0; i < segments; ++i) {
        Elf64_Phdr segment{};
        if (!ReadAt(f, fileSize, header.e_phoff + i * sizeof segment, &segment, sizeof segment))
            break; // the program headers themselves are cut: `end` already lies beyond the file
        table.push_back(segment);
    }
    // The segment that maps an appended resource belongs to the resource.
    const std::optional<std::size_t> resource = ResourceSegment(table, extent.end);
    for (std::size_t i = 0; i < table.size(); ++i)
        if (i != resource)
            extent.end = std::max(extent.end, SaturatingAdd(table[i].p_offset, table[i].p_filesz));
    return extent;
}

// The length of the 64-bit ELF image in `f`: the end of the furthest of its
// header, program headers, segments' file contents and section headers.
std::optional<std::uint64_t> ElfImageLength(std::FILE* f, std::uint64_t fileSize) {
    std::optional<ElfExtent> extent = ReadElfExtent(f, fileSize);
    return extent ? std::optional<std::uint64_t>(extent->end) : std::nullopt;
}

std::uint64_t LoadLe64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

void StoreLe64(std::uint8_t* p, std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    std::memcpy(p, &v, sizeof v);
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;

// s[i] = q[i] ^ s[i-1] over a run, eight bytes to a word (byte 0 lowest):
// within a word that is a running XOR from the low byte up, and the previous
// word's last byte is XORed into every byte. Answers the run's last byte.
std::uint8_t ChainForward(std::uint8_t* data, std::size_t size, std::uint8_t previous) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t w = LoadLe64(data + i);
        w ^= w << 8;
        w ^= w << 16;
        w ^= w << 32;
        w ^= previous * kEveryByte;
        StoreLe64(data + i, w);
        previous = static_cast<std::uint8_t>(w >> 56);
    }
    for (; i < size; ++i) {
        data[i] ^= previous;
        previous = data[i];
    }
    return previous;
}

// The inverse: q[i] = s[i] ^ s[i-1]. Answers the run's last (chained) byte.
std::uint8_t ChainBack(std::uint8_t* data, std::size_t size, std::uint8_t previous) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const std::uint64_t w = LoadLe64(data + i);
        StoreLe64(data + i, w ^ (w << 8 | previous));
        previous = static_cast<std::uint8_t>(w >> 56);
    }
    for (; i < size; ++i) {
        const std::uint8_t chained = data[i];
        data[i] ^= previous;
        previous = chained;
    }
    return previous;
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
        ReserveLargeBuffer(bytes, where->length);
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
    std::optional<std::uint64_t> image = ElfImageLength(f.get(), *size);
    return image && *image != *size;
}

std::optional<std::uint64_t> LibraryCodeSize(const std::string& libraryPath) {
    File f(std::fopen(libraryPath.c_str(), "rb"));
    if (!f)
        return std::nullopt;
    std::optional<std::uint64_t> size = FileSize(f.get());
    if (!size)
        return std::nullopt;
    return LibraryOwnBytes(f.get(), *size);
}

std::vector<std::uint8_t> MakeResourceTrailer(std::string_view type, std::uint32_t id, std::uint64_t length) {
    std::vector<std::uint8_t> out(kResourceTrailerSize, 0);
    std::memcpy(out.data(), kTrailerMagic, sizeof kTrailerMagic);
    std::memcpy(out.data() + 8, type.data(), std::min(type.size(), kResourceTypeSize));
    WriteLe(out.data() + 16, id, 4);
    WriteLe(out.data() + 20, length, 8);
    return out;
}

// Both directions work a group of the sequence at a time, while it is in
// the cache: the sequence's bytes and the chain of scrambled bytes.
void ScrambleResource(std::uint8_t* data, std::size_t size) {
    ScrambleSequence sequence;
    std::uint8_t previous = kScrambleStart;
    for (std::size_t done = 0; done < size; done += ScrambleSequence::kGroup) {
        const std::size_t n = std::min(ScrambleSequence::kGroup, size - done);
        sequence.Combine(data + done, n);
        previous = ChainForward(data + done, n, previous);
    }
}

void UnscrambleResource(std::uint8_t* data, std::size_t size) {
    ScrambleSequence sequence;
    std::uint8_t previous = kScrambleStart;
    for (std::size_t done = 0; done < size; done += ScrambleSequence::kGroup) {
        const std::size_t n = std::min(ScrambleSequence::kGroup, size - done);
        previous = ChainBack(data + done, n, previous);
        sequence.Combine(data + done, n);
    }
}

std::string DescribeIncompleteLibrary(const std::string& libraryPath) {
    File f(std::fopen(libraryPath.c_str(), "rb"));
    if (!f)
        return "it cannot be read";
    std::optional<std::uint64_t> size = FileSize(f.get());
    if (!size)
        return "it cannot be read";
    const std::uint64_t own = LibraryOwnBytes(f.get(), *size);
    std::optional<ElfExtent> extent = ReadElfExtent(f.get(), own);
    if (!extent)
        return "it is not a whole 64-bit ELF file: it ends inside its ELF header";
    if (!extent->problem.empty())
        return "its ELF headers are damaged: " + extent->problem;
    if (extent->end > own) {
        const std::string described =
            extent->end == UINT64_MAX ? "more bytes than any file holds" : std::to_string(extent->end) + " bytes";
        return "it is cut short: its ELF headers describe " + described + " and it holds " + std::to_string(own) +
               " (a copy that did not finish?)";
    }
    return {};
}

std::string MapAppendedResource(std::vector<std::uint8_t>& code, std::uint64_t length) {
    Elf64_Ehdr header{};
    if (code.size() < sizeof header)
        return "it is not a 64-bit ELF file";
    std::memcpy(&header, code.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return "it is not a 64-bit ELF file";
    if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 || header.e_phnum == PN_XNUM ||
        header.e_phoff > code.size() ||
        std::uint64_t(header.e_phnum) * sizeof(Elf64_Phdr) > code.size() - header.e_phoff)
        return "its program headers are not where a loader reads them";
    std::vector<Elf64_Phdr> table(header.e_phnum);
    std::memcpy(table.data(), code.data() + header.e_phoff, table.size() * sizeof(Elf64_Phdr));

    // A copy packed before: its project's segment is given to the new one,
    // and whatever of the old project is left goes.
    std::uint64_t headersEnd = SaturatingAdd(header.e_phoff, table.size() * sizeof(Elf64_Phdr));
    if (header.e_shoff != 0)
        headersEnd =
            std::max(headersEnd, SaturatingAdd(header.e_shoff, SaturatingMul(header.e_shnum, sizeof(Elf64_Shdr))));
    std::optional<std::size_t> slot = ResourceSegment(table, headersEnd);
    if (slot && table[*slot].p_offset < code.size())
        code.resize(std::max<std::uint64_t>(table[*slot].p_offset, headersEnd));
    // Else a note header: the build id's, which no loader needs. A note that
    // holds the program's properties (its own header says so) stays.
    for (std::size_t i = table.size(); !slot && i-- > 0;) {
        if (table[i].p_type != PT_NOTE)
            continue;
        const bool properties = std::any_of(table.begin(), table.end(), [&](const Elf64_Phdr& p) {
            return p.p_type == PT_GNU_PROPERTY && p.p_offset < table[i].p_offset + table[i].p_filesz &&
                   table[i].p_offset < p.p_offset + p.p_filesz;
        });
        if (!properties)
            slot = i;
    }
    if (!slot)
        return "it has no program header to spare for the project (link it with a build id)";

    std::uint64_t end = 0;
    std::uint64_t align = 0x1000;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (i == *slot || table[i].p_type != PT_LOAD)
            continue;
        end = std::max(end, SaturatingAdd(table[i].p_vaddr, table[i].p_memsz));
        align = std::max<std::uint64_t>(align, table[i].p_align);
    }
    if ((align & (align - 1)) != 0 || end > UINT64_MAX / 2)
        return "its load segments are not aligned as a loader needs";
    Elf64_Phdr segment{};
    segment.p_type = PT_LOAD;
    segment.p_flags = PF_R;
    segment.p_offset = code.size();
    // The loader maps a file offset to an address with the same remainder.
    segment.p_vaddr = ((end + align - 1) & ~(align - 1)) + code.size() % align;
    segment.p_paddr = segment.p_vaddr;
    segment.p_filesz = length;
    segment.p_memsz = length;
    segment.p_align = align;
    // Load segments stand in the order of their addresses: this one last.
    table.erase(table.begin() + static_cast<std::ptrdiff_t>(*slot));
    std::size_t after = 0;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].p_type == PT_LOAD)
            after = i + 1;
    table.insert(table.begin() + static_cast<std::ptrdiff_t>(after), segment);
    std::memcpy(code.data() + header.e_phoff, table.data(), table.size() * sizeof(Elf64_Phdr));
    return {};
}

namespace {

// The loaded object that holds `address`: its load bias and program headers.
struct LoadedImage {
    const void* address = nullptr;
    ElfW(Addr) bias = 0;
    const ElfW(Phdr) * headers = nullptr;
    std::size_t count = 0;
};

int FindImage(dl_phdr_info* info, std::size_t, void* data) {
    auto* image = static_cast<LoadedImage*>(data);
    const auto at = reinterpret_cast<ElfW(Addr)>(image->address);
    for (std::size_t i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        if (p.p_type == PT_LOAD && at >= info->dlpi_addr + p.p_vaddr && at - info->dlpi_addr - p.p_vaddr < p.p_memsz) {
            image->bias = info->dlpi_addr;
            image->headers = info->dlpi_phdr;
            image->count = info->dlpi_phnum;
            return 1;
        }
    }
    return 0;
}

// Copies mapped bytes of this process. A page the loader mapped past the end
// of a file that has been cut since is refused (false, errno EFAULT), where
// reading it directly would kill the process with SIGBUS. A process whose
// sandbox forbids the call (seccomp: EPERM or ENOSYS) is refused too, with
// that errno.
bool CopyMapped(ElfW(Addr) from, void* to, std::size_t n) {
    auto* out = static_cast<std::uint8_t*>(to);
    while (n > 0) {
        iovec local{out, n};
        iovec remote{reinterpret_cast<void*>(from), n};
        const ssize_t got = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        from += static_cast<ElfW(Addr)>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

MappedResource LoadMappedResource(const void* inLibrary, std::string_view type, std::uint32_t id,
                                  std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    LoadedImage image;
    image.address = inLibrary;
    if (::dl_iterate_phdr(&FindImage, &image) == 0 || image.headers == nullptr)
        return MappedResource::none;
    // The resource's segment: the last load segment, read-only, past the
    // file bytes of every other one (as ResourceSegment finds it in a file).
    const ElfW(Phdr)* last = nullptr;
    std::uint64_t othersEnd = 0;
    for (std::size_t i = 0; i < image.count; ++i) {
        const ElfW(Phdr)& p = image.headers[i];
        if (p.p_type == PT_LOAD && (last == nullptr || p.p_offset > last->p_offset))
            last = &p;
    }
    for (std::size_t i = 0; i < image.count; ++i)
        if (&image.headers[i] != last)
            othersEnd = std::max(othersEnd, SaturatingAdd(image.headers[i].p_offset, image.headers[i].p_filesz));
    if (last == nullptr || last->p_flags != PF_R || last->p_offset < othersEnd)
        return MappedResource::none;
    // It ends with the trailer, and the payload lies before it.
    std::uint8_t raw[kResourceTrailerSize];
    const ElfW(Addr) start = image.bias + last->p_vaddr;
    if (last->p_filesz < kResourceTrailerSize || last->p_memsz < last->p_filesz ||
        !CopyMapped(start + last->p_filesz - kResourceTrailerSize, raw, sizeof raw) ||
        std::memcmp(raw, kTrailerMagic, sizeof kTrailerMagic) != 0)
        return errno == EPERM || errno == ENOSYS ? MappedResource::unavailable : MappedResource::damaged;
    Trailer trailer;
    std::memcpy(trailer.type, raw + 8, kResourceTypeSize);
    trailer.id = ReadLe32(raw + 16);
    trailer.length = ReadLe64(raw + 20);
    if (trailer.length > last->p_filesz - kResourceTrailerSize)
        return MappedResource::damaged;
    if (trailer.id != id || !TypeMatches(trailer.type, type))
        return MappedResource::none;
    try {
        ReserveLargeBuffer(bytes, trailer.length);
        bytes.resize(trailer.length);
    } catch (const std::bad_alloc&) {
        bytes.clear();
        return MappedResource::damaged;
    }
    if (!CopyMapped(start + last->p_filesz - kResourceTrailerSize - trailer.length, bytes.data(), bytes.size())) {
        bytes.clear();
        return errno == EPERM || errno == ENOSYS ? MappedResource::unavailable : MappedResource::damaged;
    }
    return MappedResource::found;
}
