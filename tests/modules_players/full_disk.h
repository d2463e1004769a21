// Disks that fill up under a recorder: a file size limit of this process
// (any user), and a small file system of its own (tmpfs; mounting needs the
// right to mount, which root has on CI and most machines, not in every
// container).
#pragma once

#include <sys/mount.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <system_error>

namespace full_disk {

// A limit on the size of the files this process writes, for as long as it
// lives: a write past it writes what fits and then fails (EFBIG) instead of
// raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : oldHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*oldHandler_)(int);
};

// A file system of `bytes` bytes in memory, mounted on a new folder `folder`
// until the end of the scope. Where mounting is not allowed, Mounted() is
// false and WhyNot() says why.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& folder, unsigned long bytes) : folder_(folder) {
        std::filesystem::create_directories(folder_);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
            mounted_ = true;
        else
            whyNot_ = "mounting a " + std::to_string(bytes) + "-byte tmpfs on " + folder_ + " is not allowed here (" +
                      std::system_category().message(errno) + "); it needs the right to mount (root)";
    }
    ~SmallFileSystem() {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& WhyNot() const { return whyNot_; }
    std::string Path(const std::string& name) const { return folder_ + "/" + name; }

private:
    std::string folder_;
    bool mounted_ = false;
    std::string whyNot_;
};

} // namespace full_disk
