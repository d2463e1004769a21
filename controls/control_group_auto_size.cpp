/*
 * Fits a group to the bounding box of its children, holds its corner at an anchor in the panel
 * view, and hides or shows it by pin values. Child changes lead to FitToContent, which recomputes
 * the content origin, size and position; painting and invalidation then subtract that origin.
 * shown_ gates painting and hit testing, while MoveChildren passes the matching shift to the
 * children. FitToContent and UpdateShown do nothing until the group is open, so Open sets up the
 * first state itself.
 */
#include "controls/control_group_auto_size.h"

#include <memory>
#include <vector>

#include "core/ccontainer.h"
#include "controls/visual_builder.h"
#include "platform/gfx/cdc.h"

namespace {

constexpr int32_t kPinControlsOnParentOut = 0;
constexpr int32_t kPinControlsOnModule = 1;
constexpr int32_t kPinControlsOnParentIn = 2;
constexpr int32_t kStructureView = 256;

} // namespace

control_group_auto_size::control_group_auto_size(CContainer* container, int32_t anchorX, int32_t anchorY)
    : control_group(container), anchor_{anchorX, anchorY} {
    SetFlags(kVisFollowsContent | kVisMouseTransparent, true);
    using Self = control_group_auto_size;
    // Pin 0 has its own handler because its value must also be stored in the container; the other
    // two only affect visibility.
    controlsOnParentOut.Register(this, kPinControlsOnParentOut,
                                 new GuiPinUpdateDelegate_A<Self>(this, &Self::OnPanelOptionChanged));
    controlsOnModule.Register(this, kPinControlsOnModule, new GuiPinUpdateDelegate_A<Self>(this, &Self::UpdateShown));
    controlsOnParentIn.Register(this, kPinControlsOnParentIn,
                                new GuiPinUpdateDelegate_A<Self>(this, &Self::UpdateShown));
}

CVisualOb* control_group_auto_size::HitTest(int32_t x, int32_t y, bool& hit) {
    if (!shown_)
        return nullptr;
    return CVisualOb::HitTest(x, y, hit);
}

void control_group_auto_size::Paint(CDC* dc) {
    if (!shown_)
        return;
    // Children keep their own coordinates and the viewport is shifted instead: with the origin at
    // (40, 30), a child at (45, 30) appears at (5, 0) in the group. The old viewport must be put
    // back for whatever is painted next.
    CPoint previous = dc->OffsetViewportOrg(-contentOrigin_.x, -contentOrigin_.y);
    PaintChildren(dc);
    dc->SetViewportOrg(previous);
}

void control_group_auto_size::InvalidateRect(const RECT& rect) {
    // The rectangle arrives in the children's coordinates and needs the same shift as in Paint, or
    // the wrong area would be repainted.
    RECT r = rect;
    OffsetRect(&r, -contentOrigin_.x, -contentOrigin_.y);
    CPaintObject::InvalidateRect(r);
}

void control_group_auto_size::MoveChildren(int32_t dx, int32_t dy) {
    // Walks a copy, so a handler that alters the child list cannot upset the loop.
    std::vector<CVisualOb*> children(children_.begin(), children_.end());
    for (CVisualOb* child : children)
        child->OnAncestorMoved(dx, dy);
}

void control_group_auto_size::Open() {
    control_group::Open();
    FitToContent();
    // The children start unshifted, so only the hidden case moves them here. UpdateShown later
    // relies on shown_ telling whether the offset is applied.
    shown_ = ComputeShown();
    if (!shown_)
        MoveChildren(kHiddenOffset, kHiddenOffset);
    Redraw();
}

void control_group_auto_size::RemoveChild(CVisualOb* child) {
    control_group::RemoveChild(child);
    // Must follow the base call, so that the box is computed without the removed child.
    FitToContent();
}

// Uses the size each child asks for at its present position, whereas FitToContent uses the present
// rectangles. Both replace the content origin.
SIZE control_group_auto_size::CalcSize(int32_t, int32_t) {
    CRect all;
    for (CVisualOb* child : children_) {
        SIZE size = child->CalcSize(kMeasureUnlimited, kMeasureUnlimited);
        RECT r = child->GetRect();
        CRect placed(CPoint(r.left, r.top), size);
        all |= placed;
    }
    // Cuts the grab frame margin off each side: a box from (0, 0) to (116, 66) with a margin of 8
    // gives origin (8, 8) and size 100 x 50. An empty box is left alone, since shrinking it would
    // make the size negative.
    if (!all.IsRectEmpty())
        all.DeflateRect(kGrabMargin, kGrabMargin);
    contentOrigin_ = POINT{all.left, all.top};
    SIZE size{all.Width(), all.Height()};
    SetCachedSize(size);
    return size;
}

void control_group_auto_size::OnChildRectChanged(CVisualOb*) { FitToContent(); }

bool control_group_auto_size::ComputeShown() {
    bool onParent = controlsOnParentIn.GetValue();
    if (controlsOnParentOut.HasControls())
        onParent = controlsOnParentOut.Get();
    // The parent is asked because this group's own GetViewType always answers with the panel kind.
    int32_t viewType = GetParent() ? GetParent()->GetViewType() : 0;
    if (viewType == kViewPanelKind)
        return onParent;
    if (viewType == kStructureView)
        return controlsOnModule.GetValue();
    return false;
}

void control_group_auto_size::UpdateShown() {
    if (!IsOpen())
        return;
    bool shown = ComputeShown();
    // Without this test a repeated update would apply the offset twice and the children would not
    // come back to their places.
    if (shown == shown_)
        return;
    shown_ = shown;
    if (shown_)
        MoveChildren(-kHiddenOffset, -kHiddenOffset);
    else
        MoveChildren(kHiddenOffset, kHiddenOffset);
    Redraw();
}

void control_group_auto_size::OnPanelOptionChanged() {
    if (container_ != nullptr)
        container_->SetPanelOption(controlsOnParentOut.Get());
    UpdateShown();
}

void control_group_auto_size::FitToContent() {
    if (!IsOpen())
        return;
    CRect oldRect(GetRect());
    POINT oldOrigin = contentOrigin_;

    CRect all;
    for (CVisualOb* child : children_) {
        RECT r = child->GetRect();
        all |= r;
    }
    if (!all.IsRectEmpty())
        all.DeflateRect(kGrabMargin, kGrabMargin);
    contentOrigin_ = POINT{all.left, all.top};
    SIZE size{all.Width(), all.Height()};
    bool resized = size.cx != oldRect.Width() || size.cy != oldRect.Height();
    if (resized) {
        SetCachedSize(size);
        CPaintObject::SetRect(CRect(oldRect.TopLeft(), size));
    }

    CMyView_base* view = GetParent() ? GetParent()->GetPanelView() : nullptr;
    if (view != nullptr) {
        POINT p = MapPointTo(view, POINT{0, 0});
        // With no anchor set, the first fit in a panel view adopts the present position; later
        // fits move the group back to it.
        if (anchor_.x == kAnchorUnset) {
            anchor_ = p;
        } else {
            int32_t dx = anchor_.x - p.x;
            int32_t dy = anchor_.y - p.y;
            if (dx != 0 || dy != 0) {
                // Climbs to the ancestor directly below the view, since that whole frame has to
                // move. With the anchor at x 100 and the corner now at 90, the frame moves by 10
                // and the children are passed -10.
                CVisualOb* frame = this;
                while (frame->GetParent() != nullptr && frame->GetParent() != view)
                    frame = frame->GetParent();
                if (frame->GetParent() == view)
                    frame->MoveBy(dx, dy);
                MoveChildren(-dx, -dy);
            }
        }
    }

    // A moved origin shifts all the content even when the size is unchanged, so it needs a repaint
    // too. The union with the old rectangle also clears the area just left.
    bool originMoved = oldOrigin.x != contentOrigin_.x || oldOrigin.y != contentOrigin_.y;
    if ((resized || originMoved) && GetParent() != nullptr) {
        CRect both = CRect(GetRect()) | oldRect;
        GetParent()->InvalidateRect(both);
    }
}

CVisualOb* CreateContainerGui(Module_Info*) { return new control_group_auto_size(nullptr, 0, 0); }
