// Checks for process functions and their batched forms that write one
// stretch of a sub-block: each output filled beforehand, then compared byte
// for byte with what it should hold.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

// What an output that was all `fill` holds after a run over offset..
// offset+count: `want`'s bytes inside the stretch and still `fill` in the
// rest of its `size` samples (all of them for count 0: a lane the batched
// form was not given). `want` is read inside the stretch only.
inline ::testing::AssertionResult StretchWritten(const float* out, const float* want, int size, int offset, int count,
                                                 float fill) {
    for (int i = 0; i < size; ++i) {
        const bool inside = i >= offset && i < offset + count;
        const float expected = inside ? want[i] : fill;
        if (std::bit_cast<uint32_t>(out[i]) != std::bit_cast<uint32_t>(expected))
            return ::testing::AssertionFailure() << "sample " << i << (inside ? "" : " (outside the stretch)") << ": "
                                                 << out[i] << ", want " << expected;
    }
    return ::testing::AssertionSuccess();
}
