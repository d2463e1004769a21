// "WB Patch Parameter Setter" and "WB Patch Parameter Watcher" on a small
// engine: per-voice values reach only their voice, module outputs flow back
// into parameters.
#include "modules/midi/ug_patch_param_setter.h"

#include <gtest/gtest.h>

#include <memory>

#include "catalogue/interface_object.h"
#include "engine/ug_container.h"
#include "engine/wb_audio_master.h"
#include "modules/midi/ug_patch_automator_out.h"
#include "parameters/container_patch_link.h"
#include "parameters/dsp_patch_parameter.h"
#include "testing/test_dsp_application.h"

namespace {

// Inputs for the setter's three outputs; records the pin values it receives.
class VoiceReceiver : public ug_base {
public:
    // One received change. The three pins carry different types, so the value is stored as float
    // and the results can be compared as pairs of pin and value.
    struct Got {
        timestamp_t time;
        int32_t pin;
        float value; // VoiceId as a number
    };
    ug_base* Create() override { return new VoiceReceiver; }
    // The order here fixes the plug indexes as Active 0, Id 1 and Gate 2. OnPlugStateChange picks
    // the member by that index, and the tests wire the setter's outputs from PN_VOICE_ACTIVE
    // onwards in the same order.
    void ListPins(PlugDescriptionList& list) override {
        list.push_back(new InterfaceObject(&active, PinValueType::Float, u"Active", 0, DT_FLOAT, u"0", u"", 0));
        list.push_back(new InterfaceObject(&id, PinValueType::Int, u"Id", 0, DT_INT, u"0", u"", 0));
        list.push_back(new InterfaceObject(&gate, PinValueType::Float, u"Gate", 0, DT_FLOAT, u"0", u"", 0));
    }
    void OnPlugStateChange(timestamp_t time, connector* c, state_type) override {
        // The callback passes no value, so it is read from the member that ListPins bound to the
        // plug.
        const int32_t pin = c->to->GetIndex();
        got.push_back({time, pin, pin == 1 ? static_cast<float>(id) : (pin == 0 ? active : gate)});
    }
    // The members start at -1, which no check expects, so a pin that was never written shows up as
    // a failure.
    float active = -1.0f;
    int32_t id = -1;
    float gate = -1.0f;
    std::vector<Got> got;
};

// A module with one float output that sends on request.
class FloatSource : public ug_base {
public:
    ug_base* Create() override { return new FloatSource; }
    void ListPins(PlugDescriptionList& list) override {
        list.push_back(new InterfaceObject(&value, PinValueType::Float, u"Out", 1, DT_FLOAT, u"", u"", 0));
    }
    // SendPlugValue takes just a time and a plug, so the bound member must hold the new value
    // before the call.
    void Send(uint32_t time, float v) {
        value = v;
        SendPlugValue(time, GetPlug(0));
    }
    float value = 0.0f;
};

class SourcedParameter : public dsp_patch_parameter<float, MetaData_ranged<float>> {
public:
    // Must be set before the parameter is watched, because the watcher connects its new input to
    // this plug.
    void SetSource(UPlug* plug) { sourcePlug_ = plug; }
};

struct Engine {
    TestDspApplication app;
    std::unique_ptr<WbAudioMaster> master = std::make_unique<WbAudioMaster>(&app);
    std::unique_ptr<ug_container> container = std::make_unique<ug_container>();
    Engine() {
        master->SetSubBlockSize(32);
        container->SetAudioMaster(master.get());
    }
    // The container goes first because it was given a raw pointer to the master. The application
    // is declared first and so outlives both.
    ~Engine() {
        container.reset();
        master.reset();
    }
    // Sort order and voice number are set before the module joins the container, and the plugs
    // must exist before OnPlugsCreated and before a test connects them.
    template <typename T>
    T* Add(int32_t sortOrder, int32_t voice = -1) {
        auto* m = new T;
        m->SetSortOrder(sortOrder);
        m->SetVoiceNumber(voice);
        container->AddModule(m);
        master->RegisterWithNewHandle(m);
        m->CreatePlugsFromPinList();
        m->OnPlugsCreated();
        return m;
    }
    void Start() {
        master->AttachRootContainer(container.get());
        master->SetRunning(true);
    }
};

TEST(PatchParameterSetter, ValuesReachOnlyTheirVoice) {
    Engine e;
    auto* setter = e.Add<ug_patch_param_setter>(10);
    auto* voice0 = e.Add<VoiceReceiver>(5, 0);
    auto* voice3 = e.Add<VoiceReceiver>(5, 3);
    for (VoiceReceiver* r : {voice0, voice3}) {
        // Both receivers get the same three wires, so differences in what they record come from
        // their voice numbers, 0 and 3.
        for (int pin = 0; pin < 3; ++pin)
            ug_base::ConnectPlugs(setter->GetPlug(ug_patch_param_setter::PN_VOICE_ACTIVE + pin), r->GetPlug(pin));
    }
    e.Start();
    e.master->ProcessBlock(64);
    // After Open every wired input has VoiceActive 1, VoiceId 0 and Gate 0.
    for (VoiceReceiver* r : {voice0, voice3}) {
        ASSERT_EQ(r->got.size(), 3u);
        EXPECT_EQ(r->active, 1.0f);
        EXPECT_EQ(r->id, 0);
        EXPECT_EQ(r->gate, 0.0f);
        // Dropping the opening values leaves just the effects of the calls below.
        r->got.clear();
    }
    // Two note-ons on voice 0 without a release: VoiceActive is already 1,
    // so it is not sent again; VoiceId and Gate go out each time.
    for (int32_t key : {60, 62}) {
        // Keys 60 and 62 give times 70 and 72, inside the second block of 64 samples, which covers
        // 64 to 127.
        const uint32_t t = static_cast<uint32_t>(key) + 10; // a pin's value at one time replaces the last
        setter->SetVoiceActive(t, 0, 1.0f);
        setter->SetVoiceId(t, 0, key);
        setter->SetVoiceGate(t, 0, 1.0f);
    }
    setter->SetVoiceGate(80, 3, 1.0f);
    setter->SetVoiceActive(90, 0, 0.0f);
    // Repeats the value sent at 90, so it must add no entry.
    setter->SetVoiceActive(91, 0, 0.0f);
    setter->SetVoiceActive(92, 7, 1.0f); // no such voice
    e.master->ProcessBlock(64);
    std::vector<std::pair<int32_t, float>> got0;
    for (const auto& g : voice0->got)
        got0.emplace_back(g.pin, g.value);
    // Id 60 and gate at 70, id 62 and gate at 72, then a single VoiceActive 0 at 90. Voice 3's
    // gate at 80 must not appear here.
    EXPECT_EQ(got0, (std::vector<std::pair<int32_t, float>>{{1, 60.0f}, {2, 1.0f}, {1, 62.0f}, {2, 1.0f}, {0, 0.0f}}));
    ASSERT_EQ(voice3->got.size(), 1u);
    EXPECT_EQ(voice3->got[0].pin, 2);
    EXPECT_EQ(voice3->got[0].time, 80u);
    EXPECT_EQ(setter->GetFlags() & (UGF_NEVER_SUSPEND | UGF_PARAMETER_SETTER),
              UGF_NEVER_SUSPEND | UGF_PARAMETER_SETTER);
}

TEST(PatchParameterWatcher, OutputsFlowBackIntoParameters) {
    Engine e;
    auto* out = e.Add<ug_patch_automator_out>(1);
    auto* watcher = e.Add<ug_patch_param_watcher>(3);
    auto* poly = e.Add<FloatSource>(8, 0);
    poly->SetPolyphonic(true);
    auto* mono = e.Add<FloatSource>(8);

    SourcedParameter polyParameter;
    polyParameter.SetPolyphonic(true);
    polyParameter.AllocateStores(1, 4);
    polyParameter.SetSource(poly->GetPlug(0));
    SourcedParameter monoParameter;
    monoParameter.AllocateStores(1, 4);
    monoParameter.SetSource(mono->GetPlug(0));

    // The patch manager's link finds the container's watcher.
    ContainerPatchLink link(e.container.get(), 0);
    link.WatchParameter(e.container.get(), &polyParameter);
    ASSERT_EQ(watcher->Watched(), std::vector<dsp_patch_parameter_base*>{&polyParameter});
    ASSERT_TRUE(watcher->GetPlug(ug_patch_param_watcher::PN_MIDI_OUT)->IsConnected());
    EXPECT_EQ(watcher->GetPlug(ug_patch_param_watcher::PN_MIDI_OUT)->connectors.front()->to,
              out->GetPlug(ug_patch_automator_out::PN_HIDDEN_INPUT));
    watcher->WatchParameter(&monoParameter);
    EXPECT_EQ(watcher->GetPlug(ug_patch_param_watcher::PN_MIDI_OUT)->connectors.size(), 1u);
    // The watcher's own pins take indexes 0 to 2, and each watched parameter adds one input after
    // them: 3 for the polyphonic one, 4 for the monophonic one.
    ASSERT_EQ(watcher->GetPlugCount(), 5);
    EXPECT_EQ(watcher->GetPlug(3)->connectors.front()->from, poly->GetPlug(0));
    EXPECT_EQ(watcher->GetPlug(4)->connectors.front()->from, mono->GetPlug(0));

    e.Start();
    const int32_t voiceId = 2;
    // Posted for time 5 so that the first block of 32 handles it before the sources send at 40.
    // The last argument is the size of the int32_t in bytes.
    watcher->PostPinData(5, ug_patch_param_watcher::PN_VOICE_ID, DT_INT, &voiceId, 4);
    e.master->ProcessBlock(32);
    poly->Send(40, 0.75f);
    mono->Send(40, 0.25f);
    e.master->ProcessBlock(32);
    // The source module sits on voice 0, yet the value lands in store 2: the watcher's VoiceId
    // chooses the store, not the sender's voice number.
    EXPECT_EQ(polyParameter.GetValue(2), 0.75f); // the watcher's voice
    EXPECT_EQ(polyParameter.GetValue(0), 0.0f);
    EXPECT_EQ(monoParameter.GetValue(0), 0.25f); // a monophonic module: voice 0
    EXPECT_EQ(monoParameter.GetValue(2), 0.0f);
}

} // namespace
