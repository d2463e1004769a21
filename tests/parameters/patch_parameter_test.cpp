// GUI-side parameters: normalised conversions, program stores, fields.
#include "parameters/patch_parameter.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "parameter_fixtures.h"

namespace {

// Reads a field through the raw block that GetFieldData hands over; the block belongs to the
// caller and is released with std::free. The copy goes by sizeof(V) without asking GetFieldSize,
// so V must be the type the field really holds. A null block gives a zero value.
template <typename V>
V FieldAs(PatchParameter_base& p, int32_t field) {
    void* data = p.GetFieldData(field, 0, -1);
    V value{};
    if (data)
        std::memcpy(&value, data, sizeof(V));
    std::free(data);
    return value;
}

// Raw text blocks carry no terminator: the menu items are 25 characters in 50 bytes. The size
// therefore has to be asked for with the same field and arguments as the data.
CString FieldText(PatchParameter_base& p, int32_t field) {
    void* data = p.GetFieldData(field, 0, -1);
    CString text;
    ValueFromRaw(text, data, p.GetFieldSize(field, 0, -1));
    std::free(data);
    return text;
}

} // namespace

TEST(PatchParameterNormalised, IntRangedTruncatesAndReadsBack) {
    ManagerFixture f;
    auto* p = f.Create<PatchParameterInt>(8);
    p->MetaData().SetRange(0, 10);
    // On 0 to 10, 0.55 lands on 5.5 and is cut to 5, so it reads back as 0.5 and not as the 0.55
    // written. Likewise 0.99 gives 9.9 and then 9, where rounding would give 10.
    p->SetNormalised(0.55f);
    EXPECT_EQ(p->GetValue(), 5);
    EXPECT_FLOAT_EQ(p->GetNormalised(), 0.5f);
    p->SetNormalised(0.99f);
    EXPECT_EQ(p->GetValue(), 9);

    // A host may hand any float: the int stays inside the int range (a NaN
    // is the minimum of the range).
    p->SetNormalised(1e30f);
    // 1e30 times the width of 10 is far beyond an int, and casting such a float is undefined in
    // C++, so the conversion has to limit it first. The limit is the int range, not the
    // parameter's 0 to 10.
    EXPECT_EQ(p->GetValue(), INT32_MAX);
    p->SetNormalised(-1e30f);
    EXPECT_EQ(p->GetValue(), INT32_MIN);
    p->SetNormalised(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(p->GetValue(), 0);

    // With minimum and maximum both 3, dividing by the width would divide by zero. The answer
    // becomes a step instead: 0 at 3, 1 for the 4 above it.
    p->MetaData().SetRange(3, 3);
    p->SetValue(-1, 3);
    EXPECT_EQ(p->GetNormalised(), 0.0f) << "zero-width range at the minimum";
    p->SetValue(-1, 4);
    EXPECT_EQ(p->GetNormalised(), 1.0f) << "zero-width range above it";
}

TEST(PatchParameterNormalised, EachTypeByItsRule) {
    ManagerFixture f;
    auto* fl = f.Create<PatchParameterFloat>(6);
    fl->MetaData().SetRange(-1.0f, 1.0f);
    fl->SetNormalised(0.25f);
    EXPECT_FLOAT_EQ(fl->GetValue(), -0.5f);
    EXPECT_FLOAT_EQ(fl->GetNormalised(), 0.25f);
    // The stored value is not limited: 5 stays 5, as its text shows. The clamp applies on the way
    // out, where (5 + 1) / 2 = 3 becomes 1.
    fl->SetValue(-1, 5.0f);
    EXPECT_FLOAT_EQ(fl->GetNormalised(), 1.0f) << "clamped";
    EXPECT_EQ(fl->ValueText(), CString(u"5.00"));

    auto* b = f.Create<PatchParameterBool>(4);
    b->SetNormalised(0.5f);
    EXPECT_TRUE(b->GetValue());
    EXPECT_EQ(b->GetNormalised(), 1.0f);
    EXPECT_EQ(b->ValueText(), CString(u"true"));
    b->SetNormalised(0.49f);
    EXPECT_FALSE(b->GetValue());

    // For a list the normalised value picks a position, not a number between 0 and 20: 1 takes the
    // last of the three entries and 0.5 the middle one. The value is then the number given to that
    // entry, 20 or 10.
    auto* e = f.Create<PatchParameterEnum>(0, 0x1000000, u"", u"Off=0,Low=10,High=20");
    e->SetNormalised(1.0f);
    EXPECT_EQ(e->GetValue(), 20);
    EXPECT_FLOAT_EQ(e->GetNormalised(), 1.0f);
    EXPECT_EQ(e->ValueText(), CString(u"High"));
    e->SetNormalised(0.5f);
    EXPECT_EQ(e->GetValue(), 10);

    auto* t = f.Create<PatchParameterText>(1, 0x1000000, u"abc");
    t->SetNormalised(1.0f);
    EXPECT_EQ(t->GetValue(), CString(u"abc")) << "texts ignore normalised values";
    EXPECT_EQ(t->GetNormalised(), 0.0f);
}

TEST(PatchParameterPrograms, IgnoringProgramChangesKeepsOneElement) {
    ManagerFixture f;
    auto* p = f.Create<PatchParameterInt>(8, 0x1000002, u"4");
    ASSERT_EQ(p->Store(0)->Count(), 1);
    f.manager.SetProgram(17);
    EXPECT_EQ(p->GetValue(-1), 4) << "program -1 reads the single element";
    p->SetValue(-1, 6);
    EXPECT_EQ(p->GetValue(0), 6);

    // Turning the flag off copies the single value into all 128 programs.
    const uint8_t off = 0;
    // The block is a single zero byte, the raw form of a false bool. The store grows from 1 to 128
    // elements here, and without the spreading the current program 17 would lose its 6.
    p->SetField(kFieldIgnoreProgramChange, &off, 1, 0, -1);
    ASSERT_EQ(p->Store(0)->Count(), 128);
    for (int32_t program = 0; program < 128; ++program)
        EXPECT_EQ(p->GetValue(program), 6) << program;
    p->SetValue(3, 9);
    EXPECT_EQ(p->GetValue(-1), 6) << "current program 17";
    EXPECT_EQ(p->GetValue(3), 9);
}

TEST(PatchParameterPrograms, CopyValueToProgramsAndProgramChange) {
    ManagerFixture f;
    auto* p = f.Create<PatchParameterFloat>(6, 0x1000000, u"1.5");
    f.manager.SetProgram(2);
    p->SetValue(-1, 7.0f);
    // The source is the current program 2, which holds 7; the targets run from 10 to 12. Programs
    // 9 and 13, just outside, keep the default 1.5.
    f.manager.CopyProgram(10, 12);
    EXPECT_EQ(p->GetValue(9), 1.5f);
    EXPECT_EQ(p->GetValue(10), 7.0f);
    EXPECT_EQ(p->GetValue(12), 7.0f);
    EXPECT_EQ(p->GetValue(13), 1.5f);

    // Programs 2 and 10 both hold 7 by now, yet watchers are told once for each field: a program
    // change notifies without comparing the values.
    f.watcher.changes.clear();
    f.manager.SetProgram(10);
    EXPECT_EQ(f.watcher.Count(kFieldValue), 1);
    EXPECT_EQ(f.watcher.Count(kFieldNormalized), 1);
}

TEST(PatchParameterFields, DatatypesAndSizes) {
    ManagerFixture f;
    auto* i = f.Create<PatchParameterInt>(8);
    auto* fl = f.Create<PatchParameterFloat>(6);
    auto* e = f.Create<PatchParameterEnum>(0, 0x1000000, u"", u"a,b");
    auto* t = f.Create<PatchParameterText>(1);
    auto* b = f.Create<PatchParameterBool>(4);
    auto* blob = f.Create<PatchParameterBlob>(10);

    struct Row {
        PatchParameter_base* p;
        int32_t field;
        int32_t datatype;
        int32_t size;
    };
    // Sizes are bytes of the raw block without a terminator: the menu text has 25 characters and
    // so 50 bytes, the list a,b has 3 and so 6. An unknown field number answers -1 for both
    // datatype and size, whereas an enum's range minimum has datatype -1 but size 0.
    const Row rows[] = {
        {i, kFieldValue, 8, 4},
        {fl, kFieldValue, 6, 4},
        {b, kFieldValue, 4, 1},
        {e, kFieldValue, 0, 4},
        {t, kFieldValue, 1, 0},
        {blob, kFieldValue, 10, 0},
        {i, kFieldMenuItems, 1, 50},
        {e, kFieldMenuItems, 1, 50},
        {t, kFieldMenuItems, 1, 0},
        {blob, kFieldMenuItems, 1, 0},
        {i, kFieldMenuSelection, 8, 4},
        {i, kFieldRangeMinimum, 8, 4},
        {fl, kFieldRangeMaximum, 6, 4},
        {fl, kFieldEnumList, 6, 4},
        {i, kFieldFileExtension, 8, 4},
        {e, kFieldEnumList, 1, 6},
        {e, kFieldRangeMinimum, -1, 0},
        {t, kFieldRangeMinimum, 1, 0},
        {t, kFieldFileExtension, 1, 0},
        {b, kFieldRangeMinimum, 0, 0},
        {blob, kFieldEnumList, 0, 0},
        {i, kFieldIgnoreProgramChange, 4, 1},
        {i, kFieldPrivate, 4, 1},
        {i, kFieldAutomation, 8, 4},
        {i, kFieldAutomationSysex, 1, 0},
        {i, kFieldDefault, 8, 4},
        {t, kFieldDefault, 1, 0},
        {i, kFieldGrab, 4, 1},
        {i, kFieldNormalized, 6, 4},
        {i, kFieldHostControl, 4, 1},
        {i, 17, -1, -1},
        {i, -1, -1, -1},
    };
    for (const Row& r : rows) {
        // 99 is no expected datatype, so a call that leaves its output untouched fails the row.
        int32_t datatype = 99;
        r.p->GetFieldDatatype(r.field, datatype);
        EXPECT_EQ(datatype, r.datatype) << "class " << r.p->PersistenceId() << " field " << r.field;
        EXPECT_EQ(r.p->GetFieldSize(r.field, 0, -1), r.size)
            << "class " << r.p->PersistenceId() << " field " << r.field;
    }
    EXPECT_EQ(FieldText(*i, kFieldMenuItems), CString(u"Learn=1, UnLearn, Edit..."));
    EXPECT_EQ(FieldText(*i, kFieldLongName), CString(u"/") + i->GetName());
    EXPECT_EQ(FieldAs<bool>(*i, kFieldHostControl), false);
}

TEST(PatchParameterFields, MenuSelectionLearnsForgetsAndOpensTheDialog) {
    ManagerFixture f;
    auto* p = f.Create<PatchParameterFloat>(6);
    // The numbers follow the menu text: Learn=1 fixes the first, and the next two entries count on
    // from it, UnLearn as 2 and Edit as 3.
    const int32_t learn = 1, forget = 2, edit = 3;
    p->SetField(kFieldMenuSelection, &learn, 4, 0, -1);
    EXPECT_EQ(p->GetControllerId(), -2);
    p->SetField(kFieldMenuSelection, &forget, 4, 0, -1);
    EXPECT_EQ(p->GetControllerId(), -1);
    p->SetField(kFieldMenuSelection, &edit, 4, 0, -1);
    EXPECT_EQ(f.host.dialogFor, static_cast<IGuiHostParameter*>(p));
    // A selection acts as a command and is not kept, so reading the field gives -1 instead of the
    // 3 just written.
    EXPECT_EQ(FieldAs<int32_t>(*p, kFieldMenuSelection), -1);
}

TEST(PatchParameterFields, WritesTellWatchersAndHost) {
    ManagerFixture f;
    auto* p = f.Create<PatchParameterInt>(8);
    p->SetHostIndex(3);
    f.watcher.changes.clear();
    p->SetValue(-1, 7);
    // A changed value: "Normalized" is told, then the value itself (the tail
    // and SetValue's own notification), and the host hears each time.
    EXPECT_EQ(f.watcher.Count(kFieldNormalized), 1);
    EXPECT_EQ(f.watcher.Count(kFieldValue), 2);
    ASSERT_FALSE(f.host.automations.empty());
    EXPECT_EQ(f.host.automations.back().index, 3);
    EXPECT_FLOAT_EQ(f.host.automations.back().normalised, 0.7f);

    f.watcher.changes.clear();
    p->SetValue(5, 1); // another program: stored, nobody told
    EXPECT_TRUE(f.watcher.changes.empty());
    EXPECT_EQ(p->GetValue(5), 1);
    EXPECT_EQ(p->GetValue(-1), 7) << "the current program 0 is unchanged";

    const std::u16string name = u"Cutoff";
    // Six characters of two bytes make 12. The long name is built from the short one, so a rename
    // has to tell watchers of both fields.
    p->SetField(kFieldShortName, name.data(), 12, 0, -1);
    EXPECT_EQ(p->GetName(), CString(u"Cutoff"));
    EXPECT_EQ(f.watcher.Count(kFieldLongName), 1);
    EXPECT_EQ(f.watcher.Count(kFieldShortName), 1);

    const int32_t wrongSize = 5;
    // Two bytes are offered where the int needs four; reading it anyway would go beyond the stated
    // block.
    p->SetField(kFieldValue, &wrongSize, 2, 0, -1);
    EXPECT_EQ(p->GetValue(), 7) << "a block of the wrong size is not read";
}

TEST(PatchParameterFields, DefaultsFromDescriptionText) {
    ManagerFixture f;
    EXPECT_EQ(f.Create<PatchParameterInt>(8, 0x1000000, u"12")->GetValue(), 12);
    EXPECT_FLOAT_EQ(f.Create<PatchParameterFloat>(6, 0x1000000, u"2.5")->GetValue(), 2.5f);
    EXPECT_TRUE(f.Create<PatchParameterBool>(4, 0x1000000, u"3")->GetValue());
    EXPECT_EQ(f.Create<PatchParameterEnum>(0, 0x1000000, u"2", u"a,b,c")->GetValue(), 2);
    EXPECT_EQ(f.Create<PatchParameterText>(1, 0x1000000, u"x.wav")->GetValue(), CString(u"x.wav"));
    EXPECT_EQ(f.Create<PatchParameterBlob>(10, 0x1000000, u"ignored")->GetValue().GetSize(), 0);
    auto* poly = f.Create<PatchParameterFloat>(6, 0x1400000);
    EXPECT_EQ(poly->VoiceCount(), 128);
    EXPECT_TRUE(poly->IsPolyphonic());
    EXPECT_EQ(poly->Store(0)->Count(), 128) << "follows program changes without flag 0x2";
    auto* priv = f.Create<PatchParameterFloat>(6, 0x20000);
    EXPECT_TRUE(priv->IsPrivate());
    EXPECT_FALSE(priv->IsSavedInPrograms());
    // Eight parameters exist in this manager by now: one of each of six types, the polyphonic one
    // and the private one. Seven remain in the list.
    EXPECT_EQ(f.manager.BuildVstParameterList().size(), 7u) << "the private one is not listed";
    EXPECT_EQ(f.Create(5), nullptr) << "audio is no parameter type";
    EXPECT_EQ(f.Create(2), nullptr) << "nor is MIDI";
}
