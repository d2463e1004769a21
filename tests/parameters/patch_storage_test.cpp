/*
 * Checks the element stores behind patch parameters, the conversion of single values to raw
 * blocks, and the registry that makes parameter objects from ids. Both kinds of store follow one
 * pattern: a write reports whether the bytes changed, an index outside the store is refused, and
 * growing copies element 0 into the new elements. The registry part uses the shared registry, so
 * the parameter classes have to be registered first, and a private one, where the first
 * registration of an id can be seen to win.
 */
#include "parameters/patch_storage.h"

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "parameters/dsp_patch_parameter.h"
#include "parameter_fixtures.h"

namespace {

// There is no null check: the index must lie inside the store, and its elements must be 4 bytes
// wide.
int32_t IntAt(const PatchStorageBase& s, int32_t i) {
    int32_t v = 0;
    std::memcpy(&v, s.ElementData(i), 4);
    return v;
}

// ElementSize counts bytes, two to a character. The length is passed explicitly, so the element
// needs no terminator.
std::u16string TextAt(const PatchStorageBase& s, int32_t i) {
    return std::u16string(static_cast<const char16_t*>(s.ElementData(i)), static_cast<size_t>(s.ElementSize(i) / 2));
}

} // namespace

TEST(PatchStorage, FixedElementAnswersWhetherBytesChanged) {
    PatchStorageFixedSize s(2, 4);
    const int32_t a = 7, b = 8;
    // The answer to the first write is left unchecked, since it depends on what a new store holds;
    // from here on the old bytes are known.
    s.SetElement(&a, 4, 0);
    EXPECT_FALSE(s.SetElement(&a, 4, 0));
    EXPECT_TRUE(s.SetElement(&b, 4, 0));
    EXPECT_FALSE(s.SetElement(&a, 4, 2)) << "outside the store";
    EXPECT_FALSE(s.SetElement(&a, 4, -1));
    EXPECT_EQ(s.ElementData(2), nullptr);
    // Size and data agree outside the store: no size without bytes.
    EXPECT_EQ(s.ElementSize(1), 4);
    EXPECT_EQ(s.ElementSize(2), 0);
    EXPECT_EQ(s.ElementSize(-1), 0);
    EXPECT_EQ(IntAt(s, 0), 8);
}

TEST(PatchStorage, FixedResizeSpreadsElementZeroAndKeepsItWhenShrinking) {
    PatchStorageFixedSize s(1, 4);
    const int32_t seven = 7;
    s.SetElement(&seven, 4, 0);
    // The mark is set on element 0 alone: growing must spread its value to the new elements, but
    // not its mark.
    s.SetChanged(0, true);
    s.Resize(128);
    ASSERT_EQ(s.Count(), 128);
    for (int32_t i = 0; i < 128; ++i)
        EXPECT_EQ(IntAt(s, i), 7) << i;
    EXPECT_FALSE(s.IsChanged(127)) << "new bits start false";
    const int32_t nine = 9;
    s.SetElement(&nine, 4, 5);
    s.Resize(1);
    EXPECT_EQ(s.Count(), 1);
    EXPECT_EQ(IntAt(s, 0), 7);
}

TEST(PatchStorage, VariableElementsCompareSizeAndBytes) {
    PatchStorageVariableSize s(3);
    EXPECT_EQ(s.ElementSize(0), 0);
    EXPECT_EQ(s.ElementData(0), nullptr) << "never written";
    const std::u16string abc = u"abc";
    EXPECT_TRUE(s.SetElement(abc.data(), 6, 0)) << "no buffer yet";
    EXPECT_FALSE(s.SetElement(abc.data(), 6, 0));
    EXPECT_TRUE(s.SetElement(abc.data(), 4, 0)) << "the first two characters: the size changed";
    EXPECT_EQ(TextAt(s, 0), u"ab");
    EXPECT_FALSE(s.SetElement(abc.data(), 6, 3));

    const void* before = s.ElementData(0);
    const std::u16string xy = u"xy";
    EXPECT_TRUE(s.SetElement(xy.data(), 4, 0));
    EXPECT_EQ(s.ElementData(0), before) << "a value of the same size is written in place";
    EXPECT_EQ(TextAt(s, 0), u"xy");
}

TEST(PatchStorage, VariableResize) {
    PatchStorageVariableSize same(128);
    const std::u16string x = u"x", y = u"yy";
    same.SetElement(x.data(), 2, 0);
    same.SetElement(y.data(), 4, 127);
    // Element 127 holds its own text here. If this call ran the spreading that goes with a larger
    // count, that text would be overwritten with x.
    same.Resize(128);
    EXPECT_EQ(TextAt(same, 0), u"x");
    EXPECT_EQ(TextAt(same, 127), u"yy") << "resizing to the same count changes nothing";

    PatchStorageVariableSize one(1);
    one.SetElement(x.data(), 2, 0);
    one.Resize(128);
    ASSERT_EQ(one.Count(), 128);
    for (int32_t i = 0; i < 128; ++i)
        EXPECT_EQ(TextAt(one, i), u"x") << i;
    EXPECT_NE(one.ElementData(0), one.ElementData(1)) << "each element has its own copy";
    one.Resize(2);
    EXPECT_EQ(one.Count(), 2);
    EXPECT_EQ(TextAt(one, 1), u"x");
}

TEST(PatchStorage, TypedRawBlocks) {
    struct Case {
        void* block;
        size_t size;
        std::vector<uint8_t> expected;
    };
    const float f = 1.5f;
    std::vector<uint8_t> fb(4);
    std::memcpy(fb.data(), &f, 4);
    // RawCopy hands over a block that the caller frees. The bytes are in little-endian order, and
    // of the pointer-sized integer the low 4 bytes are compared: 0x05060708 appears as 8, 7, 6, 5.
    Case cases[] = {
        {RawCopy(1.5f), 4, fb},
        {RawCopy(true), 1, {1}},
        {RawCopy(0x01020304), 4, {4, 3, 2, 1}},
        {RawCopy(static_cast<short>(0x0102)), 2, {2, 1}},
        {RawCopy(static_cast<intptr_t>(0x0102030405060708LL)), 4, {8, 7, 6, 5}},
    };
    for (Case& c : cases) {
        EXPECT_EQ(std::memcmp(c.block, c.expected.data(), c.size), 0);
        std::free(c.block);
    }
    EXPECT_EQ(RawSize(1.0f), 4);
    EXPECT_EQ(RawSize(1), 4);
}

namespace {
struct Marker : PersistentParameter {
    explicit Marker(int v = 0) : value(v) {}
    int value;
};
// Derived from Marker, so that both factories would satisfy a request for a Marker; the value, 0
// or 2, tells which one ran.
struct MarkerTwo : Marker {
    MarkerTwo() : Marker(2) {}
};
} // namespace

TEST(PersistanceRegistry, CreatesByIdAndKeepsFirstRegistration) {
    EnsureParameterClasses();
    PersistanceRegistry& r = GetPersistanceRegistry();
    EXPECT_EQ(r.CreateObject(5), nullptr);
    std::unique_ptr<PersistentParameter> dsp(r.CreateObject(22));
    EXPECT_NE((dynamic_cast<dsp_patch_parameter<float, MetaData_ranged<float>>*>(dsp.get())), nullptr);
    // The registry is shared by the whole test program, so a refused registration also has to
    // leave id 6 as it was.
    EXPECT_FALSE(r.Register(6, new PersistanceRegister<MarkerTwo, 6>()));
    std::unique_ptr<PersistentParameter> six(r.CreateObject(6));
    EXPECT_NE(dynamic_cast<PatchParameterFloat*>(six.get()), nullptr) << "the first factory stays";
    EXPECT_EQ(r.Create<PatchParameter_base>(22), nullptr) << "a DSP class is not a GUI-side parameter";

    PersistanceRegistry own;
    EXPECT_TRUE((own.Register<Marker, 900>()));
    EXPECT_FALSE((own.Register<MarkerTwo, 900>()));
    EXPECT_EQ(own.Create<Marker>(900)->value, 0);

    struct Row {
        int32_t id;
        bool gui;
    };
    for (Row row : {Row{0, true}, Row{1, true}, Row{4, true}, Row{6, true}, Row{8, true}, Row{10, true}, Row{25, true},
                    Row{26, true}, Row{27, true}, Row{20, false}, Row{21, false}, Row{22, false}, Row{23, false},
                    Row{24, false}, Row{28, false}}) {
        std::unique_ptr<PersistentParameter> o(r.CreateObject(row.id));
        ASSERT_NE(o, nullptr) << row.id;
        // The two casts must disagree for every id listed: an object is on the GUI side or the DSP
        // side, never both and never neither.
        EXPECT_EQ(dynamic_cast<PatchParameter_base*>(o.get()) != nullptr, row.gui) << row.id;
        EXPECT_EQ(dynamic_cast<dsp_patch_parameter_base*>(o.get()) != nullptr, !row.gui) << row.id;
    }
}
