/*
 * Walks the input wires upstream from a module, depth first, and adds its latency to the largest
 * total found among its sources. The map keeps finished totals, so a shared source is walked once.
 */
#include "engine/path_latency.h"

#include <algorithm>
#include <unordered_map>

#include "engine/ug_base.h"
#include "engine/uplug.h"

namespace {

constexpr int32_t kOnPath = -1;

int32_t Walk(const ug_base& module, std::unordered_map<const ug_base*, int32_t>& known) {
    const auto [at, inserted] = known.try_emplace(&module, kOnPath);
    if (!inserted)
        return std::max(at->second, 0); // a loop adds nothing more
    int32_t upstream = 0;
    for (const UPlug* plug : module.Plugs()) {
        if (plug->direction != 0)
            continue;
        for (const connector* c : plug->connectors) {
            if (c->from != nullptr && c->from->owner != nullptr)
                upstream = std::max(upstream, Walk(*c->from->owner, known));
        }
    }
    // Sources totalling 10 and 64 before a module of 5 give 69.
    const int32_t total = upstream + std::max(module.GetLatency(), 0);
    // Looked up afresh because the recursive inserts may have rehashed the map, which invalidates
    // the iterator at.
    known[&module] = total;
    return total;
}

} // namespace

int32_t PathLatency(const ug_base& module) {
    std::unordered_map<const ug_base*, int32_t> known;
    return Walk(module, known);
}
