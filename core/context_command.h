#pragma once
// The record through which an application object routes a chosen context-menu
// command to the visual object on which the menu was opened.
//
// [gui]

#include <cstdint>

#include "platform/classlib/cstring.h"

struct ContextCommandRouter {
    std::int32_t kind = 1;
    void* application = nullptr;
    std::int32_t reserved[2] = {0, 0};

    // Passes the command id and the point to the target's context-menu handler
    // (OnContextMenuCommand(id, x, y)); the text is not used.
    template <typename Visual>
    void Route(Visual* target, std::int32_t commandId, std::int32_t x, std::int32_t y, const CString& /*text*/) const {
        if (target != nullptr)
            target->OnContextMenuCommand(commandId, x, y);
    }
};
