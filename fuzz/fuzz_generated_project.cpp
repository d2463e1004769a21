// Generated projects through the plug-in: the input is only a source of
// choices, from which a valid project is written (fuzz/project_generator.h),
// loaded through the plug-in's entry point, run for a few hundred blocks with
// random host traffic and closed. A crash, a sanitizer report, a hang, a leak
// or a non-finite sample at the plug-in's output is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "fuzz/project_generator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSetUp();
    FuzzChoices choices(data, size);
    const std::vector<uint8_t> project = WriteGeneratedProject(choices);
    const GeneratedRunResult result = RunGeneratedProject(project, choices, kGeneratedRunBlocks);
    if (!result.fault.empty()) {
        std::fprintf(stderr, "fuzz_generated_project: %s\n", result.fault.c_str());
        std::abort();
    }
    return 0;
}
