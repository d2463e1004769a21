/*
 * Collects the entries of one context menu, shows them as a popup and routes a chosen command back
 * to the object that added it. The Add methods only append to items_; Show sorts that list and
 * fills menu_ from it. Dispatch takes an index into the sorted list, so items_ must not change
 * between the two calls. Reset empties both for the next menu.
 */
#include "gui/context_menu.h"

#include <algorithm>

#include "gui/cvisualob.h"
#include "platform/gfx/cmenu.h"

namespace {

// Entries of one column before a new column starts.
constexpr int32_t kMenuColumnLength = 32;

// The builder while it exists (Instance makes it on first use).
ContextMenuBuilder* gBuilder = nullptr;

} // namespace

ContextMenuBuilder& ContextMenuBuilder::Instance() {
    static ContextMenuBuilder builder;
    return builder;
}

ContextMenuBuilder::ContextMenuBuilder() : menu_(std::make_unique<CMenu>()) {
    menu_->CreatePopupMenu();
    // Lets ForgetTarget reach the builder without creating it, as a call to Instance would.
    gBuilder = this;
}

ContextMenuBuilder::~ContextMenuBuilder() {
    if (gBuilder == this)
        gBuilder = nullptr;
    menu_->DestroyMenu();
}

// Only the target is cleared; the item stays, because removing it would shift the indexes that
// Dispatch relies on.
void ContextMenuBuilder::ForgetTarget(CVisualOb* target) {
    if (gBuilder == nullptr || target == nullptr)
        return;
    for (Item& item : gBuilder->items_)
        if (item.target == target)
            item.target = nullptr;
}

void ContextMenuBuilder::AddItem(CVisualOb* target, int32_t id, const CString& text, int32_t group, int32_t kind) {
    items_.push_back(Item{group, id, text, target, kind, false});
}

void ContextMenuBuilder::AddCommand(CVisualOb* target, int32_t id, const CString& text, int32_t group, int32_t kind) {
    items_.push_back(Item{group, id, text, target, kind, true});
}

void ContextMenuBuilder::AddPopup(intptr_t popupMenu, const CString& text, int32_t group) {
    // The id field carries the menu handle here, and with no target Dispatch ignores the entry.
    items_.push_back(Item{group, popupMenu, text, nullptr, kMenuPopup, false});
}

int32_t ContextMenuBuilder::Show(int32_t screenX, int32_t screenY, CWnd* owner) {
    // The sort must be stable: sub-menu markers and their entries work by order, and only entries
    // with equal groups are sure to keep it.
    std::stable_sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) { return a.group < b.group; });

    CMenu* top = menu_.get();
    CMenu* filling = top;
    std::vector<CMenu*> enclosing;
    std::vector<std::unique_ptr<CMenu>> subMenus;
    int32_t nextId = kCmdBuilderFirst;
    int32_t previousGroup = -1;
    int32_t column = 0;
    for (size_t p = 0; p < items_.size(); ++p) {
        const Item& item = items_[p];
        if (item.group != previousGroup && filling->GetMenuItemCount() > 0)
            top->AppendMenu(MF_SEPARATOR, 0, nullptr);
        previousGroup = item.group;
        // Every item uses up a number, markers and popups included, so that the id minus
        // kCmdBuilderFirst is the index in items_: the item at index 3 gets kCmdBuilderFirst + 3.
        int32_t automaticId = nextId++;
        switch (item.kind) {
        case kMenuPopup: top->AppendMenu(MF_POPUP, static_cast<UINT_PTR>(item.id), item.text); break;
        case kMenuBeginSub: {
            auto sub = std::make_unique<CMenu>();
            sub->CreatePopupMenu();
            filling->AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub->GetSafeHmenu()), item.text);
            enclosing.push_back(filling);
            filling = sub.get();
            subMenus.push_back(std::move(sub));
            column = 0;
            break;
        }
        case kMenuEndSub:
            // An end marker without a begin falls back to the top menu.
            if (enclosing.empty()) {
                filling = top;
            } else {
                filling = enclosing.back();
                enclosing.pop_back();
            }
            column = 0;
            break;
        default: {
            UINT flags = MF_STRING;
            // column counts the ordinary entries since the last sub-menu marker, so the 33rd in a
            // row, at column 32, starts a new column.
            if (column % kMenuColumnLength == 0 && p > 1)
                flags |= MF_MENUBARBREAK;
            ++column;
            if (item.kind == kMenuChecked)
                flags |= MF_CHECKED;
            UINT_PTR command = static_cast<UINT_PTR>(item.ownId ? item.id : automaticId);
            filling->AppendMenu(flags, command, item.text);
            break;
        }
        }
    }
    // The top-level menu owns its sub-menus from here on.
    for (auto& sub : subMenus)
        sub->Detach();
    return top->TrackPopupMenu(TPM_RIGHTBUTTON, screenX, screenY, owner);
}

void ContextMenuBuilder::Reset() {
    items_.clear();
    // Show appends to the existing menu, so without a fresh one the previous entries would appear
    // again.
    menu_->DestroyMenu();
    menu_->CreatePopupMenu();
}

void ContextMenuBuilder::Dispatch(int32_t index, int32_t x, int32_t y) {
    if (index < 0 || static_cast<size_t>(index) >= items_.size())
        return;
    const Item& item = items_[static_cast<size_t>(index)];
    if (item.target != nullptr)
        item.target->OnContextMenuCommand(static_cast<int32_t>(item.id), x, y);
}

// Null means either that no item has the id or that its target was forgotten.
CVisualOb* ContextMenuBuilder::FindTarget(int32_t id) {
    for (const Item& item : items_)
        if (item.id == id)
            return item.target;
    return nullptr;
}
