/*
 * Answers which fields a metadata kind has and moves enum lists and file extensions in and out as
 * raw blocks. Enum values convert to and from normalised positions, and get their limits, from the
 * list text at each call, so no parsed copy can go stale. A new list or extension ends in the
 * OnMetaDataChanged hook, where a derived class reacts.
 */
#include "core/metadata.h"

#include "types/enum_list.h"
#include "core/raw_value.h"

std::int32_t MetaData_none::GetFieldDatatype(std::int32_t, std::int32_t& datatype) const {
    datatype = 0;
    return -1;
}

void MetaData_enum::SetEnumList(const std::u16string& list) {
    if (list == list_)
        return;
    list_ = list;
    OnMetaDataChanged();
}

std::int32_t MetaData_enum::GetFieldDatatype(std::int32_t field, std::int32_t& datatype) const {
    if (field != kFieldEnumList)
        return -1;
    datatype = 1;
    return 0;
}

bool MetaData_enum::ValueFromNormalised(float normalised, std::int32_t& value) const {
    value = EnumValueFromNormalized(list_, normalised);
    return true;
}

float MetaData_enum::ValueToNormalised(std::int32_t value) const { return EnumValueToNormalized(list_, value); }

std::int32_t MetaData_enum::GetMinimum() const { return EnumFirstValue(list_); }

std::int32_t MetaData_enum::GetMaximum() const { return EnumMaxValue(list_); }

void MetaData_enum::GetFieldRaw(std::int32_t field, void*& bytes, std::int32_t& size) const {
    if (field != kFieldEnumList)
        return;
    size = RawSize(list_);
    bytes = RawCopy(list_);
}

void MetaData_enum::SetFieldRaw(std::int32_t field, const void* bytes, std::int32_t size) {
    if (field != kFieldEnumList)
        return;
    // Decoded into a temporary so that SetEnumList can still compare it with the old list and stay
    // silent when both are equal.
    std::u16string list;
    ValueFromRaw(list, bytes, size);
    SetEnumList(list);
}

std::int32_t MetaData_filename::GetFieldDatatype(std::int32_t, std::int32_t& datatype) const {
    datatype = 1;
    return 0;
}

void MetaData_filename::SetFileExtension(std::u16string_view extension) {
    extension_ = extension;
    OnMetaDataChanged();
}

void MetaData_filename::GetFieldRaw(std::int32_t field, void*& bytes, std::int32_t& size) const {
    if (field != kFieldFileExtension)
        return;
    size = RawSize(extension_);
    bytes = RawCopy(extension_);
}

void MetaData_filename::SetFieldRaw(std::int32_t field, const void* bytes, std::int32_t size) {
    if (field != kFieldFileExtension)
        return;
    // Decoded in place, so the hook runs even when the extension is the same as before.
    ValueFromRaw(extension_, bytes, size);
    OnMetaDataChanged();
}
