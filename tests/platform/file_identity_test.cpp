// What tells one open file from another: each field of a file's identity is
// what the system says of the open file, and a change to the file that moves
// one field alone (its status, as a copy in place that keeps the file's
// times moves it) makes another identity.
#include "platform/classlib/file_identity.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/classlib/cfile.h"

namespace {

class IdentityFolder {
public:
    IdentityFolder() {
        char templ[] = "/tmp/wb_identity_XXXXXX";
        path_ = ::mkdtemp(templ);
    }
    ~IdentityFolder() { std::filesystem::remove_all(path_); }
    std::string Path(const char* name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The identity of the file at `path`, opened for reading.
FileIdentity IdentityOf(const std::string& path) {
    CFile file;
    EXPECT_TRUE(file.Open(CString::FromUtf8(path), CFile::modeRead | CFile::shareDenyNone)) << path;
    FileIdentity identity;
    EXPECT_TRUE(GetFileIdentity(file, identity)) << path;
    return identity;
}

int64_t Nanoseconds(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

TEST(FileIdentity, EachFieldIsWhatTheSystemSaysOfTheOpenFile) {
    IdentityFolder folder;
    const std::string path = folder.Path("a.wav");
    WriteText(path, "twelve bytes");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const FileIdentity identity = IdentityOf(path);
    EXPECT_EQ(identity.device, static_cast<uint64_t>(st.st_dev));
    EXPECT_EQ(identity.inode, static_cast<uint64_t>(st.st_ino));
    EXPECT_EQ(identity.size, 12u);
    EXPECT_EQ(identity.modifiedNs, Nanoseconds(st.st_mtim));
    EXPECT_EQ(identity.changedNs, Nanoseconds(st.st_ctim));
    EXPECT_EQ(identity.memory, nullptr);
    // Opened again, and by another name (a link): the same file.
    const std::string link = folder.Path("link.wav");
    ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
    EXPECT_EQ(IdentityOf(path), IdentityOf(link));
}

// One field at a time: each case changes the file so that the fields it names
// move and the others stay, and the identity changes with them.
TEST(FileIdentity, AChangeToAnyOneFieldMakesAnotherFile) {
    IdentityFolder folder;
    const std::string path = folder.Path("a.wav");
    const struct Case {
        const char* what;
        void (*change)(const std::string& path);
        bool inode, size, modified, changed; // the fields that move
    } cases[] = {
        {"status changed (chmod)", [](const std::string& p) { ASSERT_EQ(::chmod(p.c_str(), 0600), 0); }, false, false,
         false, true},
        {"rewritten in place, same size, times kept (cp -p, touch -r)",
         [](const std::string& p) {
             struct stat before {};
             ASSERT_EQ(::stat(p.c_str(), &before), 0);
             WriteText(p, "TWELVE BYTES");
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
         },
         false, false, false, true},
        {"cut short", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 5), 0); }, false, true, true, true},
        {"replaced by a rename",
         [](const std::string& p) {
             WriteText(p + ".new", "twelve bytes");
             std::filesystem::rename(p + ".new", p);
         },
         true, false, true, true},
    };
    for (const Case& c : cases) {
        WriteText(path, "twelve bytes");
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        // A status change within the file system's clock tick would not show:
        // the times are set a second back first.
        const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
        const FileIdentity before = IdentityOf(path);
        // The status change time has no setter: wait until the clock the
        // file system stamps it with (the coarse one) moves past it, so that
        // the change shows in it.
        struct timespec now {};
        do {
            ASSERT_EQ(::clock_gettime(CLOCK_REALTIME_COARSE, &now), 0);
        } while (Nanoseconds(now) <= before.changedNs);
        c.change(path);
        const FileIdentity after = IdentityOf(path);
        EXPECT_EQ(before.device, after.device) << c.what;
        EXPECT_EQ(before.inode != after.inode, c.inode) << c.what;
        EXPECT_EQ(before.size != after.size, c.size) << c.what;
        EXPECT_EQ(before.modifiedNs != after.modifiedNs, c.modified) << c.what;
        EXPECT_EQ(before.changedNs != after.changedNs, c.changed) << c.what;
        EXPECT_FALSE(before == after) << c.what;
    }
}

// A read-only view over bytes its owner keeps is known by their address and
// length; a memory file with bytes of its own has no identity to compare.
TEST(FileIdentity, MemoryViewsAreKnownByTheirBytes) {
    static const BYTE bytes[16] = {};
    CMemFile whole(bytes, 16);
    CMemFile part(bytes, 8);
    FileIdentity a;
    FileIdentity b;
    ASSERT_TRUE(GetFileIdentity(whole, a));
    ASSERT_TRUE(GetFileIdentity(part, b));
    EXPECT_EQ(a.memory, bytes);
    EXPECT_EQ(a.size, 16u);
    EXPECT_FALSE(a == b);
    CMemFile own(std::vector<BYTE>(16, 0));
    EXPECT_FALSE(GetFileIdentity(own, a));
}

// What was read of a file serves again only for that file unchanged: a file
// without an identity (a memory file with bytes of its own, none at all)
// is the same as nothing, itself included, so that its read is never reused.
TEST(FileIdentity, AReadServesAgainOnlyForTheSameFileUnchanged) {
    IdentityFolder folder;
    const std::string path = folder.Path("read.bin");
    WriteText(path, "one");
    CFile first;
    CFile second;
    ASSERT_TRUE(first.Open(CString::FromUtf8(path), CFile::modeRead | CFile::shareDenyNone));
    ASSERT_TRUE(second.Open(CString::FromUtf8(path), CFile::modeRead | CFile::shareDenyNone));
    const std::optional<FileIdentity> read = ::IdentityOf(&first);
    ASSERT_TRUE(read);
    EXPECT_TRUE(SameFileAsRead(read, ::IdentityOf(&second))) << "the same file opened twice";

    WriteText(path, "three"); // another length: a change whatever the clock's grain
    CFile rewritten;
    ASSERT_TRUE(rewritten.Open(CString::FromUtf8(path), CFile::modeRead | CFile::shareDenyNone));
    EXPECT_FALSE(SameFileAsRead(read, ::IdentityOf(&rewritten))) << "a file rewritten since it was read";

    CMemFile own(std::vector<BYTE>(16, 0));
    EXPECT_FALSE(::IdentityOf(&own));
    EXPECT_FALSE(::IdentityOf(nullptr));
    EXPECT_FALSE(SameFileAsRead(::IdentityOf(&own), ::IdentityOf(&own))) << "a file without an identity";
    EXPECT_FALSE(SameFileAsRead(std::nullopt, read));
    EXPECT_FALSE(SameFileAsRead(read, std::nullopt));
}

} // namespace
