// Bases of panel modules that paint their own picture: they join a document
// module to the hasOwnerDrawn mix-in, which creates the module's window on the
// panel and routes its events back. Ctl_SelfDrawing2 is the base for plain
// modules (it keeps its own panel rectangle). Also: Ctl_Wnd, the frame of a
// module in the structure view, and ctl_step_seq, the panel group of the step
// sequencer. Ctl_SelfDrawing (for panel controls) and Ctl_PushButton are in
// controls/ctl_selfdrawing_control.h, beside the panel-control base.
//
// [gui]
#pragma once

#include <cstdint>

#include "controls/owner_drawn.h"
#include "controls/visual_builder.h"
#include "core/cug.h"
#include "gui/cborder.h"
#include "gui/cgroup.h"

// The view kinds of a module's rectangles.
constexpr int32_t kViewKindPanel = 128;
constexpr int32_t kViewKindStructure = 256;

// Repaint request of a self-drawing module: code 28 to its observers.
void RequestOwnerRepaint(CDocOb* module);
// The panel rectangle record: four int32, left, top, right, bottom; a short
// read raises the archive's end-of-file error.
void SerializePanelRect(CArchive& ar, WbRect& rect);

class Ctl_SelfDrawing2 : public CUG, public hasOwnerDrawn, public OwnVisuals {
    DECLARE_SERIAL(Ctl_SelfDrawing2)
public:
    Ctl_SelfDrawing2();
    explicit Ctl_SelfDrawing2(Module_Info* type);

    // The CUG part, then the panel rectangle (16 bytes).
    void Serialize(CArchive& ar) override;
    void CreatePanelControls(CVisualOb* parent, GuiObjectMap* arg) override;
    // Kind 128: the panel rectangle (an equal one changes nothing; else store
    // and notify code 35 with the kind); other kinds: CUG.
    WbRect GetRect(int32_t kind) override;
    void SetRect(int32_t kind, const WbRect& rect) override;
    // Repaint (code 28).
    void Refresh() override;
    void RequestRepaint();
    // Three further operations that do nothing.
    virtual void SelfDrawingHook1() {}
    virtual void SelfDrawingHook2() {}
    virtual void SelfDrawingHook3() {}

protected:
    WbRect panelRect_;
};

// The frame of a module in the structure view.
class Ctl_Wnd : public CBorder {
public:
    // Flags 0x204700; the rectangle is set; observes the module and takes
    // over its selection state.
    Ctl_Wnd(CDocOb* module, const RECT& rect, int32_t viewKind = kViewKindStructure);
    ~Ctl_Wnd() override;

    // The module's rectangle for the frame's view kind.
    RECT GetRect() override;
    void SetRect(const RECT& rect) override;
    // 9: (plug windows of the structure view are told 46); 10 ignored; 35 from
    // the module with the frame's kind: move to the module's rectangle.
    void OnNotify(Notifier* notifier, int32_t code, void* data) override;
    void Draw(CDC* dc) override;
    CString GetHint() override { return CString(); }
    // Double click opens the module.
    void OnLButtonDblClk(UINT flags, int32_t x, int32_t y) override;

    int32_t GetViewKind() const { return viewKind_; }
    // The frame's one word of its own (0; nothing reads it here).
    int32_t GetFrameWord() const { return frameWord_; }

private:
    CDocOb* module_;
    int32_t viewKind_;
    int32_t frameWord_ = 0;
};

// The panel group of the step sequencer: the sequencer document and a byte.
class ctl_step_seq : public CGroup {
public:
    ctl_step_seq(CUG* sequencer, uint8_t option);
    ~ctl_step_seq() override;

    // Observes the sequencer document.
    void Open() override;
    // The group placement, then the sequencer's rectangle for the kind.
    void SetRect(const RECT& rect) override;
    // Code 8 from the sequencer: it is forgotten.
    void OnNotify(Notifier* notifier, int32_t code, void* data) override;

    CUG* GetSequencer() const { return sequencer_; }
    uint8_t GetOption() const { return option_; }

private:
    CUG* sequencer_;
    uint8_t option_;
};
