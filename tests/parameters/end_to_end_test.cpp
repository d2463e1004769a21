// A parameter on both sides of a running engine: the GUI twin builds its DSP
// twin, a host value queued in the automation ring from another thread
// reaches the module pin at the next block start and comes back to the GUI
// twin as "ppc"; a GUI edit reaches the pin through the GUI-to-DSP queue.
#include <thread>

#include <gtest/gtest.h>

#include "core/cug.h"
#include "dsp_fixtures.h"
#include "parameters/container_patch_link.h"

namespace {

// The shell's host parameter record, reduced to what the engine asks of it:
// a cached value handed to the DSP twin with the GUI twin's handle.
class TestHostRecord : public HostAutomationRecord {
public:
    explicit TestHostRecord(int32_t handle) : handle_(handle) {}
    void ApplyQueued(WbAudioMaster& master) override {
        if (auto* p = dynamic_cast<dsp_patch_parameter_base*>(master.FindObjectByHandle(handle_)))
            p->SetNormalised(value.load());
    }
    std::atomic<float> value{0.0f};

private:
    int32_t handle_;
};

// Delivers DSP-to-GUI messages to the GUI twins by handle.
struct GuiReceiver : interThreadQueUser {
    CPatchManager* manager;
    std::vector<int32_t> ids;
    bool OnQueueMessage(int32_t handle, int32_t id, my_input_stream& stream) override {
        ids.push_back(id);
        PatchParameter_base* p = manager->GetParameterByHandle(handle);
        if (p == nullptr)
            return false;
        p->OnDspMsg(id, stream);
        return true;
    }
};

// Lets the GUI-side host see the engine's GUI-to-DSP queue.
struct EngineHost : FakePatchHost {
    WbAudioMaster* master = nullptr;
    interThreadQue* GetDspQueue() override { return master ? &master->GuiToDspQueue() : nullptr; }
};

} // namespace

TEST(ParameterEndToEnd, HostValueReachesThePinAndComesBackAsPpc) {
    DspFixture dsp;
    EngineHost host;
    host.master = dsp.master.get();
    CPatchManager manager;
    manager.SetHost(&host);
    RecordingWatcher watcher;
    manager.AddWatcher(&watcher);
    CUG owner;
    owner.SetHandle(555);

    ModuleParameterInfo info;
    info.id = 1;
    info.datatype = 6;
    info.defaultText = u"1";
    info.name = u"Cutoff";
    auto* gui = dynamic_cast<PatchParameterFloat*>(manager.CreateParameterFromInfo(&owner, info));
    ASSERT_NE(gui, nullptr);
    gui->SetHostIndex(0);
    gui->AddConnection(dsp.probe->GetPlug(0));

    // Engine build: the DSP manager and the twin, filled from the GUI side.
    std::unique_ptr<dsp_patch_manager> built = manager.CreateDspPatchManager(dsp.container.get(), &dsp.link);
    ASSERT_EQ(built->Parameters().size(), 1u);
    auto* twin = dynamic_cast<DspFloat*>(built->Parameters()[0]);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->GetHandle(), gui->GetHandle());
    EXPECT_EQ(twin->GetOwnerHandle(), 555);
    EXPECT_EQ(dsp.master->FindObjectByHandle(gui->GetHandle()), twin);
    ASSERT_EQ(twin->DrivenPlugs().size(), 1u);
    EXPECT_EQ(twin->DrivenPlugs()[0]->GetOwner(), dsp.setter) << "a setter plug drives the input";
    EXPECT_FLOAT_EQ(twin->GetValue(), 1.0f);

    dsp.master->AttachRootContainer(dsp.container.get());
    built->SendInitialValues();
    dsp.master->SetRunning(true);
    dsp.master->ProcessBlock(64);
    ASSERT_FALSE(dsp.probe->received.empty());
    EXPECT_FLOAT_EQ(dsp.probe->value, 1.0f) << "the initial value";
    dsp.probe->received.clear();

    // The host sets the parameter from another thread while no block runs.
    TestHostRecord record(gui->GetHandle());
    std::thread hostThread([&] {
        record.value.store(0.25f);
        record.RequestApply(*dsp.master);
    });
    hostThread.join();
    EXPECT_TRUE(dsp.probe->received.empty()) << "nothing before the next block";

    dsp.master->ProcessBlock(64);
    ASSERT_EQ(dsp.probe->received.size(), 1u);
    EXPECT_EQ(dsp.probe->received[0].time, 64u) << "at the block start";
    EXPECT_FLOAT_EQ(dsp.probe->received[0].value, 2.5f);
    dsp.master->ServiceQueues(); // the reports write when the queue service runs

    host.automations.clear();
    struct FromDspWatcher : IPluginGui {
        PatchParameter_base* p = nullptr;
        std::vector<bool> fromDsp;
        void OnParameterFieldChanged(int32_t, int32_t field, int32_t, const void*, int32_t) override {
            if (field == kFieldValue)
                fromDsp.push_back(p->IsFromDsp());
        }
    } flags;
    flags.p = gui;
    manager.AddWatcher(&flags);
    GuiReceiver receiver;
    receiver.manager = &manager;
    dsp.app.dspToGui.DispatchQueueMessages(receiver);
    EXPECT_EQ(receiver.ids, std::vector<int32_t>{FourCharCode("ppc")}) << "one report, as \"ppc\"";
    EXPECT_FLOAT_EQ(gui->GetValue(), 2.5f);
    ASSERT_EQ(flags.fromDsp.size(), 1u);
    EXPECT_TRUE(flags.fromDsp[0]) << "a host change comes back flagged, so it is not reported to the host";
    EXPECT_EQ(dsp.master->GuiToDspQueue().ReadableCount(), 0) << "not sent back to the DSP side";
    ASSERT_FALSE(host.automations.empty());
    EXPECT_TRUE(host.automations.back().fromDsp) << "the shell can tell it must not report it to the host";

    // A panel edit on the GUI side reaches the pin through the queue.
    dsp.probe->received.clear();
    gui->SetNormalised(0.8f);
    dsp.master->RequestQueueService(); // as the host call or idle step lets go
    dsp.master->ProcessBlock(64);
    ASSERT_EQ(dsp.probe->received.size(), 1u);
    EXPECT_FLOAT_EQ(dsp.probe->received[0].value, 8.0f);
    manager.RemoveWatcher(&flags);
    built.reset();
}

TEST(ParameterEndToEnd, ContainerLinkCarriesMessagesBothWays) {
    DspFixture dsp;
    EnsureParameterClasses();
    FakePatchHost host;
    CPatchManager manager;
    manager.SetHost(&host);
    ModuleParameterInfo info;
    info.id = 1;
    info.datatype = 8;
    info.defaultText = u"3";
    CUG owner;
    owner.SetHandle(556);
    manager.CreateParameterFromInfo(&owner, info);
    manager.SetProgram(2);
    manager.SetMidiChannel(4);

    std::vector<int32_t> pluginPrograms;
    ContainerPatchLink* link =
        AttachDspPatchManager(manager, dsp.container.get(), [&](int32_t p) { pluginPrograms.push_back(p); });
    ASSERT_NE(link, nullptr);
    dsp_patch_manager* built = dsp.container->GetDspPatchManager();
    ASSERT_EQ(built, link->GetManager());
    EXPECT_EQ(built->Parameters().size(), 1u);
    EXPECT_EQ(built->GetCurrentProgram(), 2);
    EXPECT_EQ(link->GetMidiChannel(), 4);
    EXPECT_EQ(link->GetAudioMaster(), dsp.master.get());

    dsp.container->SetHandle(9);
    DeliverToDsp(*dsp.container, FourCharCode("setp"), Bytes().I32(6).data);
    EXPECT_EQ(built->GetCurrentProgram(), 6) << "the container passes \"setp\" to its manager";
    DeliverToDsp(*dsp.container, FourCharCode("mono"), Bytes().I32(1).data);
    EXPECT_EQ(built->GetVoiceAllocationMode(), 1);

    built->SetProgramFromHost(8);
    EXPECT_EQ(pluginPrograms, std::vector<int32_t>{8});
    EXPECT_EQ(built->GetCurrentProgram(), 8);
    EXPECT_FALSE(link->SendParameterAsMidi(dsp.container.get(), 0.5f, -1, CString(), false))
        << "a container without \"MIDI Automator Output\"";

    // A plug of a module the engine made gets a DSP-only parameter, filed
    // under its controller (this container has no setter to drive pins with).
    ModuleParameterInfo voiceActive;
    voiceActive.datatype = 6;
    voiceActive.flags = 2;
    voiceActive.automation = 25 << 24;
    link->CreatePinParameter(voiceActive, nullptr, dsp.probe->GetPlug(0));
    ASSERT_EQ(built->Parameters().size(), 2u);
    EXPECT_EQ(built->Parameters()[1]->GetControllerId(), 25 << 24);
}

// A host-connected pin met while the engine is built: its host-control
// parameter is made once and its DSP twin drives the plug it was given.
TEST(ParameterEndToEnd, HostControlParameterDrivesThePlugItWasGiven) {
    DspFixture dsp;
    EngineHost host;
    host.master = dsp.master.get();
    CPatchManager manager;
    manager.SetHost(&host);
    PatchManagerLink& link = manager;
    link.CreateHostControlParameter(u"Bender", 1);
    link.ConnectHostControlPlug(u"Bender", dsp.probe->GetPlug(0));
    PatchParameter_base* bender = manager.FindOrCreateHostControlParameter(u"Bender", false);
    ASSERT_NE(bender, nullptr);

    std::unique_ptr<dsp_patch_manager> built = manager.CreateDspPatchManager(dsp.container.get(), &dsp.link);
    ASSERT_EQ(built->Parameters().size(), 1u) << "one parameter per host-control name";
    dsp_patch_parameter_base* twin = built->Parameters()[0];
    EXPECT_EQ(twin->GetHandle(), bender->GetHandle());
    ASSERT_EQ(twin->DrivenPlugs().size(), 1u);
    EXPECT_EQ(twin->DrivenPlugs()[0]->GetOwner(), dsp.setter);
    bool wired = false;
    for (connector* c : dsp.probe->GetPlug(0)->connectors)
        wired = wired || c->from == twin->DrivenPlugs()[0];
    EXPECT_TRUE(wired) << "the setter plug feeds the probe's input";
    built.reset();
}
