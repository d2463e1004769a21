// Control groups and grab frames. A module's panel control sits in a
// control_frame_grab: an invisible frame 8 pixels wider on every side that
// carries the module as document object, passes the selection on and keeps
// its size in step with the control. control_group is the plain group of one
// container's visuals (a panel view part with the owned flag); the auto-sizing
// form with its GUI pins is in controls/control_group_auto_size.h.
//
// [gui]
#pragma once

#include "gui/cmyview.h"

class CUG;

constexpr int32_t kGrabMargin = 8;

class control_frame_grab : public CPaintObject {
public:
    // Takes the module as document object (and observes it), flags 0x700,
    // the rectangle grown by 8 on every side.
    control_frame_grab(CDocOb* module, const RECT& rect);

    CVisualOb* GetChild() const { return child_; }

    it_visual_ob* CreateChildIterator() override;
    bool IsClickable() override { return false; }
    // The frame itself is never hit, only its child.
    bool ContainsPoint(int32_t, int32_t) override { return false; }
    void SetSelected(bool selected) override;
    void SetRect(const RECT& rect) override;
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;
    void OnChildRectChanged(CVisualOb* child) override;
    void Draw(CDC*) override {}

private:
    CVisualOb* child_ = nullptr;
};

class control_group : public CMyView_base {
public:
    // Owned (0x100).
    explicit control_group(CContainer* container);

    SIZE GetPreferredSize() override;
    void SetFocus() override;
};
