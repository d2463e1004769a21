#include "types/handles.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "platform/win/crt_random.h"

namespace {

struct Object : UniqueSnowflake {
    explicit Object(std::int32_t handle = -1) { SetHandle(handle); }
};

TEST(HandleRegistry, ClashGetsAFreshHandle) {
    HandleRegistry registry;
    Object first(7), second(7);
    registry.Register(&first);
    registry.Register(&second);
    EXPECT_EQ(first.GetHandle(), 7);
    EXPECT_NE(second.GetHandle(), 7);
    EXPECT_GE(second.GetHandle(), 0);
    EXPECT_EQ(registry.Find(7), &first);
    EXPECT_EQ(registry.Find(second.GetHandle()), &second);
    EXPECT_FALSE(registry.IsTakenByOther(&first));

    // The same object again changes nothing.
    const std::int32_t handle = second.GetHandle();
    registry.Register(&second);
    EXPECT_EQ(second.GetHandle(), handle);
    EXPECT_EQ(registry.Size(), 2u);

    // -1 is an ordinary handle here.
    Object a, b;
    registry.Register(&a);
    registry.Register(&b);
    EXPECT_EQ(a.GetHandle(), -1);
    EXPECT_NE(b.GetHandle(), -1);
}

// The handles a registry gives to the objects that need fresh ones: drawn in
// turn, free, each filed.
std::vector<std::int32_t> AssignFresh(HandleRegistry& registry, std::vector<Object>& objects) {
    std::vector<std::int32_t> handles;
    for (Object& object : objects) {
        registry.AssignNewHandle(&object);
        EXPECT_EQ(registry.Get(object.GetHandle()), &object);
        handles.push_back(object.GetHandle());
    }
    return handles;
}

// Every registry draws from a generator of its own with a fixed start (the
// run-time generator's, from a state of 1), so a project gives the same
// handles in every registry: on any thread, whatever that thread's own
// generator was seeded with, and whatever another registry drew before.
TEST(HandleRegistry, FreshHandlesAreTheSameInEveryRegistry) {
    HandleRegistry registry;
    Object taken(41); // the generator's first value from a state of 1
    registry.Register(&taken);
    EXPECT_EQ(registry.NewHandle(), 18467); // the first draw is taken: the next one
    std::vector<Object> objects(50);
    const std::vector<std::int32_t> expected = AssignFresh(registry, objects);
    EXPECT_EQ(std::set<std::int32_t>(expected.begin(), expected.end()).size(), expected.size());

    struct Case {
        const char* name;
        std::uint32_t threadSeed;
        bool anotherRegistryDrewFirst;
    };
    const Case cases[] = {
        {"a thread seeded 1", 1, false},
        {"a thread seeded with a clock's value", 1781234567u, false},
        {"after another registry drew on the same thread", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int32_t> handles;
        std::thread([&] {
            CrtSrand(c.threadSeed);
            HandleRegistry other;
            Object first;
            if (c.anotherRegistryDrewFirst)
                other.AssignNewHandle(&first);
            HandleRegistry fresh;
            Object seen(41);
            fresh.Register(&seen);
            fresh.NewHandle();
            std::vector<Object> more(50);
            handles = AssignFresh(fresh, more);
        }).join();
        EXPECT_EQ(handles, expected);
    }
}

// The generator gives 0 to 32767: once all of them are taken, asking for a
// fresh handle ends with a failure instead of drawing forever.
TEST(HandleRegistry, AFullHandleSpaceEndsWithAFailure) {
    HandleRegistry registry;
    std::vector<Object> objects(kCrtRandMax + 1);
    for (std::int32_t handle = 0; handle <= kCrtRandMax; ++handle) {
        objects[static_cast<size_t>(handle)].SetHandle(handle);
        registry.Register(&objects[static_cast<size_t>(handle)]);
    }
    ASSERT_EQ(registry.Size(), static_cast<size_t>(kCrtRandMax) + 1);
    EXPECT_EQ(registry.NewHandle(), HandleRegistry::kNoFreeHandle);
    Object late(5);
    EXPECT_THROW(registry.AssignNewHandle(&late), HandleSpaceFull);
    EXPECT_EQ(late.GetHandle(), 5);

    // One value left: found, whatever the generator draws.
    registry.Unregister(&objects[1234]);
    EXPECT_EQ(registry.NewHandle(), 1234);
    registry.AssignNewHandle(&late);
    EXPECT_EQ(late.GetHandle(), 1234);
    EXPECT_EQ(registry.Find(1234), &late);
}

TEST(HandleRegistry, UnregisterAndErase) {
    HandleRegistry registry;
    Object object(12);
    registry.Register(&object);
    registry.Unregister(&object);
    EXPECT_EQ(object.GetHandle(), -2);
    EXPECT_EQ(registry.Find(12), nullptr);

    Object never(-1);
    registry.Unregister(&never); // negative handles are left alone
    EXPECT_EQ(never.GetHandle(), -1);

    Object unlisted(30);
    registry.Unregister(&unlisted); // not registered: still marked gone
    EXPECT_EQ(unlisted.GetHandle(), -2);

    Object gone(40);
    registry.Register(&gone);
    registry.EraseHandle(40);
    registry.EraseHandle(41);
    EXPECT_EQ(registry.Find(40), nullptr);
    EXPECT_EQ(registry.Size(), 0u);
}

TEST(HandleRegistry, TakenByOtherAndSwap) {
    HandleRegistry registry, other;
    Object owner(5), copy(5);
    registry.Register(&owner);
    EXPECT_TRUE(registry.IsTakenByOther(&copy));
    EXPECT_FALSE(other.IsTakenByOther(&copy));
    registry.Swap(other);
    EXPECT_EQ(registry.Find(5), nullptr);
    EXPECT_EQ(other.Find(5), &owner);

    // The generator goes with the map: a registry swapped for a fresh one
    // draws from the start again (a document that loads a project anew).
    Object drawn;
    other.AssignNewHandle(&drawn);
    EXPECT_EQ(drawn.GetHandle(), 41);
    HandleRegistry fresh;
    other.Swap(fresh);
    Object again;
    other.AssignNewHandle(&again);
    EXPECT_EQ(again.GetHandle(), 41);
}

} // namespace
