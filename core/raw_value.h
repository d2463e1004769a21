#pragma once
// Raw value blocks: a typed value as a heap byte block and its size, the form in
// which values travel between parameters, GUI pins and the DSP side. The block
// comes from malloc and the receiver releases it with free. Text travels as its
// UTF-16 units without terminator, a blob as its bytes, float and int as 4 bytes,
// bool as 1 byte. Also the datatypes and defaults of the parameter fields.
//
// [not audio] Re-entrant, no state (they allocate).

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "types/mp_blob.h"
#include "platform/classlib/cstring.h"

// A new heap copy of the UTF-16 units (size = 2 x length) or of the blob's bytes.
void RawFromValue(const CString& value, void*& bytes, std::int32_t& size);
void RawFromValue(const MpBlob& value, void*& bytes, std::int32_t& size);

// A new heap copy, as above (a zero-terminated text without its terminator).
void* RawCopy(const CString& value);
void* RawCopy(const std::u16string& value);
void* RawCopy(const char16_t* value);
void* RawCopy(const MpBlob& value);

// 2 x length, or the blob's size.
std::int32_t RawSize(const CString& value);
std::int32_t RawSize(const std::u16string& value);
std::int32_t RawSize(const char16_t* value);
std::int32_t RawSize(const MpBlob& value);

// The fixed raw sizes of the plain value types.
template <typename T>
constexpr std::int32_t RawValueSize() {
    static_assert(sizeof(T) == 4 || std::is_same_v<T, bool>, "no fixed raw size");
    return std::is_same_v<T, bool> ? 1 : 4;
}

// The text of size / 2 UTF-16 units; the empty text when the size is 0 or less.
void ValueFromRaw(CString& value, const void* bytes, std::int32_t size);
void ValueFromRaw(std::u16string& value, const void* bytes, std::int32_t size);
// A blob holding those bytes.
void ValueFromRaw(MpBlob& value, const void* bytes, std::int32_t size);

// The fields of a parameter (a GUI pin or host may read or write each).
enum ParameterFieldId : std::int32_t {
    kFieldValue = 0,
    kFieldShortName = 1,
    kFieldLongName = 2,
    kFieldMenuItems = 3,
    kFieldMenuSelection = 4,
    kFieldRangeMinimum = 5,
    kFieldRangeMaximum = 6,
    kFieldEnumList = 7,
    kFieldFileExtension = 8,
    kFieldIgnoreProgramChange = 9,
    kFieldPrivate = 10,
    kFieldAutomation = 11,
    kFieldAutomationSysex = 12,
    kFieldDefault = 13,
    kFieldGrab = 14,
    kFieldNormalized = 15,
    kFieldHostControl = 16,
};

// The PinDatatype of a field; -1 for the value, range and default fields, whose
// type is the parameter's own.
std::int32_t GetParameterFieldDatatype(std::int32_t field);

// The size in bytes of a field's default raw value (all its bytes are 0: int 0,
// false, float 0.0, the empty text); -1 for a field without a fixed default.
std::int32_t DefaultParameterFieldValue(std::int32_t field);
