// GuiSideLock: the GUI side of every plug-in instance in the process (the
// document trees, the patch parameters' GUI halves, the application queues'
// reading ends, the window layer, the instance timer's list) is used by one
// host thread at a time. Hosts call the editor and idle from one thread and
// chunks, programs and stream settings from another; each such call holds
// this lock while it works.
//
// The audio thread never waits for it: a thread that has run a processing
// call is marked, and there the lock is only tried (Owns() tells whether it
// was taken). Any non-audio host thread may wait for it. Re-entrant.
//
// While a thread owns it, the thread's role is the GUI side.
#pragma once

#include <mutex>
#include <optional>

#include "platform/threads/thread_role.h"

class GuiSideLock {
public:
    // [any] Waits for the GUI side, except on a marked audio thread (tries only).
    GuiSideLock();
    // [any] Only tries.
    explicit GuiSideLock(std::try_to_lock_t);
    ~GuiSideLock();
    GuiSideLock(const GuiSideLock&) = delete;
    GuiSideLock& operator=(const GuiSideLock&) = delete;

    bool Owns() const { return owns_; }

    // [audio] Marks the calling thread as one that runs blocks.
    static void MarkAudioThread();
    // [any] Whether the calling thread has run a block.
    static bool OnAudioThread();
    // [any] Whether the calling thread owns the lock now (at any depth).
    static bool HeldByThisThread();

private:
    void Own();

    bool owns_ = false;
    std::optional<ThreadRoleScope> role_;
};

// Debug and sanitizer builds: aborts when the calling thread owns
// GuiSideLock (at any depth), for code that must never run under it, such as
// a call to the host.
#if !defined(NDEBUG) || defined(WB_THREAD_ROLE_CHECKS)
#define WB_NO_GUI_SIDE_LOCK()                                                                             \
    do {                                                                                                  \
        if (GuiSideLock::HeldByThisThread())                                                              \
            ThreadRoleViolation("a thread that does not hold GuiSideLock", __func__, __FILE__, __LINE__); \
    } while (false)
#else
#define WB_NO_GUI_SIDE_LOCK() \
    do {                      \
    } while (false)
#endif
