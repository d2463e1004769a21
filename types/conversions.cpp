/*
 * Turns numbers, four-character codes and GUIDs into text or an order, takes paths apart and joins
 * them, and converts between UTF-16, UTF-8, code page 1252 and big-endian words. The number
 * parsers report no errors: they skip leading white space, read as far as the text fits and return
 * 0 when nothing does. Their digits come from std::to_chars and std::from_chars, which ignore the
 * locale. Path functions accept both '\\' and '/' as separators. Functions that fill a caller's
 * buffer cut the text to the given size. No function here keeps state between calls.
 */
#include "types/conversions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/classlib/carchive.h"
#include "platform/classlib/text_encoding.h"
#include "platform/win/file_system.h"

// ---- Numbers and text -------------------------------------------------------

namespace {

// "%.*f" in the C locale.
std::string FormatFixed(double value, int decimals) {
    // The largest double has 309 digits before the point, so 400 extra characters also hold the
    // sign and the point, and to_chars cannot run out of room. decimals must not be negative;
    // FormatFloat settles that before it calls.
    std::vector<char> buffer(static_cast<std::size_t>(decimals) + 400);
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
    return std::string(buffer.data(), result.ptr);
}

// Widens char by char, which is right only for ASCII, such as the output of to_chars.
CString FromAscii(const std::string& text) { return CString(std::u16string(text.begin(), text.end())); }

bool IsCSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// The leading ASCII part of the text after white space: the only characters a
// number can be made of.
std::string NumberPrefix(std::u16string_view text) {
    std::size_t at = 0;
    while (at < text.size() && IsCSpace(text[at]))
        ++at;
    std::string ascii;
    for (; at < text.size() && text[at] < 0x80; ++at)
        ascii += static_cast<char>(text[at]);
    return ascii;
}

// An out-of-range number either overflows or underflows; its exponent and its
// leading digits tell which.
bool IsUnderflow(std::string_view number, bool hex) {
    // Gets only the characters from_chars matched, without sign or 0x. A written exponent decides
    // by its sign: "1e-400" underflows, "1e400" overflows. In hex the exponent letter is p,
    // because e is a digit there.
    const std::size_t exponent = number.find_first_of(hex ? "pP" : "eE");
    if (exponent != std::string_view::npos)
        return exponent + 1 < number.size() && number[exponent + 1] == '-';
    const std::size_t point = number.find('.');
    const std::string_view whole = number.substr(0, point);
    // Without an exponent, a whole part that is empty or all zeros means the value was too small,
    // not too large.
    return whole.find_first_not_of('0') == std::string_view::npos;
}

// The sign and the 0x prefix are taken off by hand because from_chars accepts neither a '+' nor a
// "0x".
template <typename Real>
Real ParseReal(std::u16string_view text) {
    const std::string ascii = NumberPrefix(text);
    std::size_t at = 0;
    bool negative = false;
    if (at < ascii.size() && (ascii[at] == '+' || ascii[at] == '-'))
        negative = ascii[at++] == '-';
    // from_chars would accept a '-' here, so "+-5" would pass as a number; a second sign gives 0
    // instead.
    if (at < ascii.size() && (ascii[at] == '+' || ascii[at] == '-'))
        return 0;
    bool hex = false;
    // The prefix counts only when a hex digit or a point follows. "0xg" is therefore read as the
    // decimal 0 that ends at the x.
    if (ascii.size() > at + 2 && ascii[at] == '0' && (ascii[at + 1] == 'x' || ascii[at + 1] == 'X') &&
        (std::isxdigit(static_cast<unsigned char>(ascii[at + 2])) || ascii[at + 2] == '.')) {
        hex = true;
        at += 2;
    }
    const char* first = ascii.data() + at;
    const char* last = ascii.data() + ascii.size();
    Real value = 0;
    const auto result = std::from_chars(first, last, value, hex ? std::chars_format::hex : std::chars_format::general);
    // from_chars leaves value untouched when the number is out of range, so the result is chosen
    // here: zero or infinity, with the sign added below.
    if (result.ec == std::errc::result_out_of_range) {
        value = IsUnderflow(std::string_view(first, static_cast<std::size_t>(result.ptr - first)), hex)
                    ? Real(0)
                    : std::numeric_limits<Real>::infinity();
    } else if (result.ec != std::errc()) {
        return 0;
    }
    return negative ? -value : value;
}

// 99 is above every base up to 36, so a caller's comparison with the base also rejects characters
// that are no digits.
int DigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z')
        return c - u'A' + 10;
    return 99;
}

} // namespace

// A negative decimals lets the magnitude choose the precision: 0 gives "0.0", 0.05 gives "0.0500",
// 10 gives "10.00" and 12.5 gives "12.5".
CString FormatFloat(float value, int decimals) {
    if (decimals < 0) {
        const float magnitude = std::fabs(value);
        if (magnitude == 0.0f)
            decimals = 1;
        else if (magnitude < 0.1f)
            decimals = 4;
        else if (magnitude <= 10.0f)
            decimals = 2;
        else
            decimals = 1;
    }
    std::string text = FormatFixed(static_cast<double>(value), decimals);

    // A small negative value that rounds to zero ("-0.00") prints without its
    // sign. Only a zero whole part qualifies: -0.96 with one decimal is "-1.0".
    if (text.size() > 2 && text[0] == '-' && text[1] == '0' && value > -1.0f) {
        // Index 2 is the point. Skipping zeros from the end reaches it only when every decimal is
        // zero: "-0.00" becomes "0.00", while "-0.01" stops at the 1 and keeps its sign.
        std::size_t i = text.size() - 1;
        while (i > 2 && text[i] == '0')
            --i;
        if (i == 2)
            text.erase(0, 1);
    }
    return FromAscii(text);
}

// Rounds to six decimals, then drops trailing zeros and a bare point: 2.5 gives "2.5" and 100
// gives "100". The point stops the trimming before it reaches the zeros of the whole part.
CString DoubleToString(double value) {
    std::string text = FormatFixed(value, 6);
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0')
            text.pop_back();
        if (!text.empty() && text.back() == '.')
            text.pop_back();
    }
    return FromAscii(text);
}

// The longest result, "-2147483648", has 11 characters, so the conversion cannot fail for lack of
// room.
CString IntToString(int value) {
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return FromAscii(std::string(buffer, result.ptr));
}

double StringToDouble(std::u16string_view text) { return ParseReal<double>(text); }

float WStringToFloat(std::u16string_view text) { return ParseReal<float>(text); }

// Base 0 takes the base from the text: "0x1F" gives 31, "017" is octal and gives 15, anything else
// is decimal. A base outside 0 and 2 to 36 gives 0.
std::int32_t StringToInt(std::u16string_view text, int base) {
    if (base != 0 && (base < 2 || base > 36))
        return 0;
    std::size_t at = 0;
    while (at < text.size() && IsCSpace(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-'))
        negative = text[at++] == u'-';
    const bool hexPrefix = at + 2 < text.size() && text[at] == u'0' && (text[at + 1] == u'x' || text[at + 1] == u'X') &&
                           DigitValue(text[at + 2]) < 16;
    if (base == 0)
        base = hexPrefix ? 16 : (at < text.size() && text[at] == u'0') ? 8 : 10;
    // In other bases the x is left in place: base 10 stops at it, and base 36 reads it as the
    // digit 33.
    if (base == 16 && hexPrefix)
        at += 2;

    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    std::int64_t magnitude = 0;
    for (; at < text.size(); ++at) {
        const int digit = DigitValue(text[at]);
        if (digit >= base)
            break;
        // Clamping at each step keeps the product far inside 64 bits however long the text is. The
        // limit is one above the largest int32 so that -2147483648 can still be reached; a
        // positive result is clamped once more at the end.
        magnitude = std::min<std::int64_t>(magnitude * base + digit, kMax + 1);
    }
    if (negative)
        return static_cast<std::int32_t>(-magnitude);
    return static_cast<std::int32_t>(std::min(magnitude, kMax));
}

std::int32_t WStringToInt(const std::u16string& text, int base) { return StringToInt(text, base); }

// Whole seconds and the remaining milliseconds are scaled separately in 64 bits. 1500 ms at 44100
// gives 44100 + 22050 = 66150; a fraction of a sample is dropped, so 1 ms gives 44. The sample
// count must fit an int32.
std::int32_t MillisecondsToSamples(std::int32_t milliseconds, std::int32_t sampleRate) {
    const std::int64_t rate = sampleRate;
    const std::int64_t samples = rate * (milliseconds / 1000) + rate * (milliseconds % 1000) / 1000;
    return static_cast<std::int32_t>(samples);
}

// A denormal has a zero exponent field and a nonzero mantissa; zero itself does not count. memcpy
// reads the bits without breaking the aliasing rules.
bool IsDenormal(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x7F800000u) == 0 && (bits & 0x007FFFFFu) != 0;
}

// ---- Four-character codes ---------------------------------------------------

std::int32_t FourCharCodeFromString(std::u16string_view text) {
    // Four spaces are enough padding even for an empty text. The first character lands in the
    // highest byte, so "AB" gives 0x41422020; characters after the fourth are ignored.
    std::u16string padded(text);
    padded += u"    ";
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i)
        code += static_cast<std::uint32_t>(padded[static_cast<std::size_t>(i)]) << (8 * (3 - i));
    return static_cast<std::int32_t>(code);
}

// Goes from the highest byte down and ends at the first zero byte, so code 0 gives an empty
// string. Padding spaces stay in the text.
CString FourCharCodeToString(std::int32_t code) {
    std::string bytes;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((static_cast<std::uint32_t>(code) >> shift) & 0xFF);
        if (c == '\0')
            break;
        bytes += c;
    }
    return CString::FromCp1252(bytes);
}

// ---- Paths ------------------------------------------------------------------

CString GetFileName(const CString& path) {
    // Stored paths separate folders with '\\'; paths of this system's own OS with '/'.
    return path.Mid(std::max(path.ReverseFind(u'\\'), path.ReverseFind(u'/')) + 1);
}

// The scan stops at a separator, so a dot in a folder name is not taken for an extension, and it
// never looks at index 0, so ".name" stays whole.
CString RemoveFileExtension(const CString& path) {
    for (int i = path.GetLength() - 1; i > 0; --i) {
        const char16_t c = path[i];
        if (c == u'.')
            return path.Left(i);
        if (c == u'/' || c == u'\\')
            break;
    }
    return path;
}

// Returns the extension in lower case without its dot, by the same scan as RemoveFileExtension, so
// the two agree on where it starts. The result is empty when there is none.
CString GetFileExtension(const CString& path) {
    CString lower = path;
    lower.MakeLower();
    for (int i = lower.GetLength() - 1; i > 0; --i) {
        const char16_t c = lower[i];
        if (c == u'.')
            return lower.Mid(i + 1);
        if (c == u'/' || c == u'\\')
            break;
    }
    return CString();
}

// The folder keeps its trailing separator: "C:\Songs\Lead.WB1" gives "C:\Songs\", "Lead" and
// "wb1". extension is assigned before path is read again, so the two must not be the same object.
void SplitPath(const CString& path, CString& title, CString& folder, CString& extension) {
    extension = GetFileExtension(path);
    const CString withoutExtension = RemoveFileExtension(path);
    title = GetFileName(withoutExtension);
    folder = withoutExtension.Left(withoutExtension.GetLength() - title.GetLength());
}

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

} // namespace

// Drops at most one separator from the front of fileName, so "a\" and "\b" join as "a\b". An empty
// folder adds none, and an empty fileName leaves the folder ending in a separator.
CString CombinePath(const CString& folder, const CString& fileName) {
    CString path = folder;
    if (!folder.IsEmpty() && !IsSeparator(folder[folder.GetLength() - 1]))
        path += u'\\';
    if (!fileName.IsEmpty() && IsSeparator(fileName[0]))
        path += fileName.Mid(1);
    else
        path += fileName;
    return path;
}

bool FileExists(const CString& path) { return !path.IsEmpty() && FileCanBeRead(path.ToUtf8()); }

// ---- Code pages -------------------------------------------------------------

namespace {

// Returns the number of bytes written including the terminator, or 0 when there is no buffer to
// write to.
int CopyCut(const std::string& bytes, char* buffer, int size, bool utf8) {
    if (buffer == nullptr || size < 1)
        return 0;
    // One byte is kept for the terminator. bytes[length] is the first byte left out; while it is a
    // UTF-8 continuation byte the cut moves back. A two-byte character in a buffer of 2 is dropped
    // whole, and the result is 1.
    std::size_t length = std::min(bytes.size(), static_cast<std::size_t>(size - 1));
    // Never end inside a multi-byte character.
    if (utf8 && length < bytes.size())
        while (length > 0 && (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80)
            --length;
    std::memcpy(buffer, bytes.data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length) + 1;
}

} // namespace

// The narrow text is UTF-8 here, in spite of the name; WideToCp1252 gives code page 1252.
int WideToAnsi(std::u16string_view text, char* buffer, int size) {
    return CopyCut(Utf16ToUtf8(text), buffer, size, true);
}

int WideToCp1252(std::u16string_view text, char* buffer, int size) {
    return CopyCut(Utf16ToCp1252(text), buffer, size, false);
}

// Unlike CopyCut, this writes the terminator only when it fits: "abc" with count 4 ends in a zero,
// "abcd" with count 4 does not.
void CopyToWideBuffer(std::u16string_view text, char16_t* buffer, int count) {
    if (buffer == nullptr || count <= 0)
        return;
    const std::size_t units = std::min(text.size() + 1, static_cast<std::size_t>(count));
    const std::size_t fromText = std::min(units, text.size());
    std::copy_n(text.data(), fromText, buffer);
    if (units > text.size())
        buffer[text.size()] = u'\0';
}

std::u16string AnsiToWString(const char* text) { return text ? Utf8ToUtf16(text) : std::u16string(); }

CString Cp1252ToCString(const char* text) { return text ? CString::FromCp1252(text) : CString(); }

std::string ToStdString(const CString& text) { return text.ToUtf8(); }

std::u16string ToStdWString(const CString& text) { return text.Str(); }

CString ToCString(const std::u16string& text) { return CString(text); }

// ---- GUIDs ------------------------------------------------------------------

int CompareGuids(const GUID& a, const GUID& b) {
    // The first field that differs decides. Fields compare as numbers, which on a little-endian
    // machine is not the order memcmp would give.
    auto order = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (const int d = order(a.Data1, b.Data1))
        return d;
    if (const int d = order(a.Data2, b.Data2))
        return d;
    if (const int d = order(a.Data3, b.Data3))
        return d;
    for (int i = 0; i < 8; ++i)
        if (const int d = order(a.Data4[i], b.Data4[i]))
            return d;
    return 0;
}

// ---- Byte order -------------------------------------------------------------

std::uint32_t SwapBigEndian32(std::uint32_t word) { return __builtin_bswap32(word); }

// Swaps in place, and count is in words, not bytes. A second call restores the original order.
void SwapBytes32(std::uint32_t* words, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        words[i] = SwapBigEndian32(words[i]);
}

// Both fields go through unsigned so that the swap moves plain bit patterns. A big-endian length
// of 16 loads as 0x10000000 on a little-endian machine and becomes 16; the same call prepares a
// header for writing.
void ChunkHeader::SwapByteOrder(ChunkHeader& header) {
    header.id = static_cast<std::int32_t>(SwapBigEndian32(static_cast<std::uint32_t>(header.id)));
    header.length = static_cast<std::int32_t>(SwapBigEndian32(static_cast<std::uint32_t>(header.length)));
}

// ---- Archive strings --------------------------------------------------------

void ReadWideString(CArchive& archive, std::u16string& text) {
    // Reads through a CString, the form WriteWideString stores, and assigns text only after the
    // read, so an exception from the archive leaves it unchanged.
    CString read;
    archive >> read;
    text = read.Str();
}

void WriteWideString(CArchive& archive, const std::u16string& text) { archive << CString(text); }
