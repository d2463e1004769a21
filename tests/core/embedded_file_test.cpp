// Embedded files: the archive record and the extraction into the plug-in's
// data folder, in a temporary folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/embedded_file.h"
#include "doc_test_support.h"
#include "platform/win/file_system.h"
#include "platform/win/message_box.h"

namespace {

namespace fs = std::filesystem;

// 100 ns ticks since 1601, as file times are given.
int64_t TicksOfUnixSeconds(int64_t seconds) { return (seconds + 11644473600LL) * 10000000LL; }

// Sets access and modification time alike, to a whole second. A failed assertion in this helper
// leaves only the helper, so the calling test runs on with the file's own time.
void SetUnixMtime(const std::string& path, int64_t seconds) {
    const struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A file that cannot be opened gives an empty string, so a comparison with non-empty text fails
// without a separate existence check.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream truncates what is there and closes at the end of the statement, so the
// bytes are on file before the caller stamps a time or extracts over them.
void WriteAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Takes the characters without a terminating null: "MODULE" gives six bytes.
std::vector<BYTE> Bytes(const std::string& text) { return std::vector<BYTE>(text.begin(), text.end()); }

class EmbeddedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUpDocumentModel();
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string and holds the real path only after the call.
        std::string pattern = GetTempFolder() + "wb_embedded_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // The data folder lies one level below root, so a name that climbs out with ".." still
        // lands where the tests can look and TearDown cleans up. The closing slash matters,
        // because file names are appended directly.
        dataFolder = root + "/data/";
        fs::create_directories(dataFolder);
    }
    void TearDown() override { fs::remove_all(root); }

    CString Folder() const { return CString::FromUtf8(dataFolder); }

    std::string root;
    std::string dataFolder;
};

TEST_F(EmbeddedFileTest, WrittenUnderTheLastComponentOfItsName) {
    const int64_t reference = TicksOfUnixSeconds(1000000000);
    for (const char16_t* name : {u"Module.wbp", u"C:\\plugins\\sub\\Module.wbp", u"sub/dir/Module.wbp",
                                 u"..\\..\\Module.wbp", u"../../Module.wbp"}) {
        // Without this, the file from the previous name would count as up to date (same size,
        // newer than the 2001 reference) and the content check would pass with nothing written.
        // Removing a missing file in the first round is no error.
        fs::remove(dataFolder + "Module.wbp");
        imbedded_file file(name, Bytes("MODULE"));
        const CString path = file.ExtractToFolder(Folder(), reference);
        EXPECT_EQ(path.ToUtf8(), dataFolder + "Module.wbp") << CString(name).ToUtf8();
        EXPECT_EQ(ReadAll(dataFolder + "Module.wbp"), "MODULE");
    }
    // Nothing went anywhere else.
    EXPECT_FALSE(fs::exists(root + "/Module.wbp"));
    // All five names end in the same component, so one entry must remain. A backslash is an
    // ordinary character in a POSIX file name, and a name used unsplit would show up here as a
    // second entry.
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(dataFolder)) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST_F(EmbeddedFileTest, UnusableNamesAreRefusedWithAMessage) {
    // After splitting at either slash, the last component of each name is empty, "." or "..":
    // "folder/" leaves nothing and "a\\.." leaves "..".
    for (const char16_t* name : {u"", u".", u"..", u"folder\\", u"folder/", u"a\\..", u"b/."}) {
        // A fresh capture in each round, made before the extraction, keeps the count of one box
        // specific to this name.
        MessageBoxCapture capture;
        imbedded_file file(name, Bytes("X"));
        EXPECT_TRUE(file.ExtractToFolder(Folder(), 0).IsEmpty()) << CString(name).ToUtf8();
        EXPECT_EQ(capture.Boxes().size(), 1u) << CString(name).ToUtf8();
    }
    EXPECT_TRUE(fs::is_empty(dataFolder));
}

TEST_F(EmbeddedFileTest, RewrittenWhenMissingOlderOrOfAnotherSize) {
    const std::string path = dataFolder + "lib.wbp";
    const int64_t libraryTime = 1500000000;
    const int64_t reference = TicksOfUnixSeconds(libraryTime);
    // "NEWBYTES" and "OLDBYTES" are both eight bytes long, so where sizes match only the file time
    // can decide.
    imbedded_file file(u"lib.wbp", Bytes("NEWBYTES"));

    struct Case {
        const char* what;
        const char* existing; // null: no file
        int64_t mtime;
        const char* expected;
    };
    // An equal time keeps the existing file; ten seconds older replaces it. A differing size (3 or
    // 13 bytes against 8) replaces it even when it is newer.
    const Case cases[] = {
        {"missing", nullptr, 0, "NEWBYTES"},
        {"older than the library", "OLDBYTES", libraryTime - 10, "NEWBYTES"},
        {"as new, same size", "OLDBYTES", libraryTime, "OLDBYTES"},
        {"newer, same size", "OLDBYTES", libraryTime + 10, "OLDBYTES"},
        {"newer, shorter", "OLD", libraryTime + 10, "NEWBYTES"},
        {"newer, longer", "OLDBYTES+MORE", libraryTime + 10, "NEWBYTES"},
    };
    for (const Case& c : cases) {
        fs::remove(path);
        if (c.existing) {
            WriteAll(path, c.existing);
            // Has to follow the write, which itself sets the modification time to now.
            SetUnixMtime(path, c.mtime);
        }
        // The path comes back whether the file was written or kept, so only the content tells the
        // two apart.
        EXPECT_EQ(file.ExtractToFolder(Folder(), reference).ToUtf8(), path) << c.what;
        EXPECT_EQ(ReadAll(path), c.expected) << c.what;
    }
}

TEST_F(EmbeddedFileTest, ALinkInTheDataFolderIsNotFollowed) {
    const std::string outside = root + "/outside.txt";
    WriteAll(outside, "KEEP");
    fs::create_symlink(outside, dataFolder + "linked.wbp");
    // Eleven bytes against the four in the target, and a reference time in 2033: both size and age
    // call for a rewrite, so the file cannot be spared merely for being up to date.
    imbedded_file file(u"linked.wbp", Bytes("OVERWRITTEN"));
    EXPECT_TRUE(file.ExtractToFolder(Folder(), TicksOfUnixSeconds(2000000000)).IsEmpty());
    EXPECT_EQ(ReadAll(outside), "KEEP");
}

TEST_F(EmbeddedFileTest, AnEmptyRecordWritesAnEmptyFile) {
    imbedded_file file(u"empty.mid", {});
    EXPECT_EQ(file.ExtractToFolder(Folder(), 0).ToUtf8(), dataFolder + "empty.mid");
    EXPECT_TRUE(fs::exists(dataFolder + "empty.mid"));
    EXPECT_EQ(fs::file_size(dataFolder + "empty.mid"), 0u);
}

TEST_F(EmbeddedFileTest, AFolderThatCannotTakeTheFileGivesAnEmptyPath) {
    imbedded_file file(u"x.wbp", Bytes("X"));
    EXPECT_TRUE(file.ExtractToFolder(CString::FromUtf8(root + "/no such folder/"), 0).IsEmpty());

    // No data folder at all: nothing lands in the working directory.
    const fs::path working = fs::current_path();
    // Makes root the working directory, so a bare relative name would create root/x.wbp, which is
    // checked below. The old directory is restored before the checks and before TearDown deletes
    // root.
    fs::current_path(root);
    const CString path = file.ExtractToFolder(CString(), 0);
    fs::current_path(working);
    EXPECT_TRUE(path.IsEmpty());
    EXPECT_FALSE(fs::exists(root + "/x.wbp"));
}

TEST_F(EmbeddedFileTest, RecordReadsNameSizeAndBytes) {
    EmbeddedFileFixture fixture(u"song.mid", Bytes("MThd"));
    // The reader hands back a raw pointer, and the test owns the object from here.
    std::unique_ptr<imbedded_file> read(
        ReadFixtureObject<imbedded_file>(WriteFixtureArchive([&](CArchive& ar) { ar << &fixture; })));
    EXPECT_EQ(read->GetName(), u"song.mid");
    // Stops the test on a wrong size, since the next line reads four bytes by explicit length.
    ASSERT_EQ(read->GetSize(), 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read->GetData()), 4), "MThd");

    // A bank of several megabytes (an odd count) reads back whole.
    std::vector<BYTE> bank(6 * 1024 * 1024 + 11);
    // The low byte of i alone repeats every 256 bytes. Mixing in i >> 11 changes the pattern every
    // 2048 bytes (index 0 gives 0, index 2048 gives 1), so a misplaced block of that size shows
    // up.
    for (size_t i = 0; i < bank.size(); ++i)
        bank[i] = static_cast<BYTE>(i ^ (i >> 11));
    EmbeddedFileFixture large(u"Bank.sf2", bank);
    std::unique_ptr<imbedded_file> big(
        ReadFixtureObject<imbedded_file>(WriteFixtureArchive([&](CArchive& ar) { ar << &large; })));
    // Must hold before the comparison, which reads bank.size() bytes from GetData without a bound
    // of its own.
    ASSERT_EQ(big->GetSize(), static_cast<int32_t>(bank.size()));
    EXPECT_TRUE(std::equal(bank.begin(), bank.end(), big->GetData()));

    EmbeddedFileFixture empty(u"none.wav", {});
    std::unique_ptr<imbedded_file> none(
        ReadFixtureObject<imbedded_file>(WriteFixtureArchive([&](CArchive& ar) { ar << &empty; })));
    EXPECT_EQ(none->GetSize(), 0);
    // A record without bytes gives a null pointer, so callers have to go by the size.
    EXPECT_EQ(none->GetData(), nullptr);
}

TEST_F(EmbeddedFileTest, DamagedRecordsAreRefused) {
    EmbeddedFileFixture shortRecord(u"big.wbp", Bytes("ABC"));
    shortRecord.declaredSize = 0x7FFFFFFF; // claims far more than the archive holds
    EmbeddedFileFixture negative(u"neg.wbp", {});
    // With no data after it, the size field ends the archive, which lets the loop below patch it
    // from the end.
    negative.declaredSize = 0;
    const auto shortBytes = WriteFixtureArchive([&](CArchive& ar) { ar << &shortRecord; });
    // Caught by hand because the cause is checked as well as the type; a read that returns
    // normally is reported as a failure.
    try {
        ReadFixtureObject<imbedded_file>(shortBytes);
        ADD_FAILURE() << "a short record must not read";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
    auto negativeBytes = WriteFixtureArchive([&](CArchive& ar) { ar << &negative; });
    // The size is the record's last four bytes. A negative size is refused
    // as damaged before anything is read, whatever its value.
    for (const int32_t size : {-1, -2, INT32_MIN}) {
        SCOPED_TRACE(size);
        // Copied bytewise, as the field need not be aligned in the buffer. Each round overwrites
        // the value of the one before, and the rest of the archive stays intact.
        std::memcpy(&*(negativeBytes.end() - 4), &size, 4);
        try {
            ReadFixtureObject<imbedded_file>(negativeBytes);
            ADD_FAILURE() << "a negative size must not read";
        } catch (const CArchiveException& e) {
            // An end-of-file cause, as in the short record above, would not do: the sign alone has
            // to refuse the record.
            EXPECT_EQ(e.m_cause, CArchiveException::genericException);
        }
    }
}

} // namespace
