// Helpers for the filter tests: a sine through a filter on the module bench,
// measured against the input by correlation over whole periods.
#pragma once

#include <cmath>
#include <complex>
#include <functional>
#include <memory>

#include "testing/module_bench.h"
#include "tests/modules_sound/signal_analysis.h"

namespace filter_bench {

constexpr float kRate = 44100.0f;
// Measurement length: 4096 samples, so a frequency of rate * k / 4096 has
// exactly k periods in it.
constexpr size_t kWindow = 4096;

inline double BinHz(int k) { return double(kRate) * k / double(kWindow); }

// Runs a sine of amplitude `amplitude` at bin frequency k into `signalPin`
// after `setup` has scripted the other pins, and returns output / input at
// that frequency, measured after `settle` samples.
template <typename Module>
std::complex<double> Response(int signalPin, int outputPin, int k, const std::function<void(ModuleBench&)>& setup,
                              double amplitude = 0.1, size_t settle = 40000) {
    ModuleBench bench({kRate, 96});
    bench.Create<Module>();
    setup(bench);
    const double f = BinHz(k);
    bench.SetAudioStream(signalPin, 0, [f, amplitude](uint32_t t) {
        return static_cast<float>(amplitude * std::sin(2.0 * signal_analysis::kPi * f * t / kRate));
    });
    bench.Run(static_cast<int>(settle + kWindow), 512);
    std::vector<float> in(settle + kWindow);
    for (size_t t = 0; t < in.size(); ++t)
        in[t] = static_cast<float>(amplitude * std::sin(2.0 * signal_analysis::kPi * f * t / kRate));
    const auto out = signal_analysis::Correlate(bench.Audio(outputPin), settle, kWindow, f, kRate);
    const auto ref = signal_analysis::Correlate(in, settle, kWindow, f, kRate);
    return out / ref;
}

// e^{-j w} for a frequency in Hz.
inline std::complex<double> ZInv(double hz) {
    const double w = 2.0 * signal_analysis::kPi * hz / double(kRate);
    return std::polar(1.0, -w);
}

} // namespace filter_bench
