/*
 * Wraps a module's visual in a frame with a grab margin on each side, and gives control groups
 * their preferred size and focus rule. Sizes pass through the frame both ways: SetRect takes the
 * margin off to place the child, while CalcSize and OnChildRectChanged add it to the child's size.
 * The frame may have no child.
 */
#include "gui/control_group.h"

#include <algorithm>

#include "core/cdocob.h"
#include "gui/cgroup.h"

// ---- control_frame_grab ----------------------------------------------------------

control_frame_grab::control_frame_grab(CDocOb* module, const RECT& rect) {
    SetDocOb(module);
    if (module != nullptr)
        module->AddObserver(this);
    SetFlags(kVisRedrawOnSelection | kVisFollowsDrag | kVisOwned, true);
    CRect grown(rect);
    grown.InflateRect(kGrabMargin, kGrabMargin);
    CPaintObject::SetRect(grown);
}

it_visual_ob* control_frame_grab::CreateChildIterator() { return new it_visual_ob_single(child_); }

void control_frame_grab::SetSelected(bool selected) {
    CPaintObject::SetSelected(selected);
    if (child_ != nullptr)
        child_->SetSelected(selected);
}

void control_frame_grab::SetRect(const RECT& rect) {
    CPaintObject::SetRect(rect);
    if (child_ == nullptr)
        return;
    CRect r(rect);
    // The child's rectangle is relative to the frame, so it starts at the margin wherever the
    // frame lies.
    child_->SetRect(RECT{kGrabMargin, kGrabMargin, r.Width() - kGrabMargin, r.Height() - kGrabMargin});
}

SIZE control_frame_grab::CalcSize(int32_t, int32_t) {
    SIZE size = child_ ? child_->CalcSize(kMeasureUnlimited, kMeasureUnlimited) : SIZE{0, 0};
    if (CDocOb* module = GetDocOb()) {
        WbRect r = module->GetRect(GetViewType());
        CRect stored(r.left, r.top, r.right, r.bottom);
        // A stored size of zero counts as not set. The stored size excludes the margins, which are
        // added below.
        if (stored.Width() != 0 && HasFlags(kVisKeepWidth))
            size.cx = stored.Width();
        if (stored.Height() != 0 && HasFlags(kVisKeepHeight))
            size.cy = stored.Height();
    }
    size.cx += 2 * kGrabMargin;
    size.cy += 2 * kGrabMargin;
    SetCachedSize(size);
    return size;
}

void control_frame_grab::OnChildRectChanged(CVisualOb* child) {
    CRect wanted(child->GetRect());
    wanted.InflateRect(kGrabMargin, kGrabMargin);
    CRect current(GetRect());
    int32_t width = wanted.Width();
    int32_t height = wanted.Height();
    if (child->HasFlags(kVisKeepWidth | kVisKeepHeight)) {
        width = std::max(width, current.Width());
        height = std::max(height, current.Height());
    }
    // Only the child's size is used; the frame's top left corner stays put.
    CRect r(current.left, current.top, current.left + width, current.top + height);
    // The base class version is called on purpose: the frame's own SetRect would place the child
    // again while it is reporting a change.
    if (r != current)
        CPaintObject::SetRect(r);
}

// ---- control_group -----------------------------------------------------------

control_group::control_group(CContainer* container) : CMyView_base(container) { SetFlags(kVisOwned, true); }

// Measures from the group's origin to the farthest right and bottom edges: children at x 10 and 40
// with widths 50 and 30 give 70. An empty group gives 0 x 0.
SIZE control_group::GetPreferredSize() {
    SIZE size{0, 0};
    for (CVisualOb* child : children_) {
        RECT r = child->GetRect();
        SIZE preferred = child->GetPreferredSize();
        size.cx = std::max(size.cx, r.left + preferred.cx);
        size.cy = std::max(size.cy, r.top + preferred.cy);
    }
    return size;
}

void control_group::SetFocus() { GroupSetFocus(this, children_); }
