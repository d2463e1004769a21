// wbslowread.so: the read throttle preloaded into a host that we did not
// build (LD_PRELOAD), for the checks by hand (scripts/ardour-export-check
// --slow-read). WB_SLOW_READ holds the rule, PATTERN:MEGABYTES_PER_SECOND:
// the reads of every file whose path holds PATTERN, all together, at most
// that many million bytes a second, for the life of the process. When the
// process ends it says on standard error how many such files it opened and
// how much it read of them.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/read_throttle/read_throttle.h"

namespace {

// Never destroyed: the host's threads may read until the process ends.
read_throttle::ReadThrottle* gThrottle = nullptr;

__attribute__((constructor)) void StartThrottle() {
    const char* text = std::getenv("WB_SLOW_READ");
    if (text == nullptr || *text == '\0')
        return;
    const std::string rule = text;
    const size_t colon = rule.rfind(':');
    char* end = nullptr;
    const double rate = colon == std::string::npos ? 0.0 : std::strtod(rule.c_str() + colon + 1, &end);
    if (colon == 0 || colon == std::string::npos || end == nullptr || *end != '\0' || !(rate > 0.0)) {
        std::fprintf(stderr, "wbslowread: WB_SLOW_READ is PATTERN:MEGABYTES_PER_SECOND, not \"%s\"\n", text);
        return;
    }
    read_throttle::ReadRule slow;
    slow.pattern = rule.substr(0, colon);
    slow.bytesPerSecond = rate * 1e6;
    gThrottle = new read_throttle::ReadThrottle(slow);
    std::fprintf(stderr, "wbslowread: the reads of files whose path holds \"%s\" at %g MB/s\n", slow.pattern.c_str(),
                 rate);
}

__attribute__((destructor)) void SayWhatWasRead() {
    if (gThrottle != nullptr)
        std::fprintf(stderr, "wbslowread: %d opens, %.1f MB read\n", gThrottle->Opens(),
                     static_cast<double>(gThrottle->BytesRead()) / 1e6);
}

} // namespace
