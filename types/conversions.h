#pragma once
// Number and text conversion with the system's own formatting rules, four-character
// codes, path pieces, conversions between UTF-16 text and 8-bit code pages, flag
// words and byte order. Numbers are formatted and parsed with the C locale's rules
// whatever the process locale is.
//
// [any] Every function is re-entrant and keeps no state.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/classlib/cstring.h"

class CArchive;

// ---- Numbers and text -------------------------------------------------------

// The value with the given number of decimals; a negative count chooses it from
// the size of the value. A negative value that prints as zero loses its sign.
CString FormatFloat(float value, int decimals = -1);

// "%f", then trailing zeros and a trailing '.' removed: 1.5 -> "1.5", 2.0 -> "2".
CString DoubleToString(double value);

// "%d".
CString IntToString(int value);

// The leading number of the text as the run-time library's wide-text to double
// conversion reads it (white space skipped, stops at the first character that
// does not fit, hexadecimal, "inf" and "nan" forms); 0 when nothing parses.
double StringToDouble(std::u16string_view text);
float WStringToFloat(std::u16string_view text);

// The leading integer of the text as the run-time library's wide-text to long
// conversion reads it with the given base (0: from the prefix; 16 accepts "0x"),
// saturated to the 32-bit range; 0 when nothing parses or the base is invalid.
std::int32_t StringToInt(std::u16string_view text, int base = 10);
std::int32_t WStringToInt(const std::u16string& text, int base = 10);

// Sets (on) or clears the bits. True when the word did not change.
template <typename Word>
bool SetFlagBits(Word& word, Word bits, bool on) {
    const Word before = word;
    word = on ? static_cast<Word>(word | bits) : static_cast<Word>(word & ~bits);
    return word == before;
}

inline bool IntEquals(int a, int b) { return a == b; }

// rate x ms / 1000 without overflowing on long times: whole seconds first.
std::int32_t MillisecondsToSamples(std::int32_t milliseconds, std::int32_t sampleRate);

// True for a non-zero float whose exponent bits are all 0 (a subnormal value).
bool IsDenormal(float value);

// ---- Four-character codes ---------------------------------------------------

// The first character in the most significant byte.
constexpr std::int32_t FourCharCode(char c0, char c1, char c2, char c3) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<unsigned char>(c0)) << 24) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(c1)) << 16) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(c2)) << 8) |
                                     static_cast<std::uint32_t>(static_cast<unsigned char>(c3)));
}

// From a literal: "noti", or a three-character id such as "ppc", whose
// terminating 0 is the lowest byte.
template <std::size_t N>
constexpr std::int32_t FourCharCode(const char (&id)[N]) {
    static_assert(N == 4 || N == 5, "a message id has three or four characters");
    return FourCharCode(id[0], id[1], id[2], N == 5 ? id[3] : '\0');
}

// The text with four spaces appended; the first four UTF-16 units as above.
std::int32_t FourCharCodeFromString(std::u16string_view text);

// The four bytes from the most significant down, ending at the first 0 byte.
CString FourCharCodeToString(std::int32_t code);

// ---- Paths ------------------------------------------------------------------
// Stored paths use '\'; paths of the OS this runs on use '/'. Both separate
// folders alike.

// The text after the last '\' or '/'; the whole text when there is none.
CString GetFileName(const CString& path);
// The path without its extension (see the source for the exact scan).
CString RemoveFileExtension(const CString& path);
// The extension, lower-cased, without its '.'; empty when there is none.
CString GetFileExtension(const CString& path);
void SplitPath(const CString& path, CString& title, CString& folder, CString& extension);
// The folder, a '\' unless it ends with a separator, and the file name
// without one leading separator.
CString CombinePath(const CString& folder, const CString& fileName);
// False for an empty path; else whether the file opens for reading.
bool FileExists(const CString& path);

// ---- Code pages -------------------------------------------------------------
// The system's ANSI code page on Linux is UTF-8: 8-bit text handed to a host, to
// a module plug-in or to the OS. Stored formats use code page 1252 explicitly.

// Into the caller's buffer, cut to size - 1 bytes (never inside a character) and
// terminated. Returns the bytes written with the terminator, 0 when size < 1.
int WideToAnsi(std::u16string_view text, char* buffer, int size);
int WideToCp1252(std::u16string_view text, char* buffer, int size);
// Copies min(length + 1, count) UTF-16 units: no terminator when count <= length.
void CopyToWideBuffer(std::u16string_view text, char16_t* buffer, int count);
std::u16string AnsiToWString(const char* text);
CString Cp1252ToCString(const char* text);
std::string ToStdString(const CString& text);
std::u16string ToStdWString(const CString& text);
CString ToCString(const std::u16string& text);
// A wide string in the archive's own string format.
void ReadWideString(CArchive& archive, std::u16string& text);
void WriteWideString(CArchive& archive, const std::u16string& text);

// ---- GUIDs ------------------------------------------------------------------

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};

// Data1, Data2, Data3, then the bytes of Data4 in order: -1, 0 or 1 at the first
// difference.
int CompareGuids(const GUID& a, const GUID& b);
inline bool GuidEquals(const GUID& a, const GUID& b) { return CompareGuids(a, b) == 0; }

// ---- Byte order (file formats with big-endian numbers) -----------------------

void SwapBytes32(std::uint32_t* words, std::size_t count);
std::uint32_t SwapBigEndian32(std::uint32_t word);

// An 8-byte chunk header: a four-character id and a 32-bit length.
struct ChunkHeader {
    std::int32_t id;
    std::int32_t length;
    // Between file order and machine order, in place: both words reversed.
    static void SwapByteOrder(ChunkHeader& header);
};
static_assert(sizeof(ChunkHeader) == 8);
