/*
 * Turns values into bare byte blocks and back, and answers a datatype and a default for each
 * parameter field. Text travels as two-byte code units without a terminator, and sizes count
 * bytes, not characters. RawCopy and RawSize measure a value the same way, which lets RawFromValue
 * pair their results. The receiver owns the block.
 */
#include "core/raw_value.h"

#include <cstdlib>
#include <cstring>

namespace {

// A heap copy the receiver frees with free(); at least one byte, so that an
// empty value still gives a block to free.
void* HeapCopy(const void* bytes, std::size_t size) {
    void* copy = std::malloc(size > 0 ? size : 1);
    // An empty view may carry a null pointer, which memcpy must not get even for zero bytes.
    if (copy != nullptr && size > 0)
        std::memcpy(copy, bytes, size);
    return copy;
}

// A view can't be built from a null pointer, so null counts as empty text: size 0 and a one-byte
// block.
std::u16string_view TextOf(const char16_t* value) { return value ? std::u16string_view(value) : std::u16string_view(); }

} // namespace

void RawFromValue(const CString& value, void*& bytes, std::int32_t& size) {
    size = RawSize(value);
    bytes = RawCopy(value);
}

void RawFromValue(const MpBlob& value, void*& bytes, std::int32_t& size) {
    size = RawSize(value);
    bytes = RawCopy(value);
}

void* RawCopy(const CString& value) { return HeapCopy(value.GetString(), static_cast<std::size_t>(RawSize(value))); }

// Takes the string's full length, embedded zeros included, whereas the pointer overload stops at
// the first zero.
void* RawCopy(const std::u16string& value) { return HeapCopy(value.data(), value.size() * 2); }

void* RawCopy(const char16_t* value) {
    const std::u16string_view text = TextOf(value);
    return HeapCopy(text.data(), text.size() * 2);
}

void* RawCopy(const MpBlob& value) { return HeapCopy(value.GetData(), static_cast<std::size_t>(RawSize(value))); }

std::int32_t RawSize(const CString& value) { return 2 * value.GetLength(); }

std::int32_t RawSize(const std::u16string& value) { return static_cast<std::int32_t>(2 * value.size()); }

std::int32_t RawSize(const char16_t* value) { return static_cast<std::int32_t>(2 * TextOf(value).size()); }

std::int32_t RawSize(const MpBlob& value) { return value.GetSize(); }

void ValueFromRaw(std::u16string& value, const void* bytes, std::int32_t size) {
    // Cleared first, so that a null block or a size of zero or less leaves empty text, not the old
    // value.
    value.clear();
    if (size <= 0 || bytes == nullptr)
        return;
    // An odd last byte is dropped: size 5 gives 2 characters and copies 4 bytes.
    value.resize(static_cast<std::size_t>(size / 2));
    std::memcpy(value.data(), bytes, value.size() * 2);
}

void ValueFromRaw(CString& value, const void* bytes, std::int32_t size) {
    std::u16string text;
    // Going through the string overload gives both text types the same handling of null, empty and
    // odd sizes.
    ValueFromRaw(text, bytes, size);
    value = CString(std::move(text));
}

void ValueFromRaw(MpBlob& value, const void* bytes, std::int32_t size) { value.SetValueRaw(size, bytes); }

std::int32_t GetParameterFieldDatatype(std::int32_t field) {
    switch (field) {
    case kFieldShortName:
    case kFieldLongName:
    case kFieldMenuItems:
    case kFieldEnumList:
    case kFieldFileExtension:
    case kFieldAutomationSysex: return 1; // text
    case kFieldMenuSelection:
    case kFieldAutomation: return 8; // int
    case kFieldIgnoreProgramChange:
    case kFieldPrivate:
    case kFieldGrab:
    case kFieldHostControl: return 4; // bool
    case kFieldNormalized: return 6;  // float
    default: return -1;
    }
}

// Int and float fields share one answer here. Of the text fields only the file extension has its
// own; the others fall to -1 like an unlisted field, so -1 doesn't prove a field unknown:
// kFieldMenuItems gives 1 in GetParameterFieldDatatype but -1 here.
std::int32_t DefaultParameterFieldValue(std::int32_t field) {
    switch (field) {
    case kFieldMenuSelection:
    case kFieldAutomation:
    case kFieldNormalized: return 4;
    case kFieldIgnoreProgramChange:
    case kFieldPrivate:
    case kFieldGrab:
    case kFieldHostControl: return 1;
    case kFieldFileExtension: return 0;
    default: return -1;
    }
}
