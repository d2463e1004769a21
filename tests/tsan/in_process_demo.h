// The demo synth written in this process and loaded into instances of the
// plug-in shell linked into the test (no packed library): what the
// ThreadSanitizer tests drive through the binary interface.
#pragma once

#include "testing/demo_project.h"
#include "tests/e2e/multi_instance.h"

// Instances of the demo written with `options`, each calling `callback`
// (multi_instance::Callback unless given). The project is written once, here.
multi_instance::EffectFactory InProcessDemo(const DemoProjectOptions& options = {},
                                            audioMasterCallback callback = &multi_instance::Callback);
