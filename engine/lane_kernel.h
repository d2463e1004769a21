// One sample kernel, every form a module runs it in: for a module without
// state from one sample to the next (a curve, a gain, a sum), whose every
// output sample depends on the same sample of its inputs alone.
//
// The module writes the kernel once, as a class made from the module at the
// start of each stretch (it copies the buffer pointers and values it reads,
// so that they stay in registers while the outputs are written) with one
// function template over the lane type (engine/lane_samples.h: a float, or a
// lane vector of consecutive samples side by side):
//
//   struct Curve {
//       explicit Curve(const ug_soft_clip& m) : in(m.in_), out(m.out_) {}
//       // kLanes<T> samples from `at` on.
//       template <typename T>
//       [[gnu::always_inline]] void Samples(int at) const noexcept {
//           const T x = LoadLanes<T>(in + at);
//           StoreLanes(out + at, x * (27.0f + x * x) / (27.0f + 9.0f * x * x));
//       }
//       const float* in;
//       float* out;
//   };
//   using CurveKernel = LaneKernel<ug_soft_clip, Curve>;
//   void ug_soft_clip::Process(int offset, int count) noexcept { CurveKernel::Run1(*this, offset, count); }
//   ...
//   SetProcessFunction(&ug_soft_clip::Process, &CurveKernel::Lanes);
//
// Run1 runs one module's stretch in single floats, Run4, Run8 and Run16 in
// vectors of 4, 8 (AVX2) and 16 (AVX-512) samples with single floats for the
// rest; Lanes is the batched form (a lane_func_ptr) that runs each clone's
// stretch in turn in vectors of the engine's width, or of `kWidest` where
// the kernel names a narrower one (a kernel whose vectors of sixteen cost
// more than two of eight). Every form computes every sample with the same
// operations in the same order, so their outputs are the same bytes (the
// module's source is built with -ffp-contract=off, as every source with lane
// code is: engine/lanes.h). A kernel that keeps several independent chains
// in flight (a sum over a list of inputs) also takes `N`, the vectors it
// computes side by side, and names how many the stretch gives it at once in
// `kSideBySide`:
//
//   static constexpr int kSideBySide = 4;
//   template <typename T, int N = 1> void Samples(int at) const noexcept;
#pragma once

#include <type_traits>

#include "engine/lane_samples.h"
#include "engine/lanes.h"
#include "engine/ug_base.h"

template <class Module, class Kernel>
class LaneKernel {
public:
    // One module's samples offset..offset+count.
    static void Run1(Module& m, int offset, int count) noexcept { Stretch<float>(m, offset, count); }
    static void Run4(Module& m, int offset, int count) noexcept { Stretch<LaneFloat<4>>(m, offset, count); }
    // Only where the CPU has AVX2, and AVX-512 for Run16.
    LANES_AVX2 static void Run8(Module& m, int offset, int count) noexcept { Stretch<LaneFloat<8>>(m, offset, count); }
    LANES_AVX512 static void Run16(Module& m, int offset, int count) noexcept {
        Stretch<LaneFloat<16>>(m, offset, count);
    }

    // The batched form: every clone's stretch in lane order, in vectors of
    // the engine's width (which the CPU has).
    static void Lanes(ug_base* const* lanes, int laneCount, int width, int offset, int count) noexcept {
        if (width > Widest())
            width = Widest();
        if (width >= 16)
            Lanes16(lanes, laneCount, offset, count);
        else if (width >= 8)
            Lanes8(lanes, laneCount, offset, count);
        else
            Lanes4(lanes, laneCount, offset, count);
    }

private:
    static constexpr int Widest() {
        if constexpr (requires { Kernel::kWidest; })
            return Kernel::kWidest;
        else
            return kMaxLanes;
    }
    static constexpr int SideBySide() {
        if constexpr (requires { Kernel::kSideBySide; })
            return Kernel::kSideBySide;
        else
            return 1;
    }

    // The spans that come most often (the sub-blocks of 32, 64 and 128
    // samples) run with a count the compiler knows, so that each lane's loop
    // has its bounds worked out once, is unrolled and has no tail.
    template <typename T>
    [[gnu::always_inline]] static void EachLane(ug_base* const* lanes, int laneCount, int offset, int count) {
        switch (count) {
        case 32: EachLaneOf<T>(lanes, laneCount, offset, std::integral_constant<int, 32>{}); break;
        case 64: EachLaneOf<T>(lanes, laneCount, offset, std::integral_constant<int, 64>{}); break;
        case 128: EachLaneOf<T>(lanes, laneCount, offset, std::integral_constant<int, 128>{}); break;
        default: EachLaneOf<T>(lanes, laneCount, offset, count); break;
        }
    }
    template <typename T, typename Count>
    [[gnu::always_inline]] static void EachLaneOf(ug_base* const* lanes, int laneCount, int offset, Count count) {
        for (int l = 0; l < laneCount; ++l)
            Stretch<T>(*static_cast<Module*>(lanes[l]), offset, count);
    }
    // Each width a function of its own, as the AVX2 and AVX-512 ones must be.
    static void Lanes4(ug_base* const* lanes, int laneCount, int offset, int count) noexcept {
        EachLane<LaneFloat<4>>(lanes, laneCount, offset, count);
    }
    LANES_AVX2 static void Lanes8(ug_base* const* lanes, int laneCount, int offset, int count) noexcept {
        EachLane<LaneFloat<8>>(lanes, laneCount, offset, count);
    }
    LANES_AVX512 static void Lanes16(ug_base* const* lanes, int laneCount, int offset, int count) noexcept {
        EachLane<LaneFloat<16>>(lanes, laneCount, offset, count);
    }

    // Vectors of T (kSideBySide at a time while they fit, then one at a
    // time), then single floats for the rest.
    // `count` is an int, or a std::integral_constant where the caller knows it.
    template <typename T, typename Count = int>
    [[gnu::always_inline]] static void Stretch(Module& m, int offset, Count count) {
        constexpr int W = kLanes<T>;
        constexpr int N = SideBySide();
        const Kernel kernel(m);
        const int n = count;
        int done = 0;
        if constexpr (W > 1) {
            // Counted loops, which compile to the tightest code.
            if constexpr (N > 1) {
                const int blocks = n / (N * W);
                for (int b = 0; b < blocks; ++b, done += N * W)
                    kernel.template Samples<T, N>(offset + done);
            }
            const int vectors = (n - done) / W;
            for (int v = 0; v < vectors; ++v, done += W)
                kernel.template Samples<T>(offset + done);
        }
        for (; done < n; ++done)
            kernel.template Samples<float>(offset + done);
    }
};
