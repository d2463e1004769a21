/*
 * Captures 1024 input samples, computes their spectrum and publishes band and bin levels in
 * decibels for a display. Capture fills the buffer and calls Transform, which windows it, runs
 * FourierMagnitudes in the work buffer and stores the levels through panelBands_ and panelBins_.
 * Transform then requests a GUI refresh, and WaitForRefresh lets samples go by until that request
 * is no longer pending, so the display sets the pace and there are gaps between captures.
 */
#include "modules/utility/ug_freq_anal.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "modules/sound/sound_pins.h"
#include "platform/threads/thread_role.h"

ug_freq_anal::ug_freq_anal() {
    const float pi = std::numbers::pi_v<float>;
    for (int i = 0; i < kSize; ++i) {
        // The squared sine rises from 0 at i = 0 to 1 at i = 512, fading the ends of the capture
        // so that the cut there leaks less into other bins.
        const float s = std::sin(pi * static_cast<float>(i) / static_cast<float>(kSize));
        window_[static_cast<size_t>(i)] = s * s;
    }
    for (int k = 0; k < kSize / 2; ++k)
        twiddle_[static_cast<size_t>(k)] = std::polar(1.0, -2.0 * std::numbers::pi * k / kSize);
    SetFlag(UGF_TAKES_VOICE_SIGNAL | UGF_MIXES_VOICES);
}

void ug_freq_anal::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_freq_anal::Open() {
    const int result = ug_base::Open();
    position_ = 0;
    SetProcessFunction(&ug_freq_anal::Capture);
    PostFunctionEvent(GetClock() + kSize, static_cast<ug_func>(&ug_freq_anal::Transform));
    return result;
}

void ug_freq_anal::Capture(int offset, int count) noexcept {
    // Takes only what still fits: at position 1000 a block of 64 gives 24 samples and the rest is
    // dropped.
    const int n = std::min(count, kSize - position_);
    const float* in = signalIn_ + offset;
    for (int i = 0; i < n; ++i)
        capture_[static_cast<size_t>(position_ + i)] = in[i];
    position_ += n;
    if (position_ >= kSize) {
        Transform();
        SetProcessFunction(&ug_freq_anal::WaitForRefresh);
    }
}

void ug_freq_anal::WaitForRefresh(int /*offset*/, int /*count*/) noexcept {
    if (!GuiRefreshPending())
        SetProcessFunction(&ug_freq_anal::Capture);
}

// Forward transform of the 1024 windowed samples through a 512-point complex
// transform of the even and odd samples; m[k] = |X[k]| for k = 1..511, m[0]
// = |X[0]| / 2, m[512] = |X[512]|, written into the work buffer.
void ug_freq_anal::FourierMagnitudes() {
    constexpr int half = kSize / 2;
    for (int n = 0; n < half; ++n)
        spectrum_[static_cast<size_t>(n)] = {work_[static_cast<size_t>(2 * n)], work_[static_cast<size_t>(2 * n + 1)]};
    // In-place radix-2 transform (bit reversal, then butterflies).
    for (int i = 1, j = 0; i < half; ++i) {
        // j counts in bit-reversed order, carrying from the top bit down: 256, 128, 384 for i = 1,
        // 2, 3. The i < j test makes each pair swap only once.
        int bit = half >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(spectrum_[static_cast<size_t>(i)], spectrum_[static_cast<size_t>(j)]);
    }
    for (int length = 2; length <= half; length <<= 1) {
        // The table holds steps of 1/1024 turn, so length 512 takes every second entry.
        const int step = kSize / length; // twiddle stride for this length
        for (int start = 0; start < half; start += length) {
            for (int k = 0; k < length / 2; ++k) {
                const std::complex<double> w = twiddle_[static_cast<size_t>(k * step)];
                auto& a = spectrum_[static_cast<size_t>(start + k)];
                auto& b = spectrum_[static_cast<size_t>(start + k + length / 2)];
                const std::complex<double> t = b * w;
                b = a - t;
                a = a + t;
            }
        }
    }
    const std::complex<double> z0 = spectrum_[0];
    work_[0] = static_cast<float>(std::abs(z0.real() + z0.imag()) / 2.0);
    work_[half] = static_cast<float>(std::abs(z0.real() - z0.imag()));
    for (int k = 1; k < half; ++k) {
        const std::complex<double> zk = spectrum_[static_cast<size_t>(k)];
        // The even and odd samples share one transform as its real and imaginary parts. The
        // symmetry between k and 512 - k separates their spectra, and the twiddle then joins them
        // into X[k].
        const std::complex<double> zr = std::conj(spectrum_[static_cast<size_t>(half - k)]);
        const std::complex<double> even = (zk + zr) * 0.5;
        const std::complex<double> odd = (zk - zr) * std::complex<double>(0.0, -0.5);
        const std::complex<double> x = even + twiddle_[static_cast<size_t>(k)] * odd;
        work_[static_cast<size_t>(k)] = static_cast<float>(std::sqrt(x.real() * x.real() + x.imag() * x.imag()));
    }
    // The band sums may read m[513] with a weight of 0.
    work_[half + 1] = 0.0f;
}

void ug_freq_anal::Transform() {
    WB_AUDIO_THREAD();
    position_ = 0;
    for (size_t i = 0; i < kSize; ++i)
        work_[i] = window_[i] * capture_[i];
    FourierMagnitudes();
    const float* m = work_.data();
    const float rate = GetSampleRate();

    const float e = 11.0f / static_cast<float>(kBands);
    float s = 0.0f;
    for (int i = 0; i < bandCount_; ++i, s += e) {
        const float lo = 10.0f * std::pow(2.0f, s - e / 2.0f);
        const float hi = 10.0f * std::pow(2.0f, s + e / 2.0f);
        // Band edges in bins, moved up by half a bin: 1000 Hz at a rate of 44100 gives 23.22 + 0.5
        // = 23.72.
        const float u = lo * 1024.0f / rate + 0.5f;
        float t = hi * 1024.0f / rate + 0.5f;
        if (t > 512.0f)
            t = 512.0f;
        float sum = 0.0f;
        if (!(u > 512.0f)) {
            const int g = static_cast<int>(u);
            const int h = static_cast<int>(t);
            if (g == h) {
                // The band lies within one bin step: take the interpolated magnitude at its middle
                // times its width.
                const float p = (u + t) / 2.0f;
                const float d = p - std::floor(p);
                sum = (d * m[g + 1] + (1.0f - d) * m[g]) * (t - u);
            } else {
                // Part steps at both ends, trapezoids between: for 2.25 to 5.5 the value at 2.25
                // counts 0.75, steps 3-4 and 4-5 count whole, and the value at 5.5 counts 0.5.
                const float d = u - std::floor(u);
                const float f = t == 512.0f ? 0.0f : t - std::floor(t);
                sum = (d * m[g + 1] + (1.0f - d) * m[g]) * (1.0f - d);
                for (int j = g + 1; j <= h - 1; ++j)
                    sum += (m[j] + m[j + 1]) / 2.0f;
                sum += f * (f * m[h + 1] + (1.0f - f) * m[h]);
            }
        }
        // Keeps log10 away from 0 and catches NaN; an empty band comes out at about -120 dB.
        if (!(sum > 1e-11f))
            sum = 1e-11f;
        if (panelBands_)
            panelBands_[i].store(10.0f * std::log10(sum * 0.1025390625f), std::memory_order_relaxed);
    }
    if (panelBins_) {
        for (int k = 0; k < kBins; ++k) {
            float mk = m[k];
            if (!(mk > 1e-11f))
                mk = 1e-11f;
            const float v = 10.0f * std::log10(mk * 0.0083984379f);
            const float old = panelBins_[k].load(std::memory_order_relaxed);
            // Moves a quarter of the way to the new level: -40 followed by -20 gives -35.
            panelBins_[k].store((3.0f * old + v) / 4.0f, std::memory_order_relaxed);
        }
    }
    RequestGuiRefresh();
}
