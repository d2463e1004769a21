/*
 * Keeps the child visuals of a panel in step with one container and paints the skin's background
 * behind them. Notifications arrive in OnNotify, which finds, deletes or builds the visuals of the
 * document object passed as data; building goes through the PanelBuilder. Open sizes the children
 * before handing over to the base class, so visuals that join an open view are sized and opened in
 * CreateVisualsOf instead. container_ may be null, either from the start or once the container has
 * announced that it is going away.
 */
#include "gui/cmyview.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "core/ccontainer.h"
#include "core/cwirebloomdocbase.h"
#include "gui/context_menu.h"
#include "gui/cwndob.h"
#include "gui/cwirebloom_view.h"
#include "gui/skin_info.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/colours.h"
#include "platform/gfx/gdi_objects.h"

namespace {

// The menu builder sorts groups in ascending order, so "About..." comes after entries with lower
// group numbers.
constexpr int32_t kAboutGroup = 200;

} // namespace

// ---- CMyView_base ------------------------------------------------------------

CMyView_base::CMyView_base(CContainer* container) : container_(container) {
    if (container_ != nullptr)
        container_->AddObserver(this);
}

CMyView_base::~CMyView_base() {
    // container_ is already null if the container went away first, see kNotifyGoingAway in
    // OnNotify.
    if (container_ != nullptr)
        container_->RemoveObserver(this);
}

CWirebloomDocBase* CMyView_base::ViewDocument() {
    if (CWirebloomDocBase* document = GetDocument())
        return document;
    return container_ ? container_->GetDocument() : nullptr;
}

int32_t CMyView_base::GetGridSize() {
    CWirebloomDocBase* document = ViewDocument();
    return document != nullptr ? document->GetGridSize() : 1;
}

it_visual_ob* CMyView_base::CreateChildIterator() { return new it_visual_ob_list(children_); }

// A child that cannot take the focus leaves it to the view itself. The moved mark is cleared even
// when no focus is wanted.
void CMyView_base::OnChildRequestsFocus(CVisualOb* child, bool wantsFocus) {
    if (wantsFocus) {
        if (child != nullptr && child->CanTakeFocus())
            child->SetFocus();
        else
            SetFocus();
    }
    SetMovedSincePress(false);
}

void CMyView_base::OnChildMouseUp(CVisualOb*) {}

// An empty rectangle takes the child's natural size. Otherwise the stored size survives only if
// the child has the keep flag and needs no more room: stored width 100 and measured 80 stays 100
// with kVisKeepWidth and becomes 80 without it, while measured 120 gives 120 either way.
void CMyView_base::LayOutChild(CVisualOb* child) {
    CRect r(child->GetRect());
    if (r.IsRectEmpty()) {
        SIZE size = child->CalcSize(kMeasureUnlimited, kMeasureUnlimited);
        r = CRect(r.TopLeft(), size);
    } else {
        SIZE size = child->CalcSize(r.Width(), r.Height());
        int32_t width = r.Width() >= size.cx && child->HasFlags(kVisKeepWidth) ? r.Width() : size.cx;
        int32_t height = r.Height() >= size.cy && child->HasFlags(kVisKeepHeight) ? r.Height() : size.cy;
        r = CRect(r.left, r.top, r.left + width, r.top + height);
    }
    child->SetRect(r);
}

void CMyView_base::Open() {
    // A copy, last child first, so that a change to children_ during layout cannot invalidate the
    // loop.
    std::vector<CVisualOb*> children(children_.rbegin(), children_.rend());
    for (CVisualOb* child : children)
        LayOutChild(child);
    CPaintObject::Open();
}

void CMyView_base::SetRect(const RECT& rect) { CPaintObject::SetRect(rect); }

// Returns the first match in list order. Callers rule out a null object, which would match any
// child that has no document object.
CVisualOb* CMyView_base::FindVisualOf(CDocOb* object) {
    for (CVisualOb* child : children_)
        if (child->GetDocOb() == object)
            return child;
    return nullptr;
}

void CMyView_base::CreateVisualsOf(CDocOb* object, VisualList& created) {
    // The builder adds its visuals straight to the view, so the new ones are found by comparing
    // the list before and after.
    std::vector<CVisualOb*> before(children_.begin(), children_.end());
    GuiObjectMap newEntries;
    if (builder_ != nullptr)
        builder_->BuildVisuals(object, this, newEntries);
    for (CVisualOb* child : children_)
        if (std::find(before.begin(), before.end(), child) == before.end())
            created.push_back(child);
    if (!newEntries.empty()) {
        GuiObjectMap local;
        GuiObjectMap* viewMap = ShownModulesOf(this);
        if (viewMap == nullptr)
            viewMap = &local;
        // The entries must be in the map before WireGuiPins runs, which expects to find them
        // there. With the local map the new entries can only be wired to each other.
        viewMap->insert(newEntries.begin(), newEntries.end());
        // builder_ needs no check here, since only a builder can have filled newEntries.
        builder_->WireGuiPins(ViewDocument(), newEntries, *viewMap);
    }
    // A view that is not open yet leaves the sizing to its own Open.
    if (!IsOpen())
        return;
    int32_t viewType = GetViewType();
    std::vector<CVisualOb*> children(children_.begin(), children_.end());
    for (CVisualOb* child : children) {
        if (child->IsOpen())
            continue;
        CRect r(child->GetRect());
        bool wasEmpty = r.IsRectEmpty();
        SIZE size = child->CalcSize(kMeasureUnlimited, kMeasureUnlimited);
        r = CRect(r.TopLeft(), size);
        // A visual without a stored size gets its measured one written to the document: an empty
        // rectangle at (10, 20) and a size of 50 x 30 store 10, 20, 60, 50.
        if (wasEmpty && child->GetDocOb() != nullptr)
            child->GetDocOb()->SetRect(viewType, WbRect{r.left, r.top, r.right, r.bottom});
        child->SetRect(r);
        child->Open();
    }
}

void CMyView_base::OnNotify(Notifier* notifier, int32_t code, void* data) {
    auto* object = static_cast<CDocOb*>(data);
    switch (code) {
    case kNotifyPlugsChanged: {
        if (object == nullptr)
            break;
        CVisualOb* old = FindVisualOf(object);
        if (old == nullptr)
            break;
        auto at = std::find(children_.begin(), children_.end(), old);
        // The neighbour is looked up before DeleteChild, because the old visual's place in the
        // list is lost afterwards.
        CVisualOb* preceding = at == children_.begin() ? nullptr : *std::prev(at);
        DeleteChild(old);
        VisualList created;
        CreateVisualsOf(object, created);
        // Moves the first new visual directly behind the old one's predecessor, so that the
        // rebuilt visual keeps its place among the children.
        if (preceding != nullptr && !created.empty()) {
            CVisualOb* first = created.front();
            children_.remove(first);
            children_.insert(std::next(std::find(children_.begin(), children_.end(), preceding)), first);
        }
        break;
    }
    case kNotifyWireAdded:
        // Only the view's own container may add visuals here; the same code from another notifier
        // is ignored.
        if (object != nullptr && container_ != nullptr && notifier == static_cast<Notifier*>(container_)) {
            VisualList created;
            CreateVisualsOf(object, created);
        }
        break;
    case kNotifyRemoveVisuals:
        if (CVisualOb* old = object ? FindVisualOf(object) : nullptr)
            DeleteChild(old);
        break;
    case kNotifyRebuildView: {
        // Children are closed and reopened, not built anew, and those that are not open stay as
        // they are.
        std::vector<CVisualOb*> children(children_.begin(), children_.end());
        for (CVisualOb* child : children) {
            if (!child->IsOpen())
                continue;
            child->Close();
            child->Open();
        }
        Redraw();
        break;
    }
    case kNotifyGoingAway:
        // Forgetting the pointer keeps the destructor from calling RemoveObserver on a container
        // that no longer exists.
        if (container_ != nullptr && notifier == static_cast<Notifier*>(container_))
            container_ = nullptr;
        CPaintObject::OnNotify(notifier, code, data);
        break;
    default: CPaintObject::OnNotify(notifier, code, data); break;
    }
}

// ---- CMyView -----------------------------------------------------------------

CMyView::CMyView(CContainer* container) : CMyView_base(container) {
    // Takes the focus, stretches in both directions of a table cell, owned.
    SetFlags(0x10990, true);
}

void CMyView::OnNotify(Notifier* notifier, int32_t code, void* data) {
    // The scroll position is kept in the container per view type, and the base class does not see
    // this code.
    if (code == kNotifyScrollPosition) {
        auto* position = static_cast<const POINT*>(data);
        if (container_ != nullptr && position != nullptr)
            container_->SetViewOrigin(GetViewType(), position->x, position->y);
        return;
    }
    // The image is loaded first because the base class ends its handling of this code with a
    // redraw.
    if (code == kNotifyRebuildView)
        LoadBackground();
    CMyView_base::OnNotify(notifier, code, data);
}

SkinInfo* CMyView::GetSkin() {
    // Only a panel view with a container uses the container's skin; other views use the inherited
    // one.
    if (container_ != nullptr && GetViewType() == kViewPanel)
        return SkinManager::Instance().FindSkin(container_->GetSkin());
    return CMyView_base::GetSkin();
}

void CMyView::AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) {
    CMyView_base::AddContextMenuItems(builder, x, y);
    CWirebloomDocBase* document = ViewDocument();
    // AddCommand keeps kCmdAbout as the menu's command id, where AddItem would replace it with one
    // based on position.
    if (document != nullptr && document->HasAboutText())
        builder->AddCommand(this, kCmdAbout, u"About...", kAboutGroup, kMenuPlain);
}

void CMyView::OnContextMenuCommand(int32_t id, int32_t x, int32_t y) {
    if (id != kCmdAbout) {
        CMyView_base::OnContextMenuCommand(id, x, y);
        return;
    }
    CWndOb* window = GetParentWndOb();
    if (CWirebloomDocBase* document = ViewDocument())
        document->ShowAbout(window ? window->GetLiveWnd() : nullptr);
}

void CMyView::Open() {
    LoadBackground();
    CMyView_base::Open();
}

// The children are measured but their results do not count: the view's size is fixed and both
// limits are ignored.
SIZE CMyView::CalcSize(int32_t, int32_t) {
    for (CVisualOb* child : children_)
        child->CalcSize(kMeasureUnlimited, kMeasureUnlimited);
    SetCachedSize(SIZE{kPanelViewSize, kPanelViewSize});
    return GetSize();
}

void CMyView::OnLButtonDown(UINT flags, int32_t x, int32_t y) { HandleLButtonDown(flags, x, y); }

void CMyView::LoadBackground() {
    if (GetViewType() != kViewPanel)
        return;
    SkinInfo* skin = GetSkin();
    SkinBitmapPtr image = skin ? skin->FindImage(u"background", 0) : SkinBitmapPtr();
    // Without a skin or image this clears the old background, and Draw then fills with the window
    // colour.
    background_ = std::move(image);
    if (background_)
        background_->CreateGdiBitmap();
}

void CMyView::Draw(CDC* dc) {
    if (!IsOpen())
        return;
    CAnimBitmap* image = background_.get();
    if (image == nullptr || image->GetGdiBitmap() == nullptr) {
        CWndOb::FillWithWindowColour(dc);
        return;
    }
    CRect clip;
    dc->GetClipBox(&clip);
    CDC memory;
    memory.CreateCompatibleDC(dc);
    CBitmap* previous = memory.SelectObject(image->GetGdiBitmap());
    int32_t tileWidth = image->GetFrameSize().x;
    int32_t tileHeight = image->GetFrameSize().y;
    // A non-zero mouse response means the image is drawn once at the top left, with window colour
    // around it; zero means it is tiled. A size of zero or less must also come here, since the
    // tiling below divides by the size and steps by it.
    if (image->GetMouseResponse() != 0 || tileWidth <= 0 || tileHeight <= 0) {
        if (tileWidth > 0 && tileHeight > 0)
            dc->BitBlt(0, 0, tileWidth, tileHeight, &memory, 0, 0, SRCCOPY);
        CBrush window(GetSysColor(COLOR_WINDOW));
        // The two strips do not overlap: for a 200 x 100 image and a clip of 0, 0, 300, 150, this
        // one is 0, 100, 300, 150 and the right one 200, 0, 300, 100.
        RECT below{clip.left, std::max<LONG>(clip.top, tileHeight), clip.right, clip.bottom};
        if (!IsRectEmpty(&below))
            dc->FillRect(&below, &window);
        RECT right{std::max<LONG>(clip.left, tileWidth), clip.top, clip.right, std::min<LONG>(clip.bottom, tileHeight)};
        if (!IsRectEmpty(&right))
            dc->FillRect(&right, &window);
    } else {
        // Rounds down to a multiple of the tile size, for negative positions too: a clip.left of
        // -10 with 64 wide tiles gives -10 - 54 = -64. The pattern thus stays fixed to the view's
        // origin whichever part is repainted.
        int32_t startX = clip.left - ((clip.left % tileWidth) + tileWidth) % tileWidth;
        int32_t startY = clip.top - ((clip.top % tileHeight) + tileHeight) % tileHeight;
        for (int32_t y = startY; y < clip.bottom; y += tileHeight)
            for (int32_t x = startX; x < clip.right; x += tileWidth)
                dc->BitBlt(x, y, tileWidth, tileHeight, &memory, 0, 0, SRCCOPY);
    }
    // GDI lets a bitmap be selected into only one DC at a time, so the shared image is released
    // before the memory DC goes.
    memory.SelectObject(previous);
}
