// Context menus: collected from the object under the mouse and its ancestors
// into one process-wide builder, sorted by the group number each contributor
// chooses (separators between groups), shown as one popup menu; the chosen
// item comes back to the object that added it.
//
// [gui] The one builder serves every plug-in instance, one menu at
// a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/classlib/cstring.h"

class CMenu;
class CVisualOb;
class CWnd;

enum ContextItemKind : int32_t {
    kMenuPlain = 0,
    kMenuChecked = 1,
    kMenuPopup = 2,    // an existing popup menu shown as a sub-menu
    kMenuBeginSub = 3, // begin a sub-menu
    kMenuEndSub = 4,   // end the current sub-menu
};

class IContextMenuBuilder {
public:
    virtual ~IContextMenuBuilder() = default;
    // Builds the menu from the items and tracks it; the tracking result.
    virtual int32_t Show(int32_t screenX, int32_t screenY, CWnd* owner) = 0;
    // The command comes back through Dispatch.
    virtual void AddItem(CVisualOb* target, int32_t id, const CString& text, int32_t group, int32_t kind) = 0;
    // The command keeps the id.
    virtual void AddCommand(CVisualOb* target, int32_t id, const CString& text, int32_t group, int32_t kind) = 0;
    virtual void AddPopup(intptr_t popupMenu, const CString& text, int32_t group) = 0;
};

class ContextMenuBuilder : public IContextMenuBuilder {
public:
    struct Item {
        int32_t group = 0;
        intptr_t id = 0; // the contributor's id, or a popup menu handle (kind 2)
        CString text;
        CVisualOb* target = nullptr;
        int32_t kind = kMenuPlain;
        bool ownId = false;
    };

    // The process-wide builder, created on first use.
    static ContextMenuBuilder& Instance();

    ContextMenuBuilder();
    ~ContextMenuBuilder() override;

    int32_t Show(int32_t screenX, int32_t screenY, CWnd* owner) override;
    void AddItem(CVisualOb* target, int32_t id, const CString& text, int32_t group, int32_t kind) override;
    void AddCommand(CVisualOb* target, int32_t id, const CString& text, int32_t group, int32_t kind) override;
    void AddPopup(intptr_t popupMenu, const CString& text, int32_t group) override;

    // Deletes every item and starts a new empty popup menu.
    void Reset();
    // Item at index (command id - 41301) passes its own id to its target.
    void Dispatch(int32_t index, int32_t x, int32_t y);
    // The target of the first item with that id, or null.
    CVisualOb* FindTarget(int32_t id);
    // An object that goes away stops being the target of the items that
    // stay in the builder after Show: their commands find no target. Nothing
    // when the builder was never made.
    static void ForgetTarget(CVisualOb* target);

    // The items in the order Show left them (sorted by group after a Show).
    const std::vector<Item>& Items() const { return items_; }
    CMenu* GetMenu() { return menu_.get(); }

private:
    std::vector<Item> items_;
    std::unique_ptr<CMenu> menu_;
};
