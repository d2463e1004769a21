// A value per thread for code that runs inside a loaded library (the
// plug-in): a POSIX thread key, made when the slot is first used and deleted
// when the library unloads, in place of a thread_local variable. A library's
// thread_local variables live in dynamic thread-local storage: each host
// thread that touches one gets a block that the C library allocates inside
// __tls_get_addr (on the audio thread too, at its first block) and frees
// only some time after the library is gone, and AddressSanitizer's record
// of such a block has made its leak check crash at exit. A key leaves
// nothing behind in the host's threads once deleted.
//
// A slot holds a trivially copyable value no larger than a pointer; a thread
// that never set it reads the value whose bytes are all zero.
// [any] Each thread reads and writes only its own value.
#pragma once

#include <cstring>
#include <pthread.h>
#include <type_traits>

class ThreadSlotKey {
public:
    ThreadSlotKey();
    ~ThreadSlotKey();
    ThreadSlotKey(const ThreadSlotKey&) = delete;
    ThreadSlotKey& operator=(const ThreadSlotKey&) = delete;

    // Null on a thread that never set it.
    void* Get() const { return valid_ ? pthread_getspecific(key_) : nullptr; }
    void Set(void* value) const {
        if (valid_)
            pthread_setspecific(key_, value);
    }

private:
    pthread_key_t key_{};
    bool valid_ = false;
};

template <typename T>
class ThreadSlot {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(void*),
                  "a thread slot holds a plain value no larger than a pointer");

public:
    T Get() const {
        void* raw = key_.Get();
        T value;
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }
    void Set(T value) const {
        void* raw = nullptr;
        std::memcpy(&raw, &value, sizeof value);
        key_.Set(raw);
    }

private:
    ThreadSlotKey key_;
};
