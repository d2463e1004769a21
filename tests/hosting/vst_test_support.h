// Shared set-up of the hosted VST plug-in tests: the fixture plug-in's record
// of what it saw, the "VST Plugin" module type, and a document module that
// loads a fixture from the plug-in data folder the way a project does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "catalogue/module_info.h"
#include "catalogue/interface_object.h"
#include "hosting/ctl_vst_plugin.h"
#include "hosting/ug_vst_plugin.h"
#include "platform/classlib/cstring.h"
#include "platform/win/dynamic_library.h"
#include "tests/hosting/fixtures/vst_fixture_state.h"

namespace vst_test {

using ::VstFixtureState;

// A copy of a fixture library in the tests' folder under a name of its own
// (each copy is a separate plug-in with its own globals); its full path.
CString PlaceFixture(const char* fixture, const std::string& name);
// The full path of a file in the tests' folder.
CString FolderPath(const std::string& name);

// The record of a loaded fixture copy (the library stays open while it lives).
class FixtureState {
public:
    explicit FixtureState(const CString& path);
    VstFixtureState* operator->() const { return state_; }

private:
    DynamicLibrary library_;
    VstFixtureState* state_ = nullptr;
};

// The "VST Plugin" module type as the built-in list registers it.
Module_Info& VstPluginType();

// The document module with a test hook for its DSP object.
class TestVstModule : public Ctl_VST_Plugin {
public:
    TestVstModule() : Ctl_VST_Plugin(&VstPluginType()) {}
    ~TestVstModule() override { ReleaseDspObject(); }
    void AttachDsp(ug_base* dsp) { dsp_ = dsp; }
};

// The module with the audio plugs the document module makes for the
// plug-in's channels, in the place the engine gives them.
// DSP plugs in order: "MIDI In", "Channel", "MIDI Out", the inputs, the
// outputs, "ProcessReplacing Fix", "Data Alignment Fix", "MIDI Automation",
// "Controls On Panel".
class BenchVst : public ug_vst_plugin {
public:
    BenchVst(int inputs, int outputs) : inputs_(inputs), outputs_(outputs) {}
    ug_base* Create() override { return new BenchVst(inputs_, outputs_); }
    void ListPins(PlugDescriptionList& list) override {
        PlugDescriptionList own;
        ug_vst_plugin::ListPins(own);
        for (InterfaceObject* d : own) {
            if (!(d->Flags() & IO_CONTAINER_IO)) {
                list.push_back(d);
                continue;
            }
            const bool input = d->GetDirection() == 0;
            for (int i = 0; i < (input ? inputs_ : outputs_); ++i)
                list.push_back(new InterfaceObject(nullptr, PinValueType::SampleBlockPointer,
                                                   input ? u"Signal in" : u"Signal Out", input ? 0 : 1, DT_AUDIO,
                                                   input ? u"0" : u"", u"", input ? 0x1 : 0));
            delete d;
        }
    }

private:
    int inputs_;
    int outputs_;
};

// A document module that loaded the fixture copy `name` (placed first) by
// its full path, with its plugs shaped.
std::unique_ptr<TestVstModule> LoadedModule(const char* fixture, const std::string& name);

} // namespace vst_test
