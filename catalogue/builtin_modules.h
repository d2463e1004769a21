#pragma once
// The built-in registrations: every built-in module type, archive class and
// persistable parameter class enters its registry here, in one fixed order.

// Runs the registration list once; later calls do nothing. Called before the
// entry point is first used (the thread that loads or first enters the library).
void RegisterBuiltinModules();
