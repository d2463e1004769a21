/*
 * Checks how features and their controls hold on to each other, with doubles that write their
 * callbacks into a shared log. Controls attach to a variable, which passes value and metadata
 * changes on to them in the order they were added. Either side may be destroyed first and then has
 * to release the other, so the tests choose scopes and declaration order with care. A last test
 * lets an observer watch a parameter being destroyed.
 */
#include "core/generic_feature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

struct Variable : generic_variable {
    explicit Variable(Log& log) : log(log) {}
    void OnChanged() override { log.push_back("variable changed"); }
    Log& log;
};

struct Control : generic_control {
    Control(std::string name, Log& log) : name(std::move(name)), log(log) {}
    // Detach() is called here, while this class's overrides still apply. From the base destructor
    // a virtual call would no longer reach GetFeature() below.
    ~Control() override { Detach(); }
    bool AttachTo(generic_feature* f) override {
        // Stored before the base call, so the base finds the feature if it asks GetFeature() while
        // attaching.
        feature = f;
        return generic_control::AttachTo(f);
    }
    void OnDetached() override {
        log.push_back(name + " detached");
        // Clearing the pointer makes IsBound() false and keeps a later Detach() from reaching a
        // feature that is already destroyed.
        feature = nullptr;
    }
    void OnValueChanged() override { log.push_back(name + " value"); }
    void OnMetaDataChanged() override { log.push_back(name + " meta"); }
    generic_feature* GetFeature() override { return feature; }
    bool IsBound() override { return feature != nullptr; }

    std::string name;
    Log& log;
    generic_feature* feature = nullptr;
};

TEST(GenericVariable, TellsControlsExceptTheOriginator) {
    Log log;
    Variable variable(log);
    // Declared after the variable, so the controls are destroyed first and detach from one that
    // still exists.
    Control a("a", log), b("b", log);
    EXPECT_FALSE(variable.HasControls());
    EXPECT_FALSE(variable.RefreshControls());
    EXPECT_TRUE(a.AttachTo(&variable));
    EXPECT_TRUE(b.AttachTo(&variable));
    EXPECT_TRUE(variable.HasControls());

    // The control that caused a change is left out, so it does not hear its own value back; null
    // leaves nobody out.
    variable.NotifyControls(&a);
    EXPECT_EQ(log, (Log{"b value"}));
    log.clear();
    variable.NotifyOthers(nullptr);
    EXPECT_EQ(log, (Log{"a value", "b value"}));
    log.clear();
    EXPECT_TRUE(variable.RefreshControls());
    // Each control gets its metadata before its value, and is finished before the next one is
    // told.
    EXPECT_EQ(log, (Log{"a meta", "a value", "b meta", "b value"}));
}

TEST(GenericVariable, RemoveControlTakesEveryEntry) {
    Log log;
    Variable variable(log);
    Control a("a", log), b("b", log);
    // AddControl does not go through AttachTo, so these controls know no feature and will not
    // detach themselves. That is why b is removed by hand at the end, before it is destroyed.
    variable.AddControl(&a);
    variable.AddControl(&b);
    variable.AddControl(&a);
    variable.RemoveControl(&a);
    ASSERT_EQ(variable.Controls().size(), 1u);
    EXPECT_EQ(variable.Controls()[0], &b);
    variable.RemoveControl(&a); // not attached: nothing
    EXPECT_EQ(variable.Controls().size(), 1u);
    variable.RemoveControl(&b);
}

TEST(GenericVariable, DestroyedFeatureDetachesControlsFromTheFirst) {
    Log log;
    Control a("a", log), b("b", log);
    {
        Variable variable(log);
        a.AttachTo(&variable);
        b.AttachTo(&variable);
    }
    EXPECT_EQ(log, (Log{"a detached", "b detached"}));
    EXPECT_FALSE(a.IsBound());
}

TEST(GenericControl, DetachLetsTheFeatureGo) {
    Log log;
    Variable variable(log);
    {
        Control a("a", log);
        a.AttachTo(&variable);
    } // its destructor detaches it
    EXPECT_FALSE(variable.HasControls());
}

TEST(GenericParameter, TellsObserversWhenDestroyed) {
    struct Watcher : Notifiable {
        // Removing itself here ends the notifications, so the code is recorded once.
        void OnNotify(Notifier* source, std::int32_t code, void*) override {
            codes.push_back(code);
            if (code == kNotifyGoingAway)
                source->RemoveObserver(this);
        }
        std::vector<std::int32_t> codes;
    } watcher;
    {
        generic_parameter parameter;
        parameter.AddObserver(&watcher);
    }
    EXPECT_EQ(watcher.codes, (std::vector<std::int32_t>{kNotifyGoingAway}));
}

} // namespace
