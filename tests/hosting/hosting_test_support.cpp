/*
 * Copies fixture libraries into a temporary folder of this process, enters them in the module
 * registry and reaches into them to read what they log. Place gives the path that
 * RegisterModuleFile and FixtureRecord then take. InstallHosting sets up the process-wide hosting
 * state behind these steps. The remaining two functions work on a ModuleBench: one writes a raw
 * message into its GUI-to-DSP queue, the other runs the shared sleep check.
 */
#include "tests/hosting/hosting_test_support.h"

#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "catalogue/interface_object.h"
#include "catalogue/module_info.h"
#include "core/cplug4.h"
#include "types/conversions.h"
#include "core/cug.h"
#include "core/document_model.h"
#include "core/plug_decorators.h"
#include "core/simple_modules.h"
#include "hosting/cplugin2.h"
#include "hosting/module_info3.h"
#include "core/plug_description_self_contained.h"
#include "hosting/ug_plugin.h"
#include "hosting/ui_plugin3.h"
#include "engine/my_msg_que_stream.h"
#include "engine/ug_base.h"
#include "platform/classlib/cobject.h"
#include "testing/module_bench.h"
#include "testing/thread_roles.h"

namespace fs = std::filesystem;

namespace hosting_test {

namespace {
// Removes the folder when the process ends.
struct FolderOwner {
    fs::path path;
    ~FolderOwner() {
        std::error_code error;
        // The overload with an error code keeps a failed removal from throwing out of a
        // destructor.
        fs::remove_all(path, error);
    }
};
} // namespace

fs::path Folder() {
    // The process id keeps test programs running side by side out of each other's copies.
    static FolderOwner owner{fs::temp_directory_path() / ("wb_hosting_" + std::to_string(::getpid()))};
    fs::create_directories(owner.path);
    return owner.path;
}

CString Place(const char* fixture, const std::string& name) {
    const fs::path target = Folder() / name;
    // A second call with the same name keeps the first copy, even for another fixture, so each
    // fixture needs a name of its own.
    if (!fs::exists(target))
        fs::copy_file(fixture, target);
    return CString::FromUtf8(target.string());
}

void InstallHosting() {
    static std::once_flag once;
    std::call_once(once, [] {
        InstallDocumentModel();
        InstallSdk2Hosting();
        InstallSdk3GuiHosting();
        for (const CRuntimeClass* record :
             {RUNTIME_CLASS(InterfaceObject), RUNTIME_CLASS(Module_Info), RUNTIME_CLASS(CUG), RUNTIME_CLASS(CPlugin),
              RUNTIME_CLASS(CPlug4), RUNTIME_CLASS(Plug_decorator_default), RUNTIME_CLASS(Plug_decorator_sdk2),
              RUNTIME_CLASS(PlugDescriptionSelfContained), RUNTIME_CLASS(CPlugSdk2Dynamic), RUNTIME_CLASS(Module_Info3),
              RUNTIME_CLASS(CPlugin2)})
            CRuntimeClass::Register(record);
    });
}

void RegisterModuleFile(const CString& path) {
    // Without a slash the search gives -1, so Mid starts at 0 and the whole path serves as the
    // name.
    const int slash = path.ReverseFind(u'/');
    ModuleRegistry::Instance().RegisterPluginFile(CString(), path.Mid(slash + 1), path);
}

FixtureRecord::FixtureRecord(const CString& path) {
    if (library_.Open(path.ToUtf8())) {
        if (auto get = reinterpret_cast<FixtureLogFunction>(library_.Symbol("fixture_log")))
            log_ = get();
    }
    // Catches a library that does not open, one without the symbol and one whose function returns
    // null.
    if (!log_)
        throw std::runtime_error("fixture library without its record: " + path.ToUtf8());
}

// Zeroes the switches a test sets as well as the counts, so set them after clearing.
void FixtureRecord::Clear() { std::memset(log_, 0, sizeof *log_); }

void SendSdkToDsp(ModuleBench& bench, const ug_base& module, int32_t sizeField, int32_t value, int32_t countField,
                  std::string_view bytes) {
    my_msg_que_output_stream stream(bench.Master().GuiToDspQueue(), module.GetHandle(), FourCharCode("sdk"));
    stream << sizeField << value << countField;
    if (!bytes.empty())
        stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.Send();
}

void ExpectSleepKeepsQueuedEvent(ModuleBench& bench, ug_base& module, int midiIn, int midiOut) {
    bench.Run(64, 64);
    const std::vector<uint8_t> note = {0x90, 60, 100};
    constexpr uint32_t kAt = 200;
    // The first run ends at sample 64 and the next covers 64 to 383, so the note at 200 waits
    // through several sub-blocks.
    OnAudioThread([&] { module.PostPinData(kAt, midiIn, DT_MIDI, note.data(), 3); });
    bench.Run(320, 64);
    const auto midi = bench.Midi(midiOut);
    ASSERT_EQ(midi.size(), 1u);
    EXPECT_EQ(midi[0].first, kAt);
    EXPECT_EQ(midi[0].second, note);
    EXPECT_TRUE(bench.IsAsleep());
    EXPECT_FALSE(module.HasEvents());
}

} // namespace hosting_test
