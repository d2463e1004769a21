/*
 * Runs the program commands of a module and moves its programs to and from fxp and fxb files. Menu
 * choices and command ids end in LoadPatchFile or SavePatchFile, which hand over to the shared
 * reader and writer here or to the module's own, as UsesStandardPatchFiles decides. The shared
 * pair handles only the big-endian headers; the body is whatever WriteChunk supplies and ReadChunk
 * accepts. Dialogs come from the document when it implements ProgramFileHost.
 */
#include "core/cug_programs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "types/conversions.h"
#include "core/cwirebloomdocbase.h"
#include "platform/classlib/cexception.h"
#include "platform/classlib/cfile.h"
#include "platform/win/message_box.h"

IMPLEMENT_SERIAL(CUG_with_patches, CUG, 1)

namespace {
constexpr int32_t kProgramsChangedCode = 28;
constexpr int kSwappedWords = 7;
constexpr int kChunkSizeOffset = 56;
constexpr int kBankGap = 40;

// Headers are plain byte arrays, so words are copied with memcpy and need no alignment.
void PutWord(uint8_t* at, int32_t value) { std::memcpy(at, &value, 4); }

int32_t GetWord(const uint8_t* at) {
    int32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

// Reverses the four bytes: 0x43636E4B becomes 0x4B6E6343. Applying it twice restores the value, so
// reading and writing share it.
uint32_t SwapWord(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }

// The header's first seven words and the chunk-size word change byte order
// (big-endian in the file, host order in memory).
void SwapHeader(uint8_t* header) {
    // Covers bytes 0 to 27. The program name starts at byte 28 and is text, so it must keep its
    // byte order.
    for (int i = 0; i < kSwappedWords; ++i)
        PutWord(header + 4 * i, static_cast<int32_t>(SwapWord(static_cast<uint32_t>(GetWord(header + 4 * i)))));
    PutWord(header + kChunkSizeOffset,
            static_cast<int32_t>(SwapWord(static_cast<uint32_t>(GetWord(header + kChunkSizeOffset)))));
}

void ShowOpenFailure(int osError) {
    std::string reason = std::strerror(osError);
    if (reason.size() > 1024)
        reason.resize(1024);
    CString text(u"Couldn't open file: ");
    text += CString::FromUtf8(reason);
    ShowMessageBox(text.View(), MB_OK | MB_ICONWARNING);
}

// Removes the temporary file of a save that did not complete.
struct TempFileGuard {
    std::string path;
    bool keep = false;
    ~TempFileGuard() {
        if (!keep && !path.empty())
            std::remove(path.c_str());
    }
};
} // namespace

// The buffer is released with free, so a subclass must fill patchBuffer_ from malloc or realloc,
// never from new.
CUG_with_patches::~CUG_with_patches() { std::free(patchBuffer_); }

// Null without a document, or when the document does not implement the interface; callers have to
// test for it.
ProgramFileHost* CUG_with_patches::GetProgramFileHost() { return dynamic_cast<ProgramFileHost*>(GetDocument()); }

void CUG_with_patches::ReportToDocument() {
    if (CWirebloomDocBase* doc = GetDocument())
        doc->OpenView(this, 128, GetTitle(), GetEditorKind());
}

void CUG_with_patches::OpenProgramDialog() {
    if (ProgramFileHost* host = GetProgramFileHost())
        host->OpenPatchCopyDialog(this);
}

void CUG_with_patches::NotifyProgramsChanged() { Notify(kProgramsChangedCode, nullptr); }

CString CUG_with_patches::GetProgramListText() {
    CString text;
    const int32_t count = GetProgramCount();
    for (int32_t i = 0; i < count; ++i) {
        text += GetProgramName(i);
        text += u",";
    }
    return text;
}

void CUG_with_patches::OnCommand(int32_t id) {
    switch (id) {
    case kCommandLoadBank: LoadPatchFile(false, CString()); return;
    case kCommandSaveBank: SavePatchFile(false, CString()); return;
    case kCommandLoadProgram: LoadPatchFile(true, CString()); return;
    case kCommandSaveProgram: SavePatchFile(true, CString()); return;
    default: break;
    }
    // The range holds 128 ids, for programs 0 to 127: id 34930 selects program 2.
    if (id >= kCommandFirstProgram && id <= kCommandLastProgram) {
        SetCurrentProgram(id - kCommandFirstProgram);
        return;
    }
    CUG::OnCommand(id);
}

void CUG_with_patches::OnProgramMenu(int32_t choice) {
    ProgramFileHost* host = GetProgramFileHost();
    switch (choice) {
    case 1: OpenProgramDialog(); break;
    case 2: LoadPatchFile(true, CString()); break;
    case 3: {
        // The save choices suggest a file name, such as "Title - Program", and so browse here. The
        // confirmed path is passed on non-empty, which keeps ChoosePatchFilePath from asking a
        // second time. The load choices pass an empty path and leave the asking to it.
        CString path = GetTitle() + u" - " + GetProgramName(GetCurrentProgram());
        if (host && host->BrowseForFile(false, CString(u"fxp"), path) == 1)
            SavePatchFile(true, path);
        break;
    }
    case 4: LoadPatchFile(false, CString()); break;
    case 5: {
        CString path = GetTitle();
        if (host && host->BrowseForFile(false, CString(u"fxb"), path) == 1)
            SavePatchFile(false, path);
        break;
    }
    default: break;
    }
}

void CUG_with_patches::LoadPatchFile(bool program, const CString& path) {
    if (UsesStandardPatchFiles())
        ReadFxFile(program, path);
    else
        ReadPatchFileOwn(program, path);
    // Neither reader returns a result, so this call also follows a cancelled or refused load.
    OnProgramsChanged();
}

void CUG_with_patches::SavePatchFile(bool program, const CString& path) {
    if (UsesStandardPatchFiles())
        WriteFxFile(program, path);
    else
        WritePatchFileOwn(program, path);
}

bool CUG_with_patches::ChoosePatchFilePath(const CString& extension, bool reading, CString& path) {
    ProgramFileHost* host = GetProgramFileHost();
    if (path.IsEmpty()) {
        // Without a host there is nobody to ask, so an empty path counts as cancelled.
        if (host == nullptr || host->BrowseForFile(reading, extension, path) != 1)
            return true;
    }
    if (host) {
        // Without a host, "Lead" becomes "Lead.fxp", while a name that already has an extension
        // stays as it is.
        path = host->ResolveFilePath(path, extension);
    } else if (GetFileExtension(path).IsEmpty()) {
        path += u".";
        path += extension;
    }
    return false;
}

bool CUG_with_patches::OpenPatchFile(CFile& file, const CString& extension, bool reading, CString& path) {
    if (ChoosePatchFilePath(extension, reading, path))
        return true;
    const UINT flags =
        reading ? (CFile::modeRead | CFile::typeBinary) : (CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
    CFileException error;
    if (!file.Open(path, flags, &error)) {
        ShowOpenFailure(error.m_lOsError);
        return true;
    }
    return false;
}

void CUG_with_patches::FillFxHeader(uint8_t* header, int count, int32_t fxMagic) {
    // The zero fill also sets the word at offset 4, which nothing here fills later, and pads the
    // name field. The count must cover at least the 28 bytes written below.
    std::memset(header, 0, static_cast<size_t>(count));
    PutWord(header + 0, kChunkMagic);
    PutWord(header + 8, fxMagic);
    PutWord(header + 12, 1);
    PutWord(header + 16, GetFxId());
    PutWord(header + 20, GetFxVersion());
    PutWord(header + 24, 1);
}

void CUG_with_patches::WriteFxFile(bool program, const CString& pathIn) {
    const int32_t fxMagic = program ? kProgramMagic : kBankMagic;
    const CString extension(program ? u"fxp" : u"fxb");
    CString path = pathIn;
    if (ChoosePatchFilePath(extension, false, path))
        return;

    uint8_t header[kHeaderBytes];
    FillFxHeader(header, kHeaderBytes, fxMagic);
    // The chunk is fetched before any file is created, so a module with nothing to save leaves the
    // disk untouched. The bytes belong to the module and are not freed here.
    uint8_t* chunk = nullptr;
    const int32_t size = WriteChunk(&chunk, program);
    if (size <= 0 || chunk == nullptr) {
        // Nothing was created: an existing file keeps its contents.
        ShowMessageBox(u"Save Disabled by plugin", MB_OK);
        return;
    }
    if (program) {
        PutWord(header + kChunkSizeOffset, size);
        // At most 19 characters are copied, without the terminator; the zeroed header ends the
        // name. Bytes 28 to 46 are used at most, well short of the size word at 56.
        char name[kProgramNameChars + 1] = {};
        WideToCp1252(GetCurrentProgramName().View(), name, sizeof name);
        std::memcpy(header + kProgramNameField, name, std::strlen(name));
    } else {
        // Replaces the 1 from FillFxHeader; it must happen before SwapHeader, which converts this
        // word too.
        PutWord(header + 24, GetProgramCount());
    }
    SwapHeader(header);

    // The file is written whole under a temporary name beside the target,
    // then renamed over it.
    const std::string target = CFile::ToOsPath(path);
    // Declared before the CFile, so it is destroyed after it.
    TempFileGuard temp{target + ".tmp~"};
    CFile file;
    CFileException error;
    if (!file.Open(CString::FromUtf8(temp.path), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary, &error)) {
        // The open failed, so the guard has no file of this save to remove.
        temp.path.clear();
        ShowOpenFailure(error.m_lOsError);
        return;
    }
    try {
        file.Write(header, kHeaderBytes);
        if (!program) {
            uint8_t tail[kBankGap + kHeaderBytes] = {};
            // The bank's size word is the last of its 160 header bytes: 60 + 40 + 60 - 4 puts it
            // at offset 156. SwapHeader does not see this block, so the word is swapped by hand.
            PutWord(tail + kBankGap + kHeaderBytes - 4, static_cast<int32_t>(SwapWord(static_cast<uint32_t>(size))));
            file.Write(tail, sizeof tail);
        }
        file.Write(chunk, static_cast<UINT>(size));
        // Closing inside the try lets a failure at this point stop the save before the target is
        // replaced.
        file.Close();
    } catch (CFileException& e) {
        file.Abort();
        ShowOpenFailure(e.m_lOsError);
        return;
    }
    if (std::rename(temp.path.c_str(), target.c_str()) != 0) {
        ShowOpenFailure(errno);
        return;
    }
    temp.keep = true;
}

bool CUG_with_patches::AcceptsFxId(int32_t fileFxId) {
    const int32_t own = GetFxId();
    // A file passes with the module's own id, four spaces or the product id; a module whose own id
    // is the product id takes any file.
    return fileFxId == own || fileFxId == kAnyFxId || fileFxId == kProductFxId || own == kProductFxId;
}

void CUG_with_patches::ShowNotCompatible(int32_t fileFxId) {
    CString text(u"This file not compatible - ");
    // Takes the highest byte first, so 0x57626C6D shows as "Wblm".
    for (int shift = 24; shift >= 0; shift -= 8)
        text += static_cast<char16_t>(static_cast<uint8_t>(static_cast<uint32_t>(fileFxId) >> shift));
    ShowMessageBox(text.View(), MB_OK);
}

void CUG_with_patches::ReadFxFile(bool program, const CString& pathIn) {
    const CString extension(program ? u"fxp" : u"fxb");
    CString path = pathIn;
    CFile file;
    if (OpenPatchFile(file, extension, true, path))
        return;
    int32_t fileFxId = 0;
    try {
        const uint64_t length = file.GetLength();
        uint8_t header[kHeaderBytes] = {};
        const UINT got = file.Read(header, kHeaderBytes);
        SwapHeader(header);
        fileFxId = GetWord(header + 16);
        // Tested after the id is taken, so the message can show it; bytes missing from a short
        // file read as zero.
        if (got < kHeaderBytes) {
            ShowNotCompatible(fileFxId);
            return;
        }
        if (!AcceptsFxId(fileFxId)) {
            ShowNotCompatible(fileFxId);
            return;
        }
        uint32_t size = 0;
        CString name;
        if (program) {
            size = static_cast<uint32_t>(GetWord(header + kChunkSizeOffset));
            // The extra byte keeps the text terminated even when all 28 bytes of the field are
            // filled.
            char field[kProgramNameField + 1] = {};
            std::memcpy(field, header + kProgramNameField, kProgramNameField);
            name = Cp1252ToCString(field);
        } else {
            uint8_t gap[kBankGap];
            uint8_t block[kHeaderBytes] = {};
            if (file.Read(gap, kBankGap) < kBankGap || file.Read(block, kHeaderBytes) < kHeaderBytes) {
                ShowNotCompatible(fileFxId);
                return;
            }
            size = SwapWord(static_cast<uint32_t>(GetWord(block + kHeaderBytes - 4)));
        }
        // The stated chunk must lie inside the file.
        const uint64_t start = program ? kHeaderBytes : kBankHeaderBytes;
        // The reads above have proved that the file holds at least start bytes, so the unsigned
        // subtraction cannot wrap. In a bank of 1000 bytes, a chunk may state at most 840. The
        // second limit exists because ReadChunk takes a signed size.
        if (size > length - start || size > 0x7FFFFFFFu) {
            ShowNotCompatible(fileFxId);
            return;
        }
        auto chunk = std::make_unique<uint8_t[]>(size == 0 ? 1 : size);
        if (file.Read(chunk.get(), size) < size) {
            ShowNotCompatible(fileFxId);
            return;
        }
        // Only a program file carries its name in the header. Both changes to the module come
        // after the last size check.
        if (program)
            SetCurrentProgramName(name);
        ReadChunk(chunk.get(), static_cast<int32_t>(size), program);
        file.Close();
    } catch (CFileException& e) {
        file.Abort();
        ShowOpenFailure(e.m_lOsError);
    } catch (CArchiveException&) {
        // A chunk the module's reader cannot read.
        file.Abort();
        ShowNotCompatible(fileFxId);
    }
}
