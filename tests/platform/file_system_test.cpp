/*
 * Checks path conversion, folder creation and file times on a real folder tree under the temporary
 * folder, and text lookup by number in the string table. The steps of the first test build on each
 * other: the folders must exist before the file, and the file serves the read, time and refusal
 * checks before it is removed. The table test needs no files.
 */
#include "platform/win/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/win/string_table.h"

namespace {

TEST(FileSystem, PathsFoldersAndTimes) {
    EXPECT_EQ(ToNativePath("C:\\x\\y.wav"), "C:/x/y.wav");
    EXPECT_EQ(FolderOfPath("/a/b/c.so"), "/a/b/");
    EXPECT_EQ(FolderOfPath("dir\\file"), "dir/");
    EXPECT_EQ(FolderOfPath("file"), "");
    EXPECT_EQ(GetTempFolder().back(), '/');

    const std::string root = GetTempFolder() + "wb_fs_" + std::to_string(::getpid());
    const std::string deep = root + "/one/two";
    EXPECT_FALSE(FolderExists(root));
    ASSERT_TRUE(CreateFolders(deep + "/"));
    EXPECT_TRUE(FolderExists(deep));
    EXPECT_TRUE(CreateFolders(deep)); // already there

    const std::string file = deep + "/data.bin";
    EXPECT_EQ(GetFileLastWriteTime(file), 0); // no file
    EXPECT_FALSE(FileCanBeRead(file));
    std::FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fclose(out);
    EXPECT_TRUE(FileCanBeRead(file));
    EXPECT_FALSE(FileCanBeRead(deep));

    // 2001-09-09 01:46:40 UTC = 1e9 s after 1970, in 100 ns ticks after 1601.
    const timeval times[2] = {{1000000000, 0}, {1000000000, 500000}};
    ASSERT_EQ(::utimes(file.c_str(), times), 0);
    // The half second in the second entry, the modification time, shows which of the two times is
    // read: 12644473600 s make 126444736000000000 ticks, and 500000 microseconds add 5000000.
    EXPECT_EQ(GetFileLastWriteTime(file), (1000000000LL + 11644473600LL) * 10000000LL + 5000000LL);
    std::string stored = file;
    std::replace(stored.begin(), stored.end(), '/', '\\');
    EXPECT_EQ(GetFileLastWriteTime(stored), GetFileLastWriteTime(file));

    // A file where a folder is wanted refuses the folder.
    EXPECT_FALSE(CreateFolders(file + "/sub"));

    // Removal runs from the innermost name outwards, since rmdir refuses a folder that still holds
    // something.
    std::remove(file.c_str());
    ::rmdir(deep.c_str());
    ::rmdir((root + "/one").c_str());
    ::rmdir(root.c_str());
}

TEST(StringTable, KnownIdsAndEmptyForOthers) {
    EXPECT_EQ(LookupStringTable(494), u"VST Input");
    EXPECT_EQ(LookupStringTable(495), u"VST Output");
    EXPECT_EQ(LookupStringTable(32819), u"Oscillator");
    EXPECT_EQ(LookupStringTable(32822), u"Phase Dist Osc");
    // An unknown number between two known ones gives an empty text, not a neighbour's.
    EXPECT_EQ(LookupStringTable(32821), u"");
    EXPECT_EQ(LookupStringTable(0), u"");
}

} // namespace
