// "IO Mod": the default values of unconnected inputs arrive once, at time 0.
#include "engine/ug_io_mod.h"

#include <gtest/gtest.h>

#include <memory>

#include "catalogue/interface_object.h"
#include "engine/ug_container.h"
#include "engine/wb_audio_master.h"
#include "testing/test_dsp_application.h"

namespace {

// Records every state report with the value the pin holds at that time.
class DefaultsReceiver : public ug_base {
public:
    ug_base* Create() override { return new DefaultsReceiver; }
    // The order of the pins matters: OnPlugStateChange tells them apart by index, 0 for audio, 1
    // for level and 2 for mode.
    void ListPins(PlugDescriptionList& list) override {
        list.push_back(new InterfaceObject(nullptr, PinValueType::SampleBlockPointer, u"Audio", 0, DT_AUDIO, u"0", u"",
                                           0, u"", reinterpret_cast<USampBlock**>(&audio)));
        list.push_back(new InterfaceObject(&level, PinValueType::Float, u"Level", 0, DT_FLOAT, u"0", u"", 0));
        list.push_back(new InterfaceObject(&mode, PinValueType::Short, u"Mode", 0, DT_ENUM, u"0", u"a,b,c", 0));
    }
    // The audio value is read through the plug, the other two from the members bound to their
    // pins. The test therefore also requires that a member is written before its change is
    // reported.
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override {
        const int pin = c->to->GetIndex();
        const float value = pin == 0 ? c->to->GetValue() : pin == 1 ? level : static_cast<float>(mode);
        got.push_back({time, pin, state, value});
    }
    struct Got {
        timestamp_t time;
        int pin;
        state_type state;
        float value;
    };
    // These start at zero, like the pins' default texts, so the non-zero values checked later can
    // only have come from the delivery.
    float* audio = nullptr;
    float level = 0.0f;
    int16_t mode = 0;
    std::vector<Got> got;
};

TEST(IoMod, AnnouncesDefaultsOnceAtTimeZeroThenSleeps) {
    TestDspApplication app;
    auto master = std::make_unique<WbAudioMaster>(&app);
    master->SetSubBlockSize(32);
    auto container = std::make_unique<ug_container>();
    container->SetAudioMaster(master.get());
    auto* receiver = new DefaultsReceiver;
    receiver->SetSortOrder(1);
    container->AddModule(receiver);
    master->RegisterWithNewHandle(receiver);
    // The plugs have to exist before their texts can be set and before the IO module is asked for
    // its sources.
    receiver->CreatePlugsFromPinList();
    receiver->OnPlugsCreated();
    // Each text differs from the pin's own default "0". For the enum, "2" selects the third entry
    // of "a,b,c".
    receiver->GetPlug(0)->SetValueText(u"5");
    receiver->GetPlug(1)->SetValueText(u"2.5");
    receiver->GetPlug(2)->SetValueText(u"2");

    auto* io = dynamic_cast<ug_io_mod*>(container->GetIoModule());
    ASSERT_NE(io, nullptr);
    io->SetSortOrder(2);              // upstream of what it feeds, as the sort pass places it
    EXPECT_EQ(io->GetPlugCount(), 3); // one hidden source per input; no "Spare" plug from the pin list
    EXPECT_EQ(io->GetFlags() & (UGF_CONTAINER_IO | UGF_MIXES_VOICES), UGF_CONTAINER_IO | UGF_MIXES_VOICES);
    // The hidden source does not make the input count as driven; it still reads as unconnected.
    EXPECT_FALSE(receiver->GetPlug(0)->IsDriven());

    master->AttachRootContainer(container.get());
    master->SetRunning(true);
    // 128 samples are four sub-blocks of 32, yet each pin may report only once, which gives three
    // entries.
    master->ProcessBlock(128);
    ASSERT_EQ(receiver->got.size(), 3u);
    for (const auto& g : receiver->got) {
        EXPECT_EQ(g.time, 0u);
        EXPECT_EQ(g.state, ST_STATIC);
    }
    // The entries are expected in pin order. Only the audio value is scaled, 5 V to 0.5; the float
    // and the enum arrive as written.
    EXPECT_FLOAT_EQ(receiver->got[0].value, 0.5f);
    EXPECT_FLOAT_EQ(receiver->got[1].value, 2.5f);
    EXPECT_FLOAT_EQ(receiver->got[2].value, 2.0f);
    // Index 31 is the last sample of a 32-sample sub-block, so the level must be held right to its
    // end.
    EXPECT_FLOAT_EQ(receiver->audio[31], 0.5f);
    EXPECT_TRUE(io->IsIdle());

    // Another four sub-blocks must add no report: the count stays at three.
    master->ProcessBlock(128);
    EXPECT_EQ(receiver->got.size(), 3u);
    // The container was given a plain pointer to the master, so it is destroyed while the master
    // still exists.
    container.reset();
    master.reset();
}

} // namespace
