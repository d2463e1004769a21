// CWirebloomAppBase and CWirebloomAppVST: the per-instance application object
// that each plug-in instance embeds. It records the instance's GUI thread,
// owns the project document and the engine, receives the DSP-to-GUI
// messages, runs the idle step, keeps the idle clients, the shared lookup
// tables and the project's embedded files, and offers the file services that
// modules use.
//
// [gui] Unless an operation says otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/context_command.h"
#include "engine/inter_thread_que.h"
#include "engine/ulookup.h"
#include "engine/wb_audio_master.h"
#include "platform/classlib/cfile.h"
#include "platform/classlib/cstring.h"

class CContainer;
class CWirebloomDocVST;
class IdleClient;
class imbedded_file;
class LoadError;
class ug_base;
class ug_container;
class WbVst;

// What building the DSP graph of a container gives: the DSP container, or
// why there is none. A feedback loop names the two modules concerned.
struct GraphBuildResult {
    ug_container* root = nullptr; // owned by the caller
    bool feedback = false;
    ug_base* first = nullptr;
    ug_base* second = nullptr;
    CString error; // the reason when root is null and there is no feedback
};

// [gui] While no block runs: builds the DSP graph of a document container
// for a master: the container's DSP object with the DSP objects and
// connections of its whole tree, then its connection pass, sort pass and
// voices. May throw a LoadError (WbException code 1 for a feedback loop); the
// application treats any exception as a failed build, and then deletes the
// DSP container that the container's DSP object holds, if any.
using GraphBuilder = std::function<GraphBuildResult(CContainer& container, WbAudioMaster& master)>;

// The graph of the current document classes: the container's own DSP
// object, which must be a DSP container.
GraphBuildResult BuildContainerGraph(CContainer& container, WbAudioMaster& master);

// The text of the feedback report for the two modules of a feedback loop.
CString FeedbackReportText(ug_base* first, ug_base* second);

// The message box flags that show a load error.
uint32_t MessageBoxIconOf(const LoadError& error);

// [gui] Before the engine runs: tells the patch automator of every run-time
// container under `root` how many programs the plug-in reports to the host,
// so that a MIDI program change beyond them changes nothing.
void SetPatchAutomatorProgramCounts(ug_container* root, int32_t programs);

class CWirebloomAppBase : public interThreadQueUser, public IDspApplication {
public:
    static constexpr int32_t kApplicationHandle = -4;
    static constexpr int32_t kApplicationQueueSize = 10000;

    CWirebloomAppBase();
    ~CWirebloomAppBase() override;
    CWirebloomAppBase(const CWirebloomAppBase&) = delete;
    CWirebloomAppBase& operator=(const CWirebloomAppBase&) = delete;

    // [gui] One message taken from the application queue.
    bool OnQueueMessage(int32_t handle, int32_t messageId, my_input_stream& stream) override;
    virtual void GetProjectTexts(CString& first, CString& second);
    // The first project text: the project's own vendor text.
    CString GetProjectVendorText() override {
        CString first;
        CString second;
        GetProjectTexts(first, second);
        return first;
    }
    virtual void OnEngineStopped() {}
    // [gui] The idle step (every 25 ms).
    virtual void OnIdle();
    // [gui] Takes every message the DSP side has written so far (its reports
    // of parameter values, programs and learned controllers), whatever the
    // clock: the host's calls see the same GUI side on every run.
    void TakeDspReports();
    virtual void SetSampleRate(float rate) { sampleRate_ = rate; }
    virtual std::pair<int32_t, int32_t> GetDefaultSize() { return {1000, 1000}; }
    // Records the GUI thread and prepares the catalogue; always succeeds.
    virtual bool Init();
    // Hands the host's block size to the engine master.
    virtual bool UpdateBlockSize() { return true; }
    virtual CWirebloomDocVST* GetDocument() = 0;
    // The number of programs the plug-in reports to the host.
    virtual int32_t GetReportedProgramCount();

    // IDspApplication.
    float GetSampleRate() override { return sampleRate_; }
    interThreadQue& GetDspToGuiQueue() override { return appQueue_; }
    VstTimeInfo* GetTimeInfo(int32_t) override { return nullptr; }
    intptr_t CallHost(int32_t, int32_t, intptr_t, void*, float) override { return 0; }
    LookupTableRegistry& GetLookupTables() override { return lookupTables_; }

    // [gui] or [audio] (the latter through an "idle" message). True for any
    // client: it is called at once, listed, or named in the message that
    // lists it (OnIdleEnded at the latest, when the application goes).
    bool AddIdleClient(IdleClient* client);
    void RemoveIdleClient(IdleClient* client);
    // The plug-in's data folder (GetPluginDataFolder).
    CString GetDataFolder() override;
    // [not audio] The opener of a file on disk (IDspApplication::FindFile),
    // else of the embedded file of the same file name (read-only, in memory,
    // its bytes held by the opener and the file); it opens nothing when
    // neither has it, with why the disk file was not opened.
    FileOpener FindFile(const CString& name, const CString& defaultExtension, UINT openFlags) override;
    // [gui] The file dialog for a file of that extension ("bmp" lists PNG
    // images too), starting in the path's folder (a relative one under the
    // data folder, bitmaps under its "skins/default/"), or, for an empty
    // path, in the folder last chosen for the extension. On OK the folder is
    // remembered and the path set: relative when it lies under the data
    // folder, and for bitmaps then only the file name. 1 when a file was
    // chosen, else 0 (path unchanged).
    int BrowseForFile(bool open, const CString& extension, CString& path);
    int32_t GetGridSize() const { return snap_ ? 8 : 1; }
    // The shared lookup table of that name (see LookupTableRegistry).
    void FindOrCreateLookupTable(const CString& name, LookupTable** table, int32_t key, bool integer);
    // Takes the project's embedded files. In the process's first instance,
    // the libraries the project's read loads from a path (IsLoadedAsLibrary)
    // are written out to the data folder and registered; every other file
    // stays in memory for FindFile and OpenFile, and nothing of it touches
    // the disk. Returns the files it does not keep (the caller deletes them
    // once the archive they came from has been read).
    std::vector<std::unique_ptr<imbedded_file>> AdoptEmbeddedFiles(std::vector<std::unique_ptr<imbedded_file>> files);
    // Whether an embedded file of this name is a library that the loader
    // maps from a file while the project is read (any case of extension).
    static bool IsLoadedAsLibrary(const CString& name);
    const std::vector<std::unique_ptr<imbedded_file>>& EmbeddedFiles() const { return embeddedFiles_; }

    // [gui] The engine (see app_engine.cpp), while no block runs.
    void StartEngine(CContainer* container);
    bool CreateEngine();
    // `modulesHear`: the modules are told (OnHostSuspend), as at the host's
    // suspend; not when their Close follows at once.
    void SuspendEngine(bool modulesHear);
    void StopEngine();
    void CloseAndStopEngine();
    // As the instance closes: the panels let go of the banks they show, then
    // CloseAndStopEngine (the engine's loader thread frees the banks).
    void CloseEngineForGood();
    // [any]
    bool IsEngineRunning() const;
    WbAudioMaster* GetEngine() const { return engine_.get(); }
    ug_container* GetDspRoot() const { return dspRoot_; }
    // The builder of the DSP graph; BuildContainerGraph unless replaced.
    void SetGraphBuilder(GraphBuilder builder) { graphBuilder_ = std::move(builder); }

    // [any] True on a thread that may work on the GUI side at once: the
    // one that initialised the instance, the thread of the host's editor and
    // idle calls, and a thread that holds the GUI side for an idle step.
    bool IsGuiThread() const;
    uint32_t GuiThreadId() const { return guiThread_; }
    // [gui] A host's editor or idle call (holding the GUI side): its thread becomes
    // the instance's host UI thread. A thread that runs blocks is not taken.
    void AdoptHostUiThread();
    uint32_t HostUiThreadId() const { return uiThread_.load(); }
    // [gui] Marks the calling thread, which holds the instance's GUI side, as the one running
    // the GUI side's turn (an idle step, a chunk) until the scope ends.
    class GuiTurn {
    public:
        explicit GuiTurn(CWirebloomAppBase& app);
        ~GuiTurn();
        GuiTurn(const GuiTurn&) = delete;
        GuiTurn& operator=(const GuiTurn&) = delete;

    private:
        CWirebloomAppBase& app_;
        uint32_t previous_;
    };
    ContextCommandRouter& Router() { return router_; }

protected:
    void RecordGuiThread();
    // [gui] While no block runs: the idle clients named by "idle"
    // messages still queued (in the fifo or its overflow) join the list and
    // the message boxes are shown; the other messages are dropped.
    void TakeQueuedIdleClients();
    // [gui] Shows the message box that an "mbox" message carries.
    void ShowQueuedMessageBox(my_input_stream& stream);

    // Written once by Init, before the instance is shared.
    uint32_t guiThread_ = 0;
    // Written by the host's editor and idle calls and by GuiTurn (each under
    // the instance's GUI-side lock), read by any thread in IsGuiThread.
    std::atomic<uint32_t> uiThread_{0};
    std::atomic<uint32_t> turnThread_{0};
    int32_t snap_ = 1;
    std::vector<IdleClient*> idleClients_;
    // Written by the audio thread, read by the GUI thread.
    interThreadQue appQueue_{kApplicationQueueSize};
    std::unique_ptr<WbAudioMaster> engine_;
    CContainer* engineContainer_ = nullptr;
    ug_container* dspRoot_ = nullptr; // owned while the engine exists
    bool inIdle_ = false;
    ContextCommandRouter router_;
    LookupTableRegistry lookupTables_;
    std::vector<std::unique_ptr<imbedded_file>> embeddedFiles_;
    float sampleRate_ = 44100.0f;
    GraphBuilder graphBuilder_;
};

class CWirebloomAppVST : public CWirebloomAppBase {
public:
    CWirebloomAppVST();
    ~CWirebloomAppVST() override;

    void GetProjectTexts(CString& first, CString& second) override;
    // Loads the embedded project of the plug-in library; false when the
    // library's path cannot be read or the project does not load.
    bool Init() override;
    bool UpdateBlockSize() override;
    CWirebloomDocVST* GetDocument() override { return document_.get(); }
    // The effect's program count once there is an effect.
    int32_t GetReportedProgramCount() override;

    VstTimeInfo* GetTimeInfo(int32_t filter) override;
    intptr_t CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;
    uint64_t HostIdentity() override;

    void SetEffect(WbVst* effect) { effect_ = effect; }
    WbVst* GetEffect() const { return effect_; }
    // The project's vendor text, else the default vendor text.
    CString GetVendor();
    // Deletes the document (the effect's destructor does it first).
    void DeleteDocument();
    // Adds "VST Output" and "VST Input" beside the root container and wires
    // its audio and MIDI plugs to them.
    void WireRootIo();

    // Where Init finds the project. The default reads the resource of the
    // plug-in library at `libraryPath`.
    using ProjectLoader = std::function<bool(CWirebloomDocVST& document, const std::string& libraryPath)>;
    void SetProjectLoader(ProjectLoader loader) { loader_ = std::move(loader); }
    // The library path Init reads; the plug-in's own file unless set.
    void SetLibraryPath(std::string path) { libraryPath_ = std::move(path); }
    // Makes the closed file objects that recordings are opened in; a plain
    // CFile unless set (a test puts a disk that falls behind in its place).
    using RecordingFileMaker = std::function<std::unique_ptr<CFile>()>;
    void SetRecordingFileMaker(RecordingFileMaker maker) { recordingFileMaker_ = std::move(maker); }

protected:
    std::unique_ptr<CFile> NewRecordingFile() override;

private:
    WbVst* effect_ = nullptr;
    std::unique_ptr<CWirebloomDocVST> document_;
    CString vendorName_;
    ProjectLoader loader_;
    std::string libraryPath_;
    RecordingFileMaker recordingFileMaker_;
};

// "Wirebloom" and the maker's web address, for projects that name no vendor.
CString DefaultVendorText();

// [any] The library's string-table entry, at most 100 characters; empty when
// there is none.
CString LoadResourceString(uint32_t id);
