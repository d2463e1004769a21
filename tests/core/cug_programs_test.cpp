// Program and bank files: their exact bytes, the accepted fx ids, refused
// and damaged files, saves that must not damage an existing file, and the
// program commands.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/cug_programs.h"
#include "platform/classlib/cexception.h"
#include "platform/win/message_box.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A module with programs whose chunk is a fixed byte string; a file host that
// answers the dialog from a script.
class ProgramModule : public CUG_with_patches, public ProgramFileHost {
public:
    int32_t GetFxId() override { return fxId; }
    int32_t GetFxVersion() override { return 7; }
    int32_t GetCurrentProgram() override { return current; }
    void SetCurrentProgram(int32_t p) override { current = p; }
    CString GetCurrentProgramName() override { return name; }
    void SetCurrentProgramName(const CString& n) override { name = n; }
    CString GetProgramName(int32_t p) override { return CString(u"P") + CString::FromUtf8(std::to_string(p)); }
    int32_t GetProgramCount() override { return programs; }
    // The buffer stays with patchBuffer_ and not with the caller, and it is good until the next
    // call, which frees it; malloc matches that free. An empty chunk gives a null pointer and the
    // size 0, which the save code takes as a refusal to save.
    int32_t WriteChunk(uint8_t** data, bool program) override {
        std::free(patchBuffer_);
        patchBuffer_ = nullptr;
        const Bytes& c = program ? programChunk : bankChunk;
        if (!c.empty()) {
            patchBuffer_ = static_cast<uint8_t*>(std::malloc(c.size()));
            std::memcpy(patchBuffer_, c.data(), c.size());
        }
        *data = patchBuffer_;
        return static_cast<int32_t>(c.size());
    }
    // With chunkUnreadable set it throws before anything is recorded, so reads keeps its count.
    // Otherwise it keeps a copy of the bytes, independent of the caller's buffer.
    int32_t ReadChunk(const uint8_t* data, int32_t size, bool program) override {
        if (chunkUnreadable)
            throw CArchiveException(CArchiveException::endOfFile);
        read.assign(data, data + size);
        readAsProgram = program;
        ++reads;
        return 0;
    }
    void OnProgramsChanged() override { ++changed; }

    // On entry path holds the proposed name, so it is recorded before an answer can overwrite it.
    // The answer 1 accepts browsePath; other values leave path as it was, like a cancelled dialog.
    int BrowseForFile(bool open, const CString& extension, CString& path) override {
        browsed.push_back({open, extension.ToUtf8(), path.ToUtf8()});
        if (browseAnswer == 1)
            path = browsePath;
        return browseAnswer;
    }
    CString ResolveFilePath(const CString& n, const CString&) override { return n; }

    struct Browse {
        bool open;
        std::string extension;
        std::string proposed;
    };
    int32_t fxId = 0x41424344; // 'ABCD'
    int32_t current = 0;
    int32_t programs = 128;
    CString name = CString(u"Lead");
    Bytes programChunk = {1, 2, 3, 4, 5};
    Bytes bankChunk = {9, 8, 7};
    Bytes read;
    bool readAsProgram = false;
    int reads = 0;
    int changed = 0;
    int browseAnswer = 0;
    bool chunkUnreadable = false;
    CString browsePath;
    std::vector<Browse> browsed;

protected:
    ProgramFileHost* GetProgramFileHost() override { return this; }
};

class ProgramFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's real name over the six X characters, so the pattern has to
        // be a writable array and not a pointer to a literal.
        char pattern[] = "/tmp/wb_programs_XXXXXX";
        folder = mkdtemp(pattern);
    }
    void TearDown() override { std::system(("rm -rf " + folder).c_str()); }
    std::string Path(const char* name) const { return folder + "/" + name; }
    static Bytes ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteAll(const std::string& path, const Bytes& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Most significant byte first, as the numbers stand in these files: 0x41424344 becomes the
    // bytes 41 42 43 44, which read "ABCD".
    static Bytes Be(uint32_t v) {
        return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                static_cast<uint8_t>(v)};
    }
    static Bytes Concat(std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    }
    // A program file as the format has it.
    static Bytes ProgramFile(uint32_t fxId, const std::string& name, uint32_t statedSize, const Bytes& chunk) {
        // The name field has a fixed 28 bytes, filled up with zeros. Seven four-byte fields, the
        // name and the size make 28 + 28 + 4 = 60 bytes before the chunk. statedSize is separate
        // from the chunk's real length so that a test can make the two disagree.
        Bytes nameField(28, 0);
        std::memcpy(nameField.data(), name.data(), std::min<size_t>(name.size(), 28));
        return Concat({{'C', 'c', 'n', 'K'},
                       Be(0),
                       {'F', 'P', 'C', 'h'},
                       Be(1),
                       Be(fxId),
                       Be(1),
                       Be(1),
                       nameField,
                       Be(statedSize),
                       chunk});
    }
    static Bytes Cut(Bytes bytes, size_t n) {
        bytes.resize(n);
        return bytes;
    }
    static Bytes BankFile(uint32_t fxId, uint32_t statedSize, const Bytes& chunk) {
        // The first seven fields match a program file's layout, but 128 zero bytes follow in place
        // of the name, so the chunk starts after 28 + 128 + 4 = 160 bytes.
        return Concat({{'C', 'c', 'n', 'K'},
                       Be(0),
                       {'F', 'B', 'C', 'h'},
                       Be(1),
                       Be(fxId),
                       Be(1),
                       Be(128),
                       Bytes(128, 0),
                       Be(statedSize),
                       chunk});
    }

    std::string folder;
    ProgramModule module;
    MessageBoxCapture boxes;
};

TEST_F(ProgramFiles, ProgramFileBytes) {
    module.name = CString(u"A very long program name that is cut");
    module.WriteFxFile(true, CString::FromUtf8(Path("p.fxp")));
    // The writer keeps 19 characters of the name, "A very long program", and nine zeros fill the
    // field to 28 bytes. The second field is written as 0, and the one after the version is 1
    // although the module has 128 programs.
    const Bytes expected = Concat({{'C', 'c', 'n', 'K'},
                                   {0, 0, 0, 0},
                                   {'F', 'P', 'C', 'h'},
                                   {0, 0, 0, 1},
                                   {'A', 'B', 'C', 'D'},
                                   {0, 0, 0, 7},
                                   {0, 0, 0, 1},
                                   Bytes{'A', ' ', 'v', 'e', 'r', 'y', ' ', 'l', 'o', 'n', 'g', ' ', 'p', 'r',
                                         'o', 'g', 'r', 'a', 'm', 0,   0,   0,   0,   0,   0,   0,   0,   0},
                                   {0, 0, 0, 5},
                                   {1, 2, 3, 4, 5}});
    EXPECT_EQ(ReadAll(Path("p.fxp")), expected);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(ProgramFiles, BankFileBytes) {
    module.programs = 16;
    module.WriteFxFile(false, CString::FromUtf8(Path("b.fxb")));
    // In a bank the field after the version carries the program count, here 16. With its
    // three-byte chunk the file has 160 + 3 = 163 bytes.
    const Bytes expected = Concat({{'C', 'c', 'n', 'K'},
                                   {0, 0, 0, 0},
                                   {'F', 'B', 'C', 'h'},
                                   {0, 0, 0, 1},
                                   {'A', 'B', 'C', 'D'},
                                   {0, 0, 0, 7},
                                   {0, 0, 0, 16},
                                   Bytes(128, 0),
                                   {0, 0, 0, 3},
                                   {9, 8, 7}});
    EXPECT_EQ(ReadAll(Path("b.fxb")), expected);
}

TEST_F(ProgramFiles, RoundTripAndTheNameBeforeTheChunk) {
    module.WriteFxFile(true, CString::FromUtf8(Path("p.fxp")));
    module.WriteFxFile(false, CString::FromUtf8(Path("b.fxb")));
    // The second module starts with another name and nothing read, so the name and bytes it ends
    // up with must have come from the files.
    ProgramModule other;
    other.name = CString(u"old");
    other.LoadPatchFile(true, CString::FromUtf8(Path("p.fxp")));
    EXPECT_EQ(other.read, (Bytes{1, 2, 3, 4, 5}));
    EXPECT_TRUE(other.readAsProgram);
    EXPECT_EQ(other.name.ToUtf8(), "Lead");
    EXPECT_EQ(other.changed, 1);
    other.LoadPatchFile(false, CString::FromUtf8(Path("b.fxb")));
    EXPECT_EQ(other.read, (Bytes{9, 8, 7}));
    EXPECT_FALSE(other.readAsProgram);
}

TEST_F(ProgramFiles, AcceptedFxIds) {
    struct Case {
        uint32_t fileId;
        int32_t ownId;
        bool accepted;
    };
    // The id 0x57626C6D works both ways: a file with it is accepted by a module of another id, and
    // a module with it accepts a foreign file. 0x5A5A5A5A spells "ZZZZ", the text the refusal
    // shows.
    const Case cases[] = {
        {0x41424344, 0x41424344, true},  // the module's own
        {0x20202020, 0x41424344, true},  // four spaces
        {0x57626C6D, 0x41424344, true},  // 'Wblm'
        {0x5A5A5A5A, 0x57626C6D, true},  // a 'Wblm' module takes any file
        {0x5A5A5A5A, 0x41424344, false}, // foreign
    };
    for (const Case& c : cases) {
        ProgramModule m;
        // Each row has its own module and its own capture, so the counts start at zero and a box
        // from one row does not show up in the next.
        m.fxId = c.ownId;
        MessageBoxCapture capture;
        WriteAll(Path("x.fxp"), ProgramFile(c.fileId, "Pad", 2, {6, 6}));
        m.ReadFxFile(true, CString::FromUtf8(Path("x.fxp")));
        EXPECT_EQ(m.reads, c.accepted ? 1 : 0) << std::hex << c.fileId;
        if (c.accepted) {
            EXPECT_TRUE(capture.Texts().empty());
            EXPECT_EQ(m.name.ToUtf8(), "Pad");
        } else {
            ASSERT_EQ(capture.Texts().size(), 1u);
            EXPECT_EQ(capture.Texts()[0], u"This file not compatible - ZZZZ");
            EXPECT_EQ(m.name.ToUtf8(), "Lead") << "a refused file changes nothing";
        }
    }
}

// Damaged files are refused before the module changes: nothing is allocated
// from a size the file does not hold and no byte past its end is parsed.
TEST_F(ProgramFiles, DamagedFilesAreRefused) {
    struct Case {
        const char* name;
        bool program;
        Bytes file;
    };
    // A program header has 60 bytes, so a cut at 40 ends inside the name field; a bank header has
    // 160, so a cut at 120 ends inside its 128 zero bytes. The bank that states 4 bytes but holds
    // 3 is the closest miss. 0xFFFFFFF0 is -16 when read as a signed 32-bit number, so a check
    // that only asks whether the size is too large has to be made on the unsigned value.
    const Case cases[] = {
        {"program chunk size beyond the file", true, ProgramFile(0x41424344, "Pad", 100, {1, 2, 3})},
        {"program chunk size of 2 GB", true, ProgramFile(0x41424344, "Pad", 0xFFFFFFF0u, {1, 2, 3})},
        {"program header cut short", true, Cut(ProgramFile(0x41424344, "Pad", 0, {}), 40)},
        {"bank chunk size beyond the file", false, BankFile(0x41424344, 4, {1, 2, 3})},
        {"bank header cut short", false, Cut(BankFile(0x41424344, 0, {}), 120)},
    };
    for (const Case& c : cases) {
        ProgramModule m;
        MessageBoxCapture capture;
        WriteAll(Path("d.fx"), c.file);
        m.ReadFxFile(c.program, CString::FromUtf8(Path("d.fx")));
        EXPECT_EQ(m.reads, 0) << c.name;
        // The program files carry the name "Pad". Still finding "Lead" shows that the size is
        // checked before the name is taken over.
        EXPECT_EQ(m.name.ToUtf8(), "Lead") << c.name;
        ASSERT_EQ(capture.Texts().size(), 1u) << c.name;
        EXPECT_EQ(capture.Texts()[0].rfind(u"This file not compatible - ", 0), 0u) << c.name;
    }
}

TEST_F(ProgramFiles, AChunkTheModuleCannotReadIsReportedNotThrown) {
    WriteAll(Path("x.fxp"), ProgramFile(0x41424344, "Pad", 2, {6, 6}));
    module.chunkUnreadable = true;
    // The stated size and the chunk agree at two bytes, so the load gets past the size checks and
    // reaches ReadChunk, which throws. The exception has to be caught inside the load and turned
    // into the usual box, here with the file's own id.
    EXPECT_NO_THROW(module.LoadPatchFile(true, CString::FromUtf8(Path("x.fxp"))));
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"This file not compatible - ABCD"});
}

TEST_F(ProgramFiles, AMissingFileShowsTheOpenFailure) {
    module.ReadFxFile(true, CString::FromUtf8(Path("missing.fxp")));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, u"Couldn't open file: No such file or directory");
    // The mask picks out the icon bits, so the check does not depend on which buttons the box has.
    EXPECT_EQ(boxes.Boxes()[0].flags & MB_ICONMASK, static_cast<uint32_t>(MB_ICONWARNING));
    EXPECT_EQ(module.reads, 0);
}

TEST_F(ProgramFiles, AnEmptyChunkLeavesAnExistingFileAsItWas) {
    const Bytes before = {'k', 'e', 'e', 'p'};
    WriteAll(Path("p.fxp"), before);
    module.programChunk.clear();
    // WriteChunk now returns 0, and the save has to stop before it touches the target; otherwise
    // "keep" would be replaced by a header without a chunk.
    module.WriteFxFile(true, CString::FromUtf8(Path("p.fxp")));
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"Save Disabled by plugin"});
    EXPECT_EQ(ReadAll(Path("p.fxp")), before);
    module.WriteFxFile(true, CString::FromUtf8(Path("new.fxp")));
    EXPECT_FALSE(std::ifstream(Path("new.fxp")).good()) << "no empty file is left behind";
}

TEST_F(ProgramFiles, AFailedSaveLeavesTheTargetAndNoTemporaryFile) {
    module.WriteFxFile(true, CString::FromUtf8(Path("nofolder/p.fxp")));
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0].rfind(u"Couldn't open file: ", 0), 0u);
    // Overwriting replaces the whole file.
    WriteAll(Path("p.fxp"), Bytes(500, 0xEE));
    // The old file has 500 bytes and the new one 60 + 5 = 65, so old bytes left behind the new
    // ones would show in the size. The last check names the temporary file beside the target,
    // which has to be gone once the save is done.
    module.WriteFxFile(true, CString::FromUtf8(Path("p.fxp")));
    EXPECT_EQ(ReadAll(Path("p.fxp")).size(), 65u);
    EXPECT_FALSE(std::ifstream(Path("p.fxp.tmp~")).good());
}

TEST_F(ProgramFiles, CommandsAndProgramMenu) {
    struct Case {
        int32_t command;
        int32_t program;
    };
    // The program is the command number minus 34928: 34930 selects program 2, and 35055 selects
    // 127, the last of the 128.
    for (const Case& c : {Case{34928, 0}, Case{35055, 127}, Case{34930, 2}}) {
        module.OnCommand(c.command);
        EXPECT_EQ(module.current, c.program) << c.command;
    }
    // Patch command 3 proposes "title - program name" in a save dialog for "fxp".
    module.SetTitle(CString(u"Synth"));
    // Program 4 is called "P4" by GetProgramName, while the current program's name is still
    // "Lead". The proposal expected below uses the first of these.
    module.current = 4;
    module.browseAnswer = 1;
    module.browsePath = CString::FromUtf8(Path("chosen.fxp"));
    module.OnProgramMenu(3);
    ASSERT_EQ(module.browsed.size(), 1u);
    EXPECT_FALSE(module.browsed[0].open);
    EXPECT_EQ(module.browsed[0].extension, "fxp");
    EXPECT_EQ(module.browsed[0].proposed, "Synth - P4");
    EXPECT_EQ(ReadAll(Path("chosen.fxp")).size(), 65u);
    // A cancelled dialog ends the command.
    module.browseAnswer = 2;
    // The answer 2 leaves the path alone, so nothing is read; the dialog was still asked for in
    // its open mode, as a load needs.
    module.OnCommand(CUG_with_patches::kCommandLoadProgram);
    EXPECT_EQ(module.reads, 0);
    EXPECT_TRUE(module.browsed.back().open);
}

TEST_F(ProgramFiles, ProgramListTextNamesEveryProgram) {
    module.programs = 3;
    // A comma follows each name, the last one included.
    EXPECT_EQ(module.GetProgramListText().ToUtf8(), "P0,P1,P2,");
}

} // namespace
