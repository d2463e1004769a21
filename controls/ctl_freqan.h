// Ctl_FreqAn: the panel display of the "Freq Analyser" module. The DSP twin
// writes two spectra (levels in dB) into display buffers owned by this
// control -- 512 linear bins over 0 Hz to half the sample rate (of a
// 1024-value buffer) and 528 bands over 10 Hz and the 11 octaves above -- and
// the control draws them over a dB and frequency grid, linear or logarithmic
// by the "Freq Scale" plug.
//
// The buffers are shared: the audio thread (the DSP twin) is their only
// writer, the GUI thread reads them when it paints. Every value is an atomic
// float, stored and loaded with relaxed order: a frame painted while a new
// spectrum is written may mix two spectra, which the next repaint corrects.
// The audio thread never waits.
//
// [gui] Except the buffers, see above.
#pragma once

#include <array>
#include <atomic>

#include "controls/ctl_selfdrawing_control.h"

class Ctl_FreqAn : public Ctl_SelfDrawing {
    DECLARE_SERIAL(Ctl_FreqAn)
public:
    static constexpr size_t kLinearSize = 1024;
    static constexpr int32_t kLinearDrawn = 512;
    static constexpr size_t kLogSize = 528;

    Ctl_FreqAn();
    explicit Ctl_FreqAn(Module_Info* type);

    // The CUG behaviour; a frequency analyser gets the two buffers.
    ug_base* CreateDspObject() override;
    // The CControl behaviour; "Freq Scale" repaints.
    void SendPlugValueToDsp(IPlug* plug) override;
    void Paint(CVisualOb* visual, CDC* dc) override;
    SIZE GetVisualSize() override { return SIZE{128, 50}; }

    // Above 999 Hz: kHz with one decimal, ".0" dropped, and "k"; else whole Hz.
    static CString FormatFrequency(float hz);
    // The y of a level in a window h high: +5 dB the top, -70 dB the bottom.
    static int32_t LevelToY(float db, int32_t h);

    std::atomic<float>* LinearBuffer() { return linear_.data(); }
    std::atomic<float>* LogBuffer() { return log_.data(); }

protected:
    // The sample rate the linear axis spans.
    float SampleRate();
    bool IsLogarithmic();

private:
    void ClearBuffers();

    std::array<std::atomic<float>, kLinearSize> linear_;
    std::array<std::atomic<float>, kLogSize> log_;
};
