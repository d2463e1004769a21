/*
 * Keeps one map from type id to Module_Info and leads the ways of declaring a type into it: whole
 * entries and plug-in types go in when their id is free, static tables and GUI callbacks fill the
 * entry that FindOrCreate gives, and a project's module list is adopted from its archive. The
 * first entry of an id stays; later ones are dropped or, when they came from a project, set aside
 * as archive duplicates. Those live until DeleteArchiveDuplicates unless KeepArchiveDuplicate
 * moves them away first. ScanFolder walks a folder tree and hands files to RegisterPluginFile,
 * which opens module libraries to find their types.
 */
#include "catalogue/module_registry.h"

#include <algorithm>
#include <filesystem>

#include "catalogue/module_info_plugin.h"
#include "catalogue/plugin_folder.h"
#include "types/conversions.h"
#include "engine/ulookup.h"
#include "platform/classlib/carchive.h"
#include "platform/win/dynamic_library.h"
#include "platform/win/file_system.h"
#include "platform/win/message_box.h"
#include "platform/threads/thread_role.h"

namespace {

// Must give the same bytes that FindOrCreate and IsRegistered use directly as key; otherwise the
// two halves of one type would land in separate entries.
std::string KeyOf(const CString& typeId) { return typeId.ToCp1252(); }

void ShowText(const CString& text) { ShowMessageBox(text.View()); }

} // namespace

ModuleRegistry& ModuleRegistry::Instance() {
    WB_GUI_THREAD();
    static ModuleRegistry registry;
    return registry;
}

// Defined here because the header only declares LookupTable, and deleting the adopted tables needs
// the full type.
ModuleRegistry::ModuleRegistry() = default;
ModuleRegistry::~ModuleRegistry() = default;

bool ModuleRegistry::RegisterModule(Module_Info* entry) {
    // Owned from the first line on, so that each early return deletes the entry. It is moved out
    // only after a successful insertion, which means that a duplicate is deleted on return too.
    std::unique_ptr<Module_Info> owned(entry);
    if (!owned)
        return false;
    const CString typeId = owned->GetTypeId();
    if (typeId.IsEmpty())
        return false;
    const auto [it, inserted] = types_.try_emplace(KeyOf(typeId), nullptr);
    if (inserted) {
        it->second = std::move(owned);
        return true;
    }
    CString text;
    text.Format(u"RegisterModule Error. Module found twice. %s", typeId);
    ShowText(text);
    return true;
}

Module_Info* ModuleRegistry::Find(const CString& typeId) const {
    const auto it = types_.find(KeyOf(typeId));
    return it == types_.end() ? nullptr : it->second.get();
}

Module_Info* ModuleRegistry::FindOrCreate(const char* typeId) {
    const std::string key = typeId ? typeId : "";
    // The subscript makes a null slot for a new id. It has to be filled at once, since
    // ClearUsedFlags uses the entries without a null test.
    auto& slot = types_[key];
    if (!slot)
        slot = std::make_unique<Module_Info>(CString::FromCp1252(key));
    return slot.get();
}

bool ModuleRegistry::IsRegistered(const char* typeId) const { return types_.count(typeId ? typeId : "") != 0; }

CUG* ModuleRegistry::CreateDocumentObject(const CString& typeId) const {
    Module_Info* entry = Find(typeId);
    return entry ? entry->CreateDocumentObject() : nullptr;
}

ug_base* ModuleRegistry::CreateDspObject(const CString& typeId, Module_Info** type) const {
    Module_Info* entry = Find(typeId);
    if (type)
        *type = entry;
    return entry && entry->GetDspFactory() ? entry->GetDspFactory()() : nullptr;
}

bool ModuleRegistry::RegisterGuiModule(GuiModuleInfoCallback info, GuiPinCallback pins, GuiFactory guiFactory) {
    GuiModuleInfoRecord record{};
    info(&record);
    FindOrCreate(record.typeId)->DescribeGuiFromCallbacks(record, pins, guiFactory);
    return true;
}

bool ModuleRegistry::RegisterStaticDspModule(const StaticModuleRecord* record) {
    FindOrCreate(record->typeId)->DescribeFromTable(*record);
    return true;
}

bool ModuleRegistry::RegisterStaticModuleNoGui(const StaticModuleRecordNoGui* record) {
    FindOrCreate(record->typeId)->DescribeFromTableNoGui(*record);
    return true;
}

void ModuleRegistry::InitFileTypes(const CString&) {
    static constexpr const char16_t* kRows[][2] = {
        {u"*", u"default"},           {u"wav", u"Wave Files"},  {u"wb1", u"Wirebloom Files"}, {u"mid", u"MIDI Files"},
        {u"sf2", u"SoundFont Files"}, {u"dll", u"Plugin"},      {u"fxb", u"VST Bank"},        {u"fxp", u"VST Inst"},
        {u"bmp", u"Image Files"},     {u"png", u"Image Files"}, {u"*", u"Embeddable Files"},
    };
    const CString folder = GetPluginDataFolder();
    // A second call replaces the rows instead of adding to them. The "default" row must stay
    // first: FileTypeForExtension takes the folder of new rows from it, and a search for "*" ends
    // there and not at the last row.
    fileTypes_.clear();
    for (const auto& row : kRows)
        fileTypes_.push_back({row[0], row[1], folder});
}

// The reference points into a vector, so it holds only until another row is added or InitFileTypes
// runs again. An unknown "ogg" gets the description "ogg Files".
FileTypeRow& ModuleRegistry::FileTypeForExtension(const CString& extension) {
    for (FileTypeRow& row : fileTypes_) {
        if (row.extension.CompareNoCase(extension.View()) == 0)
            return row;
    }
    const CString folder = fileTypes_.empty() ? CString() : fileTypes_.front().folder;
    fileTypes_.push_back({extension, extension + u" Files", folder});
    return fileTypes_.back();
}

void ModuleRegistry::RegisterPluginFile(const CString& folder, const CString& fileName, const CString& fullPath) {
    const CString extension = GetFileExtension(fileName);
    if (extension == u"wb1" || extension == u"dll") {
        // With an empty folder the stored text begins with the backslash, as in "\song.wb1".
        foundFiles_.push_back(folder + u'\\' + fileName);
        return;
    }
    if (extension != u"wbp" && extension != u"wbm")
        return;

    DynamicLibrary library;
    if (!library.Open(fullPath.ToUtf8())) {
        // Projects made on Windows carry Windows libraries: say why the file
        // is skipped rather than failing silently.
        CString text;
        text.Format(u"Can't load WB Plugin:%s. File: %s.", CString::FromUtf8(library.ErrorText()), fullPath);
        ShowText(text);
        return;
    }
    if (library.Symbol("MP_GetFactory"))
        return; // newer-SDK types reach the catalogue through the project's module list

    const CString baseName = RemoveFileExtension(fileName);
    auto getProperties = reinterpret_cast<GetModulePropertiesFunction>(library.Symbol("getModuleProperties"));
    if (getProperties) {
        // The library is asked with rising indices until it answers 0. One with two modules
        // answers for 0 and 1, gives types with these module indices, and ends the loop at 2. The
        // record only serves the question; the type gets the path and the index, not the record or
        // this library handle.
        for (std::int32_t index = 0;; ++index) {
            Sdk2PropertiesRecord record{};
            if (getProperties(index, &record) == 0)
                break;
            InsertPluginType(std::make_unique<Module_Info_Plugin>(fullPath, baseName, folder, 0x100, CString(), index),
                             fullPath);
        }
    } else {
        // There is no list to walk here, so the library gets a single type, whose module index is
        // the number of catalogue entries at this moment.
        const auto index = static_cast<std::int32_t>(types_.size());
        InsertPluginType(std::make_unique<Module_Info_Plugin>(fullPath, baseName, folder, 0x100, CString(), index),
                         fullPath);
    }
}

// The first type with an id stays and the new one is deleted on return. The same file met again,
// as in a second scan, is passed over without a message, and so is an id held by a type that is no
// plug-in.
void ModuleRegistry::InsertPluginType(std::unique_ptr<Module_Info> entry, const CString& fullPath) {
    const auto [it, inserted] = types_.try_emplace(KeyOf(entry->GetTypeId()), nullptr);
    if (inserted) {
        it->second = std::move(entry);
        return;
    }
    const auto* present = dynamic_cast<const Module_Info_Plugin*>(it->second.get());
    if (present && present->GetFilePath() != fullPath) {
        CString text;
        text.Format(u"Module FOUND TWICE!, only one loaded\n%s\n%s", fullPath, present->GetFilePath());
        ShowText(text);
    }
}

void ModuleRegistry::ScanFolder(const CString& folder, const CString& extensions, const CString& relativeFolder) {
    namespace fs = std::filesystem;
    // The error-code forms make a folder that is missing or can't be opened end the loop before
    // its first pass, without an exception.
    std::error_code error;
    fs::directory_iterator it(ToNativePath(folder.ToUtf8()), error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const CString name = CString::FromUtf8(it->path().filename().string());
        const CString path = CString::FromUtf8(it->path().string());
        if (it->is_directory(error)) {
            // Grows along with the recursion: eq.wbp in the subfolder fx is registered with folder
            // "fx", while the full path is used for loading.
            const CString relative = relativeFolder.IsEmpty() ? name : relativeFolder + u'\\' + name;
            ScanFolder(path, extensions, relative);
        } else if (extensions.Find(GetFileExtension(name).View()) >= 0) {
            RegisterPluginFile(relativeFolder, name, path);
        }
    }
}

void ModuleRegistry::RemoveFoundFiles(const CString& extension) {
    // At most three characters are compared, so a longer text matches no file.
    std::erase_if(foundFiles_, [&](const CString& file) { return file.Right(3) == extension; });
}

void ModuleRegistry::ClearUsedFlags() {
    for (auto& [key, entry] : types_)
        entry->SetUsed(false);
}

// The list has to be adopted first: whatever is still unclaimed afterwards is a type that the list
// did not name.
void ModuleRegistry::LoadModuleList(CArchive& ar) {
    for (;;) {
        Module_Info* entry = nullptr;
        ar >> entry;
        if (!entry)
            break;
        AdoptListedType(ar, entry);
    }
    // A type that a module read but the list leaves out joins the archive
    // duplicates (it never becomes a catalogue entry): the module still uses
    // it until its type is reloaded.
    for (CObject* object : ar.UnclaimedObjects(RUNTIME_CLASS(Module_Info))) {
        archiveDuplicates_.emplace_back(static_cast<Module_Info*>(object));
        ar.Claim(object);
    }
}

// A type whose id is taken is kept rather than deleted, because modules read from the same archive
// may already point to it.
void ModuleRegistry::AdoptListedType(CArchive& ar, Module_Info* entry) {
    const auto [it, inserted] = types_.try_emplace(KeyOf(entry->GetTypeId()), nullptr);
    if (inserted) {
        entry->SetCatalogueEntry(true);
        it->second.reset(entry);
        ar.Claim(entry);
        return;
    }
    // The list may name one object twice (a back reference): the registered
    // entry itself, or a duplicate already taken, must not be owned twice.
    if (it->second.get() == entry)
        return;
    const bool known = std::any_of(archiveDuplicates_.begin(), archiveDuplicates_.end(),
                                   [entry](const auto& duplicate) { return duplicate.get() == entry; });
    if (!known)
        archiveDuplicates_.emplace_back(entry);
    ar.Claim(entry);
}

// Modules that still point to a duplicate must have been given another type, or have passed it to
// KeepArchiveDuplicate, before this call.
void ModuleRegistry::DeleteArchiveDuplicates() { archiveDuplicates_.clear(); }

bool ModuleRegistry::KeepArchiveDuplicate(Module_Info* entry) {
    const auto it = std::find_if(archiveDuplicates_.begin(), archiveDuplicates_.end(),
                                 [entry](const auto& duplicate) { return duplicate.get() == entry; });
    if (it == archiveDuplicates_.end())
        return false;
    // Only the ownership moves; the object keeps its address, so pointers to it stay valid.
    keptDuplicates_.push_back(std::move(*it));
    archiveDuplicates_.erase(it);
    return true;
}

// Null is ignored. A table may be handed over only once, since a second call would make a second
// owner.
void ModuleRegistry::AdoptLookupTable(LookupTable* table) {
    if (table)
        adoptedTables_.emplace_back(table);
}

void ModuleRegistry::AdoptIntoInstance(LookupTable* table) { Instance().AdoptLookupTable(table); }
