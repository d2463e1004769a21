/*
 * Holds a block of bytes whose buffer is replaced only when its size changes; construction and
 * assignment both go through SetValueRaw.
 */
#include "types/mp_blob.h"

#include <cstring>
#include <utility>

MpBlob& MpBlob::operator=(const MpBlob& other) {
    if (this != &other)
        SetValueRaw(other.size_, other.data_.get());
    return *this;
}

void MpBlob::SetValueRaw(std::int32_t size, const void* bytes) {
    if (size < 0)
        size = 0;
    if (size != size_) {
        // The new buffer is filled before the old one goes: the bytes may be the
        // blob's own.
        std::unique_ptr<std::uint8_t[]> fresh;
        if (size > 0) {
            fresh = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(size));
            // Without source bytes the new buffer stays zeroed, as make_unique clears it.
            if (bytes != nullptr)
                std::memcpy(fresh.get(), bytes, static_cast<std::size_t>(size));
        }
        data_ = std::move(fresh);
        size_ = size;
    } else if (size > 0 && bytes != nullptr && bytes != data_.get()) {
        // The source may overlap this buffer, hence memmove; null keeps the old bytes.
        std::memmove(data_.get(), bytes, static_cast<std::size_t>(size));
    }
}

bool operator==(const MpBlob& a, const MpBlob& b) {
    // Empty blobs have no buffer to compare.
    return a.size_ == b.size_ &&
           (a.size_ <= 0 || std::memcmp(a.data_.get(), b.data_.get(), static_cast<std::size_t>(a.size_)) == 0);
}
