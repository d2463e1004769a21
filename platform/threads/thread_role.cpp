#include "platform/threads/thread_role.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Written and read only by the thread it belongs to.
thread_local ThreadRole currentRole = ThreadRole::None;

} // namespace

ThreadRole CurrentThreadRole() { return currentRole; }

ThreadRoleScope::ThreadRoleScope(ThreadRole role) : previous_(currentRole) { currentRole = role; }

ThreadRoleScope::~ThreadRoleScope() { currentRole = previous_; }

void ThreadRoleViolation(const char* needed, const char* function, const char* file, int line) {
    static constexpr const char* kNames[] = {"no role", "the audio thread", "the GUI side"};
    std::fprintf(stderr, "%s:%d: %s must run on %s, but was called on %s\n", file, line, function, needed,
                 kNames[static_cast<int>(currentRole)]);
    std::abort();
}
