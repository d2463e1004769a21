#pragma once
// Metadata kinds: what gives a variable or a parameter its enum list or file
// extension, with the raw field access through which parameter fields 7
// (EnumList) and 8 (FileExtension) are read and written.
//
// [gui] Also [audio] for the DSP-side parameters (a "meta" message stores a
// new list or extension in the room they reserved).

#include <cstdint>
#include <string>

#include "platform/classlib/cstring.h"

class MetaData {
public:
    virtual ~MetaData() = default;
    // The datatype of a metadata field and 0, or -1 when there is no such field.
    virtual std::int32_t GetFieldDatatype(std::int32_t field, std::int32_t& datatype) const = 0;
};

class MetaData_none : public MetaData {
public:
    // No fields: datatype 0 and -1.
    std::int32_t GetFieldDatatype(std::int32_t field, std::int32_t& datatype) const override;

    void GetFieldRaw(std::int32_t, void*&, std::int32_t&) const {}
    void SetFieldRaw(std::int32_t, const void*, std::int32_t) {}
    static double ValueToNormalised(bool value) { return value ? 1.0 : 0.0; }
};

class MetaData_enum : public MetaData {
public:
    virtual std::u16string GetEnumList() const { return list_; }
    virtual CString GetListText() const { return CString(list_); }
    // Stores a differing text and calls OnMetaDataChanged.
    virtual void SetEnumList(const std::u16string& list);
    virtual void OnMetaDataChanged() {}
    // Field 7 is text; there is no other field.
    std::int32_t GetFieldDatatype(std::int32_t field, std::int32_t& datatype) const override;

    void SetEnumList(const char16_t* list) { SetEnumList(std::u16string(list ? list : u"")); }
    void SetEnumList(const CString& list) { SetEnumList(list.Str()); }
    // Room for a list of n characters: a shorter list is stored in place.
    void Reserve(std::size_t n) { list_.reserve(n); }

    // The value of the item at the normalised position; always true.
    bool ValueFromNormalised(float normalised, std::int32_t& value) const;
    float ValueToNormalised(std::int32_t value) const;
    std::int32_t GetMinimum() const;
    std::int32_t GetMaximum() const;

    // Field 7: a raw copy of the list text; other fields are left untouched.
    void GetFieldRaw(std::int32_t field, void*& bytes, std::int32_t& size) const;
    // Field 7: the text of the block becomes the list.
    void SetFieldRaw(std::int32_t field, const void* bytes, std::int32_t size);

private:
    std::u16string list_;
};

class MetaData_filename : public MetaData {
public:
    virtual CString GetExtension() const { return CString(extension_); }
    virtual void OnMetaDataChanged() {}
    // Every field is text.
    std::int32_t GetFieldDatatype(std::int32_t field, std::int32_t& datatype) const override;

    // Stores the text and calls OnMetaDataChanged (without comparing first).
    void SetFileExtension(const CString& extension) { SetFileExtension(extension.View()); }
    void SetFileExtension(std::u16string_view extension);
    void SetFileExtension(const char16_t* extension) {
        SetFileExtension(std::u16string_view(extension ? extension : u""));
    }
    // Room for an extension of n characters: a shorter one is stored in place.
    void Reserve(std::size_t n) { extension_.reserve(n); }
    // Field 8: a raw copy of the extension.
    void GetFieldRaw(std::int32_t field, void*& bytes, std::int32_t& size) const;
    // Field 8: the text of the block becomes the extension.
    void SetFieldRaw(std::int32_t field, const void* bytes, std::int32_t size);

private:
    std::u16string extension_;
};
