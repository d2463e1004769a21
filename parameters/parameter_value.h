// How each value type of the patch parameters travels: its raw bytes (the
// form stores, messages and fields use), its archive form in program records,
// its parse from a description's default text, and whether its elements have
// a variable size. Shared by the GUI-side parameters and their DSP twins.
//
// Re-entrant; the archive functions run wherever the archive is read.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "types/conversions.h"
#include "types/mp_blob.h"
#include "platform/classlib/carchive.h"
#include "platform/classlib/cstring.h"

// Reads `size` bytes into `bytes`, in steps, so that a size read from damaged
// input allocates no more than the archive really holds (a short archive
// raises endOfFile). A negative size is refused as a bad record.
void ReadCountedBytes(CArchive& ar, int32_t size, std::vector<uint8_t>& bytes);

// A new malloc'd copy of the bytes (null for a size of 0 or less), freed by
// whoever receives it.
inline void* RawBlockCopy(const void* bytes, int32_t size) {
    if (size <= 0 || bytes == nullptr)
        return nullptr;
    void* block = std::malloc(static_cast<size_t>(size));
    std::memcpy(block, bytes, static_cast<size_t>(size));
    return block;
}

// The value's bytes as a new raw block.
template <typename V>
void RawBlockOf(const V& value, void*& bytes, int32_t& size) {
    size = static_cast<int32_t>(sizeof(V));
    bytes = RawBlockCopy(&value, size);
}

// The text's UTF-16 units as a new raw block (null for the empty text).
inline void RawBlockOfText(const CString& text, void*& bytes, int32_t& size) {
    size = text.GetLength() * 2;
    bytes = RawBlockCopy(text.GetString(), size);
}

// minimum + (maximum - minimum) * x truncated toward zero, kept inside the
// int range: a host may hand any float, and a NaN counts as 0.
inline int32_t RangedIntFromNormalised(int32_t minimum, int32_t maximum, float x) {
    if (x != x)
        x = 0.0f;
    const float span = static_cast<float>(static_cast<int64_t>(maximum) - minimum);
    const float value = static_cast<float>(minimum) + span * x;
    if (value >= 2147483648.0f)
        return INT32_MAX;
    if (value < -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

template <typename T>
struct ParameterValue;

template <typename T>
struct FixedParameterValue {
    static constexpr bool kVariableSize = false;
    static constexpr int32_t kSize = sizeof(T);
    static std::vector<uint8_t> ToRaw(const T& value) {
        std::vector<uint8_t> bytes(sizeof(T));
        std::memcpy(bytes.data(), &value, sizeof(T));
        return bytes;
    }
    // A block of another size reads as the zero value.
    static T FromRaw(const void* bytes, int32_t size) {
        T value{};
        if (bytes != nullptr && size == static_cast<int32_t>(sizeof(T)))
            std::memcpy(&value, bytes, sizeof(T));
        return value;
    }
};

template <>
struct ParameterValue<int> : FixedParameterValue<int> {
    static int Parse(const CString& text) { return StringToInt(text.View(), 10); }
    static void Write(CArchive& ar, const int& value) { ar << value; }
    static int Read(CArchive& ar) {
        int value = 0;
        ar >> value;
        return value;
    }
};

template <>
struct ParameterValue<float> : FixedParameterValue<float> {
    static float Parse(const CString& text) { return static_cast<float>(StringToDouble(text.View())); }
    static void Write(CArchive& ar, const float& value) { ar << value; }
    static float Read(CArchive& ar) {
        float value = 0;
        ar >> value;
        return value;
    }
};

template <>
struct ParameterValue<bool> : FixedParameterValue<bool> {
    // Any byte other than 0 is true (a stored byte may be another value).
    static bool FromRaw(const void* bytes, int32_t size) {
        return bytes != nullptr && size == 1 && *static_cast<const uint8_t*>(bytes) != 0;
    }
    static bool Parse(const CString& text) { return StringToInt(text.View(), 10) != 0; }
    static void Write(CArchive& ar, const bool& value) { ar << static_cast<BYTE>(value ? 1 : 0); }
    static bool Read(CArchive& ar) {
        BYTE value = 0;
        ar >> value;
        return value != 0;
    }
};

template <>
struct ParameterValue<CString> {
    static constexpr bool kVariableSize = true;
    static constexpr int32_t kSize = 4;
    static std::vector<uint8_t> ToRaw(const CString& value) {
        std::vector<uint8_t> bytes(static_cast<size_t>(value.GetLength()) * 2);
        if (!bytes.empty())
            std::memcpy(bytes.data(), value.GetString(), bytes.size());
        return bytes;
    }
    static CString FromRaw(const void* bytes, int32_t size) {
        if (bytes == nullptr || size < 2)
            return CString();
        return CString(static_cast<const char16_t*>(bytes), size / 2);
    }
    static CString Parse(const CString& text) { return text; }
    static void Write(CArchive& ar, const CString& value) { ar << value; }
    static CString Read(CArchive& ar) {
        CString value;
        ar >> value;
        return value;
    }
};

template <>
struct ParameterValue<MpBlob> {
    static constexpr bool kVariableSize = true;
    static constexpr int32_t kSize = 8;
    static std::vector<uint8_t> ToRaw(const MpBlob& value) {
        return std::vector<uint8_t>(value.GetData(), value.GetData() + value.GetSize());
    }
    static MpBlob FromRaw(const void* bytes, int32_t size) { return MpBlob(size, bytes); }
    static MpBlob Parse(const CString&) { return MpBlob(); }
    static void Write(CArchive& ar, const MpBlob& value) {
        ar << static_cast<int>(value.GetSize());
        if (value.GetSize() > 0)
            ar.Write(value.GetData(), static_cast<UINT>(value.GetSize()));
    }
    static MpBlob Read(CArchive& ar) {
        int size = 0;
        ar >> size;
        std::vector<uint8_t> bytes;
        ReadCountedBytes(ar, size, bytes);
        return MpBlob(static_cast<int32_t>(bytes.size()), bytes.data());
    }
};
