/*
 * Accepts version 1 start-up requests and numbers their tokens; shut-down does nothing.
 */
#include "platform/gfx/gdiplus.h"

namespace Gdiplus {

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
    if (!token || !input || input->GdiplusVersion != 1)
        return InvalidParameter;
    if (output)
        *output = GdiplusStartupOutput{};
    // Incremented before use, so the first token is 1.
    static ULONG_PTR next = 0;
    *token = ++next;
    return Ok;
}

void GdiplusShutdown(ULONG_PTR) {}

} // namespace Gdiplus
