#include "catalogue/module_descriptor.h"

#include <gtest/gtest.h>

#include "engine/uplug.h"

namespace {

// A module's members as a pin table binds them.
struct Members {
    float* audioIn = nullptr;
    float* audioOut = nullptr;
    int16_t mode = 0;
    bool gate = false;
};

enum Pin { PN_IN, PN_OUT, PN_MODE, PN_GATE, PN_SPARE };

constexpr ModulePin kPins[] = {
    {PN_IN, u"In", kPinIn, DT_AUDIO, u"0"},
    {PN_OUT, u"Out", kPinOut, DT_AUDIO},
    {PN_MODE, u"Mode", kPinIn, DT_ENUM, u"1", u"A,B,C", IO_MINIMISED, u"Chooses the mode", true},
    {PN_GATE, u"Gate", kPinIn, DT_BOOL, u"1", u"", IO_LINEAR_INPUT},
    {PN_SPARE, u"Spare", kPinIn, DT_AUDIO, u"", u"", IO_LINEAR_INPUT},
};
static_assert(PinRowsInOrder(kPins));

// A row that declares another pin than its position.
constexpr ModulePin kSwapped[] = {
    {PN_OUT, u"Out", kPinOut, DT_AUDIO},
    {PN_IN, u"In", kPinIn, DT_AUDIO},
};
static_assert(!PinRowsInOrder(kSwapped));

} // namespace

TEST(ModuleDescriptor, TablePinsAreBoundToTheMembersGivenInRowOrder) {
    Members m;
    PlugDescriptionList list;
    ListTablePins(list, kPins, {&m.audioIn, &m.audioOut, &m.mode, &m.gate, nullptr});
    ASSERT_EQ(list.size(), std::size(kPins));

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
    Members m;
    PlugDescriptionList list;
    ListTablePins(list, kPins, {&m.audioIn, &m.audioOut, &m.mode, &m.gate, nullptr});
    ListTablePins(list, kPins, {nullptr, nullptr, nullptr, nullptr, nullptr});
    ASSERT_EQ(list.size(), 2 * std::size(kPins));
    EXPECT_EQ(list[std::size(kPins) + PN_IN]->NameRef(), CString(u"In"));
    EXPECT_EQ(list[std::size(kPins) + PN_IN]->BufferPointerAddress(), nullptr);
    DeletePlugDescriptionList(list);
}
