// The stored listings of the built-in catalogue beside these tests
// (builtin_pins.txt, builtin_types.txt): a listing made from the current
// catalogue is compared with its stored file, or, with WB_LISTINGS_REWRITE=1,
// written over it (review the diff).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

inline std::string StoredListingPath(const char* name) {
    const char* root = std::getenv("WB_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/catalogue/builtin/" + name;
}

// The first line where two listings part, with the line's number and the
// heading it stands under (the last line before it that is not indented: the
// type whose lines part).
inline std::string FirstListingDifference(const std::string& stored, const std::string& listed) {
    std::istringstream a(stored), b(listed);
    std::string lineA, lineB, heading;
    for (int number = 1;; ++number) {
        const bool moreA = static_cast<bool>(std::getline(a, lineA));
        const bool moreB = static_cast<bool>(std::getline(b, lineB));
        if (!moreA && !moreB)
            return "";
        if (!moreA || !moreB || lineA != lineB)
            return "line " + std::to_string(number) + (heading.empty() ? "" : " under " + heading) +
                   "\n  stored: " + (moreA ? lineA : "<end>") + "\n  listed: " + (moreB ? lineB : "<end>");
        if (!lineA.empty() && lineA[0] != ' ')
            heading = lineA;
    }
}

inline void ExpectListingAsStored(const char* name, const std::string& listed) {
    const std::string path = StoredListingPath(name);
    const char* rewrite = std::getenv("WB_LISTINGS_REWRITE");
    if (rewrite != nullptr && std::strcmp(rewrite, "1") == 0) {
        std::ofstream(path, std::ios::binary) << listed;
        GTEST_SKIP() << "wrote " << path;
    }
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << path << " (WB_LISTINGS_REWRITE=1 writes it)";
    std::ostringstream stored;
    stored << file.rdbuf();
    EXPECT_EQ(FirstListingDifference(stored.str(), listed), "") << path;
}
