#include "types/handles.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/win/crt_random.h"

namespace {

struct Object : UniqueSnowflake {
    explicit Object(std::int32_t handle = -1) { SetHandle(handle); }
};

TEST(HandleRegistry, ClashGetsAFreshHandle) {
    CrtSrand(1);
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

TEST(HandleRegistry, NewHandlesAreFreeAndFollowTheRunTimeGenerator) {
    HandleRegistry registry;
    CrtSrand(1);
    const int firstDraw = CrtRand(); // 41 with seed 1
    EXPECT_EQ(firstDraw, 41);
    CrtSrand(1);
    Object taken(firstDraw);
    registry.Register(&taken);
    // The first draw is taken, so the next one is used.
    const std::int32_t fresh = registry.NewHandle();
    EXPECT_EQ(fresh, 18467);

    std::set<std::int32_t> seen;
    std::vector<Object> objects(50);
    for (Object& object : objects) {
        registry.AssignNewHandle(&object);
        EXPECT_TRUE(seen.insert(object.GetHandle()).second);
        EXPECT_EQ(registry.Get(object.GetHandle()), &object);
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
}

} // namespace
