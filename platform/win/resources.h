#pragma once
// Resources of a library file. A Linux shared library has no resource section,
// so `wbpack` appends the resource to a copy of the library: the payload, then a
// trailer of fixed size at the very end of the file:
//
//   offset  size  field
//   0       8     magic "WBRSRC01"
//   8       8     resource type, 8-bit text padded with zero bytes ("WB1")
//   16      4     resource id, little-endian (165)
//   20      8     payload length in bytes, little-endian
//
// The payload lies directly before the trailer. A file without the magic at
// its end, or whose trailer gives a length beyond the file, has no resource.
//
// The loader maps nothing past the library's own segments, so wbpack also
// gives the payload and trailer a load segment of their own
// (MapAppendedResource): the plug-in reads its project from its own image in
// memory (LoadMappedResource) and never opens its file, which a host may
// have replaced, or which may sit on a disk that stalls.
//
// The project travels scrambled (ScrambleResource / UnscrambleResource below).
//
// [not audio] Every function here is re-entrant and keeps no state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The embedded project: type "WB1", id 165.
inline constexpr std::string_view kProjectResourceType = "WB1";
inline constexpr std::uint32_t kProjectResourceId = 165;

inline constexpr std::size_t kResourceTrailerSize = 28;
inline constexpr std::size_t kResourceTypeSize = 8;

// Where a resource lies in its file.
struct ResourceLocation {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Where the resource of this type and id lies in the library at `libraryPath`;
// nothing when the file cannot be read, has no (intact) trailer, or holds a
// resource of another type or id.
std::optional<ResourceLocation> FindLibraryResource(const std::string& libraryPath, std::string_view type,
                                                    std::uint32_t id);

// The bytes of that resource, copied out of the file; false when there is none
// or it cannot be read whole.
bool LoadLibraryResource(const std::string& libraryPath, std::string_view type, std::uint32_t id,
                         std::vector<std::uint8_t>& bytes);

// Whether a resource was appended to the library and then damaged: the file
// has no intact trailer at its end, yet its length is not the length of the
// 64-bit ELF image its own headers describe (bytes follow the image, or the
// image is cut short, as when a packed plug-in loses its end). False for a
// bare library, an intact resource, a file that is not a 64-bit ELF image,
// or one that cannot be read.
bool LibraryHasDamagedResource(const std::string& libraryPath);

// The number of bytes of the file that belong to the library itself: the whole
// file, or the part before an appended resource. nothing when it cannot be read.
std::optional<std::uint64_t> LibraryCodeSize(const std::string& libraryPath);

// Why the library's own bytes (the whole file, or the part before an
// appended resource) are not a whole 64-bit ELF file: its header, its program
// headers, a segment's bytes or its section header table lie past them, or
// its headers give counts or entry sizes that no such file has. "" when whole.
// For a file already known to begin with a 64-bit ELF identification
// (DescribeUnloadableLibrary says what else a file is).
std::string DescribeIncompleteLibrary(const std::string& libraryPath);

// Makes `code`, a copy of a 64-bit ELF library's bytes (with or without a
// resource packed before), map the `length` bytes that will be appended to it
// (payload and trailer): a read-only load segment for them, past the
// library's own segments, that takes the place of a note header (the build
// id's, which no loader reads) or of the segment of a resource packed before,
// whose bytes are dropped from `code`. "" when done, else why it cannot be.
std::string MapAppendedResource(std::vector<std::uint8_t>& code, std::uint64_t length);

// What LoadMappedResource found.
enum class MappedResource {
    found,
    none,        // the library maps no resource of that type and id (a bare library)
    damaged,     // it maps one whose trailer or payload cannot be read whole (the file was cut or overwritten)
    unavailable, // the process's sandbox does not let it copy its own pages: read the file instead
};

// [not audio] The resource of this type and id in the loaded image of the
// library that holds `inLibrary` (the address of one of its functions),
// copied out of the pages the loader mapped: the file is never opened, and a
// page past the end of a file cut since the load is refused, not read.
MappedResource LoadMappedResource(const void* inLibrary, std::string_view type, std::uint32_t id,
                                  std::vector<std::uint8_t>& bytes);

// The trailer that follows a payload of `length` bytes. A type longer than 8
// bytes is cut.
std::vector<std::uint8_t> MakeResourceTrailer(std::string_view type, std::uint32_t id, std::uint64_t length);

// The scrambling of the embedded project. It is not encryption: it keeps the
// project from reading as plain text inside the library and nothing more.
// Each byte is combined with the previous scrambled byte and a byte of a fixed
// xorshift sequence:  s[i] = p[i] ^ k[i] ^ s[i-1]  (s[-1] = 0x5A).
// Unscrambling undoes it in place: p[i] = s[i] ^ k[i] ^ s[i-1].
void ScrambleResource(std::uint8_t* data, std::size_t size);
void UnscrambleResource(std::uint8_t* data, std::size_t size);
