// PatchAutomationDecorator_ui: the invisible painted wrapper around a
// container's panel that carries the panel's bridge to the patch parameters (a
// GuiPatchAutomator over the container's patch manager, or another parameter
// host). Panel objects find the bridge of the panel they sit in by walking up
// their visual parents (FindPatchAutomationDecorator).
//
// [gui]
#pragma once

#include "gui/cpaintobject.h"
#include "gui_bindings/gui_patch_automator.h"

class PatchManagerLink;

class PatchAutomationDecorator_ui : public CPaintObject {
public:
    // The bridge watches the host from now on; the host must outlive it.
    explicit PatchAutomationDecorator_ui(IGuiHost* host);
    // Destroys the bridge (every module pin bound to it is disconnected).
    ~PatchAutomationDecorator_ui() override;

    // Over the one child.
    it_visual_ob* CreateChildIterator() override;
    // The child at (0, 0) with the rectangle's size; then the decorator takes it.
    void SetRect(const RECT& rect) override;
    // Own origin, the child's size; an equal rectangle changes nothing.
    void OnChildRectChanged(CVisualOb* child) override;
    // The child's size, kept as the decorator's own.
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;

    GuiPatchAutomator& GetAutomator() { return automator_; }
    CVisualOb* GetChild() const { return child_; }

private:
    CVisualOb* child_ = nullptr;
    GuiPatchAutomator automator_;
};

// The bridge of the nearest PatchAutomationDecorator_ui among the object and
// its parents; null outside any decorated panel (callers then bind nothing).
GuiPatchAutomator* FindPatchAutomationDecorator(CVisualOb* object);

// A container panel's decorator over its patch manager; null for a manager
// that is not a CPatchManager, or none.
CVisualOb* MakePatchAutomationDecorator(PatchManagerLink* manager);
