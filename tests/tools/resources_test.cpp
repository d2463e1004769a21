// The embedded-project resource: wbpack appends it to a copy of a plug-in
// library, the resource layer finds it there and unscrambles it back to the
// project's bytes; damaged or missing trailers are no resource.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win/resources.h"
#include "tests/tools/tool_runner.h"

namespace {

const std::string kPack = WBPACK_PATH;
const std::string kHost = WBHOST_PATH;
const std::string kDemo = WBDEMO_PATH;
const std::string kPlugin = TEST_GAIN_PATH;
const std::string kWirebloom = WIREBLOOM_PATH;

std::vector<std::uint8_t> RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string Describe(const ToolRun& run) {
    return "status " + std::to_string(run.status) + "\nstdout:\n" + run.out + "stderr:\n" + run.err;
}

// A project file that loads: the demo synth under a name and unique id.
void WriteProject(const std::string& path, const std::string& name, const std::string& uniqueId) {
    const ToolRun run = RunTool(kDemo, {path, "--name", name, "--unique-id", uniqueId});
    ASSERT_EQ(run.status, 0) << Describe(run);
}

TEST(Resources, ScramblingIsUndoneByUnscrambling) {
    for (std::size_t size : {0u, 1u, 2u, 255u, 4096u, 100000u}) {
        const std::vector<std::uint8_t> plain = RandomBytes(size, static_cast<unsigned>(size));
        std::vector<std::uint8_t> data = plain;
        ScrambleResource(data.data(), data.size());
        if (size >= 16) {
            EXPECT_NE(data, plain) << size;
        }
        UnscrambleResource(data.data(), data.size());
        EXPECT_EQ(data, plain) << size;
    }
    // A text stays unreadable, even a run of one repeated byte.
    std::vector<std::uint8_t> text(64, 'A');
    ScrambleResource(text.data(), text.size());
    EXPECT_GT(std::count_if(text.begin(), text.end(), [](std::uint8_t b) { return b != 'A'; }), 56);
}

// The scrambling as the format defines it, one byte at a time: what packed
// plug-ins hold, and what the loader must undo.
void ScrambleByteByByte(std::vector<std::uint8_t>& data) {
    std::uint32_t state = 0x57424C4Du;
    std::uint8_t previous = 0x5A;
    for (std::uint8_t& b : data) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<std::uint8_t>(b ^ (state >> 24) ^ previous);
        previous = b;
    }
}

std::uint64_t Fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t hash = 1469598103934665603ull;
    for (std::uint8_t b : bytes)
        hash = (hash ^ b) * 1099511628211ull;
    return hash;
}

TEST(Resources, ScrambledBytesStayThoseOfTheFormat) {
    // Digests of packed payloads as plug-ins already carry them: byte i of
    // each plain run is i * 7 + i / 256. The sizes fall on either side of
    // the word, block and group edges of the scrambler's bulk path.
    struct Case {
        std::size_t size;
        std::uint64_t digest;
    };
    const Case stored[] = {
        {1, 0x44BCC6D473CC4BFAull},       {7, 0x806A94F090BF8D60ull},     {8, 0xF4A886C5F57D58B6ull},
        {9, 0x37B5D46023FDECD6ull},       {511, 0x048F0AC83985BEFFull},   {512, 0x44CE1B39BE432F8Bull},
        {513, 0x2D677D1E4C293F8Eull},     {4095, 0x0EA93B983E6584F7ull},  {4096, 0x4F14C6B206802A99ull},
        {4097, 0xE0788A810BC8EB9Eull},    {13522, 0xDC66681C08545EE1ull}, {100003, 0x5325B36161C9BEACull},
        {1048581, 0x18A3C701F40F1D1Dull},
    };
    for (const Case& c : stored) {
        std::vector<std::uint8_t> plain(c.size);
        for (std::size_t i = 0; i < c.size; ++i)
            plain[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
        std::vector<std::uint8_t> data = plain;
        ScrambleResource(data.data(), data.size());
        EXPECT_EQ(Fnv1a(data), c.digest) << c.size;
        std::vector<std::uint8_t> reference = plain;
        ScrambleByteByByte(reference);
        EXPECT_EQ(data, reference) << c.size;
        UnscrambleResource(data.data(), data.size());
        EXPECT_EQ(data, plain) << c.size;
    }
    std::vector<std::uint8_t> zeros(16, 0);
    ScrambleResource(zeros.data(), zeros.size());
    EXPECT_EQ(zeros, (std::vector<std::uint8_t>{0x9D, 0x44, 0x22, 0x80, 0xB5, 0x5D, 0xEE, 0x2A, 0x64, 0x64, 0x89, 0xAC,
                                                0xC3, 0xC9, 0xB6, 0x56}));

    // Random contents at every length around a group's end and a few groups
    // further, against the byte-at-a-time form.
    for (std::size_t size = 4096 - 9; size <= 4096 + 9; ++size) {
        for (std::size_t extra : {std::size_t{0}, std::size_t{5 * 4096 + 1024}}) {
            const std::vector<std::uint8_t> plain = RandomBytes(size + extra, static_cast<unsigned>(size + extra));
            std::vector<std::uint8_t> data = plain;
            std::vector<std::uint8_t> reference = plain;
            ScrambleResource(data.data(), data.size());
            ScrambleByteByByte(reference);
            ASSERT_EQ(data, reference) << size + extra;
            UnscrambleResource(data.data(), data.size());
            ASSERT_EQ(data, plain) << size + extra;
        }
    }
}

namespace {

// The program headers of a 64-bit ELF image.
std::vector<Elf64_Phdr> ProgramHeaders(const std::vector<std::uint8_t>& image) {
    Elf64_Ehdr header{};
    std::memcpy(&header, image.data(), sizeof header);
    std::vector<Elf64_Phdr> table(header.e_phnum);
    std::memcpy(table.data(), image.data() + header.e_phoff, table.size() * sizeof(Elf64_Phdr));
    return table;
}

// The packed copy is the library with one program header changed: a
// read-only load segment, the last, after every other load segment in
// address and place, that maps the project and trailer appended at
// `offset`, taking the place of the library's note header.
void ExpectTheProjectMapped(const std::vector<std::uint8_t>& library, const std::vector<std::uint8_t>& packed,
                            std::uint64_t length) {
    const std::vector<Elf64_Phdr> before = ProgramHeaders(library);
    const std::vector<Elf64_Phdr> after = ProgramHeaders(packed);
    ASSERT_EQ(after.size(), before.size());
    Elf64_Ehdr header{};
    std::memcpy(&header, library.data(), sizeof header);
    const std::size_t tableEnd = header.e_phoff + before.size() * sizeof(Elf64_Phdr);
    EXPECT_TRUE(
        std::equal(library.begin(), library.begin() + static_cast<std::ptrdiff_t>(header.e_phoff), packed.begin()) &&
        std::equal(library.begin() + static_cast<std::ptrdiff_t>(tableEnd), library.end(),
                   packed.begin() + static_cast<std::ptrdiff_t>(tableEnd)))
        << "the library is copied unchanged but for its program headers";
    const auto count = [](const std::vector<Elf64_Phdr>& t, std::uint32_t type) {
        return std::count_if(t.begin(), t.end(), [&](const Elf64_Phdr& p) { return p.p_type == type; });
    };
    EXPECT_EQ(count(after, PT_LOAD), count(before, PT_LOAD) + 1);
    EXPECT_EQ(count(after, PT_NOTE), count(before, PT_NOTE) - 1);
    std::size_t last = 0;
    std::uint64_t end = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (after[i].p_type != PT_LOAD)
            continue;
        if (after[i].p_offset < library.size())
            end = std::max(end, after[i].p_vaddr + after[i].p_memsz);
        last = i;
    }
    const Elf64_Phdr& mapped = after[last];
    EXPECT_EQ(mapped.p_offset, library.size());
    EXPECT_EQ(mapped.p_filesz, length);
    EXPECT_EQ(mapped.p_memsz, length);
    EXPECT_EQ(mapped.p_flags, static_cast<std::uint32_t>(PF_R));
    EXPECT_GE(mapped.p_vaddr, end);
    EXPECT_EQ((mapped.p_vaddr - mapped.p_offset) % 4096, 0u);
}

} // namespace

TEST(Resources, WbpackAppendsTheProjectThatTheLoaderReadsBack) {
    ScratchFolder dir;
    WriteProject(dir.Path("song.wb1"), "Song", "WbSg");
    const std::vector<std::uint8_t> project = ReadAll(dir.Path("song.wb1"));
    ToolRun run = RunTool(kPack, {dir.Path("song.wb1"), kPlugin, "-o", dir.Path("packed.so")});
    ASSERT_EQ(run.status, 0) << Describe(run);
    // What it packed, as the project will show itself to a host.
    EXPECT_EQ(run.Value("name"), "Song");
    EXPECT_EQ(run.Value("unique-id"), "0x57625367");
    EXPECT_EQ(run.Value("parameters"), "5");
    EXPECT_EQ(run.Value("programs"), "4");

    const std::vector<std::uint8_t> library = ReadAll(kPlugin);
    const std::vector<std::uint8_t> packed = ReadAll(dir.Path("packed.so"));
    ASSERT_EQ(packed.size(), library.size() + project.size() + kResourceTrailerSize);
    ExpectTheProjectMapped(library, packed, project.size() + kResourceTrailerSize);
    EXPECT_FALSE(std::equal(project.begin(), project.end(), packed.begin() + library.size()))
        << "the project is stored scrambled";

    std::vector<std::uint8_t> resource;
    ASSERT_TRUE(LoadLibraryResource(dir.Path("packed.so"), kProjectResourceType, kProjectResourceId, resource));
    UnscrambleResource(resource.data(), resource.size());
    EXPECT_EQ(resource, project);
    EXPECT_EQ(LibraryCodeSize(dir.Path("packed.so")), library.size());
    EXPECT_EQ(std::filesystem::status(dir.Path("packed.so")).permissions(),
              std::filesystem::status(kPlugin).permissions());

    // The packed copy still loads as a plug-in.
    ToolRun info = RunTool(kHost, {dir.Path("packed.so"), "--info"});
    EXPECT_EQ(info.status, 0) << Describe(info);
    EXPECT_EQ(info.Value("name"), "WB Test Gain");

    // Packing a packed library replaces its project instead of stacking a second one.
    WriteProject(dir.Path("other.wb1"), "Other Song", "WbOt");
    const std::vector<std::uint8_t> second = ReadAll(dir.Path("other.wb1"));
    run = RunTool(kPack, {dir.Path("other.wb1"), dir.Path("packed.so"), "-o", dir.Path("repacked.so")});
    ASSERT_EQ(run.status, 0) << Describe(run);
    EXPECT_EQ(std::filesystem::file_size(dir.Path("repacked.so")),
              library.size() + second.size() + kResourceTrailerSize);
    ExpectTheProjectMapped(library, ReadAll(dir.Path("repacked.so")), second.size() + kResourceTrailerSize);
    ASSERT_TRUE(LoadLibraryResource(dir.Path("repacked.so"), kProjectResourceType, kProjectResourceId, resource));
    UnscrambleResource(resource.data(), resource.size());
    EXPECT_EQ(resource, second);
}

// The project's load segment takes the place of a note header that holds no
// program properties; a library without one cannot carry a project, and
// says why.
TEST(Resources, TheProjectsSegmentTakesASpareNoteHeader) {
    const std::vector<std::uint8_t> library = ReadAll(kPlugin);
    Elf64_Ehdr header{};
    std::memcpy(&header, library.data(), sizeof header);
    const auto edited = [&](const std::function<void(std::vector<Elf64_Phdr>&)>& change) {
        std::vector<std::uint8_t> copy = library;
        std::vector<Elf64_Phdr> table = ProgramHeaders(copy);
        change(table);
        std::memcpy(copy.data() + header.e_phoff, table.data(), table.size() * sizeof(Elf64_Phdr));
        return copy;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> image;
        bool carries;
    };
    const Case cases[] = {
        {"a note to spare", library, true},
        {"no note", edited([](std::vector<Elf64_Phdr>& t) {
             for (Elf64_Phdr& p : t)
                 p.p_type = p.p_type == PT_NOTE ? PT_NULL : p.p_type;
         }),
         false},
        // The stack's header (which nothing reads here) turned into one of
        // program properties over the notes' bytes.
        {"only the properties' note", edited([](std::vector<Elf64_Phdr>& t) {
             Elf64_Phdr note{};
             for (const Elf64_Phdr& p : t)
                 note = p.p_type == PT_NOTE ? p : note;
             for (Elf64_Phdr& p : t)
                 if (p.p_type == PT_GNU_STACK) {
                     p = note;
                     p.p_type = PT_GNU_PROPERTY;
                 }
         }),
         false},
        {"not an ELF file", std::vector<std::uint8_t>(100, 'x'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> image = c.image;
        const std::string why = MapAppendedResource(image, 1000);
        EXPECT_EQ(why.empty(), c.carries) << why;
    }
}

TEST(Resources, AProjectCarryingALargeFilePacksAndLoadsByteForByte) {
    ScratchFolder dir;
    // Several megabytes: past the sizes below which buffers are filled without
    // large pages, and an odd length, so that the scrambler's tail runs.
    const std::vector<std::uint8_t> bank = RandomBytes(5 * 1024 * 1024 + 4321, 77);
    WriteAll(dir.Path("Bank.sf2"), bank);
    ToolRun run = RunTool(kDemo, {dir.Path("big.wb1"), "--embed", dir.Path("Bank.sf2")});
    ASSERT_EQ(run.status, 0) << Describe(run);
    const std::vector<std::uint8_t> project = ReadAll(dir.Path("big.wb1"));
    ASSERT_NE(std::search(project.begin(), project.end(), bank.begin(), bank.end()), project.end())
        << "the project carries the file's bytes";

    run = RunTool(kPack, {dir.Path("big.wb1"), kPlugin, "-o", dir.Path("packed.so")});
    ASSERT_EQ(run.status, 0) << Describe(run);
    EXPECT_EQ(run.Value("name"), "Demo Synth");
    std::vector<std::uint8_t> resource;
    ASSERT_TRUE(LoadLibraryResource(dir.Path("packed.so"), kProjectResourceType, kProjectResourceId, resource));
    std::vector<std::uint8_t> expected = project;
    ScrambleByteByByte(expected);
    EXPECT_TRUE(resource == expected) << "the payload is the project scrambled as the format has it";
    UnscrambleResource(resource.data(), resource.size());
    EXPECT_TRUE(resource == project);
}

TEST(Resources, ALibraryWithoutAnIntactTrailerHasNoResource) {
    ScratchFolder dir;
    const std::vector<std::uint8_t> code = RandomBytes(1000, 9);
    const std::vector<std::uint8_t> payload = RandomBytes(200, 10);
    auto build = [&](std::string_view type, std::uint32_t id, std::uint64_t length) {
        std::vector<std::uint8_t> file = code;
        file.insert(file.end(), payload.begin(), payload.end());
        std::vector<std::uint8_t> trailer = MakeResourceTrailer(type, id, length);
        file.insert(file.end(), trailer.begin(), trailer.end());
        return file;
    };
    std::vector<std::uint8_t> badMagic = build("WB1", 165, payload.size());
    badMagic[badMagic.size() - kResourceTrailerSize] ^= 0xFF;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        std::uint64_t codeSize;
    };
    const Case cases[] = {
        {"no trailer", code, code.size()},
        {"length beyond the file", build("WB1", 165, code.size() + payload.size() + 1), 1228},
        {"length of the whole file", build("WB1", 165, UINT64_MAX), 1228},
        {"damaged magic", badMagic, badMagic.size()},
        {"other type", build("WB2", 165, payload.size()), 1000},
        {"other id", build("WB1", 166, payload.size()), 1000},
        {"shorter than a trailer", std::vector<std::uint8_t>(10, 0), 10},
        {"empty file", {}, 0},
    };
    for (const Case& c : cases) {
        WriteAll(dir.Path("lib.so"), c.file);
        std::vector<std::uint8_t> resource{1, 2, 3};
        EXPECT_FALSE(FindLibraryResource(dir.Path("lib.so"), kProjectResourceType, kProjectResourceId)) << c.what;
        EXPECT_FALSE(LoadLibraryResource(dir.Path("lib.so"), kProjectResourceType, kProjectResourceId, resource))
            << c.what;
        EXPECT_TRUE(resource.empty()) << c.what;
        EXPECT_EQ(LibraryCodeSize(dir.Path("lib.so")), c.codeSize) << c.what;
    }
    EXPECT_FALSE(FindLibraryResource(dir.Path("missing.so"), kProjectResourceType, kProjectResourceId));
    EXPECT_FALSE(LibraryCodeSize(dir.Path("missing.so")));

    // The intact file, for contrast, has the resource where wbpack put it.
    WriteAll(dir.Path("lib.so"), build("WB1", 165, payload.size()));
    std::optional<ResourceLocation> where = FindLibraryResource(dir.Path("lib.so"), "WB1", 165);
    ASSERT_TRUE(where);
    EXPECT_EQ(where->offset, code.size());
    EXPECT_EQ(where->length, payload.size());
}

// Damage is told apart from absence by the library's own ELF headers: bytes
// beyond the image (or an image cut short) with no intact trailer.
TEST(Resources, AResourceCutOffOrOverwrittenIsDamagedNotMissing) {
    ScratchFolder dir;
    const std::vector<std::uint8_t> library = ReadAll(kPlugin);
    const std::vector<std::uint8_t> payload = RandomBytes(300, 11);
    std::vector<std::uint8_t> packed = library;
    packed.insert(packed.end(), payload.begin(), payload.end());
    const std::vector<std::uint8_t> trailer = MakeResourceTrailer("WB1", 165, payload.size());
    packed.insert(packed.end(), trailer.begin(), trailer.end());
    auto cut = [&](std::size_t n) { return std::vector<std::uint8_t>(packed.begin(), packed.begin() + n); };
    std::vector<std::uint8_t> overwritten = packed;
    std::fill(overwritten.end() - kResourceTrailerSize, overwritten.end() - kResourceTrailerSize + 8, 0); // the magic
    std::vector<std::uint8_t> appended = library;
    appended.push_back('x');
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        bool damaged;
    };
    const Case cases[] = {
        {"bare library", library, false},
        {"intact resource", packed, false},
        {"last byte cut", cut(packed.size() - 1), true},
        {"trailer cut", cut(packed.size() - kResourceTrailerSize), true},
        {"into the payload", cut(library.size() + 10), true},
        {"into the library", cut(library.size() - 8), true},
        {"trailer overwritten", overwritten, true},
        {"a byte appended to a bare library", appended, true},
        {"not an ELF image", RandomBytes(500, 12), false},
        {"empty file", {}, false},
    };
    for (const Case& c : cases) {
        WriteAll(dir.Path("lib.so"), c.file);
        EXPECT_EQ(LibraryHasDamagedResource(dir.Path("lib.so")), c.damaged) << c.what;
    }
    EXPECT_FALSE(LibraryHasDamagedResource(dir.Path("missing.so")));
}

TEST(Resources, WbpackRefusesBadInputAndWritesNothing) {
    ScratchFolder dir;
    WriteProject(dir.Path("song.wb1"), "Song", "WbSg");
    WriteAll(dir.Path("empty.wb1"), {});
    WriteAll(dir.Path("text.so"), {'n', 'o', 't', ' ', 'e', 'l', 'f'});
    // Not a project: the loader reads "garb" as the document version.
    const std::string garbage = "garbage\n";
    WriteAll(dir.Path("garbage.wb1"), std::vector<std::uint8_t>(garbage.begin(), garbage.end()));
    std::vector<std::uint8_t> cut = ReadAll(dir.Path("song.wb1"));
    cut.resize(cut.size() / 2);
    WriteAll(dir.Path("cut.wb1"), cut);
    // A binary file that is no project: a library given in the project's place.
    WriteAll(dir.Path("song.so"), ReadAll(kPlugin));
    const std::string out = dir.Path("out.so");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{dir.Path("song.wb1"), kPlugin}, 2, "usage"},
        {{dir.Path("song.wb1"), "-o", out}, 2, "usage"},
        {{dir.Path("song.wb1"), kPlugin, "-x", "-o", out}, 2, "unknown option"},
        {{dir.Path("missing.wb1"), kPlugin, "-o", out}, 1, "cannot open"},
        {{dir.Path("empty.wb1"), kPlugin, "-o", out}, 1, "is empty"},
        {{dir.Path("song.wb1"), dir.Path("text.so"), "-o", out}, 1, "not a shared library"},
        {{dir.Path("song.wb1"), dir.Path("missing.so"), "-o", out}, 1, "cannot be read"},
        {{dir.Path("song.wb1"), kPlugin, "-o", dir.Path("no/folder/out.so")}, 1, "cannot create"},
        // A file that is no archive at all is named as such, in one line:
        // not also as the work of a newer version, which the loader takes
        // its first bytes for.
        {{dir.Path("garbage.wb1"), kPlugin, "-o", out},
         1,
         "wbpack: " + dir.Path("garbage.wb1") +
             " is not a Wirebloom project file (.wb1): it is a text file; nothing "
             "written\n"},
        {{dir.Path("song.so"), kPlugin, "-o", out}, 1, "is not a Wirebloom project file (.wb1): it does not begin"},
        // A project the plug-in's loader refuses, with its message.
        {{dir.Path("cut.wb1"), kPlugin, "-o", out}, 1, "cut.wb1: The project data is damaged and cannot be loaded."},
    };
    for (const Case& c : cases) {
        ToolRun run = RunTool(kPack, c.args);
        EXPECT_EQ(run.status, c.status) << c.message << "\n" << Describe(run);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << Describe(run);
        EXPECT_FALSE(std::filesystem::exists(out)) << c.message;
        EXPECT_TRUE(run.out.empty()) << Describe(run);
    }
    // A file that is no project gets that one message and nothing else.
    for (const char* name : {"garbage.wb1", "song.so"}) {
        const ToolRun run = RunTool(kPack, {dir.Path(name), kPlugin, "-o", out});
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << Describe(run);
        EXPECT_EQ(run.err.find("newer version"), std::string::npos) << Describe(run);
    }
    // A real project, even one cut short, is not called something else.
    const ToolRun cutRun = RunTool(kPack, {dir.Path("cut.wb1"), kPlugin, "-o", out});
    EXPECT_EQ(cutRun.err.find("is not a Wirebloom project file"), std::string::npos) << Describe(cutRun);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("")), {}), 6)
        << "no temporary file is left behind";
}

// A project or a template that is not a regular file that can be read is
// refused at once with the system's reason, and nothing is written: a FIFO
// that no one writes into made wbpack wait for a writer forever.
TEST(Resources, WbpackRefusesWhatItCannotReadAtOnceWithTheSystemsReason) {
    ScratchFolder dir;
    WriteProject(dir.Path("song.wb1"), "Song", "WbSg");
    const std::string fifo = dir.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.Path("folder");
    std::filesystem::create_directory(folder);
    const std::string out = dir.Path("out.so");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{fifo, kPlugin, "-o", out}, "wbpack: cannot open " + fifo + ": Not a regular file (a FIFO)\n"},
        {{folder, kPlugin, "-o", out}, "wbpack: cannot open " + folder + ": Is a directory\n"},
        {{dir.Path("song.wb1"), fifo, "-o", out},
         "wbpack: " + fifo + ": it cannot be read: Not a regular file (a FIFO)\n"},
        {{dir.Path("song.wb1"), folder, "-o", out}, "wbpack: " + folder + ": it cannot be read: Is a directory\n"},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunTool(kPack, c.args, {}, std::chrono::seconds(20));
        ASSERT_FALSE(run.timedOut) << c.message << ": wbpack waited";
        EXPECT_EQ(run.status, 1) << c.message << "\n" << Describe(run);
        EXPECT_EQ(run.err, c.message) << Describe(run);
        EXPECT_FALSE(std::filesystem::exists(out)) << c.message;
    }
}

// The files of a folder, by name.
std::vector<std::string> FolderListing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A copy of the library's bytes with one field of its ELF header, or of its
// first program or section header, changed.
template <typename T>
std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
    return bytes;
}

// A library cut short is packed by no one: a host that loads such a copy
// dies inside its loader. Its header, its program headers, every segment
// and its section header table must lie inside the file, with the counts
// and entry sizes of an ELF64 file, before anything is written.
TEST(Resources, WbpackRefusesATemplateThatIsNotWhole) {
    ScratchFolder dir;
    WriteProject(dir.Path("song.wb1"), "Song", "WbSg");
    const std::vector<std::uint8_t> library = ReadAll(kPlugin);
    const std::vector<std::uint8_t> wirebloom = ReadAll(kWirebloom);
    ASSERT_GT(wirebloom.size(), 100000u);
    Elf64_Ehdr header;
    std::memcpy(&header, library.data(), sizeof header);
    ASSERT_EQ(header.e_shoff + header.e_shnum * sizeof(Elf64_Shdr), library.size()) << "the section table ends it";
    auto cut = [](const std::vector<std::uint8_t>& bytes, std::size_t n) {
        return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    };
    const std::size_t phdr = header.e_phoff;
    const std::size_t shdr = header.e_shoff;
    // A packed plug-in whose library part lost its end: the resource is
    // intact, the library before it is not.
    std::vector<std::uint8_t> packedCut = cut(library, library.size() - 100);
    const std::vector<std::uint8_t> payload = RandomBytes(64, 3);
    packedCut.insert(packedCut.end(), payload.begin(), payload.end());
    const std::vector<std::uint8_t> trailer = MakeResourceTrailer(kProjectResourceType, kProjectResourceId, 64);
    packedCut.insert(packedCut.end(), trailer.begin(), trailer.end());
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        std::string message;
    };
    const Case cases[] = {
        {"the plug-in cut to its first 100,000 bytes", cut(wirebloom, 100000),
         "describe " + std::to_string(wirebloom.size()) + " bytes and it holds 100000"},
        {"the last byte cut (the section table)", cut(library, library.size() - 1), "it is cut short"},
        {"cut inside its segments", cut(library, library.size() / 2), "it is cut short"},
        {"cut inside its program headers", cut(library, phdr + 3 * sizeof(Elf64_Phdr) + 5), "it is cut short"},
        {"cut inside its ELF header", cut(library, 40), "it ends inside its ELF header"},
        {"a packed plug-in cut inside its library", packedCut, "it is cut short"},
        {"program headers past any file",
         Patched(library, offsetof(Elf64_Ehdr, e_phoff), std::uint64_t{UINT64_MAX - 8}),
         "more bytes than any file holds"},
        {"a segment whose size overflows",
         Patched(library, phdr + offsetof(Elf64_Phdr, p_filesz), std::uint64_t{UINT64_MAX - 1}),
         "more bytes than any file holds"},
        {"a section count that overflows",
         Patched(Patched(library, offsetof(Elf64_Ehdr, e_shnum), std::uint16_t{0}),
                 shdr + offsetof(Elf64_Shdr, sh_size), std::uint64_t{1} << 60),
         "more bytes than any file holds"},
        {"no program headers", Patched(library, offsetof(Elf64_Ehdr, e_phnum), std::uint16_t{0}),
         "it has no program headers"},
        {"program headers of another size", Patched(library, offsetof(Elf64_Ehdr, e_phentsize), std::uint16_t{32}),
         "its program headers are 32 bytes each"},
        {"section headers of another size", Patched(library, offsetof(Elf64_Ehdr, e_shentsize), std::uint16_t{40}),
         "its section headers are 40 bytes each"},
        {"a header of another size", Patched(library, offsetof(Elf64_Ehdr, e_ehsize), std::uint16_t{52}),
         "its ELF header gives its own size as 52 bytes"},
    };
    const std::vector<std::string> before = [&] {
        WriteAll(dir.Path("template.so"), {});
        return FolderListing(dir.Path(""));
    }();
    for (const Case& c : cases) {
        WriteAll(dir.Path("template.so"), c.file);
        const ToolRun run = RunTool(kPack, {dir.Path("song.wb1"), dir.Path("template.so"), "-o", dir.Path("out.so")});
        EXPECT_EQ(run.status, 1) << c.what << "\n" << Describe(run);
        EXPECT_NE(run.err.find("wbpack: " + dir.Path("template.so") + " is not a whole plug-in library: "),
                  std::string::npos)
            << c.what << "\n"
            << Describe(run);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << "\n" << Describe(run);
        EXPECT_NE(run.err.find("; nothing written\n"), std::string::npos) << c.what << "\n" << Describe(run);
        EXPECT_TRUE(run.out.empty()) << c.what << "\n" << Describe(run);
        EXPECT_EQ(FolderListing(dir.Path("")), before) << c.what;
    }
    // The whole plug-in, bare or packed, is taken.
    for (const std::string& whole : {kWirebloom, kPlugin}) {
        const ToolRun run = RunTool(kPack, {dir.Path("song.wb1"), whole, "-o", dir.Path("out.so")});
        EXPECT_EQ(run.status, 0) << whole << "\n" << Describe(run);
    }
    const ToolRun repack = RunTool(kPack, {dir.Path("song.wb1"), dir.Path("out.so"), "-o", dir.Path("again.so")});
    EXPECT_EQ(repack.status, 0) << Describe(repack);
}

// An output that is the project or the plug-in library itself, under any
// name, is refused: packing would replace the file being read.
TEST(Resources, WbpackRefusesToWriteOverItsProjectOrTemplate) {
    ScratchFolder dir;
    WriteProject(dir.Path("song.wb1"), "Song", "WbSg");
    WriteAll(dir.Path("template.so"), ReadAll(kPlugin));
    std::filesystem::create_directory(dir.Path("sub"));
    std::filesystem::create_symlink(dir.Path("song.wb1"), dir.Path("sub/link.wb1"));
    std::filesystem::create_hard_link(dir.Path("song.wb1"), dir.Path("sub/hard.wb1"));
    std::filesystem::create_symlink(dir.Path("template.so"), dir.Path("sub/template-link.so"));
    const std::vector<std::uint8_t> project = ReadAll(dir.Path("song.wb1"));
    const std::vector<std::uint8_t> library = ReadAll(dir.Path("template.so"));
    const std::vector<std::string> before = FolderListing(dir.Path("")), beforeSub = FolderListing(dir.Path("sub"));
    struct Case {
        std::string out;
        const char* what;
    };
    const Case cases[] = {
        {dir.Path("song.wb1"), "the project"},
        {dir.Path("sub/../song.wb1"), "the project"},
        {dir.Path("sub/link.wb1"), "the project"},
        {dir.Path("sub/hard.wb1"), "the project"},
        // Where the output does not exist yet, the path it resolves to.
        {dir.Path("missing/../song.wb1"), "the project"},
        {dir.Path("template.so"), "the plug-in library being copied"},
        {dir.Path("sub/template-link.so"), "the plug-in library being copied"},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunTool(kPack, {dir.Path("song.wb1"), dir.Path("template.so"), "-o", c.out});
        EXPECT_EQ(run.status, 1) << c.out << "\n" << Describe(run);
        EXPECT_NE(run.err.find("wbpack: the output " + c.out + " is " + c.what), std::string::npos) << c.out << "\n"
                                                                                                    << Describe(run);
        EXPECT_NE(run.err.find("name another output; nothing written\n"), std::string::npos) << Describe(run);
        EXPECT_TRUE(run.out.empty()) << c.out;
        EXPECT_EQ(ReadAll(dir.Path("song.wb1")), project) << c.out;
        EXPECT_EQ(ReadAll(dir.Path("template.so")), library) << c.out;
        EXPECT_EQ(FolderListing(dir.Path("")), before) << c.out;
        EXPECT_EQ(FolderListing(dir.Path("sub")), beforeSub) << c.out;
        EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("sub/link.wb1"))) << c.out;
    }
    // A copy of the project under another name is another file.
    std::filesystem::copy_file(dir.Path("song.wb1"), dir.Path("copy.wb1"));
    const ToolRun run = RunTool(kPack, {dir.Path("song.wb1"), dir.Path("template.so"), "-o", dir.Path("copy.wb1")});
    EXPECT_EQ(run.status, 0) << Describe(run);
}

// A project whose hosted plug-in is missing here still packs: wbpack says
// plainly that the copy was written and that it shows the same load error,
// with what to do, wherever the library is missing. A hosted plug-in that
// loads brings no such note.
TEST(Resources, WbpackSaysWhenThePackedCopyWillShowAHostedPluginsLoadError) {
    ScratchFolder dir;
    for (const char* name : {"missing", "found"}) {
        const bool missing = name == std::string("missing");
        const ToolRun demo = RunTool(
            kDemo, {dir.Path(std::string(name) + ".wb1"), "--hosted-plugin", missing ? "NoSuchSynth.so" : kPlugin});
        ASSERT_EQ(demo.status, 0) << Describe(demo);
        const std::string out = dir.Path(std::string(name) + ".so");
        const ToolRun run = RunTool(kPack, {dir.Path(std::string(name) + ".wb1"), kWirebloom, "-o", out});
        EXPECT_EQ(run.status, 0) << Describe(run);
        EXPECT_TRUE(std::filesystem::exists(out)) << name;
        EXPECT_EQ(run.Value("name"), "Demo Synth") << Describe(run);
        const std::string note =
            "wbpack: " + out + " was written, but a plug-in that the project hosts did not load here";
        if (!missing) {
            EXPECT_EQ(run.err.find(note), std::string::npos) << Describe(run);
            EXPECT_EQ(run.err.find("Can't load VST Plugin"), std::string::npos) << Describe(run);
            continue;
        }
        const std::size_t error = run.err.find("Wirebloom: Can't load VST Plugin(not found). (NoSuchSynth.so).\n");
        const std::size_t advice = run.err.find(
            "\nTo load it, put a Linux build of NoSuchSynth.so into one of these folders (or name its folder in "
            "LXVST_PATH) and load the plug-in again.\n");
        const std::size_t said = run.err.find(note);
        ASSERT_NE(error, std::string::npos) << Describe(run);
        ASSERT_NE(advice, std::string::npos) << Describe(run);
        ASSERT_NE(said, std::string::npos) << Describe(run);
        EXPECT_LT(error, advice);
        EXPECT_LT(advice, said);
        EXPECT_NE(run.err.find(out + " shows the same load error, on its panel and in a message. Put the library "
                                     "into one of the folders listed there",
                               said),
                  std::string::npos)
            << Describe(run);
        EXPECT_NE(run.err.find("here " + dir.Path("missing/") + ")", said), std::string::npos) << Describe(run);
    }
}

} // namespace
