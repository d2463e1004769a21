#pragma once
// MpBlob: the value of blob (datatype 10) pins and parameters, an owned block of
// bytes.

#include <cstdint>
#include <memory>

class MpBlob {
public:
    MpBlob() = default;
    MpBlob(std::int32_t size, const void* bytes) { SetValueRaw(size, bytes); }
    MpBlob(const MpBlob& other) { SetValueRaw(other.size_, other.data_.get()); }
    MpBlob& operator=(const MpBlob& other);
    ~MpBlob() = default;

    // A new buffer when the size changes; the bytes are copied when the size is
    // above 0. A size of 0 or less leaves an empty blob without buffer.
    void SetValueRaw(std::int32_t size, const void* bytes);
    std::int32_t GetSize() const { return size_; }
    const std::uint8_t* GetData() const { return data_.get(); }

    friend bool operator==(const MpBlob& a, const MpBlob& b);
    friend bool operator!=(const MpBlob& a, const MpBlob& b) { return !(a == b); }

private:
    std::int32_t size_ = 0;
    std::unique_ptr<std::uint8_t[]> data_;
};
