/*
 * Runs an editor's visual tree inside one child window of the host. Mouse messages are hit-tested
 * to an object and mapped into its coordinates, key messages go to the object with the focus, and
 * menu commands go to the object the menu was opened on. The parent window has to be set before
 * Open, which creates the window and then opens the tree. Teardown runs the other way: the
 * children go first, while the window still exists, and then the window.
 */
#include "gui/cwirebloom_view.h"

#include "core/ccontainer.h"
#include "gui/context_menu.h"
#include "gui/skin_info.h"
#include "core/context_command.h"
#include "core/cwirebloomdocbase.h"

// ---- CWirebloomViewBase ----------------------------------------------------------

CWirebloomViewBase::CWirebloomViewBase() { SkinManager::Instance().FindSkin(CString(u"default")); }

// GetViewType is virtual, but during this destructor it resolves to this class's version, so the
// bit cleared comes from viewType_ and not from a subclass's override.
CWirebloomViewBase::~CWirebloomViewBase() {
    DeleteOwnedChildren();
    child_ = nullptr;
    // The container no longer has this kind of view open.
    if (CContainer* container = container_.Get())
        container->ClearViewFlags(GetViewType());
}

void CWirebloomViewBase::SetDocOb(CDocOb* object) {
    CWndOb::SetDocOb(object);
    // An object that is not a container casts to null, which ends the watch on the previous
    // container.
    container_.Watch(dynamic_cast<CContainer*>(object));
}

void CWirebloomViewBase::ContainerWatch::Watch(CContainer* container) {
    // Setting the same container again must not register a second observer.
    if (container == container_)
        return;
    if (container_ != nullptr)
        container_->RemoveObserver(this);
    container_ = container;
    if (container_ != nullptr)
        container_->AddObserver(this);
}

void CWirebloomViewBase::ContainerWatch::OnNotify(Notifier* source, int32_t code, void*) {
    // Dropping the pointer here keeps the view's destructor from calling into a container that has
    // already gone.
    if (code == kNotifyGoingAway && container_ != nullptr && source == static_cast<Notifier*>(container_))
        Watch(nullptr);
}

SkinInfo* CWirebloomViewBase::GetSkin() { return SkinManager::Instance().FindSkin(CString(u"default")); }

it_visual_ob* CWirebloomViewBase::CreateChildIterator() { return new it_visual_ob_single(child_); }

int32_t CWirebloomViewBase::GetViewType() { return viewType_; }

void CWirebloomViewBase::Close() {
    // The map's objects are not owned, so emptying it deletes nothing.
    CWndOb::Close();
    shownModules_.clear();
}

// ---- CWirebloomViewVST ---------------------------------------------------------------

CWirebloomViewVST::CWirebloomViewVST() {
    // Needed although GetViewType is overridden below: the base destructor reads this field to
    // clear the container's flag for type 128.
    viewType_ = 128;
    SetFlags(kVisPanelWithoutScroller, true);
}

CWirebloomViewVST::~CWirebloomViewVST() {
    // The view part goes first (its children may still reach the window),
    // then the window.
    DeleteOwnedChildren();
    // With the pointer cleared, the base destructor's own DeleteOwnedChildren finds no child to
    // delete again.
    child_ = nullptr;
    if (GetSafeHwnd() != nullptr)
        DestroyWindow();
}

CWnd* CWirebloomViewVST::GetHostWnd() { return this; }

int32_t CWirebloomViewVST::GetViewType() { return 128; }

void CWirebloomViewVST::Open() {
    const RECT rect = GetRect();
    const int32_t width = rect.right - rect.left;
    const int32_t height = rect.bottom - rect.top;
    const char16_t* windowClass = AfxRegisterWndClass(0, LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW)));
    // The window sits at the parent's client origin whatever the view's rectangle says; only its
    // width and height are used.
    CreateEx(0, windowClass, u"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width, height, parentWindow_, nullptr);
    if (child_ != nullptr) {
        child_->CalcSize(width, height);
        child_->SetRect(rect);
    }
    CVisualOb::Open();
    EnableToolTips(TRUE);
}

void CWirebloomViewVST::SetRect(const RECT& rect) {
    if (child_ != nullptr)
        child_->SetRect(rect);
    CWndOb::SetRect(rect);
}

SIZE CWirebloomViewVST::GetPreferredSize() { return child_ != nullptr ? child_->GetPreferredSize() : SIZE{0, 0}; }

LRESULT CWirebloomViewVST::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The tooltip control sees each message before it is handled, so it can follow the mouse.
    RelayToolTipMessage(message, wParam, lParam);
    return CWnd::WindowProc(message, wParam, lParam);
}

INT_PTR CWirebloomViewVST::OnToolHitTest(CPoint point, TOOLINFO* info) const {
    // The framework's hit test walks the tree, which is not const.
    return const_cast<CWirebloomViewVST*>(this)->CWndOb::OnToolHitTest(point.x, point.y, info);
}

void CWirebloomViewVST::OnPaint() {
    PAINTSTRUCT paint{};
    CDC* dc = BeginPaint(&paint);
    // Without a device context there is no paint cycle to end, so EndPaint is skipped too.
    if (dc == nullptr)
        return;
    CPalette* previous = nullptr;
    // Only displays below 16 bits per pixel need the palette. PaintWindow selects it again and
    // puts back what it found, so the selection that must be undone for the original palette is
    // this one.
    const bool palette = dc->GetDeviceCaps(BITSPIXEL) < 16;
    if (palette) {
        previous = dc->SelectPalette(CWndOb::GetHalftonePalette(), FALSE);
        dc->RealizePalette();
    }
    PaintWindow(dc);
    if (palette)
        dc->SelectPalette(previous, FALSE);
    EndPaint(&paint);
}

void CWirebloomViewVST::OnLButtonDown(UINT flags, CPoint point) {
    bool hit = false;
    // A press goes by the hit test alone, while move and release prefer the object holding the
    // capture. A press that hits nothing goes to the view itself.
    CVisualOb* target = HitTest(point.x, point.y, hit);
    if (target == nullptr)
        target = this;
    const POINT local = MapPointTo(target, POINT{point.x, point.y});
    target->LButtonDown(flags, local.x, local.y);
}

void CWirebloomViewVST::OnLButtonUp(UINT flags, CPoint point) {
    RouteLButtonUp(flags, point.x, point.y);
    // Default passes the current message on to the window's default procedure as well.
    Default();
}

void CWirebloomViewVST::OnMouseMove(UINT flags, CPoint point) { RouteMouseMove(flags, point.x, point.y); }

BOOL CWirebloomViewVST::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // The text request is answered here; other notifications go to CWnd. The return value tells
    // the caller whether it was handled, and the result itself stays 0.
    if (header != nullptr && header->code == TTN_NEEDTEXTW) {
        const int32_t handled = OnToolTipNeedText(header);
        if (result != nullptr)
            *result = 0;
        return handled != 0;
    }
    return CWnd::OnNotify(wParam, lParam, result);
}

void CWirebloomViewVST::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    CVisualOb* focus = GetFocusObject();
    // When the view itself has the focus, the base handler is called directly, just as when
    // nothing has it.
    if (focus != nullptr && focus != static_cast<CVisualOb*>(this))
        focus->KeyDown(key, repeat, flags);
    else
        CWirebloomViewBase::KeyDown(key, repeat, flags);
    Default();
}

void CWirebloomViewVST::OnKeyUp(UINT key, UINT repeat, UINT flags) {
    CVisualOb* focus = GetFocusObject();
    if (focus != nullptr && focus != static_cast<CVisualOb*>(this))
        focus->KeyUp(key, repeat, flags);
    else
        CWirebloomViewBase::KeyUp(key, repeat, flags);
    Default();
}

void CWirebloomViewVST::OnChar(UINT ch, UINT repeat, UINT flags) {
    CVisualOb* focus = GetFocusObject();
    // Unlike the key handlers there is no fallback: without another focus object, the character
    // only reaches the default procedure.
    if (focus != nullptr && focus != static_cast<CVisualOb*>(this))
        focus->Char(ch, repeat, flags);
    Default();
}

void CWirebloomViewVST::OnContextMenu(CWnd*, CPoint point) {
    // No menu while a drag holds the mouse.
    if (CVisualOb::GetCapture() != nullptr)
        return;
    // The message carries screen coordinates; the hit test needs client ones, and the menu is
    // placed with the screen ones.
    POINT client{point.x, point.y};
    ScreenToClient(&client);
    // Kept in this window's client coordinates: the commands map it from
    // the view into the object the menu was opened on.
    SetLastMousePoint(client);
    ShowContextMenu(point.x, point.y, client.x, client.y);
}

bool CWirebloomViewVST::IsRoutedCommand(int32_t id) {
    // Both ends of each range count. For example, 34924 is routed, 34925 and 34926 fall in a gap
    // and go to CWnd, and 34927 is routed again.
    return (id >= kProgramBarFirst && id <= kProgramBarLast) || (id >= kViewCommandFirst && id <= kViewCommandLast) ||
           (id >= kProgramFirst && id <= kProgramLast) || (id >= kCmdBuilderFirst && id <= kCmdBuilderLast);
}

BOOL CWirebloomViewVST::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int32_t id = LOWORD(wParam);
    if (!IsRoutedCommand(id))
        return CWnd::OnCommand(wParam, lParam);
    RouteCommand(id);
    return TRUE;
}

void CWirebloomViewVST::RouteCommand(int32_t id) {
    CVisualOb* contextTarget = GetContextTarget();
    ContextMenuBuilder& builder = ContextMenuBuilder::Instance();
    // The menu's opening point is used, not the cursor's place at the time of the command. With no
    // target it stays in view coordinates.
    const POINT point = contextTarget != nullptr ? MapPointTo(contextTarget, GetLastMousePoint()) : GetLastMousePoint();
    if (id >= kCmdBuilderFirst && id <= kCmdBuilderLast) {
        // Builder items are numbered from zero, so id 41301 dispatches item 0 and 41800 item 499.
        builder.Dispatch(id - kCmdBuilderFirst, point.x, point.y);
    } else {
        // A target the builder knows for this id wins over the context target; the router can
        // still be handed null when neither exists.
        CVisualOb* target = builder.FindTarget(id);
        if (target == nullptr)
            target = contextTarget;
        // Used when there is no document, or when its document has no router of its own.
        ContextCommandRouter fallback;
        ContextCommandRouter* router = &fallback;
        if (CWirebloomDocBase* document = GetDocument())
            if (ContextCommandRouter* applicationRouter = document->GetContextRouter())
                router = applicationRouter;
        router->Route(target, id, point.x, point.y, CString());
    }
    // Cleared last, since the target is read above; a later command then does not reach this
    // menu's object.
    SetContextTarget(nullptr);
}

GuiObjectMap* ShownModulesOf(CVisualOb* object) {
    // The walk starts at the object itself, so passing an editor view finds its own map.
    for (CVisualOb* o = object; o != nullptr; o = o->GetParent())
        if (auto* editor = dynamic_cast<CWirebloomViewBase*>(o))
            return &editor->GetShownModules();
    return nullptr;
}
