// The panel view of a container: CMyView_base (the part shared with the
// control groups: a painted object attached to one CContainer whose children
// are the visuals of that container's modules) and CMyView (the skin's
// "background" behind them, the "About..." context item, and keeping itself in
// step with the container).
//
// [gui]
#pragma once

#include "gui/anim_bitmap.h"
#include "gui/cpaintobject.h"
#include "gui/gui_object_map.h"

class CContainer;

// How a panel view builds the visuals of a document object that joins its
// container, or whose plugs changed, after the view was made: the control
// layer's visual builder, which hands itself to every panel view it makes. The
// view reads the document through it; nothing in the document calls up. A
// view without one builds nothing for such objects.
class PanelBuilder {
public:
    virtual ~PanelBuilder() = default;
    // The object's visuals into the view; newEntries collects the (module
    // handle, GUI object) entries of the build.
    virtual void BuildVisuals(CDocOb* object, CVisualOb* view, GuiObjectMap& newEntries) = 0;
    // Binds the GUI pins of the new entries to those of the view's map (which
    // already holds them).
    virtual void WireGuiPins(CWirebloomDocBase* document, const GuiObjectMap& newEntries, GuiObjectMap& viewMap) = 0;
};

class CMyView_base : public CPaintObject {
public:
    // Observes the container (may be null).
    explicit CMyView_base(CContainer* container);
    // Stops observing it.
    ~CMyView_base() override;

    CContainer* GetContainer() const { return container_; }
    // The builder of objects added later (not owned; it outlives the view).
    void SetPanelBuilder(PanelBuilder* builder) { builder_ = builder; }

    void OnNotify(Notifier* notifier, int32_t code, void* data) override;
    // The application's grid size: 8 with snap to grid, else 1.
    int32_t GetGridSize() override;
    it_visual_ob* CreateChildIterator() override;
    void OnChildRequestsFocus(CVisualOb* child, bool wantsFocus) override;
    void OnChildMouseUp(CVisualOb* child) override;
    // Lays out the children, then opens.
    void Open() override;
    void SetRect(const RECT& rect) override;

protected:
    // The project document: the tree's, else the container's.
    CWirebloomDocBase* ViewDocument();
    // One child's size and place before opening (stored rectangle kept where
    // the child allows it).
    void LayOutChild(CVisualOb* child);
    // The visuals of the document object: created into this view, pins wired.
    void CreateVisualsOf(CDocOb* object, VisualList& created);
    CVisualOb* FindVisualOf(CDocOb* object);

    CContainer* container_ = nullptr;
    PanelBuilder* builder_ = nullptr;
    VisualList children_;
};

class CMyView : public CMyView_base {
public:
    // Flags 0x10990: takes the focus, stretches in a table cell, owned.
    explicit CMyView(CContainer* container);

    void OnNotify(Notifier* notifier, int32_t code, void* data) override;
    SkinInfo* GetSkin() override;
    bool IsClickable() override { return true; }
    void AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) override;
    void OnContextMenuCommand(int32_t id, int32_t x, int32_t y) override;
    void Open() override;
    // Every child measures for 20000 x 20000; the view is always 6000 x 6000.
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;
    void Draw(CDC* dc) override;
    void OnLButtonDown(UINT flags, int32_t x, int32_t y) override;

    // Panel views only: the skin's "background" image, the previous one released.
    void LoadBackground();
    const SkinBitmapPtr& GetBackground() const { return background_; }

private:
    SkinBitmapPtr background_;
};

// Panel view size.
constexpr int32_t kPanelViewSize = 6000;
