/*
 * Hands out two locks, each built on the first call to its function and the same object
 * afterwards.
 */
#include "catalogue/loading_locks.h"
#include "platform/threads/thread_role.h"

CCriticalSection& GetSdk2LoadingLock() {
    WB_NOT_AUDIO_THREAD();
    static CCriticalSection lock;
    return lock;
}

CCriticalSection& GetVstLoadingLock() {
    WB_NOT_AUDIO_THREAD();
    static CCriticalSection lock;
    return lock;
}
