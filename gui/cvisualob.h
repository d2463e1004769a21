// CVisualOb: the base of every object shown in the editor window or on a
// panel. The objects form a retained tree: each has a parent, a rectangle in
// its parent's content coordinates, a flag word and an ordered set of children
// that its subclass stores (a list, one pointer, or nothing), reached through
// an it_visual_ob iterator. The tree is walked to paint, to hit-test, to map
// points, to move the keyboard focus and to pass invalidation up to the window
// that owns the pixels.
//
// [gui] Focus, keyboard listener, capture, context target and the press and
// drag values are per editor: VisualInputState below.
#pragma once

#include <cstdint>
#include <list>

#include "types/iterators.h"
#include "types/notifier.h"
#include "platform/classlib/cstring.h"
#include "platform/gfx/geometry.h"

class CDC;
class CDocOb;
class CWnd;
class CWndOb;
class CMyView_base;
class CWirebloomDocBase;
class CWirebloomViewBase;
class IContextMenuBuilder;
class SkinInfo;

// Flag bits of the visual flag word.
enum VisualFlags : uint32_t {
    kVisSelected = 0x1,
    kVisKeepWidth = 0x2, // stored width stays when large enough
    kVisCentreInCell = 0x4,
    kVisOpen = 0x8,
    kVisStretchWidth = 0x10,
    kVisKeepHeight = 0x20, // stored height stays when large enough
    kVisReadOnly = 0x40,
    kVisOwned = 0x100,
    kVisFollowsDrag = 0x200,
    kVisRedrawOnSelection = 0x400,
    kVisStretchHeight = 0x800,
    kVisMouseTransparent = 0x1000,
    kVisContextToParent = 0x2000,
    kVisTooltip = 0x4000,
    kVisTakesFocus = 0x10000,
    kVisInvalidateOnSetRect = 0x40000,
    kVisHintFromParent = 0x80000,
    kVisPanelWithoutScroller = 0x100000,
    kVisFollowsContent = 0x200000,
};

// Notification codes the views handle beside the document's (DocNotifyCode).
constexpr int32_t kNotifyScrollPosition = 13; // data: address of the POINT position
constexpr int32_t kNotifyRemoveVisuals = 18;  // data: the document object
constexpr int32_t kNotifyTitleIcon = 19;      // data: address of a byte
constexpr int32_t kNotifyRebuildView = 20;

// Command id ranges of the GUI.
constexpr int32_t kCmdAbout = 34923;
constexpr int32_t kCmdListPopupBase = 34927; // entry n (from 1) has id base + n
constexpr int32_t kCmdTreeFirst = 35300;     // commands that travel up the tree
constexpr int32_t kCmdTreeLast = 38300;
constexpr int32_t kCmdBuilderFirst = 41301; // context-menu builder items
constexpr int32_t kCmdBuilderLast = 41800;

// A press less than this many milliseconds after the previous one is a double click.
constexpr uint32_t kDoubleClickMs = 200;
constexpr int32_t kDefaultZOrder = 100;
constexpr int32_t kMeasureUnlimited = 20000;

class CVisualOb;

// The child iterator of a visual object: walks front to back and edits the
// child set. Created by CreateChildIterator, deleted by the caller.
class it_visual_ob : public GenericIterator<CVisualOb> {
public:
    // Returns the current item, moves on to the next one and removes the item.
    virtual CVisualOb* RemoveCurrent() = 0;
    // Positions on the item; false when absent.
    virtual bool Find(CVisualOb* item) = 0;
    virtual void AddHead(CVisualOb* item) = 0;
    virtual void AddTail(CVisualOb* item) = 0;
    // Before the current position; at the head when there is none.
    virtual void InsertBefore(CVisualOb* item) = 0;
    // After the current position; at the tail when there is none.
    virtual void InsertAfter(CVisualOb* item) = 0;
    virtual void Last() = 0;
    virtual void Prev() = 0;
};

using VisualList = std::list<CVisualOb*>;

// Over a list of children owned by the object (groups, views).
class it_visual_ob_list : public it_visual_ob {
public:
    explicit it_visual_ob_list(VisualList& list) : list_(list), position_(list.end()) {}
    void First() override { position_ = list_.begin(); }
    void Next() override;
    bool IsDone() override { return position_ == list_.end(); }
    CVisualOb* CurrentItem() override { return IsDone() ? nullptr : *position_; }
    CVisualOb* RemoveCurrent() override;
    bool Find(CVisualOb* item) override;
    void AddHead(CVisualOb* item) override { list_.push_front(item); }
    void AddTail(CVisualOb* item) override { list_.push_back(item); }
    void InsertBefore(CVisualOb* item) override;
    void InsertAfter(CVisualOb* item) override;
    void Last() override;
    void Prev() override;

private:
    VisualList& list_;
    VisualList::iterator position_;
};

// Over one child pointer (borders, grab frames, scroll host).
class it_visual_ob_single : public it_visual_ob {
public:
    explicit it_visual_ob_single(CVisualOb*& child) : child_(child) {}
    void First() override { done_ = false; }
    void Next() override { done_ = true; }
    bool IsDone() override { return done_ || child_ == nullptr; }
    CVisualOb* CurrentItem() override { return IsDone() ? nullptr : child_; }
    CVisualOb* RemoveCurrent() override;
    bool Find(CVisualOb* item) override;
    void AddHead(CVisualOb* item) override { child_ = item; }
    void AddTail(CVisualOb* item) override { child_ = item; }
    void InsertBefore(CVisualOb*) override {}
    void InsertAfter(CVisualOb*) override {}
    void Last() override { done_ = false; }
    void Prev() override { done_ = true; }

private:
    CVisualOb*& child_;
    bool done_ = true;
};

// An iterator over nothing.
template <typename T, typename Base>
class EmptyIterator : public Base {
public:
    void First() override {}
    void Next() override {}
    bool IsDone() override { return true; }
    T* CurrentItem() override { return nullptr; }
    T* RemoveCurrent() override { return nullptr; }
    bool Find(T*) override { return false; }
    void AddHead(T*) override {}
    void AddTail(T*) override {}
    void InsertBefore(T*) override {}
    void InsertAfter(T*) override {}
    void Last() override {}
    void Prev() override {}
};
using it_visual_ob_list_empty = EmptyIterator<CVisualOb, it_visual_ob>;

// What the objects of one editor share for input: the object with the
// keyboard focus, the keyboard listener (hears every key the focus object
// does not take), the object holding the mouse capture, the target of the
// last context menu or list popup, the time of the last single press, the
// last mouse point (drag reference and context-menu point) and whether a drag
// moved something since the press. The editor view owns one; a tree that is
// in no editor (being built, or in a test) uses the one detached state. An
// object takes the roles it held there with it when it joins an editor.
//
// [gui] Who writes and reads an editor's state: the host calls on its
// instance (holding the instance's GUI-side lock and, while the editor is
// open, SharedGuiLock) and the window layer's pump, which delivers the
// editor window's events on whichever host thread runs it, under
// SharedGuiLock. So no two threads touch one state at once, and what one
// editor's objects do (a drag, the focus, a popup) never reaches another
// editor's. The detached state is used while a panel is built into an editor
// that opens or is open, so under SharedGuiLock too. Each object names the
// one state that holds it in a role; the object and the state each clear the
// other's link when they go.
class VisualInputState {
public:
    VisualInputState() = default;
    VisualInputState(const VisualInputState&) = delete;
    VisualInputState& operator=(const VisualInputState&) = delete;
    // The objects still in a role here forget this state.
    ~VisualInputState();

    CVisualOb* GetFocus() const { return focus_; }
    CVisualOb* GetKeyboardListener() const { return keyboardListener_; }
    CVisualOb* GetCapture() const { return capture_; }
    CVisualOb* GetContextTarget() const { return contextTarget_; }
    void SetFocus(CVisualOb* object) { Assign(focus_, object); }
    void SetKeyboardListener(CVisualOb* object) { Assign(keyboardListener_, object); }
    void SetCapture(CVisualOb* object) { Assign(capture_, object); }
    void SetContextTarget(CVisualOb* object) { Assign(contextTarget_, object); }
    // Clears every role the object holds here.
    void Forget(CVisualOb* object);
    // Moves the object's roles from the state that holds it to this one.
    void TakeRolesOf(CVisualOb* object);

    uint32_t lastPressTime = 0;
    POINT lastMousePoint{0, 0};
    bool movedSincePress = false;

private:
    void Assign(CVisualOb*& role, CVisualOb* object);
    bool Holds(const CVisualOb* object) const;

    CVisualOb* focus_ = nullptr;
    CVisualOb* keyboardListener_ = nullptr;
    CVisualOb* capture_ = nullptr;
    CVisualOb* contextTarget_ = nullptr;
};

class CVisualOb : public Notifiable {
public:
    CVisualOb() = default;
    CVisualOb(const CVisualOb&) = delete;
    CVisualOb& operator=(const CVisualOb&) = delete;
    // Clears every input role the object holds in its editor (focus,
    // keyboard listener, capture, context target); stops observing every
    // notifier.
    ~CVisualOb() override;

    void OnNotify(Notifier* notifier, int32_t code, void* data) override;
    virtual POINT GetScrollOffset();
    virtual CString GetHint();
    virtual int32_t GetGridSize();
    virtual SkinInfo* GetSkin();
    virtual it_visual_ob* CreateChildIterator();
    // The window that owns menus and dialogs.
    virtual CWnd* GetHostWnd();
    virtual void KeyDown(UINT key, UINT repeat, UINT flags);
    virtual void KeyUp(UINT key, UINT repeat, UINT flags);
    virtual void Char(UINT key, UINT repeat, UINT flags);
    // A content point of this object in screen coordinates (window objects
    // end the chain on the screen; the root of a window-less tree returns the
    // point as it arrives).
    virtual POINT LocalToScreen(int32_t x, int32_t y);
    virtual void SetCapture();
    virtual bool CanTakeFocus();
    virtual bool IsClickable();
    virtual void OnKillFocus();
    virtual void KeepChildInside(CVisualOb* child);
    // x, y local; sets hit to true when the object itself was hit.
    virtual CVisualOb* HitTest(int32_t x, int32_t y, bool& hit);
    virtual int32_t GetViewType();
    virtual void DragBy(int32_t dx, int32_t dy);
    virtual void OnDropTarget(CVisualOb* source);
    virtual void DropSelectionAt(int32_t x, int32_t y);
    virtual void OnChildRequestsFocus(CVisualOb* child, bool wantsFocus);
    virtual void OnChildMouseUp(CVisualOb* child);
    virtual void LButtonDown(UINT flags, int32_t x, int32_t y);
    virtual void LButtonUp(UINT flags, int32_t x, int32_t y);
    virtual void MouseMove(UINT flags, int32_t x, int32_t y);
    virtual void LButtonDblClk(UINT flags, int32_t x, int32_t y);
    virtual void Invalidate(bool erase) = 0;
    virtual void Paint(CDC* dc) = 0;
    virtual void BringToFront();
    virtual void SendToBack();
    virtual void RaiseWindows();
    virtual void LowerWindows();
    virtual void SetFocus();
    virtual CDocOb* GetDocOb();
    virtual void SetDocOb(CDocOb* object);
    virtual void SetSelected(bool selected);
    virtual bool IsSelected();
    virtual void AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y);
    virtual void OnContextMenuCommand(int32_t id, int32_t x, int32_t y);
    virtual void OnAncestorMoved(int32_t dx, int32_t dy);
    virtual void Close();
    virtual void Open();
    virtual void SetRect(const RECT& rect);
    virtual RECT GetRect();
    virtual RECT GetClientRect() = 0;
    virtual int32_t GetZOrder();
    virtual bool ContainsPoint(int32_t x, int32_t y);
    virtual void InvalidateRect(const RECT& rect);
    virtual SIZE GetPreferredSize();
    virtual SIZE CalcSize(int32_t maxWidth, int32_t maxHeight);
    virtual SIZE GetSize();
    virtual void AddChild(CVisualOb* child);
    virtual void RemoveChild(CVisualOb* child);
    virtual void OnChildRectChanged(CVisualOb* child);

    // Flags: SetFlags answers true when nothing changed; HasFlags when any of
    // the bits is set.
    bool SetFlags(uint32_t bits, bool on);
    bool HasFlags(uint32_t bits) const { return (flags_ & bits) != 0; }
    uint32_t GetFlags() const { return flags_; }
    bool IsOpen() const { return HasFlags(kVisOpen); }
    CVisualOb* GetParent() const { return parent_; }
    void SetParent(CVisualOb* parent) { parent_ = parent; }
    int32_t GetTabIndex() const { return tabIndex_; }
    void SetTabIndex(int32_t index) { tabIndex_ = index; }

    void AddOwnedChild(CVisualOb* child);
    // Close, delete the child's owned children, remove and delete it.
    void DeleteChild(CVisualOb* child);
    void DeleteOwnedChildren();
    void MoveBy(int32_t dx, int32_t dy);
    POINT MapPointTo(CVisualOb* other, POINT point);
    void MoveChildToFront(CVisualOb* child);
    void MoveChildToBack(CVisualOb* child);
    void RequestFocus();

    // Default input behaviour shared by the subclasses.
    void HandleLButtonDown(UINT flags, int32_t x, int32_t y);
    int32_t HandleLButtonUp(UINT flags, int32_t x, int32_t y);
    void HandleMouseMove(UINT flags, int32_t x, int32_t y);
    void HandleFocusKeys(UINT key);
    void NextTabStop(bool forward);
    void ForwardKeyDown(UINT key, UINT repeat, UINT flags);
    void ForwardKeyUp(UINT key, UINT repeat, UINT flags);

    void PaintChildren(CDC* dc);
    CWirebloomDocBase* GetDocument();
    int32_t GetDocObHandle();
    CWirebloomViewBase* GetEditorView();
    CMyView_base* GetPanelView();
    CWndOb* GetParentWndOb();
    SIZE ClampSize(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight, int32_t minWidth,
                   int32_t minHeight);
    // The union of the children's rectangles as its right and bottom edge.
    SIZE GetChildrenExtent();
    void DragSelectedChildren(int32_t dx, int32_t dy);
    void KeepSelectedChildrenInside();
    // A popup of an enum list's entries, "%d:%s", ids 34928 upwards.
    void ShowListPopupMenu(int32_t screenX, int32_t screenY, const CString& enumList);

    // The input state of the editor this object is shown in (the detached
    // state while its tree is in no editor), and its values.
    VisualInputState& GetInputState();
    CVisualOb* GetFocusObject() { return GetInputState().GetFocus(); }
    CVisualOb* GetKeyboardListener() { return GetInputState().GetKeyboardListener(); }
    void SetKeyboardListener(CVisualOb* listener) { GetInputState().SetKeyboardListener(listener); }
    CVisualOb* GetCapture() { return GetInputState().GetCapture(); }
    // Clears this editor's capture object and releases the system capture.
    void ReleaseCapture();
    CVisualOb* GetContextTarget() { return GetInputState().GetContextTarget(); }
    void SetContextTarget(CVisualOb* target) { GetInputState().SetContextTarget(target); }
    POINT GetLastMousePoint() { return GetInputState().lastMousePoint; }
    void SetLastMousePoint(POINT point) { GetInputState().lastMousePoint = point; }
    bool GetMovedSincePress() { return GetInputState().movedSincePress; }
    void SetMovedSincePress(bool moved) { GetInputState().movedSincePress = moved; }
    uint32_t GetLastPressTime() { return GetInputState().lastPressTime; }
    // The state of the trees that are in no editor.
    static VisualInputState& DetachedInputState();
    // The Shift key state (negative while held).
    static int16_t ShiftState();

protected:
    // Records this object as the capture object (after the system capture).
    void RecordCapture() { GetInputState().SetCapture(this); }
    void SetFocusObject(CVisualOb* object) { GetInputState().SetFocus(object); }
    // The state this object and the objects below it use: the editor view
    // answers its own; every other object none, so the walk goes on up.
    virtual VisualInputState* OwnInputState() { return nullptr; }
    void SetCachedSize(SIZE size) { size_ = size; }

    SIZE size_{0, 0};
    RECT rect_{0, 0, 0, 0};
    CDocOb* docOb_ = nullptr;
    uint32_t flags_ = 0;
    CVisualOb* parent_ = nullptr;
    int32_t tabIndex_ = -1;

private:
    friend class VisualInputState;
    // The state that holds this object in a role, or null.
    VisualInputState* heldBy_ = nullptr;
};
