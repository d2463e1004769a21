#pragma once
// Files named on a tool's command line, read whole. Only a regular file is
// read, and nothing waits: a FIFO, a device or a folder is refused at once
// with the system's reason (OpenFileForReading). Main thread only.

#include <cstdint>
#include <string>
#include <vector>

// Reads the file's first `limit` bytes (all of it when shorter). False with
// the reason in the system's words in `why` ("Is a directory", "Permission
// denied", "Not a regular file (a FIFO)", the error of a failed read).
bool ReadInputFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& why,
                   std::uint64_t limit = UINT64_MAX);
