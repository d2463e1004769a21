#include "platform/win/named_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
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

int Refuse(int fd, NamedFileRefusal why, NamedFileRefusal& refusal) {
    if (fd >= 0)
        ::close(fd);
    refusal = why;
    return -1;
}

// The folder that holds the recording, reached from the data folder one part
// at a time without following a link; `leaf` gets the file's own name.
int OpenRecordingFolder(const PlacedName& place, std::string& leaf, NamedFileRefusal& refusal) {
    if (place.folder.empty()) {
        const std::size_t slash = place.below.rfind('/');
        leaf = slash == std::string::npos ? place.below : place.below.substr(slash + 1);
        const std::string folder = slash == std::string::npos ? std::string(".") : place.below.substr(0, slash + 1);
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            refusal = NamedFileRefusal::missing;
        return fd;
    }
    int fd = ::open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        refusal = NamedFileRefusal::missing;
        return -1;
    }
    std::size_t start = 0;
    for (std::size_t slash = place.below.find('/'); slash != std::string::npos;
         start = slash + 1, slash = place.below.find('/', start)) {
        const std::string part = place.below.substr(start, slash - start);
        struct stat info {};
        if (::fstatat(fd, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return Refuse(fd, NamedFileRefusal::missing, refusal);
        if (S_ISLNK(info.st_mode))
            return Refuse(fd, NamedFileRefusal::link, refusal);
        const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        if (next < 0) {
            refusal = errno == ELOOP ? NamedFileRefusal::link : NamedFileRefusal::missing;
            return -1;
        }
        fd = next;
    }
    leaf = place.below.substr(start);
    return fd;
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
    }
    return u"";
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
        return Refuse(-1, NamedFileRefusal::missing, refusal);
    if (const NamedFileRefusal kind = RefusalOfKind(info); kind != NamedFileRefusal::none)
        return Refuse(-1, kind, refusal);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Refuse(-1, errno == EISDIR ? NamedFileRefusal::folder : NamedFileRefusal::missing, refusal);
    if (const NamedFileRefusal kind = RefusalOfDescriptor(fd); kind != NamedFileRefusal::none)
        return Refuse(fd, kind, refusal);
    MakeBlocking(fd);
    return fd;
}

int OpenNamedFileForRecording(const PlacedName& place, RecordingCheck isRecording, NamedFileRefusal& refusal) {
    refusal = place.refusal;
    if (refusal != NamedFileRefusal::none)
        return -1;
    std::string leaf;
    const int folder = OpenRecordingFolder(place, leaf, refusal);
    if (folder < 0)
        return -1;
    struct stat info {};
    const bool exists = ::fstatat(folder, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISLNK(info.st_mode))
        return Refuse(folder, NamedFileRefusal::link, refusal);
    if (exists && RefusalOfKind(info) != NamedFileRefusal::none) {
        const NamedFileRefusal kind = RefusalOfKind(info);
        return Refuse(folder, kind, refusal);
    }
    const int fd =
        ::openat(folder, leaf.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    const int openError = errno;
    ::close(folder);
    if (fd < 0) {
        const NamedFileRefusal why = openError == ELOOP    ? NamedFileRefusal::link
                                     : openError == EISDIR ? NamedFileRefusal::folder
                                                           : NamedFileRefusal::missing;
        return Refuse(-1, why, refusal);
    }
    if (const NamedFileRefusal kind = RefusalOfDescriptor(fd); kind != NamedFileRefusal::none)
        return Refuse(fd, kind, refusal);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0)
        return Refuse(fd, NamedFileRefusal::missing, refusal);
    if (opened.st_size > 0) {
        unsigned char head[kRecordingHeadBytes] = {};
        const ssize_t got = ::pread(fd, head, sizeof head, 0);
        if (got < 0 || !isRecording(head, static_cast<std::size_t>(got), static_cast<std::uint64_t>(opened.st_size)))
            return Refuse(fd, NamedFileRefusal::notRecording, refusal);
        if (::ftruncate(fd, 0) != 0)
            return Refuse(fd, NamedFileRefusal::missing, refusal);
    }
    MakeBlocking(fd);
    return fd;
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
                               NamedFileRefusal& refusal) {
    WB_NOT_AUDIO_THREAD();
    file.Abort();
    const int fd = OpenNamedFileForRecording(place, isRecording, refusal);
    if (fd < 0)
        return false;
    if (file.Attach(fd, CString::FromUtf8(place.Path()), CFile::modeReadWrite | CFile::typeBinary))
        return true;
    refusal = NamedFileRefusal::missing;
    return false;
}
