#include "platform/threads/thread_slot.h"

#include <cstdio>

ThreadSlotKey::ThreadSlotKey() {
    const int error = pthread_key_create(&key_, nullptr);
    valid_ = error == 0;
    // Every thread then reads zero and writes are dropped; the process has
    // used up its keys (1024 on Linux).
    if (!valid_)
        std::fprintf(stderr, "wirebloom: no thread key left (error %d)\n", error);
}

ThreadSlotKey::~ThreadSlotKey() {
    if (valid_)
        pthread_key_delete(key_);
    valid_ = false;
}
