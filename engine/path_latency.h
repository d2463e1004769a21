// How late a module's output is against the inputs of the whole graph: the
// latencies of the modules along the slowest wire path that reaches it, its
// own included (ug_base::GetLatency). The shell reports the output module's
// figure to the host as the plug-in's delay.
// [gui] After the engine opened its modules, while no block runs.
#pragma once

#include <cstdint>

class ug_base;

int32_t PathLatency(const ug_base& module);
