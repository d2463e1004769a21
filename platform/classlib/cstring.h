// CString: the system's text, UTF-16 code units (char16_t). Indices and
// lengths count code units. 8-bit text enters and leaves only through the
// named conversions (UTF-8 for Linux, Windows-1252 for stored formats).
#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

class CString;

// One argument of CString::Format; built implicitly from the argument types
// that the format conversions take (%d %i %u %x %X %o %c: integers;
// %f %e %g %a: floating point; %s: UTF-16 text, %hs: 8-bit UTF-8 text; %p).
struct CStringFormatArg {
    enum class Kind { Signed, Unsigned, Floating, Text16, Text8, Pointer };
    Kind kind;
    union {
        long long i;
        unsigned long long u;
        double d;
        const void* p;
    };
    std::u16string_view text16;
    std::string_view text8;

    template <std::signed_integral T>
    CStringFormatArg(T v) : kind(Kind::Signed), i(v) {}
    template <std::unsigned_integral T>
    CStringFormatArg(T v) : kind(Kind::Unsigned), u(v) {}
    CStringFormatArg(char16_t v) : kind(Kind::Unsigned), u(v) {}
    CStringFormatArg(bool v) : kind(Kind::Signed), i(v ? 1 : 0) {}
    CStringFormatArg(double v) : kind(Kind::Floating), d(v) {}
    CStringFormatArg(const char16_t* s) : kind(Kind::Text16), p(s), text16(s ? s : u"(null)") {}
    CStringFormatArg(std::u16string_view s) : kind(Kind::Text16), p(nullptr), text16(s) {}
    CStringFormatArg(const std::u16string& s) : kind(Kind::Text16), p(nullptr), text16(s) {}
    CStringFormatArg(const CString& s);
    CStringFormatArg(const char* s) : kind(Kind::Text8), p(s), text8(s ? s : "(null)") {}
    CStringFormatArg(const std::string& s) : kind(Kind::Text8), p(nullptr), text8(s) {}
    CStringFormatArg(const void* ptr) : kind(Kind::Pointer), p(ptr) {}
};

class CString {
public:
    CString() = default;
    CString(const char16_t* text) : m_str(text ? text : u"") {}
    CString(const char16_t* text, int length);
    CString(std::u16string_view text) : m_str(text) {}
    CString(std::u16string text) : m_str(std::move(text)) {}
    CString(char16_t ch, int repeat = 1);

    // 8-bit text in: UTF-8 (Linux) or Windows-1252 (stored formats).
    static CString FromUtf8(std::string_view utf8);
    static CString FromCp1252(std::string_view cp1252);
    // 8-bit text out. Characters outside Windows-1252 become '?'.
    std::string ToUtf8() const;
    std::string ToCp1252() const;

    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    // Room for a text of n characters: shorter assignments reuse it.
    void Preallocate(int n) { m_str.reserve(static_cast<std::size_t>(n < 0 ? 0 : n)); }
    char16_t GetAt(int index) const { return m_str.at(static_cast<std::size_t>(index)); }
    void SetAt(int index, char16_t ch) { m_str.at(static_cast<std::size_t>(index)) = ch; }
    template <std::integral I>
    char16_t operator[](I index) const {
        return GetAt(static_cast<int>(index));
    }

    // A zero-terminated view, valid until the text is next changed.
    const char16_t* GetString() const { return m_str.c_str(); }
    operator const char16_t*() const { return m_str.c_str(); }
    std::u16string_view View() const { return m_str; }
    const std::u16string& Str() const { return m_str; }

    CString& operator=(const char16_t* text) {
        m_str = text ? text : u"";
        return *this;
    }
    CString& operator=(std::u16string_view text) {
        m_str = text;
        return *this;
    }
    CString& operator=(char16_t ch) {
        m_str.assign(1, ch);
        return *this;
    }
    CString& operator+=(const CString& other) {
        m_str += other.m_str;
        return *this;
    }
    CString& operator+=(const char16_t* text) {
        if (text)
            m_str += text;
        return *this;
    }
    CString& operator+=(std::u16string_view text) {
        m_str += text;
        return *this;
    }
    CString& operator+=(char16_t ch) {
        m_str += ch;
        return *this;
    }
    void Append(const char16_t* text, int length);
    void AppendChar(char16_t ch) { m_str += ch; }

    // Ordinal comparison of code units: <0, 0, >0.
    int Compare(std::u16string_view other) const;
    // Comparison after folding letters to lower case (Latin, Greek, Cyrillic).
    int CompareNoCase(std::u16string_view other) const;

    // Clamped like the class library's: negative starts count from 0, counts
    // beyond the end stop at the end.
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Left(int count) const;
    CString Right(int count) const;

    // -1 when not found.
    int Find(char16_t ch, int start = 0) const;
    int Find(std::u16string_view sub, int start = 0) const;
    int ReverseFind(char16_t ch) const;
    int FindOneOf(std::u16string_view chars) const;

    // Without argument: white space (space, tab, CR, LF, VT, FF).
    CString& Trim();
    CString& Trim(char16_t ch);
    CString& Trim(std::u16string_view chars);
    CString& TrimLeft();
    CString& TrimLeft(char16_t ch);
    CString& TrimLeft(std::u16string_view chars);
    CString& TrimRight();
    CString& TrimRight(char16_t ch);
    CString& TrimRight(std::u16string_view chars);

    CString& MakeUpper();
    CString& MakeLower();
    CString& MakeReverse();

    // Return the number of replacements / removals, or the new length.
    int Replace(char16_t from, char16_t to);
    int Replace(std::u16string_view from, std::u16string_view to);
    int Remove(char16_t ch);
    int Insert(int index, char16_t ch);
    int Insert(int index, std::u16string_view text);
    int Delete(int index, int count = 1);

    // Next token after `start` separated by any of `delims`; `start` becomes
    // -1 when no token is left (and the result is empty).
    CString Tokenize(std::u16string_view delims, int& start) const;

    // printf-style formatting in the C locale's rules, whatever the process
    // locale. Flags, width, precision and '*' are supported; %s takes UTF-16
    // text (CString, const char16_t*), %hs 8-bit UTF-8 text. A conversion
    // without a matching argument prints nothing.
    template <typename... Args>
    void Format(const char16_t* format, const Args&... args) {
        const CStringFormatArg list[] = {CStringFormatArg(args)..., CStringFormatArg(0)};
        m_str = FormatList(format, std::span(list, sizeof...(Args)));
    }
    template <typename... Args>
    void AppendFormat(const char16_t* format, const Args&... args) {
        const CStringFormatArg list[] = {CStringFormatArg(args)..., CStringFormatArg(0)};
        m_str += FormatList(format, std::span(list, sizeof...(Args)));
    }
    static std::u16string FormatList(std::u16string_view format, std::span<const CStringFormatArg> args);

    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_str + b.m_str); }
    friend CString operator+(const CString& a, const char16_t* b) {
        CString r(a);
        r += b;
        return r;
    }
    friend CString operator+(const char16_t* a, const CString& b) {
        CString r(a);
        r += b;
        return r;
    }
    friend CString operator+(const CString& a, char16_t b) {
        CString r(a);
        r += b;
        return r;
    }
    friend CString operator+(char16_t a, const CString& b) {
        CString r(a);
        r += b;
        return r;
    }

    friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CString& a, const char16_t* b) { return a.Compare(b ? b : u"") == 0; }
    friend std::strong_ordering operator<=>(const CString& a, const CString& b) { return a.m_str <=> b.m_str; }
    friend std::strong_ordering operator<=>(const CString& a, const char16_t* b) {
        return a.Compare(b ? b : u"") <=> 0;
    }

private:
    std::u16string m_str;
};

inline CStringFormatArg::CStringFormatArg(const CString& s) : kind(Kind::Text16), p(nullptr), text16(s.View()) {}

// The lower-case form of one UTF-16 unit (Latin, Greek and Cyrillic letters;
// others unchanged), and the upper-case form.
char16_t FoldToLower(char16_t ch);
char16_t FoldToUpper(char16_t ch);

template <>
struct std::hash<CString> {
    std::size_t operator()(const CString& s) const noexcept { return std::hash<std::u16string_view>{}(s.View()); }
};
