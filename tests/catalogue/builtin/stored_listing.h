// The stored listings of the built-in catalogue beside these tests
// (builtin_pins.txt, builtin_types.txt): a listing made from the current
// catalogue is compared with its stored file, or, with WB_LISTINGS_REWRITE=1,
// written over it (review the diff); the rewrite says which types it added,
// removed, changed or moved.
//
// A listing is a run of blocks, one a type or a row: a heading line (not
// indented) that names the type in its first quoted text, then the block's
// indented lines. No line numbers the blocks, so one new type is one new
// block in the diff.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

// The type a heading names: its first quoted text, or the whole line.
inline std::string ListingKey(const std::string& heading) {
    const std::size_t open = heading.find('"');
    const std::size_t close = open == std::string::npos ? open : heading.find('"', open + 1);
    return close == std::string::npos ? heading : heading.substr(open, close - open + 1);
}

// The blocks of a listing in order: each type's key, and its lines.
inline std::vector<std::pair<std::string, std::string>> ListingBlocks(const std::string& listing) {
    std::vector<std::pair<std::string, std::string>> blocks;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        if (blocks.empty() || (!line.empty() && line[0] != ' '))
            blocks.emplace_back(ListingKey(line), "");
        blocks.back().second += line + '\n';
    }
    return blocks;
}

// What a listing changes against the stored one, type by type: a line per
// type added, removed or changed (any of its blocks), and the types whose
// blocks moved among the others. Empty when the listings are the same.
inline std::string ListingChanges(const std::string& stored, const std::string& listed) {
    const auto before = ListingBlocks(stored), after = ListingBlocks(listed);
    const auto byType = [](const std::vector<std::pair<std::string, std::string>>& blocks) {
        std::map<std::string, std::string> types;
        for (const auto& [key, text] : blocks)
            types[key] += text;
        return types;
    };
    const std::map<std::string, std::string> was = byType(before), is = byType(after);
    std::string changes;
    for (const auto& [key, text] : is) {
        const auto old = was.find(key);
        if (old == was.end())
            changes += "added " + key + '\n';
        else if (old->second != text)
            changes += "changed " + key + '\n';
    }
    for (const auto& [key, text] : was)
        if (!is.contains(key))
            changes += "removed " + key + '\n';
    // The order of the blocks of types in both, before and after: a type whose
    // block stands elsewhere among them has moved.
    const auto order = [](const std::vector<std::pair<std::string, std::string>>& blocks,
                          const std::map<std::string, std::string>& other) {
        std::vector<std::string> keys;
        for (const auto& block : blocks)
            if (other.contains(block.first))
                keys.push_back(block.first);
        return keys;
    };
    const std::vector<std::string> from = order(before, is), to = order(after, was);
    // The blocks that kept their order are the longest run common to both;
    // every other block of `to` moved.
    std::vector<std::vector<std::size_t>> common(from.size() + 1, std::vector<std::size_t>(to.size() + 1));
    for (std::size_t i = from.size(); i-- > 0;)
        for (std::size_t j = to.size(); j-- > 0;)
            common[i][j] = from[i] == to[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    std::vector<std::string> moved;
    for (std::size_t i = 0, j = 0; j < to.size();) {
        if (i < from.size() && from[i] == to[j]) {
            ++i, ++j;
        } else if (i < from.size() && common[i + 1][j] >= common[i][j + 1]) {
            ++i;
        } else {
            if (std::find(moved.begin(), moved.end(), to[j]) == moved.end())
                moved.push_back(to[j]);
            ++j;
        }
    }
    for (const std::string& key : moved)
        changes += "moved " + key + '\n';
    return changes;
}

inline void ExpectListingAsStored(const char* name, const std::string& listed) {
    const std::string path = StoredListingPath(name);
    std::ostringstream stored;
    if (std::ifstream file{path, std::ios::binary})
        stored << file.rdbuf();
    const char* rewrite = std::getenv("WB_LISTINGS_REWRITE");
    if (rewrite != nullptr && std::strcmp(rewrite, "1") == 0) {
        std::ofstream(path, std::ios::binary) << listed;
        const std::string changes = ListingChanges(stored.str(), listed);
        GTEST_SKIP() << "wrote " << path << '\n' << (changes.empty() ? "no change\n" : changes);
    }
    ASSERT_FALSE(stored.str().empty()) << path << " (WB_LISTINGS_REWRITE=1 writes it)";
    EXPECT_EQ(FirstListingDifference(stored.str(), listed), "") << path << '\n' << ListingChanges(stored.str(), listed);
}
