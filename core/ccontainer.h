// CContainer: the document object of a sub-patch. It owns child modules and
// wires, remembers its view windows and skin, may own a patch manager, reads
// its archive record, and builds the run-time graph of its children: which
// child containers get a run-time container of their own, the hidden modules
// a container with a patch manager adds, one connection per wire. It answers
// the program operations for its patch manager and the queries the plug-in
// shell makes of the root.
//
// [gui]
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/cug_programs.h"
#include "core/patch_manager_link.h"

class CLine2;
class ug_container;

class CContainer : public CUG_with_patches {
    DECLARE_SERIAL(CContainer)
public:
    // View kinds of the window rectangles and origins.
    static constexpr int32_t kPanel = 128;
    static constexpr int32_t kStructure = 256;

    CContainer() = default;
    explicit CContainer(Module_Info* type) : CUG_with_patches(type) {}
    // Observers hear code 8; the children are deleted and their handles
    // erased; the owned patch manager is deleted.
    ~CContainer() override;

    // Reads the record at the document version's gates (loading only).
    void Serialize(CArchive& ar) override;
    CWirebloomDocBase* GetDocument() override;
    PatchManagerLink* GetPatchManager() override;
    void SelectOthers(bool selected, CDocOb* except) override;
    void AttachTo(CContainer* parent) override;
    // Own type, then every descendant's whose type is not a module plug-in's.
    void ReloadType(bool flag) override;
    void RegisterHandles(bool flag) override;
    void Init(bool loading) override;
    void Open() override;
    WbRect GetWindowRect(int32_t kind) override;
    void SetWindowRect(int32_t kind, const WbRect& rect) override;
    WbRect GetRect(int32_t kind) override;
    void SetRect(int32_t kind, const WbRect& rect) override;

    // The root container's document (null for nested containers).
    void SetDocument(CWirebloomDocBase* document) { document_ = document; }
    // A patch manager that someone else owns (null: none).
    void SetPatchManager(PatchManagerLink* manager);
    // A patch manager the container owns from now on.
    void AdoptPatchManager(PatchManagerLink* manager);
    // The container's own patch manager (not the parent's), or null.
    PatchManagerLink* GetOwnPatchManager() const { return patchManager_; }

    // A wire at the back, anything else at the front; neither parent nor
    // observers are told.
    void InsertChild(CDocOb* object);
    // InsertChild, then the object's parent is set and observers get code 17.
    void AddWire(CDocOb* object);
    // A new wire between the plugs, added and initialised as new.
    CLine2* CreateWire(IPlug* from, IPlug* to);
    // Tells the object's observers code 8 until none is left, then forgets it.
    void RemoveChild(CDocOb* object);
    const std::vector<CDocOb*>& Children() const { return children_; }
    // The children that are modules, in list order: FirstModuleChild starts
    // the position, NextModuleChild moves it on; null after the last.
    CUG* FirstModuleChild(std::size_t& position);
    CUG* NextModuleChild(std::size_t& position);

    // The child whose type carries flag 4; else a new "IO Mod" child, placed at
    // its structure rectangle moved by 20, 20. Null when none can be made.
    CUG* FindOrCreateIOModule();

    // Engine build (no audio running). CreateDspObject makes the run-time
    // container and builds the children into it; PrepareDspContainer runs the
    // IO resolution, the sort (a feedback loop throws WbException) and the
    // voices.
    ug_base* CreateDspObject() override;
    void BuildDspGraph(ug_container* runtime, ug_container* scope);
    void PrepareDspContainer();
    void ReleaseDspObject() override;
    void UpdateDspStatusText() override;
    // Whether the children can run in the parent's run-time container.
    bool MayBeFlattened();

    // Programs, passed to the patch manager.
    void OnProgramsChanged() override { NotifyProgramsChanged(); }
    void CopyCurrentProgram(int32_t first, int32_t last) override;
    int32_t GetFxId() override;
    int32_t GetCurrentProgram() override;
    void SetCurrentProgram(int32_t program) override;
    void SetCurrentProgramName(const CString& name) override;
    CString GetCurrentProgramName() override;
    CString GetProgramName(int32_t program) override;
    void SetProgramName(int32_t program, const CString& name);
    int32_t WriteChunk(uint8_t** data, bool program) override;
    int32_t ReadChunk(const uint8_t* data, int32_t size, bool program) override;

    // Queries of the plug-in shell on the root.
    int32_t CountAudioPlugs(int32_t direction);
    IPlug* FindMidiInPlug();
    IPlug* FindMidiOutPlug();
    bool HasPatchAutomatorInScope();
    bool IgnoresProgramChange();
    void ReopenViews();

    // 128 the panel origin, 256 the structure origin, else 0, 0.
    std::pair<int32_t, int32_t> GetViewOrigin(int32_t kind) override;
    void SetViewOrigin(int32_t kind, int32_t x, int32_t y);
    void SetPanelOption(bool on);
    bool GetPanelOption() const { return panelOption_; }
    // The loader's check of the tree it read, run once before AttachTo: every
    // two-way link the archive stores agrees from both sides (wire ends and the
    // plugs' wire lists, IO partners, parameters and the modules that own
    // them). Refuses the first that does not with CArchiveException.
    void CheckArchivedLinks(int32_t version) const;
    // Sends an int32 message ("setp", "setc", "mono") to the run-time twin.
    void SendIntToDsp(int32_t messageId, int32_t value);
    // The skin's name (the skin records come with the GUI).
    const CString& GetSkin() const { return skinName_; }
    void SetSkin(const CString& name) { skinName_ = name; }
    int32_t GetViewFlags() const { return viewFlags_; }
    // [gui] Clears bits of the open-views flags (0x80 panel, 0x100 structure);
    // a view that goes away clears its own.
    void ClearViewFlags(int32_t bits) { viewFlags_ &= ~bits; }
    bool GetSparePlugOption() const { return sparePlugOption_; }
    void SetSparePlugOption(bool on) { sparePlugOption_ = on; }
    bool HidesSparePlugPins() const override { return sparePlugOption_; }
    bool IsInitialising() const { return initialising_; }
    void GetPanelGroupPosition(int32_t& x, int32_t& y) const {
        x = panelGroupX_;
        y = panelGroupY_;
    }

private:
    void ReadChildren(CArchive& ar, int32_t version);
    void ReadProgramNames(CArchive& ar);
    // The parts of CheckArchivedLinks (core/ccontainer_links.cpp).
    struct ArchivedLinks;
    void CollectArchivedLinks(ArchivedLinks& links, const PatchManagerLink* scope) const;
    void CheckWiring(int32_t version) const;
    // A new patch manager of the parameters subsystem (null when none is
    // linked in).
    static PatchManagerLink* NewPatchManager();
    void AddPatchAutomator(ug_container* runtime);
    void ConnectWires(ug_container* runtime);

    int32_t viewFlags_ = 0;
    CWirebloomDocBase* document_ = nullptr;
    WbRect panelWindowRect_{30, 30, 530, 330};
    WbRect structureWindowRect_{0, 0, 500, 400};
    WbRect panelRect_{};
    int32_t panelGroupX_ = -99999;
    int32_t panelGroupY_ = -99999;
    int32_t panelOriginX_ = 0;
    int32_t panelOriginY_ = 0;
    int32_t structureOriginX_ = 0;
    int32_t structureOriginY_ = 0;
    CString skinName_ = CString(u"default");
    std::vector<CDocOb*> children_;
    bool sparePlugOption_ = false;
    bool panelOption_ = false;
    PatchManagerLink* patchManager_ = nullptr;
    std::unique_ptr<PatchManagerLink> ownedPatchManager_;
    bool initialising_ = false;
};
