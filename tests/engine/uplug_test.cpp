// Run-time plugs: stream-state reports, sample blocks, value texts and their
// hidden sources, ramps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "catalogue/interface_object.h"
#include "engine/ramp_output.h"
#include "engine/ug_container.h"
#include "engine/uplug.h"
#include "testing/module_bench.h"
#include "testing/test_dsp_application.h"
#include "tests/engine/test_modules.h"

namespace {

// Two followers, the first one's output wired to the second one's input;
// built but not opened.
class PlugGraph : public ::testing::Test {
protected:
    PlugGraph() : master(&app) {
        master.SetSubBlockSize(16);
        root = std::make_unique<ug_container>();
        root->SetAudioMaster(&master);
        src = Add(new FollowerModule());
        dst = Add(new FollowerModule());
        ug_base::ConnectPlugs(src->GetPlug(1), dst->GetPlug(0));
    }
    ~PlugGraph() override { root.reset(); }

    template <typename T>
    T* Add(T* m) {
        root->AddModule(m);
        master.RegisterWithNewHandle(m);
        m->CreatePlugsFromPinList();
        m->OnPlugsCreated();
        return m;
    }
    // (time, type) of the events waiting at a module.
    static std::vector<std::pair<uint32_t, int32_t>> Pending(const ug_base* m) {
        std::vector<std::pair<uint32_t, int32_t>> out;
        for (const WirebloomEvent* e = m->Events().Head(); e; e = EventList::Next(e))
            out.emplace_back(e->timeStamp, e->eventType);
        return out;
    }

    TestDspApplication app;
    WbAudioMaster master;
    std::unique_ptr<ug_container> root;
    FollowerModule* src;
    FollowerModule* dst;
};

TEST(StateStrings, NameEveryStateAndFlagOthers) {
    EXPECT_STREQ(GetStatString(ST_STOP), "ST_STOP");
    EXPECT_STREQ(GetStatString(ST_STATIC), "ST_STATIC");
    EXPECT_STREQ(GetStatString(ST_RUN), "ST_RUN");
    EXPECT_STREQ(GetStatString(7), "GetStatString ERROR");
}

TEST(SampleBlocks, AreAlignedZeroedAndFilled) {
    for (int n : {1, 3, 16, 63, 128}) {
        USampBlock b(n);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.GetBlock()) % 16, 0u) << n;
        for (int i = 0; i < n + 8; ++i) // 32 spare bytes after the samples
            ASSERT_EQ(b.GetBlock()[i], 0.0f);
        b.Fill(2.0f, n);
        b.FillRange(n / 2, n - n / 2, 3.0f);
        EXPECT_EQ(b.GetBlock()[0], n / 2 > 0 ? 2.0f : 3.0f);
        EXPECT_EQ(b.GetBlock()[n - 1], 3.0f);
    }
}

TEST_F(PlugGraph, TransmitStateReportsStaticOncePerTimeAndRunOnce) {
    UPlug* out = src->GetPlug(1);
    out->TransmitState(5, ST_STATIC);
    out->TransmitState(5, ST_STATIC);
    out->TransmitState(6, ST_STATIC);
    out->TransmitState(8, ST_RUN);
    out->TransmitState(9, ST_RUN);
    EXPECT_EQ(out->GetState(), ST_RUN);
    out->TransmitState(9, ST_STATIC);
    EXPECT_EQ(out->GetState(), ST_STOP);
    EXPECT_EQ(Pending(dst), (std::vector<std::pair<uint32_t, int32_t>>{{5, UET_EVENT_STREAMING_STOP},
                                                                       {6, UET_EVENT_STREAMING_STOP},
                                                                       {8, UET_EVENT_STREAMING_START},
                                                                       {9, UET_EVENT_STREAMING_STOP}}));
}

TEST_F(PlugGraph, InputsReadTheSourceBlockInPlace) {
    EXPECT_EQ(dst->GetPlug(0)->GetSampleBlock(), src->GetPlug(1)->GetSampleBlock());
    EXPECT_TRUE(dst->GetPlug(0)->IsDriven());
    EXPECT_TRUE(src->GetPlug(1)->IsDriven());
    EXPECT_FALSE(src->GetPlug(0)->IsDriven());
}

TEST_F(PlugGraph, AudioValueTextMakesOneHiddenSource) {
    UPlug* in = src->GetPlug(0);
    ASSERT_FALSE(in->IsConnected());
    in->SetValueText(u"5"); // volts: 10 V is 1.0
    ASSERT_TRUE(in->IsConnected());
    UPlug* hidden = in->connectors.front()->from;
    ug_base* io = root->GetIoModule();
    EXPECT_EQ(hidden->GetOwner(), io);
    EXPECT_TRUE(io->GetFlags() & UGF_CONTAINER_IO);
    EXPECT_FALSE(in->IsDriven()); // a container boundary does not drive
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(in->GetSamplePtr()[i], 0.5f);
    const int plugsOnIo = io->GetPlugCount();
    in->SetValueText(u"-2.5");
    EXPECT_EQ(io->GetPlugCount(), plugsOnIo);
    EXPECT_EQ(in->connectors.front()->from, hidden);
    EXPECT_EQ(in->GetSamplePtr()[15], -0.25f);
}

TEST_F(PlugGraph, HostConnectedAndMidiPlugsIgnoreValueTexts) {
    UPlug midi(src, 0, DT_MIDI);
    midi.SetValueText(u"1");
    EXPECT_FALSE(midi.IsConnected());
    UPlug host(src, 0, DT_FLOAT);
    host.SetFlag(UPF_HOST_CONNECT);
    host.SetValueText(u"1");
    EXPECT_FALSE(host.IsConnected());
}

TEST(PlugValues, ParseValueByDatatype) {
    struct Case {
        int32_t datatype;
        const char16_t* text;
        std::vector<uint8_t> raw;
    };
    auto f = [](float v) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    auto i = [](int32_t v) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    const Case cases[] = {
        {DT_FLOAT, u" 2.5x", f(2.5f)},
        {DT_INT, u"-17", i(-17)},
        {DT_ENUM, u"70000", i(static_cast<int16_t>(70000))}, // 16 bits, sign-extended
        {DT_BOOL, u"3", i(1)},
        {DT_BOOL, u"0", i(0)},
        {DT_AUDIO, u"5", f(0.5f)},
        {DT_TEXT, u"hi", {'h', 0, 'i', 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(UPlug::EncodeValueText(c.datatype, c.text, out), static_cast<int32_t>(c.raw.size()));
        EXPECT_EQ(out, c.raw) << c.datatype;
    }
    std::vector<uint8_t> out;
    EXPECT_EQ(UPlug::EncodeValueText(DT_MIDI, u"1", out), -1);
    EXPECT_EQ(UPlug::EncodeValueText(DT_BLOB, u"1", out), -1);
}

// Every enum value that reaches a plug's storage is checked against the pin's
// list: outside it, the value becomes the pin's default, or the list's first
// value when the default is not in the list. Pins whose list does not bound
// the value keep it.
TEST(PlugValues, EnumValuesOutsideTheirListBecomeTheDefault) {
    constexpr const char16_t* kCurve = u"Exponential=1,Linear,Decibel,Decibel (old)=0";
    constexpr const char16_t* kChannel = u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16";
    struct Case {
        const char16_t* list;
        const char16_t* defaultText;
        int32_t flags;
        std::vector<uint8_t> raw;
        int16_t want;
    };
    auto i = [](int32_t v) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    const Case cases[] = {
        {kCurve, u"1", 0, i(4), 1},
        {kCurve, u"1", 0, i(-1), 1},
        {kCurve, u"1", 0, i(7), 1},
        {kCurve, u"1", 0, i(65536 + 3), 1}, // checked whole, not as its low 16 bits
        {kCurve, u"1", 0, i(0), 0},
        {kCurve, u"1", 0, i(3), 3},
        {kChannel, u"-1", 0, i(16), -1},
        {kChannel, u"-1", 0, i(15), 15},
        {kChannel, u"-1", 0, {0xFF, 0xFF}, -1}, // a 16-bit value sign-extends
        {u"range 1,16", u"16", 0, i(0), 16},
        {u"range 1,16", u"16", 0, i(1), 1},
        {u"range 0,16255", u"0", 0, i(16256), 0},
        {u"range 0,16255", u"0", 0, i(16255), 16255},
        {u"None=10,0=0,1,2,3,4,5,6,7", u"2", 0, i(9), 2},
        {u"None=10,0=0,1,2,3,4,5,6,7", u"2", 0, i(10), 10},
        {u"Regular=2, Fast=5", u"0", 0, i(3), 2}, // the default is not in the list
        {u"", u"0", 0, i(1234), 1234},            // no list
        {u"{AUTO}", u"0", 0, i(9), 9},            // the module's wired plugs
        {kCurve, u"1", 0x800, i(9), 9},           // an automatic list
    };
    for (const Case& c : cases) {
        int16_t storage = 99;
        InterfaceObject pin(&storage, PinValueType::Short, u"pin", 0, DT_ENUM, c.defaultText, c.list, c.flags);
        UPlug plug(nullptr, &pin);
        ASSERT_TRUE(plug.ApplyRawValue(c.raw.data(), static_cast<int32_t>(c.raw.size())));
        EXPECT_EQ(storage, c.want) << CString(c.list).ToUtf8() << " " << c.raw.size();
        // A clone's plug keeps the rule.
        UPlug copy(nullptr, &plug);
        copy.SetValuePtr(&storage);
        storage = 99;
        copy.ApplyRawValue(c.raw.data(), static_cast<int32_t>(c.raw.size()));
        EXPECT_EQ(storage, c.want);
    }
    // A list its module declares open (a SoundFont bank) bounds nothing.
    int16_t bank = 0;
    InterfaceObject open(&bank, PinValueType::Short, u"Bank", 0, DT_ENUM, u"0", u"1,2,3", 0);
    open.MarkOpenEnumList();
    UPlug plug(nullptr, &open);
    plug.ApplyRawValue(i(40).data(), 4);
    EXPECT_EQ(bank, 40);
}

// While blocks run, a value text travels to the audio thread in a message:
// the GUI side never writes the storage the audio side reads.
TEST(PlugValues, ValueTextWhileRunningTravelsInTheMessage) {
    ModuleBench bench({.subBlockSize = 16});
    auto& m = bench.Create<RecordingModule>();
    bench.Run(16);
    UPlug* source = m.GetPlug(0)->connectors.front()->from;
    m.GetPlug(0)->SetValueText(u"4.5");
    EXPECT_EQ(source->Value<float>(), 0.0f); // untouched until the audio thread reads the message
    bench.Run(16);                           // the queue is serviced at the block start
    EXPECT_EQ(source->Value<float>(), 4.5f);
    bench.Run(16);
    EXPECT_EQ(m.value, 4.5f);
    m.GetPlug(4)->SetValueText(u"a text longer than sixty-four bytes in UTF-16 to leave the stack");
    bench.Run(32);
    EXPECT_EQ(m.text.Compare(u"a text longer than sixty-four bytes in UTF-16 to leave the stack"), 0);
}

class RampTest : public PlugGraph {
protected:
    RampTest() {
        ramp.Init(RampOutput::kLinear, 8);
        ramp.AttachPlug(src->GetPlug(1));
        bool maySleep = true;
        ramp.Process(0, 16, maySleep); // the jump to 0
        events = Pending(dst);
    }
    // The reports that reached the destination since the jump to 0.
    std::vector<std::pair<uint32_t, int32_t>> NewEvents() const {
        auto all = Pending(dst);
        all.erase(all.begin(), all.begin() + static_cast<long>(events.size()));
        return all;
    }
    float* Out() { return src->GetPlug(1)->GetSamplePtr(); }

    RampOutput ramp;
    std::vector<std::pair<uint32_t, int32_t>> events;
};

TEST_F(RampTest, AttachJumpsToZeroAndReportsStatic) {
    EXPECT_EQ(events, (std::vector<std::pair<uint32_t, int32_t>>{{0, UET_EVENT_STREAMING_STOP}}));
    EXPECT_EQ(ramp.value, 0.0f);
}

TEST_F(RampTest, LinearRampOfFourSamples) {
    ramp.SetTarget(0, 1.0f, 4);
    bool maySleep = true;
    ramp.Process(0, 8, maySleep);
    // The start at 0 replaced the jump's report of the same time.
    EXPECT_FALSE(maySleep);
    const float expected[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Out()[i], expected[i]) << i;
    EXPECT_EQ(Pending(dst), (std::vector<std::pair<uint32_t, int32_t>>{{0, UET_EVENT_STREAMING_START},
                                                                       {3, UET_EVENT_STREAMING_STOP}}));
    // The constant is written for one more sub-block, then the ramp lets the
    // module sleep.
    ramp.Process(8, 8, maySleep);
    maySleep = true;
    ramp.Process(0, 16, maySleep);
    EXPECT_FALSE(maySleep);
    maySleep = true;
    ramp.Process(0, 16, maySleep);
    EXPECT_TRUE(maySleep);
}

TEST_F(RampTest, ZeroLengthJumpsWithoutReportingRun) {
    ramp.SetTarget(0, 0.75f, 0);
    bool maySleep = true;
    ramp.Process(2, 3, maySleep);
    EXPECT_EQ(Out()[2], 0.75f);
    EXPECT_EQ(NewEvents(), (std::vector<std::pair<uint32_t, int32_t>>{{2, UET_EVENT_STREAMING_STOP}}));
}

TEST_F(RampTest, CubicRampFollowsTheSmoothStep) {
    ramp.mode = RampOutput::kCubic;
    const int n = 10;
    ramp.SetTarget(0, 2.0f, n);
    bool maySleep = true;
    ramp.Process(0, 16, maySleep);
    for (int k = 1; k <= n; ++k) {
        const double u = static_cast<double>(k) / n;
        EXPECT_NEAR(Out()[k - 1], 2.0 * (3 * u * u - 2 * u * u * u), 1e-5) << k;
    }
    EXPECT_EQ(Out()[15], 2.0f);
}

} // namespace
