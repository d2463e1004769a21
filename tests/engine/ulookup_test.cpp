#include "engine/ulookup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(ULookup, TinyValuesAreStoredAsZero) {
    ULookup t;
    EXPECT_EQ(t.count, 0);
    EXPECT_FALSE(t.filled);
    t.SetSize(4);
    EXPECT_EQ(t.count, 4);
    const struct {
        float in;
        float out;
    } cases[] = {{1e-25f, 0.0f}, {-1e-25f, 0.0f}, {-1e-20f, -1e-20f}, {1e-20f, 1e-20f}, {0.0f, 0.0f}, {0.5f, 0.5f}};
    for (const auto& c : cases) {
        t.SetValue(2, c.in);
        EXPECT_EQ(t.GetValue(2), c.out) << c.in;
    }
    ULookup_Integer n;
    n.SetSize(3);
    n.SetValue(1, -7);
    EXPECT_EQ(n.GetValue(1), -7);
    EXPECT_EQ(Uwavetable().reserved, -1);
}

TEST(LookupTableRegistry, SharesByExactNameAndInvalidatesOnANewKey) {
    LookupTableRegistry registry;
    ULookup_Integer* first = registry.FindOrCreateIntegerTable(u"osc pitch lookup", 44100);
    ASSERT_NE(first, nullptr);
    first->SetSize(514);
    first->filled = true;

    // A second module at the same rate finds it filled.
    EXPECT_EQ(registry.FindOrCreateIntegerTable(u"osc pitch lookup", 44100), first);
    EXPECT_TRUE(first->filled);
    // Another rate: the same table, to be refilled; a third module at the
    // new rate finds it filled again.
    EXPECT_EQ(registry.FindOrCreateIntegerTable(u"osc pitch lookup", 48000), first);
    EXPECT_FALSE(first->filled);
    EXPECT_EQ(first->count, 514) << "entries are kept";
    first->filled = true;
    EXPECT_EQ(registry.FindOrCreateIntegerTable(u"osc pitch lookup", 48000), first);
    EXPECT_TRUE(first->filled);

    // Names that differ in case are different tables.
    ULookup_Integer* other = registry.FindOrCreateIntegerTable(u"OSC pitch lookup", 48000);
    EXPECT_NE(other, first);
    EXPECT_EQ(registry.GetCount(), 2);

    // The type of an existing table is not compared; typed access says no.
    LookupTable* raw = nullptr;
    registry.FindOrCreateLookupTable(u"osc pitch lookup", &raw, 48000, false);
    EXPECT_EQ(raw, first);
    EXPECT_EQ(registry.FindOrCreateFloatTable(u"osc pitch lookup", 48000), nullptr);
    LookupTable* fresh = nullptr;
    registry.FindOrCreateLookupTable(u"filter", &fresh, -1, false);
    EXPECT_NE(dynamic_cast<ULookup*>(fresh), nullptr);
}

namespace {
std::vector<LookupTable*> adopted;
void Adopt(LookupTable* t) { adopted.push_back(t); }
} // namespace

TEST(LookupTableRegistry, HandsKeptTablesOnLastFirstAndDeletesTheRest) {
    adopted.clear();
    LookupTable* a = nullptr;
    LookupTable* c = nullptr;
    {
        LookupTableRegistry registry(&Adopt);
        a = registry.FindOrCreateFloatTable(u"a", -1);
        registry.FindOrCreateFloatTable(u"b", -1);
        c = registry.FindOrCreateIntegerTable(u"c", -1);
        a->keep = 1;
        c->keep = 1;
    }
    ASSERT_EQ(adopted.size(), 2u);
    EXPECT_EQ(adopted[0], c);
    EXPECT_EQ(adopted[1], a);
    for (LookupTable* t : adopted)
        delete t;
}

// The interpolation table checked against its definition and by using it:
// interpolating a slow sine at every phase must land on the sine.
TEST(SincInterpolationTable, PhasesSumToOneAndInterpolateASine) {
    LookupTableRegistry registry;
    const float* t = SharedSincInterpolationTable(registry);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(SharedSincInterpolationTable(registry), t) << "built once and shared";
    ULookup* shared = registry.FindOrCreateFloatTable(u"Sine-C Interpolation", -1);
    EXPECT_TRUE(shared->filled);
    EXPECT_EQ(shared->count, kSincTableSize);

    for (int phase = 0; phase <= kSincPhases; ++phase) {
        double sum = 0;
        for (int k = 0; k < kSincTaps; ++k)
            sum += t[phase * kSincTaps + k];
        EXPECT_NEAR(sum, 1.0, 1e-6) << "phase " << phase;
    }
    EXPECT_NEAR(t[3], 1.0f, 1e-6f) << "phase 0 passes the sample through";
    EXPECT_EQ(t[256], 0.0f);

    // Weight m of phase i applies to the sample m - 3 places from the base n;
    // the result is the signal at n + i / 32.
    const double w = 2 * M_PI / 64;
    for (int i = 0; i < kSincPhases; ++i) {
        double y = 0;
        for (int m = 0; m < kSincTaps; ++m)
            y += t[i * kSincTaps + m] * std::sin(w * (100 + m - 3));
        EXPECT_NEAR(y, std::sin(w * (100 + i / 32.0)), 1e-3) << "phase " << i;
    }
}
