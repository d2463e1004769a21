/*
 * Supplies the base of modules that draw themselves on the panel, with helpers for their repaints
 * and stored rectangle, and two views tied to a module. Ctl_Wnd frames a module and keeps its
 * rectangle in step with it in both directions, while ctl_step_seq passes its own rectangle on to
 * a sequencer. Both views observe a module they don't own: they clear their pointer when it
 * reports that it is going away, and otherwise remove themselves as observers on destruction. Code
 * that uses the pointer must therefore test it for null.
 */
#include "controls/ctl_selfdrawing.h"

#include <cstdint>

#include "platform/classlib/carchive.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/colours.h"

IMPLEMENT_SERIAL(Ctl_SelfDrawing2, CUG, 1)

namespace {

constexpr uint32_t kModuleFrameFlags = 0x204700;

RECT ToRECT(const WbRect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

WbRect ToWbRect(const RECT& r) { return WbRect{r.left, r.top, r.right, r.bottom}; }

} // namespace

void RequestOwnerRepaint(CDocOb* module) {
    if (module)
        module->Notify(kNotifyRepaint, nullptr);
}

// The rectangle is stored as four ints: left, top, right, bottom. Both branches must keep this
// order, or saved rectangles load wrongly.
void SerializePanelRect(CArchive& ar, WbRect& rect) {
    if (ar.IsLoading()) {
        int left = 0, top = 0, right = 0, bottom = 0;
        ar >> left >> top >> right >> bottom;
        rect = WbRect{left, top, right, bottom};
    } else {
        ar << static_cast<int>(rect.left) << static_cast<int>(rect.top) << static_cast<int>(rect.right)
           << static_cast<int>(rect.bottom);
    }
}

// ---- Ctl_SelfDrawing2 --------------------------------------------------------------

Ctl_SelfDrawing2::Ctl_SelfDrawing2() : hasOwnerDrawn(this, true) {}

Ctl_SelfDrawing2::Ctl_SelfDrawing2(Module_Info* type) : CUG(type), hasOwnerDrawn(this, true) {}

void Ctl_SelfDrawing2::Serialize(CArchive& ar) {
    CUG::Serialize(ar);
    SerializePanelRect(ar, panelRect_);
}

void Ctl_SelfDrawing2::CreatePanelControls(CVisualOb* parent, GuiObjectMap*) { CreateVisual(parent); }

WbRect Ctl_SelfDrawing2::GetRect(int32_t kind) { return GetRectWithPanel(kind, panelRect_); }

void Ctl_SelfDrawing2::SetRect(int32_t kind, const WbRect& rect) { SetRectWithPanel(kind, rect, panelRect_); }

void Ctl_SelfDrawing2::Refresh() { RequestRepaint(); }

void Ctl_SelfDrawing2::RequestRepaint() { RequestOwnerRepaint(this); }

// ---- Ctl_Wnd -----------------------------------------------------------------------

Ctl_Wnd::Ctl_Wnd(CDocOb* module, const RECT& rect, int32_t viewKind)
    : CBorder(module), module_(module), viewKind_(viewKind) {
    SetFlags(kModuleFrameFlags, true);
    // The qualified call moves just the border; Ctl_Wnd::SetRect would write the rectangle back to
    // the module.
    CBorder::SetRect(rect);
    if (module_) {
        module_->AddObserver(this);
        // Copies the present selection, since notifications tell the window about later changes
        // only.
        SetFlags(kVisSelected, module_->IsSelected());
    }
}

Ctl_Wnd::~Ctl_Wnd() {
    if (module_)
        module_->RemoveObserver(this);
}

// While the module exists its rectangle for this view kind is the one that counts; the border's
// own copy serves once it has gone.
RECT Ctl_Wnd::GetRect() { return module_ ? ToRECT(module_->GetRect(viewKind_)) : CBorder::GetRect(); }

void Ctl_Wnd::SetRect(const RECT& rect) {
    if (module_)
        module_->SetRect(viewKind_, ToWbRect(rect));
    CBorder::SetRect(rect);
}

void Ctl_Wnd::OnNotify(Notifier* notifier, int32_t code, void* data) {
    // The pointer is cleared before the base runs, so neither later calls nor the destructor touch
    // the dying module.
    if (notifier == module_ && code == kNotifyGoingAway) {
        module_ = nullptr;
        CBorder::OnNotify(notifier, code, data);
        return;
    }
    switch (code) {
    case kNotifySelection: break; // the structure view's plug windows are not built here
    case kNotifyTitle: return;
    case kNotifyRectChanged:
        // The data pointer carries a view kind as a plain integer and must not be dereferenced. A
        // change meant for another view kind goes on to the base.
        if (notifier == module_ && module_ != nullptr &&
            static_cast<int32_t>(reinterpret_cast<intptr_t>(data)) == viewKind_) {
            // Calls the border's version so that the module's own change isn't sent back to it.
            CBorder::SetRect(ToRECT(module_->GetRect(viewKind_)));
            return;
        }
        break;
    default: break;
    }
    CBorder::OnNotify(notifier, code, data);
}

void Ctl_Wnd::Draw(CDC* dc) {
    const RECT client = GetClientRect();
    dc->FillSolidRect(&client, GetSysColor(COLOR_BTNFACE));
    CBorder::Draw(dc);
}

void Ctl_Wnd::OnLButtonDblClk(UINT, int32_t, int32_t) {
    if (module_)
        module_->Open();
}

// ---- ctl_step_seq ------------------------------------------------------------------

ctl_step_seq::ctl_step_seq(CUG* sequencer, uint8_t option) : sequencer_(sequencer), option_(option) {}

ctl_step_seq::~ctl_step_seq() {
    if (sequencer_)
        sequencer_->RemoveObserver(this);
}

void ctl_step_seq::Open() {
    // Opening again must not register the group twice.
    if (sequencer_ && !sequencer_->Contains(this))
        sequencer_->AddObserver(this);
    CGroup::Open();
}

void ctl_step_seq::OnNotify(Notifier* notifier, int32_t code, void* data) {
    if (code == kNotifyGoingAway && notifier == sequencer_)
        sequencer_ = nullptr;
    CGroup::OnNotify(notifier, code, data);
}

// The group moves first, then the sequencer stores the rectangle under this group's view type.
void ctl_step_seq::SetRect(const RECT& rect) {
    CGroup::SetRect(rect);
    if (sequencer_)
        sequencer_->SetRect(GetViewType(), ToWbRect(rect));
}
