#include "engine/ug_container.h"

#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "engine/ug_io_mod.h"
#include "engine/wb_audio_master.h"

ug_container::ug_container() = default;

ug_container::~ug_container() {
    // Connectors are deleted with the plugs of either end: cut them all first
    // so no module is left pointing into a deleted one.
    for (ug_base* m : modules_) {
        for (UPlug* p : m->Plugs()) {
            while (!p->connectors.empty())
                delete p->connectors.back();
        }
    }
    for (auto it = modules_.rbegin(); it != modules_.rend(); ++it)
        delete *it;
    modules_.clear();
}

void ug_container::AddModule(ug_base* module) {
    module->SetContainer(this);
    module->SetAudioMaster(AudioMaster());
    modules_.push_back(module);
}

int ug_container::Open() {
    AudioMaster()->AddProcessor(this);
    SetFlag(UGF_OPEN);
    // A container has nothing of its own to process: it leaves the active
    // list at its first run.
    SetProcessFunction(&ug_base::SleepWhenIdle);
    for (ug_base* m : modules_) {
        m->SetAudioMaster(AudioMaster());
        m->Open();
    }
    return 0;
}

int ug_container::Close() {
    for (auto it = modules_.rbegin(); it != modules_.rend(); ++it)
        (*it)->Close();
    return ug_base::Close();
}

void ug_container::SetupInternalModule(ug_base* module) {
    module->SetAudioMaster(AudioMaster());
    module->SetContainer(this);
    AudioMaster()->RegisterWithNewHandle(module);
    module->CreatePlugsFromPinList();
    module->OnPlugsCreated();
    AddModule(module);
}

ug_base* ug_container::GetIoModule() {
    for (ug_base* m : modules_) {
        if (m->GetFlags() & UGF_CONTAINER_IO)
            return m;
    }
    auto* io = new ug_io_mod();
    SetupInternalModule(io);
    return io;
}

ug_base* ug_container::GetPatchParameterSetter() {
    if (patchParameterSetter_ == nullptr) {
        Module_Info* type = ModuleRegistry::Instance().Find(CString(u"WB Patch Parameter Setter"));
        if (type == nullptr || type->GetDspFactory() == nullptr)
            return nullptr;
        patchParameterSetter_ = type->GetDspFactory()();
        SetupInternalModule(patchParameterSetter_);
    }
    return patchParameterSetter_;
}

void ug_container::SuspendReleasedVoice(void*, uint32_t) {}

void ug_container::DeactivateReleasedVoice(void*, uint32_t) {}
