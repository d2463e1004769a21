/*
 * Builds parameter objects from numeric class ids. RegisterPatchParameterClasses hands one factory
 * per class to the single registry behind GetPersistanceRegistry, and CreateObject later looks the
 * id up and asks that factory for a new object. The map has no lock, so the registrations must be
 * finished before other threads look ids up.
 */
#include "parameters/persistance_registry.h"

#include "parameters/dsp_patch_parameter.h"
#include "parameters/host_control_parameters.h"
#include "parameters/patch_parameter.h"

bool PersistanceRegistry::Register(int32_t id, PersistanceRegister_base* factory) {
    // Owned before the duplicate check, so that a refused factory is deleted on return.
    std::unique_ptr<PersistanceRegister_base> owned(factory);
    if (factories_.count(id) != 0)
        return false;
    factories_.emplace(id, std::move(owned));
    return true;
}

PersistentParameter* PersistanceRegistry::CreateObject(int32_t id) const {
    auto it = factories_.find(id);
    return it == factories_.end() ? nullptr : it->second->CreateObject();
}

PersistanceRegistry& GetPersistanceRegistry() {
    // A function-local static is built on first use, so registration may run during static
    // initialisation.
    static PersistanceRegistry registry;
    return registry;
}

void RegisterPatchParameterClasses() {
    PersistanceRegistry& r = GetPersistanceRegistry();
    // The number is the id CreateObject looks up: renumbering a line makes readers of that id get
    // another class or null.
    r.Register<PatchParameter<CString, MetaData_filename>, 1>();
    r.Register<PatchParameter<int, MetaData_enum>, 0>();
    r.Register<PatchParameter<float, MetaData_ranged<float>>, 6>();
    r.Register<PatchParameter<bool, MetaData_none>, 4>();
    r.Register<PatchParameter<int, MetaData_ranged<int>>, 8>();
    r.Register<PatchParameter<MpBlob, MetaData_none>, 10>();
    r.Register<dsp_patch_parameter<CString, MetaData_filename>, 20>();
    r.Register<dsp_patch_parameter<int, MetaData_enum>, 21>();
    r.Register<dsp_patch_parameter<float, MetaData_ranged<float>>, 22>();
    r.Register<dsp_patch_parameter<bool, MetaData_none>, 23>();
    r.Register<dsp_patch_parameter<int, MetaData_ranged<int>>, 24>();
    r.Register<PatchParameter_host_Program, 25>();
    r.Register<PatchParameter_host_ProgramName, 26>();
    r.Register<PatchParameter_host_ProgramNamesList, 27>();
    r.Register<dsp_patch_parameter<MpBlob, MetaData_none>, 28>();
}
