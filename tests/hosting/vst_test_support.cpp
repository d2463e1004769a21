/*
 * Puts a copy of a fixture library in the tests' folder and hands tests either a document module
 * that loaded it or the record the library exports. The path PlaceFixture returns is what ties the
 * two together.
 */
#include "tests/hosting/vst_test_support.h"

#include <filesystem>
#include <stdexcept>

#include "tests/hosting/hosting_test_support.h"
#include "hosting/ug_vst_plugin.h"

namespace fs = std::filesystem;

namespace vst_test {

namespace {
CUG* NewVstDocument(Module_Info* type) { return new Ctl_VST_Plugin(type); }
ug_base* NewVstDsp() { return new ug_vst_plugin(); }
} // namespace

CString FolderPath(const std::string& name) { return CString::FromUtf8((hosting_test::Folder() / name).string()); }

CString PlaceFixture(const char* fixture, const std::string& name) {
    const fs::path target = hosting_test::Folder() / name;
    // A copy left by an earlier run is replaced; without this option copy_file would throw on it.
    fs::copy_file(fixture, target, fs::copy_options::overwrite_existing);
    return CString::FromUtf8(target.string());
}

FixtureState::FixtureState(const CString& path) {
    if (library_.Open(path.ToUtf8())) {
        using Get = VstFixtureState* (*)();
        if (auto get = reinterpret_cast<Get>(library_.Symbol("vst_fixture_state")))
            state_ = get();
    }
    // Covers a library that does not open, a missing symbol and a null record, so operator-> on a
    // constructed object has a record to return.
    if (!state_)
        throw std::runtime_error("fixture without its record: " + path.ToUtf8());
}

Module_Info& VstPluginType() {
    // Made on the first call and not deleted, so the reference stays valid until the process ends.
    static Module_Info* type = new Module_Info("VST Plugin", 440, 32829, NewVstDocument, NewVstDsp, 0x188);
    return *type;
}

std::unique_ptr<TestVstModule> LoadedModule(const char* fixture, const std::string& name) {
    auto module = std::make_unique<TestVstModule>();
    module->LoadPluginFile(PlaceFixture(fixture, name));
    module->Init(false);
    return module;
}

} // namespace vst_test
