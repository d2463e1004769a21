// The project loader: the version gates of the top-level record, the
// messages for a missing, newer or damaged project, and what the plug-in
// does with them.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/ccontainer.h"
#include "core/cdocob.h"
#include "core/embedded_file.h"
#include "platform/classlib/carchive.h"
#include "platform/win/message_box.h"
#include "platform/win/resources.h"
#include "shell/cwirebloom_app.h"
#include "shell/cwirebloom_doc_vst.h"
#include "shell/vst_entry.h"
#include "shell/wb_vst.h"
#include "testing/doc_fixtures.h"
#include "tests/shell/project_bytes.h"
#include "tests/shell/shell_fixture.h"

namespace {

class DocLoader : public ::testing::Test {
protected:
    void SetUp() override { EnsureShellRegistrations(); }
    CWirebloomAppVST app;
    CWirebloomDocVST document{&app};
};

TEST_F(DocLoader, VersionGatesOfTheTopLevelRecord) {
    for (const int32_t v :
         {55, 56, 57, 63, 68, 69, 70, 85, 94399, 94400, 94959, 94960, 110000, 110001, 111000, 115800}) {
        const std::vector<BYTE> bytes = ProjectBytes(v);
        MessageBoxCapture boxes;
        ASSERT_TRUE(document.LoadProjectBytes(bytes.data(), bytes.size(), u"test")) << v;
        EXPECT_TRUE(boxes.Texts().empty()) << v;
        ASSERT_NE(document.GetTopContainer(), nullptr) << v;
        EXPECT_EQ(document.GetTopContainer()->GetTitle(), CString(u"Main")) << v;
        EXPECT_EQ(document.GetUniqueIdText(), v > 55 ? CString(u"WbId") : CString()) << v;
        EXPECT_EQ(document.GetAboutText(), v > 57 ? CString(u"About") : CString()) << v;
        EXPECT_EQ(document.GetMonoFlag(), v <= 63) << v;
        EXPECT_EQ(document.GetPanelWidth(), v > 56 ? 640 : 0) << v;
        EXPECT_EQ(document.GetPanelHeight(), v > 56 ? 480 : 0) << v;
        EXPECT_EQ(document.GetPluginFlags(), v > 68 ? 3 : 0) << v;
        EXPECT_EQ(document.GetProgramCount(), v > 68 ? 24 : 16) << v;
        EXPECT_EQ(document.GetVendorText(), v > 70 ? CString(u"Vendor") : CString()) << v;
        EXPECT_EQ(document.GetVersion(), kCurrentDocumentVersion);
        EXPECT_EQ(GetDocumentVersion(), kCurrentDocumentVersion);
        EXPECT_TRUE(document.IsLoaded());
    }
}

TEST_F(DocLoader, NewerVersionIsRefusedWithItsNumber) {
    const std::vector<BYTE> bytes = ProjectBytes(115800);
    std::vector<BYTE> newer = bytes;
    const int32_t v = 115801;
    std::memcpy(newer.data(), &v, 4);
    MessageBoxCapture boxes;
    EXPECT_FALSE(document.LoadProjectBytes(newer.data(), newer.size(), u"test"));
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0],
              u"Load Cancelled.  File created by a newer version of Wirebloom (V1158.01). See "
              u"Wirebloom web site for latest version.");
    EXPECT_EQ(boxes.Boxes()[0].flags, static_cast<uint32_t>(MB_ICONINFORMATION));
    EXPECT_EQ(document.GetTopContainer(), nullptr);
    EXPECT_EQ(document.GetVersion(), kCurrentDocumentVersion);
}

TEST_F(DocLoader, DamagedOrTruncatedProjectsLeaveNothingAndSaySo) {
    const std::vector<BYTE> bytes = ProjectBytes(115800);
    const std::vector<BYTE> noContainer = ProjectBytes(115800, false);
    std::vector<std::vector<BYTE>> damaged = {noContainer};
    for (const size_t cut : {size_t{2}, size_t{9}, bytes.size() / 2, bytes.size() - 1})
        damaged.emplace_back(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    std::vector<BYTE> badClass = bytes;
    for (size_t i = 0; i + 10 < badClass.size(); ++i) {
        if (std::memcmp(&badClass[i], "CContainer", 10) == 0) {
            badClass[i] = 'X';
            break;
        }
    }
    damaged.push_back(badClass);
    for (const auto& project : damaged) {
        MessageBoxCapture boxes;
        EXPECT_FALSE(document.LoadProjectBytes(project.data(), project.size(), u"lib"));
        ASSERT_EQ(boxes.Texts().size(), 1u) << project.size();
        EXPECT_EQ(boxes.Texts()[0].rfind(u"lib: The project data is damaged", 0), 0u);
        EXPECT_EQ(document.GetTopContainer(), nullptr);
        EXPECT_EQ(GetDocumentVersion(), kCurrentDocumentVersion);
    }
}

// A loader thread left to end alone after a close may still open and read an
// embedded file: what the application gave it for that (the opener, and the
// file the opener opens) owns the bytes, which outlive the project and the
// application (under AddressSanitizer a read of freed bytes fails here).
TEST(EmbeddedFiles, AReadOutlivesTheApplicationThatCarriedTheFile) {
    EnsureShellRegistrations();
    std::vector<BYTE> wave(4096);
    for (size_t i = 0; i < wave.size(); ++i)
        wave[i] = static_cast<BYTE>(i * 7);
    auto app = std::make_unique<CWirebloomAppVST>();
    auto document = std::make_unique<CWirebloomDocVST>(app.get());
    std::vector<std::unique_ptr<EmbeddedFileFixture>> files;
    files.push_back(std::make_unique<EmbeddedFileFixture>(CString(u"kept.wav"), wave));
    const std::vector<BYTE> bytes = ProjectBytes(115800, true, &files);
    ASSERT_TRUE(document->LoadProjectBytes(bytes.data(), bytes.size(), u"test"));
    // Found before the close, opened after it; opened before it, read after.
    IDspApplication::FileOpener opener = app->FindFile(u"/nonexistent/kept.wav", CString(), CFile::modeRead);
    NamedFileRefusal refusal = NamedFileRefusal::none;
    std::unique_ptr<CFile> opened = app->OpenFile(u"/nonexistent/kept.wav", CString(), CFile::modeRead);
    ASSERT_NE(opened, nullptr);
    document.reset();
    app.reset();
    std::unique_ptr<CFile> late = opener(refusal);
    ASSERT_NE(late, nullptr);
    for (CFile* file : {opened.get(), late.get()}) {
        std::vector<BYTE> read(wave.size() + 1);
        EXPECT_EQ(file->Read(read.data(), static_cast<UINT>(read.size())), wave.size());
        read.pop_back();
        EXPECT_EQ(read, wave);
    }
}

TEST_F(DocLoader, EmbeddedWaveFilesStayInMemory) {
    std::vector<std::unique_ptr<EmbeddedFileFixture>> files;
    files.push_back(std::make_unique<EmbeddedFileFixture>(CString(u"Drums.WAV"), std::vector<BYTE>{1, 2, 3}));
    files.push_back(std::make_unique<EmbeddedFileFixture>(CString(u"song.mid"), std::vector<BYTE>{4, 5}));
    const std::vector<BYTE> bytes = ProjectBytes(115800, true, &files);
    ASSERT_TRUE(document.LoadProjectBytes(bytes.data(), bytes.size(), u"test"));
    ASSERT_EQ(app.EmbeddedFiles().size(), 2u);
    // Found by name whatever the case, from memory, when the disk lacks it.
    std::unique_ptr<CFile> file = app.OpenFile(u"/nonexistent/folder/drums.wav", CString(), CFile::modeRead);
    ASSERT_NE(file, nullptr);
    BYTE read[8] = {};
    EXPECT_EQ(file->Read(read, sizeof read), 3u);
    EXPECT_EQ(read[2], 3);
    EXPECT_EQ(app.OpenFile(u"other.wav", CString(), CFile::modeRead), nullptr);
    // A Windows path, and a name that climbs out of the data folder, find
    // only the project's own copy; without one they say why.
    EXPECT_NE(app.OpenFile(u"C:\\Samples\\drums.wav", CString(), CFile::modeRead), nullptr);
    EXPECT_NE(app.OpenFile(u"..\\..\\drums", u"wav", CFile::modeRead), nullptr);
    NamedFileRefusal refusal = NamedFileRefusal::none;
    EXPECT_EQ(app.OpenFile(u"../../etc/hostname", CString(), CFile::modeRead, &refusal), nullptr);
    EXPECT_EQ(refusal, NamedFileRefusal::leavesFolder);
    EXPECT_EQ(app.OpenFile(u"/dev/zero", u"wav", CFile::modeRead, &refusal), nullptr);
    EXPECT_EQ(refusal, NamedFileRefusal::notFound); // "/dev/zero.wav"
    EXPECT_EQ(app.OpenFile(u"/tmp", u"wav", CFile::modeRead, &refusal), nullptr);
    EXPECT_EQ(refusal, NamedFileRefusal::folder); // not "/tmp.wav"

    // A second load in the same instance keeps the first list.
    files[0] = std::make_unique<EmbeddedFileFixture>(CString(u"new.wav"), std::vector<BYTE>{9});
    const std::vector<BYTE> again = ProjectBytes(115800, true, &files);
    ASSERT_TRUE(document.LoadProjectBytes(again.data(), again.size(), u"test"));
    EXPECT_EQ(app.EmbeddedFiles()[0]->GetName(), CString(u"Drums.WAV"));
}

TEST_F(DocLoader, AReferenceToAnEmbeddedFileThatIsNotKeptIsRefused) {
    std::vector<std::unique_ptr<EmbeddedFileFixture>> files;
    files.push_back(std::make_unique<EmbeddedFileFixture>(CString(u"first.wav"), std::vector<BYTE>{1}));
    const std::vector<BYTE> first = ProjectBytes(115800, true, &files);
    ASSERT_TRUE(document.LoadProjectBytes(first.data(), first.size(), u"test"));

    // The second load's files are not kept; a wire in its container names
    // one of them as a plug.
    files[0] = std::make_unique<EmbeddedFileFixture>(CString(u"second.wav"), std::vector<BYTE>{2});
    WireFixture wire(files[0].get(), files[0].get());
    const std::vector<BYTE> damaged = ProjectBytes(115800, true, &files, {&wire});
    MessageBoxCapture boxes;
    EXPECT_FALSE(document.LoadProjectBytes(damaged.data(), damaged.size(), u"test"));
    EXPECT_EQ(boxes.Texts().size(), 1u);
}

// A library file carrying a project, as wbpack makes it.
class PackedLibrary {
public:
    explicit PackedLibrary(std::vector<BYTE> project, bool withResource = true) {
        folder_ = std::filesystem::temp_directory_path() /
                  ("wbshell-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        std::filesystem::create_directories(folder_);
        path_ = (folder_ / "packed.so").string();
        std::ofstream out(path_, std::ios::binary);
        const char code[] =
            "\x7f"
            "ELF not really a library";
        out.write(code, sizeof code);
        if (withResource) {
            ScrambleResource(project.data(), project.size());
            out.write(reinterpret_cast<const char*>(project.data()), static_cast<std::streamsize>(project.size()));
            const std::vector<uint8_t> trailer =
                MakeResourceTrailer(kProjectResourceType, kProjectResourceId, project.size());
            out.write(reinterpret_cast<const char*>(trailer.data()), static_cast<std::streamsize>(trailer.size()));
        }
    }
    ~PackedLibrary() { std::filesystem::remove_all(folder_); }
    const std::string& Path() const { return path_; }

private:
    static inline int counter_ = 0;
    std::filesystem::path folder_;
    std::string path_;
};

AEffect* CreateFrom(const std::string& libraryPath) {
    WbVstOptions options;
    options.libraryPath = libraryPath;
    return CreateWirebloomEffect(&FakeHost::Callback, &options);
}

namespace {

// A project file that stops at its second read (the first after the
// version), runs `pause`, and goes on.
class PausingFile : public CMemFile {
public:
    PausingFile(const std::vector<BYTE>& bytes, std::function<void()> pause)
        : CMemFile(bytes), pause_(std::move(pause)) {}
    UINT Read(void* buffer, UINT count) override {
        if (++reads_ == 2)
            pause_();
        return CMemFile::Read(buffer, count);
    }

private:
    std::function<void()> pause_;
    int reads_ = 0;
};

// Steps that threads wait for, each at most kWait (a step that never comes
// fails the test instead of hanging it).
class Steps {
public:
    static constexpr std::chrono::seconds kWait{10};
    void Reach(int step) {
        std::lock_guard lock(mutex_);
        reached_ = std::max(reached_, step);
        changed_.notify_all();
    }
    bool WaitFor(int step) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kWait, [&] { return reached_ >= step; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int reached_ = 0;
};

} // namespace

// Two projects of different versions read at once on two threads, their
// reads interleaved: each reads at its own version from start to end, and
// each thread is back at the current version afterwards.
TEST(DocLoaderThreads, TwoProjectsOfDifferentVersionsLoadAtOnceEachAtItsOwnVersion) {
    EnsureShellRegistrations();
    constexpr int32_t kFirst = 94399;  // before the container's panel rectangle
    constexpr int32_t kSecond = 95000; // with it, before the module types
    const std::vector<BYTE> firstBytes = ProjectBytes(kFirst);
    const std::vector<BYTE> secondBytes = ProjectBytes(kSecond);
    // The first stops after its version, the second reads up to the same
    // point, the first reads to its end, then the second.
    enum { kFirstPaused = 1, kSecondPaused, kFirstDone };
    Steps steps;
    struct Load {
        CWirebloomAppVST app;
        CWirebloomDocVST document{&app};
        bool read = false;
        bool waitedInTime = true;
        int32_t versionAfter = 0;
    };
    Load first;
    Load second;
    auto run = [](Load& load, const std::vector<BYTE>& bytes, const std::function<void()>& pause) {
        PausingFile file(bytes, pause);
        CArchive ar(&file, CArchive::load);
        try {
            load.document.ReadProject(ar);
            load.read = true;
        } catch (...) {
        }
        load.versionAfter = GetDocumentVersion();
    };
    std::thread a([&] {
        run(first, firstBytes, [&] {
            steps.Reach(kFirstPaused);
            first.waitedInTime = steps.WaitFor(kSecondPaused);
        });
        steps.Reach(kFirstDone);
    });
    std::thread b([&] {
        ASSERT_TRUE(steps.WaitFor(kFirstPaused));
        run(second, secondBytes, [&] {
            steps.Reach(kSecondPaused);
            second.waitedInTime = steps.WaitFor(kFirstDone);
        });
    });
    a.join();
    b.join();
    for (Load* load : {&first, &second}) {
        SCOPED_TRACE(load == &first ? "first" : "second");
        EXPECT_TRUE(load->waitedInTime);
        ASSERT_TRUE(load->read);
        ASSERT_NE(load->document.GetTopContainer(), nullptr);
        EXPECT_EQ(load->document.GetTopContainer()->GetTitle(), CString(u"Main"));
        EXPECT_EQ(load->versionAfter, kCurrentDocumentVersion);
    }
    EXPECT_EQ(GetDocumentVersion(), kCurrentDocumentVersion);
}

TEST(PluginLoad, MissingResourceNamesTheLibrary) {
    FakeHost host;
    PackedLibrary library({}, false);
    MessageBoxCapture boxes;
    EXPECT_EQ(CreateFrom(library.Path()), nullptr);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0],
              u"packed: Can't find plugin resource data. (" + CString::FromUtf8(library.Path()).Str() + u")");
    EXPECT_EQ(boxes.Boxes()[0].flags, static_cast<uint32_t>(MB_ICONWARNING));
    EXPECT_EQ(VstConstructionLockWord().load(), 0);
}

TEST(PluginLoad, TruncatedOrNewerProjectGivesNullWithAMessage) {
    EnsureShellRegistrations();
    FakeHost host;
    const std::vector<BYTE> project = ProjectBytes(115800);
    std::vector<BYTE> newer = project;
    const int32_t v = 115801;
    std::memcpy(newer.data(), &v, 4);
    for (const auto& bytes : {std::vector<BYTE>(project.begin(), project.begin() + 40), newer}) {
        PackedLibrary library(bytes);
        MessageBoxCapture boxes;
        EXPECT_EQ(CreateFrom(library.Path()), nullptr);
        EXPECT_EQ(boxes.Texts().size(), 1u);
    }
}

TEST(PluginLoad, AProjectWithoutAPatchGivesNull) {
    EnsureShellRegistrations();
    FakeHost host;
    // The top container holds nothing: there is no patch to run.
    PackedLibrary library(ProjectBytes(115800));
    EXPECT_EQ(CreateFrom(library.Path()), nullptr);
    ShellHarness next;
    EXPECT_NE(next.effect, nullptr);
}

} // namespace
