/*
 * Keeps menus as heap objects whose address is the handle, and shows them as windows run by a
 * modal loop. A registry of live menus backs IsMenu, which the handle functions consult before
 * they touch a menu. TrackPopupMenu asks the installed hook or, when there is a window backend,
 * runs RunMenu, where one window per open level shares a result and a done flag with a hidden
 * capture window that receives mouse and keys. The CMenu methods at the end forward to the handle
 * functions and add ownership of the handle.
 */
#include "platform/gfx/cmenu.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "platform/gfx/colours.h"
#include "platform/gfx/lifetime.h"
#include "platform/gfx/window_backend.h"
#include "platform/win/kernel.h"

namespace {

std::set<HMENU>& LiveMenus() {
    static std::set<HMENU>* menus = nullptr;
    if (!menus) {
        menus = new std::set<HMENU>();
        // Sub-menus are registered in the set on their own, so a plain delete of each entry frees
        // everything once. DestroyMenu would erase from the set during the iteration. Resetting
        // the pointer lets a later call build a new set.
        AtLayerUnload(UnloadPhase::GdiObjects, [] {
            for (HMENU m : *menus)
                delete m; // menus nobody destroyed
            delete menus;
            menus = nullptr;
        });
    }
    return *menus;
}

PopupMenuHook& Hook() {
    static PopupMenuHook hook;
    return hook;
}

// By position, only this menu's own items count. By command, the search goes depth first through
// the sub-menus and the first match wins; separators and sub-menu items never match by id, so they
// can be reached only by position. The pointer goes stale once items are added to or removed from
// the menu holding it.
MenuData::Item* FindItem(HMENU menu, UINT item, UINT flags) {
    if (!IsMenu(menu))
        return nullptr;
    if (flags & MF_BYPOSITION) {
        return item < menu->items.size() ? &menu->items[item] : nullptr;
    }
    for (auto& i : menu->items) {
        if (!(i.flags & MF_POPUP) && !(i.flags & MF_SEPARATOR) && i.id == item)
            return &i;
        if (i.subMenu)
            if (MenuData::Item* found = FindItem(i.subMenu, item, flags))
                return found;
    }
    return nullptr;
}

MenuData::Item MakeItem(UINT flags, UINT_PTR idOrSubMenu, const char16_t* text) {
    MenuData::Item item;
    item.flags = flags;
    item.id = idOrSubMenu;
    item.text = text ? CString(text) : CString();
    // A sub-menu's handle travels in the id argument, so such an item carries it in both fields.
    if (flags & MF_POPUP)
        item.subMenu = reinterpret_cast<HMENU>(idOrSubMenu);
    return item;
}

// ---- The shown menu: a popup window per level, tracked in a modal loop ----
class MenuWindow : public CWnd {
public:
    // The result and done flag belong to the caller of the loop and are handed on to every
    // sub-menu window, so they must outlive all of them.
    MenuWindow(HMENU menu, UINT* result, bool* done) : menu_(menu), result_(result), done_(done) {}
    ~MenuWindow() override { CloseChild(); }

    static constexpr int kItemHeight = 18;
    static constexpr int kSeparatorHeight = 8;
    static constexpr int kColumnWidth = 160;

    // Lays the items out in columns; the window's size.
    CSize Layout() {
        // rects_ gets one entry per item, separators included, so an index into it is also an
        // index into the menu's items. An item, a separator and another item take y 2 to 20, 20 to
        // 28 and 28 to 46, for a size of 160 by 48.
        rects_.clear();
        int x = 0, y = 2, height = 0;
        for (std::size_t i = 0; i < menu_->items.size(); ++i) {
            const auto& item = menu_->items[i];
            // A break starts a new column at the top. On the first item it is ignored, as it would
            // leave an empty column in front.
            if ((item.flags & (MF_MENUBARBREAK | MF_MENUBREAK)) && i > 0) {
                x += kColumnWidth;
                y = 2;
            }
            int h = (item.flags & MF_SEPARATOR) ? kSeparatorHeight : kItemHeight;
            rects_.emplace_back(x + 2, y, x + kColumnWidth - 2, y + h);
            y += h;
            height = std::max(height, y);
        }
        return CSize(x + kColumnWidth, height + 2);
    }

    void Open(POINT screen, HWND owner) {
        // Layout must run before the window exists: it gives the size, and painting and hit
        // testing read the rectangles it fills.
        CSize size = Layout();
        CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, u"#32768", u"", WS_POPUP | WS_VISIBLE | WS_BORDER, screen.x,
                 screen.y, size.cx + 2, size.cy + 2, owner, nullptr);
    }

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_PAINT: Paint(); return 0;
        // Reports the background as erased, since Paint fills the whole client area itself.
        case WM_ERASEBKGND: return 1;
        case WM_MOUSEMOVE: Hover(ItemAt(CPoint(lParam))); return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP: {
            int i = ItemAt(CPoint(lParam));
            if (i < 0)
                return 0;
            const auto& item = menu_->items[static_cast<std::size_t>(i)];
            // Releasing over one of these leaves the menu open with nothing chosen; a sub-menu
            // opens by hovering, not by clicking.
            if (item.flags & (MF_SEPARATOR | MF_POPUP | MF_GRAYED | MF_DISABLED))
                return 0;
            *result_ = static_cast<UINT>(item.id);
            *done_ = true;
            return 0;
        }
        case WM_KEYDOWN:
            if (wParam == VK_ESCAPE)
                *done_ = true;
            return 0;
        default: return CWnd::DefWindowProc(message, wParam, lParam);
        }
    }

    // The innermost open sub-menu (this when none is open), and the menu
    // that opened a given one (null for this).
    MenuWindow* Deepest() { return child_ ? child_->Deepest() : this; }
    MenuWindow* ParentOf(MenuWindow* w) {
        if (child_.get() == w)
            return this;
        return child_ ? child_->ParentOf(w) : nullptr;
    }

    // Keys while the menu runs: Up and Down move between items, Right opens
    // a sub-menu, Enter chooses; the caller handles Left and Escape.
    void Key(UINT vk) {
        int n = static_cast<int>(menu_->items.size());
        if (vk == VK_UP || vk == VK_DOWN) {
            int step = vk == VK_UP ? -1 : 1;
            for (int k = 1; k <= n; ++k) {
                // Wraps around at both ends, and adding n * 2 keeps the sum from going negative.
                // With three items, Down from 2 gives (2 + 1 + 6) % 3 = 0. With nothing
                // highlighted, Down starts at the first item and Up at the last. Separators are
                // skipped, and after n steps the search gives up, so a menu of separators alone
                // does not loop forever.
                int i = ((hot_ < 0 ? (step > 0 ? -1 : 0) : hot_) + step * k + n * 2) % std::max(1, n);
                if (!(menu_->items[static_cast<std::size_t>(i)].flags & MF_SEPARATOR)) {
                    Hover(i);
                    return;
                }
            }
        } else if ((vk == VK_RIGHT || vk == VK_RETURN) && hot_ >= 0) {
            const auto& item = menu_->items[static_cast<std::size_t>(hot_)];
            if (item.flags & MF_POPUP) {
                if (child_)
                    child_->Key(VK_DOWN);
            } else if (vk == VK_RETURN && !(item.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED))) {
                *result_ = static_cast<UINT>(item.id);
                *done_ = true;
            }
        }
    }
    void CloseSubMenu() { CloseChild(); }

    // The menu window (this or a sub-menu) under a screen point.
    MenuWindow* WindowAt(POINT screen) {
        // Sub-menus are asked first, so where windows overlap the innermost one gets the pointer.
        if (child_)
            if (MenuWindow* w = child_->WindowAt(screen))
                return w;
        CRect r;
        GetWindowRect(&r);
        return r.PtInRect(screen) ? this : nullptr;
    }

private:
    // Takes client coordinates and returns -1 for the margins around the items.
    int ItemAt(CPoint p) const {
        for (std::size_t i = 0; i < rects_.size(); ++i)
            if (rects_[i].PtInRect(p))
                return static_cast<int>(i);
        return -1;
    }

    void Hover(int i) {
        // Staying on the same item must change nothing, or each mouse move would close and reopen
        // its sub-menu.
        if (i == hot_)
            return;
        hot_ = i;
        Invalidate(FALSE);
        CloseChild();
        if (i < 0)
            return;
        const auto& item = menu_->items[static_cast<std::size_t>(i)];
        // The handle is checked again because the sub-menu may have been destroyed on its own
        // since it was attached.
        if ((item.flags & MF_POPUP) && IsMenu(item.subMenu)) {
            CPoint corner(rects_[static_cast<std::size_t>(i)].right, rects_[static_cast<std::size_t>(i)].top);
            ClientToScreen(&corner);
            // The child opens at the item's top right corner and shares the result and done flag,
            // so a choice at any depth ends the one loop.
            child_ = std::make_unique<MenuWindow>(item.subMenu, result_, done_);
            child_->Open(corner, m_hWnd);
        }
    }

    void CloseChild() {
        if (child_) {
            // Deleting the child closes its own sub-menus in turn through its destructor, so the
            // whole chain below this window goes.
            child_->DestroyWindow();
            child_.reset();
        }
    }

    void Paint() {
        PAINTSTRUCT ps{};
        CDC* dc = BeginPaint(&ps);
        CRect c;
        GetClientRect(&c);
        dc->FillSolidRect(&c, GetSysColor(COLOR_MENU));
        dc->SelectObject(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
        dc->SetBkMode(TRANSPARENT);
        for (std::size_t i = 0; i < rects_.size(); ++i) {
            const auto& item = menu_->items[i];
            CRect r = rects_[i];
            if (item.flags & MF_SEPARATOR) {
                // Two one-pixel lines, dark above light, in the middle of the eight-pixel row give
                // an engraved look.
                dc->FillSolidRect(r.left + 1, r.top + 3, r.Width() - 2, 1, GetSysColor(COLOR_BTNSHADOW));
                dc->FillSolidRect(r.left + 1, r.top + 4, r.Width() - 2, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
                continue;
            }
            bool lit = static_cast<int>(i) == hot_;
            bool grey = (item.flags & (MF_GRAYED | MF_DISABLED)) != 0;
            if (lit)
                dc->FillSolidRect(&r, GetSysColor(COLOR_HIGHLIGHT));
            // Grey wins over highlight for the text, though a greyed item under the pointer still
            // gets the highlight bar.
            dc->SetTextColor(GetSysColor(grey ? COLOR_GRAYTEXT : lit ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
            if (item.flags & MF_CHECKED) {
                CRect mark(r.left + 4, r.top + 5, r.left + 11, r.top + 12);
                // The check mark is a seven-pixel square in the current text colour, so it must
                // come after SetTextColor.
                dc->FillSolidRect(&mark, dc->GetTextColor());
            }
            // Leaves 16 pixels on the left for the check mark and 12 on the right for the sub-menu
            // arrow.
            CRect t(r.left + 16, r.top, r.right - 12, r.bottom);
            dc->DrawText(item.text, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
            if (item.flags & MF_POPUP) {
                CRect a(r.right - 12, r.top, r.right, r.bottom);
                dc->DrawText(u">", &a, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            }
        }
        dc->SelectStockObject(SYSTEM_FONT);
        EndPaint(&ps);
    }

    HMENU menu_;
    UINT* result_;
    bool* done_;
    // Filled once when the window opens, so the menu must not lose items while it is shown: Paint
    // and the mouse code use these indexes on the item list.
    std::vector<CRect> rects_;
    // The index of the highlighted item, or -1 for none.
    int hot_ = -1;
    std::unique_ptr<MenuWindow> child_;
};

// Routes the mouse while a menu is up: moves and releases go to the menu
// window under the pointer; a press outside every menu window ends the menu.
class MenuCapture : public CWnd {
public:
    MenuCapture(MenuWindow* root, bool* done) : root_(root), done_(done) {}
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_KEYDOWN) {
            MenuWindow* deepest = root_->Deepest();
            // Null when only the root is open. Then Escape ends the menu and Left does nothing;
            // with a sub-menu open, both close just the innermost level.
            MenuWindow* parent = root_->ParentOf(deepest);
            if (wParam == VK_ESCAPE || wParam == VK_LEFT) {
                if (parent)
                    parent->CloseSubMenu();
                else if (wParam == VK_ESCAPE)
                    *done_ = true;
            } else {
                deepest->Key(static_cast<UINT>(wParam));
            }
            return 0;
        }
        if (message < WM_MOUSEFIRST || message > WM_MOUSELAST)
            return CWnd::DefWindowProc(message, wParam, lParam);
        // The position arrives relative to this capture window, so it goes to screen coordinates
        // first and then to the client area of the menu window that was hit.
        CPoint screen(lParam);
        ClientToScreen(&screen);
        MenuWindow* w = root_->WindowAt(screen);
        // Moves outside every menu window are dropped, so the last highlight and any open sub-menu
        // stay as they are.
        if (!w) {
            if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN)
                *done_ = true;
            return 0;
        }
        CPoint p = screen;
        w->ScreenToClient(&p);
        ::SendMessage(w, message, wParam, MAKELPARAM(p.x, p.y));
        return 0;
    }

private:
    MenuWindow* root_;
    bool* done_;
};

UINT RunMenu(HMENU menu, POINT screen, HWND owner) {
    // Stays 0 when the menu is dismissed, so an item with id 0 cannot be told from no choice.
    UINT result = 0;
    bool done = false;
    MenuWindow root(menu, &result, &done);
    root.Open(screen, owner);
    // Declared after root because it points to it; locals are destroyed in reverse order, so the
    // capture window goes first.
    MenuCapture capture(&root, &done);
    capture.CreateEx(0, u"#32768", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr);
    CWnd* oldCapture = CWnd::GetCapture();
    capture.SetCapture();
    WindowBackend* backend = GetWindowBackend();
    if (backend)
        backend->GrabPointer(&root, true);
    CWnd* oldKeys = SetKeyboardGrab(&capture);
    // Also ends when either window is destroyed from elsewhere, since done would then perhaps
    // never be set.
    while (!done && root.m_hWnd && capture.m_hWnd) {
        if (!PumpWindowMessages())
            Sleep(5);
        if (CWnd::GetCapture() != &capture)
            break; // someone took the mouse: the menu ends
    }
    SetKeyboardGrab(oldKeys);
    if (backend)
        backend->GrabPointer(&root, false);
    if (CWnd::GetCapture() == &capture)
        ReleaseCapture();
    // The earlier holder may have been destroyed by a message handled in the loop, so it is
    // checked before it gets the mouse back.
    if (oldCapture && IsWindow(oldCapture))
        oldCapture->SetCapture();
    return result;
}

} // namespace

HMENU CreatePopupMenu() {
    auto* m = new MenuData();
    LiveMenus().insert(m);
    return m;
}

HMENU CreateMenu() { return CreatePopupMenu(); }

// Compares only the pointer value and never reads through it, so a handle already destroyed can be
// tested.
BOOL IsMenu(HMENU menu) { return menu && LiveMenus().count(menu) != 0; }

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrSubMenu, const char16_t* text) {
    if (!IsMenu(menu))
        return FALSE;
    // A sub-menu must be alive when attached. From then on the parent owns it, and DestroyMenu on
    // the parent destroys it too.
    if ((flags & MF_POPUP) && !IsMenu(reinterpret_cast<HMENU>(idOrSubMenu)))
        return FALSE;
    menu->items.push_back(MakeItem(flags, idOrSubMenu, text));
    return TRUE;
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrSubMenu, const char16_t* text) {
    if (!IsMenu(menu))
        return FALSE;
    if ((flags & MF_POPUP) && !IsMenu(reinterpret_cast<HMENU>(idOrSubMenu)))
        return FALSE;
    auto& items = menu->items;
    // The default is the end, so a position past the last item or an id not found appends. Unlike
    // FindItem, the search by id stays within this menu.
    std::size_t at = items.size();
    if (flags & MF_BYPOSITION) {
        if (position < items.size())
            at = position;
    } else {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (!(items[i].flags & MF_POPUP) && items[i].id == position) {
                at = i;
                break;
            }
    }
    // MF_BYPOSITION says how to read the position argument and is no property of the item, so it
    // is not stored.
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), MakeItem(flags & ~MF_BYPOSITION, idOrSubMenu, text));
    return TRUE;
}

BOOL DestroyMenu(HMENU menu) {
    if (!IsMenu(menu))
        return FALSE;
    // Unregistering comes before the recursion, so a sub-menu that leads back to this menu fails
    // the IsMenu test instead of being deleted twice.
    LiveMenus().erase(menu);
    for (auto& item : menu->items)
        if (item.subMenu)
            DestroyMenu(item.subMenu);
    delete menu;
    return TRUE;
}

int GetMenuItemCount(HMENU menu) { return IsMenu(menu) ? static_cast<int>(menu->items.size()) : -1; }

// A sub-menu item gives the same 0xFFFFFFFF as a bad menu or position, while a separator gives 0.
UINT GetMenuItemID(HMENU menu, int position) {
    if (!IsMenu(menu) || position < 0 || position >= static_cast<int>(menu->items.size()))
        return 0xFFFFFFFFu;
    const auto& item = menu->items[static_cast<std::size_t>(position)];
    if (item.flags & MF_POPUP)
        return 0xFFFFFFFFu;
    if (item.flags & MF_SEPARATOR)
        return 0;
    return static_cast<UINT>(item.id);
}

// The check argument carries both the new state and, through MF_BYPOSITION, the way to find the
// item. Returns the previous MF_CHECKED bit, or 0xFFFFFFFF when nothing is found.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
    MenuData::Item* i = FindItem(menu, item, check);
    if (!i)
        return 0xFFFFFFFFu;
    DWORD old = i->flags & MF_CHECKED;
    i->flags = (i->flags & ~MF_CHECKED) | (check & MF_CHECKED);
    return old;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
    MenuData::Item* i = FindItem(menu, item, enable);
    if (!i)
        return -1;
    BOOL old = static_cast<BOOL>(i->flags & (MF_GRAYED | MF_DISABLED));
    // Both bits are replaced together, so passing neither enables the item again.
    i->flags = (i->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return old;
}

PopupMenuHook SetPopupMenuHook(PopupMenuHook hook) {
    PopupMenuHook old = std::move(Hook());
    Hook() = std::move(hook);
    return old;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    if (!IsMenu(menu))
        return FALSE;
    POINT screen{x, y};
    UINT chosen = 0;
    // The hook takes precedence even with a display. With neither hook nor backend, chosen stays 0
    // and the call still returns TRUE unless TPM_RETURNCMD is set.
    if (Hook()) {
        PopupMenuHook hook = Hook(); // the hook may replace itself
        chosen = hook(menu, flags, screen, owner);
    } else if (GetWindowBackend()) {
        chosen = RunMenu(menu, screen, owner);
    }
    // With TPM_RETURNCMD the id is only returned and no message is posted; 0 then means nothing
    // was chosen.
    if (flags & TPM_RETURNCMD)
        return static_cast<BOOL>(chosen);
    if (chosen && owner && !(flags & TPM_NONOTIFY))
        PostMessage(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    return TRUE;
}

// ---- CMenu ----
CMenu::~CMenu() { DestroyMenu(); }

BOOL CMenu::CreatePopupMenu() {
    DestroyMenu();
    m_hMenu = ::CreatePopupMenu();
    return m_hMenu != nullptr;
}
BOOL CMenu::CreateMenu() { return CreatePopupMenu(); }
BOOL CMenu::DestroyMenu() {
    if (!m_hMenu)
        return FALSE;
    // The member is cleared before the menu is destroyed, so this object never holds a dead handle
    // and a second call just returns FALSE.
    HMENU m = Detach();
    return ::DestroyMenu(m);
}
BOOL CMenu::Attach(HMENU menu) {
    if (!IsMenu(menu))
        return FALSE;
    m_hMenu = menu;
    return TRUE;
}
// Ownership passes to the caller; the destructor then has nothing left to destroy.
HMENU CMenu::Detach() {
    HMENU m = m_hMenu;
    m_hMenu = nullptr;
    return m;
}
BOOL CMenu::AppendMenu(UINT flags, UINT_PTR idOrSubMenu, LPCTSTR text) {
    return ::AppendMenuW(m_hMenu, flags, idOrSubMenu, text);
}
BOOL CMenu::InsertMenu(UINT position, UINT flags, UINT_PTR idOrSubMenu, LPCTSTR text) {
    return ::InsertMenuW(m_hMenu, position, flags, idOrSubMenu, text);
}
UINT CMenu::CheckMenuItem(UINT item, UINT check) { return ::CheckMenuItem(m_hMenu, item, check); }
UINT CMenu::EnableMenuItem(UINT item, UINT enable) {
    // The -1 for an item not found becomes 0xFFFFFFFF here.
    return static_cast<UINT>(::EnableMenuItem(m_hMenu, item, enable));
}
int CMenu::GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
UINT CMenu::GetMenuItemID(int position) const { return ::GetMenuItemID(m_hMenu, position); }
int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const {
    MenuData::Item* i = FindItem(m_hMenu, item, flags);
    // The output is overwritten even when no item is found, so a missing item and one without text
    // both give an empty string and 0.
    text = i ? i->text : CString();
    return text.GetLength();
}
CMenu* CMenu::GetSubMenu(int position) const {
    if (!IsMenu(m_hMenu) || position < 0 || position >= static_cast<int>(m_hMenu->items.size()))
        return nullptr;
    HMENU sub = m_hMenu->items[static_cast<std::size_t>(position)].subMenu;
    // The wrapper is borrowed: the sub-menu still belongs to its parent menu.
    return sub ? FromHandle(sub) : nullptr;
}
BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* excluded) {
    return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : nullptr, excluded);
}

CMenu* CMenu::FromHandle(HMENU menu) {
    if (!menu)
        return nullptr;
    // Borrowed wrappers let go of the menu before they die.
    struct Borrowed : CMenu {
        // Runs before the base destructor, whose DestroyMenu then finds no handle and leaves the
        // real menu alone.
        ~Borrowed() override { m_hMenu = nullptr; }
    };
    using Map = std::map<HMENU, std::unique_ptr<Borrowed>>;
    static Map* wrappers = nullptr;
    if (!wrappers) {
        wrappers = new Map();
        AtLayerUnload(UnloadPhase::GdiObjects, [] {
            delete wrappers;
            wrappers = nullptr;
        });
    }
    // One wrapper per handle value, kept until the layer unloads, so repeated calls with the same
    // handle return the same pointer.
    auto& slot = (*wrappers)[menu];
    if (!slot)
        slot = std::make_unique<Borrowed>();
    // Set on every call, because a caller may have detached or destroyed the menu through the
    // wrapper and left its handle null.
    slot->m_hMenu = menu;
    return slot.get();
}
