#include "modules/players/criff_file.h"

#include <gtest/gtest.h>

#include "testing/wav_fixture.h"

using namespace wav_fixture;

namespace {

Bytes Data(size_t n, uint8_t first = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(first + i);
    return b;
}

// What one request received.
struct Served {
    std::optional<std::vector<BYTE>> data;
    uint32_t count = 0xDEAD;
    uint32_t offset = 0xDEAD;
};

uint32_t Code(const char* text) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

struct Request {
    const char* list;
    const char* id;
    uint32_t recordSize = 1;
};

// Opens the bytes as a memory file, adds the requests (in order) and walks.
std::vector<Served> Walk(const Bytes& file, const std::vector<Request>& requests, uint32_t* form = nullptr,
                         int* openResult = nullptr, std::optional<RiffOverrun>* overrun = nullptr) {
    CMemFile memory(file.data(), static_cast<UINT>(file.size()));
    CRiffFile riff;
    uint32_t formType = 0;
    const int result = riff.Open(memory, formType);
    if (form)
        *form = formType;
    if (openResult)
        *openResult = result;
    std::vector<Served> served(requests.size());
    if (result != 0)
        return served;
    for (size_t i = 0; i < requests.size(); ++i) {
        CString list = CString::FromUtf8(requests[i].list);
        riff.AddMatch({list, Code(requests[i].list), Code(requests[i].id), &served[i].data, &served[i].count,
                       requests[i].recordSize, &served[i].offset, nullptr});
    }
    EXPECT_EQ(riff.ReadChunks(), 0);
    if (overrun)
        *overrun = riff.Overrun();
    return served;
}

TEST(CRiffFile, OpenTellsTheFormTypeOrRefuses) {
    struct Case {
        const char* name;
        Bytes file;
        int result;
        uint32_t form;
    } cases[] = {
        {"WAVE form", Form("RIFF", "WAVE", {}), 0, RiffFourCC("WAVE")},
        {"another form is delivered", Form("RIFF", "sfbk", {}), 0, RiffFourCC("sfbk")},
        {"not RIFF", Form("RIFX", "WAVE", {}), 1, 0},
        {"a LIST first", Form("LIST", "WAVE", {}), 1, 0},
        {"empty file", {}, 1, 0},
        {"header cut short", Bytes{'R', 'I', 'F', 'F', 4, 0}, 1, 0},
    };
    for (const Case& c : cases) {
        uint32_t form = 0x1234;
        int result = -1;
        Walk(c.file, {}, &form, &result);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(form, c.form) << c.name;
    }
}

TEST(CRiffFile, AFileThatIsNeitherOnDiskNorInMemoryIsRefused) {
    CFile closed;
    CRiffFile riff;
    uint32_t form = 7;
    EXPECT_EQ(riff.Open(closed, form), 1);
    EXPECT_EQ(form, 0u);
}

TEST(CRiffFile, RequestsMatchByEnclosingListTypeAndChunkId) {
    const Bytes file = Form("RIFF", "WAVE",
                            {Chunk("fmt ", Data(4)), Form("LIST", "INFO", {Chunk("data", Data(3, 50))}),
                             Form("LIST", "adtl", {Chunk("labl", Data(2, 90))}), Chunk("data", Data(6, 10))});
    const auto served =
        Walk(file, {{"WAVE", "fmt "}, {"WAVE", "data", 2}, {"INFO", "data"}, {"adtl", "labl"}, {"INFO", "labl"}});
    ASSERT_TRUE(served[0].data);
    EXPECT_EQ(*served[0].data, Data(4));
    EXPECT_EQ(served[0].offset, 20u); // "RIFF" header 8, form type 4, "fmt " header 8
    // "data" inside the INFO list goes to the INFO request only.
    EXPECT_EQ(*served[1].data, Data(6, 10));
    EXPECT_EQ(served[1].count, 3u);
    EXPECT_EQ(*served[2].data, Data(3, 50));
    EXPECT_EQ(*served[3].data, Data(2, 90));
    EXPECT_FALSE(served[4].data);
    EXPECT_EQ(served[4].count, 0xDEADu);
}

TEST(CRiffFile, PadBytesZeroSizesRepeatsAndDuplicateRequests) {
    struct Case {
        const char* name;
        Bytes file;
        std::vector<Request> requests;
        std::vector<std::optional<Bytes>> data; // per request
        std::vector<uint32_t> counts;
    } cases[] = {
        {"odd chunk, then the next one",
         Form("RIFF", "WAVE", {Chunk("odd ", Data(3)), Chunk("next", Data(2, 7))}),
         {{"WAVE", "odd "}, {"WAVE", "next"}},
         {Data(3), Data(2, 7)},
         {3, 2}},
        {"empty chunk", Form("RIFF", "WAVE", {Chunk("zero", {})}), {{"WAVE", "zero", 4}}, {Bytes{}}, {0}},
        {"count drops the remainder",
         Form("RIFF", "WAVE", {Chunk("recs", Data(11))}),
         {{"WAVE", "recs", 4}},
         {Data(11)},
         {2}},
        {"record size 0 counts bytes",
         Form("RIFF", "WAVE", {Chunk("recs", Data(5))}),
         {{"WAVE", "recs", 0}},
         {Data(5)},
         {5}},
        {"the last occurrence wins",
         Form("RIFF", "WAVE", {Chunk("twic", Data(2)), Chunk("twic", Data(5, 40))}),
         {{"WAVE", "twic"}},
         {Data(5, 40)},
         {5}},
        {"the request added last is served",
         Form("RIFF", "WAVE", {Chunk("same", Data(2))}),
         {{"WAVE", "same"}, {"WAVE", "same", 2}},
         {std::nullopt, Data(2)},
         {0xDEAD, 1}},
    };
    for (const Case& c : cases) {
        const auto served = Walk(c.file, c.requests);
        for (size_t i = 0; i < c.requests.size(); ++i) {
            EXPECT_EQ(served[i].data, c.data[i]) << c.name << " request " << i;
            EXPECT_EQ(served[i].count, c.counts[i]) << c.name << " request " << i;
        }
    }
}

TEST(CRiffFile, DamagedFilesEndTheWalkWithoutReadingPastTheFile) {
    // Cut inside the second chunk's data: its block has the declared size
    // with a zero tail, and nothing after it is found.
    Bytes cut = Form("RIFF", "WAVE", {Chunk("one ", Data(4)), Chunk("two ", Data(10)), Chunk("tri ", Data(2))});
    cut.resize(cut.size() - 10 - 6);
    auto served = Walk(cut, {{"WAVE", "one "}, {"WAVE", "two "}, {"WAVE", "tri "}});
    EXPECT_EQ(*served[0].data, Data(4));
    Bytes expected = Data(10);
    std::fill(expected.begin() + 4, expected.end(), 0);
    EXPECT_EQ(*served[1].data, expected);
    EXPECT_FALSE(served[2].data);

    // A file cut inside its last chunk, every size as the whole file had
    // it, the chunk declared larger than the whole file: it is still
    // delivered, what the file holds first and zeros after it, and the walk
    // ends there. A size read from the file is not trusted with memory: the
    // copy is never larger than the file.
    const Bytes beyond = Form("RIFF", "WAVE", {Chunk("one ", Data(2)), Chunk("big ", Data(8), 200)}, 4 + 10 + 8 + 200);
    ASSERT_LT(beyond.size(), 200u);
    served = Walk(beyond, {{"WAVE", "one "}, {"WAVE", "big "}, {"WAVE", "tri "}});
    EXPECT_EQ(*served[0].data, Data(2));
    expected = Data(8);
    expected.resize(beyond.size(), 0);
    EXPECT_EQ(*served[1].data, expected);
    EXPECT_EQ(served[1].count, 200u);
    EXPECT_FALSE(served[2].data);
    // A damaged size far beyond the chunk that holds it: the copy ends with
    // that chunk; a request without a data destination learns the size.
    const Bytes damaged = Form("RIFF", "WAVE", {Chunk("big ", Data(8), 0xFFFFFFF0)});
    served = Walk(damaged, {{"WAVE", "big "}});
    EXPECT_EQ(*served[0].data, Data(8));
    EXPECT_EQ(served[0].count, 0xFFFFFFF0u);
    const Bytes huge = Form("RIFF", "WAVE", {Chunk("big ", Data(8), 0xFFFFFFF0), Chunk("tri ", Data(2))});
    {
        CMemFile memory(huge.data(), static_cast<UINT>(huge.size()));
        CRiffFile riff;
        uint32_t form = 0, count = 0, offset = 0;
        ASSERT_EQ(riff.Open(memory, form), 0);
        riff.AddMatch({u"Data", RiffFourCC("WAVE"), RiffFourCC("big "), nullptr, &count, 1, &offset, nullptr});
        riff.ReadChunks();
        EXPECT_EQ(count, 0xFFFFFFF0u);
        EXPECT_EQ(offset, 20u);
    }

    // A "RIFF" size larger than the file: the chunks it holds are read.
    const Bytes longRiff = Form("RIFF", "WAVE", {Chunk("one ", Data(4))}, 1000);
    served = Walk(longRiff, {{"WAVE", "one "}});
    EXPECT_EQ(*served[0].data, Data(4));

    // A chunk that claims more than its list holds stays inside the list:
    // the walk moves on after the list.
    const Bytes overlong =
        Form("RIFF", "WAVE", {Form("LIST", "INFO", {Chunk("wide", Data(4), 12)}), Chunk("next", Data(2))});
    served = Walk(overlong, {{"INFO", "wide"}, {"WAVE", "next"}});
    EXPECT_EQ(served[0].count, 12u);
    EXPECT_EQ(*served[1].data, Data(2));
}

// A chunk whose size runs past the list that holds it, even past the end of
// the file: the size is damaged, not the file, which is whole to the list's
// end. The chunk ends with its list, the walk goes on after the list, and
// the first such chunk is reported, with what its list holds.
TEST(CRiffFile, ASizePastItsListEndsWithTheListAndIsReported) {
    const Bytes bank = Form(
        "RIFF", "sfbk",
        {Form("LIST", "sdta", {Chunk("smpl", Data(8), 0xFFFFFFF0)}),
         Form("LIST", "pdta", {Chunk("phdr", Data(4)), Chunk("pbag", Data(6), 0x7FFFFFFF)}), Chunk("tail", Data(2))});
    std::optional<RiffOverrun> overrun;
    auto served = Walk(bank, {{"sdta", "smpl", 2}, {"pdta", "phdr"}, {"pdta", "pbag"}, {"sfbk", "tail"}}, nullptr,
                       nullptr, &overrun);
    EXPECT_EQ(*served[0].data, Data(8));
    EXPECT_EQ(served[0].count, 0xFFFFFFF0u / 2);
    EXPECT_EQ(*served[1].data, Data(4));
    EXPECT_EQ(*served[2].data, Data(6));
    EXPECT_EQ(*served[3].data, Data(2));
    ASSERT_TRUE(overrun);
    EXPECT_EQ(overrun->chunkId, Code("smpl"));
    EXPECT_EQ(overrun->enclosingId, Code("LIST"));
    EXPECT_EQ(overrun->enclosingType, Code("sdta"));
    EXPECT_EQ(overrun->declared, 0xFFFFFFF0u);
    EXPECT_EQ(overrun->room, 8u);
    EXPECT_EQ(RiffCodeText(Code("sm\x01\xff")), "sm??");

    // Directly inside the form: it ends with the form.
    Walk(Form("RIFF", "WAVE", {Chunk("data", Data(4), 0x10000)}), {}, nullptr, nullptr, &overrun);
    ASSERT_TRUE(overrun);
    EXPECT_EQ(overrun->enclosingId, Code("RIFF"));
    EXPECT_EQ(overrun->enclosingType, Code("WAVE"));
    EXPECT_EQ(overrun->room, 4u);

    // Every size fits, or the file is only cut short: nothing to report.
    const Bytes whole = Form("RIFF", "sfbk", {Form("LIST", "pdta", {Chunk("phdr", Data(4))})});
    Walk(whole, {{"pdta", "phdr"}}, nullptr, nullptr, &overrun);
    EXPECT_FALSE(overrun);
    Walk(Bytes(whole.begin(), whole.end() - 2), {{"pdta", "phdr"}}, nullptr, nullptr, &overrun);
    EXPECT_FALSE(overrun);
}

TEST(CRiffFile, NestingBeyondTheStackIsSkipped) {
    // 29 lists fit on the stack; the 30th level is skipped like a chunk.
    auto nest = [](int levels) {
        Bytes inner = Chunk("deep", Data(2));
        for (int i = 0; i < levels; ++i)
            inner = Form("LIST", i == 0 ? "INNR" : "NEST", {inner});
        return Form("RIFF", "TEST", {inner, Chunk("last", Data(1))});
    };
    auto served = Walk(nest(29), {{"INNR", "deep"}, {"TEST", "last"}});
    EXPECT_EQ(*served[0].data, Data(2));
    EXPECT_EQ(*served[1].data, Data(1));
    served = Walk(nest(30), {{"INNR", "deep"}, {"TEST", "last"}});
    EXPECT_FALSE(served[0].data);
    EXPECT_EQ(*served[1].data, Data(1));
    served = Walk(nest(300), {{"INNR", "deep"}, {"TEST", "last"}});
    EXPECT_EQ(*served[1].data, Data(1));
}

TEST(CRiffFile, OffsetsCountFromTheFileOrFromTheMemoryFilesStart) {
    TempFolder folder;
    Bytes bytes = Data(6); // a prefix before the RIFF file
    const Bytes riffBytes = Form("RIFF", "WAVE", {Chunk("data", Data(4))});
    bytes.insert(bytes.end(), riffBytes.begin(), riffBytes.end());

    // A disk file read from position 6: the offset is the file position.
    CFile disk;
    ASSERT_TRUE(disk.Open(CString::FromUtf8(folder.Write("prefixed.wav", bytes)), CFile::modeRead));
    disk.Seek(6, CFile::begin);
    CRiffFile fromDisk;
    uint32_t form = 0, offset = 0;
    ASSERT_EQ(fromDisk.Open(disk, form), 0);
    fromDisk.AddMatch({u"Data", RiffFourCC("WAVE"), RiffFourCC("data"), nullptr, nullptr, 1, &offset, nullptr});
    fromDisk.ReadChunks();
    EXPECT_EQ(offset, 26u);
    EXPECT_TRUE(disk.IsOpen()); // still the caller's

    // A memory file read from position 6: the offset counts from there.
    CMemFile memory(bytes.data(), static_cast<UINT>(bytes.size()));
    memory.Seek(6, CFile::begin);
    CRiffFile fromMemory;
    ASSERT_EQ(fromMemory.Open(memory, form), 0);
    fromMemory.AddMatch({u"Data", RiffFourCC("WAVE"), RiffFourCC("data"), nullptr, nullptr, 1, &offset, nullptr});
    fromMemory.ReadChunks();
    EXPECT_EQ(offset, 20u);

    // By name.
    CRiffFile byName;
    EXPECT_EQ(byName.Open(CString::FromUtf8(folder.Write("plain.wav", riffBytes)), form), 0);
    EXPECT_EQ(form, RiffFourCC("WAVE"));
    EXPECT_EQ(byName.Open(CString::FromUtf8(folder.Path("missing.wav")), form), 1);
}

} // namespace
