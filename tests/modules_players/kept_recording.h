// Recordings kept as the recorders wrote them (tests/modules_players/recordings):
// a test compares what a recorder writes now with the kept file, byte for
// byte. With WB_UPDATE_REFERENCE set the test stores what it got instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kept_recording {

inline bool Updating() { return std::getenv("WB_UPDATE_REFERENCE") != nullptr; }

inline std::vector<uint8_t> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string KeptPath(const std::string& name) {
    const char* source = std::getenv("WB_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tests/modules_players/recordings/" + name;
}

// The file at `path` is the kept recording `name`, byte for byte.
inline ::testing::AssertionResult IsKept(const std::string& path, const std::string& name) {
    const std::vector<uint8_t> bytes = ReadWhole(path);
    if (Updating()) {
        std::ofstream(KeptPath(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return ::testing::AssertionSuccess();
    }
    const std::vector<uint8_t> kept = ReadWhole(KeptPath(name));
    if (kept.empty())
        return ::testing::AssertionFailure() << "no kept recording " << KeptPath(name);
    if (bytes == kept)
        return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < bytes.size() && at < kept.size() && bytes[at] == kept[at])
        ++at;
    return ::testing::AssertionFailure() << path << " (" << bytes.size() << " bytes) differs from " << name << " ("
                                         << kept.size() << " bytes) first at byte " << at
                                         << "; WB_UPDATE_REFERENCE=1 keeps the new one";
}

} // namespace kept_recording
