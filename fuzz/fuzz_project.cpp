// The project archive through the plug-in's own loader: the top-level record
// with its version gates, embedded files, settings, the container tree and
// the module list, as the plug-in reads its embedded resource. A damaged
// project must leave nothing behind and show one message.
#include <cstddef>
#include <cstdint>

#include "catalogue/module_registry.h"
#include "fuzz/fuzz_support.h"
#include "shell/cwirebloom_app.h"
#include "shell/cwirebloom_doc_vst.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSetUp();
    CWirebloomAppVST app;
    CWirebloomDocVST document(&app);
    document.LoadProjectBytes(data, size, CString(u"fuzz"));
    return 0;
}
