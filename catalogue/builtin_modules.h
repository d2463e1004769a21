#pragma once
// The built-in registrations: every built-in module type, archive class and
// persistable parameter class enters its registry here, in one fixed order.

// Runs InstallSubsystemHooks, then the registration list, once; later calls do
// nothing. Called before the entry point is first used (the thread that loads
// or first enters the library), and by test and fuzz set-up.
void RegisterBuiltinModules();

// Fills every table through which a lower layer calls up into a higher one,
// in this one place: the document model's own services, the GUI framework's
// and the GUI bindings' visual hooks, the typed GUI bindings and the patch
// memory bridge, the hosts of both module plug-in SDKs, and the wave shaper's
// formula evaluator. Each subsystem's installer may run again (no effect);
// RegisterBuiltinModules runs this once.
void InstallSubsystemHooks();
