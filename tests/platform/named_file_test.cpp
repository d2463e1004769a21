// Named files: where a stored name points, and what is opened for it. A
// FIFO, a device, a folder or a file of the kernel's process file system is
// refused without a read (a FIFO would make open() wait for a writer, a
// device would fill memory), and a recording replaces only a recording.
#include "platform/win/named_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/win/file_system.h"

namespace {

class NamedFile : public ::testing::Test {
protected:
    NamedFile() : root_(GetTempFolder() + "wb_named_" + std::to_string(::getpid()) + "/") {
        CreateFolders(root_ + "data/sub");
        CreateFolders(root_ + "outside");
        Write("data/song.mid", "MThd");
        Write("outside/notes.txt", "keep");
        ::mkfifo((root_ + "data/pipe.mid").c_str(), 0600);
        ::symlink((root_ + "outside").c_str(), (root_ + "data/away").c_str());
    }
    ~NamedFile() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

    void Write(const std::string& name, const std::string& text) const {
        std::FILE* f = std::fopen((root_ + name).c_str(), "wb");
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    std::string Read(const std::string& name) const {
        std::string text;
        if (std::FILE* f = std::fopen((root_ + name).c_str(), "rb")) {
            for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f))
                text += static_cast<char>(c);
            std::fclose(f);
        }
        return text;
    }
    std::string Data() const { return root_ + "data/"; }

    std::string root_;
};

TEST_F(NamedFile, StoredNamesArePlacedInsideTheDataFolder) {
    using R = NamedFileRefusal;
    const struct {
        const char* name;
        std::string path; // relative to the data folder unless it starts with '/'
        R refusal;
    } cases[] = {
        {"song.mid", "song.mid", R::none},
        {"sub\\..\\song.mid", "song.mid", R::none},
        {"./sub//x.wav", "sub/x.wav", R::none},
        {"sub/../../outside/notes.txt", "", R::leavesFolder},
        {"..\\..\\etc\\passwd", "", R::leavesFolder},
        {"../data/song.mid", "", R::leavesFolder}, // back into it, but through its parent
        {"C:\\Windows\\x.wav", "C:/Windows/x.wav", R::foreignDrive},
        {"c:x.wav", "c:x.wav", R::foreignDrive},
        {"/abs/x.wav", "/abs/x.wav", R::none},
        {"\\abs\\x.wav", "/abs/x.wav", R::none},
        {"sub/..", "", R::folder},
        {"", "", R::folder},
    };
    for (const auto& c : cases) {
        const PlacedName place = PlaceStoredName(Data(), c.name);
        EXPECT_EQ(place.refusal, c.refusal) << c.name;
        if (c.refusal == R::none && c.path.front() != '/') {
            EXPECT_EQ(place.Path(), Data() + c.path) << c.name;
        } else if (c.refusal == R::none || c.refusal == R::foreignDrive) {
            EXPECT_EQ(place.Path(), c.path) << c.name;
        }
    }
    // A NUL would end the name the system sees early: another file.
    EXPECT_EQ(PlaceStoredName(Data(), std::string("song.mid\0.wav", 13)).refusal, R::missing);
}

TEST_F(NamedFile, OnlyRegularFilesAreOpenedForReading) {
    using R = NamedFileRefusal;
    const struct {
        std::string path;
        R refusal;
    } cases[] = {
        {Data() + "song.mid", R::none},
        {Data() + "away/notes.txt", R::none}, // a link of the user's own is followed for reading
        {Data() + "missing.mid", R::missing},
        {Data() + "pipe.mid", R::notRegular},
        {"/dev/zero", R::notRegular},
        {Data() + "sub", R::folder},
        {"/proc/self/mem", R::notRegular},
        {"/proc/self/status", R::notRegular},
    };
    for (const auto& c : cases) {
        NamedFileRefusal refusal = R::none;
        const int fd = OpenNamedFileForReading(c.path, refusal);
        EXPECT_EQ(refusal, c.refusal) << c.path;
        EXPECT_EQ(fd >= 0, c.refusal == R::none) << c.path;
        if (fd >= 0) {
            // Blocking again, and the bytes are the file's.
            EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << c.path;
            char head[4] = {};
            EXPECT_EQ(::read(fd, head, 4), 4) << c.path;
            ::close(fd);
        }
    }
    EXPECT_NE(NamedFileRefusalText(R::folder), std::u16string());
    EXPECT_EQ(std::u16string(NamedFileRefusalText(R::missing)), u"");
}

TEST_F(NamedFile, RecordingsReplaceOnlyRecordingsAndFollowNoLink) {
    using R = NamedFileRefusal;
    Write("data/old.mid", "MThd and more");
    Write("outside/old.mid", "MThd");
    ::symlink((root_ + "outside/notes.txt").c_str(), (Data() + "link.mid").c_str());
    auto isMidi = [](const unsigned char* head, std::size_t length, std::uint64_t) {
        return length >= 4 && std::string(reinterpret_cast<const char*>(head), 4) == "MThd";
    };
    const struct {
        PlacedName place;
        R refusal;
    } cases[] = {
        {PlaceStoredName(Data(), "new.mid"), R::none},
        {PlaceStoredName(Data(), "old.mid"), R::none},
        {PlaceStoredName(Data(), "sub/new.mid"), R::none},
        {PlaceStoredName(Data(), root_ + "outside/old.mid"), R::none}, // an absolute path of the user's own
        {PlaceStoredName(Data(), root_ + "outside/notes.txt"), R::notRecording},
        {PlaceStoredName(Data(), "link.mid"), R::link},
        {PlaceStoredName(Data(), "away/old.mid"), R::link},
        {PlaceStoredName(Data(), "../outside/old.mid"), R::leavesFolder},
        {PlaceStoredName(Data(), "pipe.mid"), R::notRegular},
        {PlaceStoredName(Data(), "sub"), R::folder},
        {PlaceStoredName(Data(), "no/such/new.mid"), R::missing},
    };
    for (const auto& c : cases) {
        NamedFileRefusal refusal = R::none;
        const int fd = OpenNamedFileForRecording(c.place, +isMidi, refusal);
        EXPECT_EQ(refusal, c.refusal) << c.place.Path();
        EXPECT_EQ(fd >= 0, c.refusal == R::none) << c.place.Path();
        if (fd >= 0) {
            struct stat info {};
            ::fstat(fd, &info);
            EXPECT_EQ(info.st_size, 0) << c.place.Path(); // emptied, ready for the recording
            ::close(fd);
        }
    }
    EXPECT_EQ(Read("outside/notes.txt"), "keep");
}

} // namespace
