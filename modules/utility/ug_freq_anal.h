// "Freq Analyser": captures 1024 samples, windows and transforms them, and
// writes two spectra into arrays owned by its panel half: 512 linear bins
// (smoothed from one spectrum to the next) and 528 bands of 1/48 octave from
// 10 Hz up. It then waits until the panel has taken its refresh before it
// captures again.
//
// The panel arrays are shared: the audio thread is their only writer, the
// GUI thread reads them when it paints. Each value is an atomic float written
// and read with relaxed order, so a painted frame may mix two consecutive
// spectra (the next repaint corrects it) and the audio thread never waits.
#pragma once

#include <array>
#include <atomic>
#include <complex>
#include <cstdint>

#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

class ug_freq_anal : public ug_base {
public:
    enum Pin { PN_SIGNAL_IN, PN_FREQ_SCALE, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;
    static constexpr int kSize = 1024;
    static constexpr int kBins = 512;
    static constexpr int kBands = 528;

    ug_freq_anal();
    ug_base* Create() override { return new ug_freq_anal; }
    void ListPins(PlugDescriptionList& list) override;
    int Open() override;

    // [gui] Before the engine runs: the panel's bin array (1024 values,
    // preset to -100) and band array (528 values). The audio thread writes
    // the first 512 bins and every band after each transform; the GUI thread
    // reads them when it paints. Null arrays are not written.
    void SetPanelArrays(std::atomic<float>* bins, std::atomic<float>* bands) {
        panelBins_ = bins;
        panelBands_ = bands;
    }

    // [audio]
    void Capture(int offset, int count) noexcept;
    void WaitForRefresh(int offset, int count) noexcept;
    void Transform();

    // After a transform: the magnitudes m[0..512].
    const float* Magnitudes() const { return work_.data(); }

private:
    void FourierMagnitudes();

    std::array<float, kSize> capture_{};
    int16_t freqScale_ = 1; // read by the panel half only
    float* signalIn_ = nullptr;
    int32_t position_ = 0;
    std::array<float, kSize> work_{};
    std::array<float, kSize> window_{};
    int32_t bandCount_ = kBands;
    std::atomic<float>* panelBins_ = nullptr;
    std::atomic<float>* panelBands_ = nullptr;
    // The transform's complex half-size buffer and twiddle factors.
    std::array<std::complex<double>, kSize / 2> spectrum_{};
    std::array<std::complex<double>, kSize / 2> twiddle_{};
};

inline constexpr ModulePin ug_freq_anal::kPins[] = {
    {PN_SIGNAL_IN, Bind<&ug_freq_anal::signalIn_>, u"Signal in", kPinIn, DT_AUDIO, u"0", u"", IO_LINEAR_INPUT},
    {PN_FREQ_SCALE, Bind<&ug_freq_anal::freqScale_>, u"Freq Scale", kPinIn, DT_ENUM, u"1", u"Linear,Logarithmic",
     IO_NON_LINEAR | IO_MINIMISED, u"Switches between 1 Volt per Octave or 1 Volt per kHz response."},
};
WB_CHECK_PIN_TABLE(ug_freq_anal::kPins, ug_freq_anal::kPinCount);
inline constexpr ModuleDescriptor ug_freq_anal::kType{"Freq Analyser", 468, 32828, MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW,
                                                      kPins};
