/*
 * Checks how notifiers call their observers and how both sides undo the link. An observer may be
 * registered more than once and is then called once for each entry. Notify goes in registration
 * order, NotifyRegistered copes with a list that changes during the walk, and NotifyUntilEmpty
 * works from the last entry until none is left, which is also how a destroyed notifier says
 * goodbye to observers that detach. The observers log name and code, and a scripted reaction lets
 * a test change the list in the middle of a call. Two short tests at the end cover the idle client
 * and the context command router.
 */
#include "types/notifier.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// An observer that logs its calls and runs a scripted reaction.
struct Observer : Notifiable {
    Observer(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
    void OnNotify(Notifier* source, std::int32_t code, void* data) override {
        log.push_back(name + ":" + std::to_string(code));
        // Runs after the logging, so a call is on record even if the reaction removes the
        // observer. Without a script the function is empty and calling it would throw, hence the
        // check.
        if (react)
            react(source, code, data);
    }
    std::string name;
    std::vector<std::string>& log;
    std::function<void(Notifier*, std::int32_t, void*)> react;
};

// Observers that detach on code 8, as visuals do.
struct Detaching : Observer {
    using Observer::Observer;
    // RemoveObserver takes one entry at a time, so an observer registered twice detaches in two
    // calls, one for each entry.
    void OnNotify(Notifier* source, std::int32_t code, void* data) override {
        Observer::OnNotify(source, code, data);
        if (code == kNotifyGoingAway)
            source->RemoveObserver(this);
    }
};

using Log = std::vector<std::string>;

TEST(Notifier, NotifiesInRegistrationOrderWithDuplicates) {
    Log log;
    Notifier source;
    Observer a("a", log), b("b", log);
    source.AddObserver(&a);
    source.AddObserver(&b);
    source.AddObserver(&a);
    int payload = 1;
    // The source and the data pointer have to arrive unchanged; the address of payload is
    // compared, not its value.
    a.react = [&](Notifier* from, std::int32_t, void* data) {
        EXPECT_EQ(from, &source);
        EXPECT_EQ(data, &payload);
    };
    source.Notify(kNotifyTitle, &payload);
    EXPECT_EQ(log, (Log{"a:10", "b:10", "a:10"}));

    source.RemoveObserver(&a); // the first entry only
    EXPECT_TRUE(source.Contains(&a));
    EXPECT_EQ(source.ObserverCount(), 2u);
    source.RemoveObserver(&a);
    source.RemoveObserver(&a); // not an observer: nothing
    EXPECT_FALSE(source.Contains(&a));
    source.RemoveObserver(&b);
}

TEST(Notifier, ObserverRemovingItselfDuringNotifyRegistered) {
    Log log;
    Notifier source;
    Observer a("a", log), b("b", log), c("c", log);
    source.AddObserver(&a);
    source.AddObserver(&b);
    source.AddObserver(&c);
    // a removes itself and c; b is untouched.
    a.react = [&](Notifier* from, std::int32_t, void*) {
        // a removes an entry already called, its own, and one still to come, c. The walk must
        // neither skip b because the list shrank nor call c from an older copy of the list.
        from->RemoveObserver(&a);
        from->RemoveObserver(&c);
    };
    source.NotifyRegistered(kNotifyContents, nullptr);
    EXPECT_EQ(log, (Log{"a:28", "b:28"}));

    log.clear();
    source.NotifyRegistered(kNotifyContents, nullptr);
    EXPECT_EQ(log, (Log{"b:28"}));

    // An observer added during the walk is not called in it.
    Observer late("late", log);
    b.react = [&](Notifier* from, std::int32_t, void*) {
        // The check keeps a second notification from adding another entry for late.
        if (!from->Contains(&late))
            from->AddObserver(&late);
    };
    log.clear();
    source.NotifyRegistered(kNotifyContents, nullptr);
    EXPECT_EQ(log, (Log{"b:28"}));
    source.RemoveObserver(&b);
    source.RemoveObserver(&late);
}

TEST(Notifier, NotifyUntilEmptyCallsTheLastObserverFirst) {
    Log log;
    Notifier source;
    Detaching a("a", log), b("b", log);
    Observer stubborn("stubborn", log); // never detaches: removed by the notifier
    // Registered first and therefore called last. As it never detaches, the notifier has to drop
    // it itself, or the loop would call it forever.
    source.AddObserver(&stubborn);
    source.AddObserver(&a);
    source.AddObserver(&b);
    source.NotifyUntilEmpty(kNotifyGoingAway);
    EXPECT_EQ(log, (Log{"b:8", "a:8", "stubborn:8"}));
    EXPECT_EQ(source.ObserverCount(), 0u);
}

TEST(Notifier, DestroyedNotifierTellsObserversToGo) {
    Log log;
    Detaching a("a", log);
    {
        Notifier source;
        source.AddObserver(&a);
        // Two entries for the same observer, so the destructor's notification reaches it twice.
        source.AddObserver(&a);
    }
    EXPECT_EQ(log, (Log{"a:8", "a:8"}));
}

TEST(Notifier, ObserverThatDeletesItselfOnGoingAway) {
    Log log;
    struct SelfDeleting : Observer {
        using Observer::Observer;
        // Nothing may touch the object after the delete, neither this method nor the notifier,
        // which has to find the entry gone when the call returns.
        void OnNotify(Notifier* source, std::int32_t code, void* data) override {
            Observer::OnNotify(source, code, data);
            if (code == kNotifyGoingAway)
                delete this; // its destructor detaches it
        }
    };
    // No one else deletes it; it ends itself when source goes out of scope.
    auto* visual = new SelfDeleting("visual", log);
    {
        Notifier source;
        source.AddObserver(visual);
    }
    EXPECT_EQ(log, (Log{"visual:8"}));
}

TEST(Notifiable, DestroyedObserverLeavesEveryNotifier) {
    Log log;
    Notifier first, second;
    {
        Observer a("a", log);
        first.AddObserver(&a);
        second.AddObserver(&a);
        // A second entry with the same notifier: the observer's destructor has to remove both, or
        // the notifier would keep a pointer to a dead object.
        second.AddObserver(&a);
    }
    EXPECT_EQ(first.ObserverCount(), 0u);
    EXPECT_EQ(second.ObserverCount(), 0u);
    first.Notify(kNotifyTitle, nullptr);
    EXPECT_TRUE(log.empty());
}

TEST(IdleClient, BaseAnswersNoMoreWork) {
    IdleClient client;
    EXPECT_FALSE(client.OnIdle());
}

} // namespace

#include "core/context_command.h"

namespace {

TEST(ContextCommandRouter, PassesTheCommandToTheTarget) {
    // The router needs no base class: Route is a template and takes a target that has a matching
    // OnContextMenuCommand. The text argument is not passed on.
    struct Visual {
        void OnContextMenuCommand(std::int32_t id, std::int32_t x, std::int32_t y) { seen = {id, x, y}; }
        std::vector<std::int32_t> seen;
    } visual;
    ContextCommandRouter router;
    EXPECT_EQ(router.kind, 1);
    router.Route(&visual, 34928, 10, 20, u"ignored");
    EXPECT_EQ(visual.seen, (std::vector<std::int32_t>{34928, 10, 20}));
    // The type is spelled out because a null pointer literal gives the template nothing to deduce
    // it from.
    router.Route<Visual>(nullptr, 1, 2, 3, u""); // no target: nothing
}

} // namespace
