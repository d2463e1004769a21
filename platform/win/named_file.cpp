#include "platform/win/named_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/classlib/cfile.h"
#include "platform/threads/thread_role.h"
#include "platform/win/file_system.h"

namespace {

// File systems whose files call themselves regular but are the kernel's:
// their sizes say nothing, and reading some of them never ends or faults.
constexpr long kProcFileSystem = 0x9fa0;
constexpr long kSysFileSystem = 0x62656572;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool HasDriveLetter(const std::string& name) {
    return name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
}

NamedFileRefusal RefusalOfKind(const struct stat& info) {
    if (S_ISDIR(info.st_mode))
        return NamedFileRefusal::folder;
    return S_ISREG(info.st_mode) ? NamedFileRefusal::none : NamedFileRefusal::notRegular;
}

// What the open descriptor is: a regular file of an ordinary file system, or
// the refusal.
NamedFileRefusal RefusalOfDescriptor(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return NamedFileRefusal::missing;
    if (const NamedFileRefusal kind = RefusalOfKind(info); kind != NamedFileRefusal::none)
        return kind;
    struct statfs system {};
    if (::fstatfs(fd, &system) == 0 && (system.f_type == kProcFileSystem || system.f_type == kSysFileSystem))
        return NamedFileRefusal::notRegular;
    return NamedFileRefusal::none;
}

// Blocking reads again, now that the descriptor is known to be a regular file.
void MakeBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// Why the system would not look at or open a file for reading, from its
// error number.
NamedFileRefusal RefusalOfError(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: return NamedFileRefusal::notFound;
    case ELOOP: return NamedFileRefusal::linkLoop;
    case EACCES:
    case EPERM: return NamedFileRefusal::denied;
    case EISDIR: return NamedFileRefusal::folder;
    default: return NamedFileRefusal::missing;
    }
}

int Refuse(int fd, NamedFileRefusal why, NamedFileRefusal& refusal) {
    if (fd >= 0)
        ::close(fd);
    refusal = why;
    return -1;
}

// A refusal of a recording's file, with the system's error number when the
// system refused (missing).
int RefuseRecording(int fd, NamedFileRefusal refusal, int error, RecordingRefusal& why) {
    if (fd >= 0)
        ::close(fd);
    why.refusal = refusal;
    why.error = refusal == NamedFileRefusal::missing ? error : 0;
    return -1;
}

// Set by tests only; read by every open.
std::atomic<NamedFileOpenSeam> openSeam{nullptr};

void BeforeOpen(const std::string& path) {
    if (const NamedFileOpenSeam seam = openSeam.load(std::memory_order_acquire))
        seam(path);
}

// The folder that holds the recording, reached from the data folder one part
// at a time without following a link; `leaf` gets the file's own name.
int OpenRecordingFolder(const PlacedName& place, std::string& leaf, RecordingRefusal& why) {
    if (place.folder.empty()) {
        const std::size_t slash = place.below.rfind('/');
        leaf = slash == std::string::npos ? place.below : place.below.substr(slash + 1);
        const std::string folder = slash == std::string::npos ? std::string(".") : place.below.substr(0, slash + 1);
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            RefuseRecording(-1, NamedFileRefusal::missing, errno, why);
        return fd;
    }
    int fd = ::open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return RefuseRecording(-1, NamedFileRefusal::missing, errno, why);
    std::size_t start = 0;
    for (std::size_t slash = place.below.find('/'); slash != std::string::npos;
         start = slash + 1, slash = place.below.find('/', start)) {
        const std::string part = place.below.substr(start, slash - start);
        struct stat info {};
        if (::fstatat(fd, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return RefuseRecording(fd, NamedFileRefusal::missing, errno, why);
        if (S_ISLNK(info.st_mode))
            return RefuseRecording(fd, NamedFileRefusal::link, 0, why);
        BeforeOpen(place.folder + place.below.substr(0, slash));
        const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // A folder that became a link since the look: the open says it is
            // not a folder (O_DIRECTORY) or a link (O_NOFOLLOW).
            const int openError = errno;
            const bool link = openError == ELOOP ||
                              (::fstatat(fd, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode));
            return RefuseRecording(fd, link ? NamedFileRefusal::link : NamedFileRefusal::missing, openError, why);
        }
        ::close(fd);
        fd = next;
    }
    leaf = place.below.substr(start);
    return fd;
}

// A write lock on the whole file, held by the open file description: another
// open of the file, in this process or another, cannot take it while it is
// held. Answers whether another holds it; a file system that keeps no locks
// answers false.
bool LockedByAnother(int fd) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    whole.l_len = 0; // to the end, however long the file grows
    whole.l_pid = 0;
    if (::fcntl(fd, F_OFD_SETLK, &whole) == 0)
        return false;
    return errno == EAGAIN || errno == EACCES;
}

} // namespace

const char16_t* NamedFileRefusalText(NamedFileRefusal refusal) {
    switch (refusal) {
    case NamedFileRefusal::none:
    case NamedFileRefusal::missing: return u"";
    case NamedFileRefusal::folder: return u"is a folder";
    case NamedFileRefusal::notRegular: return u"is not a regular file";
    case NamedFileRefusal::link: return u"is a link, which a recording never writes through";
    case NamedFileRefusal::leavesFolder: return u"leaves the data folder";
    case NamedFileRefusal::foreignDrive: return u"names a drive, which this system does not have";
    case NamedFileRefusal::notRecording: return u"is not a recording, so it is not replaced";
    case NamedFileRefusal::secondName: return u"has another name (a hard link), which a recording never writes through";
    case NamedFileRefusal::inUse: return u"is being written by another recording, so it is not replaced";
    case NamedFileRefusal::notFound: return u"No such file or directory";
    case NamedFileRefusal::linkLoop: return u"Too many levels of symbolic links";
    case NamedFileRefusal::denied: return u"Permission denied";
    }
    return u"";
}

NamedFileRefusal LookAtNamedPath(const std::string& path) {
    WB_NOT_AUDIO_THREAD();
    struct stat info {};
    if (::stat(ToNativePath(path).c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? NamedFileRefusal::folder : NamedFileRefusal::none;
    return errno == ELOOP ? NamedFileRefusal::linkLoop : NamedFileRefusal::none;
}

PlacedName PlaceStoredName(const std::string& dataFolder, const std::string& name) {
    PlacedName place;
    if (name.find('\0') != std::string::npos) {
        // The system would read the name only up to the NUL: another file.
        place.refusal = NamedFileRefusal::missing;
        return place;
    }
    if (!name.empty() && IsSeparator(name.front())) {
        place.below = ToNativePath(name);
        return place;
    }
    if (HasDriveLetter(name)) {
        place.below = ToNativePath(name);
        place.refusal = NamedFileRefusal::foreignDrive;
        return place;
    }
    place.folder = dataFolder;
    if (!place.folder.empty() && place.folder.back() != '/')
        place.folder += '/';
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !IsSeparator(name[i]))
            continue;
        const std::string part = name.substr(start, i - start);
        start = i + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (parts.empty()) {
                place.below = ToNativePath(name);
                place.refusal = NamedFileRefusal::leavesFolder;
                return place;
            }
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    for (const std::string& part : parts) {
        if (!place.below.empty())
            place.below += '/';
        place.below += part;
    }
    if (parts.empty())
        place.refusal = NamedFileRefusal::folder;
    return place;
}

int OpenNamedFileForReading(const std::string& path, NamedFileRefusal& refusal) {
    refusal = NamedFileRefusal::none;
    // Looked at first, so that nothing but a regular file is ever opened (an
    // open has effects of its own on some devices); looked at again once
    // open, for a name that changed in between.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return Refuse(-1, RefusalOfError(errno), refusal);
    if (const NamedFileRefusal kind = RefusalOfKind(info); kind != NamedFileRefusal::none)
        return Refuse(-1, kind, refusal);
    BeforeOpen(path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Refuse(-1, RefusalOfError(errno), refusal);
    if (const NamedFileRefusal kind = RefusalOfDescriptor(fd); kind != NamedFileRefusal::none)
        return Refuse(fd, kind, refusal);
    MakeBlocking(fd);
    return fd;
}

int OpenNamedFileForRecording(const PlacedName& place, RecordingCheck isRecording, RecordingRefusal& why) {
    why = RecordingRefusal{place.refusal, 0};
    if (why.refusal != NamedFileRefusal::none)
        return -1;
    std::string leaf;
    const int folder = OpenRecordingFolder(place, leaf, why);
    if (folder < 0)
        return -1;
    struct stat info {};
    const bool exists = ::fstatat(folder, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISLNK(info.st_mode))
        return RefuseRecording(folder, NamedFileRefusal::link, 0, why);
    if (exists && RefusalOfKind(info) != NamedFileRefusal::none)
        return RefuseRecording(folder, RefusalOfKind(info), 0, why);
    BeforeOpen(place.Path());
    const int fd =
        ::openat(folder, leaf.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    const int openError = errno;
    ::close(folder);
    if (fd < 0) {
        const NamedFileRefusal refusal = openError == ELOOP    ? NamedFileRefusal::link
                                         : openError == EISDIR ? NamedFileRefusal::folder
                                                               : NamedFileRefusal::missing;
        return RefuseRecording(-1, refusal, openError, why);
    }
    if (const NamedFileRefusal kind = RefusalOfDescriptor(fd); kind != NamedFileRefusal::none)
        return RefuseRecording(fd, kind, 0, why);
    // Locked before it is looked at and emptied: a file that another
    // recording writes stays whole, and one that a recording has just let go
    // is looked at as it is now.
    if (LockedByAnother(fd))
        return RefuseRecording(fd, NamedFileRefusal::inUse, 0, why);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0)
        return RefuseRecording(fd, NamedFileRefusal::missing, errno, why);
    if (opened.st_nlink > 1)
        return RefuseRecording(fd, NamedFileRefusal::secondName, 0, why);
    if (opened.st_size > 0) {
        unsigned char head[kRecordingHeadBytes] = {};
        const ssize_t got = ::pread(fd, head, sizeof head, 0);
        if (got < 0 || !isRecording(head, static_cast<std::size_t>(got), static_cast<std::uint64_t>(opened.st_size)))
            return RefuseRecording(fd, NamedFileRefusal::notRecording, 0, why);
        if (::ftruncate(fd, 0) != 0)
            return RefuseRecording(fd, NamedFileRefusal::missing, errno, why);
    }
    MakeBlocking(fd);
    return fd;
}

namespace {

// What a file that is not a regular file is, for a reason.
const char* KindOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return "Not a regular file";
    if (S_ISFIFO(info.st_mode))
        return "Not a regular file (a FIFO)";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return "Not a regular file (a device)";
    if (S_ISSOCK(info.st_mode))
        return "Not a regular file (a socket)";
    return "Not a regular file (one of the kernel's)";
}

} // namespace

int OpenFileForReading(const std::string& path, std::string& why) {
    WB_NOT_AUDIO_THREAD();
    why.clear();
    NamedFileRefusal refusal = NamedFileRefusal::none;
    errno = 0;
    const int fd = OpenNamedFileForReading(path, refusal);
    const int error = errno;
    if (fd >= 0)
        return fd;
    switch (refusal) {
    case NamedFileRefusal::folder: why = std::strerror(EISDIR); break;
    case NamedFileRefusal::notRegular: why = KindOf(path); break;
    case NamedFileRefusal::notFound: why = std::strerror(ENOENT); break;
    case NamedFileRefusal::linkLoop: why = std::strerror(ELOOP); break;
    case NamedFileRefusal::denied: why = std::strerror(EACCES); break;
    default: why = error != 0 ? std::strerror(error) : "it cannot be opened"; break;
    }
    return -1;
}

bool OpenNamedFileForReading(CFile& file, const std::string& path, NamedFileRefusal& refusal) {
    WB_NOT_AUDIO_THREAD();
    file.Abort();
    const int fd = OpenNamedFileForReading(path, refusal);
    if (fd < 0)
        return false;
    if (file.Attach(fd, CString::FromUtf8(path), CFile::modeRead | CFile::typeBinary))
        return true;
    refusal = NamedFileRefusal::missing;
    return false;
}

bool OpenNamedFileForRecording(CFile& file, const PlacedName& place, RecordingCheck isRecording,
                               RecordingRefusal& why) {
    WB_NOT_AUDIO_THREAD();
    file.Abort();
    const int fd = OpenNamedFileForRecording(place, isRecording, why);
    if (fd < 0)
        return false;
    if (file.Attach(fd, CString::FromUtf8(place.Path()), CFile::modeReadWrite | CFile::typeBinary))
        return true;
    why = RecordingRefusal{NamedFileRefusal::missing, 0};
    return false;
}

NamedFileOpenSeam SetNamedFileOpenSeam(NamedFileOpenSeam seam) {
    return openSeam.exchange(seam, std::memory_order_acq_rel);
}
