// Measurements on captured signals for the sound-module tests: spectra by
// FFT with a Kaiser window, tone frequencies, residues and transfer functions.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace signal_analysis {

inline const double kPi = std::acos(-1.0);

// In-place radix-2 FFT; the size must be a power of two.
inline void Fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2.0 * kPi / double(len);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0);
            for (size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

inline double BesselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 200; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

// Kaiser window; beta 20 puts the side lobes near -180 dB with a main lobe
// about 6.5 bins wide on each side.
inline std::vector<double> KaiserWindow(size_t n, double beta = 20.0) {
    std::vector<double> w(n);
    const double d = BesselI0(beta);
    for (size_t i = 0; i < n; ++i) {
        const double r = 2.0 * double(i) / double(n - 1) - 1.0;
        w[i] = BesselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / d;
    }
    return w;
}

// Magnitude spectrum (bins 0 .. n/2) of n samples from `start`, windowed.
inline std::vector<double> Spectrum(const std::vector<float>& x, size_t start, size_t n, double beta = 20.0) {
    const auto w = KaiserWindow(n, beta);
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; ++i)
        a[i] = double(x[start + i]) * w[i];
    Fft(a);
    std::vector<double> mag(n / 2 + 1);
    for (size_t i = 0; i <= n / 2; ++i)
        mag[i] = std::abs(a[i]);
    return mag;
}

// The frequency of the strongest peak, refined by a parabola through the
// logarithms of the three bins around it.
inline double PeakFrequency(const std::vector<double>& mag, double binHz) {
    size_t k = 1;
    for (size_t i = 1; i + 1 < mag.size(); ++i)
        if (mag[i] > mag[k])
            k = i;
    const double a = std::log(mag[k - 1]), b = std::log(mag[k]), c = std::log(mag[k + 1]);
    const double p = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (double(k) + p) * binHz;
}

// The strongest bin farther than `guard` bins from every harmonic of f0 below
// the Nyquist frequency (and from DC), relative to the strongest bin near f0,
// in dB.
inline double WorstResidueDb(const std::vector<double>& mag, double binHz, double f0, double guard = 8.0) {
    const double f0bin = f0 / binHz;
    double fundamental = 0.0;
    for (size_t i = 0; i < mag.size(); ++i)
        if (std::fabs(double(i) - f0bin) <= guard)
            fundamental = std::max(fundamental, mag[i]);
    double worst = 0.0;
    for (size_t i = 0; i < mag.size(); ++i) {
        const double h = std::round(double(i) / f0bin);
        if (std::fabs(double(i) - h * f0bin) <= guard)
            continue; // a harmonic (h = 0: DC)
        worst = std::max(worst, mag[i]);
    }
    return 20.0 * std::log10(std::max(worst, 1e-300) / fundamental);
}

// Amplitude and phase of a sine of frequency f in x[start, start + n), by
// correlation over a whole number of periods when n is chosen so.
inline std::complex<double> Correlate(const std::vector<float>& x, size_t start, size_t n, double f, double rate) {
    std::complex<double> sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double ph = 2.0 * kPi * f * double(i) / rate;
        sum += double(x[start + i]) * std::complex<double>(std::cos(ph), -std::sin(ph));
    }
    return sum * (2.0 / double(n));
}

} // namespace signal_analysis
