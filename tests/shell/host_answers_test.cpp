// The host's lasting answers kept for calls made under GuiSideLock: the first
// answer stays, each capability text keeps its own, and what does not fit is
// not kept (then the call is not made and answers 0).
#include <gtest/gtest.h>

#include <string>

#include "platform/vst2/vst2_interface.h"
#include "shell/host_answers.h"

namespace {

// Asks the cache with a zero-padded buffer of twice kTextSize, leaving room for a text written
// back and a terminator after the longest question. The answer starts at -1 to show when it was
// left alone; as -1 can also be a recorded answer, known tells the two apart.
intptr_t Asked(const HostAnswerCache& cache, int32_t opcode, std::string text, bool& known) {
    text.resize(HostAnswerCache::kTextSize * 2, '\0');
    intptr_t answer = -1;
    known = cache.Answer(opcode, text.data(), answer);
    return answer;
}

} // namespace

TEST(HostAnswerCache, KeepsTheFirstAnswerOfEachLastingCall) {
    HostAnswerCache cache;
    cache.Record(audioMasterVersion, nullptr, 2400);
    cache.Record(audioMasterVersion, nullptr, 1);    // a later answer changes nothing
    cache.Record(audioMasterGetTime, nullptr, 1234); // the host's time is never kept
    char vendor[] = "Some Host";
    cache.Record(audioMasterGetVendorString, vendor, 1);
    char yes[] = "sendVstEvents", no[] = "offline";
    cache.Record(audioMasterCanDo, yes, 1);
    cache.Record(audioMasterCanDo, no, -1);
    // With its terminating null this text needs kTextSize + 1 bytes, one more than a buffer of
    // that size holds.
    const std::string tooLong(HostAnswerCache::kTextSize, 'x');
    cache.Record(audioMasterCanDo, tooLong.c_str(), 1);
    cache.Record(audioMasterGetProductString, tooLong.c_str(), 1);

    struct Case {
        int32_t opcode;
        std::string text;
        bool known;
        intptr_t answer;
    };
    // "sendVstEvent" is a recorded text less its last letter, so a match on the beginning alone
    // would fail here. For the vendor the text is output, so the question is empty.
    const Case cases[] = {
        {audioMasterVersion, "", true, 2400},      {audioMasterGetTime, "", false, -1},
        {audioMasterGetVendorString, "", true, 1}, {audioMasterCanDo, "sendVstEvents", true, 1},
        {audioMasterCanDo, "offline", true, -1},   {audioMasterCanDo, "sendVstEvent", false, -1},
        {audioMasterCanDo, tooLong, false, -1},    {audioMasterGetProductString, "", false, -1},
        {audioMasterGetLanguage, "", false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " " << c.text);
        bool known = false;
        EXPECT_EQ(Asked(cache, c.opcode, c.text, known), c.answer);
        EXPECT_EQ(known, c.known);
    }
    // The buffer has exactly kTextSize bytes and starts with other content, so the comparison
    // proves that the vendor's name was copied in together with its null.
    char text[HostAnswerCache::kTextSize] = "garbage";
    intptr_t answer = 0;
    ASSERT_TRUE(cache.Answer(audioMasterGetVendorString, text, answer));
    EXPECT_STREQ(text, "Some Host");
}

TEST(HostAnswerCache, CapabilitiesPastItsRoomAreNotKept) {
    HostAnswerCache cache;
    // The bound is inclusive, so one capability more than fits is recorded. Each answer is its
    // index plus one, making them all distinct: "cap0" answers 1, and the last one kept answers
    // kCapabilities.
    for (int i = 0; i <= HostAnswerCache::kCapabilities; ++i) {
        const std::string text = "cap" + std::to_string(i);
        cache.Record(audioMasterCanDo, text.c_str(), i + 1);
    }
    bool known = false;
    EXPECT_EQ(Asked(cache, audioMasterCanDo, "cap0", known), 1);
    EXPECT_TRUE(known);
    const std::string last = "cap" + std::to_string(HostAnswerCache::kCapabilities - 1);
    EXPECT_EQ(Asked(cache, audioMasterCanDo, last, known), HostAnswerCache::kCapabilities);
    EXPECT_TRUE(known);
    // Only known matters for the one that found no room; the entries before it were checked above
    // to be still in place.
    Asked(cache, audioMasterCanDo, "cap" + std::to_string(HostAnswerCache::kCapabilities), known);
    EXPECT_FALSE(known);
}
