// CUG_with_patches: the document module of every module that owns a bank of
// programs (containers, hosted plug-ins). It declares the program operations
// for the subclasses to fill and implements, once for all of them, the
// program commands and the program ("fxp") and bank ("fxb") files, whose body
// is the module's chunk.
//
// Files are written whole to a temporary file beside the target and renamed
// into place, so a failed or refused save never damages an existing file.
// A file whose header states more bytes than it holds is refused before
// anything of the module changes.
//
// [gui]
#pragma once

#include <cstdint>

#include "core/cug.h"

class CFile;
class CUG_with_patches;

// What the program commands need of the application: its file dialog and
// the completion of a file name. The plug-in's document implements it;
// without it, dialogs count as cancelled and names only gain their extension.
class ProgramFileHost {
public:
    virtual ~ProgramFileHost() = default;
    // 1 when the user confirmed a file (the path then holds it).
    virtual int BrowseForFile(bool open, const CString& extension, CString& path) = 0;
    // "." and the default extension added when the name has none, the data
    // folder put in front of a relative name.
    virtual CString ResolveFilePath(const CString& name, const CString& defaultExtension) = 0;
    // The "Patch Copy" dialog over the module's programs, modal.
    virtual void OpenPatchCopyDialog(CUG_with_patches* /*module*/) {}
};

class CUG_with_patches : public CUG {
    DECLARE_SERIAL(CUG_with_patches)
public:
    // Menu commands of the program operations.
    static constexpr int32_t kCommandLoadBank = 34909;
    static constexpr int32_t kCommandSaveBank = 34910;
    static constexpr int32_t kCommandLoadProgram = 34911;
    static constexpr int32_t kCommandSaveProgram = 34912;
    static constexpr int32_t kCommandFirstProgram = 34928;
    static constexpr int32_t kCommandLastProgram = 35055;
    // The product's own four-character code: files carrying it load anywhere.
    static constexpr int32_t kProductFxId = 0x57626C6D;  // 'Wblm'
    static constexpr int32_t kAnyFxId = 0x20202020;      // four spaces
    static constexpr int32_t kChunkMagic = 0x43636E4B;   // 'CcnK'
    static constexpr int32_t kProgramMagic = 0x46504368; // 'FPCh'
    static constexpr int32_t kBankMagic = 0x46424368;    // 'FBCh'
    static constexpr int kHeaderBytes = 60;
    static constexpr int kBankHeaderBytes = 160;
    static constexpr int kProgramNameChars = 19;
    static constexpr int kProgramNameField = 28;

    CUG_with_patches() = default;
    explicit CUG_with_patches(Module_Info* type) : CUG(type) {}
    // Frees the patch buffer.
    ~CUG_with_patches() override;

    void OnCommand(int32_t id) override;

    // Program operations; the defaults are those of a module without programs.
    virtual void OnProgramsChanged() {}
    virtual bool UsesStandardPatchFiles() { return true; }
    virtual void ReportToDocument();
    virtual void CopyCurrentProgram(int32_t /*first*/, int32_t /*last*/) {}
    virtual void WritePatchFileOwn(bool /*program*/, const CString& /*path*/) {}
    virtual void ReadPatchFileOwn(bool /*program*/, const CString& /*path*/) {}
    virtual int32_t GetFxId() { return 0; }
    virtual int32_t GetFxVersion() { return 0; }
    virtual int32_t GetCurrentProgram() { return 0; }
    virtual void SetCurrentProgram(int32_t /*program*/) {}
    virtual void SetCurrentProgramName(const CString& /*name*/) {}
    virtual CString GetCurrentProgramName() { return CString(); }
    virtual CString GetProgramName(int32_t /*program*/) { return CString(); }
    virtual int32_t GetProgramCount() { return 128; }
    // The chunk of the current program (program true) or of the bank; the
    // bytes stay owned by the module. 0: nothing to save.
    virtual int32_t WriteChunk(uint8_t** data, bool /*program*/) {
        *data = nullptr;
        return 0;
    }
    // Reads a chunk; the program a bank chunk names as current, else -1
    // (a chunk of one program, or written before banks named it).
    virtual int32_t ReadChunk(const uint8_t* /*data*/, int32_t /*size*/, bool /*program*/) { return -1; }
    virtual int32_t GetEditorKind() { return 128; }
    // The program dialog ("Patch Copy"), run by the application's file host.
    virtual void OpenProgramDialog();

    // Observers get code 28.
    void NotifyProgramsChanged();
    // "name0,name1,...," for programs 0 to GetProgramCount() - 1.
    CString GetProgramListText();
    // Patch commands 1 copy, 2 load program, 3 save program, 4 load bank, 5 save bank.
    void OnProgramMenu(int32_t choice);
    void LoadPatchFile(bool program, const CString& path);
    void SavePatchFile(bool program, const CString& path);
    // Asks for a path when none is given and completes it; true when the
    // user cancelled.
    bool ChoosePatchFilePath(const CString& extension, bool reading, CString& path);
    // ChoosePatchFilePath, then opens the file (reading: read-only; writing:
    // created). True when cancelled or the open failed (the failure is shown).
    bool OpenPatchFile(CFile& file, const CString& extension, bool reading, CString& path);
    // Zeroes `count` bytes and fills the fixed header words (host order).
    void FillFxHeader(uint8_t* header, int count, int32_t fxMagic);
    void ReadFxFile(bool program, const CString& path);
    void WriteFxFile(bool program, const CString& path);

protected:
    // The application's file services, null when none.
    virtual ProgramFileHost* GetProgramFileHost();
    // The last chunk handed out for saving (freed before the next one).
    uint8_t* patchBuffer_ = nullptr;

private:
    bool AcceptsFxId(int32_t fileFxId);
    // Shows "This file not compatible - " and the id's four characters.
    static void ShowNotCompatible(int32_t fileFxId);
};
