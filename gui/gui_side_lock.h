// The GUI side's locks. Each plug-in instance has a GUI side of its own (its
// document tree, the patch parameters' GUI halves, its application queues'
// reading ends, its editor): GuiSide is that instance's lock, and the host
// calls that use it hold it (GuiSideLock), so that they are served one at a
// time per instance while other instances' calls run on other threads.
//
// What the instances really share on the GUI side is the window layer
// (platform/gfx: windows, timers, the display), the instance timer's list
// (UiTimer), the skins loaded from projects (SkinManager) and the bitmaps
// and fonts made from them: SharedGuiLock is the process-wide lock around
// those. A call holds it only when it works with them: creating and closing
// an instance, the editor and idle calls (the window layer's pump), and any
// call on an instance while its editor is open (what it changes repaints).
//
// Rules. Lock order: an instance's GuiSide, then SharedGuiLock. A thread
// that holds SharedGuiLock only tries another instance's GuiSide (the timer
// routine, which runs every instance's idle step): it never waits for one.
// Every other host call waits for the locks it needs, from any thread, also
// one that ran blocks before: a call is never dropped. Only a thread inside a
// processing call (role audio) never waits: there both locks are only tried
// (Owns() tells whether they were taken). Both are re-entrant, and while a
// thread owns either, its role is the GUI side.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/threads/thread_role.h"
#include "platform/win/kernel.h"

// One instance's GUI side.
class GuiSide {
public:
    GuiSide() = default;
    GuiSide(const GuiSide&) = delete;
    GuiSide& operator=(const GuiSide&) = delete;
    // [any] Whether the calling thread owns this instance's lock now.
    bool HeldByThisThread() const;

private:
    friend class GuiSideLock;
    CCriticalSection section_;
    // The thread that owns section_, 0 when none: written by the owner
    // under the lock, read by any thread (a thread finds itself or not).
    std::atomic<uint32_t> owner_{0};
};

// Holds one instance's GUI side.
class GuiSideLock {
public:
    // [any] Waits, except inside a processing call or while this thread
    // holds SharedGuiLock without this instance (tries only).
    explicit GuiSideLock(GuiSide& side);
    // [any] Only tries.
    GuiSideLock(GuiSide& side, std::try_to_lock_t);
    ~GuiSideLock();
    GuiSideLock(const GuiSideLock&) = delete;
    GuiSideLock& operator=(const GuiSideLock&) = delete;

    bool Owns() const { return side_ != nullptr; }

    // [audio] Marks the calling thread as one that has run blocks (it
    // shows no message box and does not become a host UI thread); the
    // locks do not look at it.
    static void MarkAudioThread();
    // [any] Whether the calling thread has ever run a block.
    static bool OnAudioThread();
    // [any] Whether the calling thread owns any GUI-side lock now (an
    // instance's or the shared one, at any depth).
    static bool HeldByThisThread();

private:
    void Own(GuiSide& side);

    GuiSide* side_ = nullptr;
    uint32_t previousOwner_ = 0;
    std::optional<ThreadRoleScope> role_;
};

// Holds the process-wide GUI state that instances share.
class SharedGuiLock {
public:
    // [any] Waits, except inside a processing call (tries only).
    SharedGuiLock();
    // [any] Only tries.
    explicit SharedGuiLock(std::try_to_lock_t);
    ~SharedGuiLock();
    SharedGuiLock(const SharedGuiLock&) = delete;
    SharedGuiLock& operator=(const SharedGuiLock&) = delete;

    bool Owns() const { return owns_; }
    // [any] Whether the calling thread owns it now.
    static bool HeldByThisThread();

private:
    void Own();

    bool owns_ = false;
    std::optional<ThreadRoleScope> role_;
};

// Debug and sanitizer builds: aborts when the calling thread owns a
// GUI-side lock (at any depth), for code that must never run under one,
// such as a call to the host.
#if !defined(NDEBUG) || defined(WB_THREAD_ROLE_CHECKS)
#define WB_NO_GUI_SIDE_LOCK()                                                                          \
    do {                                                                                               \
        if (GuiSideLock::HeldByThisThread())                                                           \
            ThreadRoleViolation("a thread that holds no GUI-side lock", __func__, __FILE__, __LINE__); \
    } while (false)
#else
#define WB_NO_GUI_SIDE_LOCK() \
    do {                      \
    } while (false)
#endif
