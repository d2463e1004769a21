// The hosted plug-in's document module: loading by file name, the archive
// record, program and bank files of plug-ins without chunks, the program
// copy, the parameters panels see and the plug-in's automation reports.
#include "hosting/ctl_vst_plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "catalogue/module_registry.h"
#include "catalogue/plugin_folder.h"
#include "core/ccontainer.h"
#include "core/cdocob.h"
#include "types/conversions.h"
#include "core/iplug.h"
#include "core/raw_value.h"
#include "engine/ug_base.h"
#include "hosting/ug_vst_plugin.h"
#include "parameters/dsp_patch_parameter.h"
#include "parameters/patch_manager.h"
#include "tests/parameters/patch_test_support.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cexception.h"
#include "platform/classlib/cfile.h"
#include "platform/win/message_box.h"
#include "tests/hosting/vst_test_support.h"

using namespace vst_test;

namespace {

// The record a project stores for the module, at a version without the CUG
// part (49 or lower).
struct ArchiveRecord {
    CString fileName;
    int32_t chunkFlag = 0;
    int32_t parameterCount = 4;
    int32_t programCount = 4;
    int32_t currentProgram = 0;
    std::vector<uint8_t> chunk;
    std::vector<CString> names;
    std::vector<float> values; // programCount x parameterCount
    std::vector<int32_t> controllers;
};

std::vector<BYTE> Write(const ArchiveRecord& r, int32_t version) {
    SetDocumentVersion(version);
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        if (!r.fileName.IsEmpty())
            ar << r.fileName;
        ar << r.chunkFlag << r.parameterCount << r.programCount << r.currentProgram;
        if (r.chunkFlag) {
            ar << static_cast<int32_t>(r.chunk.size());
            ar.Write(r.chunk.data(), static_cast<UINT>(r.chunk.size()));
        }
        // A damaged count states more programs than the record holds.
        const int32_t written = std::min(r.programCount, static_cast<int32_t>(r.names.size()));
        for (int32_t p = 0; p < written; ++p) {
            ar << r.names[static_cast<size_t>(p)];
            if (!r.chunkFlag) {
                for (int32_t j = 0; j < r.parameterCount; ++j)
                    ar << r.values[static_cast<size_t>(p * r.parameterCount + j)];
            }
        }
        ar << static_cast<int32_t>(r.controllers.size());
        for (int32_t id : r.controllers)
            ar << id;
        ar.Close();
    }
    return file.Detach();
}

// The record after the plug-in lookup, read into a module that loaded the
// fixture copy itself (the tests' plug-in data folder would sit where the
// test executable is).
void Read(Ctl_VST_Plugin& module, std::vector<BYTE> bytes) {
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    module.ReadPluginState(ar, GetDocumentVersion());
}

ArchiveRecord PlainRecord() {
    ArchiveRecord r;
    r.currentProgram = 2;
    r.names = {u"One", u"Two", u"Three", u"Four"};
    for (int p = 0; p < 4; ++p)
        for (int j = 0; j < 4; ++j)
            r.values.push_back(0.5f + 0.1f * static_cast<float>(p) + 0.01f * static_cast<float>(j));
    r.controllers = {0x02000007, -1, 0x03000105};
    return r;
}

int CountPlugs(Ctl_VST_Plugin& module, const char16_t* name) {
    int n = 0;
    for (IPlug* plug : module.Plugs())
        n += plug->GetName() == CString(name);
    return n;
}

std::vector<uint8_t> FileBytes(const CString& path) {
    std::ifstream in(path.ToUtf8(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void PutFile(const CString& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path.ToUtf8(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class Watcher : public IPluginGui {
public:
    void OnParameterFieldChanged(int32_t handle, int32_t field, int32_t voice, const void* data,
                                 int32_t size) override {
        seen.push_back(
            {handle, field, voice,
             std::vector<uint8_t>(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size)});
    }
    struct Change {
        int32_t handle, field, voice;
        std::vector<uint8_t> bytes;
    };
    std::vector<Change> seen;
};

} // namespace

// A stored file name that differs only in letter case picks the found file,
// loaded from the plug-in data folder (missing here: the module stays
// disabled with the loader's message).
TEST(CtlVstPlugin, StoredFileNameFindsTheFoundFileWithoutRegardToCase) {
    ModuleRegistry::Instance().RegisterPluginFile(CString(u"C:\\plugins"), CString(u"Case_Match.dll"),
                                                  CString(u"C:\\plugins\\Case_Match.dll"));
    ArchiveRecord r = PlainRecord();
    r.fileName = CString(u"case_MATCH.DLL");
    const std::vector<BYTE> bytes = Write(r, 45);
    MessageBoxCapture capture;
    TestVstModule module;
    CMemFile file(const_cast<BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    module.Serialize(ar);
    EXPECT_EQ(module.GetLibraryFileName(), CString(u"Case_Match.dll"));
    EXPECT_FALSE(module.Host().IsLoaded());
    EXPECT_TRUE(module.IsDisabled());
    ASSERT_EQ(capture.Texts().size(), 1u);
    const std::u16string expected(CombinePath(GetPluginDataFolder(), CString(u"Case_Match.dll")).View());
    EXPECT_NE(capture.Texts()[0].find(expected), std::u16string::npos);
}

// A Linux library the project names loads from where it is: its absolute
// path, or for a bare name or a stored Windows path a folder on VST_PATH.
// One found nowhere names the file and every place it was looked for, and
// leaves the module disabled with that load error. (This binary's
// own data folder would be named like the executable itself: the data
// folder's place in the lookup is shown with a folder of the test's.)
TEST(CtlVstPlugin, StoredLibraryIsLookedUpWhereLinuxLibrariesLie) {
    namespace fs = std::filesystem;
    const fs::path vstFolder = fs::path(FolderPath("vst_path_folder").ToUtf8());
    fs::create_directories(vstFolder);
    struct VstPathGuard {
        explicit VstPathGuard(const std::string& value) {
            if (const char* previous = std::getenv("VST_PATH"))
                saved = previous;
            setenv("VST_PATH", value.c_str(), 1);
        }
        ~VstPathGuard() {
            if (saved)
                setenv("VST_PATH", saved->c_str(), 1);
            else
                unsetenv("VST_PATH");
        }
        std::optional<std::string> saved;
    } guard("/nowhere/wb:" + vstFolder.string());

    const CString absolute = PlaceFixture(WB_VST_PLAIN_FIXTURE, "lookup_absolute.so");
    fs::copy_file(WB_VST_PLAIN_FIXTURE, vstFolder / "lookup_bare.so", fs::copy_options::overwrite_existing);
    fs::copy_file(WB_VST_PLAIN_FIXTURE, vstFolder / "lookup_windows.so", fs::copy_options::overwrite_existing);

    struct Case {
        CString stored;
        CString loadedFrom; // empty: not found
    };
    const Case cases[] = {
        {absolute, absolute},
        {u"C:\\VST\\lookup_windows.so", CString::FromUtf8((vstFolder / "lookup_windows.so").string())},
        {u"lookup_bare.so", CString::FromUtf8((vstFolder / "lookup_bare.so").string())},
        {u"lookup_missing.so", CString()},
        {u"/nowhere/wb/lookup_gone.so", CString()},
    };
    for (const Case& c : cases) {
        ArchiveRecord r = PlainRecord();
        r.fileName = c.stored;
        const std::vector<BYTE> bytes = Write(r, 45);
        MessageBoxCapture capture;
        TestVstModule module;
        CMemFile file(const_cast<BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
        CArchive ar(&file, CArchive::load);
        module.Serialize(ar);
        const std::string name = c.stored.ToUtf8();
        EXPECT_EQ(module.GetLibraryFileName(), c.stored) << name;
        if (!c.loadedFrom.IsEmpty()) {
            EXPECT_TRUE(module.Host().IsLoaded()) << name;
            EXPECT_EQ(module.Host().GetLibraryPath(), c.loadedFrom) << name;
            EXPECT_TRUE(capture.Texts().empty()) << name;
            continue;
        }
        EXPECT_FALSE(module.Host().IsLoaded()) << name;
        EXPECT_TRUE(module.IsDisabled()) << name;
        EXPECT_TRUE(module.HasLoadError()) << name;
        ASSERT_EQ(capture.Texts().size(), 1u) << name;
        // The file's name, then every place it was looked for, in order and
        // one a line: the path the project stores when it is absolute, the
        // packed files, the data folder, the folders Linux hosts search.
        const CString fileName = GetFileName(c.stored);
        std::u16string wanted = u"Can't load VST Plugin(not found). (" + std::u16string(fileName.View()) +
                                u").\nSearched for " + std::u16string(fileName.View()) + u" in:\n";
        if (c.stored.View()[0] == u'/')
            wanted += u"  " + std::u16string(c.stored.View()) + u" (the path the project stores)\n";
        wanted += u"  the files packed into the project\n  " + std::u16string(GetPluginDataFolder().View()) +
                  u"\n  /nowhere/wb\n  " + std::u16string(CString::FromUtf8(vstFolder.string()).View()) + u"\n";
        const std::u16string text = capture.Texts()[0];
        EXPECT_TRUE(text.starts_with(wanted)) << name << "\n" << CString(text).ToUtf8();
        // Then what the user can do about it.
        EXPECT_TRUE(text.ends_with(u"\n  /usr/lib/lxvst\n  /usr/lib/vst\nTo load it, put a Linux build of " +
                                   std::u16string(fileName.View()) +
                                   u" into one of these folders (or name its folder in LXVST_PATH) and load the "
                                   u"plug-in again."))
            << CString(text).ToUtf8();
        EXPECT_EQ(CString(text.c_str()), module.Host().GetLoadError()) << name;
    }

    // The data folder comes before the folders hosts search: a copy there
    // wins over one on VST_PATH.
    const fs::path dataFolder = fs::path(FolderPath("lookup_data_folder").ToUtf8());
    fs::create_directories(dataFolder);
    fs::copy_file(WB_VST_PLAIN_FIXTURE, dataFolder / "lookup_bare.so", fs::copy_options::overwrite_existing);
    const CString data = CString::FromUtf8(dataFolder.string() + "/");
    EXPECT_EQ(Ctl_VST_Plugin::FindLibraryFile(u"lookup_bare.so", data),
              CString::FromUtf8((dataFolder / "lookup_bare.so").string()));
    EXPECT_EQ(Ctl_VST_Plugin::FindLibraryFile(u"lookup_windows.so", data),
              CString::FromUtf8((vstFolder / "lookup_windows.so").string()));
    EXPECT_EQ(Ctl_VST_Plugin::FindLibraryFile(u"lookup_missing.so", data), CString());
}

// A project naming a Debian plug-in by its bare file name or by its path
// loads it from where the package installed it.
TEST(CtlVstPlugin, ADebianPluginLoadsByBareNameAndByPath) {
    const char* peer = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";
    if (!std::filesystem::exists(peer))
        GTEST_SKIP() << peer << " is not installed (Debian package dragonfly-reverb-vst)";
    for (const CString& stored : {CString(u"DragonflyRoomReverb-vst.so"), CString::FromUtf8(peer)}) {
        ArchiveRecord r = PlainRecord();
        r.fileName = stored;
        const std::vector<BYTE> bytes = Write(r, 45);
        MessageBoxCapture capture;
        TestVstModule module;
        CMemFile file(const_cast<BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
        CArchive ar(&file, CArchive::load);
        module.Serialize(ar);
        EXPECT_TRUE(module.Host().IsLoaded()) << stored.ToUtf8();
        EXPECT_EQ(GetFileName(module.Host().GetLibraryPath()), CString(u"DragonflyRoomReverb-vst.so"));
        EXPECT_TRUE(capture.Texts().empty()) << stored.ToUtf8();
    }
}

// The values of every program come back by program and the stored current
// program is selected last; the audio plugs follow the channel counts.
TEST(CtlVstPlugin, ArchiveRestoresProgramsValuesAndControllers) {
    TestVstModule module;
    ASSERT_TRUE(module.LoadPluginFile(PlaceFixture(WB_VST_PLAIN_FIXTURE, "archive_plain.dll")));
    Read(module, Write(PlainRecord(), 45));
    module.Init(true);
    ASSERT_TRUE(module.Host().IsLoaded());
    EXPECT_FALSE(module.IsDisabled());
    EXPECT_EQ(module.GetStoredUniqueId(), ('W' << 24) | ('b' << 16) | ('F' << 8) | 'x');
    EXPECT_EQ(module.GetCurrentProgram(), 2);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(module.GetProgramName(p), (std::vector<CString>{u"One", u"Two", u"Three", u"Four"}[p]));
        module.Host().SetProgram(p);
        for (int j = 0; j < 4; ++j)
            EXPECT_FLOAT_EQ(module.Host().GetParameter(j), 0.5f + 0.1f * p + 0.01f * j);
    }
    EXPECT_EQ(CountPlugs(module, u"Signal in"), 2);
    EXPECT_EQ(CountPlugs(module, u"Signal Out"), 2);
    EXPECT_FALSE(module.FindPlugByName(CString(u"MIDI Out"))->GetOptionFlag());
    // Parameters: "invalid index" gets none, an unnamed one at index 2 does.
    ASSERT_EQ(module.GetParameterCount(), 4);
    EXPECT_NE(module.ParameterAt(2), nullptr);
    EXPECT_EQ(module.ParameterAt(3), nullptr);
    // Controller ids are not applied at this version (only from 64 to 110999).
    EXPECT_EQ(module.ParameterAt(0)->GetControllerId(), -1);
}

// A record saved with another program count keeps the plug-in's own values
// but still names the programs; a chunk record restores the bank chunk.
TEST(CtlVstPlugin, ArchiveMismatchAndChunk) {
    {
        ArchiveRecord r = PlainRecord();
        r.programCount = 3;
        r.currentProgram = 1;
        r.values.resize(12);
        TestVstModule module;
        module.LoadPluginFile(PlaceFixture(WB_VST_PLAIN_FIXTURE, "archive_mismatch.dll"));
        Read(module, Write(r, 45));
        ASSERT_TRUE(module.Host().IsLoaded());
        EXPECT_EQ(module.GetProgramName(0), CString(u"One"));
        EXPECT_EQ(module.GetProgramName(3), CString(u"Prog D"));
        module.Host().SetProgram(0);
        EXPECT_FLOAT_EQ(module.Host().GetParameter(0), 0.1f);
    }
    {
        ArchiveRecord r = PlainRecord();
        r.chunkFlag = 1;
        // The fixture's bank chunk: per program a 32-byte name and 4 floats.
        r.chunk.assign(4 * 48, 0);
        for (int p = 0; p < 4; ++p) {
            const float v = 0.9f - 0.1f * static_cast<float>(p);
            std::memcpy(&r.chunk[static_cast<size_t>(p * 48 + 32)], &v, 4);
        }
        TestVstModule module;
        module.LoadPluginFile(PlaceFixture(WB_VST_CHUNKS_FIXTURE, "archive_chunk.dll"));
        Read(module, Write(r, 45));
        ASSERT_TRUE(module.Host().IsLoaded());
        module.Host().SetProgram(3);
        EXPECT_FLOAT_EQ(module.Host().GetParameter(0), 0.6f);
        EXPECT_EQ(module.GetProgramName(3), CString(u"Four"));
    }
}

// Damaged records raise the archive's errors instead of reading on.
TEST(CtlVstPlugin, DamagedArchiveRecordsAreRefused) {
    const CString path = PlaceFixture(WB_VST_CHUNKS_FIXTURE, "archive_damaged.dll");
    ArchiveRecord absurd = PlainRecord();
    absurd.programCount = 1 << 30;
    ArchiveRecord shortChunk = PlainRecord();
    shortChunk.chunkFlag = 1;
    shortChunk.chunk.assign(100, 0);
    std::vector<BYTE> cut = Write(shortChunk, 45);
    cut.resize(cut.size() - 4 * 6 - 60);
    struct Case {
        std::vector<BYTE> bytes;
        int cause;
    };
    const Case cases[] = {{Write(absurd, 45), CArchiveException::genericException},
                          {cut, CArchiveException::endOfFile}};
    for (const Case& c : cases) {
        TestVstModule module;
        module.LoadPluginFile(path);
        try {
            Read(module, c.bytes);
            ADD_FAILURE() << "read a damaged record";
        } catch (CArchiveException& e) {
            EXPECT_EQ(e.m_cause, c.cause);
        }
    }
}

// Program and bank files of a plug-in without chunks: the exact layout, a
// byte-for-byte round trip, and damaged or foreign files refused before
// anything of the plug-in changes.
TEST(CtlVstPlugin, ProgramAndBankFilesWithoutChunks) {
    auto module = LoadedModule(WB_VST_PLAIN_FIXTURE, "fx_files.dll");
    ASSERT_TRUE(module->Host().IsLoaded());
    ASSERT_FALSE(module->UsesStandardPatchFiles());
    const CString bank = FolderPath("fx_test.fxb");
    const CString program = FolderPath("fx_test.fxp");
    module->SetCurrentProgram(1);
    module->SavePatchFile(false, bank);
    module->SavePatchFile(true, program);
    const std::vector<uint8_t> bankBytes = FileBytes(bank);
    const std::vector<uint8_t> programBytes = FileBytes(program);
    ASSERT_EQ(bankBytes.size(), 156u + 4 * (56 + 4 * 4));
    ASSERT_EQ(programBytes.size(), 56u + 4 * 4);
    const uint8_t bankHead[28] = {'C', 'c', 'n', 'K', 0,   0,   0, 0, 'F', 'x', 'B', 'k', 0, 0,
                                  0,   1,   'W', 'b', 'F', 'x', 0, 0, 0,   7,   0,   0,   0, 4};
    EXPECT_EQ(std::vector<uint8_t>(bankBytes.begin(), bankBytes.begin() + 28),
              std::vector<uint8_t>(std::begin(bankHead), std::end(bankHead)));
    const uint8_t programHead[28] = {'C', 'c', 'n', 'K', 0,   0,   0, 0, 'F', 'x', 'C', 'k', 0, 0,
                                     0,   1,   'W', 'b', 'F', 'x', 0, 0, 0,   7,   0,   0,   0, 4};
    EXPECT_EQ(std::vector<uint8_t>(programBytes.begin(), programBytes.begin() + 28),
              std::vector<uint8_t>(std::begin(programHead), std::end(programHead)));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&programBytes[28])), "Prog B");
    // Values big-endian: program B's value 0 is 0.2f = 0x3E4CCCCD.
    EXPECT_EQ(std::vector<uint8_t>(programBytes.begin() + 56, programBytes.begin() + 60),
              (std::vector<uint8_t>{0x3E, 0x4C, 0xCC, 0xCD}));
    EXPECT_EQ(module->GetCurrentProgram(), 1);

    // Changed values come back from the files; writing again gives the same bytes.
    for (int p = 0; p < 4; ++p) {
        module->Host().SetProgram(p);
        module->Host().SetParameter(0, 0.0f);
    }
    module->Host().SetProgram(1);
    module->LoadPatchFile(false, bank);
    module->Host().SetProgram(3);
    EXPECT_FLOAT_EQ(module->Host().GetParameter(0), 0.4f);
    module->Host().SetProgram(1);
    module->SavePatchFile(false, bank);
    EXPECT_EQ(FileBytes(bank), bankBytes);
    module->Host().SetProgram(3);
    module->LoadPatchFile(true, program);
    EXPECT_FLOAT_EQ(module->Host().GetParameter(0), 0.2f);
    EXPECT_EQ(module->GetCurrentProgramName(), CString(u"Prog B"));

    // Damaged files: every one refused with the message, nothing changed.
    std::vector<uint8_t> foreign = bankBytes;
    foreign[16] = 'X';
    std::vector<uint8_t> badMagic = bankBytes;
    badMagic[8 + 156] = 'Q';
    std::vector<uint8_t> hugeCount = programBytes;
    hugeCount[24] = 0x7F;
    std::vector<uint8_t> foreignProgram = bankBytes;
    foreignProgram[156 + 2 * 72 + 19] = 'y';
    const std::vector<std::vector<uint8_t>> damaged = {
        std::vector<uint8_t>(bankBytes.begin(), bankBytes.end() - 3), foreign, badMagic, foreignProgram, {}};
    module->Host().SetProgram(0);
    module->Host().SetParameter(0, 0.125f);
    for (const auto& bytes : damaged) {
        PutFile(bank, bytes);
        MessageBoxCapture capture;
        module->LoadPatchFile(false, bank);
        ASSERT_EQ(capture.Texts().size(), 1u);
        EXPECT_EQ(capture.Texts()[0], u"This file not compatible\n");
        module->Host().SetProgram(0);
        EXPECT_FLOAT_EQ(module->Host().GetParameter(0), 0.125f);
        EXPECT_EQ(module->GetCurrentProgramName(), CString(u"Prog A"));
    }
    PutFile(program, hugeCount);
    MessageBoxCapture capture;
    module->LoadPatchFile(true, program);
    EXPECT_EQ(capture.Texts(), std::vector<std::u16string>{u"This file not compatible\n"});
    std::remove(bank.ToUtf8().c_str());
    std::remove(program.ToUtf8().c_str());
}

// Copying a program into a range names each copy after the source and
// leaves the source current.
TEST(CtlVstPlugin, CopyProgramsNamesTheCopies) {
    auto module = LoadedModule(WB_VST_PLAIN_FIXTURE, "copy_programs.dll");
    module->SetCurrentProgram(1);
    module->CopyCurrentProgram(2, 3);
    EXPECT_EQ(module->GetCurrentProgram(), 1);
    EXPECT_EQ(module->GetProgramName(2), CString(u"(Copy 1) Prog B"));
    EXPECT_EQ(module->GetProgramName(3), CString(u"(Copy 2) Prog B"));
    module->Host().SetProgram(3);
    EXPECT_FLOAT_EQ(module->Host().GetParameter(1), 0.21f);
    std::remove("wb.tmp");
}

// The parameters a panel walks: the plug-in's, then the five pseudo-parameters.
TEST(CtlVstPlugin, ParametersAndPseudoParameters) {
    auto module = LoadedModule(WB_VST_CHUNKS_FIXTURE, "parameters.dll");
    IGuiHostParameterIterator* it = nullptr;
    module->CreateParameterIterator(0, it);
    std::vector<int32_t> handles;
    bool done = false;
    for (it->First(), it->IsDone(done); !done; it->Next(), it->IsDone(done)) {
        IGuiHostParameter* parameter = nullptr;
        it->CurrentItem(parameter);
        int32_t handle = -1;
        if (parameter)
            parameter->GetHandle(handle);
        handles.push_back(handle);
    }
    it->Release();
    EXPECT_EQ(handles, (std::vector<int32_t>{0, 1, 2, -1, 10000, 10001, 10002, 10003, 10004}));

    IGuiHostParameter* list = nullptr;
    module->GetParameter(10002, list);
    ASSERT_NE(list, nullptr);
    int32_t size = 0;
    void* data = nullptr;
    list->GetFieldSize(0, 0, size);
    list->GetFieldData(0, 0, data);
    CString text;
    ValueFromRaw(text, data, size);
    std::free(data);
    EXPECT_EQ(text, CString(u"Prog A,Prog B,Prog C,Prog D,"));
    EXPECT_EQ(size, 56);

    IGuiHostParameter* program = nullptr;
    module->GetParameter(10000, program);
    const int32_t three = 3;
    program->WriteField(7, 0, &three, 4);
    EXPECT_EQ(module->GetCurrentProgram(), 3);
    IGuiHostParameter* none = reinterpret_cast<IGuiHostParameter*>(1);
    module->GetParameter(10005, none);
    EXPECT_EQ(none, nullptr);
    module->GetParameter(3, none);
    EXPECT_EQ(none, nullptr);
}

namespace {

// The patch manager's host: records the "Assign Controller" dialogs asked for.
class DialogHost final : public QuietPatchHost {
public:
    void OpenAssignControllerDialog(IGuiHost* host, IGuiHostParameter* parameter) override {
        dialogs.emplace_back(host, parameter);
    }
    std::vector<std::pair<IGuiHost*, IGuiHostParameter*>> dialogs;
};

// A field of a parameter as the raw block it hands out.
std::vector<uint8_t> FieldBytes(IGuiHostParameter* parameter, int32_t field) {
    int32_t size = 0;
    void* data = nullptr;
    parameter->GetFieldSize(field, 0, size);
    parameter->GetFieldData(field, 0, data);
    std::vector<uint8_t> bytes;
    if (data != nullptr && size > 0)
        bytes.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    std::free(data);
    return bytes;
}

template <typename T>
std::vector<uint8_t> BytesOf(T value) {
    std::vector<uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

std::vector<uint8_t> TextBytes(const char16_t* text) {
    const std::u16string s(text);
    return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(s.data()),
                                reinterpret_cast<const uint8_t*>(s.data() + s.size()));
}

} // namespace

// A hosted plug-in's parameter as panels read it: its controller menu, the
// range 0 to 1 with default 0.5, no menu choice, no enum list or extension;
// whether it is automatable is the plug-in's answer.
TEST(CtlVstPlugin, PluginParameterFields) {
    auto module = LoadedModule(WB_VST_CHUNKS_FIXTURE, "parameter_fields.dll");
    parameter_vst* gain = module->ParameterAt(0);
    ASSERT_NE(gain, nullptr);
    struct Case {
        int32_t field;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {0, TextBytes(u"0.10")},
        {2, TextBytes(u"Gain")},
        {3, TextBytes(u"Edit...=1,Clear")},
        {4, BytesOf<int32_t>(0)},
        {5, BytesOf(0.0f)},
        {6, BytesOf(1.0f)},
        {7, {}},
        {8, {}},
        {11, BytesOf<int32_t>(-1)},
        {12, {}},
        {13, BytesOf(0.5f)},
        {15, BytesOf(0.1f)},
        {17, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FieldBytes(gain, c.field), c.bytes) << "field " << c.field;
    bool automatable = false;
    gain->IsAutomatable(automatable);
    EXPECT_TRUE(automatable);
    module->ParameterAt(1)->IsAutomatable(automatable);
    EXPECT_FALSE(automatable);
}

// Writing a field: menu choice 1 opens the assignment dialog (through the
// patch manager's host), 2 clears the assignment; the controller and the
// normalised value are stored; every write is told to the watchers with the
// field written.
TEST(CtlVstPlugin, PluginParameterWritesTellTheWatchers) {
    auto module = LoadedModule(WB_VST_CHUNKS_FIXTURE, "parameter_writes.dll");
    DialogHost host;
    CPatchManager manager;
    manager.SetHost(&host);
    CContainer container;
    container.SetPatchManager(&manager);
    module->SetParent(&container);
    Watcher watcher;
    module->AddWatcher(&watcher);
    parameter_vst* gain = module->ParameterAt(0);

    const int32_t cc7 = MakeControllerId(kControllerCC, 7);
    gain->WriteField(11, 0, &cc7, 4);
    EXPECT_EQ(gain->GetControllerId(), cc7);
    const int32_t edit = 1;
    gain->WriteField(4, 0, &edit, 4);
    ASSERT_EQ(host.dialogs.size(), 1u);
    EXPECT_EQ(host.dialogs[0].first, static_cast<IGuiHost*>(module.get()));
    EXPECT_EQ(host.dialogs[0].second, gain);
    EXPECT_EQ(gain->GetControllerId(), cc7);
    const int32_t clear = 2;
    gain->WriteField(4, 0, &clear, 4);
    EXPECT_EQ(gain->GetControllerId(), -1);
    const float value = 0.25f;
    gain->WriteField(15, 0, &value, 4);
    EXPECT_EQ(module->Host().GetParameter(0), 0.25f);

    std::vector<int32_t> fields;
    for (const auto& seen : watcher.seen) {
        EXPECT_EQ(seen.handle, 0);
        fields.push_back(seen.field);
    }
    // The normalised value's write also tells the new display text first.
    EXPECT_EQ(fields, (std::vector<int32_t>{11, 4, 4, 0, 15}));
    EXPECT_EQ(watcher.seen[3].bytes, TextBytes(u"0.25"));
    EXPECT_EQ(watcher.seen[4].bytes, BytesOf(0.25f));
    module->RemoveWatcher(&watcher);
    module->SetParent(nullptr);
    container.SetPatchManager(nullptr);
}

// audioMasterAutomate on the GUI thread tells the watchers the normalised
// value and the display text; from another thread it waits for the refresh.
TEST(CtlVstPlugin, AutomationReachesTheWatchersOnTheGuiThread) {
    auto module = LoadedModule(WB_VST_CHUNKS_FIXTURE, "automate.dll");
    Watcher watcher;
    module->AddWatcher(&watcher);
    module->Host().SetParameter(0, 0.5f);
    module->Host().HostCallback(audioMasterAutomate, 0, 0, nullptr, 0.5f);
    ASSERT_EQ(watcher.seen.size(), 2u);
    EXPECT_EQ(watcher.seen[0].field, 15);
    EXPECT_EQ(watcher.seen[0].voice, -1);
    EXPECT_EQ(watcher.seen[1].field, 0);
    CString display;
    ValueFromRaw(display, watcher.seen[1].bytes.data(), static_cast<int32_t>(watcher.seen[1].bytes.size()));
    EXPECT_EQ(display, CString(u"0.50"));
    module->Host().HostCallback(audioMasterAutomate, 3, 0, nullptr, 0.5f); // no parameter object
    module->Host().HostCallback(audioMasterAutomate, 99, 0, nullptr, 0.5f);
    EXPECT_EQ(watcher.seen.size(), 2u);

    std::thread([&] { module->Host().HostCallback(audioMasterAutomate, 1, 0, nullptr, 0.3f); }).join();
    EXPECT_EQ(watcher.seen.size(), 2u);
    EXPECT_TRUE(module->TakePendingGuiWork());
    module->Refresh();
    ASSERT_EQ(watcher.seen.size(), 4u);
    EXPECT_EQ(watcher.seen[2].handle, 1);
    module->RemoveWatcher(&watcher);
}

// The audio plugs follow the channel counts in both directions; the DSP
// object the module makes gets the module's plug-in and its plugs in the
// engine's order; a module without a plug-in is disabled and makes none.
TEST(CtlVstPlugin, ChannelPlugsAndTheDspObject) {
    auto module = LoadedModule(WB_VST_CHUNKS_FIXTURE, "channels.dll");
    module->SetChannelPlugCount(0, 3);
    module->SetChannelPlugCount(1, 0);
    EXPECT_EQ(CountPlugs(*module, u"Signal in"), 3);
    EXPECT_EQ(CountPlugs(*module, u"Signal Out"), 0);
    module->SetChannelPlugCount(0, 2);
    module->SetChannelPlugCount(1, 2);
    EXPECT_EQ(CountPlugs(*module, u"Signal in"), 2);
    EXPECT_EQ(CountPlugs(*module, u"Signal Out"), 2);

    ug_base* dsp = module->CreateDspObject();
    auto* vst = dynamic_cast<ug_vst_plugin*>(dsp);
    ASSERT_NE(vst, nullptr);
    EXPECT_EQ(vst->GetHost(), &module->Host());
    ASSERT_EQ(dsp->GetPlugCount(), 11);
    for (int i = 3; i < 7; ++i) {
        EXPECT_EQ(dsp->GetPlug(i)->GetDatatype(), DT_AUDIO) << i;
        EXPECT_EQ(dsp->GetPlug(i)->GetDirection(), i < 5 ? 0 : 1) << i;
    }
    module->ReleaseDspObject();
    delete dsp;

    TestVstModule empty;
    EXPECT_TRUE(empty.IsDisabled());
    EXPECT_EQ(empty.CreateDspObject(), nullptr);
    EXPECT_TRUE(empty.PluginMenuEntries().empty());
    EXPECT_EQ(module->PluginMenuEntries().size(), 6u);
    // Without plug-in parameters the walk yields the five pseudo-parameters.
    IGuiHostParameterIterator* it = nullptr;
    empty.CreateParameterIterator(0, it);
    std::vector<int32_t> handles;
    bool done = false;
    for (it->First(), it->IsDone(done); !done; it->Next(), it->IsDone(done)) {
        IGuiHostParameter* parameter = nullptr;
        it->CurrentItem(parameter);
        int32_t handle = -1;
        parameter->GetHandle(handle);
        handles.push_back(handle);
    }
    it->Release();
    EXPECT_EQ(handles, (std::vector<int32_t>{10000, 10001, 10002, 10003, 10004}));
}
