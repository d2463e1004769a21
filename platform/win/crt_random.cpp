#include "platform/win/crt_random.h"

#include "platform/threads/thread_slot.h"

namespace {

// Each thread's state, kept XOR 1 so that a thread that never seeded starts
// from 1, as the C run time's does.
const ThreadSlot<std::uint32_t>& StateSlot() {
    static const ThreadSlot<std::uint32_t> slot;
    return slot;
}

} // namespace

void CrtSrand(std::uint32_t seed) { StateSlot().Set(seed ^ 1u); }

int CrtRand() {
    const std::uint32_t state = CrtRandomState::Step(StateSlot().Get() ^ 1u);
    StateSlot().Set(state ^ 1u);
    return static_cast<int>((state >> 16) & kCrtRandMax);
}
