#include "catalogue/loading_locks.h"

CCriticalSection& GetSdk2LoadingLock() {
    static CCriticalSection lock;
    return lock;
}

CCriticalSection& GetVstLoadingLock() {
    static CCriticalSection lock;
    return lock;
}
