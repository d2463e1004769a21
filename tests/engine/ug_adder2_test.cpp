// The float adder's summing loop: each output sample is its inputs added in
// input order, then the constant of the static inputs when it is not 0, bit
// for bit as a running sum gives it, whatever the stretch of the sub-block,
// in the process functions of every vector width and in the batched forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/lanes.h"
#include "engine/ug_adder2.h"
#include "tests/engine/lane_checks.h"

namespace {

class AdderUnderTest : public ug_adder2 {
public:
    void Feed(const std::vector<float*>& streaming, float constant, float* out) {
        inputs_ = streaming;
        lastStreaming_ = static_cast<int32_t>(streaming.size()) - 1;
        constantSum_ = constant;
        out_ = out;
    }
};

// One way to run the sum: the process functions on one adder, the batched
// forms on two adders (their clones' lanes) that write separate outputs.
struct SumForm {
    const char* name;
    int width; // the lane width the CPU must have
    int adders;
    void (*run)(AdderUnderTest* const* adders, int offset, int count);
};
const SumForm kSumForms[] = {
    {"Sum", 4, 1, [](AdderUnderTest* const* a, int offset, int count) { a[0]->Sum(offset, count); }},
    {"SumWide", 8, 1, [](AdderUnderTest* const* a, int offset, int count) { a[0]->SumWide(offset, count); }},
    {"batched, 4 lanes", 4, 2,
     [](AdderUnderTest* const* a, int offset, int count) {
         ug_base* lanes[] = {a[0], a[1]};
         ug_adder2::kSumLanes(lanes, 2, 4, offset, count);
     }},
    {"batched, 8 lanes", 8, 2,
     [](AdderUnderTest* const* a, int offset, int count) {
         ug_base* lanes[] = {a[0], a[1]};
         ug_adder2::kSumLanes(lanes, 2, 8, offset, count);
     }},
    {"batched, 16 lanes", 16, 2,
     [](AdderUnderTest* const* a, int offset, int count) {
         ug_base* lanes[] = {a[0], a[1]};
         ug_adder2::kSumLanes(lanes, 2, 16, offset, count);
     }},
};

TEST(FloatAdder, SumAddsEachSamplesInputsInOrder) {
    constexpr int kBuffer = 128;
    struct Stretch {
        int offset, count;
    };
    const Stretch stretches[] = {{0, 1}, {0, 16}, {3, 17}, {5, 33}, {0, 96}, {40, 88}, {127, 1}};
    uint32_t seed = 1;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // Magnitudes from 1e-6 to 1e3, so that the order of the additions shows.
        const float mantissa = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        return std::ldexp(mantissa, static_cast<int>(seed % 31) - 20);
    };
    for (int inputs : {1, 2, 5, 64}) {
        std::vector<std::vector<float>> buffers(static_cast<size_t>(inputs), std::vector<float>(kBuffer));
        for (auto& b : buffers)
            for (float& v : b)
                v = next();
        std::vector<float*> streaming;
        for (auto& b : buffers)
            streaming.push_back(b.data());
        for (float constant : {0.0f, 0.3f}) {
            std::vector<float> want(kBuffer);
            for (size_t i = 0; i < want.size(); ++i) {
                float sum = buffers[0][i];
                for (int k = 1; k < inputs; ++k)
                    sum += buffers[static_cast<size_t>(k)][i];
                if (constant != 0.0f)
                    sum += constant;
                want[i] = sum;
            }
            for (const Stretch& s : stretches) {
                for (const SumForm& form : kSumForms) {
                    if (form.width > CpuLaneWidth())
                        continue;
                    SCOPED_TRACE(::testing::Message() << form.name << ", " << inputs << " inputs, constant " << constant
                                                      << ", offset " << s.offset << ", count " << s.count);
                    std::vector<std::vector<float>> outs(static_cast<size_t>(form.adders),
                                                         std::vector<float>(kBuffer, -7.0f));
                    AdderUnderTest adders[2];
                    AdderUnderTest* running[2] = {&adders[0], &adders[1]};
                    for (int a = 0; a < form.adders; ++a)
                        adders[a].Feed(streaming, constant, outs[static_cast<size_t>(a)].data());
                    form.run(running, s.offset, s.count);
                    for (const std::vector<float>& out : outs)
                        ASSERT_TRUE(StretchWritten(out.data(), want.data(), kBuffer, s.offset, s.count, -7.0f));
                }
            }
        }
    }
}
} // namespace
