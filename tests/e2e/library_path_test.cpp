// A host that loads the plug-in by a name relative to its current folder
// ("./demo.so"): the plug-in must still find its own file, and so its
// project, even after the host has moved to another folder.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>

#include "tests/e2e/demo_plugin.h"

namespace {

TEST(LibraryPath, APlugInLoadedByARelativeNameFindsItsProject) {
    // A copy of its own: a file the process has not loaded yet, so that the
    // loader keeps the relative name.
    const std::filesystem::path copy = ScratchPath("relative-demo.so");
    std::filesystem::copy_file(Demo().plugin, copy, std::filesystem::copy_options::overwrite_existing);
    const std::filesystem::path before = std::filesystem::current_path();

    std::filesystem::current_path(copy.parent_path());
    void* library = ::dlopen("./relative-demo.so", RTLD_NOW | RTLD_LOCAL);
    std::filesystem::current_path(before); // the host moves on before it opens the effect
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto* entry = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(::dlsym(library, "VSTPluginMain"));
    ASSERT_NE(entry, nullptr);
    {
        VstHost host;
        std::string error;
        ASSERT_TRUE(host.Open([entry](audioMasterCallback callback) { return entry(callback); }, copy.string(), kRate,
                              512, error))
            << error;
        const PluginInfo info = host.Info();
        EXPECT_EQ(info.name, "Demo Synth");
        EXPECT_EQ(info.programs, 4);
        host.Unload();
    }
    ::dlclose(library);
}

} // namespace
