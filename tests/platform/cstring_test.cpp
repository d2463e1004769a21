// CString operations and the text conversions, as tables of cases.
#include <gtest/gtest.h>

#include <clocale>

#include "platform/classlib/cstring.h"
#include "platform/classlib/text_encoding.h"

namespace {

// Narrow strings let the tables hold plain literals and make failures readable.
std::string U8(const CString& s) { return s.ToUtf8(); }

TEST(CStringTest, Format) {
    struct Case {
        CString text;
        const char* expected;
    };
    CString s;
    const CString name(u"Osc");
    // Formats into a fresh string for each row, so no case sees the text of another.
    auto f = [](auto... args) {
        CString r;
        r.Format(args...);
        return r;
    };
    // In the less obvious rows, %hd keeps 16 bits, so 70000 - 65536 = 4464; 0.125 is an exact tie
    // and rounds to the even digit, 0.12; %s takes 16-bit text, or a CString directly, while %hs
    // takes 8-bit text.
    const Case cases[] = {
        {f(u"%d", 42), "42"},
        {f(u"%d", -7), "-7"},
        {f(u"%5d|%-5d|%05d", 3, 4, -5), "    3|4    |-0005"},
        {f(u"%u", -1), "4294967295"}, // a plain conversion reads 32 bits
        {f(u"%x %X %08x", 255, 255, 0xBEEF), "ff FF 0000beef"},
        {f(u"%lld", -12345678901LL), "-12345678901"},
        {f(u"%I64u", 12345678901ULL), "12345678901"},
        {f(u"%hd", 70000), "4464"},
        {f(u"%f", 1.5), "1.500000"},
        {f(u"%.2f", 0.125f), "0.12"},
        {f(u"%.*f", 3, 2.0), "2.000"},
        {f(u"%g %e", 0.0001, 12345.0), "0.0001 1.234500e+04"},
        {f(u"%s: %s", name, u"sine"), "Osc: sine"},
        {f(u"%hs", "8-bit"), "8-bit"},
        {f(u"[%6s][%-6s][%.2s]", u"ab", u"ab", u"abcdef"), "[    ab][ab    ][ab]"},
        {f(u"%c%c", u'\u00E9', 'x'), "\u00E9x"},
        {f(u"100%%"), "100%"},
        {f(u"%d %d", 1), "1 0"}, // a missing argument prints as zero
        {f(u"%s", u"\u20AC"), "\u20AC"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(U8(c.text), c.expected);
    s = u"n=";
    s.AppendFormat(u"%d", 5);
    EXPECT_EQ(U8(s), "n=5");
}

TEST(CStringTest, FormatIgnoresTheProcessLocale) {
    // A host may set a locale with a decimal comma; the text must not change.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    // setlocale returns null and changes nothing when a locale is not installed, so skipping here
    // leaves nothing to restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    CString s;
    s.Format(u"%.2f %g", 1.5, 0.25);
    // The locale belongs to the whole process, so it is put back before the check. The saved name
    // is a copy because later setlocale calls may overwrite the returned buffer.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(U8(s), "1.50 0.25");
}

TEST(CStringTest, PiecesClampLikeTheClassLibrary) {
    const CString s(u"abcdef");
    struct Case {
        CString got;
        const char* expected;
    };
    // A negative start moves to 0 and keeps the count, so Mid(-3, 2) is "ab". Negative counts and
    // starts past the end give an empty string, and counts that are too large stop at the end.
    const Case cases[] = {
        {s.Mid(2), "cdef"}, {s.Mid(2, 2), "cd"}, {s.Mid(-3, 2), "ab"},    {s.Mid(5, 10), "f"},
        {s.Mid(9), ""},     {s.Mid(2, -1), ""},  {s.Left(3), "abc"},      {s.Left(99), "abcdef"},
        {s.Left(-1), ""},   {s.Right(2), "ef"},  {s.Right(99), "abcdef"}, {s.Right(0), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(U8(c.got), c.expected);
}

TEST(CStringTest, Searches) {
    const CString s(u"a.b.c");
    EXPECT_EQ(s.Find(u'.'), 1);
    // The search begins at 2, but the result still counts from the start of the string. A start
    // outside the string, 99 or -1, finds nothing.
    EXPECT_EQ(s.Find(u'.', 2), 3);
    EXPECT_EQ(s.Find(u'.', 4), -1);
    EXPECT_EQ(s.Find(u'.', 99), -1);
    EXPECT_EQ(s.Find(u'.', -1), -1);
    EXPECT_EQ(s.Find(u"b.c"), 2);
    EXPECT_EQ(s.Find(u"x"), -1);
    EXPECT_EQ(s.Find(u""), 0);
    EXPECT_EQ(s.ReverseFind(u'.'), 3);
    EXPECT_EQ(s.ReverseFind(u'x'), -1);
    // The earliest match in the text wins, not the order of the set: 'b' at 2 comes before 'c' at
    // 4.
    EXPECT_EQ(s.FindOneOf(u"cb"), 2);
    EXPECT_EQ(CString().Find(u'a'), -1);
}

TEST(CStringTest, TrimCaseAndEdits) {
    struct Case {
        CString got;
        const char* expected;
    };
    // Trimming leaves the inner space alone. The case rows reach beyond ASCII: U+0178 lowers to
    // U+00FF in another block, and the multiplication sign U+00D7 sits among capitals but has no
    // lower case, so a fixed offset would spoil it.
    const Case cases[] = {
        {CString(u" \t x y \r\n").Trim(), "x y"},
        {CString(u"  x ").TrimLeft(), "x "},
        {CString(u"  x ").TrimRight(), "  x"},
        {CString(u"xxaxx").Trim(u'x'), "a"},
        {CString(u"-=a=-").Trim(u"=-"), "a"},
        {CString(u"   ").Trim(), ""},
        {CString(u"Ab\u00E9\u0178\u0416\u0141").MakeUpper(), "AB\u00C9\u0178\u0416\u0141"},
        {CString(u"Ab\u00C9\u0178\u0416\u0141\u00D7").MakeLower(), "ab\u00E9\u00FF\u0436\u0142\u00D7"},
        {CString(u"abc").MakeReverse(), "cba"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(U8(c.got), c.expected);

    CString s(u"a-b-c");
    EXPECT_EQ(s.Replace(u'-', u'+'), 2);
    EXPECT_EQ(U8(s), "a+b+c");
    // Replace returns the number of matches, not the new length; an empty search text matches
    // nothing and returns 0.
    EXPECT_EQ(s.Replace(u"+", u"--"), 2);
    EXPECT_EQ(U8(s), "a--b--c");
    EXPECT_EQ(s.Replace(u"", u"x"), 0);
    EXPECT_EQ(s.Remove(u'-'), 4);
    EXPECT_EQ(U8(s), "abc");
    // Insert and Delete return the new length. An index past the end, such as 99, inserts at the
    // end.
    EXPECT_EQ(s.Insert(1, u"XY"), 5);
    EXPECT_EQ(s.Insert(99, u'!'), 6);
    EXPECT_EQ(U8(s), "aXYbc!");
    // From "aXYbc!" this leaves "abc!". The next call cuts its count to the one character left,
    // giving "abc", and the index -5 is taken as 0, giving "bc".
    EXPECT_EQ(s.Delete(1, 2), 4);
    EXPECT_EQ(s.Delete(3, 99), 3);
    EXPECT_EQ(s.Delete(-5, 1), 2);
    EXPECT_EQ(U8(s), "bc");
}

TEST(CStringTest, Comparisons) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int compare, noCase;
    };
    // Compare goes by code unit, so 'a' (97) sorts after 'B' (66), while ignoring case puts it
    // before. Results must be exactly -1, 0 or 1, not just any value of the right sign.
    const Case cases[] = {
        {u"abc", u"abc", 0, 0},   {u"abc", u"ABC", 1, 0},
        {u"abc", u"abd", -1, -1}, {u"ab", u"abc", -1, -1},
        {u"", u"", 0, 0},         {u"\u00E9t\u00C9", u"\u00C9T\u00E9", 1, 0},
        {u"a", u"B", 1, -1},      {u"\u0416", u"\u0436", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.a).ToUtf8() + " vs " + CString(c.b).ToUtf8());
        EXPECT_EQ(CString(c.a).Compare(c.b), c.compare);
        EXPECT_EQ(CString(c.a).CompareNoCase(c.b), c.noCase);
    }
    const CString s(u"x");
    EXPECT_TRUE(s == u"x");
    EXPECT_TRUE(u"x" == s);
    EXPECT_TRUE(s != u"y");
    EXPECT_TRUE(s < CString(u"y"));
    EXPECT_EQ(U8(s + u"y" + CString(u"z") + u'!'), "xyz!");
}

TEST(CStringTest, Tokenize) {
    const CString s(u",a,,b c,");
    int pos = 0;
    std::vector<std::string> tokens;
    // Tokenize moves pos past each token and sets it to -1 when none is left, so the string
    // returned then is not a token. Runs of delimiters are skipped, hence no empty entries.
    for (CString t = s.Tokenize(u", ", pos); pos != -1; t = s.Tokenize(u", ", pos))
        tokens.push_back(U8(t));
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(TextEncodingTest, Windows1252) {
    struct Case {
        std::string bytes;
        std::u16string text;
    };
    // Each row is checked in both directions. The row with a zero byte passes its length, since a
    // plain literal would stop at the zero.
    const Case cases[] = {
        {"abc", u"abc"},
        {"\x80\x8A\x9F", u"\u20AC\u0160\u0178"},
        {"\xA0\xE9\xFF", u"\u00A0\u00E9\u00FF"},
        {"\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"}, // undefined bytes survive
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp1252ToUtf16(c.bytes), c.text);
        EXPECT_EQ(Utf16ToCp1252(c.text), c.bytes);
    }
    EXPECT_EQ(Utf16ToCp1252(u"a\u0416b\U0001F600c"), "a?b?c"); // a pair is one character
    EXPECT_FALSE(IsCp1252Representable(u"\u0416"));
    EXPECT_TRUE(IsCp1252Representable(u"\u20AC\u00FF"));
}

TEST(TextEncodingTest, Utf8) {
    struct Case {
        std::string bytes;
        std::u16string text;
        bool valid;
    };
    // The invalid rows give one U+FFFD for each rejected byte, not one for the whole sequence: F4
    // 90 80 80 becomes four.
    const Case cases[] = {
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"a\u00E9\u20AC\U0001F600", true},
        {"\xC3", u"\uFFFD", false},                               // truncated
        {"\xC0\xAF", u"\uFFFD\uFFFD", false},                     // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},           // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false}, // above U+10FFFF
        {"x\xFFy", u"x\uFFFDy", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToUtf16(c.bytes), c.text);
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid);
        // Replacement loses the original bytes, so only valid rows can be converted back.
        if (c.valid) {
            EXPECT_EQ(Utf16ToUtf8(c.text), c.bytes);
        }
    }
    // The literals are split because a hex escape takes in every hex digit that follows, and 'b'
    // is one.
    EXPECT_EQ(Utf16ToUtf8(u"a\xD800"
                          u"b"),
              "a\xEF\xBF\xBD"
              "b"); // unpaired surrogate
    // Length counts UTF-16 units: five bytes become three.
    EXPECT_EQ(CString::FromUtf8("\xC3\xA9t\xC3\xA9").GetLength(), 3);
    EXPECT_EQ(CString(u"\u00E9").ToCp1252(), "\xE9");
    EXPECT_EQ(CString::FromCp1252("\xE9").ToUtf8(), "\xC3\xA9");
}

} // namespace
