#pragma once
// The two process-wide locks that serialise the loading of plug-in code: one
// around each instantiation of an older-SDK module plug-in through its `main`
// export (its host callback finds the module being loaded through a
// process-wide pointer), one around each hosted VST plug-in's `main` call.
// Both exist from library load to process exit.

#include "platform/win/kernel.h"

// [not audio]
CCriticalSection& GetSdk2LoadingLock();
// [not audio]
CCriticalSection& GetVstLoadingLock();
