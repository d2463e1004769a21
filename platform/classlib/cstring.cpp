/*
 * Implements editing, searching, case folding, token splitting and printf-style formatting over
 * one UTF-16 string that CString holds. Position and count arguments are clamped or checked before
 * they reach the standard string, so its range exceptions are not part of these methods' normal
 * behaviour. Case-blind comparison and case changing share one per-unit folding function.
 * Formatting parses each conversion into a small spec, takes arguments strictly from left to
 * right, and then either pads text itself or lets the C library print the number under a C locale
 * set for the calling thread.
 */
#include "platform/classlib/cstring.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <locale.h>

#include "platform/classlib/text_encoding.h"

namespace {

// The set used by the trims without an argument. Other Unicode spaces, such as the no-break space
// U+00A0, are not in it and stay in the text.
constexpr std::u16string_view kWhiteSpace = u" \t\r\n\v\f";

// The upper bound wins if the bounds cross, so callers keep hi at or above lo. They do this by
// clamping the start first and then using the length minus that start as the limit for the count.
int Clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// Greek and Cyrillic capitals whose small letters lie at a fixed distance.
char16_t CaseShift(char16_t ch, bool toLower) {
    // Both ends are inclusive and name the capitals; the small letters' range is the same one
    // moved up by delta.
    struct Range {
        char16_t upperFirst, upperLast;
        int delta;
    };
    // The gaps matter: 0x00D7 is the multiplication sign, and 0x03A2 has no letter. Because of the
    // second gap the final sigma 0x03C2 (0x03A2 + 32) is left alone when folding to upper case.
    static constexpr Range kRanges[] = {
        {0x0041, 0x005A, 32},                       // Latin A-Z
        {0x00C0, 0x00D6, 32},                       // Latin-1 capitals before the multiplication sign
        {0x00D8, 0x00DE, 32},                       // and after it
        {0x0391, 0x03A1, 32},                       // Greek
        {0x03A3, 0x03AB, 32}, {0x0410, 0x042F, 32}, // Cyrillic
        {0x0400, 0x040F, 80},
    };
    // The first matching range decides. For example 0x0416 lies in 0x0410..0x042F and becomes
    // 0x0436, while 0x0401 takes the distance 80 and becomes 0x0451.
    for (const Range& r : kRanges) {
        if (toLower && ch >= r.upperFirst && ch <= r.upperLast)
            return static_cast<char16_t>(ch + r.delta);
        if (!toLower && ch >= r.upperFirst + r.delta && ch <= r.upperLast + r.delta)
            return static_cast<char16_t>(ch - r.delta);
    }
    // Latin Extended-A: capitals at even code points, small letters follow,
    // except 0x0139..0x0148 and 0x0179..0x017E where capitals are odd.
    const bool oddCapitals = (ch >= 0x0139 && ch <= 0x0148) || (ch >= 0x0179 && ch <= 0x017E);
    // 0x0138, 0x0149, 0x0178 and 0x017F are left out because they do not fit the neighbouring-pair
    // pattern; treating them as pairs would turn them into unrelated letters.
    if ((ch >= 0x0100 && ch <= 0x0137) || (ch >= 0x014A && ch <= 0x0177) || oddCapitals) {
        // The lowest bit tells the case. 0x0141 is odd in an odd-capital run, so it is a capital
        // and lowers to 0x0142; 0x0100 is even in an ordinary run and lowers to 0x0101.
        const bool isCapital = oddCapitals ? (ch & 1) : !(ch & 1);
        if (toLower && isCapital)
            return static_cast<char16_t>(ch + 1);
        if (!toLower && !isCapital)
            return static_cast<char16_t>(ch - 1);
        return ch;
    }
    // This pair spans two blocks, so neither the distance table nor the parity rule can reach it.
    if (toLower && ch == 0x0178)
        return 0x00FF; // Y with diaeresis
    if (!toLower && ch == 0x00FF)
        return 0x0178;
    return ch;
}

// Created once on first use and kept for the life of the process, so repeated number formatting
// does not build a locale each time.
locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// One parsed conversion. A width or precision of -1 means that none was given, which differs from
// 0: "%.0f" asks for no decimals, while "%f" gets the C library's default.
struct FormatSpec {
    std::string flags;
    int width = -1;
    int precision = -1;
    enum class Size { Default, Short, Char, Long64 } size = Size::Default;
    char conversion = 0;
};

// Pads text with spaces up to the width, in UTF-16 units. A missing width gives a negative pad and
// adds nothing, and a body longer than the width is kept whole. Of the flags only '-' has an
// effect here.
void Pad(std::u16string& out, std::u16string_view body, const FormatSpec& spec) {
    const int pad = spec.width - static_cast<int>(body.size());
    const bool left = spec.flags.find('-') != std::string::npos;
    if (pad > 0 && !left)
        out.append(static_cast<std::size_t>(pad), u' ');
    out += body;
    if (pad > 0 && left)
        out.append(static_cast<std::size_t>(pad), u' ');
}

// Formats one numeric conversion with the C library in the C locale.
std::string FormatNumber(const FormatSpec& spec, const CStringFormatArg& arg) {
    // Appended piece by piece into one string: a temporary made by
    // "." + std::string is where GCC 12's -Wrestrict sees an overlap that the
    // code cannot have.
    std::string f(1, '%');
    // Rebuilds the conversion for the C library from parsed values. Any '*' has already been
    // replaced by its number, so the call below needs just one value argument.
    f += spec.flags;
    if (spec.width >= 0)
        f += std::to_string(spec.width);
    if (spec.precision >= 0) {
        f += '.';
        f += std::to_string(spec.precision);
    }
    // Large enough for the biggest double under a plain "%f": 309 digits, a sign, the point and
    // six decimals. snprintf stops at 511 characters plus the terminator.
    char buffer[512];
    // uselocale changes only the calling thread, so other threads keep their decimal point. The
    // earlier locale must be put back before returning, or later C library calls on this thread
    // would run in the C locale.
    const locale_t previous = uselocale(CLocale());
    const char c = spec.conversion;
    if (c == 'f' || c == 'F' || c == 'e' || c == 'E' || c == 'g' || c == 'G' || c == 'a' || c == 'A') {
        // Integers are converted to double first, because snprintf reads a double for these
        // conversions and an integer passed through the variable arguments would be undefined.
        double v = arg.kind == CStringFormatArg::Kind::Floating   ? arg.d
                   : arg.kind == CStringFormatArg::Kind::Signed   ? static_cast<double>(arg.i)
                   : arg.kind == CStringFormatArg::Kind::Unsigned ? static_cast<double>(arg.u)
                                                                  : 0.0;
        std::snprintf(buffer, sizeof buffer, (f + c).c_str(), v);
    } else {
        // A floating argument under an integer conversion loses its fraction: 3.9 prints as 3 with
        // "%d".
        unsigned long long bits = arg.kind == CStringFormatArg::Kind::Floating
                                      ? static_cast<unsigned long long>(static_cast<long long>(arg.d))
                                      : arg.u;
        const bool isSigned = c == 'd' || c == 'i';
        // A plain conversion reads a 32-bit value, as the system's int is.
        switch (spec.size) {
        case FormatSpec::Size::Char:
            // Narrows first, then widens with or without the sign. The value 200 prints as -56
            // with "%hhd" and as 200 with "%hhu".
            bits = isSigned ? static_cast<unsigned long long>(static_cast<signed char>(bits))
                            : static_cast<unsigned char>(bits);
            break;
        case FormatSpec::Size::Short:
            bits = isSigned ? static_cast<unsigned long long>(static_cast<short>(bits))
                            : static_cast<unsigned short>(bits);
            break;
        case FormatSpec::Size::Default:
            // Without this cut, -1 under "%x" would print sixteen f digits instead of eight. For
            // "%d" the sign is extended again, so 4294967295 prints as -1.
            bits = isSigned ? static_cast<unsigned long long>(static_cast<int>(bits)) : static_cast<unsigned int>(bits);
            break;
        case FormatSpec::Size::Long64: break;
        }
        if (isSigned) {
            // The value is 64 bits wide by now whatever size was asked for, so "ll" must be used
            // to match the argument's type.
            std::snprintf(buffer, sizeof buffer, (f + "ll" + c).c_str(), static_cast<long long>(bits));
        } else {
            std::snprintf(buffer, sizeof buffer, (f + "ll" + c).c_str(), bits);
        }
    }
    uselocale(previous);
    return buffer;
}

} // namespace

char16_t FoldToLower(char16_t ch) { return CaseShift(ch, true); }
char16_t FoldToUpper(char16_t ch) { return CaseShift(ch, false); }

// The length is explicit, so zero units inside the text are kept. A null pointer or a length of
// zero or less gives an empty string.
CString::CString(const char16_t* text, int length) {
    if (text && length > 0)
        m_str.assign(text, static_cast<std::size_t>(length));
}

CString::CString(char16_t ch, int repeat) {
    if (repeat > 0)
        m_str.assign(static_cast<std::size_t>(repeat), ch);
}

CString CString::FromUtf8(std::string_view utf8) { return CString(Utf8ToUtf16(utf8)); }
CString CString::FromCp1252(std::string_view cp1252) { return CString(Cp1252ToUtf16(cp1252)); }
std::string CString::ToUtf8() const { return Utf16ToUtf8(m_str); }
std::string CString::ToCp1252() const { return Utf16ToCp1252(m_str); }

void CString::Append(const char16_t* text, int length) {
    if (text && length > 0)
        m_str.append(text, static_cast<std::size_t>(length));
}

// Reduces the library's result to exactly -1, 0 or 1, since the standard only promises its sign.
int CString::Compare(std::u16string_view other) const {
    const int r = std::u16string_view(m_str).compare(other);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Folds unit by unit without building copies, and the first difference decides. If one text is a
// prefix of the other, the shorter one sorts first.
int CString::CompareNoCase(std::u16string_view other) const {
    const std::size_t n = std::min(m_str.size(), other.size());
    for (std::size_t k = 0; k < n; ++k) {
        const char16_t a = FoldToLower(m_str[k]);
        const char16_t b = FoldToLower(other[k]);
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (m_str.size() == other.size())
        return 0;
    return m_str.size() < other.size() ? -1 : 1;
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

// Start is clamped before count, whose limit depends on it. On "abcdef", Mid(4, 10) becomes start
// 4 and count 2, giving "ef". A negative start moves to 0 without shortening the count: Mid(-2, 3)
// gives "abc".
CString CString::Mid(int first, int count) const {
    first = Clamp(first, 0, GetLength());
    count = Clamp(count, 0, GetLength() - first);
    return CString(m_str.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

CString CString::Left(int count) const { return Mid(0, count); }

CString CString::Right(int count) const {
    // Clamping here keeps the start from going negative. Mid would move such a start to 0, but it
    // would then get a count larger than the text.
    count = Clamp(count, 0, GetLength());
    return Mid(GetLength() - count, count);
}

int CString::Find(char16_t ch, int start) const {
    if (start < 0 || start >= GetLength())
        return -1;
    const auto pos = m_str.find(ch, static_cast<std::size_t>(start));
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(std::u16string_view sub, int start) const {
    // Unlike the single-character search, a start equal to the length is accepted, because an
    // empty search text matches there: an empty text sought in "abc" from 3 is found at 3.
    if (start < 0 || start > GetLength())
        return -1;
    const auto pos = m_str.find(sub, static_cast<std::size_t>(start));
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

int CString::ReverseFind(char16_t ch) const {
    const auto pos = m_str.rfind(ch);
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

int CString::FindOneOf(std::u16string_view chars) const {
    const auto pos = m_str.find_first_of(chars);
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

// The right end goes first, so fewer units have to be moved when the left end is erased. A text
// made up only of trimmed characters is already empty by the second step.
CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(char16_t ch) { return TrimRight(ch).TrimLeft(ch); }
CString& CString::Trim(std::u16string_view chars) { return TrimRight(chars).TrimLeft(chars); }
CString& CString::TrimLeft() { return TrimLeft(kWhiteSpace); }
CString& CString::TrimLeft(char16_t ch) { return TrimLeft(std::u16string_view(&ch, 1)); }
CString& CString::TrimLeft(std::u16string_view chars) {
    const auto pos = m_str.find_first_not_of(chars);
    // If no unit lies outside the set, the whole text goes; an empty set removes nothing.
    m_str.erase(0, pos == std::u16string::npos ? m_str.size() : pos);
    return *this;
}
CString& CString::TrimRight() { return TrimRight(kWhiteSpace); }
CString& CString::TrimRight(char16_t ch) { return TrimRight(std::u16string_view(&ch, 1)); }
CString& CString::TrimRight(std::u16string_view chars) {
    const auto pos = m_str.find_last_not_of(chars);
    m_str.erase(pos == std::u16string::npos ? 0 : pos + 1);
    return *this;
}

CString& CString::MakeUpper() {
    for (char16_t& ch : m_str)
        ch = FoldToUpper(ch);
    return *this;
}

CString& CString::MakeLower() {
    for (char16_t& ch : m_str)
        ch = FoldToLower(ch);
    return *this;
}

CString& CString::MakeReverse() {
    std::reverse(m_str.begin(), m_str.end());
    return *this;
}

// Counts each match, even when both characters are the same and the text does not change.
int CString::Replace(char16_t from, char16_t to) {
    int n = 0;
    for (char16_t& ch : m_str) {
        if (ch == from)
            ch = to, ++n;
    }
    return n;
}

int CString::Replace(std::u16string_view from, std::u16string_view to) {
    // An empty search text would match at the same place forever, since the position advances by
    // its length.
    if (from.empty())
        return 0;
    int n = 0;
    std::u16string out;
    std::size_t pos = 0;
    // Searches the unchanged original and resumes after each match, so inserted text is not
    // searched again. Replacing "aa" by "b" in "aaa" gives "ba" and returns 1. Building a separate
    // result also keeps from and to readable if they view this string.
    for (std::size_t hit; (hit = m_str.find(from, pos)) != std::u16string::npos; pos = hit + from.size()) {
        out.append(m_str, pos, hit - pos);
        out += to;
        ++n;
    }
    // The tail after the last match still has to be copied. Without a match the string keeps its
    // own buffer.
    if (n > 0) {
        out.append(m_str, pos);
        m_str = std::move(out);
    }
    return n;
}

int CString::Remove(char16_t ch) {
    const auto before = m_str.size();
    std::erase(m_str, ch);
    return static_cast<int>(before - m_str.size());
}

// One character is inserted as a count and a value: inserting a view of a
// local character is where GCC 12's -Wrestrict sees an overlap with the
// string that cannot happen.
int CString::Insert(int index, char16_t ch) {
    m_str.insert(static_cast<std::size_t>(Clamp(index, 0, GetLength())), 1, ch);
    return GetLength();
}

int CString::Insert(int index, std::u16string_view text) {
    m_str.insert(static_cast<std::size_t>(Clamp(index, 0, GetLength())), text);
    return GetLength();
}

// The count is limited to what follows the clamped index: Delete(4, 10) on "abcdef" leaves "abcd"
// and returns 4.
int CString::Delete(int index, int count) {
    index = Clamp(index, 0, GetLength());
    count = Clamp(count, 0, GetLength() - index);
    m_str.erase(static_cast<std::size_t>(index), static_cast<std::size_t>(count));
    return GetLength();
}

// Skips leading delimiters, so empty tokens are not reported. With "a,,b" and a comma, start 0
// gives "a" and moves to 2, then "b" and moves to 4, and the third call sets start to -1. The last
// token leaves start at the length, so callers test start after the call that follows it.
CString CString::Tokenize(std::u16string_view delims, int& start) const {
    if (start < 0 || start >= GetLength()) {
        start = -1;
        return CString();
    }
    const auto first = m_str.find_first_not_of(delims, static_cast<std::size_t>(start));
    if (first == std::u16string::npos) {
        start = -1;
        return CString();
    }
    auto end = m_str.find_first_of(delims, first);
    if (end == std::u16string::npos)
        end = m_str.size();
    // Steps over the one delimiter that ended the token, but not past the end of the text.
    start = static_cast<int>(std::min(end + 1, m_str.size()));
    return CString(m_str.substr(first, end - first));
}

std::u16string CString::FormatList(std::u16string_view format, std::span<const CStringFormatArg> args) {
    std::u16string out;
    std::size_t next = 0;
    // Serves '*' and shares the argument index with the conversions, so a width and a precision
    // are taken before the value they apply to. It yields 0 when the arguments run out.
    auto takeInt = [&]() -> int {
        if (next >= args.size())
            return 0;
        const CStringFormatArg& a = args[next++];
        return a.kind == CStringFormatArg::Kind::Floating ? static_cast<int>(a.d) : static_cast<int>(a.i);
    };
    for (std::size_t k = 0; k < format.size(); ++k) {
        if (format[k] != u'%') {
            out += format[k];
            continue;
        }
        if (k + 1 < format.size() && format[k + 1] == u'%') {
            out += u'%';
            ++k;
            continue;
        }
        FormatSpec spec;
        std::size_t j = k + 1;
        // Leading zeros are taken as flags here, so "%08X" parses as flag 0 and width 8.
        while (j < format.size() && std::u16string_view(u"-+ #0").find(format[j]) != std::u16string_view::npos)
            spec.flags += static_cast<char>(format[j++]);
        if (j < format.size() && format[j] == u'*') {
            spec.width = takeInt(), ++j;
            // As in C, a negative '*' width means left alignment: -5 becomes the flag '-' and
            // width 5.
            if (spec.width < 0)
                spec.flags += '-', spec.width = -spec.width;
        } else {
            for (; j < format.size() && format[j] >= u'0' && format[j] <= u'9'; ++j)
                spec.width = std::max(spec.width, 0) * 10 + (format[j] - u'0');
        }
        if (j < format.size() && format[j] == u'.') {
            ++j;
            spec.precision = 0;
            if (j < format.size() && format[j] == u'*') {
                // A negative value stays negative and so counts as no precision in the later
                // checks, as in C.
                spec.precision = takeInt(), ++j;
            } else {
                for (; j < format.size() && format[j] >= u'0' && format[j] <= u'9'; ++j)
                    spec.precision = spec.precision * 10 + (format[j] - u'0');
            }
        }
        // A second h narrows from short to char. A single l changes nothing, so "%ld" still reads
        // 32 bits, as long has on Windows; "ll", "I64", z, j and t select 64 bits.
        for (; j < format.size(); ++j) {
            const char16_t m = format[j];
            if (m == u'h') {
                spec.size = spec.size == FormatSpec::Size::Short ? FormatSpec::Size::Char : FormatSpec::Size::Short;
            } else if (m == u'l' || m == u'L') {
                if (spec.size == FormatSpec::Size::Default && j + 1 < format.size() && (format[j + 1] == u'l'))
                    spec.size = FormatSpec::Size::Long64, ++j;
            } else if (m == u'z' || m == u'j' || m == u't') {
                spec.size = FormatSpec::Size::Long64;
            } else if (m == u'I' && format.substr(j, 3) == u"I64") {
                // Two units are skipped here and the loop skips the third.
                spec.size = FormatSpec::Size::Long64, j += 2;
            } else {
                break;
            }
        }
        // A conversion cut off by the end of the format prints nothing and ends the work.
        if (j >= format.size())
            break;
        spec.conversion = static_cast<char>(format[j]);
        // Set before the conversion is handled, so the outer loop goes on right after the
        // conversion letter.
        k = j;
        // Stands in when the arguments run out: an integer conversion then prints 0, and a text
        // conversion prints only its padding.
        const CStringFormatArg none(0);
        const CStringFormatArg& arg = next < args.size() ? args[next++] : none;
        switch (spec.conversion) {
        case 's':
        case 'S': {
            // The argument's own kind selects the decoding, not the h or the letter's case. Other
            // kinds give empty text, so a number is not read as a pointer.
            std::u16string text = arg.kind == CStringFormatArg::Kind::Text16  ? std::u16string(arg.text16)
                                  : arg.kind == CStringFormatArg::Kind::Text8 ? Utf8ToUtf16(arg.text8)
                                                                              : std::u16string();
            // Precision limits the text after decoding, so it counts UTF-16 units rather than
            // UTF-8 bytes.
            if (spec.precision >= 0 && static_cast<std::size_t>(spec.precision) < text.size())
                text.resize(static_cast<std::size_t>(spec.precision));
            Pad(out, text, spec);
            break;
        }
        case 'c':
        case 'C': {
            const char16_t ch = static_cast<char16_t>(arg.kind == CStringFormatArg::Kind::Floating ? 0 : arg.u);
            Pad(out, std::u16string_view(&ch, 1), spec);
            break;
        }
        case 'p': {
            char buffer[32];
            // Sixteen upper-case hex digits, filled with zeros and without a 0x prefix; a null
            // pointer prints as sixteen zeros.
            std::snprintf(buffer, sizeof buffer, "%016llX",
                          static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(arg.p)));
            Pad(out, Cp1252ToUtf16(buffer), spec);
            break;
        }
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        // Width and flags are left to the C library instead of Pad, because zero filling has to go
        // between the sign and the digits: -5 with "%04d" gives -005.
        case 'A': out += Cp1252ToUtf16(FormatNumber(spec, arg)); break;
        default: break; // an unknown conversion prints nothing
        }
    }
    return out;
}
