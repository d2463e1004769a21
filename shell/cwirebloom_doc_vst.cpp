#include "shell/cwirebloom_doc_vst.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "catalogue/module_registry.h"
#include "core/ccontainer.h"
#include "core/document_versions.h"
#include "types/conversions.h"
#include "core/embedded_file.h"
#include "core/iplug.h"
#include "core/simple_modules.h"
#include "gui/skin_info.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cexception.h"
#include "platform/classlib/cfile.h"
#include "platform/win/message_box.h"
#include "platform/win/resources.h"
#include "parameters/container_patch_link.h"
#include "parameters/patch_manager.h"
#include "shell/cwirebloom_app.h"
#include "shell/wb_vst.h"

namespace {

CString ReadText(CArchive& ar) {
    CString text;
    ar >> text;
    return text;
}

int32_t ReadInt(CArchive& ar) {
    int value = 0;
    ar >> value;
    return value;
}

// The project's embedded files, in the class library's object-list format:
// a count, then the objects. Each is owned from the moment it is read.
std::vector<std::unique_ptr<imbedded_file>> ReadEmbeddedFiles(CArchive& ar) {
    std::vector<std::unique_ptr<imbedded_file>> files;
    const DWORD count = ar.ReadCount();
    for (DWORD i = 0; i < count; ++i) {
        CObject* object = ar.ReadOwnedObject(RUNTIME_CLASS(imbedded_file));
        if (object != nullptr)
            files.emplace_back(static_cast<imbedded_file*>(object));
    }
    return files;
}

// The library's file name without its folder and extension.
CString LibraryFileTitle(const std::string& libraryPath) {
    const CString path = CString::FromUtf8(libraryPath);
    const int slash = std::max(path.ReverseFind(u'/'), path.ReverseFind(u'\\'));
    return RemoveFileExtension(path.Mid(slash + 1));
}

// What the user is told when a load fails: a damaged project is named and
// called damaged around the error's text; a refusal is its text alone.
void ShowLoadError(const CString& sourceName, const LoadError& error) {
    CString text = error.Text();
    if (error.GetKind() == LoadError::Kind::damaged)
        text.Format(u"%s: The project data is damaged and cannot be loaded. (%s)", sourceName, error.Text());
    ShowMessageBox(text.View(), MessageBoxIconOf(error));
}

// Calls the archive's clean-up when the records being read end in an
// exception. Declared after the owners of what was read, it runs before
// they go, as CArchive::AbandonLoad must.
class AbandonOnUnwind {
public:
    explicit AbandonOnUnwind(CArchive& ar) : ar_(ar) {}
    ~AbandonOnUnwind() {
        if (std::uncaught_exceptions() > exceptions_)
            ar_.AbandonLoad();
    }
    AbandonOnUnwind(const AbandonOnUnwind&) = delete;
    AbandonOnUnwind& operator=(const AbandonOnUnwind&) = delete;

private:
    CArchive& ar_;
    int exceptions_ = std::uncaught_exceptions();
};

} // namespace

CWirebloomDocVST::CWirebloomDocVST(CWirebloomAppBase* application) : application_(application) {}

CWirebloomDocVST::~CWirebloomDocVST() { DeleteContents(); }

void CWirebloomDocVST::DeleteContents() {
    top_.reset();
    // A load that failed after registering handles leaves entries of objects
    // that are gone.
    HandleRegistry none;
    GetHandleRegistry().Swap(none);
}

void CWirebloomDocVST::SetTopContainer(std::unique_ptr<CContainer> container) {
    top_ = std::move(container);
    if (top_)
        top_->SetDocument(this);
}

bool CWirebloomDocVST::LoadEmbeddedProject(const std::string& libraryPath, bool mapped) {
    std::vector<uint8_t> bytes;
    const bool loaded = LoadProject(LibraryFileTitle(libraryPath), [&] {
        bytes = ReadPackedProject(libraryPath, mapped);
        UnscrambleResource(bytes.data(), bytes.size());
        return std::span<const uint8_t>(bytes);
    });
    return loaded && top_ != nullptr;
}

std::vector<uint8_t> CWirebloomDocVST::ReadPackedProject(const std::string& libraryPath, bool mapped) {
    std::vector<uint8_t> bytes;
    bool damaged = false;
    const MappedResource found =
        mapped ? LoadMappedResource(reinterpret_cast<const void*>(&CWirebloomDocVST::ReadPackedProject),
                                    kProjectResourceType, kProjectResourceId, bytes)
               : MappedResource::none;
    if (found == MappedResource::found)
        return bytes;
    if (found == MappedResource::damaged) {
        damaged = true;
    } else {
        // Read from the file: a library given by path, one packed before its
        // project had a segment of its own (only the trailer at the end of
        // the file), a bare library (which says so below), or a sandbox that
        // forbids copying the mapped pages.
        if (LoadLibraryResource(libraryPath, kProjectResourceType, kProjectResourceId, bytes))
            return bytes;
        damaged = LibraryHasDamagedResource(libraryPath);
    }
    const CString path = CString::FromUtf8(libraryPath);
    if (damaged) {
        // A project was packed and the file lost its end (or had it
        // overwritten): damaged, not missing.
        std::fprintf(stderr, "wirebloom: the project packed into %s is damaged; pack the project again with wbpack\n",
                     libraryPath.c_str());
        throw LoadError(LoadError::Kind::damaged,
                        u"the project packed into " + path + u" is cut short or overwritten at its end");
    }
    // The bare library reaches users who have not packed a project yet.
    std::fprintf(stderr,
                 "wirebloom: no project is packed into %s; make a plug-in with: "
                 "wbpack PROJECT.wb1 %s -o OUT.so\n",
                 libraryPath.c_str(), libraryPath.c_str());
    // The resource's place on Windows, a ".dat" file beside the library,
    // means nothing here: the library itself is where it was looked for.
    CString text;
    text.Format(u"%s: Can't find plugin resource data. (%s)", LibraryFileTitle(libraryPath), path);
    throw LoadError(LoadError::Kind::refused, text, LoadError::Icon::warning);
}

bool CWirebloomDocVST::LoadProjectBytes(const uint8_t* bytes, size_t size, const CString& sourceName) {
    return LoadProject(sourceName, [&] { return std::span<const uint8_t>(bytes, size); });
}

bool CWirebloomDocVST::LoadProject(const CString& sourceName, const std::function<std::span<const uint8_t>()>& image) {
    DeleteContents();
    std::optional<CMemFile> file;
    std::optional<CArchive> ar;
    try {
        const std::span<const uint8_t> bytes = image();
        file.emplace(bytes.data(), static_cast<UINT>(bytes.size()));
        ar.emplace(&*file, CArchive::load);
        ReadProject(*ar);
        ar->Close();
        return true;
    } catch (const LoadError& error) {
        ShowLoadError(sourceName, error);
    } catch (const std::bad_alloc&) {
        ShowLoadError(sourceName, LoadError(LoadError::Kind::damaged, u"out of memory"));
    }
    // A failed load: nothing of it stays, what its owners held nor what
    // nobody took.
    DeleteContents();
    ModuleRegistry::Instance().DeleteArchiveDuplicates();
    if (ar)
        ar->DeleteUnclaimedObjects();
    return false;
}

namespace {

// The first module whose type nothing in this library can make: no document,
// DSP or GUI factory registered it (a type the project's module list names
// but the catalogue lacks). Module plug-in types are not asked: their modules
// count as disabled while the type is not described.
const Module_Info* FindUnknownModuleType(const CContainer& container) {
    for (CDocOb* child : container.Children()) {
        if (auto* nested = dynamic_cast<CContainer*>(child)) {
            if (const Module_Info* unknown = FindUnknownModuleType(*nested))
                return unknown;
            continue;
        }
        auto* module = dynamic_cast<CUG*>(child);
        if (module == nullptr || dynamic_cast<CPlugin*>(child) != nullptr)
            continue;
        const Module_Info* type = module->GetType();
        if (type != nullptr && type->GetDocumentFactory() == nullptr && type->GetDspFactory() == nullptr &&
            type->GetGuiFactory() == nullptr)
            return type;
    }
    return nullptr;
}

} // namespace

void CWirebloomDocVST::ReadProject(CArchive& ar) {
    const int32_t v = ReadInt(ar);
    if (v > kCurrentDocumentVersion) {
        CString text;
        text.Format(
            u"Load Cancelled.  File created by a newer version of Wirebloom (V%.2f). See Wirebloom web "
            u"site for latest version.",
            v * 0.01);
        throw LoadError(LoadError::Kind::refused, text, LoadError::Icon::information);
    }
    // This thread's readers read at the project's version until the read ends.
    const DocumentVersionScope version(v);

    // Embedded files that nobody keeps live until the archive has been read
    // (a damaged record may still refer back to one, and is refused by kind),
    // and the tree. They are declared here so that a refusal reaches the
    // archive before they go: its objects first drop their links to each
    // other (see CArchive::AbandonLoad).
    std::vector<std::unique_ptr<imbedded_file>> unkeptFiles;
    std::unique_ptr<CContainer> top;
    {
        AbandonOnUnwind abandon(ar);
        if (v > DocVersion::kEmbeddedFiles)
            unkeptFiles = ReadEmbeddedFiles(ar);
        if (application_ != nullptr)
            unkeptFiles = application_->AdoptEmbeddedFiles(std::move(unkeptFiles));
        if (v > DocVersion::kProjectTitle && v < DocVersion::kProjectTitleDropped)
            ReadText(ar);
        if (v > DocVersion::kHeaderBlocks && v < DocVersion::kHeaderBlocksDropped) {
            uint8_t skipped[3 * 60];
            ar.ReadExact(skipped, sizeof skipped);
        }
        ReadText(ar);
        if (v >= DocVersion::kHeaderNumber)
            ReadInt(ar);
        if (v >= DocVersion::kThirdHeaderNumber)
            ReadInt(ar);
        if (v > DocVersion::kOldHeaderNumber && v < DocVersion::kOldHeaderNumberDropped)
            ReadInt(ar);
        if (v > DocVersion::kSecondHeaderNumber)
            ReadInt(ar);
        ReadSettings(ar, v);
        if (v > DocVersion::kRootContainerByte) {
            BYTE skipped = 0;
            ar >> skipped;
        }

        top.reset(static_cast<CContainer*>(ar.ReadOwnedObject(RUNTIME_CLASS(CContainer))));
        if (!top)
            throw CArchiveException(CArchiveException::genericException);
        // The root has no container around it: a wire its own plugs list has
        // no owner.
        for (IPlug* plug : top->Plugs()) {
            if (plug->GetWireCount() != 0)
                throw CArchiveException(CArchiveException::genericException);
        }
        top->CheckArchivedLinks(v);
        top->SetDocument(this);
        if (v > DocVersion::kTrailerText && v < DocVersion::kTrailerTextDropped)
            ReadText(ar);
        top->AttachTo(nullptr);
        if (v > DocVersion::kModuleTypesStored)
            ModuleRegistry::Instance().LoadModuleList(ar);
        // Every object the archive made has an owner now, or the records are
        // damaged (an object that no module, container or list took).
        if (!ar.UnclaimedObjects().empty())
            throw CArchiveException(CArchiveException::genericException);
    }

    top->ReloadType(v > DocVersion::kModuleTypesStored);
    if (const Module_Info* unknown = FindUnknownModuleType(*top)) {
        // Its modules would run without a DSP object and leave the inputs
        // they feed without a signal: the project is refused whole.
        CString text;
        text.Format(
            u"The project uses the module type \"%s\", which this plug-in does not have. The project "
            u"cannot be loaded.",
            unknown->GetTypeId());
        throw LoadError(LoadError::Kind::refused, text);
    }
    top->RegisterHandles(true);
    top->Init(true);
    ModuleRegistry::Instance().DeleteArchiveDuplicates();
    top_ = std::move(top);
    SetLoaded(true);
    version_ = kCurrentDocumentVersion;
    SetModified(false);
}

void CWirebloomDocVST::ReadSettings(CArchive& ar, int32_t v) {
    uniqueId_.Empty();
    about_.Empty();
    vendor_.Empty();
    mono_ = true;
    pluginFlags_ = 0;
    programCount_ = kDefaultProgramCount;
    panelWidth_ = 0;
    panelHeight_ = 0;
    if (v <= DocVersion::kPluginSettings)
        return;
    uniqueId_ = ReadText(ar);
    if (v > DocVersion::kSettingsText)
        ReadText(ar);
    if (v > DocVersion::kAboutText) {
        ReadInt(ar);
        about_ = ReadText(ar);
    }
    if (v > DocVersion::kMonoFlag)
        mono_ = ReadInt(ar) != 0;
    if (v > DocVersion::kPanelSize) {
        int32_t size[2] = {0, 0};
        ar.ReadExact(size, sizeof size);
        panelWidth_ = size[0];
        panelHeight_ = size[1];
    }
    if (v > DocVersion::kPluginFlags) {
        pluginFlags_ = ReadInt(ar);
        programCount_ = ReadInt(ar);
    }
    if (v > DocVersion::kVendorText)
        vendor_ = ReadText(ar);
    if (v > DocVersion::kSecondVendorText)
        ReadText(ar);
    if (v > DocVersion::kPluginFlags && v < DocVersion::kOldSettingsTextDropped)
        ReadText(ar);
    if (v > DocVersion::kPluginFlags)
        ReadText(ar);
    if (ReadInt(ar) != 0)
        SkinManager::Instance().LoadSkins(ar);
}

CContainer* CWirebloomDocVST::FindRootContainer() {
    if (!top_)
        return nullptr;
    for (CDocOb* child : top_->Children()) {
        auto* container = dynamic_cast<CContainer*>(child);
        if (container != nullptr && !container->IsDisabled())
            return container;
    }
    return nullptr;
}

bool CWirebloomDocVST::NewDocument() {
    Module_Info* type = ModuleRegistry::Instance().Find(CString(u"Container"));
    auto top = std::make_unique<CContainer>(type);
    top->SetDocument(this);
    top->SetTitle(CString(u"Main"));
    top->Init(false);
    top_ = std::move(top);
    SetLoaded(true);
    return true;
}

void CWirebloomDocVST::SaveRoot(CFile& stream) {
    stream.SeekToBegin();
    CArchive ar(&stream, CArchive::store);
    ar << static_cast<const CObject*>(top_.get());
    ar.Close();
}

void CWirebloomDocVST::RestoreRoot(CFile& stream) {
    if (!top_)
        return;
    stream.SeekToBegin();
    CArchive ar(&stream, CArchive::load);
    std::unique_ptr<CContainer> fresh(static_cast<CContainer*>(ar.ReadOwnedObject(RUNTIME_CLASS(CContainer))));
    ar.Close();
    if (!fresh)
        return;
    std::unique_ptr<CContainer> old = std::move(top_);
    top_ = std::move(fresh);
    top_->SetDocument(this);
    top_->AttachTo(nullptr);
    top_->ReloadType(true);

    HandleRegistry fresh_handles;
    GetHandleRegistry().Swap(fresh_handles);
    top_->RegisterHandles(false);
    SetLoaded(false);
    top_->Init(true);
    SetLoaded(true);
    // The old tree leaves the registry that holds it.
    GetHandleRegistry().Swap(fresh_handles);
    old.reset();
    GetHandleRegistry().Swap(fresh_handles);
}

bool CWirebloomDocVST::AddIdleClient(IdleClient* client) {
    return application_ != nullptr && application_->AddIdleClient(client);
}

void CWirebloomDocVST::RemoveIdleClient(IdleClient* client) {
    if (application_ != nullptr)
        application_->RemoveIdleClient(client);
}

void CWirebloomDocVST::BuildDspPatchManager(CContainer* container, PatchManagerLink* manager, ug_container* runtime) {
    auto* patchManager = dynamic_cast<CPatchManager*>(manager);
    if (patchManager == nullptr || runtime == nullptr)
        return;
    std::function<void(int32_t)> pluginProgram;
    auto* vstApplication = dynamic_cast<CWirebloomAppVST*>(application_);
    WbVst* effect = vstApplication ? vstApplication->GetEffect() : nullptr;
    if (effect != nullptr && container == FindRootContainer())
        pluginProgram = [effect](int32_t program) { effect->ProgramTookEffect(program); };
    AttachDspPatchManager(*patchManager, runtime, std::move(pluginProgram));
}

IDspApplication* CWirebloomDocVST::GetDspApplication() const { return application_; }

int32_t CWirebloomDocVST::GetGridSize() const { return application_ ? application_->GetGridSize() : 1; }

ContextCommandRouter* CWirebloomDocVST::GetContextRouter() const {
    return application_ ? &application_->Router() : nullptr;
}

WbAudioMaster* CWirebloomDocVST::GetRunningEngine() const { return application_ ? application_->GetEngine() : nullptr; }

int32_t CWirebloomDocVST::GetPluginId() const { return FourCharCodeFromString(uniqueId_.View()); }
