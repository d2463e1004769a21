// The demo synth written in this process and loaded into instances of the
// plug-in shell linked into the test (no packed library): what the
// ThreadSanitizer tests drive through the binary interface.
#pragma once

#include <functional>
#include <vector>

#include "testing/demo_project.h"
#include "tests/e2e/multi_instance.h"

// The entry point of a plug-in whose project is these archive bytes: each
// call opens an instance that calls the given host callback.
std::function<AEffect*(audioMasterCallback)> InProcessEntry(std::vector<BYTE> projectBytes);

// Instances of the demo written with `options`, each calling `callback`
// (multi_instance::Callback unless given). The project is written once, here.
multi_instance::EffectFactory InProcessDemo(const DemoProjectOptions& options = {},
                                            audioMasterCallback callback = &multi_instance::Callback);
