// WbAudioMaster: the engine master of one plug-in instance. It cuts each host
// block into sub-blocks on a fixed grid, runs the active processors in sort
// order, keeps the engine sample clock, applies queued host automation, owns
// the GUI-to-DSP queue, the event pool and the handle map, and offers modules
// the host's time information, the host callback and messages to the GUI.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/event_processor.h"
#include "engine/host_automation_ring.h"
#include "engine/host_pace.h"
#include "engine/inter_thread_que.h"
#include "engine/wirebloom_event.h"
#include "platform/classlib/cstring.h"
#include "platform/classlib/win_types.h"
#include "platform/win/crt_random.h"
#include "platform/win/named_file.h"
#include "platform/vst2/vst2_interface.h"

class ug_base;
class ug_container;
class UPlug;
class WbAudioMaster;
class CFile;
class LookupTableRegistry;

// What the master asks of the application object that owns it
// (CWirebloomAppBase implements it; tests use a fake).
class IDspApplication {
public:
    virtual ~IDspApplication() = default;
    // [gui] The sample rate the engine is built for.
    virtual float GetSampleRate() = 0;
    // The DSP-to-GUI queue: written on the audio thread, read on the GUI thread.
    virtual interThreadQue& GetDspToGuiQueue() = 0;
    // [audio] The host's time information, or null.
    virtual VstTimeInfo* GetTimeInfo(int32_t filter) = 0;
    // [audio] The host callback with the plug-in's effect record.
    virtual intptr_t CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) = 0;
    // [gui] Which host made the instance: the same number for every instance
    // one host made (its callback), 0 when that cannot be told. The engine
    // judges a host's waits together by it (engine/host_pace.h).
    virtual uint64_t HostIdentity() { return 0; }
    // The shared lookup tables of the plug-in instance.
    virtual LookupTableRegistry& GetLookupTables() = 0;
    // [not audio] The full path of a module's data file: default extension
    // added, GetDataFolder put in front (CompleteDataFilePath). A module
    // that answers on the audio thread takes GetDataFolder when it opens and
    // completes the name itself.
    virtual CString ResolveFilePath(const CString& name, const CString& defaultExtension);
    // [any] The folder that relative data-file names lie in, ending with '/'
    // (empty: the working folder).
    virtual CString GetDataFolder() { return CString(); }
    // [any] Where a player's or recorder's file name points: the default
    // extension added when the name has none, then placed by
    // PlaceStoredName (platform/win/named_file.h) below GetDataFolder.
    // Touches no disk (LookAtGivenName does).
    PlacedName PlaceDataFile(const CString& name, const CString& defaultExtension);
    // [any] The same below `folder` (GetDataFolder taken earlier).
    static PlacedName PlaceDataFileIn(const CString& folder, const CString& name, const CString& defaultExtension);
    // [not audio] For a name given without an extension, what the name as
    // given is on disk below `folder`: `folder` for a folder (refused as one:
    // it does not become a file beside it with the extension added),
    // `linkLoop` for a loop of symbolic links, else `none`. Looks at the
    // disk, so never where a close waits.
    static NamedFileRefusal LookAtGivenName(const CString& folder, const CString& name,
                                            const CString& defaultExtension);
    // [not audio] Opens into `file` what the name points to below `folder`,
    // for reading (OpenNamedFileForReading); false and why when it is not.
    static bool OpenDataFileIn(CFile& file, const CString& folder, const CString& name, const CString& defaultExtension,
                               NamedFileRefusal& refusal);
    // What opens a file that a module names: it owns everything it uses (the
    // place on disk, the bytes of an embedded file), so that it may run after
    // the application is gone (a loader thread left to end alone after the
    // close). The open file, owned by the caller; or null and why.
    using FileOpener = std::function<std::unique_ptr<CFile>(NamedFileRefusal& refusal)>;
    // [not audio] (on resume, a player's loader thread, the GUI) The opener of
    // a file that a module names, for reading: only a regular file is opened,
    // and never with a wait (OpenNamedFileForReading). Opens and looks at
    // nothing on disk itself and never blocks: what may block (the disk, the
    // name as given too: LookAtGivenName) is the opener's. The
    // plug-in's application also looks among the project's embedded files;
    // this default opens only the disk file.
    virtual FileOpener FindFile(const CString& name, const CString& defaultExtension, UINT openFlags);
    // [not audio] FindFile's opener, run here.
    std::unique_ptr<CFile> OpenFile(const CString& name, const CString& defaultExtension, UINT openFlags,
                                    NamedFileRefusal* refusal = nullptr);
    // [not audio] (a recorder's Open, on resume) The file of a recording,
    // opened for writing (OpenNamedFileForRecording) where PlaceDataFile
    // puts the name, owned by the caller; or null and why in `refusal`.
    // `path` gets the place, for messages.
    std::unique_ptr<CFile> OpenRecordingFile(const CString& name, const CString& defaultExtension,
                                             RecordingCheck isRecording, CString& path, RecordingRefusal& why);
    // [any] The project's vendor text, empty when the project sets none
    // (told to module plug-ins).
    virtual CString GetProjectVendorText() { return CString(); }

protected:
    // [not audio] The closed file object that OpenRecordingFile opens.
    virtual std::unique_ptr<CFile> NewRecordingFile();
};

// The automation fifo: its commit tells the master that something waits.
// Kept for module plug-in hosts; nothing writes to it yet and the block loop
// does not read it.
class que_automation_to_dsp : public lock_free_fifo {
public:
    que_automation_to_dsp(WbAudioMaster* master, int32_t capacity) : lock_free_fifo(capacity), master_(master) {}
    void Commit() override;

private:
    WbAudioMaster* master_;
};

// Something the modules of one engine share (the players' files): made by
// the first module that asks for it, while the graph opens, and kept until
// the master goes, after every module.
class EngineResource {
public:
    virtual ~EngineResource() = default;
};

class WbAudioMaster : public EventProcessor, public interThreadQueUser {
public:
    static constexpr int32_t kMasterHandle = -4;
    static constexpr int32_t kGuiToDspQueueSize = 32768;

    // [gui]
    explicit WbAudioMaster(IDspApplication* application);
    ~WbAudioMaster() override;

    // [gui] The sub-block size for a host block size (at least 1).
    static int ChooseSubBlockSize(int hostBlockSize);
    // [gui] Before the graph is built.
    void SetSubBlockSize(int size) { subBlockSize_ = size < 1 ? 1 : size; }
    // [any] Read in blocks too.
    int GetSubBlockSize() const { return subBlockSize_; }
    // [gui] While no block runs: how many voice clones of a module run
    // together in SIMD lanes (1: none). The master starts with the width the
    // WB_LANES environment setting asks for (engine/lanes.h), so that tests
    // and benchmarks compare batched and unbatched renders of one plug-in.
    void SetLaneWidth(int width) { laneWidth_ = width; }
    int GetLaneWidth() const { return laneWidth_; }
    // Batched calls run since the master was made: tests read it between
    // blocks to see that a type ran in lanes. Audio thread.
    uint64_t LaneBatchesRun() const { return laneBatches_; }
    // [gui] Before the graph is built: the largest block the host
    // announced (0 when unknown); modules size buffers of their own by it.
    void SetHostBlockSize(int size) { hostBlockSize_ = size < 0 ? 0 : size; }
    int GetHostBlockSize() const { return hostBlockSize_; }
    // [gui] Sets every clock to `startClock` (0 for a plug-in; tests
    // start near a time where 32 bits would wrap) and opens the root container.
    int AttachRootContainer(ug_container* root, timestamp_t startClock = 0);
    ug_container* GetRootContainer() const { return root_; }

    // [audio] One host block of n samples.
    void ProcessBlock(int n);
    // [audio] Sorted insert into the active list; the processor joins
    // at the start of the current sub-block when its predecessor has not run
    // in it yet, else at the next sub-block. Among processors of equal sort
    // order it joins after the last one of its lane group (LastOfLaneGroup),
    // else after all of them.
    void AddProcessor(EventProcessor* p);
    void RemoveProcessor(EventProcessor* p);
    EventProcessor* FirstActiveProcessor() const { return activeHead_; }
    // [audio] Changes with every change of the active list's membership or
    // order, so that what was read from the list stays true while it holds.
    uint64_t ActiveListVersion() const { return listVersion_; }
    // [audio] The service inside a block, at a fixed period: lets the
    // pending writers of the DSP-to-GUI queue write. It delivers no
    // GUI-to-DSP message: those are taken at block starts only
    // (ServicePending), so a block plays what the GUI side had released
    // when it began, whatever the GUI side does while it runs.
    void ServiceQueues();
    // [audio] Delivery of one GUI-to-DSP message by handle.
    bool OnQueueMessage(int32_t handle, int32_t messageId, my_input_stream& stream) override;

    // [any]
    void QueueHostAutomation(HostAutomationRecord* record);
    void SetPending();
    // [gui] Releases every GUI-to-DSP message committed so far, as one:
    // the next block start delivers them all, and no block takes a part of
    // them. The GUI side releases when a host call or idle step lets go of
    // it, so a block sees each call whole or not at all.
    void RequestQueueService();
    // [audio]
    void ServicePending();
    void DrainHostAutomation();
    // [any] Stops the graph: on the audio thread, or on the GUI side while
    // the graph opens (a player that cannot start).
    void Halt();
    bool IsHalted() const { return halted_.load(std::memory_order_relaxed); }
    // [gui] The application marks the engine running once the graph is
    // built and opened, and clears it when the host suspends the plug-in.
    void SetRunning(bool running);
    // [any]
    bool IsRunning() const { return running_.load(std::memory_order_acquire); }

    // [gui] While the graph is built.
    void RegisterObject(dsp_msg_target* object, int32_t handle);
    void RegisterWithNewHandle(dsp_msg_target* object);
    // [any] Lookups: the GUI side, and the audio thread while the graph runs.
    dsp_msg_target* FindObjectByHandle(int32_t handle) const;

    // [gui] A "noti" message for a module.
    void SendNotify(ug_base* module, int32_t code, int32_t value);
    // [gui] A "pval" message carrying a plug's new value text.
    void SendPlugValueText(UPlug* plug, const CString& text);
    // [audio] Reads a "noti" payload and delivers the notification.
    void DeliverNotify(my_input_stream& stream);
    // [any] An "mbox" message to the application: from a block, or from the
    // GUI side while no block runs (the graph opens or closes, the host
    // suspends the plug-in).
    void SendMessageBox(const CString& text, int32_t boxFlags);
    // [any] The same with the text in pieces (`name`, `separator`, then
    // `pieces`), written as they are: no allocation.
    void SendMessageBox(std::u16string_view name, std::u16string_view separator,
                        std::initializer_list<std::u16string_view> pieces, int32_t boxFlags);

    // [audio] The host's time information adjusted to the current grid
    // cell, or null when the host gives none.
    VstTimeInfo* SubBlockTimeInfo(int32_t filter);
    // [any] The host callback: from a block, or from the GUI side (a hosted
    // plug-in's call while it opens or edits), which the application answers
    // without the host while it holds a GUI-side lock.
    intptr_t CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    IDspApplication* GetApplication() const { return application_; }

    // [audio] Clocks; the GUI side reads them too while no block runs (the
    // graph opening, resume).
    timestamp_t SampleClock() const { return clock_; }
    timestamp_t GridCellStart() const { return gridCellStart_; }
    timestamp_t SubBlockEnd() const { return subBlockEnd_; }
    // [audio] The end of the sub-block that holds `time`: the one under way,
    // else (between blocks, or a later time) the end of its grid cell, which
    // a sub-block never crosses.
    timestamp_t SubBlockEndAfter(timestamp_t time) const;
    timestamp_t BlockStart() const { return blockStart_; }
    // [audio] The first sample after the host block under way: the next
    // block's start.
    timestamp_t BlockEnd() const { return blockEnd_; }
    // [audio] Where the host's blocks stand: the host block under way, from
    // its first sample to the first sample of the next one, and the largest
    // block the host announced (effSetBlockSize; 0: none).
    struct HostBlocks {
        timestamp_t blockStart = 0;
        timestamp_t nextBlock = 0;
        int announced = 0;
        // The length of a host block, as the start rule counts it: the
        // block under way, or the announced size when that is larger.
        int Frames() const { return std::max(static_cast<int>(nextBlock - blockStart), announced); }
    };
    HostBlocks Blocks() const { return {blockStart_, blockEnd_, hostBlockSize_}; }
    // [audio] This engine's judgment of the host's pace, fed at each host
    // block start (engine/host_pace.h).
    const HostPace& Pace() const { return pace_; }
    float SampleRate() const { return sampleRate_; }

    // Events: the pool every processor of this engine draws from. Processors
    // return their events to it, so the graph goes before the master.
    EventPool& Pool() { return pool_; }
    // A pool event with the given fields (data 0).
    WirebloomEvent* MakeEvent(timestamp_t time, int32_t type, int32_t parm1 = 0, int32_t parm2 = 0, int32_t parm3 = 0);

    interThreadQue& GuiToDspQueue() { return guiToDsp_; }

    // [audio] The state of this engine's noise generators (the oscillators'
    // white and pink noise), 0 when the engine is built: the oscillators draw
    // from it in processing order, and no other engine touches it.
    uint32_t& NoiseState() { return noiseState_; }
    // [audio] This engine's run-time random sequence ("random" draws, and
    // modules drawing as they open, which happens before the engine runs or on
    // its audio thread), 1 when the engine is built: a patch draws the same
    // values on every run, whichever thread the host renders it on and
    // whatever else drew on that thread.
    CrtRandomState& RandomState() { return randomState_; }

    // [not audio] (a module's Open, on resume) This engine's resource of the kind
    // `kind` names (the address of a constant of the module family that
    // makes it), made by `make` when there is none yet.
    EngineResource& Resource(const void* kind, std::unique_ptr<EngineResource> (*make)());

    // [audio] Room for the value one GUI-to-DSP message carries
    // ("pval"), made with the master, so that values up to kValueRoom bytes
    // are taken without allocating.
    static constexpr int32_t kValueRoom = 4096;
    uint8_t* ValueRoom() { return valueRoom_.get(); }

private:
    void RunProcessors(int m) noexcept;
    static EventProcessor* LastOfLaneGroup(const EventProcessor* p, EventProcessor* last);

    IDspApplication* application_;
    timestamp_t gridCellStart_ = 0;
    timestamp_t subBlockEnd_ = 0;
    timestamp_t blockStart_ = 0;
    timestamp_t blockEnd_ = 0;
    HostPace pace_;     // audio thread only: fed at each host block start
    uint64_t host_ = 0; // the application's HostIdentity
    // Set by any thread (automation, halt), cleared on the audio thread.
    std::atomic<bool> pending_{false};
    std::atomic<bool> halted_{false};
    std::atomic<bool> automationPending_{false};
    // Set by the GUI side (RequestQueueService), taken by the audio thread
    // at the block start.
    std::atomic<bool> queueServicePending_{false};
    // The GUI-to-DSP queue's stream position up to which the GUI side has
    // released its messages (RequestQueueService): written by the GUI side
    // after it committed them, read by the audio thread at a block start.
    std::atomic<int64_t> guiToDspReleased_{0};
    // Written by the GUI thread, read by the audio thread.
    std::atomic<bool> running_{false};
    interThreadQue guiToDsp_;
    que_automation_to_dsp automationFifo_;
    HostAutomationRing automationRing_;
    EventProcessor* activeHead_ = nullptr;
    uint64_t listVersion_ = 0; // see ActiveListVersion
    ug_container* root_ = nullptr;
    int subBlockSize_ = 96;
    int laneWidth_ = 1;
    uint64_t laneBatches_ = 0; // audio thread only
    int hostBlockSize_ = 0;
    float sampleRate_ = 44100.0f;
    std::map<int32_t, dsp_msg_target*> handles_;
    int32_t nextInternalHandle_ = -20;
    EventProcessor* lastInserted_ = nullptr;
    EventPool pool_;
    std::unique_ptr<uint8_t[]> valueRoom_ = std::make_unique<uint8_t[]>(kValueRoom);
    // The master's copy of the host's time information.
    VstTimeInfo timeInfo_{};
    // What the modules share (see Resource): the GUI side writes and reads
    // it while the graph opens; what a resource holds says its own threads.
    std::vector<std::pair<const void*, std::unique_ptr<EngineResource>>> resources_;
    uint32_t noiseState_ = 0;    // audio thread only (see NoiseState)
    CrtRandomState randomState_; // audio thread only (see RandomState)
};
