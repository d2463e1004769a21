// A small engine for the DSP-side parameter tests: a master with a test
// application, a flat container, a probe module whose input pins record the
// values they receive, a source module that feeds the probe, a setter module
// for parameters that drive inputs, and a container link that records what
// the DSP patch manager asks of its container.
#pragma once

#include <memory>
#include <vector>

#include "catalogue/interface_object.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "engine/wb_audio_master.h"
#include "parameters/dsp_patch_manager.h"
#include "parameters/dsp_patch_parameter.h"
#include "parameter_fixtures.h"

class ProbeModule : public ug_base {
public:
    ug_base* Create() override { return new ProbeModule(); }
    void ListPins(PlugDescriptionList& list) override {
        list.push_back(new InterfaceObject(&value, PinValueType::Float, u"Value", 0, DT_FLOAT, u"0", u"", 0));
        list.push_back(new InterfaceObject(&text, PinValueType::Text, u"Text", 0, DT_TEXT, u"", u"", 0));
    }
    void HandleEvent(WirebloomEvent* e) override {
        ug_base::HandleEvent(e);
        if (e->eventType == UET_EVENT_SETPIN && e->parm1 == 0)
            received.push_back({e->timeStamp, value});
    }
    struct Received {
        timestamp_t time;
        float value;
    };
    float value = -1.0f;
    CString text;
    std::vector<Received> received;
};

// Feeds the probe: one float output, one text output.
class SourceModule : public ug_base {
public:
    ug_base* Create() override { return new SourceModule(); }
    void ListPins(PlugDescriptionList& list) override {
        list.push_back(new InterfaceObject(&out, PinValueType::Float, u"Out", 1, DT_FLOAT, u"0", u"", 0));
        list.push_back(new InterfaceObject(&text, PinValueType::Text, u"Text", 1, DT_TEXT, u"", u"", 0));
    }
    float out = 0.0f;
    CString text;
};

// Stands in for "WB Patch Parameter Setter": plugs are added to it.
class SetterModule : public ug_base {
public:
    ug_base* Create() override { return new SetterModule(); }
};

class FakeContainerLink : public DspPatchContainerLink {
public:
    WbAudioMaster* GetAudioMaster() override { return master; }
    int32_t GetContainerHandle() override { return 4321; }
    ug_base* GetPatchParameterSetter(ug_container*) override { return setter; }
    void WatchParameter(ug_container*, dsp_patch_parameter_base* p) override { watched.push_back(p); }
    bool NoteOn(ug_container*, timestamp_t, int32_t key, float, int32_t) override {
        notesOn.push_back(key);
        return voicesAvailable;
    }
    void ReleaseKey(ug_container*, timestamp_t, int32_t key, int32_t) override { released.push_back(key); }
    void ForwardToVoiceOfKey(ug_container*, timestamp_t, int32_t key, int32_t, int32_t pin, const void* bytes,
                             int32_t size) override {
        Forward f{key, pin, {}};
        if (bytes && size > 0)
            f.bytes.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
        forwarded.push_back(f);
    }
    void SendProgramChangeToVoices(int16_t program) override { voicePrograms.push_back(program); }
    bool SendParameterAsMidi(ug_container*, float, int32_t, const CString&, bool) override {
        ++midiSends;
        return true;
    }
    void SendProgramChangeAsMidi(int32_t program) override { midiPrograms.push_back(program); }
    void SetPluginProgram(int32_t program) override { pluginProgram = program; }

    struct Forward {
        int32_t key;
        int32_t pin;
        std::vector<uint8_t> bytes;
    };
    WbAudioMaster* master = nullptr;
    ug_base* setter = nullptr;
    bool voicesAvailable = true;
    std::vector<dsp_patch_parameter_base*> watched;
    std::vector<int32_t> notesOn, released;
    std::vector<Forward> forwarded;
    std::vector<int16_t> voicePrograms;
    std::vector<int32_t> midiPrograms;
    int midiSends = 0;
    int32_t pluginProgram = -1;
};

struct DspFixture {
    DspFixture() {
        EnsureParameterClasses();
        master = std::make_unique<WbAudioMaster>(&app);
        master->SetSubBlockSize(32);
        container = std::make_unique<ug_container>();
        container->SetAudioMaster(master.get());
        link.master = master.get();
        source = Add(new SourceModule(), 2);
        probe = Add(new ProbeModule(), 1);
        setter = Add(new SetterModule(), 3);
        link.setter = setter;
        ug_base::ConnectPlugs(source->GetPlug(0), probe->GetPlug(0));
        ug_base::ConnectPlugs(source->GetPlug(1), probe->GetPlug(1));
        manager = std::make_unique<dsp_patch_manager>(container.get(), &link);
    }
    ~DspFixture() {
        manager.reset();
        container.reset();
        master.reset();
    }
    template <typename M>
    M* Add(M* module, int32_t sortOrder) {
        module->SetSortOrder(sortOrder);
        container->AddModule(module);
        // Document modules have handles of 0 and above.
        master->RegisterObject(module, nextHandle++);
        module->CreatePlugsFromPinList();
        module->OnPlugsCreated();
        return module;
    }
    // A DSP twin as a GUI twin would fill it: owner the probe, bound to the
    // probe's input pin 0 (so the source output drives it).
    template <typename P>
    P* Mirror(int32_t id, int32_t handle, int32_t programs = 128, int32_t voices = 1) {
        auto* p = dynamic_cast<P*>(manager->CreateMirror(id));
        p->SetHandle(handle);
        p->SetPolyphonic(voices > 1);
        p->AllocateStores(programs, voices);
        p->SetAllFromText(u"0");
        p->SetControllerId(-1);
        p->SetOwnerHandle(probe->GetHandle());
        p->BindOwnerPlug(0);
        return p;
    }
    void Open() {
        master->AttachRootContainer(container.get());
        manager->SendInitialValues();
        master->SetRunning(true);
    }
    // The messages the DSP side wrote to the GUI side since the last call
    // (waiting reports write first, as the queue service does).
    std::vector<CapturedMessage> Reports() {
        app.dspToGui.PumpQueueClients();
        return app.TakeMessages();
    }

    TestDspApplication app;
    std::unique_ptr<WbAudioMaster> master;
    std::unique_ptr<ug_container> container;
    FakeContainerLink link;
    std::unique_ptr<dsp_patch_manager> manager;
    SourceModule* source = nullptr;
    ProbeModule* probe = nullptr;
    SetterModule* setter = nullptr;
    int32_t nextHandle = 1000;
};

using DspFloat = dsp_patch_parameter<float, MetaData_ranged<float>>;
using DspInt = dsp_patch_parameter<int, MetaData_ranged<int>>;
using DspBool = dsp_patch_parameter<bool, MetaData_none>;
using DspText = dsp_patch_parameter<CString, MetaData_filename>;
using DspEnum = dsp_patch_parameter<int, MetaData_enum>;
