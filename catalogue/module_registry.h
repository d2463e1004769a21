// ModuleRegistry: the process-wide catalogue of module types, by type id
// (exact, case-sensitive match of the id's Windows-1252 form). It also keeps
// the file-type table of the file dialogs, the project and library files it
// was shown, and lookup tables handed over for safe keeping until process exit.
//
// Built while the library loads and changed afterwards only on the GUI thread
// (the host creates instances one at a time under the shell's construction
// lock); no lock is taken. The audio thread never touches it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/module_info.h"
#include "catalogue/module_records.h"
#include "platform/classlib/cstring.h"

class CArchive;
class LookupTable;

// One row of the file-type table: extension (without the dot), description,
// folder.
struct FileTypeRow {
    CString extension;
    CString description;
    CString folder;
};

class ModuleRegistry {
public:
    // [gui] (or the thread that loads the library) The process-wide registry,
    // created on first call and destroyed at process exit.
    static ModuleRegistry& Instance();

    // A registry of its own (tests); the process-wide one is Instance().
    ModuleRegistry();
    ~ModuleRegistry();
    ModuleRegistry(const ModuleRegistry&) = delete;
    ModuleRegistry& operator=(const ModuleRegistry&) = delete;

    // Takes a complete entry. An empty id drops it and answers false; an id
    // already present shows "RegisterModule Error. Module found twice. %s",
    // drops the new entry and answers true.
    bool RegisterModule(Module_Info* entry);
    Module_Info* Find(const CString& typeId) const;
    // The entry of the id, or a new placeholder that registrations then fill,
    // so that the GUI and DSP halves of one type merge.
    Module_Info* FindOrCreate(const char* typeId);
    bool IsRegistered(const char* typeId) const;
    // Null for an id that is not registered or has no document factory.
    CUG* CreateDocumentObject(const CString& typeId) const;
    // A new DSP module of the type; null for an id that is not registered or
    // has no DSP factory, or when the factory makes none. `type`, when given,
    // receives the entry found (null for an id that is not registered).
    ug_base* CreateDspObject(const CString& typeId, Module_Info** type = nullptr) const;

    // The registration forms B, C and D; each answers true.
    bool RegisterGuiModule(GuiModuleInfoCallback info, GuiPinCallback pins, GuiFactory guiFactory);
    bool RegisterStaticDspModule(const StaticModuleRecord* record);
    bool RegisterStaticModuleNoGui(const StaticModuleRecordNoGui* record);

    // The file-type table becomes its eleven rows, each with the plug-in data
    // folder. The plug-in folder is not used.
    void InitFileTypes(const CString& pluginFolder);
    // The first row whose extension equals the given one ignoring case; a new
    // row "<ext> Files" with the default row's folder when none does. The
    // file dialog keeps the folder last chosen in the row.
    FileTypeRow& FileTypeForExtension(const CString& extension);
    const std::vector<FileTypeRow>& FileTypes() const { return fileTypes_; }

    // A project ("wb1") or library ("dll") file is remembered; a module plug-in
    // library ("wbp", "wbm") registers its module types. A file that does not
    // load is reported and skipped.
    void RegisterPluginFile(const CString& folder, const CString& fileName, const CString& fullPath);
    // Registers every file below the folder whose lower-case extension occurs
    // in the extension list text.
    void ScanFolder(const CString& folder, const CString& extensions, const CString& relativeFolder);
    // Forgets every found file whose last three characters equal the text.
    void RemoveFoundFiles(const CString& extension);
    // Folder, backslash and file name of every project and library file shown.
    const std::vector<CString>& FoundFiles() const { return foundFiles_; }
    void ClearUsedFlags();

    bool IsInitialised() const { return initialised_; }
    void SetInitialised() { initialised_ = true; }

    // Reads the project's module list (references to Module_Info objects up to
    // a null one). A new id becomes a catalogue entry; an entry whose id is
    // present joins the archive duplicates and never replaces the registered one.
    // Every type is claimed in the archive; a type read by a module but
    // left out of the list joins the archive duplicates.
    void LoadModuleList(CArchive& ar);
    // Deletes every archive duplicate.
    void DeleteArchiveDuplicates();
    const std::vector<std::unique_ptr<Module_Info>>& ArchiveDuplicates() const { return archiveDuplicates_; }
    // Keeps a duplicate alive until the registry is destroyed (a document that
    // still refers to it and found no registered replacement); false when the
    // entry is not an archive duplicate.
    bool KeepArchiveDuplicate(Module_Info* entry);

    // [gui] Takes over a shared lookup table that must outlive the application;
    // it is deleted with the registry, at process exit.
    void AdoptLookupTable(LookupTable* table);
    // Static form of AdoptLookupTable for the process-wide registry, as the
    // application's table registry takes it.
    static void AdoptIntoInstance(LookupTable* table);

    // Every entry, by the Windows-1252 form of its id.
    const std::map<std::string, std::unique_ptr<Module_Info>>& Types() const { return types_; }

private:
    // One type of the module list: a catalogue entry or an archive duplicate.
    void AdoptListedType(CArchive& ar, Module_Info* entry);
    // Inserts a plug-in type made from a module library; duplicates are
    // reported when another file declared the id.
    void InsertPluginType(std::unique_ptr<Module_Info> entry, const CString& fullPath);

    std::vector<CString> foundFiles_;
    bool initialised_ = false;
    std::vector<FileTypeRow> fileTypes_;
    std::map<std::string, std::unique_ptr<Module_Info>> types_;
    std::vector<std::unique_ptr<Module_Info>> archiveDuplicates_;
    std::vector<std::unique_ptr<Module_Info>> keptDuplicates_;
    std::vector<std::unique_ptr<LookupTable>> adoptedTables_;
};
