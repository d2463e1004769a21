#include "tests/golden/golden_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

std::string GoldenPath(const std::string& name) {
    const char* root = std::getenv("WB_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/golden/" + name + ".golden";
}

bool Rewriting() {
    const char* v = std::getenv("WB_GOLDEN_REWRITE");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

} // namespace

std::string GoldenHex(uint64_t v) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

std::string GoldenSample(float v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, " %a", double(v));
    return buf;
}

void ExpectMatchesGolden(const std::string& name, const std::string& rendered) {
    const std::string path = GoldenPath(name);
    if (Rewriting()) {
        std::ofstream out(path, std::ios::binary);
        out << rendered;
        out.close();
        ASSERT_TRUE(out) << "could not write " << path;
        GTEST_SKIP() << "rewrote " << path;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "no stored render " << path << " (WB_GOLDEN_REWRITE=1 writes it)";
    std::stringstream stored;
    stored << in.rdbuf();
    EXPECT_EQ(stored.str(), rendered) << name;
}
