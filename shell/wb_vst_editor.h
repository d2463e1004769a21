// wb_vst_editor: the plug-in's editor object. It owns the editor window (the
// editor view), reports the window size from the project's panel size, and
// on open has the root container build its panel into that window, a child
// of the host's window made through the window layer's X11 backend. Without
// a display, open reports why and fails.
//
// [gui] Open, close, getRect and idle come from the host's GUI thread.
#pragma once

#include "gui/cwirebloom_view.h"
#include "platform/vst2/aeff_editor.h"

class CContainer;
class WbVst;

class wb_vst_editor : public AEffEditor {
public:
    explicit wb_vst_editor(WbVst* effect);
    // Closes and destroys the editor window, then the base.
    ~wb_vst_editor() override;

    // The editor rectangle: 0, 0, panel height, panel width.
    bool getRect(ERect** rect) override;
    // Builds the panel into the editor window and opens it inside the host's
    // window; false (after a message) when the window cannot be made.
    bool open(void* parent) override;
    // Closes the window and deletes the panel's visual objects, so that the
    // next open builds it afresh.
    void close() override;
    // The host's idle call while the editor is open: one pump of the window
    // layer, which handles the editor's own events and fires the instance
    // timer.
    void idle() override;

    CWirebloomViewVST& GetView() { return view_; }

private:
    CContainer* FindRootContainer() const;

    WbVst* vst_;
    ERect rect_{};
    CWirebloomViewVST view_;
    // The host's window as the window layer knows it; released on close.
    HWND nativeParent_ = nullptr;
};
