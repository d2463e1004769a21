// Disk, memory and text files; the collections.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/classlib/carchive.h"
#include "platform/classlib/cfile.h"
#include "platform/classlib/collections.h"

namespace {

// Owns a uniquely named folder and deletes it with its contents on destruction. Tests declare it
// first, so file objects declared after it are destroyed before the folder goes.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp overwrites the six X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char templ[] = "/tmp/wb_cfile_XXXXXX";
        m_path = ::mkdtemp(templ);
    }
    ~TempFolder() { std::filesystem::remove_all(m_path); }
    std::string Path(const char* name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

CString Wide(const std::string& utf8) { return CString::FromUtf8(utf8); }

TEST(CFileTest, WriteSeekReadOnDisk) {
    TempFolder dir;
    CFile file;
    ASSERT_TRUE(file.Open(Wide(dir.Path("a.bin")), CFile::modeCreate | CFile::modeReadWrite));
    file.Write("hello world", 11);
    EXPECT_EQ(file.GetLength(), 11u);
    // Seek returns the new absolute position; 6 of 11 bytes leaves the 5 of "world".
    EXPECT_EQ(file.Seek(6, CFile::begin), 6u);
    EXPECT_EQ(file.GetRemaining(), 5);
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 5u); // short at the end
    EXPECT_STREQ(buffer, "world");
    // At the end of the file a read reports 0 bytes instead of throwing.
    EXPECT_EQ(file.Read(buffer, 4), 0u);
    file.SetLength(5);
    EXPECT_EQ(file.GetLength(), 5u);
    EXPECT_EQ(file.GetFileName(), u"a.bin");
    file.Close();
    EXPECT_FALSE(file.IsOpen());
}

TEST(CFileTest, BackslashesReachTheOsAsSlashes) {
    TempFolder dir;
    std::string windowsStyle = dir.Path("b.bin");
    // This also turns the separators of the folder part. On a POSIX system a backslash is an
    // ordinary name character, so without conversion in CFile the file would not appear at the
    // path checked below.
    std::replace(windowsStyle.begin(), windowsStyle.end(), '/', '\\');
    CFile file(Wide(windowsStyle), CFile::modeCreate | CFile::modeWrite);
    file.Write("x", 1);
    file.Close();
    EXPECT_TRUE(std::filesystem::exists(dir.Path("b.bin")));
    EXPECT_EQ(file.GetFileName(), u"b.bin");
}

TEST(CFileTest, OpenFailuresGiveCauses) {
    TempFolder dir;
    struct Case {
        std::string path;
        UINT flags;
        int cause;
    };
    // The second row shows that modeCreate makes the file but not its missing parent folders; the
    // third opens the folder itself, since Path("") ends in a slash.
    const Case cases[] = {
        {dir.Path("missing.bin"), CFile::modeRead, CFileException::fileNotFound},
        {dir.Path("no/such/folder.bin"), CFile::modeCreate | CFile::modeWrite, CFileException::fileNotFound},
        {dir.Path(""), CFile::modeWrite, CFileException::accessDenied}, // a folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CFile file;
        CFileException error;
        // The same failure is reported in two ways: Open returns false and fills in the exception
        // object, while the constructor throws.
        EXPECT_FALSE(file.Open(Wide(c.path), c.flags, &error));
        EXPECT_EQ(error.m_cause, c.cause);
        EXPECT_THROW(CFile(Wide(c.path), c.flags), CFileException);
    }
}

TEST(CMemFileTest, GrowsSeeksAndDetaches) {
    CMemFile file(16);
    file.Write("abc", 3);
    file.Seek(5, CFile::begin); // past the end: the gap reads as zeros
    file.Write("z", 1);
    // Three bytes, a gap at offsets 3 and 4, then 'z' at offset 5 make 6.
    EXPECT_EQ(file.GetLength(), 6u);
    EXPECT_EQ(file.GetRemaining(), 0);
    file.SeekToBegin();
    BYTE buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 8), 6u);
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + 6), (std::vector<BYTE>{'a', 'b', 'c', 0, 0, 'z'}));
    EXPECT_THROW(file.Seek(-1, CFile::begin), CFileException);
    // Counted from the end: 6 - 2 = 4, whatever the position was before.
    EXPECT_EQ(file.Seek(-2, CFile::end), 4u);
    // Detach hands over the contents and leaves the file empty.
    const std::vector<BYTE> bytes = file.Detach();
    EXPECT_EQ(bytes.size(), 6u);
    EXPECT_EQ(file.GetLength(), 0u);
}

TEST(CMemFileTest, ReadOnlyViewRefusesWrites) {
    const BYTE data[] = {1, 2, 3};
    CMemFile file(data, 3);
    BYTE b = 0;
    EXPECT_EQ(file.Read(&b, 1), 1u);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(file.GetRemaining(), 2);
    // Written out instead of EXPECT_THROW because the cause is checked too; ADD_FAILURE marks the
    // case where nothing is thrown.
    try {
        file.Write(&b, 1);
        ADD_FAILURE();
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::accessDenied);
    }
    EXPECT_EQ(file.GetData(), data); // no copy
    // Two bytes and a second argument of 0: a write at the end would need a third byte, and it
    // throws instead of growing.
    CMemFile fixed(std::vector<BYTE>{1, 2}, 0);
    fixed.SeekToEnd();
    EXPECT_THROW(fixed.Write(&b, 1), CFileException);
}

TEST(CStdioFileTest, ReadsLinesInEitherLineEndAndEncoding) {
    TempFolder dir;
    const std::string path = dir.Path("lines.txt");
    {
        // Binary mode keeps the mixed line ends as written, and the closing brace flushes the
        // stream before the file is read.
        std::ofstream out(path, std::ios::binary);
        // C3 A9 is é in UTF-8, while a lone E9 is not valid UTF-8 and is é in Windows-1252. Both
        // lines must read as U+00E9, so one encoding for the whole file would not do.
        out << "first\r\n\nutf8 \xC3\xA9\nansi \xE9\r\nlast";
    }
    CStdioFile file(Wide(path), CFile::modeRead | CFile::typeText);
    std::vector<std::u16string> lines;
    CString line;
    // A blank line still returns true with an empty string; false means the end of the file. The
    // last line counts although no line end follows it.
    while (file.ReadString(line))
        lines.push_back(line.Str());
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"first", u"", u"utf8 \u00E9", u"ansi \u00E9", u"last"}));
}

TEST(CStdioFileTest, ArchiveOverADiskFile) {
    TempFolder dir;
    const CString path = Wide(dir.Path("archive.bin"));
    {
        CStdioFile file(path, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
        CArchive ar(&file, CArchive::store);
        ar << CString(u"name \u20AC") << 12345 << 2.5f;
        // The archive is closed before the file is written directly, so the text lands after the
        // archived values.
        ar.Close();
        file.WriteString(u"\ntext \u00E9\n");
        file.Close();
    }
    CStdioFile file(path, CFile::modeRead | CFile::typeBinary);
    EXPECT_GT(file.GetRemaining(), 0);
    CArchive ar(&file, CArchive::load);
    CString name;
    int i = 0;
    float f = 0;
    ar >> name >> i >> f;
    EXPECT_EQ(name, u"name \u20AC");
    EXPECT_EQ(i, 12345);
    EXPECT_EQ(f, 2.5f);
    CString line;
    // The text is read straight from the file while the archive is still open. This works only if
    // loading consumed exactly the three values and read nothing ahead. The text begins with a
    // line end, hence the empty first line.
    EXPECT_TRUE(file.ReadString(line));
    EXPECT_TRUE(line.IsEmpty());
    EXPECT_TRUE(file.ReadString(line));
    EXPECT_EQ(line, u"text \u00E9");
    EXPECT_FALSE(file.ReadString(line));
}

TEST(CollectionsTest, ListPositions) {
    CList<int, int> list;
    list.AddTail(2);
    list.AddTail(3);
    list.AddHead(1);
    // The position stays usable across both inserts: 1 2 3 becomes 1 2 25 3, then 1 2 25 3 4.
    POSITION three = list.Find(3);
    list.InsertBefore(three, 25);
    list.InsertAfter(three, 4);
    std::vector<int> seen;
    // GetNext returns the element at p and then advances p, which becomes null after the last one,
    // so the loop has no step of its own.
    for (POSITION p = list.GetHeadPosition(); p;)
        seen.push_back(list.GetNext(p));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 25, 3, 4}));
    seen.clear();
    for (POSITION p = list.GetTailPosition(); p;)
        seen.push_back(list.GetPrev(p));
    EXPECT_EQ(seen, (std::vector<int>{4, 3, 25, 2, 1}));
    list.RemoveAt(list.Find(25));
    // With 25 gone the list is 1 2 3 4, and index 2, counted from zero, holds 3.
    EXPECT_EQ(list.GetAt(list.FindIndex(2)), 3);
    EXPECT_EQ(list.FindIndex(9), nullptr);
    EXPECT_EQ(list.RemoveHead(), 1);
    EXPECT_EQ(list.RemoveTail(), 4);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetHead(), 2);
    EXPECT_EQ(list.GetTail(), 3);
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_THROW(list.RemoveHead(), std::out_of_range);
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
}

TEST(CollectionsTest, TypedPtrListAndArray) {
    CMemFile a, b;
    CTypedPtrList<CObList, CMemFile*> files;
    files.AddTail(&a);
    files.AddTail(&b);
    POSITION p = files.GetHeadPosition();
    EXPECT_EQ(files.GetNext(p), &a);
    EXPECT_EQ(files.GetNext(p), &b);
    EXPECT_EQ(p, nullptr);

    CArray<int, int> array;
    array.Add(1);
    // Setting index 3 fills the gap with zeros: 1 0 0 4. The insert gives 1 9 0 0 4, and removing
    // index 0 leaves 9 0 0 4.
    array.SetAtGrow(3, 4);
    array.InsertAt(1, 9);
    array.RemoveAt(0);
    EXPECT_EQ(std::vector<int>(array.begin(), array.end()), (std::vector<int>{9, 0, 0, 4}));
    EXPECT_EQ(array.GetUpperBound(), 3);
    EXPECT_THROW(array.GetAt(4), std::out_of_range);
    // Index 3 is valid, but a count of 2 runs past the end, which throws as well.
    EXPECT_THROW(array.RemoveAt(3, 2), std::out_of_range);
}

} // namespace
