#include "catalogue/module_descriptor.h"

#include <gtest/gtest.h>

#include <array>

#include "engine/ug_base.h"
#include "engine/uplug.h"

namespace {

// A module whose pins a table binds: two audio pins, two values, a member of a
// base class and an array of numbered slots.
struct Base : ug_base {
    int32_t inherited = 0;
};

struct Members : Base {
    enum Pin { PN_IN, PN_OUT, PN_MODE, PN_GATE, PN_SPARE, PN_BASE, PN_SLOT0, kPinCount = PN_SLOT0 + 2 };
    static const std::array<ModulePin, kPinCount> kPins;
    ug_base* Create() override { return new Members; }

    float* audioIn = nullptr;
    float* audioOut = nullptr;
    int16_t mode = 0;
    bool gate = false;
    std::array<float*, 2> slots{};
};

constexpr ModulePin kOwnRows[] = {
    {Members::PN_IN, Bind<&Members::audioIn>, u"In", kPinIn, DT_AUDIO, u"0"},
    {Members::PN_OUT, Bind<&Members::audioOut>, u"Out", kPinOut, DT_AUDIO},
    {Members::PN_MODE, Bind<&Members::mode>, u"Mode", kPinIn, DT_ENUM, u"1", u"A,B,C", IO_MINIMISED,
     u"Chooses the mode", true},
    {Members::PN_GATE, Bind<&Members::gate>, u"Gate", kPinIn, DT_BOOL, u"1", u"", IO_LINEAR_INPUT},
    {Members::PN_SPARE, kUnbound, u"Spare", kPinIn, DT_AUDIO, u"", u"", IO_LINEAR_INPUT},
    {Members::PN_BASE, Bind<&Members::inherited>, u"Base", kPinIn, DT_INT},
};
constexpr const char16_t* kSlotNames[] = {u"S0", u"S1"};
inline constexpr std::array<ModulePin, Members::kPinCount> Members::kPins = JoinRows(
    kOwnRows,
    NamedRows<2>({PN_SLOT0, kUnbound, u"", kPinIn, DT_AUDIO}, kSlotNames, BindElements<&Members::slots, 0, 2>()));
WB_CHECK_PIN_TABLE(Members::kPins, Members::kPinCount);

// Tables of a five-pin enum, each wrong in one way, that the table check must
// reject with the fault it names; the check runs at compile time, so these do.
// Each wrong row is the only one wrong in its table, at the first, a middle
// and the last position.
constexpr std::size_t kFivePins = 5;

constexpr ModulePin Row(std::int32_t pin) { return {pin, kUnbound, u"P", kPinIn, DT_AUDIO}; }

constexpr ModulePin kRightTable[] = {Row(0), Row(1), Row(2), Row(3), Row(4)};
constexpr ModulePin kFirstRowWrong[] = {Row(1), Row(1), Row(2), Row(3), Row(4)};
constexpr ModulePin kMiddleRowWrong[] = {Row(0), Row(1), Row(3), Row(3), Row(4)};
constexpr ModulePin kLastRowWrong[] = {Row(0), Row(1), Row(2), Row(3), Row(5)};
constexpr ModulePin kLastRowsSwapped[] = {Row(0), Row(1), Row(2), Row(4), Row(3)};
constexpr ModulePin kLastRowRepeated[] = {Row(0), Row(1), Row(2), Row(3), Row(3)};
constexpr ModulePin kRowTooMany[] = {Row(0), Row(1), Row(2), Row(3), Row(4), Row(5)};
constexpr ModulePin kRowTooFew[] = {Row(0), Row(1), Row(2), Row(3)};
constexpr ModulePin kLastRowDropped[] = {Row(0), Row(1), Row(2), Row(4)};

constexpr PinTableFault kOtherPin = PinTableFault::kRowDeclaresOtherPin;
constexpr PinTableFault kRowCount = PinTableFault::kNotOneRowPerPin;

static_assert(FindPinTableFault(kRightTable, kFivePins) == PinTableFault::kNone, "kRightTable");
static_assert(FindPinTableFault(kFirstRowWrong, kFivePins) == kOtherPin, "kFirstRowWrong");
static_assert(FindPinTableFault(kMiddleRowWrong, kFivePins) == kOtherPin, "kMiddleRowWrong");
static_assert(FindPinTableFault(kLastRowWrong, kFivePins) == kOtherPin, "kLastRowWrong");
static_assert(FindPinTableFault(kLastRowsSwapped, kFivePins) == kOtherPin, "kLastRowsSwapped");
static_assert(FindPinTableFault(kLastRowRepeated, kFivePins) == kOtherPin, "kLastRowRepeated");
static_assert(FindPinTableFault(kRowTooMany, kFivePins) == kRowCount, "kRowTooMany");
static_assert(FindPinTableFault(kRowTooFew, kFivePins) == kRowCount, "kRowTooFew");
static_assert(FindPinTableFault(kLastRowDropped, kFivePins) == kOtherPin, "kLastRowDropped");
WB_CHECK_PIN_TABLE(kRightTable, kFivePins);

} // namespace

TEST(ModuleDescriptor, EachRowBindsTheMemberItNames) {
    Members m;
    PlugDescriptionList list;
    ListTablePins(list, Members::kPins, m);
    ASSERT_EQ(list.size(), std::size(Members::kPins));
    using enum Members::Pin;

    // An audio pin is served through its sample-block pointer, any other
    // through its value.
    EXPECT_EQ(list[PN_IN]->BufferPointerAddress(), reinterpret_cast<USampBlock**>(&m.audioIn));
    EXPECT_EQ(list[PN_IN]->GetStorage(), nullptr);
    EXPECT_EQ(list[PN_OUT]->BufferPointerAddress(), reinterpret_cast<USampBlock**>(&m.audioOut));
    EXPECT_EQ(list[PN_MODE]->GetStorage(), &m.mode);
    EXPECT_EQ(list[PN_MODE]->BufferPointerAddress(), nullptr);
    EXPECT_EQ(list[PN_GATE]->GetStorage(), &m.gate);
    EXPECT_EQ(list[PN_SPARE]->GetStorage(), nullptr);
    EXPECT_EQ(list[PN_SPARE]->BufferPointerAddress(), nullptr);
    EXPECT_EQ(list[PN_BASE]->GetStorage(), &m.inherited);
    for (std::size_t slot = 0; slot < m.slots.size(); ++slot) {
        const InterfaceObject& pin = *list[PN_SLOT0 + slot];
        EXPECT_EQ(pin.BufferPointerAddress(), reinterpret_cast<USampBlock**>(&m.slots[slot]));
        EXPECT_EQ(pin.NameRef(), CString(kSlotNames[slot]));
    }

    const InterfaceObject& mode = *list[PN_MODE];
    EXPECT_EQ(mode.NameRef(), CString(u"Mode"));
    EXPECT_EQ(mode.GetDirection(), kPinIn);
    EXPECT_EQ(mode.Datatype(), DT_ENUM);
    EXPECT_EQ(mode.DefaultRef(), CString(u"1"));
    EXPECT_EQ(mode.MetadataRef(), CString(u"A,B,C"));
    EXPECT_EQ(mode.Flags(), IO_MINIMISED);
    EXPECT_EQ(mode.GetHint(), CString(u"Chooses the mode"));
    EXPECT_TRUE(mode.HasOpenEnumList());
    EXPECT_FALSE(list[PN_GATE]->HasOpenEnumList());

    // The descriptions follow the audio-input rule of every pin list: an
    // audio input that is neither linear nor marked non-linear becomes
    // non-linear; outputs and other datatypes keep their flags.
    EXPECT_EQ(list[PN_IN]->Flags(), IO_NON_LINEAR);
    EXPECT_EQ(list[PN_OUT]->Flags(), 0);
    EXPECT_EQ(list[PN_SPARE]->Flags(), IO_LINEAR_INPUT);
    EXPECT_EQ(list[PN_GATE]->Flags(), IO_LINEAR_INPUT);
    DeletePlugDescriptionList(list);
}

TEST(ModuleDescriptor, ListingAppendsToWhatTheListHolds) {
    Members first;
    Members second;
    PlugDescriptionList list;
    ListTablePins(list, Members::kPins, first);
    ListTablePins(list, Members::kPins, second);
    constexpr std::size_t rows = std::size(Members::kPins);
    ASSERT_EQ(list.size(), 2 * rows);
    EXPECT_EQ(list[rows + Members::PN_IN]->NameRef(), CString(u"In"));
    EXPECT_EQ(list[rows + Members::PN_IN]->BufferPointerAddress(), reinterpret_cast<USampBlock**>(&second.audioIn));
    DeletePlugDescriptionList(list);
}
