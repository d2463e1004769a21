/*
 * Checks that a library opens by its path, that its symbols are found, and that the file holding a
 * piece of code can be named. A fixture gives its tests a folder named after the process and
 * clears it through a list of the files made there. One test hands Open paths it must refuse and
 * looks for the reason in ErrorText; another loads the C maths library from the path that
 * GetLibraryPathOf reports; the last compares GetOwnLibraryPath with the path the system gives for
 * the running program.
 */
#include "platform/win/dynamic_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/win/file_system.h"

namespace {

class DynamicLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = GetTempFolder() + "wb_dynlib_" + std::to_string(::getpid()) + "/";
        ASSERT_TRUE(CreateFolders(folder_));
    }
    // The files go first because rmdir removes only an empty folder: a file missing from files_
    // would leave the folder behind.
    void TearDown() override {
        for (const std::string& file : files_)
            std::remove(file.c_str());
        ::rmdir(folder_.c_str());
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = folder_ + name;
        std::FILE* out = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        files_.push_back(path);
        return path;
    }

    std::string folder_;
    std::vector<std::string> files_;
};

TEST_F(DynamicLibraryTest, UnloadableFilesGiveAClearMessage) {
    std::string pe = "MZ";
    pe.resize(512, '\0');
    // The literal is in two pieces because a hex escape takes every hex digit after it: joined,
    // the E would become part of the number.
    std::string elf32 =
        "\x7f"
        "ELF";
    elf32 += '\x01'; // 32-bit class
    elf32.resize(64, '\0');
    const std::string fifo = folder_ + "fifo.so";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // mkfifo bypasses Write, so the FIFO is listed here by hand for TearDown to remove.
    files_.push_back(fifo);
    struct Case {
        std::string path;
        const char* says;
    };
    const Case cases[] = {
        {Write("module.dll", pe), "Windows library"},
        {Write("notes.so", "just some text, no library"), "not a shared library"},
        {Write("empty.so", ""), "not a shared library"},
        {Write("old.so", elf32), "32-bit"},
        {folder_ + "missing.so", "it cannot be read: No such file or directory"},
        // Refused with the system's reason, never read: a FIFO that no one
        // writes into would hold the caller for good.
        {fifo, "it cannot be read: Not a regular file (a FIFO)"},
        {folder_, "it cannot be read: Is a directory"},
        {"relative/lib.so", "not absolute"},
        {"", "not absolute"},
    };
    for (const Case& c : cases) {
        DynamicLibrary library;
        EXPECT_FALSE(library.Open(c.path)) << c.path;
        EXPECT_FALSE(library.IsOpen());
        // Only a part of the message has to match, so the text around the reason may vary.
        EXPECT_NE(library.ErrorText().find(c.says), std::string::npos) << library.ErrorText();
        EXPECT_EQ(library.Symbol("anything"), nullptr);
    }
}

TEST_F(DynamicLibraryTest, OpensByAbsolutePathAndFindsSymbols) {
    // The C maths library that this test links is a real library on disk.
    const std::string libm =
        GetLibraryPathOf(reinterpret_cast<const void*>(static_cast<double (*)(double)>(&std::cos)));
    ASSERT_FALSE(libm.empty());
    // Open refuses a path that is not absolute, so the rest of the test depends on this.
    ASSERT_EQ(libm.front(), '/');

    DynamicLibrary library;
    ASSERT_TRUE(library.Open(libm)) << library.ErrorText();
    EXPECT_TRUE(library.ErrorText().empty());
    // Symbol gives an untyped address; the cast has to match the function's real signature for the
    // call below to be valid.
    auto* cosine = reinterpret_cast<double (*)(double)>(library.Symbol("cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(library.Symbol("no_such_symbol_here"), nullptr);

    DynamicLibrary moved(std::move(library));
    EXPECT_TRUE(moved.IsOpen());
    EXPECT_FALSE(library.IsOpen());
    moved.Close();
    EXPECT_FALSE(moved.IsOpen());

    // A stored path with backslashes reaches the OS with slashes.
    std::string stored = libm;
    std::replace(stored.begin(), stored.end(), '/', '\\');
    DynamicLibrary again;
    EXPECT_TRUE(again.Open(stored)) << again.ErrorText();
}

TEST(OwnLibraryPath, NamesTheFileThatHoldsTheCode) {
    const std::string own = GetOwnLibraryPath();
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.front(), '/');
    EXPECT_TRUE(FileCanBeRead(own));
    // In the tests the platform layer is linked into the test program itself.
    char exe[4096];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(own, std::string(exe, static_cast<std::size_t>(n)));
    EXPECT_EQ(GetLibraryPathOf(nullptr), "");
}

} // namespace
