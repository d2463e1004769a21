#include "platform/gfx/lifetime.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

struct Cleanup {
    UnloadPhase phase;
    std::function<void()> run;
};

std::vector<Cleanup>*& Pending() {
    static std::vector<Cleanup>* pending = nullptr;
    return pending;
}

bool g_unloaded = false;

// Made while the library loads, so it is destroyed after every object the
// layer makes lazily later on.
struct UnloadGuard {
    ~UnloadGuard() {
        std::vector<Cleanup>* list = Pending();
        Pending() = nullptr;
        g_unloaded = true; // what is made from here on stays to the end
        if (!list)
            return;
        std::stable_sort(list->begin(), list->end(), [](const Cleanup& a, const Cleanup& b) {
            return static_cast<int>(a.phase) < static_cast<int>(b.phase);
        });
        // Within a phase the last registered runs first.
        auto begin = list->begin();
        while (begin != list->end()) {
            auto end = std::find_if(begin, list->end(), [&](const Cleanup& c) { return c.phase != begin->phase; });
            std::reverse(begin, end);
            begin = end;
        }
        for (Cleanup& c : *list)
            c.run();
        delete list;
    }
};

UnloadGuard g_guard;

} // namespace

void AtLayerUnload(UnloadPhase phase, std::function<void()> cleanup) {
    if (g_unloaded)
        return;
    if (!Pending())
        Pending() = new std::vector<Cleanup>();
    Pending()->push_back(Cleanup{phase, std::move(cleanup)});
}
