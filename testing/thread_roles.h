// For tests that play host on one thread: each call runs in the role a
// host's thread would have for it (blocks on the audio thread, set-up, idle
// and editor work on the GUI side), so the thread tags are checked as in a
// real host rather than switched off.
//
//   OnAudioThread([&] { master.ProcessBlock(64); });
//   OnGuiSide([&] { app.OnIdle(); });
#pragma once

#include <utility>

#include "platform/threads/thread_role.h"

// Runs `call` with the calling thread in `role`, then restores its own.
template <typename Call>
decltype(auto) InThreadRole(ThreadRole role, Call&& call) {
    ThreadRoleScope scope(role);
    return std::forward<Call>(call)();
}

template <typename Call>
decltype(auto) OnAudioThread(Call&& call) {
    return InThreadRole(ThreadRole::Audio, std::forward<Call>(call));
}

template <typename Call>
decltype(auto) OnGuiSide(Call&& call) {
    return InThreadRole(ThreadRole::Gui, std::forward<Call>(call));
}
