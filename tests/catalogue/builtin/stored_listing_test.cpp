// What the rewrite of a stored listing says it changed, type by type.
#include "tests/catalogue/builtin/stored_listing.h"

#include <gtest/gtest.h>

namespace {

// Three types, "B" registered by two rows.
constexpr const char* kStored =
    "row A \"A\" flags 0x1\n"
    "  type \"A\" pins 0/1\n"
    "row B \"B\" flags 0x2\n"
    "row A \"C\" flags 0x3\n"
    "  type \"C\" pins 0/2\n"
    "row C \"B\" flags 0x4\n"
    "  type \"B\" pins 1/1\n";

} // namespace

// ListingChanges takes both listings as text, so these cases need no stored file and no
// environment variable.
TEST(StoredListing, RewriteNamesEachTypeItChanges) {
    struct Case {
        const char* what;
        std::string listed;
        std::string changes;
    };
    // The expected lines follow the order ListingChanges writes them: added and changed mixed in
    // key order, then removed, then moved. In the last case the shared blocks go from A, B, C, B
    // to B, A, C, B. Keeping A, C, B or B, C, B gives a run of three either way; on such a tie the
    // walk skips the stored block, so A is the one named as moved.
    const Case cases[] = {
        {"the same", kStored, ""},
        {"a type inserted in the middle",
         "row A \"A\" flags 0x1\n  type \"A\" pins 0/1\nrow B \"B\" flags 0x2\n"
         "row A \"New\" flags 0x8\n  type \"New\" pins 0/3\n"
         "row A \"C\" flags 0x3\n  type \"C\" pins 0/2\nrow C \"B\" flags 0x4\n  type \"B\" pins 1/1\n",
         "added \"New\"\n"},
        {"a type removed",
         "row A \"A\" flags 0x1\n  type \"A\" pins 0/1\nrow B \"B\" flags 0x2\nrow C \"B\" flags 0x4\n"
         "  type \"B\" pins 1/1\n",
         "removed \"C\"\n"},
        // One line of the second row of "B", under the type's last row.
        {"a type's later row changed",
         "row A \"A\" flags 0x1\n  type \"A\" pins 0/1\nrow B \"B\" flags 0x2\n"
         "row A \"C\" flags 0x3\n  type \"C\" pins 0/2\nrow C \"B\" flags 0x4\n  type \"B\" pins 1/2\n",
         "changed \"B\"\n"},
        {"a row moved",
         "row A \"C\" flags 0x3\n  type \"C\" pins 0/2\nrow A \"A\" flags 0x1\n  type \"A\" pins 0/1\n"
         "row B \"B\" flags 0x2\nrow C \"B\" flags 0x4\n  type \"B\" pins 1/1\n",
         "moved \"C\"\n"},
        {"added, changed and moved at once",
         "row A \"Z\" flags 0x9\nrow B \"B\" flags 0x2\nrow A \"A\" flags 0x5\n  type \"A\" pins 0/1\n"
         "row A \"C\" flags 0x3\n  type \"C\" pins 0/2\nrow C \"B\" flags 0x4\n  type \"B\" pins 1/1\n",
         "changed \"A\"\nadded \"Z\"\nmoved \"A\"\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ListingChanges(kStored, c.listed), c.changes) << c.what;
}

TEST(StoredListing, BlocksStartAtEachLineThatIsNotIndented) {
    const auto blocks = ListingBlocks(kStored);
    // Seven lines, four of them not indented, give four blocks for three types; only
    // ListingChanges joins the two blocks of "B".
    ASSERT_EQ(blocks.size(), 4u);
    // The key keeps its quotes.
    EXPECT_EQ(blocks[0].first, "\"A\"");
    // A heading directly followed by another heading is a block of one line.
    EXPECT_EQ(blocks[1].second, "row B \"B\" flags 0x2\n");
    EXPECT_EQ(blocks[3].first, "\"B\"");
    EXPECT_EQ(blocks[3].second, "row C \"B\" flags 0x4\n  type \"B\" pins 1/1\n");
}
