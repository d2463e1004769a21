// Popup menus: CMenu over a menu handle, items with the platform's MF_ flags
// (strings, separators, sub-menus, check marks, column breaks, greyed items),
// and TrackPopupMenu. A tracked menu shows as a popup top window and runs a
// modal loop until an item is chosen or the menu is dismissed; with no display
// it chooses nothing. A test hook, when installed, decides instead. The chosen
// id is posted to the owner as WM_COMMAND (or returned with TPM_RETURNCMD).
// [gui]
#pragma once

#include <functional>
#include <vector>

#include "platform/gfx/cwnd.h"

struct MenuData {
    struct Item {
        UINT flags = 0;  // MF_ flags as appended (MF_POPUP, MF_SEPARATOR, MF_CHECKED, ...)
        UINT_PTR id = 0; // the command id; for MF_POPUP the sub-menu's handle
        CString text;
        HMENU subMenu = nullptr; // owned by this menu while attached
    };
    std::vector<Item> items;
};

HMENU CreatePopupMenu();
HMENU CreateMenu();
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrSubMenu, const char16_t* text);
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrSubMenu, const char16_t* text);
// Destroys the menu and the sub-menus it holds.
BOOL DestroyMenu(HMENU menu);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);
BOOL IsMenu(HMENU menu);
// Shows the menu at a screen point; see the file comment. Returns the chosen
// id with TPM_RETURNCMD, else TRUE when the menu was shown.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* excluded);

// The test hook: sees the menu being tracked and returns the chosen id (0:
// nothing chosen). Installing an empty hook removes it; returns the previous.
using PopupMenuHook = std::function<UINT(HMENU menu, UINT flags, POINT screen, HWND owner)>;
PopupMenuHook SetPopupMenuHook(PopupMenuHook hook);

class CMenu {
public:
    CMenu() = default;
    virtual ~CMenu(); // destroys the menu it still holds
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    HMENU m_hMenu = nullptr;
    HMENU GetSafeHmenu() const { return m_hMenu; }
    operator HMENU() const { return m_hMenu; }

    BOOL CreatePopupMenu();
    BOOL CreateMenu();
    BOOL DestroyMenu();
    BOOL Attach(HMENU menu);
    HMENU Detach();
    BOOL AppendMenu(UINT flags, UINT_PTR idOrSubMenu = 0, LPCTSTR text = nullptr);
    BOOL AppendMenu(UINT flags, UINT_PTR idOrSubMenu, const CString& text) {
        return AppendMenu(flags, idOrSubMenu, text.GetString());
    }
    BOOL InsertMenu(UINT position, UINT flags, UINT_PTR idOrSubMenu = 0, LPCTSTR text = nullptr);
    UINT CheckMenuItem(UINT item, UINT check);
    UINT EnableMenuItem(UINT item, UINT enable);
    int GetMenuItemCount() const;
    UINT GetMenuItemID(int position) const;
    int GetMenuString(UINT item, CString& text, UINT flags) const;
    CMenu* GetSubMenu(int position) const;
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* excluded = nullptr);
    // The layer's wrapper of a handle (owned by the layer; never deleted by callers).
    static CMenu* FromHandle(HMENU menu);
};
