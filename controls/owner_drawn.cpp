/*
 * Creates the visuals for an object that paints itself, and connects the two. CreateVisual chooses
 * between a visual with a child window of its own and one that paints into the device context
 * passed to Draw. Both forward opening, closing, painting, mouse, key and menu events to owner_,
 * with themselves as the first argument. They also watch ownerNotifier_: when it reports that it
 * is going away, both pointers are cleared and the visual lives on without forwarding.
 */
#include "controls/owner_drawn.h"

#include "types/notifier.h"
#include "gui/context_menu.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/gdi_objects.h"
#include "platform/gfx/messages.h"

namespace {

constexpr UINT kOwnerDrawnId = 11;
constexpr uint32_t kOwnerDrawnStyle = 0x54000000; // WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS
constexpr uint32_t kParentResizable = kVisKeepWidth | kVisKeepHeight;
constexpr uint32_t kVisualCreatedFlag = kVisInvalidateOnSetRect;

uint32_t OwnerDrawnVisualFlags(bool parentResizable) {
    return kOwnerDrawnFlags | (parentResizable ? kParentResizable : 0u);
}

// Clamped per axis to [1, the owner's visual size].
SIZE OwnerDrawnSize(hasOwnerDrawn* owner, int32_t maxWidth, int32_t maxHeight) {
    // Without an owner the limit is 1 by 1, so a visual that has lost its owner shrinks to a
    // single pixel at its next sizing.
    const SIZE limit = owner ? owner->GetVisualSize() : SIZE{1, 1};
    SIZE size{maxWidth, maxHeight};
    if (size.cx > limit.cx)
        size.cx = limit.cx;
    if (size.cy > limit.cy)
        size.cy = limit.cy;
    // The lower bound comes last, so that it also holds for an owner size of 0. With an owner of
    // 100 by 40, an offer of 150 by 0 gives 100 by 1.
    if (size.cx < 1)
        size.cx = 1;
    if (size.cy < 1)
        size.cy = 1;
    return size;
}

} // namespace

// With a parent the visual is handed over through AddOwnedChild; without one nothing here takes
// ownership, and the caller has just the returned pointer.
CVisualOb* hasOwnerDrawn::CreateVisual(CVisualOb* parent) {
    const bool parentResizable = parent != nullptr && parent->HasFlags(kParentResizable);
    CVisualOb* visual = childWindow_ ? static_cast<CVisualOb*>(new CMyOwnerDrawn(this, parentResizable))
                                     : static_cast<CVisualOb*>(new CMyOwnerDrawn2(this, parentResizable));
    if (parent)
        parent->AddOwnedChild(visual);
    visual->SetFlags(kVisualCreatedFlag, true);
    // This registration brings the repaint and going-away codes that the OnNotify methods handle;
    // the destructors undo it through ownerNotifier_.
    if (owner_)
        owner_->AddObserver(visual);
    // Called last, when the visual already has its parent, its flags and its registration.
    OnVisualCreated(visual);
    return visual;
}

// ---- CMyOwnerDrawn ---------------------------------------------------------------

CMyOwnerDrawn::CMyOwnerDrawn(hasOwnerDrawn* owner, bool parentResizable)
    : owner_(owner), ownerNotifier_(owner ? owner->GetOwnerNotifier() : nullptr) {
    SetFlags(OwnerDrawnVisualFlags(parentResizable), true);
}

CMyOwnerDrawn::~CMyOwnerDrawn() {
    // Null once the notifier has reported its end, so the destructor does not call into an object
    // that is gone.
    if (ownerNotifier_)
        ownerNotifier_->RemoveObserver(this);
}

// Creates the window on the first opening that finds a live parent window; an existing handle is
// kept. Without a parent window the base class and the owner are still told, so the owner cannot
// count on a handle in OnVisualOpened.
void CMyOwnerDrawn::Open() {
    if (GetSafeHwnd() == nullptr) {
        CWndOb* ancestor = GetParentWndOb();
        CWnd* parentWindow = ancestor ? ancestor->GetLiveWnd() : nullptr;
        if (parentWindow != nullptr) {
            const char16_t* windowClass =
                AfxRegisterWndClass(CS_PARENTDC, LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW)),
                                    reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            CreateEx(0, windowClass, u"", kOwnerDrawnStyle, GetRectInParentWindow(), parentWindow, kOwnerDrawnId);
        }
    }
    CVisualOb::Open();
    if (owner_)
        owner_->OnVisualOpened(this);
}

void CMyOwnerDrawn::Close() {
    // The reverse of Open: the owner hears of it first, while the visual is still open.
    if (owner_)
        owner_->OnVisualClosed(this);
    CWndOb::Close();
}

SIZE CMyOwnerDrawn::CalcSize(int32_t maxWidth, int32_t maxHeight) {
    const SIZE size = OwnerDrawnSize(owner_, maxWidth, maxHeight);
    SetCachedSize(size);
    return size;
}

void CMyOwnerDrawn::KeyDown(UINT key, UINT repeat, UINT flags) {
    if (owner_)
        owner_->OnKeyDown(this, key, repeat, flags);
    CWndOb::KeyDown(key, repeat, flags);
}

void CMyOwnerDrawn::KeyUp(UINT key, UINT repeat, UINT flags) {
    if (owner_)
        owner_->OnKeyUp(this, key, repeat, flags);
    CWndOb::KeyUp(key, repeat, flags);
}

void CMyOwnerDrawn::AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) {
    if (owner_)
        owner_->AddContextMenuItems(this, builder, x, y);
    CWndOb::AddContextMenuItems(builder, x, y);
}

// The going-away branch does not return, so the base class sees that code too. A repaint request
// ends here and does nothing while there is no window to invalidate.
void CMyOwnerDrawn::OnNotify(Notifier* notifier, int32_t code, void* data) {
    if (code == kNotifyGoingAway && notifier != nullptr && notifier == ownerNotifier_) {
        owner_ = nullptr;
        ownerNotifier_ = nullptr;
    } // the module goes first: nothing is forwarded any more
    if (code == kNotifyRepaint) {
        if (GetSafeHwnd() != nullptr)
            CWndOb::Invalidate(true);
        return;
    }
    CWndOb::OnNotify(notifier, code, data);
}

void CMyOwnerDrawn::OnPaint() {
    // Constructed even without an owner: beginning and ending the paint validates the update
    // region, and otherwise Windows would keep sending WM_PAINT.
    CPaintDC dc(this);
    if (owner_)
        owner_->Paint(this, &dc);
}

void CMyOwnerDrawn::OnLButtonDown(UINT flags, CPoint point) {
    // The owner sees the click before the visual's general button handling; OnLButtonUp keeps the
    // same order.
    if (owner_)
        owner_->OnLButtonDown(this, flags, point.x, point.y);
    HandleLButtonDown(flags, point.x, point.y);
}

void CMyOwnerDrawn::OnLButtonUp(UINT flags, CPoint point) {
    if (owner_)
        owner_->OnLButtonUp(this, flags, point.x, point.y);
    HandleLButtonUp(flags, point.x, point.y);
}

// Moves go to the owner alone, with no general handling after it as the buttons have.
void CMyOwnerDrawn::OnMouseMove(UINT flags, CPoint point) {
    if (owner_)
        owner_->OnMouseMove(this, flags, point.x, point.y);
}

// The window message enters through KeyDown, which serves the owner and the base class, and then
// goes on to the default window handling. OnKeyUp works the same way.
void CMyOwnerDrawn::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    KeyDown(key, repeat, flags);
    CWnd::OnKeyDown(key, repeat, flags);
}

void CMyOwnerDrawn::OnKeyUp(UINT key, UINT repeat, UINT flags) {
    KeyUp(key, repeat, flags);
    CWnd::OnKeyUp(key, repeat, flags);
}

// ---- CMyOwnerDrawn2 --------------------------------------------------------------

CMyOwnerDrawn2::CMyOwnerDrawn2(hasOwnerDrawn* owner, bool parentResizable)
    : owner_(owner), ownerNotifier_(owner ? owner->GetOwnerNotifier() : nullptr) {
    SetFlags(OwnerDrawnVisualFlags(parentResizable), true);
}

CMyOwnerDrawn2::~CMyOwnerDrawn2() {
    if (ownerNotifier_)
        ownerNotifier_->RemoveObserver(this);
}

void CMyOwnerDrawn2::Open() {
    CPaintObject::Open();
    if (owner_)
        owner_->OnVisualOpened(this);
}

void CMyOwnerDrawn2::Close() {
    // Told before the base class closes, as in the windowed variant, so that the owner can still
    // use the open visual.
    if (owner_)
        owner_->OnVisualClosed(this);
    CPaintObject::Close();
}

SIZE CMyOwnerDrawn2::CalcSize(int32_t maxWidth, int32_t maxHeight) {
    const SIZE size = OwnerDrawnSize(owner_, maxWidth, maxHeight);
    SetCachedSize(size);
    return size;
}

// The caller provides the device context, so no CPaintDC is needed; without an owner nothing is
// drawn.
void CMyOwnerDrawn2::Draw(CDC* dc) {
    if (owner_)
        owner_->Paint(this, dc);
}

void CMyOwnerDrawn2::OnLButtonDown(UINT flags, int32_t x, int32_t y) {
    if (owner_)
        owner_->OnLButtonDown(this, flags, x, y);
    HandleLButtonDown(flags, x, y);
}

void CMyOwnerDrawn2::OnLButtonUp(UINT flags, int32_t x, int32_t y) {
    if (owner_)
        owner_->OnLButtonUp(this, flags, x, y);
    HandleLButtonUp(flags, x, y);
}

void CMyOwnerDrawn2::OnMouseMove(UINT flags, int32_t x, int32_t y) {
    if (owner_)
        owner_->OnMouseMove(this, flags, x, y);
}

void CMyOwnerDrawn2::KeyDown(UINT key, UINT repeat, UINT flags) {
    if (owner_)
        owner_->OnKeyDown(this, key, repeat, flags);
    // The owner gets the key in either case, but it is passed on only while this visual is not
    // itself the keyboard listener. KeyUp follows the same rule.
    if (GetKeyboardListener() != this)
        ForwardKeyDown(key, repeat, flags);
}

void CMyOwnerDrawn2::KeyUp(UINT key, UINT repeat, UINT flags) {
    if (owner_)
        owner_->OnKeyUp(this, key, repeat, flags);
    if (GetKeyboardListener() != this)
        ForwardKeyUp(key, repeat, flags);
}

void CMyOwnerDrawn2::AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) {
    // The owner's entries are added ahead of those from the base class.
    if (owner_)
        owner_->AddContextMenuItems(this, builder, x, y);
    CPaintObject::AddContextMenuItems(builder, x, y);
}

void CMyOwnerDrawn2::OnNotify(Notifier* notifier, int32_t code, void* data) {
    // Only the end of the owner's own notifier cuts the link; the same code from another notifier
    // just passes through to the base class.
    if (code == kNotifyGoingAway && notifier != nullptr && notifier == ownerNotifier_) {
        owner_ = nullptr;
        ownerNotifier_ = nullptr;
    } // the module goes first: nothing is forwarded any more
    if (code == kNotifyRepaint) {
        // Needs no handle check, unlike the windowed variant, because this visual has no window of
        // its own.
        Redraw();
        return;
    }
    CPaintObject::OnNotify(notifier, code, data);
}
