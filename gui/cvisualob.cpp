/*
 * Keeps a tree of visual objects and routes painting, hit tests, focus, dragging and stacking
 * through it. Children are reached through the iterator each class creates, listed front to back
 * by falling z-order; hit tests walk that list forwards and painting walks it backwards.
 * Rectangles are relative to the parent, so points are shifted at each level. Focus, keyboard
 * listener, capture and context target are roles in a VisualInputState, found by walking up the
 * parents, and each object points back to the one state that holds it. DeleteChild closes,
 * empties, unlinks and then destroys an object, in that order.
 */
#include "gui/cvisualob.h"

#include <memory>
#include <vector>

#include "core/cdocob.h"
#include "types/enum_list.h"
#include "gui/cmyview.h"
#include "gui/context_menu.h"
#include "gui/cwndob.h"
#include "gui/cwirebloom_view.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/cmenu.h"
#include "platform/gfx/cwnd.h"
#include "platform/win/kernel.h"

namespace {

// Owns an iterator for the length of one walk.
using ChildIterator = std::unique_ptr<it_visual_ob>;

// Returns a copy of the list, so a caller may reorder or unlink children while it loops. The copy
// does not keep the objects alive: after a deletion the list has to be read again.
std::vector<CVisualOb*> ChildrenFrontToBack(CVisualOb* object) {
    std::vector<CVisualOb*> children;
    ChildIterator it(object->CreateChildIterator());
    for (it->First(); !it->IsDone(); it->Next())
        children.push_back(it->CurrentItem());
    return children;
}

// The object and every object below it bring the roles they hold in another
// state into the given one.
void TakeRolesBelow(CVisualOb* object, VisualInputState& state) {
    state.TakeRolesOf(object);
    for (CVisualOb* child : ChildrenFrontToBack(object))
        TakeRolesBelow(child, state);
}

constexpr UINT kKeyTab = 0x09;
constexpr UINT kKeyReturn = 0x0D;
constexpr int32_t kKeyShift = 0x10;
// A child kept inside its parent shows at least this many pixels.
constexpr int32_t kKeepInsideMargin = 8;

} // namespace

// ---- iterators ---------------------------------------------------------------

void it_visual_ob_list::Next() {
    if (position_ != list_.end())
        ++position_;
}

CVisualOb* it_visual_ob_list::RemoveCurrent() {
    if (position_ == list_.end())
        return nullptr;
    CVisualOb* item = *position_;
    // The iterator moves on to the item behind the removed one. The object itself is only
    // unlinked, not destroyed.
    position_ = list_.erase(position_);
    return item;
}

bool it_visual_ob_list::Find(CVisualOb* item) {
    // Leaves the position on the item found, which is what lets RemoveChild and the two MoveChild
    // methods call RemoveCurrent straight afterwards. A failed search ends at the end of the list.
    for (position_ = list_.begin(); position_ != list_.end(); ++position_)
        if (*position_ == item)
            return true;
    return false;
}

void it_visual_ob_list::InsertBefore(CVisualOb* item) {
    // Without a current item the new one goes to the very front, not to the end. AddChild
    // therefore uses AddTail when its search runs out.
    if (position_ == list_.end())
        list_.push_front(item);
    else
        list_.insert(position_, item);
}

void it_visual_ob_list::InsertAfter(CVisualOb* item) {
    if (position_ == list_.end())
        list_.push_back(item);
    else
        list_.insert(std::next(position_), item);
}

void it_visual_ob_list::Last() { position_ = list_.empty() ? list_.end() : std::prev(list_.end()); }

void it_visual_ob_list::Prev() {
    if (position_ == list_.end())
        return;
    // Stepping back from the first item gives the end position, the same state in which a forward
    // walk finishes.
    position_ = position_ == list_.begin() ? list_.end() : std::prev(position_);
}

CVisualOb* it_visual_ob_single::RemoveCurrent() {
    CVisualOb* item = CurrentItem();
    if (item != nullptr) {
        child_ = nullptr;
        done_ = true;
    }
    return item;
}

bool it_visual_ob_single::Find(CVisualOb* item) {
    // A match makes the single child current again, even after the iterator had finished; a null
    // item never matches.
    done_ = !(item != nullptr && item == child_);
    return !done_;
}

// ---- the input state ---------------------------------------------------------

VisualInputState::~VisualInputState() {
    // Clears the back pointers, since an object that outlives this state would otherwise call
    // Forget on a destroyed one from its destructor.
    for (CVisualOb* object : {focus_, keyboardListener_, capture_, contextTarget_})
        if (object != nullptr && object->heldBy_ == this)
            object->heldBy_ = nullptr;
}

bool VisualInputState::Holds(const CVisualOb* object) const {
    return object != nullptr &&
           (focus_ == object || keyboardListener_ == object || capture_ == object || contextTarget_ == object);
}

// Keeps the rule that heldBy_ names this state exactly while the object has at least one role in
// it. A null object just empties the role.
void VisualInputState::Assign(CVisualOb*& role, CVisualOb* object) {
    CVisualOb* previous = role;
    if (object != nullptr && object->heldBy_ != this) {
        // One state holds an object: the roles it had elsewhere end.
        if (object->heldBy_ != nullptr)
            object->heldBy_->Forget(object);
        object->heldBy_ = this;
    }
    role = object;
    // The role is already overwritten here, so Holds sees only the remaining ones. If A has focus
    // and capture and the focus goes to B, A stays held because of the capture.
    if (previous != nullptr && previous != object && !Holds(previous))
        previous->heldBy_ = nullptr;
}

void VisualInputState::Forget(CVisualOb* object) {
    if (object == nullptr)
        return;
    for (CVisualOb** role : {&focus_, &keyboardListener_, &capture_, &contextTarget_})
        if (*role == object)
            *role = nullptr;
    if (object->heldBy_ == this)
        object->heldBy_ = nullptr;
}

void VisualInputState::TakeRolesOf(CVisualOb* object) {
    VisualInputState* from = object->heldBy_;
    if (from == nullptr || from == this)
        return;
    // All four roles are read before Forget, which wipes them in the old state together with
    // heldBy_.
    const bool focus = from->focus_ == object;
    const bool listener = from->keyboardListener_ == object;
    const bool capture = from->capture_ == object;
    const bool context = from->contextTarget_ == object;
    from->Forget(object);
    if (focus)
        SetFocus(object);
    if (listener)
        SetKeyboardListener(object);
    if (capture)
        SetCapture(object);
    if (context)
        SetContextTarget(object);
}

// ---- the object --------------------------------------------------------------

CVisualOb::~CVisualOb() {
    // Ends every role of the dying object, so that no input state is left with a dangling pointer.
    if (heldBy_ != nullptr)
        heldBy_->Forget(this);
    ContextMenuBuilder::ForgetTarget(this);
}

// The nearest object upwards that has its own state decides. A tree that is not attached to one
// shares the single detached state, and AddChild later moves its roles across.
VisualInputState& CVisualOb::GetInputState() {
    for (CVisualOb* object = this; object != nullptr; object = object->parent_)
        if (VisualInputState* own = object->OwnInputState())
            return *own;
    return DetachedInputState();
}

VisualInputState& CVisualOb::DetachedInputState() {
    static VisualInputState detached;
    return detached;
}

void CVisualOb::OnNotify(Notifier* notifier, int32_t code, void* data) {
    switch (code) {
    case kNotifyGoingAway: {
        if (notifier != nullptr)
            notifier->RemoveObserver(this);
        CDocOb* object = docOb_;
        // Compared as Notifier pointers, because the notifier may be some other object being
        // observed; only the loss of the document object itself removes the visual.
        if (object != nullptr && static_cast<Notifier*>(object) == notifier) {
            // The document object is being destroyed: never touch it again.
            docOb_ = nullptr;
            // This deletes the current object, so nothing after it may use a member. Without a
            // parent the object lives on with no document object.
            if (parent_ != nullptr)
                parent_->DeleteChild(this);
        }
        break;
    }
    case kNotifySelection: SetSelected(data != nullptr); break;
    case kNotifyRaiseVisuals: {
        std::vector<CVisualOb*> raise;
        // Here data is the address of a document object. Only direct, open children that show it
        // are moved.
        for (CVisualOb* child : ChildrenFrontToBack(this))
            if (child->IsOpen() && static_cast<void*>(child->GetDocOb()) == data)
                raise.push_back(child);
        for (CVisualOb* child : raise)
            child->BringToFront();
        break;
    }
    case kNotifyLowerVisuals: {
        std::vector<CVisualOb*> lower;
        std::vector<CVisualOb*> children = ChildrenFrontToBack(this);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if ((*it)->IsOpen() && static_cast<void*>((*it)->GetDocOb()) == data)
                lower.push_back(*it);
        for (CVisualOb* child : lower)
            child->SendToBack();
        break;
    }
    default: break;
    }
}

POINT CVisualOb::GetScrollOffset() { return POINT{0, 0}; }

CString CVisualOb::GetHint() {
    if (HasFlags(kVisHintFromParent) && parent_ != nullptr)
        return parent_->GetHint();
    return CString();
}

int32_t CVisualOb::GetGridSize() { return 1; }

SkinInfo* CVisualOb::GetSkin() { return parent_ ? parent_->GetSkin() : nullptr; }

it_visual_ob* CVisualOb::CreateChildIterator() { return new it_visual_ob_list_empty; }

CWnd* CVisualOb::GetHostWnd() { return parent_ ? parent_->GetHostWnd() : nullptr; }

void CVisualOb::ForwardKeyDown(UINT key, UINT repeat, UINT flags) {
    CVisualOb* listener = GetKeyboardListener();
    // The test against this prevents endless recursion, as the default KeyDown of the listener
    // would forward to itself again.
    if (listener != nullptr && listener != this)
        listener->KeyDown(key, repeat, flags);
}

void CVisualOb::ForwardKeyUp(UINT key, UINT repeat, UINT flags) {
    CVisualOb* listener = GetKeyboardListener();
    if (listener != nullptr && listener != this)
        listener->KeyUp(key, repeat, flags);
}

void CVisualOb::KeyDown(UINT key, UINT repeat, UINT flags) { ForwardKeyDown(key, repeat, flags); }

void CVisualOb::KeyUp(UINT key, UINT repeat, UINT flags) { ForwardKeyUp(key, repeat, flags); }

void CVisualOb::Char(UINT, UINT, UINT) {}

POINT CVisualOb::LocalToScreen(int32_t x, int32_t y) {
    if (parent_ == nullptr)
        return POINT{x, y};
    // Adds the offset in the parent and takes off the own scroll position: x 5 in an object at
    // left 100, scrolled by 20, is 85 in the parent. The root returns the point as it stands.
    POINT scroll = GetScrollOffset();
    return parent_->LocalToScreen(x + rect_.left - scroll.x, y + rect_.top - scroll.y);
}

void CVisualOb::SetCapture() {
    // Ancestors go first, so the record for this object is made last, after theirs.
    if (parent_ != nullptr)
        parent_->SetCapture();
    RecordCapture();
}

bool CVisualOb::CanTakeFocus() { return HasFlags(kVisTakesFocus); }

bool CVisualOb::IsClickable() { return false; }

void CVisualOb::OnKillFocus() { SetFocusObject(nullptr); }

void CVisualOb::KeepChildInside(CVisualOb* child) {
    RECT client = GetClientRect();
    RECT r = child->GetRect();
    int32_t dx = 0;
    int32_t dy = 0;
    // At least 8 pixels must stay in view. In a client area from 0 to 200, a child with left 195
    // exceeds 192 and gets dx -3; one with right 3 gets dx 5.
    if (r.left > client.right - kKeepInsideMargin)
        dx -= r.left - (client.right - kKeepInsideMargin);
    if (r.right < client.left + kKeepInsideMargin)
        dx += client.left + kKeepInsideMargin - r.right;
    if (r.top > client.bottom - kKeepInsideMargin)
        dy -= r.top - (client.bottom - kKeepInsideMargin);
    if (r.bottom < client.top + kKeepInsideMargin)
        dy += client.top + kKeepInsideMargin - r.bottom;
    if (dx != 0 || dy != 0)
        child->MoveBy(dx, dy);
}

CVisualOb* CVisualOb::HitTest(int32_t x, int32_t y, bool& hit) {
    // Child rectangles lie in scrolled content, so the scroll offset is added before they are
    // compared. The object's own test below uses the unscrolled point.
    POINT scroll = GetScrollOffset();
    int32_t cx = x + scroll.x;
    int32_t cy = y + scroll.y;
    for (CVisualOb* child : ChildrenFrontToBack(this)) {
        RECT r = child->GetRect();
        if (PtInRect(&r, POINT{cx, cy})) {
            // A child whose rectangle contains the point may still decline it, and the search then
            // goes on with the siblings behind it.
            if (CVisualOb* found = child->HitTest(cx - r.left, cy - r.top, hit))
                return found;
        }
    }
    // Checked after the children, so an object that is transparent to the mouse can still have
    // children that are hit. The hit flag is only ever set here, so the caller has to clear it
    // first.
    if (!ContainsPoint(x, y) || HasFlags(kVisMouseTransparent))
        return nullptr;
    hit = true;
    return this;
}

int32_t CVisualOb::GetViewType() { return parent_ ? parent_->GetViewType() : 0; }

namespace {

// Rounds down to a multiple of the grid, towards minus infinity.
int32_t SnapDown(int32_t value, int32_t grid) {
    if (grid <= 1)
        return value;
    // Integer division rounds towards zero, so negative values are shifted first: with grid 10, -3
    // becomes -12 and then -10 instead of 0.
    if (value < 0)
        value -= grid - 1;
    return value / grid * grid;
}

} // namespace

void CVisualOb::DragBy(int32_t dx, int32_t dy) {
    int32_t grid = parent_ ? parent_->GetGridSize() : 1;
    // The middle of the top edge is what snaps to the parent's grid, not the corner. With grid 10,
    // a reference x of 20 dragged by 7 stays at 20, and dragged by 12 goes to 30. Both axes snap,
    // even when only one was dragged.
    POINT reference{(rect_.left + rect_.right) / 2, rect_.top};
    POINT snapped{SnapDown(reference.x + dx, grid), SnapDown(reference.y + dy, grid)};
    if (snapped.x != reference.x || snapped.y != reference.y) {
        MoveBy(snapped.x - reference.x, snapped.y - reference.y);
        SetMovedSincePress(true);
    }
}

void CVisualOb::OnDropTarget(CVisualOb*) {}

void CVisualOb::DropSelectionAt(int32_t x, int32_t y) {
    KeepSelectedChildrenInside();
    for (CVisualOb* child : ChildrenFrontToBack(this)) {
        RECT r = child->GetRect();
        // Selected children are the ones being dropped, so they are skipped to find the frontmost
        // object beneath them. It receives this container as the argument, not the dropped
        // objects.
        if (!child->IsSelected() && child->ContainsPoint(x - r.left, y - r.top)) {
            child->OnDropTarget(this);
            break;
        }
    }
}

void CVisualOb::OnChildRequestsFocus(CVisualOb* child, bool wantsFocus) {
    // The first child on the way up that can take the focus gets it. The call still climbs to the
    // root, now with wantsFocus false, and the root takes the focus itself if nobody did.
    if (wantsFocus && child != nullptr && child->CanTakeFocus()) {
        child->SetFocus();
        wantsFocus = false;
    }
    if (parent_ != nullptr)
        parent_->OnChildRequestsFocus(this, wantsFocus);
    else if (wantsFocus)
        SetFocus();
}

void CVisualOb::OnChildMouseUp(CVisualOb*) {
    if (parent_ != nullptr)
        parent_->OnChildMouseUp(this);
}

void CVisualOb::LButtonDown(UINT flags, int32_t x, int32_t y) { HandleLButtonDown(flags, x, y); }

void CVisualOb::LButtonUp(UINT flags, int32_t x, int32_t y) { HandleLButtonUp(flags, x, y); }

void CVisualOb::MouseMove(UINT flags, int32_t x, int32_t y) { HandleMouseMove(flags, x, y); }

void CVisualOb::LButtonDblClk(UINT, int32_t, int32_t) {}

void CVisualOb::BringToFront() {
    if (parent_ != nullptr)
        parent_->MoveChildToFront(this);
    RaiseWindows();
}

void CVisualOb::SendToBack() {
    if (parent_ != nullptr)
        parent_->MoveChildToBack(this);
    LowerWindows();
}

// Here the call only travels down the tree, so that overrides at any depth are reached;
// LowerWindows works the same way.
void CVisualOb::RaiseWindows() {
    for (CVisualOb* child : ChildrenFrontToBack(this))
        child->RaiseWindows();
}

void CVisualOb::LowerWindows() {
    for (CVisualOb* child : ChildrenFrontToBack(this))
        child->LowerWindows();
}

void CVisualOb::SetFocus() {
    VisualInputState& state = GetInputState();
    CVisualOb* previous = state.GetFocus();
    if (previous == this)
        return;
    // The old holder is told before the new one is recorded, because OnKillFocus sets the focus
    // object to null and would otherwise wipe the new focus.
    if (previous != nullptr)
        previous->OnKillFocus();
    state.SetFocus(this);
}

CDocOb* CVisualOb::GetDocOb() { return docOb_; }

void CVisualOb::SetDocOb(CDocOb* object) { docOb_ = object; }

void CVisualOb::SetSelected(bool selected) {
    if (IsSelected() == selected)
        return;
    // Set before the document object is told, so that a selection notice coming back finds the
    // state equal and returns at once.
    SetFlags(kVisSelected, selected);
    if (docOb_ != nullptr)
        docOb_->SetSelected(selected, false);
}

bool CVisualOb::IsSelected() { return HasFlags(kVisSelected); }

void CVisualOb::AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) {
    if (parent_ != nullptr)
        parent_->AddContextMenuItems(builder, x, y);
}

void CVisualOb::OnContextMenuCommand(int32_t id, int32_t x, int32_t y) {
    // Ids from kCmdTreeFirst to kCmdTreeLast concern the visual tree and climb to the parent, with
    // the point mapped into its coordinates. Others stop at the first object that has a document
    // object.
    if (docOb_ != nullptr && (id < kCmdTreeFirst || id > kCmdTreeLast)) {
        docOb_->OnCommand(GetViewType(), id);
        return;
    }
    if (parent_ == nullptr)
        return;
    POINT p = MapPointTo(parent_, POINT{x, y});
    parent_->OnContextMenuCommand(id, p.x, p.y);
}

void CVisualOb::OnAncestorMoved(int32_t dx, int32_t dy) {
    for (CVisualOb* child : ChildrenFrontToBack(this))
        child->OnAncestorMoved(dx, dy);
}

void CVisualOb::Close() {
    if (!IsOpen())
        return;
    // Children close while this object still counts as open, since a closed CPaintObject would
    // swallow their last invalidation.
    for (CVisualOb* child : ChildrenFrontToBack(this))
        child->Close();
    SetFlags(kVisOpen, false);
}

void CVisualOb::Open() {
    // The flag comes first for the same reason: children that open below already need an open
    // parent to invalidate through.
    SetFlags(kVisOpen, true);
    for (CVisualOb* child : ChildrenFrontToBack(this))
        if (!child->IsOpen())
            child->Open();
}

void CVisualOb::SetRect(const RECT& rect) {
    if (EqualRect(&rect, &rect_))
        return;
    rect_ = rect;
    if (parent_ != nullptr)
        parent_->OnChildRectChanged(this);
}

RECT CVisualOb::GetRect() { return rect_; }

int32_t CVisualOb::GetZOrder() { return kDefaultZOrder; }

bool CVisualOb::ContainsPoint(int32_t x, int32_t y) {
    RECT client = GetClientRect();
    return PtInRect(&client, POINT{x, y});
}

void CVisualOb::InvalidateRect(const RECT&) {}

SIZE CVisualOb::GetPreferredSize() { return SIZE{10, 10}; }

SIZE CVisualOb::CalcSize(int32_t maxWidth, int32_t maxHeight) {
    std::vector<CVisualOb*> children = ChildrenFrontToBack(this);
    // The children's results are dropped; the calls matter only because each child records its own
    // size. The base object itself asks for no room.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        (*it)->CalcSize(maxWidth, maxHeight);
    size_ = SIZE{0, 0};
    return size_;
}

SIZE CVisualOb::GetSize() { return size_; }

void CVisualOb::AddChild(CVisualOb* child) {
    // The child must not be in another parent's list, as it is not unlinked from there.
    ChildIterator it(CreateChildIterator());
    int32_t z = child->GetZOrder();
    bool inserted = false;
    for (it->First(); !it->IsDone(); it->Next()) {
        // Strictly lower, so a new child goes behind those of equal z-order: z 3 added to 5, 3, 1
        // lands just before the 1.
        if (it->CurrentItem()->GetZOrder() < z) {
            it->InsertBefore(child);
            inserted = true;
            break;
        }
    }
    if (!inserted)
        it->AddTail(child);
    child->parent_ = this;
    // Roles the new objects took outside this editor come with them.
    VisualInputState& state = GetInputState();
    TakeRolesBelow(child, state);
}

// Only unlinks: the object, its flags and its own children stay as they are, and an unknown child
// is ignored.
void CVisualOb::RemoveChild(CVisualOb* child) {
    ChildIterator it(CreateChildIterator());
    if (it->Find(child)) {
        child->parent_ = nullptr;
        it->RemoveCurrent();
    }
}

void CVisualOb::OnChildRectChanged(CVisualOb* child) {
    if (!HasFlags(kVisFollowsContent))
        return;
    RECT c = child->GetRect();
    // Takes over the child's size but keeps the own top-left corner. The SetRect below can pass
    // the change further up through the next parent.
    RECT r{rect_.left, rect_.top, rect_.left + (c.right - c.left), rect_.top + (c.bottom - c.top)};
    if (!EqualRect(&r, &rect_))
        SetRect(r);
}

bool CVisualOb::SetFlags(uint32_t bits, bool on) {
    uint32_t old = flags_;
    if (on)
        flags_ |= bits;
    else
        flags_ &= ~bits;
    // True means that nothing changed, not that the call succeeded.
    return old == flags_;
}

void CVisualOb::AddOwnedChild(CVisualOb* child) {
    child->SetFlags(kVisOwned, true);
    AddChild(child);
}

void CVisualOb::DeleteChild(CVisualOb* child) {
    // Closing comes first, while the parent link still lets the old area be invalidated. Unlinking
    // comes before the delete, so that the list never holds a destroyed object.
    child->Close();
    child->DeleteOwnedChildren();
    RemoveChild(child);
    delete child;
}

void CVisualOb::DeleteOwnedChildren() {
    // Reads the list afresh after each deletion, as destroying one child may remove others.
    // Children without kVisOwned are left alone.
    for (;;) {
        CVisualOb* owned = nullptr;
        for (CVisualOb* child : ChildrenFrontToBack(this)) {
            if (child->HasFlags(kVisOwned)) {
                owned = child;
                break;
            }
        }
        if (owned == nullptr)
            return;
        DeleteChild(owned);
    }
}

void CVisualOb::MoveBy(int32_t dx, int32_t dy) {
    RECT r = rect_;
    OffsetRect(&r, dx, dy);
    // Goes through the virtual SetRect, so that subclasses can repaint and inform their children.
    SetRect(r);
}

POINT CVisualOb::MapPointTo(CVisualOb* other, POINT point) {
    // Both origins are taken up to the root, so the two objects must share one for the result to
    // mean anything. With origins (120,50) and (100,40), the point (5,5) becomes (25,15).
    POINT mine = LocalToScreen(0, 0);
    POINT theirs = other->LocalToScreen(0, 0);
    return POINT{point.x + mine.x - theirs.x, point.y + mine.y - theirs.y};
}

void CVisualOb::MoveChildToFront(CVisualOb* child) {
    ChildIterator it(CreateChildIterator());
    if (!it->Find(child))
        return;
    // Taken out first, so that the search below does not meet the child itself.
    it->RemoveCurrent();
    int32_t z = child->GetZOrder();
    for (it->First(); !it->IsDone(); it->Next()) {
        // Equal z-order counts here, unlike in AddChild, so the child passes its equals but stays
        // behind higher ones.
        if (it->CurrentItem()->GetZOrder() <= z) {
            it->InsertBefore(child);
            return;
        }
    }
    it->AddTail(child);
}

void CVisualOb::MoveChildToBack(CVisualOb* child) {
    ChildIterator it(CreateChildIterator());
    if (!it->Find(child))
        return;
    it->RemoveCurrent();
    int32_t z = child->GetZOrder();
    // The mirror image, walking from the back: the child ends up behind its equals but in front of
    // those with lower z-order.
    for (it->Last(); !it->IsDone(); it->Prev()) {
        if (it->CurrentItem()->GetZOrder() >= z) {
            it->InsertAfter(child);
            return;
        }
    }
    it->AddHead(child);
}

void CVisualOb::RequestFocus() {
    if (parent_ != nullptr)
        parent_->OnChildRequestsFocus(this, true);
}

void CVisualOb::HandleLButtonDown(UINT flags, int32_t x, int32_t y) {
    uint32_t now = timeGetTime();
    VisualInputState& state = GetInputState();
    // A double click does not refresh lastPressTime, so a third press is still measured from the
    // first one. It also skips the focus request.
    if (now < state.lastPressTime + kDoubleClickMs) {
        LButtonDblClk(flags, x, y);
        return;
    }
    state.lastPressTime = now;
    RequestFocus();
}

int32_t CVisualOb::HandleLButtonUp(UINT, int32_t, int32_t) {
    if (GetCapture() == this)
        ReleaseCapture();
    if (parent_ != nullptr)
        parent_->OnChildMouseUp(this);
    return 0;
}

void CVisualOb::HandleMouseMove(UINT, int32_t x, int32_t y) {
    VisualInputState& state = GetInputState();
    // Only the object with the capture starts a drag, and it hands the distance to the parent so
    // that all selected siblings move together.
    if (state.GetCapture() != this)
        return;
    int32_t dx = x - state.lastMousePoint.x;
    int32_t dy = y - state.lastMousePoint.y;
    if ((dx != 0 || dy != 0) && parent_ != nullptr)
        parent_->DragSelectedChildren(dx, dy);
}

int16_t CVisualOb::ShiftState() { return GetKeyState(kKeyShift); }

// GetKeyState sets the top bit while a key is down, which makes the 16-bit result negative. Return
// goes forward whether or not Shift is held.
void CVisualOb::HandleFocusKeys(UINT key) {
    if (key == kKeyTab && ShiftState() < 0)
        NextTabStop(false);
    else if (key == kKeyReturn || key == kKeyTab)
        NextTabStop(true);
}

void CVisualOb::NextTabStop(bool forward) {
    CVisualOb* candidate = nullptr;
    CVisualOb* wrap = nullptr;
    if (parent_ != nullptr) {
        for (CVisualOb* sibling : ChildrenFrontToBack(parent_)) {
            int32_t index = sibling->GetTabIndex();
            if (index < 0)
                continue;
            // The candidate is the nearest index beyond the own one, and wrap is the far end to
            // restart from. Going forward from 2 among 1, 2, 4 and 7, they are 4 and 1. Negative
            // indexes are no tab stops.
            if (forward) {
                if (index > tabIndex_ && (candidate == nullptr || index < candidate->GetTabIndex()))
                    candidate = sibling;
                if (wrap == nullptr || index < wrap->GetTabIndex())
                    wrap = sibling;
            } else {
                if (index < tabIndex_ && (candidate == nullptr || index > candidate->GetTabIndex()))
                    candidate = sibling;
                if (wrap == nullptr || index > wrap->GetTabIndex())
                    wrap = sibling;
            }
        }
    }
    if (candidate != nullptr) {
        candidate->SetFocus();
        return;
    }
    // Past the last stop, a parent that is itself a tab stop carries on among its own siblings;
    // wrapping round happens only without one.
    if (parent_ != nullptr && parent_->GetTabIndex() >= 0) {
        parent_->NextTabStop(forward);
        return;
    }
    CWndOb* window = GetParentWndOb();
    if (wrap != nullptr) {
        // If the only stop already has the focus, SetFocus would return early, so the window takes
        // the focus in between.
        if (wrap == GetFocusObject() && window != nullptr)
            window->SetFocus();
        wrap->SetFocus();
        return;
    }
    if (window != nullptr)
        window->SetFocus();
}

void CVisualOb::PaintChildren(CDC* dc) {
    std::vector<CVisualOb*> children = ChildrenFrontToBack(this);
    // Back to front, so that objects in front are drawn over those behind.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        CVisualOb* child = *it;
        RECT r = child->GetRect();
        if (!child->IsOpen() || !dc->RectVisible(&r))
            continue;
        // Moves the origin to the child's top-left, so it paints at local coordinates. The
        // visibility test above needs the parent's origin and so comes before this.
        POINT previous = dc->OffsetViewportOrg(r.left, r.top);
        child->Paint(dc);
        // Restores the saved origin, so that offsets do not add up from one sibling to the next.
        dc->SetViewportOrg(previous.x, previous.y);
    }
}

CWirebloomDocBase* CVisualOb::GetDocument() {
    // The first document object on the way up decides, even if it returns no document.
    for (CVisualOb* object = this; object != nullptr; object = object->parent_)
        if (object->docOb_ != nullptr)
            return object->docOb_->GetDocument();
    return nullptr;
}

int32_t CVisualOb::GetDocObHandle() { return docOb_ ? docOb_->GetHandle() : -1; }

CWirebloomViewBase* CVisualOb::GetEditorView() {
    CVisualOb* root = this;
    while (root->parent_ != nullptr)
        root = root->parent_;
    // Null while the tree is not attached below an editor view, so callers have to check.
    return dynamic_cast<CWirebloomViewBase*>(root);
}

CMyView_base* CVisualOb::GetPanelView() {
    for (CVisualOb* object = this; object != nullptr; object = object->parent_)
        if (auto* view = dynamic_cast<CMyView_base*>(object))
            return view;
    return nullptr;
}

CWndOb* CVisualOb::GetParentWndOb() {
    // Starts at the parent, so a window object does not find itself, whereas GetPanelView includes
    // the object it is called on.
    for (CVisualOb* object = parent_; object != nullptr; object = object->parent_)
        if (auto* window = dynamic_cast<CWndOb*>(object))
            return window;
    return nullptr;
}

SIZE CVisualOb::ClampSize(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight, int32_t minWidth,
                          int32_t minHeight) {
    // The minimum is applied last and wins a conflict: width 50 with maximum 30 and minimum 40
    // gives 40.
    width = std::max(std::min(width, maxWidth), minWidth);
    height = std::max(std::min(height, maxHeight), minHeight);
    size_ = SIZE{width, height};
    return size_;
}

SIZE CVisualOb::GetChildrenExtent() {
    CRect extent;
    for (CVisualOb* child : ChildrenFrontToBack(this)) {
        RECT r = child->GetRect();
        extent |= r;
    }
    // Measured from the origin, so the space before the children counts: a single child at
    // {10,10,50,30} gives 50 by 30, not 40 by 20.
    return SIZE{extent.right, extent.bottom};
}

void CVisualOb::DragSelectedChildren(int32_t dx, int32_t dy) {
    for (CVisualOb* child : ChildrenFrontToBack(this))
        if (child->IsSelected() && child->HasFlags(kVisFollowsDrag))
            child->DragBy(dx, dy);
}

void CVisualOb::KeepSelectedChildrenInside() {
    for (CVisualOb* child : ChildrenFrontToBack(this))
        if (child->IsSelected())
            KeepChildInside(child);
}

void CVisualOb::ShowListPopupMenu(int32_t screenX, int32_t screenY, const CString& enumList) {
    CMenu menu;
    menu.CreatePopupMenu();
    it_enum_list it(enumList);
    int32_t n = 0;
    for (it.First(); !it.IsDone(); it.Next()) {
        // Counting starts at 1, so the third entry has the id kCmdListPopupBase + 3 and the base
        // value itself is not used.
        ++n;
        CString text;
        text.Format(u"%d:%s", n, it.CurrentItem()->text.GetString());
        menu.AppendMenu(MF_STRING, kCmdListPopupBase + n, text);
    }
    // Recorded before the menu opens, because the choice reaches the host window as a plain
    // command id that does not name this object.
    SetContextTarget(this);
    menu.TrackPopupMenu(TPM_RIGHTBUTTON, screenX, screenY, GetHostWnd());
    menu.DestroyMenu();
}

void CVisualOb::ReleaseCapture() {
    // The role is cleared before the system call, which notifies the window losing the capture
    // while it runs; handlers then already find no holder.
    GetInputState().SetCapture(nullptr);
    ::ReleaseCapture();
}
