// The editor view: the root of the visual tree of a plug-in's editor, one
// child window inside the host's editor window holding the root container's
// panel view. CWirebloomViewBase is the window-object part with exactly one
// child; CWirebloomViewVST joins it with a window (CWnd) and turns the
// window's messages into the framework's entry points.
//
// [gui]
#pragma once

#include <cstdint>

#include "gui/gui_object_map.h"
#include "gui/cwndob.h"
#include "platform/gfx/cwnd.h"

class CContainer;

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

    // Also watches the object when it is a container, whose open-views flag
    // the destructor clears while the container still exists.
    void SetDocOb(CDocOb* object) override;

    // Module handle -> the module's GUI object on this view (not owned);
    // filled by the container that builds its panel into the view.
    GuiObjectMap& GetShownModules() { return shownModules_; }
    CVisualOb* GetChild() const { return child_; }
    void SetViewType(int32_t type) { viewType_ = type; }

protected:
    // The editor's own input state: focus, capture, keyboard listener and
    // context target of the objects in this view (see VisualInputState).
    VisualInputState* OwnInputState() override { return &inputState_; }

    CVisualOb* child_ = nullptr;
    int32_t viewType_ = 256;
    GuiObjectMap shownModules_;

private:
    // The container shown in the view, forgotten when it announces its end.
    class ContainerWatch : public Notifiable {
    public:
        void Watch(CContainer* container);
        CContainer* Get() const { return container_; }
        void OnNotify(Notifier* source, int32_t code, void* data) override;

    private:
        CContainer* container_ = nullptr;
    };
    ContainerWatch container_;
    VisualInputState inputState_;
};

// The shown-modules map of the editor view the object lives in, or null.
GuiObjectMap* ShownModulesOf(CVisualOb* object);

// The editor view as a window: a child of the host's editor window.
class CWirebloomViewVST : public CWnd, public CWirebloomViewBase {
public:
    // Command ranges the view routes to the context target.
    static constexpr int32_t kProgramBarFirst = 34909;
    static constexpr int32_t kProgramBarLast = 34912;
    static constexpr int32_t kViewCommandFirst = 34915;
    static constexpr int32_t kViewCommandLast = 34924;
    static constexpr int32_t kProgramFirst = 34927;
    static constexpr int32_t kProgramLast = 35055;

    // No parent window; view type 128; flag 0x100000 (the panel view goes in
    // directly, without a scroll host).
    CWirebloomViewVST();
    // Destroys the view, then the window part.
    ~CWirebloomViewVST() override;

    // CVisualOb.
    CWnd* GetHostWnd() override;
    int32_t GetViewType() override;
    // Creates the child window of the view's size inside the parent window
    // and opens the tree.
    void Open() override;
    // The child gets the same rectangle first.
    void SetRect(const RECT& rect) override;
    SIZE GetPreferredSize() override;

    // The host's editor window (set by the editor object before Open).
    void SetParentWindow(HWND parent) { parentWindow_ = parent; }
    HWND GetParentWindow() const { return parentWindow_; }

    // The routed commands: true for the ids of the four ranges.
    static bool IsRoutedCommand(int32_t id);
    // Runs a routed command (the WM_COMMAND handler's work).
    void RouteCommand(int32_t id);

    // CWnd: the message map and the window procedure.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* info) const override;
    void OnPaint() override;
    void OnContextMenu(CWnd* wnd, CPoint point) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnLButtonUp(UINT flags, CPoint point) override;
    void OnMouseMove(UINT flags, CPoint point) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    // The visual object's notifications (the other OnNotify).
    void OnNotify(Notifier* notifier, int32_t code, void* data) override {
        CWirebloomViewBase::OnNotify(notifier, code, data);
    }
    void OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void OnKeyUp(UINT key, UINT repeat, UINT flags) override;
    void OnChar(UINT ch, UINT repeat, UINT flags) override;

private:
    HWND parentWindow_ = nullptr;
};
