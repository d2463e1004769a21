/*
 * Loads the start of a file, up to a byte limit, into a vector: OpenFileForReading gives a
 * descriptor or a reason in `why`, the vector is sized from the length at that moment, and one
 * loop first fills it and then appends whatever follows.
 */
#include "tools/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/win/kernel.h"
#include "platform/win/named_file.h"

bool ReadInputFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& why, std::uint64_t limit) {
    bytes.clear();
    const int fd = OpenFileForReading(path, why);
    if (fd < 0)
        return false;
    // A buffer sized once from the file's length; a file that grew meanwhile
    // is read on in chunks.
    struct stat info {};
    // A failed fstat counts as length 0, so the content then arrives entirely through the chunk
    // path.
    const std::uint64_t length = ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    ReserveLargeBuffer(bytes, static_cast<std::size_t>(std::min(length, limit)));
    bytes.resize(static_cast<std::size_t>(std::min(length, limit)));
    std::uint64_t done = 0;
    bool ok = true;
    while (done < limit) {
        std::uint8_t chunk[65536];
        const bool inPlace = done < bytes.size();
        std::uint8_t* into = inPlace ? bytes.data() + done : chunk;
        const std::size_t room = inPlace
                                     ? bytes.size() - static_cast<std::size_t>(done)
                                     : static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, limit - done));
        const ssize_t n = ::read(fd, into, room);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = std::strerror(errno);
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // With 100 bytes expected and 150 found, 100 are read in place and 50 arrive through
        // `chunk`; after each append `done` equals the vector's size again, so the next read also
        // uses `chunk`.
        if (!inPlace)
            bytes.insert(bytes.end(), chunk, chunk + n);
        done += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    bytes.resize(ok ? static_cast<std::size_t>(done) : 0); // a file that grew shorter meanwhile
    return ok;
}
