// CPatchManager: the GUI-side manager of the patch of one container - its
// parameters filed by owner module, the program names, the current program,
// the MIDI channel and voice-allocation mode, and the watchers that follow
// parameter changes. It creates parameters from module descriptions and the
// host-control parameters, switches programs and tells the DSP side and the
// host, builds the DSP patch manager, and writes and reads the program and
// bank record (the body of host chunks).
//
// [gui] All of it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "types/handles.h"
#include "core/patch_manager_link.h"
#include "parameters/gui_host.h"
#include "parameters/patch_storage.h"
#include "platform/classlib/cobject.h"
#include "platform/classlib/cstring.h"

class CArchive;
class CContainer;
class CUG;
class IPlug;
class PatchParameter_base;
class dsp_patch_manager;
class interThreadQue;
class ug_container;
class DspPatchContainerLink;
struct ModuleParameterInfo;

// [gui] What the patch manager needs of the world around its container: the
// engine's GUI-to-DSP queue, the plug-in object (host automation, its current
// program, the host's display), the container's program settings and menu, and
// the controller dialog. The container (with the plug-in shell behind it)
// implements it; without a host these steps are skipped.
class PatchManagerHost {
public:
    virtual ~PatchManagerHost() = default;
    // The GUI-to-DSP queue while an engine exists, else null.
    virtual interThreadQue* GetDspQueue() = 0;
    // The shell reports the parameter's normalised value to the host; a
    // negative index is ignored there, and so is a change that came from the
    // DSP side or a program record (PatchParameter_base::IsFromDsp).
    virtual void AutomateParameter(PatchParameter_base* parameter, int32_t hostIndex, float normalised) = 0;
    // The GUI side switched to a program chosen there (the panel, a host
    // call that reached the GUI side): the plug-in takes it as its own.
    virtual void SetPluginProgram(int32_t program) = 0;
    // The GUI side followed the DSP side to a program it took on its own:
    // a plug-in that recorded the program where it took effect keeps that
    // record (a program the DSP side took since is newer).
    virtual void FollowPluginProgram(int32_t program) { SetPluginProgram(program); }
    // Whether `program` is still the one the plug-in's host chose last, so
    // that the DSP side's report of having taken it may be followed.
    virtual bool IsLatestHostProgram(int32_t /*program*/) { return true; }
    // How many programs the plug-in offers its host (and so the panel):
    // programs from this number up are stored but cannot be chosen.
    virtual int32_t GetPluginProgramCount() { return kPatchProgramCount; }
    // audioMasterUpdateDisplay.
    virtual void UpdateHostDisplay() = 0;
    // Whether the container that holds the module ignores program changes.
    virtual bool ContainerIgnoresProgramChange(CUG* module) = 0;
    // The container's program menu: 1 copy, 2 load program, 3 save program,
    // 4 load bank, 5 save bank.
    virtual void RunProgramMenuCommand(int32_t command) = 0;
    // The "Assign Controller" dialog, modal.
    virtual void OpenAssignControllerDialog(IGuiHost* host, IGuiHostParameter* parameter) = 0;
};

// [gui] The GUI-pin side of a patch manager's patch-memory plugs, which the GUI
// bindings make: it watches the manager as its GUI host and gives each plug an
// adapter connected to the plug's parameter.
class PatchMemoryBridge {
public:
    virtual ~PatchMemoryBridge() = default;
    // An adapter for the plug, connected to the parameter with that handle;
    // false when nothing was connected.
    virtual bool ConnectPlug(IPlug* plug, int32_t parameterHandle) = 0;
};

class CPatchManager : public CObject, public IGuiHost, public PatchManagerLink {
    DECLARE_SERIAL(CPatchManager)
public:
    using ParameterMap = std::multimap<CUG*, PatchParameter_base*>;

    CPatchManager();
    // Makes every manager's bridge; installed by the GUI bindings at start-up.
    // Until then a patch-memory plug is only matched to its parameter.
    using BridgeFactory = std::unique_ptr<PatchMemoryBridge> (*)(IGuiHost* host);
    static void SetBridgeFactory(BridgeFactory factory);
    // Unregisters every parameter from the document's handle registry and
    // deletes it: the container must still be there when its manager goes.
    ~CPatchManager() override;

    void SetContainer(CContainer* container) override { container_ = container; }
    CContainer* GetContainer() const { return container_; }
    void SetHost(PatchManagerHost* host) { host_ = host; }
    PatchManagerHost* GetHost() const { return host_; }

    // IGuiHost.
    int32_t AddWatcher(IPluginGui* watcher) override;
    int32_t RemoveWatcher(IPluginGui* watcher) override;
    int32_t GetParameter(int32_t handle, IGuiHostParameter*& parameter) override;
    int32_t CreateParameterIterator(int32_t moduleHandle, IGuiHostParameterIterator*& iterator) override;

    // PatchManagerLink (the document's view of the manager).
    void CreateParameter(CUG* module, const ModuleParameterInfo* info) override;
    void ConnectPatchMemoryPlug(IPlug* plug) override;
    void CreateHostControlParameter(const CString& name, int32_t create) override;
    void ConnectHostControlPlug(const CString& name, UPlug* plug) override;
    void SetParameterEnumList(CUG* module, int32_t parameterId, const CString& list) override;
    void RemoveModuleParameters(CUG* module, int32_t parameterId) override;
    // Switches both sides: the GUI side now, the DSP side by "setp".
    void SetProgram(int32_t program) override;
    // The GUI side alone, and not to a program the host has left since it
    // chose it (the report is read when the GUI side gets to it, maybe after
    // later host calls and blocks).
    void FollowDspProgram(int32_t program) override;

    // Finds or creates the parameter of a module's description.
    PatchParameter_base* CreateParameterFromInfo(CUG* module, const ModuleParameterInfo& info);
    // Sets the manager, gives a fresh handle when the registry holds the
    // parameter's handle for another object, files it under its owner. Takes
    // ownership.
    void AddParameter(PatchParameter_base* parameter);
    PatchParameter_base* FindParameter(CUG* module, int32_t parameterId) const;
    // Any container's parameter, through the document's handle registry.
    PatchParameter_base* GetParameterByHandle(int32_t handle) const;
    PatchParameter_base* FindParameterByHostConnect(CUG* module, const CString& text) const;
    PatchParameter_base* FindParameterByPlug(IPlug* plug) const;
    PatchParameter_base* FindParameterByRecordId(int32_t recordId, bool inOlderRecords) const;
    // The host-control parameter of that text; created on first request with
    // the create flag. Null for codes -1 and 13.
    PatchParameter_base* FindOrCreateHostControlParameter(const CString& text, bool create);

    int32_t GetCurrentProgram() const override { return currentProgram_; }
    // The programs that can be chosen (the host's count, 1 to 128); every
    // record still stores all 128.
    int32_t GetProgramCount() const;
    void CopyProgram(int32_t first, int32_t last) override;
    // -1: the current program. Unnamed programs are "Patch %3d" (program + 1).
    CString GetProgramName(int32_t program) const override;
    void SetProgramName(const CString& name, int32_t program) override;
    int32_t GetMidiChannel() const { return midiChannel_; }
    void SetMidiChannel(int32_t channel);
    int32_t GetVoiceAllocationMode() const { return voiceAllocationMode_; }
    void SetVoiceAllocationMode(int32_t mode);
    void RunPatchCommand(int32_t command);
    // Watchers, then the host (host index and normalised value).
    void OnParameterFieldChanged(PatchParameter_base* parameter, int32_t field, int32_t voice, const void* data,
                                 int32_t size);
    // The parameters the host lists (not private), in filing order.
    std::vector<PatchParameter_base*> BuildVstParameterList() const;
    // Engine build: the DSP manager with one mirror per parameter that has one.
    std::unique_ptr<dsp_patch_manager> CreateDspPatchManager(ug_container* container, DspPatchContainerLink* link);
    void RegisterParameterHandles(HandleRegistry& registry) override;
    void ListParameterLinks(std::vector<std::pair<CUG*, IPlug*>>& links) const override;
    void ClearParameterConnections();
    void MoveModuleParameters(CUG* oldOwner, CUG* newOwner);
    void ResizeProgramStores();

    // The project archive (load only).
    void Serialize(CArchive& ar) override;
    // The program record (bank, or the current program alone); its entries
    // in handle order, so the same state always writes the same bytes.
    void WritePrograms(CArchive& ar, bool singleProgram) override;
    // A record of another version, or whose program count does not fit the
    // form, changes nothing; an entry naming a class that has no program
    // values stops the read with a message. A record cut short raises
    // CArchiveException (from the archive); what was read before stays.
    void ReadPrograms(CArchive& ar, bool singleProgram) override;

    // For the parameters.
    interThreadQue* GetDspQueue() const;
    bool ContainerIgnoresProgramChange(CUG* module) const;
    void OpenAssignControllerDialog(PatchParameter_base* parameter);
    HandleRegistry& GetHandleRegistry() const;
    // Sends an int32 message ("setp", "setc", "mono") to the container's DSP twin.
    void SendIntToDsp(int32_t messageId, int32_t value);

    const ParameterMap& Parameters() const { return parameters_; }
    const std::map<int32_t, CString>& ProgramNames() const { return programNames_; }
    const std::vector<IPluginGui*>& Watchers() const { return watchers_; }
    // The manager's own bridge for patch-memory plugs; null until the first.
    PatchMemoryBridge* GetBridge() const { return bridge_.get(); }

private:
    // The GUI side's part of a program switch: the current program, the
    // container, every parameter's watchers and the plug-in around it
    // (told whether the switch follows the DSP side's own).
    void SwitchGuiSide(int32_t program, bool followingDsp);
    void ReadPositionMatched(CArchive& ar, int32_t version, int32_t first, int32_t last,
                             const std::vector<int32_t>& keys, const std::vector<CString>& names, int32_t entries,
                             int32_t& missing);
    // False when the read must stop.
    bool ReadHandleMatched(CArchive& ar, int32_t version, int32_t first, int32_t last, int32_t key, int32_t& missing);
    void SkipProgramValues(CArchive& ar, int32_t persistenceId, int32_t version);
    void DeleteParameter(ParameterMap::iterator it);
    // Files the parameter under its owner, numbered in filing order.
    void File(PatchParameter_base* parameter);
    // Every parameter in the order it was filed (the project's record, then
    // creation): unlike the map's order of owners, which follows their
    // addresses, the same in every instance of a project.
    std::vector<PatchParameter_base*> InFilingOrder() const;

    int32_t currentProgram_ = 0;
    int32_t midiChannel_ = -1;
    std::map<int32_t, CString> programNames_;
    ParameterMap parameters_;
    CContainer* container_ = nullptr;
    std::vector<IPluginGui*> watchers_;
    std::unique_ptr<PatchMemoryBridge> bridge_;
    int32_t voiceAllocationMode_ = 0x300;
    PatchManagerHost* host_ = nullptr;
    uint32_t filed_ = 0; // parameters filed so far
    // Used while the manager belongs to no document.
    mutable HandleRegistry ownRegistry_;
};

// One pin of an older-SDK patch-memory adapter and the parameter field and
// datatype the bridge connects it to. Pins: 0 the value, 1 the metadata (the
// range maximum for floats), 2 the range minimum (floats only).
struct PatchMemoryPin {
    int32_t pin;
    int32_t field;
    int32_t datatype;
};
// The connections of a patch-memory plug of that datatype bound to `mainField`;
// empty for datatypes other than 0, 1, 4, 6 and 8.
std::vector<PatchMemoryPin> PatchMemoryPinPlan(int32_t plugDatatype, int32_t mainField);

// The GUI-side persistence ids a program record may name for its entries.
bool IsGuiPersistenceId(int32_t id);

// IGuiHostParameterIterator over a manager's parameters whose owner, or a
// container above it, has the module handle.
class PmParameterIterator final : public IGuiHostParameterIterator {
public:
    PmParameterIterator(int32_t moduleHandle, const CPatchManager* manager);
    int32_t First() override;
    int32_t Next() override;
    int32_t IsDone(bool& done) override;
    int32_t CurrentItem(IGuiHostParameter*& parameter) override;
    int32_t Release() override;

private:
    void SkipToMatch();
    int32_t moduleHandle_;
    const CPatchManager* manager_;
    CPatchManager::ParameterMap::const_iterator position_;
};
