// control_group_auto_size: the group through which a sub-container shows its
// controls on its parent's panel. It holds the visuals of the sub-container's
// modules at their own positions, crops them to their common bounding box
// (without the grab frames' 8-pixel margins), keeps its top-left at an anchor
// in the panel view, and is hidden or shown by its GUI pins ("Controls on
// Parent", "Controls on Module").
//
// [gui]
#pragma once

#include "gui/control_group.h"
#include "gui_bindings/gui_pin.h"

// An anchor or position not yet set.
constexpr int32_t kAnchorUnset = -99999;
// Child windows of a hidden group are moved off the screen by this much.
constexpr int32_t kHiddenOffset = 10000;

class control_group_auto_size : public control_group, public HasGuiPins {
public:
    // Follows its content (0x200000), transparent to the mouse (0x1000);
    // pins 0, 1 and 2 registered with their update delegates.
    control_group_auto_size(CContainer* container, int32_t anchorX, int32_t anchorY);

    POINT GetScrollOffset() override { return contentOrigin_; }
    CVisualOb* HitTest(int32_t x, int32_t y, bool& hit) override;
    void KeepChildInside(CVisualOb*) override {}
    int32_t GetViewType() override { return kViewPanelKind; }
    void Paint(CDC* dc) override;
    void InvalidateRect(const RECT& rect) override;
    void Open() override;
    void RemoveChild(CVisualOb* child) override;
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;
    void OnChildRectChanged(CVisualOb* child) override;

    // The showing rule: pin 2 (pin 0 when it has controls attached) in panel
    // views, pin 1 in structure views, hidden elsewhere.
    bool ComputeShown();
    void UpdateShown();
    void OnPanelOptionChanged();
    void FitToContent();

    bool IsShown() const { return shown_; }
    POINT GetContentOrigin() const { return contentOrigin_; }
    POINT GetAnchor() const { return anchor_; }

    GuiPinOut<bool> controlsOnParentOut; // pin 0
    GuiPinIn<bool> controlsOnParentIn;   // pin 2
    GuiPinIn<bool> controlsOnModule;     // pin 1
    GuiPinIn<bool> ignoreProgramChange;  // index 3, not registered

private:
    static constexpr int32_t kViewPanelKind = 128;
    void MoveChildren(int32_t dx, int32_t dy);

    POINT contentOrigin_{0, 0};
    POINT anchor_{kAnchorUnset, kAnchorUnset};
    bool shown_ = true;
};
