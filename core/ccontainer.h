// CContainer: a sub-patch that owns child modules and wires. What stands here
// is what the document objects, plugs and wires rely on: the child list, the
// document of the root, the IO module, the spare-plug option and the tree
// walks of loading. The container's own archive record, views, programs, patch
// manager and DSP graph are built on top of it.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/cug.h"

class CLine2;

class CContainer : public CUG {
    DECLARE_SERIAL(CContainer)
public:
    CContainer() = default;
    explicit CContainer(Module_Info* type) : CUG(type) {}
    // Deletes the children, wires first.
    ~CContainer() override;

    CWirebloomDocBase* GetDocument() override;
    PatchManagerLink* GetPatchManager() override;
    void SelectOthers(bool selected, CDocOb* except) override;
    void AttachTo(CContainer* parent) override;
    // Own type, then every descendant's whose type is not a module plug-in's.
    void ReloadType(bool flag) override;
    void RegisterHandles(bool flag) override;
    void Init(bool loading) override;

    // The root container's document (null for nested containers).
    void SetDocument(CWirebloomDocBase* document) { document_ = document; }
    // The container's patch manager, not owned here (null: none).
    void SetPatchManager(PatchManagerLink* manager) { patchManager_ = manager; }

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

    // The child whose type carries flag 4; else a new "IO Mod" child, placed at
    // its structure rectangle moved by 20, 20. Null when none can be made.
    CUG* FindOrCreateIOModule();

    bool GetSparePlugOption() const { return sparePlugOption_; }
    void SetSparePlugOption(bool on) { sparePlugOption_ = on; }

private:
    CWirebloomDocBase* document_ = nullptr;
    PatchManagerLink* patchManager_ = nullptr;
    std::vector<CDocOb*> children_;
    bool sparePlugOption_ = false;
};
