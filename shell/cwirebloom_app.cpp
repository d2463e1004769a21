#include "shell/cwirebloom_app.h"

#include <algorithm>
#include <utility>

#include "catalogue/module_registry.h"
#include "catalogue/plugin_folder.h"
#include "core/ccontainer.h"
#include "types/conversions.h"
#include "core/embedded_file.h"
#include "types/notifier.h"
#include "engine/my_msg_que_stream.h"
#include "engine/ug_container.h"
#include "gui/gui_side_lock.h"
#include "platform/gfx/file_dialog.h"
#include "platform/win/dynamic_library.h"
#include "platform/win/file_system.h"
#include "platform/win/kernel.h"
#include "platform/win/message_box.h"
#include "platform/win/string_table.h"
#include "shell/cwirebloom_doc_vst.h"
#include "shell/wb_vst.h"
#include "platform/threads/thread_role.h"

#ifndef WB_VENDOR_WEB_ADDRESS
#define WB_VENDOR_WEB_ADDRESS u"https://wirebloom.example.org"
#endif

namespace {

int LastSeparator(const CString& path) { return std::max(path.ReverseFind(u'/'), path.ReverseFind(u'\\')); }

// The file-name part of a path, after the last '\' or '/'.
CString FileNamePart(const CString& path) { return path.Mid(LastSeparator(path) + 1); }

// The folder part of a path, up to and including its last '\' or '/'.
CString FolderPart(const CString& path) { return path.Left(LastSeparator(path) + 1); }

bool IsRelativePath(const CString& path) {
    return path.Find(u':') < 0 && !path.View().starts_with(u'/') && !path.View().starts_with(u'\\');
}

} // namespace

CString DefaultVendorText() { return CString(u"Wirebloom ") + CString(WB_VENDOR_WEB_ADDRESS); }

CString LoadResourceString(uint32_t id) {
    constexpr size_t kMaxResourceString = 100;
    const std::u16string_view text = LookupStringTable(id);
    return CString(text.substr(0, std::min(text.size(), kMaxResourceString)));
}

// ---- CWirebloomAppBase -----------------------------------------------------------

CWirebloomAppBase::CWirebloomAppBase()
    : lookupTables_(&ModuleRegistry::AdoptIntoInstance), graphBuilder_(&BuildContainerGraph) {
    router_.application = this;
}

CWirebloomAppBase::~CWirebloomAppBase() {
    // The effect stops the engine before the document goes; an engine left
    // here is only freed, without touching the document tree.
    TakeQueuedIdleClients();
    delete dspRoot_;
    dspRoot_ = nullptr;
    engine_.reset();
    // Idle clients that outlive their modules free themselves from an idle
    // call; they get their last one here.
    for (IdleClient* client : std::exchange(idleClients_, {}))
        client->OnIdleEnded();
}

void CWirebloomAppBase::RecordGuiThread() { guiThread_ = GetCurrentThreadId(); }

bool CWirebloomAppBase::IsGuiThread() const {
    const uint32_t thread = GetCurrentThreadId();
    return thread == guiThread_ || thread == uiThread_.load() || thread == turnThread_.load();
}

void CWirebloomAppBase::AdoptHostUiThread() {
    if (!GuiSideLock::OnAudioThread())
        uiThread_.store(GetCurrentThreadId());
}

CWirebloomAppBase::GuiTurn::GuiTurn(CWirebloomAppBase& app) : app_(app), previous_(app.turnThread_.load()) {
    app_.turnThread_.store(GetCurrentThreadId());
}

CWirebloomAppBase::GuiTurn::~GuiTurn() { app_.turnThread_.store(previous_); }

bool CWirebloomAppBase::Init() {
    ModuleRegistry::Instance().InitFileTypes(GetPluginFolder());
    RecordGuiThread();
    return true;
}

void CWirebloomAppBase::GetProjectTexts(CString&, CString&) {}

bool CWirebloomAppBase::OnQueueMessage(int32_t handle, int32_t messageId, my_input_stream& stream) {
    WB_GUI_THREAD();
    if (handle == kApplicationHandle) {
        if (messageId == FourCharCode("idle")) {
            int64_t reference = 0;
            stream >> reference;
            if (auto* client = reinterpret_cast<IdleClient*>(static_cast<intptr_t>(reference)))
                AddIdleClient(client);
        } else if (messageId == FourCharCode("mbox")) {
            ShowQueuedMessageBox(stream);
        } else if (messageId == FourCharCode("refr")) {
            if (engine_ && !engine_->IsRunning() && !engine_->IsHalted())
                StopEngine();
        }
        return true;
    }
    CWirebloomDocVST* document = GetDocument();
    if (document == nullptr)
        return false;
    auto* target = dynamic_cast<ui_msg_target*>(document->GetHandleRegistry().Find(handle));
    if (target == nullptr)
        return false; // no such object any more: dropped
    target->OnDspMsg(messageId, stream);
    return true;
}

void CWirebloomAppBase::OnIdle() {
    WB_GUI_THREAD();
    if (inIdle_)
        return;
    inIdle_ = true;
    if (engine_)
        engine_->GuiToDspQueue().PumpQueueClients();
    appQueue_.DispatchQueueMessages(*this);
    for (size_t i = 0; i < idleClients_.size();) {
        IdleClient* client = idleClients_[i];
        if (client->OnIdle())
            ++i;
        else
            idleClients_.erase(idleClients_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    inIdle_ = false;
}

void CWirebloomAppBase::TakeDspReports() {
    WB_GUI_THREAD();
    // Inside the idle step (a message's handler that calls back) the step's
    // own reading takes them.
    if (inIdle_)
        return;
    inIdle_ = true;
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{inIdle_};
    appQueue_.DispatchQueueMessages(*this);
}

void CWirebloomAppBase::ShowQueuedMessageBox(my_input_stream& stream) {
    const std::u16string text = stream.ReadString();
    int32_t flags = 0;
    stream >> flags;
    ShowMessageBox(text, static_cast<uint32_t>(flags));
}

void CWirebloomAppBase::TakeQueuedIdleClients() {
    // Reads the whole queue: "idle" messages are handled and the user's
    // message boxes shown (what the modules said as they closed: a recording
    // that lost frames), the rest dropped, as the callers are about to
    // discard them anyway.
    struct IdleMessages : interThreadQueUser {
        explicit IdleMessages(CWirebloomAppBase& app) : app(app) {}
        bool OnQueueMessage(int32_t handle, int32_t messageId, my_input_stream& stream) override {
            if (handle == kApplicationHandle && messageId == FourCharCode("mbox")) {
                app.ShowQueuedMessageBox(stream);
                return true;
            }
            if (handle != kApplicationHandle || messageId != FourCharCode("idle"))
                return false;
            int64_t reference = 0;
            stream >> reference;
            auto* client = reinterpret_cast<IdleClient*>(static_cast<intptr_t>(reference));
            if (client != nullptr &&
                std::find(app.idleClients_.begin(), app.idleClients_.end(), client) == app.idleClients_.end())
                app.idleClients_.push_back(client);
            return true;
        }
        CWirebloomAppBase& app;
    } receiver(*this);
    // No block runs: this thread may also move what the writer left in the
    // queue's overflow, until nothing more comes.
    for (int32_t before = -1; !appQueue_.IsEmpty() && appQueue_.ReadableCount() != before;) {
        before = appQueue_.ReadableCount();
        appQueue_.PumpQueueClients();
        appQueue_.DispatchQueueMessages(receiver);
    }
}

bool CWirebloomAppBase::AddIdleClient(IdleClient* client) {
    if (client == nullptr)
        return false;
    if (!IsGuiThread()) {
        // The audio thread is the application queue's one writer.
        my_msg_que_output_stream s(appQueue_, kApplicationHandle, FourCharCode("idle"));
        const int64_t reference = reinterpret_cast<intptr_t>(client);
        s << static_cast<int32_t>(sizeof reference) << reference;
        s.Send();
        return true;
    }
    if (!client->OnIdle())
        return true;
    if (std::find(idleClients_.begin(), idleClients_.end(), client) == idleClients_.end())
        idleClients_.push_back(client);
    return true;
}

void CWirebloomAppBase::RemoveIdleClient(IdleClient* client) {
    auto it = std::find(idleClients_.begin(), idleClients_.end(), client);
    if (it != idleClients_.end())
        idleClients_.erase(it);
}

int CWirebloomAppBase::BrowseForFile(bool open, const CString& extension, CString& path) {
    const bool bitmap = extension.CompareNoCase(u"bmp") == 0;
    const CString data = GetPluginDataFolder();
    FileDialogRequest request;
    request.open = open;
    request.extension = extension;
    if (bitmap)
        request.alsoListed.push_back(CString(u"png"));
    CString given = path;
    given.Replace(u'\\', u'/');
    const CString folder = FolderPart(given);
    request.path = FileNamePart(given);
    if (path.IsEmpty())
        request.folder = ModuleRegistry::Instance().FileTypeForExtension(extension).folder;
    else if (IsRelativePath(folder))
        request.folder = data + (bitmap ? CString(u"skins/default/") : CString()) + folder;
    else
        request.folder = folder;
    if (RunFileDialog(request, nullptr) != IDOK)
        return 0;
    const CString& chosen = request.path;
    ModuleRegistry::Instance().FileTypeForExtension(extension).folder = FolderPart(chosen);
    path = chosen;
    if (chosen.GetLength() >= data.GetLength() && chosen.Left(data.GetLength()).CompareNoCase(data.View()) == 0) {
        path = bitmap ? FileNamePart(chosen) : chosen.Mid(data.GetLength());
        if (path.View().starts_with(u'/') || path.View().starts_with(u'\\'))
            path = path.Mid(1);
    }
    return 1;
}

CString CWirebloomAppBase::GetDataFolder() { return GetPluginDataFolder(); }

namespace {

// A read-only file over an embedded file's bytes that keeps them alive: a
// read may outlive the project that carried them.
class EmbeddedFileReader : public CMemFile {
public:
    explicit EmbeddedFileReader(std::shared_ptr<const std::vector<BYTE>> bytes)
        : CMemFile(bytes->data(), static_cast<UINT>(bytes->size())), bytes_(std::move(bytes)) {}

private:
    std::shared_ptr<const std::vector<BYTE>> bytes_;
};

} // namespace

IDspApplication::FileOpener CWirebloomAppBase::FindFile(const CString& name, const CString& defaultExtension, UINT) {
    WB_NOT_AUDIO_THREAD();
    // A stored Windows path, or a name not found on disk: the project's own
    // copy, which holds only what the project carries. Placed by name alone:
    // a player's loader closes while it waits for a find, so only the opener
    // looks at the disk.
    const CString wanted = FileNamePart(CString::FromUtf8(PlaceDataFile(name, defaultExtension).below));
    std::shared_ptr<const std::vector<BYTE>> embedded;
    for (const auto& file : embeddedFiles_) {
        if (FileNamePart(file->GetName()).CompareNoCase(wanted.View()) == 0) {
            embedded = file->SharedBytes();
            break;
        }
    }
    return [folder = GetDataFolder(), name, defaultExtension,
            embedded = std::move(embedded)](NamedFileRefusal& refusal) -> std::unique_ptr<CFile> {
        // Buffered: the RIFF readers read in small pieces.
        auto file = std::make_unique<CStdioFile>();
        if (OpenDataFileIn(*file, folder, name, defaultExtension, refusal))
            return file;
        if (!embedded)
            return nullptr;
        refusal = NamedFileRefusal::none;
        return std::make_unique<EmbeddedFileReader>(embedded);
    };
}

void CWirebloomAppBase::FindOrCreateLookupTable(const CString& name, LookupTable** table, int32_t key, bool integer) {
    lookupTables_.FindOrCreateLookupTable(name, table, key, integer);
}

std::vector<std::unique_ptr<imbedded_file>> CWirebloomAppBase::AdoptEmbeddedFiles(
    std::vector<std::unique_ptr<imbedded_file>> files) {
    if (files.empty() || !embeddedFiles_.empty())
        return files; // a second load in the same instance: the new list goes
    embeddedFiles_ = std::move(files);
    std::vector<std::unique_ptr<imbedded_file>> released;
    ModuleRegistry& registry = ModuleRegistry::Instance();
    if (registry.IsInitialised())
        return released;
    bool folderReady = false;
    int64_t libraryTime = 0;
    CString folder;
    for (size_t i = 0; i < embeddedFiles_.size();) {
        // Every other file stays in memory, where FindFile finds it: the
        // host's creation of the instance waits for no disk on its account.
        if (!IsLoadedAsLibrary(embeddedFiles_[i]->GetName())) {
            ++i;
            continue;
        }
        if (!folderReady) {
            libraryTime = GetFileLastWriteTime(GetOwnLibraryPath());
            folder = GetPluginDataFolder();
            CreateFolders(folder.ToUtf8());
            folderReady = true;
        }
        const CString written = embeddedFiles_[i]->ExtractToFolder(folder, libraryTime);
        if (!written.IsEmpty())
            registry.RegisterPluginFile(CString(), FileNamePart(embeddedFiles_[i]->GetName()), written);
        released.push_back(std::move(embeddedFiles_[i]));
        embeddedFiles_.erase(embeddedFiles_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return released;
}

bool CWirebloomAppBase::IsLoadedAsLibrary(const CString& name) {
    // The catalogue's module libraries and the project and library files it
    // lists ("wbp", "wbm", "wb1", "dll"), and hosted plug-ins ("so"), which
    // a hosted plug-in's module finds in the data folder. Each is loaded
    // from its path while the project is read.
    CString extension = GetFileExtension(name);
    extension.MakeLower();
    for (const char16_t* library : {u"wbp", u"wbm", u"wb1", u"dll", u"so"})
        if (extension == library)
            return true;
    return false;
}

// ---- CWirebloomAppVST ------------------------------------------------------------

CWirebloomAppVST::CWirebloomAppVST() = default;

CWirebloomAppVST::~CWirebloomAppVST() { DeleteDocument(); }

void CWirebloomAppVST::DeleteDocument() { document_.reset(); }

void CWirebloomAppVST::GetProjectTexts(CString& first, CString& second) {
    first = document_ ? document_->GetVendorText() : CString();
    second = CString();
}

bool CWirebloomAppVST::Init() {
    CWirebloomAppBase::Init();
    vendorName_ = u"Tarvelin";
    RecordGuiThread();
    const std::string libraryPath = libraryPath_.empty() ? GetOwnLibraryPath() : libraryPath_;
    if (libraryPath.empty())
        return false;
    document_ = std::make_unique<CWirebloomDocVST>(this);
    // This library's own project comes from its mapped image; one at a path
    // given instead, from that file.
    const bool loaded =
        loader_ ? loader_(*document_, libraryPath) : document_->LoadEmbeddedProject(libraryPath, libraryPath_.empty());
    ModuleRegistry::Instance().SetInitialised();
    return loaded;
}

bool CWirebloomAppVST::UpdateBlockSize() {
    if (engine_ && effect_) {
        engine_->SetSubBlockSize(WbAudioMaster::ChooseSubBlockSize(effect_->getBlockSize()));
        engine_->SetHostBlockSize(effect_->getBlockSize());
    }
    return true;
}

VstTimeInfo* CWirebloomAppVST::GetTimeInfo(int32_t filter) {
    return effect_ ? reinterpret_cast<VstTimeInfo*>(
                         effect_->CallHostFromEngine(audioMasterGetTime, 0, filter, nullptr, 0.0f))
                   : nullptr;
}

intptr_t CWirebloomAppVST::CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    return effect_ ? effect_->CallHostFromEngine(opcode, index, value, ptr, opt) : 0;
}

uint64_t CWirebloomAppVST::HostIdentity() { return effect_ ? effect_->HostIdentity() : 0; }

std::unique_ptr<CFile> CWirebloomAppVST::NewRecordingFile() {
    return recordingFileMaker_ ? recordingFileMaker_() : CWirebloomAppBase::NewRecordingFile();
}

int32_t CWirebloomAppVST::GetReportedProgramCount() {
    return effect_ ? effect_->getNumPrograms() : CWirebloomAppBase::GetReportedProgramCount();
}

CString CWirebloomAppVST::GetVendor() {
    if (document_ && !document_->GetVendorText().IsEmpty())
        return document_->GetVendorText();
    return DefaultVendorText();
}
