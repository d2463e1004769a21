/*
 * Checks the helpers that turn numbers, text, paths, GUIDs and byte orders into one another,
 * mostly through tables of inputs and expected results. The tables concentrate on the edges:
 * rounding, saturation, lone separators, buffers that are too small. Most tests are pure calls,
 * but one switches the C locale of the whole process and restores it, and another creates a file
 * in the temporary folder and removes it. The archive test writes and reads through one memory
 * file, so it depends on closing the writer and rewinding before loading.
 */
#include "types/conversions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <unistd.h>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/classlib/carchive.h"
#include "platform/classlib/cfile.h"
#include "platform/win/file_system.h"

namespace {

// Comparing as UTF-8 lets the tables use plain char literals and makes GoogleTest print readable
// text when a case fails.
std::string Narrow(const CString& text) { return text.ToUtf8(); }

// Switches the C locale to one with a decimal comma when the machine has one;
// the conversions must not notice.
class CommaLocale {
public:
    CommaLocale() {
        // Systems spell the same locale differently, so several names are tried. setlocale returns
        // null for an unknown name and leaves the current locale as it was, so a failed attempt
        // needs no undoing.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
            if (std::setlocale(LC_ALL, name) != nullptr) {
                active = true;
                return;
            }
    }
    // The locale belongs to the whole process, so it goes back to "C", the one a program starts
    // in. As a destructor this also runs when a test is skipped or returns early.
    ~CommaLocale() { std::setlocale(LC_ALL, "C"); }
    bool active = false;
};

TEST(FormatFloat, ChosenAndAutomaticDecimals) {
    struct Case {
        float value;
        int decimals;
        const char* expected;
    };
    // With -1 the function picks the decimals from the magnitude, so -0.05 gets four like 0.05.
    // Both limits belong to the two-decimal range: 0.1 gives "0.10" and 10 gives "10.00". The sign
    // is judged after rounding: -0.04 with one decimal prints as zero and loses it, while -0.96
    // becomes "-1.0" and keeps it. 2.5 without decimals gives "2" because the tie goes to the even
    // digit.
    const Case cases[] = {
        // automatic decimals: 0 -> 1, below 0.1f -> 4, up to 10 -> 2, above -> 1
        {0.0f, -1, "0.0"},
        {0.05f, -1, "0.0500"},
        {0.1f, -1, "0.10"},
        {0.5f, -1, "0.50"},
        {10.0f, -1, "10.00"},
        {12.3f, -1, "12.3"},
        {440.0f, -1, "440.0"},
        {-0.05f, -1, "-0.0500"},
        {-3.25f, -1, "-3.25"},
        // a negative value that prints as zero loses its sign
        {-0.001f, 2, "0.00"},
        {-0.04f, 1, "0.0"},
        {-0.05f, 2, "-0.05"},
        {-0.0f, -1, "0.0"},
        // ... except with no decimals
        {-0.4f, 0, "-0"},
        // a value that rounds to -1 keeps its sign
        {-0.96f, 1, "-1.0"},
        {-0.999f, 2, "-1.00"},
        {2.5f, 0, "2"},
        {1234.5678f, 3, "1234.568"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Narrow(FormatFloat(c.value, c.decimals)), c.expected)
            << c.value << " with " << c.decimals << " decimals";
}

TEST(DoubleToString, TrailingZerosAndPointRemoved) {
    // The number is written with six decimals first, then zeros at the end and a bare point are
    // removed. So 1e-7 becomes 0.000000 and then "0", while 100.000000 stops at the point and
    // keeps its own zeros. Unlike FormatFloat, negative zero keeps its sign.
    const std::pair<double, const char*> cases[] = {
        {1.5, "1.5"}, {2.0, "2"},   {-0.0, "-0"},         {100.0, "100"},         {0.25, "0.25"},
        {1e-7, "0"},  {0.1, "0.1"}, {-12.125, "-12.125"}, {1000000.0, "1000000"}, {123.4567891, "123.456789"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(Narrow(DoubleToString(value)), expected) << value;
}

TEST(NumberText, IndependentOfTheProcessLocale) {
    CommaLocale comma;
    // Under the "C" locale the checks below would pass without proving anything, so the test
    // reports itself as skipped.
    if (!comma.active)
        GTEST_SKIP() << "no locale with a decimal comma on this machine";
    EXPECT_EQ(Narrow(FormatFloat(0.5f, -1)), "0.50");
    EXPECT_EQ(Narrow(DoubleToString(1.5)), "1.5");
    EXPECT_DOUBLE_EQ(StringToDouble(u"2.75"), 2.75);
    EXPECT_EQ(Narrow(IntToString(-42)), "-42");
}

TEST(StringToDouble, LeadingNumberLikeTheRuntimeLibrary) {
    // Leading white space is skipped and the longest valid number counts; the rest is ignored.
    // "1e" has no exponent digits, so it falls back to 1, and "1,5" ends at the comma. Text
    // without a number gives 0, as does a value too small for a double.
    const std::pair<const char16_t*, double> cases[] = {
        {u"  3.5", 3.5}, {u"-2.25xyz", -2.25}, {u"+7", 7.0},  {u"1e3", 1000.0}, {u"1e", 1.0},
        {u".5", 0.5},    {u"5.", 5.0},         {u"abc", 0.0}, {u"", 0.0},       {u"--5", 0.0},
        {u"0x10", 16.0}, {u"\t\n 12", 12.0},   {u"1,5", 1.0}, {u"1e-400", 0.0},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_DOUBLE_EQ(StringToDouble(text), expected) << CString(text).ToUtf8();
    // These stand outside the table because NaN compares unequal even to itself. isinf accepts
    // either sign, so the "-inf" line checks for infinity, not for its sign.
    EXPECT_TRUE(std::isinf(StringToDouble(u"1e400")));
    EXPECT_TRUE(std::isinf(StringToDouble(u"-inf")));
    EXPECT_TRUE(std::isnan(StringToDouble(u"nan")));
    EXPECT_FLOAT_EQ(WStringToFloat(u" 0.1 "), 0.1f);
}

TEST(StringToInt, BasesSignsAndSaturation) {
    struct Case {
        const char16_t* text;
        int base;
        std::int32_t expected;
    };
    // Base 0 lets the prefix decide: "0x1F" is hexadecimal, "017" is octal (1 x 8 + 7 = 15) and
    // "17" is decimal. "0xg" has no digit after the prefix, so just the 0 counts. Bases outside 2
    // to 36 give 0, and numbers beyond 32 bits stop at the nearest limit instead of wrapping.
    const Case cases[] = {
        {u"42", 10, 42},
        {u"  -17abc", 10, -17},
        {u"+5", 10, 5},
        {u"ff", 16, 255},
        {u"0x1F", 16, 31},
        {u"0x1F", 0, 31},
        {u"017", 0, 15},
        {u"17", 0, 17},
        {u"0xg", 0, 0},
        {u"z", 36, 35},
        {u"12", 1, 0},
        {u"12", 37, 0},
        {u"", 10, 0},
        {u"x", 10, 0},
        {u"99999999999", 10, std::numeric_limits<std::int32_t>::max()},
        {u"-99999999999", 10, std::numeric_limits<std::int32_t>::min()},
        {u"-2147483648", 10, std::numeric_limits<std::int32_t>::min()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringToInt(c.text, c.base), c.expected) << CString(c.text).ToUtf8() << " base " << c.base;
    EXPECT_EQ(WStringToInt(u"  12", 10), 12);
}

TEST(SmallNumberHelpers, FlagsSamplesAndDenormals) {
    std::uint32_t word = 0x10;
    // The result tells whether the bits were already as requested. Setting 0x3 in 0x10 changes the
    // word to 0x13 and gives false; setting 0x1 again gives true. Clearing 0x11 leaves 0x2 and
    // gives false, and clearing 0x100, which was not set, gives true.
    EXPECT_FALSE(SetFlagBits(word, 0x3u, true));
    EXPECT_EQ(word, 0x13u);
    EXPECT_TRUE(SetFlagBits(word, 0x1u, true));
    EXPECT_FALSE(SetFlagBits(word, 0x11u, false));
    EXPECT_EQ(word, 0x2u);
    EXPECT_TRUE(SetFlagBits(word, 0x100u, false));

    EXPECT_EQ(MillisecondsToSamples(1000, 44100), 44100);
    // Whole seconds and the remainder are converted apart: 1 x 48000 plus 500 x 48000 / 1000 makes
    // 72000.
    EXPECT_EQ(MillisecondsToSamples(1500, 48000), 72000);
    EXPECT_EQ(MillisecondsToSamples(10, 44100), 441);
    // 2 000 000 000 ms x 192 000 Hz overflows a 32-bit product unless whole seconds go first.
    EXPECT_EQ(MillisecondsToSamples(10'000'000, 192000), 1'920'000'000);

    // The smallest normal float is about 1.18e-38, so 1e-40 lies below it. That smallest value
    // itself still counts as normal, and zero of either sign is not denormal.
    EXPECT_TRUE(IsDenormal(1e-40f));
    EXPECT_TRUE(IsDenormal(-1e-40f));
    EXPECT_FALSE(IsDenormal(0.0f));
    EXPECT_FALSE(IsDenormal(-0.0f));
    EXPECT_FALSE(IsDenormal(1e-30f));
    EXPECT_FALSE(IsDenormal(std::numeric_limits<float>::min()));
}

TEST(FourCharCodes, FirstCharacterInTheHighByte) {
    // static_assert needs the literal form to work at compile time. A literal with three
    // characters is filled with a 0 byte, whereas FourCharCodeFromString below fills with spaces
    // (0x20), so the two give different codes for the same short text.
    static_assert(FourCharCode("noti") == 0x6E6F7469);
    static_assert(FourCharCode("ppc") == 0x70706300);
    EXPECT_EQ(FourCharCode('s', 'd', 'k', '\0'), 0x73646B00);
    EXPECT_EQ(FourCharCodeFromString(u"noti"), 0x6E6F7469);
    EXPECT_EQ(FourCharCodeFromString(u"ab"), 0x61622020); // padded with spaces
    EXPECT_EQ(FourCharCodeFromString(u""), 0x20202020);
    // Characters after the fourth are ignored.
    EXPECT_EQ(FourCharCodeFromString(u"setpXYZ"), FourCharCode("setp"));
    EXPECT_EQ(Narrow(FourCharCodeToString(0x70706300)), "ppc");
    EXPECT_EQ(Narrow(FourCharCodeToString(FourCharCode("pat2"))), "pat2");
    EXPECT_EQ(Narrow(FourCharCodeToString(0)), "");
    EXPECT_EQ(Narrow(FourCharCodeToString(0x41004200)), "A"); // ends at the first 0 byte
}

TEST(Paths, BackslashAndSlash) {
    struct Case {
        const char16_t* path;
        const char16_t* fileName;
        const char16_t* withoutExtension;
        const char16_t* extension;
    };
    // The extension starts after the last '.' that follows the last separator of either kind, and
    // it comes back in lower case without the dot. In "C:\dir.d\file" the search from the end
    // meets the backslash first, so the dot in the folder name does not count. A path that ends in
    // a separator has an empty file name.
    const Case cases[] = {
        {u"C:\\dir.d\\file", u"file", u"C:\\dir.d\\file", u""},
        {u"Song.MID", u"Song.MID", u"Song", u"mid"},
        {u"a\\b.c.d", u"b.c.d", u"a\\b.c", u"d"},
        {u".hidden", u".hidden", u".hidden", u""},                // the only '.' is the first character
        {u"/home/u/x.d/file", u"file", u"/home/u/x.d/file", u""}, // '/' stops the search
        {u"/home/u/take.WAV", u"take.WAV", u"/home/u/take", u"wav"},
        {u"C:\\mixed/dir\\a.b/c", u"c", u"C:\\mixed/dir\\a.b/c", u""},
        {u"C:\\x\\", u"", u"C:\\x\\", u""},
        {u"", u"", u"", u""},
    };
    for (const Case& c : cases) {
        const CString path(c.path);
        EXPECT_EQ(GetFileName(path), c.fileName) << path.ToUtf8();
        EXPECT_EQ(RemoveFileExtension(path), c.withoutExtension) << path.ToUtf8();
        EXPECT_EQ(GetFileExtension(path), c.extension) << path.ToUtf8();
    }
}

TEST(Paths, SplitAndCombine) {
    CString title, folder, extension;
    SplitPath(u"C:\\x\\Song.Mid", title, folder, extension);
    EXPECT_EQ(title, u"Song");
    // The folder keeps its last separator, so a name can be appended directly. With no separator
    // in the path, as in "bare" below, the folder is empty.
    EXPECT_EQ(folder, u"C:\\x\\");
    EXPECT_EQ(extension, u"mid");

    SplitPath(u"/home/u/Take.WAV", title, folder, extension);
    EXPECT_EQ(title, u"Take");
    EXPECT_EQ(folder, u"/home/u/");
    EXPECT_EQ(extension, u"wav");

    SplitPath(u"bare", title, folder, extension);
    EXPECT_EQ(title, u"bare");
    EXPECT_EQ(folder, u"");
    EXPECT_EQ(extension, u"");

    // A backslash is inserted when the folder ends in neither separator, even after a folder
    // written with slashes. One leading separator is taken off the name first. An empty folder
    // adds nothing, so the result stays relative.
    const std::tuple<const char16_t*, const char16_t*, const char16_t*> cases[] = {
        {u"C:\\x", u"\\y.wav", u"C:\\x\\y.wav"},
        {u"C:\\x\\", u"y.wav", u"C:\\x\\y.wav"},
        {u"C:\\x\\", u"\\\\y.wav", u"C:\\x\\\\y.wav"}, // only one leading '\' goes
        {u"", u"y.wav", u"y.wav"},
        {u"", u"\\y.wav", u"y.wav"},
        {u"/tmp/a", u"b", u"/tmp/a\\b"},
        {u"/tmp/a/", u"b", u"/tmp/a/b"},
        {u"/tmp/a", u"/b", u"/tmp/a\\b"},
    };
    for (const auto& [folderText, name, expected] : cases)
        EXPECT_EQ(CombinePath(folderText, name), expected);
}

TEST(Paths, FileExistsAcceptsBackslashes) {
    // The process id keeps test runs at the same time from sharing a folder and deleting each
    // other's file.
    const std::string folder = GetTempFolder() + "wb_core_paths_" + std::to_string(::getpid()) + "/";
    ASSERT_TRUE(CreateFolders(folder));
    const std::string file = folder + "a.txt";
    std::FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fclose(out);

    // This gives the same path as a document written with backslashes would hold it; CombinePath
    // can produce such separators too.
    std::string stored = file;
    std::replace(stored.begin(), stored.end(), '/', '\\');
    EXPECT_TRUE(FileExists(CString::FromUtf8(file)));
    EXPECT_TRUE(FileExists(CString::FromUtf8(stored)));
    EXPECT_FALSE(FileExists(CString::FromUtf8(folder))); // a folder is not a file
    EXPECT_FALSE(FileExists(CString::FromUtf8(folder + "missing.txt")));
    EXPECT_FALSE(FileExists(CString()));
    // The file goes first because rmdir removes a folder only when it is empty.
    std::remove(file.c_str());
    ::rmdir(folder.c_str());
}

TEST(CodePages, CutToTheBufferAndTerminated) {
    char buffer[8];
    // The filler makes a missing terminator visible: without one, the string comparison would run
    // on into the x characters.
    std::memset(buffer, 'x', sizeof buffer);
    // The result counts the terminator, so 8 means seven characters plus the zero. An empty text
    // therefore gives 1, and a buffer of size 0 gives 0, since not even the terminator fits.
    EXPECT_EQ(WideToAnsi(u"0123456789", buffer, 8), 8);
    EXPECT_STREQ(buffer, "0123456");

    EXPECT_EQ(WideToAnsi(u"", buffer, 8), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(WideToAnsi(u"abc", buffer, 0), 0);

    // UTF-8 is never cut inside a character: "ééé" is 6 bytes.
    EXPECT_EQ(WideToAnsi(u"\u00e9\u00e9\u00e9", buffer, 6), 5);
    // Two characters take 4 bytes and the terminator a fifth. The sixth byte stays unused because
    // it could hold just half of the next character.
    EXPECT_STREQ(buffer, "\xc3\xa9\xc3\xa9");

    // In code page 1252 each of these characters takes one byte, the euro sign being 0x80, so
    // three characters and the terminator make 4.
    EXPECT_EQ(WideToCp1252(u"\u00e9t\u20ac", buffer, 8), 4);
    EXPECT_STREQ(buffer, "\xe9t\x80");
    EXPECT_EQ(WideToCp1252(u"0123456789", buffer, 4), 4);
    EXPECT_STREQ(buffer, "012");

    EXPECT_EQ(Cp1252ToCString("\x80 \xe9"), u"\u20ac \u00e9");
    EXPECT_EQ(AnsiToWString("\xc3\xa9t\xc3\xa9"), u"\u00e9t\u00e9");
    EXPECT_EQ(AnsiToWString(nullptr), u"");
    EXPECT_EQ(ToStdString(CString(u"\u00e9")), "\xc3\xa9");
    EXPECT_EQ(ToStdWString(CString(u"abc")), u"abc");
    EXPECT_EQ(ToCString(u"abc"), u"abc");
}

TEST(CodePages, CopyToWideBuffer) {
    char16_t buffer[6];
    std::fill(std::begin(buffer), std::end(buffer), u'x');
    CopyToWideBuffer(u"abc", buffer, 6);
    // The length is given explicitly because the expected text contains the terminator; without it
    // the string would end before that zero and the check would miss it.
    EXPECT_EQ(std::u16string(buffer, 4), std::u16string(u"abc\0", 4));
    // The rest of the buffer is left as it was, not filled with zeros.
    EXPECT_EQ(buffer[4], u'x');

    std::fill(std::begin(buffer), std::end(buffer), u'x');
    CopyToWideBuffer(u"abcdef", buffer, 3); // count <= length: no terminator
    // A caller that passes a count no greater than the length has to terminate the text itself;
    // the fourth unit still holds the filler.
    EXPECT_EQ(std::u16string(buffer, 4), u"abcx");
}

TEST(CodePages, WideStringsInTheArchiveFormat) {
    // The texts cover an empty string, plain ASCII, characters beyond one byte, and a length of
    // 300, which a single length byte cannot hold.
    const std::u16string texts[] = {u"", u"plain", u"\u00e9\u20ac\u4e2d", std::u16string(300, u'z')};
    CMemFile file;
    {
        CArchive out(&file, CArchive::store);
        for (const std::u16string& text : texts)
            WriteWideString(out, text);
        // Closing writes what the archive still buffers into the file. The reader starts from the
        // same file, so this must come before the rewind.
        out.Close();
    }
    file.SeekToBegin();
    CArchive in(&file, CArchive::load);
    for (const std::u16string& text : texts) {
        // The old content shows that reading replaces the string, which matters most for the empty
        // text, where nothing else would reveal a skipped assignment.
        std::u16string read = u"junk";
        ReadWideString(in, read);
        EXPECT_EQ(read, text);
    }
}

TEST(Guids, OrderedFieldByField) {
    const GUID base{0x12345678, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
    GUID other = base;
    EXPECT_EQ(CompareGuids(base, other), 0);
    EXPECT_TRUE(GuidEquals(base, other));
    other.Data4[7] = 9;
    EXPECT_LT(CompareGuids(base, other), 0);
    // 0x2221 is less than 0x2222 in base, so base is now the greater, although the last byte of
    // other is still 9 against 8.
    other.Data3 = 0x2221; // an earlier field decides
    EXPECT_GT(CompareGuids(base, other), 0);
    other = base;
    // As a signed number 0xF0000000 would be negative and would sort before base.
    other.Data1 = 0xF0000000; // compared unsigned
    EXPECT_LT(CompareGuids(base, other), 0);
    EXPECT_FALSE(GuidEquals(base, other));
}

TEST(ByteOrder, WordsAndChunkHeaders) {
    EXPECT_EQ(SwapBigEndian32(0x11223344u), 0x44332211u);
    std::uint32_t words[] = {0x01020304u, 0xAABBCCDDu};
    SwapBytes32(words, 2);
    EXPECT_EQ(words[0], 0x04030201u);
    EXPECT_EQ(words[1], 0xDDCCBBAAu);

    // "MThd", length 6, as stored in a file.
    const unsigned char stored[8] = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    ChunkHeader header{};
    // On a little-endian machine the copied length reads as 0x06000000, and the id has its
    // characters reversed. Swapping both fields gives 6 and the FourCharCode form with 'M' in the
    // high byte.
    std::memcpy(&header, stored, 8);
    ChunkHeader::SwapByteOrder(header);
    EXPECT_EQ(header.id, FourCharCode("MThd"));
    EXPECT_EQ(header.length, 6);
}

} // namespace
