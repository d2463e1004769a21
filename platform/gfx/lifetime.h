// The layer's process-lifetime state (window state, stock objects, handle
// wrappers, shared icons, the tooltip control, the display, the text engine)
// is made on first use and freed when the library is unloaded (dlclose by the
// host) or the process ends, in phases, so that nothing is left behind and
// nothing is freed before what still uses it. Not for use outside
// platform/gfx.
// [gui] (and the loader's thread at unload)
#pragma once

#include <functional>

enum class UnloadPhase {
    Windows,     // windows the layer made for itself (the tooltip control)
    Backend,     // the display connection
    WindowState, // the window tree's shared state
    GdiObjects,  // stock objects, wrappers, icons, cursors
    TextEngine,  // the font engine, after every face is gone
};

// Registers a clean-up for unload; within a phase the last registered runs first.
void AtLayerUnload(UnloadPhase phase, std::function<void()> cleanup);
