#include "platform/gfx/window_backend.h"

#include <cstdlib>

namespace {
std::string& ErrorText() {
    static std::string text;
    return text;
}
}  // namespace

WindowBackend* GetWindowBackend() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        ErrorText() = "no X display (DISPLAY is not set)";
        return nullptr;
    }
    ErrorText() = "the X display is not supported yet";
    return nullptr;
}

const std::string& LastBackendError() { return ErrorText(); }

void ShutdownWindowBackend() {}
