// Program (".fxp", "FxCk") and bank (".fxb", "FxBk") files of a hosted VST
// plug-in without chunks, read by the "VST Plugin" module: the "CcnK"
// headers, the plug-in id, the parameter counts against the file and the
// plug-in, every record checked before any value reaches the plug-in. The
// plug-in is the hosting tests' plain fixture (four programs of four
// parameters, id "WbFx"), loaded once by its path.
// Input: one byte (bit 0: a bank) then the file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "catalogue/module_registry.h"
#include "fuzz/fuzz_support.h"
#include "hosting/ctl_vst_plugin.h"

namespace {

Ctl_VST_Plugin& LoadedModule() {
    static Ctl_VST_Plugin* module = [] {
        auto* loaded = new Ctl_VST_Plugin(ModuleRegistry::Instance().Find(CString(u"VST Plugin")));
        if (!loaded->LoadPluginFile(CString::FromUtf8(WB_FUZZ_VST_FIXTURE)) || loaded->UsesStandardPatchFiles()) {
            std::fprintf(stderr, "fuzz_hosted_fx: the plain plug-in fixture did not load\n");
            std::abort();
        }
        loaded->Init(false);
        return loaded;
    }();
    return *module;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSetUp();
    if (size < 1)
        return 0;
    Ctl_VST_Plugin& module = LoadedModule();
    const bool bank = (data[0] & 1) != 0;
    const std::string path = WriteFuzzInputFile(data + 1, size - 1, bank ? ".fxb" : ".fxp");
    const int32_t program = module.GetCurrentProgram();
    module.ReadPatchFileOwn(!bank, CString::FromUtf8(path));
    // The current program stays the one selected before the file.
    if (module.GetCurrentProgram() != program)
        std::abort();
    std::remove(path.c_str());
    return 0;
}
