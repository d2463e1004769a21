/*
 * Checks how values cross into untyped byte blocks and back, and how the metadata classes use that
 * form for their fields. RawFromValue and RawCopy hand out a heap block that the caller releases
 * with std::free, while ValueFromRaw reads a block whose size is given in bytes, not characters.
 * The metadata tests send such blocks through SetFieldRaw and GetFieldRaw and count change
 * notifications in a small overriding subclass. Each test builds its own objects, so the tests do
 * not depend on their order.
 */
#include "core/raw_value.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/metadata.h"
#include "types/mp_blob.h"

namespace {

TEST(MpBlob, CopiesComparesAndResizes) {
    const unsigned char bytes[] = {1, 2, 3, 4};
    MpBlob blob(4, bytes);
    EXPECT_EQ(blob.GetSize(), 4);
    // Different addresses show that the blob holds its own copy, so it does not depend on the
    // caller's array.
    EXPECT_NE(blob.GetData(), bytes);

    MpBlob copy(blob);
    EXPECT_EQ(copy, blob);
    EXPECT_NE(copy.GetData(), blob.GetData());

    const unsigned char other[] = {1, 2, 3, 5};
    // Same length with only the last byte changed, so equality has to look at the contents and not
    // just the size.
    copy.SetValueRaw(4, other);
    EXPECT_NE(copy, blob);

    MpBlob empty;
    EXPECT_EQ(empty.GetSize(), 0);
    EXPECT_EQ(empty.GetData(), nullptr);
    EXPECT_NE(empty, blob);
    empty = blob;
    EXPECT_EQ(empty, blob);

    blob.SetValueRaw(0, nullptr);
    EXPECT_EQ(blob.GetData(), nullptr);
    EXPECT_EQ(blob, MpBlob());
    blob.SetValueRaw(-3, bytes); // a negative size is an empty blob
    EXPECT_EQ(blob.GetSize(), 0);

    // Taking the bytes from its own buffer.
    MpBlob self(4, bytes);
    // The source lies inside the buffer being replaced, so bytes 3 and 4 must be taken before the
    // old buffer is released or overwritten.
    self.SetValueRaw(2, self.GetData() + 2);
    ASSERT_EQ(self.GetSize(), 2);
    EXPECT_EQ(self.GetData()[0], 3);
    EXPECT_EQ(self.GetData()[1], 4);
}

TEST(RawValues, TextAndBlobBlocks) {
    void* bytes = nullptr;
    std::int32_t size = 0;
    RawFromValue(CString(u"ab\u00e9"), bytes, size);
    // Three UTF-16 units of two bytes each give 6; no terminator is counted.
    ASSERT_EQ(size, 6);
    EXPECT_EQ(std::memcmp(bytes, u"ab\u00e9", 6), 0);
    CString text;
    ValueFromRaw(text, bytes, size);
    EXPECT_EQ(text, u"ab\u00e9");
    std::free(bytes);

    ValueFromRaw(text, u"xyz", 5); // an odd size: whole units only
    EXPECT_EQ(text, u"xy");
    ValueFromRaw(text, u"xyz", 0);
    EXPECT_EQ(text, u"");
    std::u16string wide = u"junk";
    // Starting from "junk" shows that a negative size clears the target instead of leaving the old
    // text in place.
    ValueFromRaw(wide, u"xyz", -2);
    EXPECT_EQ(wide, u"");

    EXPECT_EQ(RawSize(CString(u"abc")), 6);
    EXPECT_EQ(RawSize(std::u16string(u"abcd")), 8);
    // The literal's array takes 6 bytes with its terminator, but only the text counts: 2 units * 2
    // bytes = 4.
    EXPECT_EQ(RawSize(u"ab"), 4);
    void* copy = RawCopy(u"ab");
    EXPECT_EQ(std::memcmp(copy, u"ab", 4), 0);
    std::free(copy);
    copy = RawCopy(CString()); // an empty value still gives a block to free
    EXPECT_NE(copy, nullptr);
    std::free(copy);

    const unsigned char data[] = {9, 8, 7};
    MpBlob blob(3, data);
    RawFromValue(blob, bytes, size);
    ASSERT_EQ(size, 3);
    MpBlob back;
    ValueFromRaw(back, bytes, size);
    EXPECT_EQ(back, blob);
    std::free(bytes);

    static_assert(RawValueSize<bool>() == 1);
    static_assert(RawValueSize<float>() == 4);
    static_assert(RawValueSize<std::int32_t>() == 4);
}

TEST(ParameterFields, DatatypesAndDefaultSizes) {
    // Both tables are indexed by field number: field 4, for example, expects datatype 8 here and
    // default 4 in the next table.
    const std::int32_t datatypes[17] = {-1, 1, 1, 1, 8, -1, -1, 1, 1, 4, 4, 8, 1, -1, 4, 6, 4};
    const std::int32_t defaults[17] = {-1, -1, -1, -1, 4, -1, -1, -1, 0, 1, 1, 4, -1, -1, 1, 4, 1};
    for (std::int32_t field = 0; field < 17; ++field) {
        EXPECT_EQ(GetParameterFieldDatatype(field), datatypes[field]) << field;
        EXPECT_EQ(DefaultParameterFieldValue(field), defaults[field]) << field;
    }
    // Numbers just outside 0..16 give -1, which some fields inside the range also give, so -1
    // alone does not mark a number as invalid.
    EXPECT_EQ(GetParameterFieldDatatype(17), -1);
    EXPECT_EQ(DefaultParameterFieldValue(-1), -1);
}

TEST(MetaData, EnumListField) {
    struct Counting : MetaData_enum {
        void OnMetaDataChanged() override { ++changes; }
        int changes = 0;
    } meta;
    std::int32_t datatype = -5;
    EXPECT_EQ(meta.GetFieldDatatype(kFieldEnumList, datatype), 0);
    EXPECT_EQ(datatype, 1);
    EXPECT_EQ(meta.GetFieldDatatype(kFieldFileExtension, datatype), -1);

    meta.SetEnumList(u"a=2,b,c=9");
    meta.SetEnumList(CString(u"a=2,b,c=9")); // the same text: no change
    EXPECT_EQ(meta.changes, 1);
    EXPECT_EQ(meta.GetListText(), u"a=2,b,c=9");
    EXPECT_EQ(meta.GetMinimum(), 2);
    EXPECT_EQ(meta.GetMaximum(), 9);
    std::int32_t value = 0;
    // b has no number of its own and continues from a, so the values are 2, 3 and 9. The
    // normalised position runs over the entries, not the numbers: 0.5 picks the middle entry, 3,
    // and the last entry, 9, maps to 1.0.
    EXPECT_TRUE(meta.ValueFromNormalised(0.5f, value));
    EXPECT_EQ(value, 3);
    EXPECT_FLOAT_EQ(meta.ValueToNormalised(9), 1.0f);

    void* bytes = nullptr;
    std::int32_t size = -7;
    meta.GetFieldRaw(kFieldShortName, bytes, size); // other fields untouched
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(size, -7);
    meta.GetFieldRaw(kFieldEnumList, bytes, size);
    // Nine characters at two bytes each.
    EXPECT_EQ(size, 18);
    std::free(bytes);

    meta.SetFieldRaw(kFieldEnumList, u"x,y", 6);
    EXPECT_EQ(meta.GetEnumList(), u"x,y");
    // A write to a field this class does not keep is ignored and not counted, so the total stays
    // at 2: one change from SetEnumList and one from the raw write of "x,y".
    meta.SetFieldRaw(kFieldValue, u"z", 2);
    EXPECT_EQ(meta.GetEnumList(), u"x,y");
    EXPECT_EQ(meta.changes, 2);
}

TEST(MetaData, FileNameAndNone) {
    struct Counting : MetaData_filename {
        void OnMetaDataChanged() override { ++changes; }
        int changes = 0;
    } meta;
    std::int32_t datatype = 0;
    EXPECT_EQ(meta.GetFieldDatatype(42, datatype), 0);
    EXPECT_EQ(datatype, 1);
    meta.SetFileExtension(u"wav");
    meta.SetFileExtension(u"wav"); // set without comparing
    EXPECT_EQ(meta.changes, 2);
    meta.SetFieldRaw(kFieldFileExtension, u"mid", 6);
    EXPECT_EQ(meta.GetExtension(), u"mid");
    EXPECT_EQ(meta.changes, 3);
    void* bytes = nullptr;
    std::int32_t size = 0;
    meta.GetFieldRaw(kFieldFileExtension, bytes, size);
    EXPECT_EQ(size, 6);
    std::free(bytes);

    MetaData_none none;
    datatype = 9;
    // A refusal still writes the output: datatype goes from 9 to 0, so a caller cannot count on
    // its old value surviving.
    EXPECT_EQ(none.GetFieldDatatype(kFieldEnumList, datatype), -1);
    EXPECT_EQ(datatype, 0);
    EXPECT_EQ(MetaData_none::ValueToNormalised(true), 1.0);
    EXPECT_EQ(MetaData_none::ValueToNormalised(false), 0.0);
}

} // namespace
