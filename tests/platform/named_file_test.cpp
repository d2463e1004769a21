// Named files: where a stored name points, and what is opened for it. A
// FIFO, a device, a folder or a file of the kernel's process file system is
// refused without a read (a FIFO would make open() wait for a writer, a
// device would fill memory), also when the name changes between the look and
// the open; a recording replaces only a recording with no other name, and
// one that no other recording writes; a file the system will not open says
// why.
#include "platform/win/named_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/file_system.h"
#include "platform/win/kernel.h"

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

// Only a regular file is opened for reading; a name the system would not
// open says the system's reason (a deleted file, a dangling link and a path
// through a file are not found; a loop of links; a file the user may not
// read, where the tests do not run with every permission).
TEST_F(NamedFile, OnlyRegularFilesAreOpenedForReading) {
    using R = NamedFileRefusal;
    Write("data/deleted.mid", "MThd");
    ::unlink((Data() + "deleted.mid").c_str());
    ::symlink((Data() + "gone.mid").c_str(), (Data() + "dangling.mid").c_str());
    ::symlink((Data() + "loop-b.mid").c_str(), (Data() + "loop-a.mid").c_str());
    ::symlink((Data() + "loop-a.mid").c_str(), (Data() + "loop-b.mid").c_str());
    Write("data/locked.mid", "MThd");
    ::chmod((Data() + "locked.mid").c_str(), 0);
    struct Case {
        std::string path;
        R refusal;
    };
    std::vector<Case> cases = {
        {Data() + "song.mid", R::none},
        {Data() + "away/notes.txt", R::none}, // a link of the user's own is followed for reading
        {Data() + "missing.mid", R::notFound},
        {Data() + "deleted.mid", R::notFound},
        {Data() + "dangling.mid", R::notFound},
        {Data() + "song.mid/inside.mid", R::notFound},
        {Data() + "loop-a.mid", R::linkLoop},
        {Data() + "pipe.mid", R::notRegular},
        {"/dev/zero", R::notRegular},
        {Data() + "sub", R::folder},
        {"/proc/self/mem", R::notRegular},
        {"/proc/self/status", R::notRegular},
    };
    if (::geteuid() != 0)
        cases.push_back({Data() + "locked.mid", R::denied});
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
    EXPECT_EQ(std::u16string(NamedFileRefusalText(R::linkLoop)), u"Too many levels of symbolic links");
}

TEST_F(NamedFile, RecordingsReplaceOnlyRecordingsAndFollowNoLink) {
    using R = NamedFileRefusal;
    Write("data/old.mid", "MThd and more");
    Write("outside/old.mid", "MThd");
    Write("outside/linked.mid", "MThd linked");
    ::symlink((root_ + "outside/notes.txt").c_str(), (Data() + "link.mid").c_str());
    ::link((root_ + "outside/linked.mid").c_str(), (Data() + "hard.mid").c_str());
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
        {PlaceStoredName(Data(), "hard.mid"), R::secondName},
        {PlaceStoredName(Data(), root_ + "outside/linked.mid"), R::secondName}, // either name of the two
        {PlaceStoredName(Data(), "away/old.mid"), R::link},
        {PlaceStoredName(Data(), "../outside/old.mid"), R::leavesFolder},
        {PlaceStoredName(Data(), "pipe.mid"), R::notRegular},
        {PlaceStoredName(Data(), "sub"), R::folder},
        {PlaceStoredName(Data(), "no/such/new.mid"), R::missing},
    };
    for (const auto& c : cases) {
        RecordingRefusal why;
        const int fd = OpenNamedFileForRecording(c.place, +isMidi, why);
        EXPECT_EQ(why.refusal, c.refusal) << c.place.Path();
        EXPECT_EQ(fd >= 0, c.refusal == R::none) << c.place.Path();
        if (fd >= 0) {
            struct stat info {};
            ::fstat(fd, &info);
            EXPECT_EQ(info.st_size, 0) << c.place.Path(); // emptied, ready for the recording
            ::close(fd);
        }
    }
    EXPECT_EQ(Read("outside/notes.txt"), "keep");
    EXPECT_EQ(Read("outside/linked.mid"), "MThd linked");
}

// A child process that runs `work` and ends with its answer (an exit status
// below 128); -1 when it did not end normally.
int InChild(const std::function<int()>& work) {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(work());
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

bool IsMidiHead(const unsigned char* head, std::size_t length, std::uint64_t) {
    return length >= 4 && std::string(reinterpret_cast<const char*>(head), 4) == "MThd";
}

// A file being recorded is that recording's alone: another open of it, from
// this process (another instance) or another one, is refused and empties
// nothing; closing the recording's descriptor (the writer thread does, at
// the end) frees the name.
TEST_F(NamedFile, ARecordingsFileIsItsAloneUntilItIsClosed) {
    const PlacedName place = PlaceStoredName(Data(), "take.mid");
    RecordingRefusal why;
    const int first = OpenNamedFileForRecording(place, IsMidiHead, why);
    ASSERT_GE(first, 0);
    ASSERT_EQ(::write(first, "MThd take", 9), 9);

    // The descriptor goes to another thread, as to a recording's writer: the
    // lock goes with it.
    std::thread([first] { ASSERT_EQ(::write(first, " more", 5), 5); }).join();
    EXPECT_EQ(OpenNamedFileForRecording(place, IsMidiHead, why), -1);
    EXPECT_EQ(why.refusal, NamedFileRefusal::inUse);
    EXPECT_EQ(InChild([&place] {
                  RecordingRefusal childWhy;
                  const int fd = OpenNamedFileForRecording(place, IsMidiHead, childWhy);
                  return fd < 0 && childWhy.refusal == NamedFileRefusal::inUse ? 0 : 1;
              }),
              0)
        << "another process opened the file being recorded";
    EXPECT_EQ(Read("data/take.mid"), "MThd take more");
    ::close(first);

    const int again = OpenNamedFileForRecording(place, IsMidiHead, why);
    EXPECT_GE(again, 0) << "the name is still held after the recording closed it";
    EXPECT_EQ(Read("data/take.mid"), "");
    ::close(again);
}

// The same from the other side: a recording in another process holds the
// name until that process closes it.
TEST_F(NamedFile, ARecordingInAnotherProcessHoldsItsFile) {
    const PlacedName place = PlaceStoredName(Data(), "take.mid");
    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(fromChild), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        RecordingRefusal childWhy;
        const int fd = OpenNamedFileForRecording(place, IsMidiHead, childWhy);
        const char opened = fd >= 0 && ::write(fd, "MThd child", 10) == 10 ? 'y' : 'n';
        (void)!::write(fromChild[1], &opened, 1);
        char go = 0;
        (void)!::read(toChild[0], &go, 1); // until the parent has tried
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    char opened = 0;
    ASSERT_EQ(::read(fromChild[0], &opened, 1), 1);
    EXPECT_EQ(opened, 'y');
    RecordingRefusal why;
    EXPECT_EQ(OpenNamedFileForRecording(place, IsMidiHead, why), -1);
    EXPECT_EQ(why.refusal, NamedFileRefusal::inUse);
    EXPECT_EQ(Read("data/take.mid"), "MThd child");
    ASSERT_EQ(::write(toChild[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]})
        ::close(fd);
    const int fd = OpenNamedFileForRecording(place, IsMidiHead, why);
    EXPECT_GE(fd, 0) << "the name is still held after the other process ended";
    ::close(fd);
}

// A file the system will not open or create: the refusal carries the
// system's error number, and its words name the reason. A folder that the
// recording's user may not write is tried in a child process that is not
// the superuser (whose writes permission bits do not refuse); a read-only
// and a full file system are mounted in a child process of its own mount
// namespace, where the system lets this user make one.
TEST_F(NamedFile, ARecordingThatCannotBeOpenedSaysWhy) {
    CreateFolders(root_ + "data/locked");
    ::chmod((root_ + "data/locked").c_str(), 0555);
    ::chmod(root_.c_str(), 0755);
    ::chmod(Data().c_str(), 0755);
    const struct {
        const char* name;
        const char* place; // below the data folder
        int error;
        const char* words;
    } cases[] = {
        {"a folder that does not exist", "no/such/take.mid", ENOENT, "No such file or directory"},
        {"a file named as a folder", "song.mid/take.mid", ENOTDIR, "Not a directory"},
        {"a folder the user may not write", "locked/take.mid", EACCES, "Permission denied"},
    };
    for (const auto& c : cases) {
        const int error = InChild([&] {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                return 100;
            RecordingRefusal why;
            const int fd = OpenNamedFileForRecording(PlaceStoredName(Data(), c.place), IsMidiHead, why);
            return fd < 0 && why.refusal == NamedFileRefusal::missing ? why.error : 101;
        });
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(SystemErrorText(c.error), c.words) << c.name;
    }
    // In this process too, for the errors that need no other user.
    RecordingRefusal why;
    EXPECT_EQ(OpenNamedFileForRecording(PlaceStoredName(Data(), "no/such/take.mid"), IsMidiHead, why), -1);
    EXPECT_EQ(why.refusal, NamedFileRefusal::missing);
    EXPECT_EQ(why.error, ENOENT);
    EXPECT_EQ(OpenNamedFileForRecording(PlaceStoredName(Data(), "gone/take.mid"), IsMidiHead, why), -1);
    EXPECT_EQ(why.error, ENOENT);
    // Refusals of our own carry no error number.
    EXPECT_EQ(OpenNamedFileForRecording(PlaceStoredName(Data(), "pipe.mid"), IsMidiHead, why), -1);
    EXPECT_EQ(why.refusal, NamedFileRefusal::notRegular);
    EXPECT_EQ(why.error, 0);
}

TEST_F(NamedFile, ARecordingOnAReadOnlyOrFullFileSystemSaysWhy) {
    CreateFolders(root_ + "data/readonly");
    CreateFolders(root_ + "data/full");
    constexpr int kNoMountNamespace = 120;
    const struct {
        const char* name;
        const char* options;
        unsigned long flags;
        int error;
        const char* words;
    } cases[] = {
        {"readonly", "size=64k", MS_RDONLY, EROFS, "Read-only file system"},
        {"full", "size=64k,nr_inodes=1", 0, ENOSPC, "No space left on device"},
    };
    for (const auto& c : cases) {
        const int error = InChild([&] {
            const std::string mountPoint = Data() + c.name;
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("none", mountPoint.c_str(), "tmpfs", c.flags, c.options) != 0)
                return kNoMountNamespace;
            RecordingRefusal why;
            const int fd =
                OpenNamedFileForRecording(PlaceStoredName(Data(), std::string(c.name) + "/take.mid"), IsMidiHead, why);
            return fd < 0 && why.refusal == NamedFileRefusal::missing ? why.error : 101;
        });
        if (error == kNoMountNamespace)
            GTEST_SKIP() << "this process may not mount a file system in a mount namespace of its own, so the "
                            "read-only and full file systems are not tried here";
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(SystemErrorText(c.error), c.words) << c.name;
    }
}

// The seam changes the name once, between the open's look at it and the
// open itself, as another program could.
std::function<void(const std::string&)> nameChange;

void ChangeNameOnce(const std::string& path) {
    if (nameChange) {
        const auto change = std::move(nameChange);
        nameChange = nullptr;
        change(path);
    }
}

// A name that becomes a FIFO or a link in that moment: the open neither waits
// (a FIFO without a writer holds a plain open for ever) nor writes through
// the link. An open still waiting after a while fails the test, naming it,
// and is then released by a writer on the FIFO.
TEST_F(NamedFile, ANameThatChangesBetweenTheLookAndTheOpenIsRefused) {
    using R = NamedFileRefusal;
    CreateFolders(root_ + "outside/takes");
    const std::string outsideTake = "MThd outside take";
    Write("outside/take.mid", outsideTake);
    Write("outside/takes/take.mid", outsideTake);
    ::mkfifo((root_ + "outside/fifo").c_str(), 0600);
    const auto makeFifo = [](const std::string& path) {
        ::unlink(path.c_str());
        ::mkfifo(path.c_str(), 0600);
    };
    const auto linkTo = [](const std::string& target) {
        return [target](const std::string& path) {
            ::rename(path.c_str(), (path + ".old").c_str());
            ::symlink(target.c_str(), path.c_str());
        };
    };
    const struct {
        const char* name;
        bool recording;
        std::string stored; // the name below the data folder
        std::function<void(const std::string&)> change;
        R refusal;
    } cases[] = {
        {"read: the file becomes a FIFO", false, "a.mid", makeFifo, R::notRegular},
        {"read: the file becomes a link to a FIFO", false, "b.mid", linkTo(root_ + "outside/fifo"), R::notRegular},
        {"record: the file becomes a FIFO", true, "c.mid", makeFifo, R::notRegular},
        {"record: the file becomes a link to a recording outside", true, "d.mid", linkTo(root_ + "outside/take.mid"),
         R::link},
        {"record: its folder becomes a link to a folder outside", true, "sub/take.mid", linkTo(root_ + "outside/takes"),
         R::link},
    };
    const NamedFileOpenSeam previous = SetNamedFileOpenSeam(ChangeNameOnce);
    for (const auto& c : cases) {
        Write("data/" + c.stored, "MThd in the data folder");
        const std::string path = Data() + c.stored;
        nameChange = c.change;
        std::promise<std::pair<int, R>> done;
        std::future<std::pair<int, R>> result = done.get_future();
        std::thread opener([&] {
            if (c.recording) {
                RecordingRefusal why;
                const int fd = OpenNamedFileForRecording(PlaceStoredName(Data(), c.stored), IsMidiHead, why);
                done.set_value({fd, why.refusal});
            } else {
                R refusal = R::none;
                const int fd = OpenNamedFileForReading(path, refusal);
                done.set_value({fd, refusal});
            }
        });
        if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << c.name << ": the open of " << path << " still waits after 10 s (it waits for a writer)";
            for (const std::string& fifo : {path, root_ + "outside/fifo"}) {
                const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0)
                    ::close(writer);
            }
        }
        opener.join();
        const auto [fd, refusal] = result.get();
        EXPECT_EQ(refusal, c.refusal) << c.name;
        EXPECT_LT(fd, 0) << c.name;
        if (fd >= 0)
            ::close(fd);
        EXPECT_FALSE(nameChange) << c.name << ": the open never came between the look and the open";
    }
    SetNamedFileOpenSeam(previous);
    EXPECT_EQ(Read("outside/take.mid"), outsideTake);
    EXPECT_EQ(Read("outside/takes/take.mid"), outsideTake);
}

} // namespace
