// Ctl_VST_Plugin: the document module of the "VST Plugin" type. It names the
// plug-in library the project uses, loads it through its VstPluginHost when
// the project is read, shapes the module's audio plugs after the plug-in's
// channel counts, restores the plug-in's programs and values from the
// archive, offers the plug-in's programs as the module's programs (program
// and bank files, chunks), answers the plug-in's host calls (VST_HostApp) and
// shows the plug-in's parameters to panels (IGuiHost).
//
// [gui] Except the VST_HostApp operations a plug-in calls from its
// processing (GetTime, ProcessEvents, SetTime: served by the DSP object) and
// Automate / StartIdle / UpdateDisplay from a plug-in's own threads, which
// only mark work that the GUI thread then does in Refresh.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "controls/owner_drawn.h"
#include "controls/visual_builder.h"
#include "core/cug_programs.h"
#include "hosting/vst_parameters.h"
#include "hosting/vst_plugin_host.h"
#include "parameters/gui_host.h"

class ug_vst_plugin;

class Ctl_VST_Plugin : public CUG_with_patches,
                       public VST_HostApp,
                       public IGuiHost,
                       public hasOwnerDrawn,
                       public OwnVisuals {
    DECLARE_SERIAL(Ctl_VST_Plugin)
public:
    // Context-menu commands offered while a plug-in is loaded.
    static constexpr int32_t kCommandPanelEdit = 34922;
    static constexpr int32_t kCommandAutomation = 34926;
    // Program and bank file layout of plug-ins without chunks.
    static constexpr int kFxBankHeaderBytes = 156;
    static constexpr int kFxProgramHeaderBytes = 56;
    static constexpr int kFxProgramNameBytes = 28;

    Ctl_VST_Plugin();
    explicit Ctl_VST_Plugin(Module_Info* type);
    // Unloads the plug-in, leaves the idle list and deletes the parameters.
    ~Ctl_VST_Plugin() override;
    static CUG* CreateForType(Module_Info* type) { return new Ctl_VST_Plugin(type); }

    void Serialize(CArchive& ar) override;
    // The part of the record after the plug-in was looked up: chunk flag,
    // counts, programs with their values or chunks, controller ids and the
    // panel rectangle, applied to the loaded plug-in.
    void ReadPluginState(CArchive& ar, int32_t version);
    void Init(bool loading) override;
    void OnCommand(int32_t id) override;

    // Panels (vst_plugin_panel.cpp). The panel view gets the module's
    // visuals only when "Controls On Panel" reads "1".
    void CreateVisuals(CVisualOb* view, GuiObjectMap* arg) override;
    // The panel view: the plug-in panel (CreateViewContents); other views:
    // the program bar.
    void CreatePanelControls(CVisualOb* frame, GuiObjectMap* arg) override;
    // In the panel view the module's visuals also go on the panel when its
    // plug-in did not load, to show the load error (CreatePanelControls).
    // The program selector above the plug-in's editor or parameter table;
    // refused with "Can't open VST Panel twice" while the editor is open.
    void CreateViewContents(CVisualOb* view) override;
    // The program bar, or "LOAD ERROR" while no plug-in is loaded.
    void DrawProgramBar(CVisualOb* visual, CDC* dc);
    // hasOwnerDrawn: the program bar's painting, presses (only while a
    // plug-in is loaded), context menu and size (128 x 50).
    void Paint(CVisualOb* visual, CDC* dc) override { DrawProgramBar(visual, dc); }
    void OnLButtonDown(CVisualOb* visual, UINT flags, int32_t x, int32_t y) override;
    using CUG_with_patches::AddContextMenuItems;
    void AddContextMenuItems(CVisualOb* visual, IContextMenuBuilder* builder, int32_t x, int32_t y) override;
    void OnVisualCreated(CVisualOb* visual) override;
    SIZE GetVisualSize() override { return SIZE{128, 50}; }
    // The EDIT area of the program bar as last painted.
    const RECT& GetEditRect() const { return editRect_; }
    // The module's visuals go on the panel view only when its "Controls On
    // Panel" plug reads "1" (the panel builder asks).
    bool ShowsControlsOnPanel();
    // No plug-in, after a load that failed: the panel then shows the load's
    // message (VstLoadErrorNotice) in the plug-in's place.
    bool HasLoadError() const;
    WbRect GetRect(int32_t kind) override { return GetRectWithPanel(kind, panelRect_); }
    void SetRect(int32_t kind, const WbRect& rect) override { SetRectWithPanel(kind, rect, panelRect_); }
    ug_base* CreateDspObject() override;
    bool IsDisabled() override;
    bool OnIdle() override;
    void Refresh() override;

    // The plug-in's entries of the module's context menu (none while no
    // plug-in is loaded).
    struct MenuEntry {
        int32_t id;
        const char16_t* text;
        int32_t order;
    };
    std::vector<MenuEntry> PluginMenuEntries() const;

    // Program operations.
    void OnProgramsChanged() override;
    bool UsesStandardPatchFiles() override { return host_.ProgramsAreChunks(); }
    void ReportToDocument() override;
    void CopyCurrentProgram(int32_t first, int32_t last) override;
    void WritePatchFileOwn(bool program, const CString& path) override;
    void ReadPatchFileOwn(bool program, const CString& path) override;
    int32_t GetFxId() override { return host_.GetUniqueId(); }
    int32_t GetFxVersion() override { return host_.GetFxVersion(); }
    int32_t GetCurrentProgram() override { return host_.GetProgram(); }
    void SetCurrentProgram(int32_t program) override;
    void SetCurrentProgramName(const CString& name) override;
    CString GetCurrentProgramName() override { return host_.GetCurrentProgramName(); }
    CString GetProgramName(int32_t program) override { return host_.GetProgramName(program); }
    int32_t GetProgramCount() override { return host_.GetNumPrograms(); }
    int32_t WriteChunk(uint8_t** data, bool program) override;
    int32_t ReadChunk(const uint8_t* data, int32_t size, bool program) override;

    // VST_HostApp.
    void StartIdle() override;
    void StopIdle() override;
    void ProcessEvents(const VstEvents* events) override;
    int32_t SetTime(void* time) override;
    VstTimeInfo* GetTime(int32_t filter) override;
    int32_t GetSampleRate() override;
    int32_t GetBlockSize() override { return 96; }
    int32_t OpenFileSelector(bool open, const CString& extension, CString& path) override;
    void Automate(int32_t index, float value) override;
    void UpdateDisplay() override;

    // IGuiHost.
    int32_t AddWatcher(IPluginGui* watcher) override;
    int32_t RemoveWatcher(IPluginGui* watcher) override;
    int32_t GetParameter(int32_t handle, IGuiHostParameter*& parameter) override;
    int32_t CreateParameterIterator(int32_t moduleHandle, IGuiHostParameterIterator*& iterator) override;

    void NotifyParameterWatchers(int32_t index, int32_t field, const void* data, int32_t size);
    void NotifyPseudoParameter(int32_t handle, int32_t field, int32_t voice);
    // Notification code 8 to the DSP object: rebuild the automation lists.
    void NotifyDsp();
    // The modal "Assign Controller" dialog for one of the plug-in's
    // parameters, through the patch manager's host; nothing without one.
    void OpenAssignControllerDialog(IGuiHostParameter* parameter);

    // Loading.
    // The library the stored name stands for: its absolute path, a found
    // file of its name, the data folder, the folders Linux hosts search;
    // one found nowhere is reported as a load error.
    void LoadByFileName();
    void LoadFromPath(const CString& path);
    // Loads the library at this path; the stored name stays as it is.
    void LoadOwnPath(const CString& path);
    // The library file of that name in the data folder, else in the first
    // folder Linux hosts search that holds it; empty when none does.
    static CString FindLibraryFile(const CString& fileName, const CString& dataFolder);
    // The load error of a library found nowhere: its file name, then each
    // place looked in, one a line, in the order of the search, then what the
    // user can do (put the library into one of those folders).
    static CString NotFoundMessage(const CString& storedName, const CString& dataFolder);
    bool LoadPluginFile(const CString& path);
    void Unload();
    void DeleteParameters();
    // Keeps at most n plugs of the type's per-channel pin in that direction
    // and adds plugs until there are n.
    void SetChannelPlugCount(int32_t direction, int32_t n);

    VstPluginHost& Host() { return host_; }
    const CString& GetLibraryFileName() const { return libraryFileName_; }
    int32_t GetStoredUniqueId() const { return storedUniqueId_; }
    int32_t GetParameterCount() const { return static_cast<int32_t>(parameters_.size()); }
    // Null for an index without a parameter object or outside the array.
    // The array is replaced only while the project is read (no engine).
    parameter_vst* ParameterAt(int32_t index) const;
    const std::vector<IPluginGui*>& Watchers() const { return watchers_; }
    // [any] Work a plug-in asked for from a thread other than the GUI
    // thread (idle calls, automation, display updates), done by Refresh.
    bool TakePendingGuiWork() { return guiWorkPending_.exchange(false, std::memory_order_acq_rel); }

private:
    bool OnGuiThread() const;
    ug_vst_plugin* DspPlugin() const;
    // Program and bank files of plug-ins without chunks.
    void WriteFxRecords(CFile& file, bool program);
    bool ReadFxRecords(CFile& file, bool program);

    VstPluginHost host_;
    CString libraryFileName_;
    int32_t storedUniqueId_ = 0;
    CString libraryPath_;
    std::vector<std::unique_ptr<parameter_vst>> parameters_;
    std::vector<IPluginGui*> watchers_;
    VstHostParameter pseudoParameters_[VstHostParameter::kCount];
    VstTimeInfo timeInfo_{};
    WbRect panelRect_;
    RECT editRect_{0, 0, 0, 0};
    uint32_t guiThread_ = 0;
    // Set by a plug-in's own thread, taken by the GUI thread.
    std::atomic<bool> guiWorkPending_{false};
    std::atomic<bool> idleWanted_{false};
    std::atomic<bool> displayUpdateWanted_{false};
};
