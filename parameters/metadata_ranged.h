// MetaData_ranged<T>: the metadata part of ranged float and int values, their
// minimum and maximum (0 and 10 at first). Parameter fields 5 (RangeMinimum)
// and 6 (RangeMaximum) carry them; fields 7 and 8 report T's datatype too but
// carry no data.
//
// Used on the side that owns the value (GUI thread for GUI-side parameters,
// audio thread for their DSP twins).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "core/metadata.h"
#include "core/raw_value.h"

template <typename T>
class MetaData_ranged : public MetaData {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, int>, "float or int ranges");

public:
    static constexpr int32_t kDatatype = std::is_same_v<T, float> ? 6 : 8;

    T GetMinimum() const { return minimum_; }
    T GetMaximum() const { return maximum_; }
    void SetMinimum(T value) { minimum_ = value; }
    void SetMaximum(T value) { maximum_ = value; }
    void SetRange(T minimum, T maximum) {
        minimum_ = minimum;
        maximum_ = maximum;
    }

    // Fields 5 to 8 are all of T's datatype.
    int32_t GetFieldDatatype(int32_t field, int32_t& datatype) const override {
        if (field < kFieldRangeMinimum || field > kFieldFileExtension)
            return -1;
        datatype = kDatatype;
        return 0;
    }
    // Fields 5 and 6: a 4-byte copy; fields 7 and 8: size 4 without data.
    void GetFieldRaw(int32_t field, void*& bytes, int32_t& size) const {
        if (field == kFieldRangeMinimum || field == kFieldRangeMaximum) {
            const T value = field == kFieldRangeMinimum ? minimum_ : maximum_;
            bytes = std::malloc(sizeof(T));
            std::memcpy(bytes, &value, sizeof(T));
            size = sizeof(T);
        } else if (field == kFieldEnumList || field == kFieldFileExtension) {
            bytes = nullptr;
            size = sizeof(T);
        }
    }
    // Fields 5 and 6 from a 4-byte block; anything else is ignored.
    void SetFieldRaw(int32_t field, const void* bytes, int32_t size) {
        if (bytes == nullptr || size < static_cast<int32_t>(sizeof(T)))
            return;
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        if (field == kFieldRangeMinimum)
            minimum_ = value;
        else if (field == kFieldRangeMaximum)
            maximum_ = value;
    }

private:
    T maximum_ = 10;
    T minimum_ = 0;
};
