// The editor view: the root of the visual tree of a plug-in's editor, one
// child window inside the host's editor window holding the root container's
// panel view. CWirebloomViewBase is the window-object part with exactly one
// child; CWirebloomViewVST joins it with a window (CWnd) and turns the
// window's messages into the framework's entry points.
//
// GUI thread only.
#pragma once

#include <cstdint>

#include "core/gui_visual_ops.h"
#include "gui/cwndob.h"

class CWirebloomViewBase : public CWndOb {
public:
    // No child; view type 256; the skin manager is asked once for "default".
    CWirebloomViewBase();
    // Deletes the owned children and clears this view's bit in its
    // container's open-views flags.
    ~CWirebloomViewBase() override;

    SkinInfo* GetSkin() override;
    it_visual_ob* CreateChildIterator() override;
    int32_t GetViewType() override;
    // CWndOb Close (the window is destroyed), then the shown-modules map is emptied.
    void Close() override;

    // Module handle -> the module's GUI object on this view (not owned);
    // filled by the container that builds its panel into the view.
    GuiObjectMap& GetShownModules() { return shownModules_; }
    CVisualOb* GetChild() const { return child_; }
    void SetViewType(int32_t type) { viewType_ = type; }

protected:
    CVisualOb* child_ = nullptr;
    int32_t viewType_ = 256;
    GuiObjectMap shownModules_;
    SkinInfo* skin_ = nullptr;
};
