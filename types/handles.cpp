/*
 * Keeps a map in which a handle names one object. Register files an object and, on a clash, passes
 * the newcomer to AssignNewHandle, which takes a free value from NewHandle and comes back to
 * Register. Each draw advances the generator, so the order of calls decides the handles.
 */
#include "types/handles.h"

#include <cassert>

#include "platform/threads/thread_role.h"

void ui_msg_target::OnDspMsg(std::int32_t, my_input_stream&) { WB_GUI_THREAD(); }

void HandleRegistry::Register(UniqueSnowflake* object) {
    // An existing entry is left as it is: the earlier holder keeps the handle.
    const auto [entry, inserted] = objects_.try_emplace(object->GetHandle(), object);
    if (!inserted && entry->second != object)
        AssignNewHandle(object);
}

void HandleRegistry::AssignNewHandle(UniqueSnowflake* object) {
    const std::int32_t handle = NewHandle();
    if (handle == kNoFreeHandle)
        throw HandleSpaceFull();
    object->SetHandle(handle);
    // Goes no deeper than this, as the new handle is not in the map.
    Register(object);
}

std::int32_t HandleRegistry::NewHandle() {
    // The generator gives 0 to kCrtRandMax only. Draws are tried first, as
    // the registry's sequence decides handles; when the space is nearly
    // full, the values after the last draw are searched in turn.
    constexpr int kDraws = 64;
    std::int32_t handle = 0;
    for (int draw = 0; draw < kDraws; ++draw) {
        handle = draws_.Next() & 0x7FFFFFFF;
        if (objects_.count(handle) == 0)
            return handle;
    }
    // The last draw is known to be taken, so these steps cover the other values, wrapping at the
    // top: after 32766 come 32767, 0, 1.
    for (std::int32_t step = 1; step <= kCrtRandMax; ++step) {
        const std::int32_t candidate = (handle + step) & kCrtRandMax;
        if (objects_.count(candidate) == 0)
            return candidate;
    }
    return kNoFreeHandle;
}

HandleSpaceFull::HandleSpaceFull() : CException("every handle is taken") {}

void HandleRegistry::Unregister(UniqueSnowflake* object) {
    // A second call ends here, since the first left -2.
    if (object->GetHandle() < 0)
        return;
    objects_.erase(object->GetHandle());
    object->SetHandle(-2);
}

void HandleRegistry::EraseHandle(std::int32_t handle) { objects_.erase(handle); }

UniqueSnowflake* HandleRegistry::Find(std::int32_t handle) const {
    const auto entry = objects_.find(handle);
    return entry == objects_.end() ? nullptr : entry->second;
}

UniqueSnowflake* HandleRegistry::Get(std::int32_t handle) const {
    UniqueSnowflake* object = Find(handle);
    assert(object != nullptr && "handle not registered");
    return object;
}

bool HandleRegistry::IsTakenByOther(const UniqueSnowflake* object) const {
    const UniqueSnowflake* holder = Find(object->GetHandle());
    return holder != nullptr && holder != object;
}
