/*
 * Keeps a role per thread in a thread slot: a scope saves the current role, sets its own and puts
 * the old one back, and the failed check prints both sides and aborts.
 */
#include "platform/threads/thread_role.h"

#include <cstdio>
#include <cstdlib>

#include "platform/threads/thread_slot.h"

namespace {

// Written and read only by the thread it belongs to; None reads as zero.
static_assert(static_cast<int>(ThreadRole::None) == 0);
const ThreadSlot<ThreadRole>& RoleSlot() {
    static const ThreadSlot<ThreadRole> slot;
    return slot;
}

} // namespace

ThreadRole CurrentThreadRole() { return RoleSlot().Get(); }

ThreadRoleScope::ThreadRoleScope(ThreadRole role) : previous_(RoleSlot().Get()) { RoleSlot().Set(role); }

ThreadRoleScope::~ThreadRoleScope() { RoleSlot().Set(previous_); }

void ThreadRoleViolation(const char* needed, const char* function, const char* file, int line) {
    // Indexed by the value of ThreadRole, so the order must match the enum: Gui is 2 and gives
    // "the GUI side".
    static constexpr const char* kNames[] = {"no role", "the audio thread", "the GUI side"};
    std::fprintf(stderr, "%s:%d: %s must run on %s, but was called on %s\n", file, line, function, needed,
                 kNames[static_cast<int>(CurrentThreadRole())]);
    std::abort();
}
