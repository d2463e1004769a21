// Observable variables and controls: storing only differing values, telling
// every attached control but the originator, binding by exact kind.
#include <gtest/gtest.h>

#include <cmath>

#include "gui_bindings/variable.h"
#include "tests/gui_bindings/binding_log.h"

using StrList = std::vector<std::string>;

TEST(Variable, SetTellsEveryControlButTheOriginatorAndSkipsEqualValues) {
    BindingLog log;
    LoggingOwner owner(log);
    // This kind of variable also reports to an owner, which appears in the log as "owner.variable"
    // ahead of the controls.
    variable_addin<int> v(&owner);
    LoggingControl<int> a(log, "a"), b(log, "b"), c(log, "c");
    a.AttachTo(&v);
    b.AttachTo(&v);
    c.AttachTo(&v);
    // Attaching already tells each control its metadata and value, so the log is emptied before
    // the part under test.
    log.clear();

    // Passing b as the originator leaves it out; the others are told in the order they were
    // attached.
    v.Set(5, &b);
    EXPECT_EQ(log, (StrList{"owner.variable", "a.value", "c.value"}));
    log.clear();
    v.Set(5, nullptr); // equal: no hook, nobody told
    EXPECT_TRUE(log.empty());
    v.Set(6, nullptr);
    EXPECT_EQ(log, (StrList{"owner.variable", "a.value", "b.value", "c.value"}));
    log.clear();
    v.SetAndNotifyAll(7); // the owner is not told
    EXPECT_EQ(log, (StrList{"a.value", "b.value", "c.value"}));
    log.clear();
    v.SetSilently(8);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(v.Get(), 8);
    // The control was not told about 8 and still returns it, because it reads through to the
    // variable and keeps no copy that could go stale.
    EXPECT_EQ(a.GetValue(), 8);
}

TEST(Variable, ControlSetValueIsItsOwnOriginator) {
    BindingLog log;
    variable<CString, MetaData_none> v;
    LoggingControl<CString> a(log, "a"), b(log, "b");
    a.AttachTo(&v);
    b.AttachTo(&v);
    log.clear();
    // SetValue passes the control itself as originator, so a is left out and b alone is told. This
    // stops a control from reacting to its own edit.
    a.SetValue(u"abc");
    EXPECT_EQ(log, StrList{"b.value"});
    log.clear();
    b.SetValue(u"aBc"); // case-sensitive: a change
    EXPECT_EQ(log, StrList{"a.value"});
    EXPECT_EQ(v.Get(), CString(u"aBc"));
}

TEST(Variable, NaNAlwaysCountsAsAChange) {
    BindingLog log;
    variable<float> v;
    LoggingControl<float> a(log, "a");
    a.AttachTo(&v);
    log.clear();
    v.Set(std::nanf(""), nullptr);
    // NaN never compares equal to itself, so the check for an equal value cannot stop the second
    // Set and the control is told twice.
    v.Set(std::nanf(""), nullptr);
    EXPECT_EQ(log, (StrList{"a.value", "a.value"}));
    v.Set(0.0f, nullptr);
    log.clear();
    v.Set(-0.0f, nullptr); // equal by floating comparison
    EXPECT_TRUE(log.empty());
}

TEST(Variable, BlobEqualityComparesSizeAndBytes) {
    BindingLog log;
    variable<MpBlob> v;
    LoggingControl<MpBlob> a(log, "a");
    a.AttachTo(&v);
    log.clear();
    const uint8_t bytes[] = {1, 2, 3};
    v.Set(MpBlob(3, bytes), nullptr);
    v.Set(MpBlob(3, bytes), nullptr);
    // Of the three calls the second is equal and skipped. This one shares its first two bytes with
    // the stored blob but is shorter, so it counts as a change, making two notices in all.
    v.Set(MpBlob(2, bytes), nullptr);
    EXPECT_EQ(log, (StrList{"a.value", "a.value"}));
}

TEST(Control, AttachTellsMetadataThenValueAndNeedsTheExactKind) {
    BindingLog log;
    variable<float, MetaData_ranged<float>> ranged;
    EXPECT_EQ(ranged.Get(), 0.0f);
    EXPECT_EQ(ranged.GetMaximum(), 10.0f);
    EXPECT_EQ(ranged.GetMinimum(), 0.0f);

    LoggingControl<float, MetaData_ranged<float>> good(log, "good");
    EXPECT_TRUE(good.AttachTo(&ranged));
    EXPECT_EQ(log, (StrList{"good.meta", "good.value"}));
    EXPECT_TRUE(good.IsBound());

    log.clear();
    // The value type matches but the metadata type does not, and both are part of the kind. A
    // refused attach must leave the control unbound, log nothing and not appear in the variable's
    // list.
    LoggingControl<float> plain(log, "plain");
    EXPECT_FALSE(plain.AttachTo(&ranged));
    EXPECT_FALSE(plain.IsBound());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(ranged.Controls().size(), 1u);
    // An unbound control works on a shared null variable, which drops writes, so reading back
    // gives 0 and not 3.
    plain.SetValue(3.0f); // on the null variable: nothing
    EXPECT_EQ(plain.GetValue(), 0.0f);
    EXPECT_EQ((NullVariable<float, MetaData_none>().Get()), 0.0f);
}

TEST(Control, AttachedTwiceIsToldTwiceAndRemovedOnce) {
    BindingLog log;
    variable<int> v;
    LoggingControl<int> a(log, "a");
    a.AttachTo(&v);
    // Attaching again is not filtered out: the list holds the control twice, and each entry brings
    // its own notice.
    a.AttachTo(&v);
    log.clear();
    v.Set(1, nullptr);
    EXPECT_EQ(log, (StrList{"a.value", "a.value"}));
    // One call removes both entries. If one stayed, the variable would go on calling a control
    // that believes it has left.
    v.RemoveControl(&a);
    EXPECT_FALSE(v.HasControls());
}

TEST(Control, ADestroyedVariableLeavesItsControlsOnTheNullVariableInAttachOrder) {
    BindingLog log;
    LoggingControl<bool> a(log, "a"), b(log, "b"), c(log, "c");
    {
        variable<bool> v;
        a.AttachTo(&v);
        b.AttachTo(&v);
        c.AttachTo(&v);
        // Set to true so that the false read from c at the end can come only from the null
        // variable.
        v.Set(true, nullptr);
        log.clear();
    }
    EXPECT_EQ(log, (StrList{"a.detached", "b.detached", "c.detached"}));
    EXPECT_FALSE(a.IsBound());
    // Compares addresses: there is one null variable for each kind, and the control must point at
    // exactly that one.
    EXPECT_EQ(a.GetFeature(), (&NullVariable<bool, MetaData_none>()));
    EXPECT_FALSE(c.GetValue());
}

TEST(Control, ADestroyedControlLeavesItsVariable) {
    BindingLog log;
    variable<int> v;
    {
        LoggingControl<int> a(log, "a");
        a.AttachTo(&v);
    }
    EXPECT_FALSE(v.HasControls());
    // Had the destroyed control stayed in the list, this Set would call a dead object.
    v.Set(4, nullptr);
}

TEST(Control, AddinTellsItsOwner) {
    BindingLog log;
    LoggingOwner owner(log);
    variable<short, MetaData_enum> v;
    control_addin<short, MetaData_enum> control(&owner);
    control.AttachTo(&v);
    // The log is not cleared after the attach, as the notices of the attach itself are what is
    // being checked: metadata first, then value.
    EXPECT_EQ(log, (StrList{"owner.controlMeta", "owner.control"}));
}

TEST(Variable, EnumListChangeRefreshesControlsOnlyWhenTheTextDiffers) {
    BindingLog log;
    variable<short, MetaData_enum> v;
    LoggingControl<short, MetaData_enum> a(log, "a"), b(log, "b");
    a.AttachTo(&v);
    b.AttachTo(&v);
    v.SetEnumList(u"one,two");
    log.clear();
    v.SetEnumList(u"one,two");
    EXPECT_TRUE(log.empty());
    v.SetEnumList(u"one,two,three");
    // Each control gets its metadata and then its value before the next one is told, so the two
    // kinds of notice are not sent in separate rounds.
    EXPECT_EQ(log, (StrList{"a.meta", "a.value", "b.meta", "b.value"}));
    EXPECT_EQ(CString(a.GetVariable()->GetMetaData().GetEnumList()), CString(u"one,two,three"));

    log.clear();
    variable<CString, MetaData_filename> file;
    LoggingControl<CString, MetaData_filename> f(log, "f");
    f.AttachTo(&file);
    log.clear();
    file.SetFileExtension(u"wav");
    file.SetFileExtension(u"wav"); // the extension is not compared
    EXPECT_EQ(log, (StrList{"f.meta", "f.value", "f.meta", "f.value"}));
}

TEST(Variable, NullVariablesIgnoreSetAndNeverListControls) {
    // This instance is shared by all unbound controls of its kind. If a Set were stored here, it
    // would show up in every one of them.
    auto& null = NullVariable<float, MetaData_ranged<float>>();
    null.Set(3.0f, nullptr);
    null.SetAndNotifyAll(3.0f);
    EXPECT_EQ(null.Get(), 0.0f);
    EXPECT_EQ(null.GetMaximum(), 10.0f);
    BindingLog log;
    LoggingControl<float, MetaData_ranged<float>> a(log, "a");
    EXPECT_FALSE(a.AttachTo(&null));
    EXPECT_FALSE(null.HasControls());
    EXPECT_TRUE((NullVariable<short, MetaData_enum>().GetEnumList().empty()));
    EXPECT_EQ((NullVariable<CString, MetaData_none>().Get()), CString());
}

TEST(Variable, DefaultVariableDeletesItselfWhenItsLastControlLeaves) {
    BindingLog log;
    LoggingControl<int> a(log, "a"), b(log, "b");
    // Must come from new and is never deleted here, since the variable deletes itself when its
    // last control is removed.
    auto* v = new gui_default_variable<int>(5);
    a.AttachTo(v);
    b.AttachTo(v);
    EXPECT_EQ(a.GetValue(), 5);
    // Leaving takes two steps: RemoveControl drops the entry in the variable, and OnDetached then
    // moves the control off it. With b the variable is already gone by the second step, so
    // OnDetached must not touch it.
    v->RemoveControl(&a);
    a.OnDetached();
    EXPECT_EQ(b.GetValue(), 5); // still there
    v->RemoveControl(&b);       // now it goes (ASan checks it is freed once)
    b.OnDetached();
    EXPECT_FALSE(b.IsBound());
}

namespace {

class Features : public has_features {
public:
    // Lists two features whose names differ only in the case of the first letter. Returning false
    // for an index past 1 ends the listing, and the second feature has a variable but no control.
    bool GetFeatureInfo(int32_t index, FeatureInfo& info) override {
        if (index > 1)
            return false;
        info.name = index == 0 ? u"Value" : u"value";
        info.variable = index == 0 ? static_cast<generic_feature*>(&first) : &second;
        info.control = index == 0 ? &control : nullptr;
        return true;
    }
    variable<int> first, second;
    control_std<int> control;
};

} // namespace

TEST(Features, FindByExactName) {
    Features f;
    EXPECT_EQ(FindFeatureVariable(f, u"value"), &f.second);
    EXPECT_EQ(FindFeatureVariable(f, u"Value"), &f.first);
    EXPECT_EQ(FindFeatureControl(f, u"Value"), &f.control);
    EXPECT_EQ(FindFeatureControl(f, u"Other"), nullptr);
    // Matching is by exact case, so this spelling finds neither "Value" nor "value" and the result
    // is null.
    EXPECT_EQ(f.FindVariable(u"VALUE"), nullptr);
}
