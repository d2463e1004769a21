// Graph rules: summing a second wire through one adder, MIDI fan-in, the
// processing order and its feedback check, and a polyphonic chain whose
// voices are cloned and summed into a shared module, run on the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "catalogue/module_info.h"
#include "engine/graph_builder.h"
#include "engine/ug_adder2.h"
#include "engine/ug_container.h"
#include "engine/voice_list.h"
#include "engine/wb_audio_master.h"
#include "testing/test_dsp_application.h"
#include "tests/engine/graph_test_modules.h"

namespace {

// A summing module the rules made (voice monitors are summing modules too).
bool IsAdder(ug_base* m) {
    // The second cast goes sideways from the module to an unrelated base class, which works
    // because both casts look at the dynamic type.
    return dynamic_cast<ug_adder2*>(m) != nullptr && dynamic_cast<VoiceMonitorLink*>(m) == nullptr;
}

// A root container on its own engine, for building small graphs. A test adds modules, wires them,
// calls Prepare, then attaches the root and processes blocks. Wiring has to be finished before
// Prepare, because voices are cloned from what is connected by then.
struct GraphRig {
    GraphRig() {
        EnsureFloatAdderType();
        // With sub-blocks of 32, a 64-sample block runs as two. Tests that read Out(n - 32)
        // therefore look at sample n of the block, at its index within the second sub-block.
        master.SetSubBlockSize(32);
        root.SetAudioMaster(&master);
        root.SetProgramScope(&root, true);
    }
    template <typename T, typename... Args>
    T* Add(Args... args) {
        // The module joins the container first and gets its plugs afterwards. The raw pointer
        // stays usable for wiring for as long as the rig lives.
        auto* m = new T(args...);
        root.AddModule(m);
        m->CreatePlugsFromPinList();
        m->OnPlugsCreated();
        return m;
    }
    int CountAdders() const {
        int n = 0;
        // Covers the modules of every voice, since after Prepare a module may be filed under a
        // voice other than 0.
        for (int v = 0; v < root.GetVoiceCount(); ++v) {
            for (ug_base* m : root.GetVoice(v)->modules)
                n += IsAdder(m);
        }
        return n;
    }
    // Returns the first adder in the root's own collection, or null if there is none. Callers
    // assert a count of 1 beforehand, so the first is the one they mean.
    ug_adder2* Adder() const {
        for (ug_base* m : root.Modules()) {
            if (IsAdder(m))
                return static_cast<ug_adder2*>(m);
        }
        return nullptr;
    }
    // The order matters: cloning comes last, so that voices are made from resolved connections and
    // sorted modules.
    void Prepare() {
        root.ResolveIoConnections();
        root.SortModules();
        root.CreateVoices();
    }

    // Members are destroyed in reverse order, so the root goes before the master it points to, and
    // the master before the application.
    TestDspApplication app;
    WbAudioMaster master{&app};
    ug_container root;
};

// Plug indexes of GraphUnit, in the order its pins are listed. PitchSource is wired through kOut
// as well.
constexpr int kIn = 0, kOut = 1, kMidiIn = 2, kMidiOut = 3;

TEST(Connections, SecondAndThirdWiresIntoAnAudioInputShareOneAdder) {
    GraphRig rig;
    auto* a = rig.Add<GraphUnit>(false, 0.0f, 1.0f);
    auto* b = rig.Add<GraphUnit>(false, 0.0f, 2.0f);
    auto* c = rig.Add<GraphUnit>(false, 0.0f, 4.0f);
    auto* sink = rig.Add<GraphUnit>(true);
    // A single wire is connected directly. Only the second one brings in an adder, and the third
    // must add an input to that adder instead of chaining another.
    ug_base::ConnectPlugs(a->GetPlug(kOut), sink->GetPlug(kIn));
    EXPECT_EQ(rig.CountAdders(), 0);
    ug_base::ConnectPlugs(b->GetPlug(kOut), sink->GetPlug(kIn));
    ASSERT_EQ(rig.CountAdders(), 1);
    ug_adder2* adder = rig.Adder();
    // Plug 0 is the output and each summed wire has an input after it: 1 + 2 = 3 plugs here, 4
    // after the third wire.
    EXPECT_EQ(adder->GetPlugCount(), 3);
    ug_base::ConnectPlugs(c->GetPlug(kOut), sink->GetPlug(kIn));
    EXPECT_EQ(rig.CountAdders(), 1);
    EXPECT_EQ(adder->GetPlugCount(), 4);
    // The sink still sees one connector, which now comes from the adder, so the first wire was
    // rerouted too.
    ASSERT_EQ(sink->GetPlug(kIn)->connectors.size(), 1u);
    EXPECT_EQ(sink->GetPlug(kIn)->connectors.front()->from, adder->GetPlug(0));
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(adder->GetPlug(i)->connectors.size(), 1u);
        EXPECT_TRUE(adder->GetPlug(i)->IsAdderInput());
    }
    // The sum reaches the input on the running engine.
    rig.Prepare();
    rig.master.AttachRootContainer(&rig.root);
    rig.master.ProcessBlock(64);
    // The sources give 1, 2 and 4, and the sum is 7. Sample 40 is index 8 of the second sub-block.
    EXPECT_FLOAT_EQ(sink->Out(40 - 32), 7.0f);
}

TEST(Connections, WiresIntoAMidiInputFanIn) {
    GraphRig rig;
    auto* a = rig.Add<GraphUnit>();
    auto* b = rig.Add<GraphUnit>();
    auto* sink = rig.Add<GraphUnit>();
    ug_base::ConnectPlugs(a->GetPlug(kMidiOut), sink->GetPlug(kMidiIn));
    ug_base::ConnectPlugs(b->GetPlug(kMidiOut), sink->GetPlug(kMidiIn));
    // MIDI needs no summing, so both wires stay as connectors of the input itself.
    EXPECT_EQ(sink->GetPlug(kMidiIn)->connectors.size(), 2u);
    EXPECT_EQ(rig.CountAdders(), 0);
}

TEST(SortOrder, FeedbackLoopsThrowWithTheModulesInvolved) {
    {
        GraphRig rig;
        auto* m = rig.Add<GraphUnit>();
        // The shortest loop has one module at both ends, so the exception must name it twice. FAIL
        // returns from the test without throwing, so the handler below cannot swallow it.
        ug_base::ConnectPlugs(m->GetPlug(kOut), m->GetPlug(kIn));
        try {
            rig.root.SortModules();
            FAIL() << "a self-wire sorts";
        } catch (const WbException& e) {
            EXPECT_EQ(e.code, 1);
            EXPECT_EQ(e.first, m);
            EXPECT_EQ(e.second, m);
        }
    }
    {
        GraphRig rig;
        auto* a = rig.Add<GraphUnit>();
        auto* b = rig.Add<GraphUnit>();
        ug_base::ConnectPlugs(a->GetPlug(kOut), b->GetPlug(kIn));
        ug_base::ConnectPlugs(b->GetPlug(kOut), a->GetPlug(kIn));
        try {
            rig.root.SortModules();
            FAIL() << "a loop sorts";
        } catch (const WbException& e) {
            // The exception names the two ends of the wire that closes the loop. Sort orders given
            // before the throw are not rolled back: b is left at 0 and a, which feeds it, one step
            // of 4 higher.
            EXPECT_EQ(e.code, 1);
            EXPECT_EQ(e.first, b);
            EXPECT_EQ(e.second, a);
            EXPECT_EQ(b->GetSortOrder(), 0);
            EXPECT_EQ(a->GetSortOrder(), 4);
        }
    }
}

TEST(SortOrder, OrdersFallFromSourceToSink) {
    GraphRig rig;
    // Added sink first, so the collection does not start at the source.
    auto* sink = rig.Add<GraphUnit>(true);
    auto* filter = rig.Add<GraphUnit>();
    auto* source = rig.Add<PitchSource>();
    auto* osc = rig.Add<GraphUnit>();
    auto* side = rig.Add<GraphUnit>(); // feeds the filter too
    ug_base::ConnectPlugs(source->GetPlug(kOut), osc->GetPlug(kIn));
    ug_base::ConnectPlugs(osc->GetPlug(kOut), filter->GetPlug(kIn));
    ug_base::ConnectPlugs(filter->GetPlug(kOut), sink->GetPlug(kIn));
    // The side unit reaches the filter over MIDI alone, so this shows that MIDI wires count for
    // the order just as audio wires do.
    ug_base::ConnectPlugs(side->GetPlug(kMidiOut), filter->GetPlug(kMidiIn));
    rig.root.SortModules();
    // Orders are counted from the sink upwards in steps of 4, so a module always has a higher
    // number than those it feeds. The source is three steps up, 3 * 4 = 12, and its margin of 200
    // makes 212.
    EXPECT_EQ(sink->GetSortOrder(), 0);
    EXPECT_EQ(filter->GetSortOrder(), 4);
    EXPECT_EQ(osc->GetSortOrder(), 8);
    EXPECT_EQ(source->GetSortOrder(), 212); // 12 and 200 for a note source
    EXPECT_GT(side->GetSortOrder(), filter->GetSortOrder());
    // Creating the voices leaves the collection in ascending order, with the modules nearest the
    // sink first, whatever order they were added in.
    rig.root.CreateVoices();
    const auto& order = rig.root.Modules();
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end(),
                               [](ug_base* x, ug_base* y) { return x->GetSortOrder() < y->GetSortOrder(); }));
}

// Note source -> oscillator -> filter (non-linear inputs) -> mono delay
// (linear input): oscillator and filter run once per voice and every voice is
// summed into the delay through one adder.
TEST(Polyphony, PerVoiceChainIsClonedAndSummedIntoTheSharedModule) {
    GraphRig rig;
    rig.root.SetPolyphony(4);
    // Without a reserve the voice count equals the polyphony, so exactly 4 voices can be expected
    // below.
    rig.root.SetPolyphonyReserve(0);
    auto* source = rig.Add<PitchSource>();
    auto* osc = rig.Add<GraphUnit>(false, 0.0f, 1.0f);
    auto* filter = rig.Add<GraphUnit>(false, 0.5f, 0.0f);
    auto* delay = rig.Add<GraphUnit>(true, 1.0f, 0.0f);
    ug_base::ConnectPlugs(source->GetPlug(kOut), osc->GetPlug(kIn));
    ug_base::ConnectPlugs(osc->GetPlug(kOut), filter->GetPlug(kIn));
    ug_base::ConnectPlugs(filter->GetPlug(kOut), delay->GetPlug(kIn));
    rig.Prepare();

    // A linear module gives the same output for the summed voices as the sum of separate copies
    // would, so one delay is enough. The oscillator and the filter are not linear and must run
    // before the summing.
    EXPECT_NE(osc->GetFlags() & UGF_POLYPHONIC, 0);
    EXPECT_NE(filter->GetFlags() & UGF_POLYPHONIC, 0);
    EXPECT_EQ(delay->GetFlags() & UGF_POLYPHONIC, 0);
    ASSERT_EQ(rig.root.GetVoiceCount(), 4);
    // Voice 0 is left out because it also holds the shared modules, such as the delay and the
    // adder.
    for (int v = 1; v < 4; ++v) {
        std::vector<ug_base*> modules;
        for (ug_base* m : rig.root.GetVoice(v)->modules) {
            // Monitors appear in each voice once their module type is registered. The registry
            // outlives a test, so whether they are here depends on which tests ran before;
            // skipping them keeps the count at 3 either way.
            if (dynamic_cast<VoiceMonitorLink*>(m) == nullptr)
                modules.push_back(m);
        }
        EXPECT_EQ(modules.size(), 3u) << "note source, oscillator and filter";
        EXPECT_EQ(std::count(modules.begin(), modules.end(), delay), 0);
        EXPECT_NE(rig.root.GetVoice(v)->noteSource, nullptr);
    }
    ASSERT_EQ(rig.CountAdders(), 1);
    ug_adder2* adder = rig.Adder();
    EXPECT_NE(adder->GetFlags() & UGF_MIXES_VOICES, 0);
    // One output and four inputs make 5 plugs.
    EXPECT_EQ(adder->GetPlugCount(), 5) << "one summing input per voice";
    EXPECT_EQ(delay->GetPlug(kIn)->connectors.front()->from, adder->GetPlug(0));

    rig.master.AttachRootContainer(&rig.root);
    rig.master.ProcessBlock(64);
    // Each voice carries 1 from the oscillator, halved to 0.5 by the filter, and four of them sum
    // to 2. Sample 50 is index 18 of the second sub-block.
    EXPECT_FLOAT_EQ(delay->Out(50 - 32), 4 * 0.5f);
}

// A monitor that remembers its voice.
class TestMonitor : public ug_adder2, public VoiceMonitorLink {
public:
    // Every clone is a fresh monitor, so each voice sets its own pointer.
    ug_base* Create() override { return new TestMonitor(); }
    void SetVoice(Voice* v) override { voice = v; }
    Voice* voice = nullptr;
};

// Each voice gets one monitor wired from the outputs that leave the voice
// (pass 0), else from the outputs into per-voice modules that have no audio
// output wired (pass 1).
TEST(Polyphony, VoiceMonitorsWatchTheOutputsThatLeaveEachVoice) {
    // The registry is shared by the whole process, so the type is registered only if it is not
    // there yet. It stays registered for the tests that follow.
    if (ModuleRegistry::Instance().Find(CString(u"VoiceMonitor")) == nullptr)
        ModuleRegistry::Instance().RegisterModule(new Module_Info(
            "VoiceMonitor", 0, 32829, nullptr, []() -> ug_base* { return new TestMonitor(); }, 0x8));
    // With the delay present, the filter's output leaves the voice and is watched. Without it the
    // filter's output has no wire, so the oscillator's output into the filter is watched instead.
    for (bool leaves : {true, false}) {
        GraphRig rig;
        rig.root.SetPolyphony(3);
        rig.root.SetPolyphonyReserve(0);
        auto* source = rig.Add<PitchSource>();
        auto* osc = rig.Add<GraphUnit>(false, 0.0f, 1.0f);
        auto* filter = rig.Add<GraphUnit>(false, 0.5f, 0.0f);
        ug_base::ConnectPlugs(source->GetPlug(kOut), osc->GetPlug(kIn));
        ug_base::ConnectPlugs(osc->GetPlug(kOut), filter->GetPlug(kIn));
        if (leaves) {
            auto* delay = rig.Add<GraphUnit>(true, 1.0f, 0.0f);
            ug_base::ConnectPlugs(filter->GetPlug(kOut), delay->GetPlug(kIn));
        }
        rig.Prepare();
        ASSERT_EQ(rig.root.GetVoiceCount(), 3);
        for (int v = 0; v < 3; ++v) {
            Voice* voice = rig.root.GetVoice(v);
            std::vector<ug_base*> monitors;
            for (ug_base* m : voice->modules) {
                if (dynamic_cast<VoiceMonitorLink*>(m))
                    monitors.push_back(m);
            }
            ASSERT_EQ(monitors.size(), 1u) << "voice " << v << (leaves ? " pass 0" : " pass 1");
            EXPECT_EQ(static_cast<TestMonitor*>(monitors[0])->voice, voice);
            // The watched output is the voice's own filter (pass 0) or oscillator (pass 1).
            const UPlug* watched = monitors[0]->GetPlug(1)->connectors.front()->from;
            // GetOriginal leads from a clone back to the module the test added, so one comparison
            // serves all three voices. The check after it makes sure that the watched module
            // belongs to this voice and is not another voice's copy.
            EXPECT_EQ(watched->GetOwner()->GetOriginal(), leaves ? static_cast<ug_base*>(filter) : osc);
            EXPECT_TRUE(std::count(voice->modules.begin(), voice->modules.end(), watched->GetOwner()));
        }
    }
}

// A drum trigger: each wired output group gets a voice of its own.
class TestDrums : public GraphUnit, public DrumVoiceAssigner {
public:
    TestDrums() { SetFlag(UGF_NOTE_SOURCE | UGF_SORT_MARGIN | UGF_NEVER_SUSPEND | UGF_POLYPHONIC); }
    ug_base* Create() override { return new TestDrums(); }
    void ListPins(PlugDescriptionList& list) override {
        GraphUnit::ListPins(list);
        // Appended after the four pins of GraphUnit, so this output is plug 4, the number the test
        // wires by.
        list.push_back(new InterfaceObject(nullptr, PinValueType::SampleBlockPointer, u"Second", 1, DT_AUDIO, u"0", u"",
                                           0, u"", reinterpret_cast<USampBlock**>(&second_)));
    }
    void AssignDrumVoices() override {
        // Numbering starts at 1, because voice 0 is for what the groups share.
        int32_t voice = 1;
        for (UPlug* p : Plugs()) {
            // Inputs, outputs that are not audio and unwired outputs are passed over without using
            // up a number, so the voices stay consecutive.
            if (p->GetDirection() != 1 || p->GetDatatype() != DT_AUDIO || !p->IsConnected())
                continue;
            // All destinations of one output are given the same voice. The number moves on only
            // after the whole output is done.
            for (connector* c : p->connectors)
                PropagateVoiceDownstream(c->to->GetOwner(), voice);
            ++voice;
        }
    }

private:
    float* second_ = nullptr;
};

TEST(Polyphony, DrumGroupsGetVoicesOfTheirOwnAndShareWhatTheyMeetIn) {
    GraphRig rig;
    auto* drums = rig.Add<TestDrums>();
    auto* kick = rig.Add<GraphUnit>();
    auto* snare = rig.Add<GraphUnit>();
    auto* mixer = rig.Add<GraphUnit>(true);
    ug_base::ConnectPlugs(drums->GetPlug(kOut), kick->GetPlug(kIn));
    ug_base::ConnectPlugs(drums->GetPlug(4), snare->GetPlug(kIn));
    ug_base::ConnectPlugs(kick->GetPlug(kOut), mixer->GetPlug(kIn));
    ug_base::ConnectPlugs(snare->GetPlug(kOut), mixer->GetPlug(kIn));
    rig.Prepare();
    // Two wired outputs give voices 1 and 2, and voice 0 makes three. The test sets no polyphony;
    // the count follows from the groups.
    ASSERT_EQ(rig.root.GetVoiceCount(), 3);
    EXPECT_EQ(kick->GetVoiceNumber(), 1);
    EXPECT_EQ(snare->GetVoiceNumber(), 2);
    // The mixer is reached from voice 1 and from voice 2, so it can belong to neither and goes
    // back to voice 0.
    EXPECT_EQ(mixer->GetVoiceNumber(), 0);
    EXPECT_NE(kick->GetFlags() & UGF_POLYPHONIC, 0);
    EXPECT_EQ(mixer->GetFlags() & UGF_POLYPHONIC, 0);
    auto holds = [&](int v, ug_base* m) {
        const auto& list = rig.root.GetVoice(v)->modules;
        return std::find(list.begin(), list.end(), m) != list.end();
    };
    EXPECT_TRUE(holds(1, kick));
    EXPECT_TRUE(holds(2, snare));
    EXPECT_TRUE(holds(0, mixer));
    EXPECT_FALSE(holds(0, kick));
    for (int v = 1; v < 3; ++v) {
        // Both drum voices name the same trigger as their note source, and each has its voice
        // number as its key.
        EXPECT_EQ(rig.root.GetVoice(v)->noteSource, drums);
        EXPECT_EQ(rig.root.GetVoice(v)->key, v);
    }
    // A drum trigger names the voice it plays.
    rig.master.AttachRootContainer(&rig.root);
    // The last argument picks the voice: key 38 matches no voice's key, yet voice 2 is returned.
    // The other tests pass -1 and leave the choice to the voice list.
    EXPECT_EQ(rig.root.NoteOn(10, 38, 100, VoiceList::kSoftSteal, 2), rig.root.GetVoice(2));
}

TEST(Polyphony, ValuesForwardedToTheVoiceOfAKeyReachThatVoicesClone) {
    GraphRig rig;
    rig.root.SetPolyphony(3);
    rig.root.SetPolyphonyReserve(0);
    auto* source = rig.Add<PitchSource>();
    auto* osc = rig.Add<GraphUnit>();
    ug_base::ConnectPlugs(source->GetPlug(kOut), osc->GetPlug(kIn));
    // The handle is registered for the original oscillator only. Forwarding starts from it and has
    // to find the clone in the right voice.
    rig.master.RegisterObject(osc, 77);
    rig.Prepare();
    rig.master.AttachRootContainer(&rig.root);
    rig.master.ProcessBlock(32);
    // Key 60 sounds as well, so a value sent to the wrong voice would show up in the walk below.
    rig.root.NoteOn(40, 60, 100, VoiceList::kSoftSteal, -1);
    Voice* v = rig.root.NoteOn(40, 64, 100, VoiceList::kSoftSteal, -1);
    ASSERT_NE(v, nullptr);
    const float value = 0.25f;
    // The value is due at 41, just after the notes at 40, and is 4 bytes long. No block is
    // processed afterwards, so the event is still pending when the lists are searched.
    rig.root.ForwardToVoiceOfKey(41, 77, kIn, 64, 4, &value);
    int posted = 0;
    // Walks from the original through its clones, so it counts the event wherever it was posted.
    // Exactly one match proves that the value was neither lost nor sent to several voices.
    for (ug_base* m = osc; m; m = m->NextClone()) {
        for (const WirebloomEvent* e = m->Events().Head(); e; e = EventList::Next(e)) {
            if (e->eventType == UET_EVENT_SETPIN && e->parm1 == kIn) {
                ++posted;
                EXPECT_EQ(m->GetVoiceNumber(), v->voiceNumber);
            }
        }
    }
    EXPECT_EQ(posted, 1);
}

// A patch manager that records the parameters asked for.
class RecordingPatchManager : public ContainerPatchManager {
public:
    dsp_patch_manager* GetManager() override { return nullptr; }
    void OnVoiceStart(timestamp_t, int32_t, bool, bool) override {}
    void OnUiMsg(int32_t, my_input_stream&) override {}
    int32_t GetMidiChannel() override { return -1; }
    void SendInitialValues() override {}
    // Copies what it is given instead of keeping the pointers. The pin's flags are read during the
    // call, so the description must still be alive then; a null pin is recorded as -1.
    void CreatePinParameter(const ModuleParameterInfo& record, const InterfaceObject* pin, UPlug* plug) override {
        made.push_back({record.datatype, record.automation, record.flags, plug->GetIndex(), pin ? pin->Flags() : -1,
                        plug->GetOwner()});
    }
    struct Made {
        int32_t datatype;
        int32_t automation;
        int32_t flags;
        int32_t plug;
        int32_t pinFlags;
        ug_base* owner;
    };
    std::vector<Made> made;
};

// Host-connected pins: "Voice/Active" a float parameter filed under controller
// type 25, any other an int one under type 27.
class HostPins : public ug_base {
public:
    ug_base* Create() override { return new HostPins(); }
    void ListPins(PlugDescriptionList& list) override {
        list.push_back(new InterfaceObject(&active, PinValueType::Float, u"Voice/Active", 0, DT_FLOAT, u"0", u"",
                                           IO_HOST_CONNECT));
        // The plain pin sits between the two host-connected ones, so the parameters must carry
        // plug indexes 0 and 2. An index counted over host pins alone would give 0 and 1.
        list.push_back(new InterfaceObject(&plain, PinValueType::Float, u"Plain", 0, DT_FLOAT, u"0", u"", 0));
        list.push_back(new InterfaceObject(&id, PinValueType::Int, u"Voice/ID", 0, DT_INT, u"0", u"", IO_HOST_CONNECT));
    }
    float active = 0.0f;
    float plain = 0.0f;
    int32_t id = 0;
};

TEST(EngineModules, HostConnectedPinsGetParametersFromThePatchManager) {
    GraphRig rig;
    auto manager = std::make_unique<RecordingPatchManager>();
    // The container takes ownership of the manager, so a plain pointer is kept for looking at the
    // records.
    RecordingPatchManager* seen = manager.get();
    rig.root.SetContainerPatchManager(std::move(manager));
    auto* module = new HostPins();
    rig.root.AddModule(module);
    // No module description is passed, so the plugs come from the module's own ListPins.
    SetupFromModuleInfo(module, nullptr, &rig.root);
    ASSERT_EQ(module->GetPlugCount(), 3);
    ASSERT_EQ(seen->made.size(), 2u);
    EXPECT_EQ(seen->made[0].plug, 0);
    EXPECT_EQ(seen->made[0].datatype, DT_FLOAT);
    // The controller type sits in the top byte of the automation value, above 24 lower bits that
    // are 0 here.
    EXPECT_EQ(seen->made[0].automation, 25 << 24);
    EXPECT_EQ(seen->made[0].flags, 2);
    EXPECT_EQ(seen->made[1].plug, 2);
    EXPECT_EQ(seen->made[1].datatype, DT_INT);
    EXPECT_EQ(seen->made[1].automation, 27 << 24);
}

// A nested run-time container cloned into a voice: the modules of the clone
// keep the program scope of the modules they were cloned from.
TEST(ProgramScope, ClonedNestedContainerKeepsTheScope) {
    GraphRig rig;
    auto* nested = new ug_container();
    rig.root.AddModule(nested);
    // The nested container uses the root's scope instead of one of its own, so a clone that fell
    // back to itself would be noticed.
    nested->SetProgramScope(&rig.root, false);
    auto* unit = new GraphUnit();
    nested->AddModule(unit);
    unit->CreatePlugsFromPinList();
    // The flags are set by hand, because the graph is neither sorted nor split into voices here.
    unit->SetPolyphonic(true);
    nested->SetPolyphonic(true);
    CUGLookupList lookup;
    // The clone is not added to a container, so the test owns it and frees it.
    std::unique_ptr<ug_base> clone(CloneModule(nested, lookup));
    auto* cloned = dynamic_cast<ug_container*>(clone.get());
    ASSERT_NE(cloned, nullptr);
    ASSERT_EQ(cloned->Modules().size(), 1u);
    EXPECT_EQ(ProgramScopeOf(cloned->Modules()[0]), &rig.root);
    EXPECT_EQ(ProgramScopeOf(cloned), &rig.root);
}

// The graph is built before the DSP patch manager of its scope: modules the
// engine makes meanwhile (in the scope or in a nested container sharing it)
// get their parameters when the manager arrives, with their own pin lists.
TEST(EngineModules, ParametersOfModulesMadeBeforeThePatchManagerWaitForIt) {
    GraphRig rig;
    rig.root.SetProgramScope(&rig.root, true);
    auto* nested = new ug_container();
    rig.root.AddModule(nested);
    nested->SetProgramScope(&rig.root, false);
    auto* early = new HostPins();
    rig.root.AddModule(early);
    SetupFromModuleInfo(early, nullptr, &rig.root);
    // This module sits in the nested container, which shares the root's scope, so its parameters
    // wait for the root's manager as well.
    auto* inner = new HostPins();
    nested->AddModule(inner);
    SetupFromModuleInfo(inner, nullptr, nested);

    auto manager = std::make_unique<RecordingPatchManager>();
    RecordingPatchManager* seen = manager.get();
    rig.root.SetContainerPatchManager(std::move(manager));
    // Two modules with two host-connected pins each make 4 parameters. They arrive in the order
    // the modules were set up: records 0 and 1 belong to early, 2 and 3 to inner, with plug 0
    // before plug 2 in each pair.
    ASSERT_EQ(seen->made.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(seen->made[i].owner, i < 2 ? static_cast<ug_base*>(early) : inner);
        EXPECT_EQ(seen->made[i].plug, i % 2 ? 2 : 0);
        EXPECT_EQ(seen->made[i].automation, (i % 2 ? 27 : 25) << 24);
        EXPECT_EQ(seen->made[i].pinFlags, IO_HOST_CONNECT) << "the pin description outlives the wait";
    }
    // Once the manager is there, parameters are made at once.
    auto* late = new HostPins();
    nested->AddModule(late);
    // This adds two more parameters without another call to the container, taking the total from 4
    // to 6.
    SetupFromModuleInfo(late, nullptr, nested);
    EXPECT_EQ(seen->made.size(), 6u);
}

TEST(ProgramScope, ProgramChangeReachesOnlyTheModulesOfTheContainersScope) {
    GraphRig rig;
    auto* mine = rig.Add<GraphUnit>();
    // A nested container with its own scope, and one that shares the root's.
    auto* own = new ug_container();
    auto* shared = new ug_container();
    for (ug_container* nested : {own, shared}) {
        rig.root.AddModule(nested);
        nested->SetAudioMaster(&rig.master);
    }
    own->SetProgramScope(own, true);
    shared->SetProgramScope(&rig.root, false);
    EXPECT_EQ(ProgramScopeOf(mine), &rig.root);
    EXPECT_EQ(ProgramScopeOf(own), own);
    EXPECT_EQ(ProgramScopeOf(shared), &rig.root);
    // Built by hand, because the rig's Add puts modules into the root only.
    auto* inner = new GraphUnit();
    shared->AddModule(inner);
    inner->CreatePlugsFromPinList();
    inner->OnPlugsCreated();
    EXPECT_EQ(ProgramScopeOf(inner), &rig.root);
    auto* other = new GraphUnit();
    own->AddModule(other);
    other->CreatePlugsFromPinList();
    other->OnPlugsCreated();
    EXPECT_EQ(ProgramScopeOf(other), own);

    rig.Prepare();
    rig.master.AttachRootContainer(&rig.root);
    // The first block moves the clock to 32, so the changes due at 40 fall inside the next block,
    // which covers 32 to 63.
    rig.master.ProcessBlock(32);
    // The two scopes get different programs at the same time, 5 and 9, so a change that crossed
    // into the wrong scope would show as a wrong number or a second entry.
    rig.root.AddEvent(rig.master.MakeEvent(40, UET_PROG_CHANGE, 5));
    own->AddEvent(rig.master.MakeEvent(40, UET_PROG_CHANGE, 9));
    rig.master.ProcessBlock(32);
    // One entry each also means that the shared container does not deliver its scope's change
    // twice.
    ASSERT_EQ(mine->programs.size(), 1u);
    ASSERT_EQ(inner->programs.size(), 1u) << "a nested run-time container passes its scope's change on";
    ASSERT_EQ(other->programs.size(), 1u);
    EXPECT_EQ(mine->programs[0].second, 5);
    EXPECT_EQ(inner->programs[0].second, 5);
    EXPECT_EQ(other->programs[0].second, 9);
}

} // namespace
