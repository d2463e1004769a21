/*
 * Draws a spectrum over a dB and frequency grid from two arrays that the DSP twin fills. The
 * arrays are members of the control. CreateDspObject passes their addresses to the twin, so they
 * must outlive it. Paint reads the axis mode and the sample rate afresh on each call, draws the
 * grid and the frequency lines, then joins the levels of the matching array into one trace.
 * LevelToY places the trace on the same scale as the dB grid, so the two formulas must change
 * together.
 */
#include "controls/ctl_freqan.h"

#include <cmath>

#include "types/conversions.h"
#include "engine/ug_base.h"
#include "gui/cvisualob.h"
#include "gui/skin_info.h"
#include "modules/utility/ug_freq_anal.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/gdi_objects.h"
#include "platform/threads/thread_role.h"

IMPLEMENT_SERIAL(Ctl_FreqAn, Ctl_SelfDrawing, 1)

namespace {

constexpr COLORREF kGridColour = RGB(0, 80, 0);
constexpr COLORREF kSpectrumColour = RGB(0, 255, 0);
constexpr float kDefaultSampleRate = 44100.0f;

} // namespace

Ctl_FreqAn::Ctl_FreqAn() {
    datatype_ = 0;
    ClearBuffers();
}

Ctl_FreqAn::Ctl_FreqAn(Module_Info* type) : Ctl_SelfDrawing(type) {
    datatype_ = 0;
    ClearBuffers();
}

// At -100 dB a level falls below the window's bottom edge: with h = 50, LevelToY gives 70. The
// trace therefore stays out of sight until the twin writes real levels.
void Ctl_FreqAn::ClearBuffers() {
    for (auto& v : linear_)
        v.store(-100.0f, std::memory_order_relaxed);
    for (auto& v : log_)
        v.store(-100.0f, std::memory_order_relaxed);
}

ug_base* Ctl_FreqAn::CreateDspObject() {
    WB_GUI_THREAD();
    ug_base* dsp = CUG::CreateDspObject();
    // The cast gives null for a twin of another type, which then gets no arrays.
    if (auto* analyser = dynamic_cast<ug_freq_anal*>(dsp))
        analyser->SetPanelArrays(linear_.data(), log_.data());
    return dsp;
}

void Ctl_FreqAn::SendPlugValueToDsp(IPlug* plug) {
    Ctl_SelfDrawing::SendPlugValueToDsp(plug);
    // The scale is looked up at paint time, so a repaint is all that a change needs.
    if (plug->GetName() == u"Freq Scale")
        RequestRepaint();
}

// 1500 gives "1.5k", 20000 gives "20.0" and then "20k", and 440 stays "440".
CString Ctl_FreqAn::FormatFrequency(float hz) {
    CString text;
    if (hz > 999.0f) {
        text.Format(u"%.1f", static_cast<double>(hz) / 1000.0);
        if (text.View().ends_with(u".0"))
            text = CString(text.View().substr(0, text.GetLength() - 2));
        text += u"k";
    } else {
        text.Format(u"%.0f", static_cast<double>(hz));
    }
    return text;
}

// The range spans 75 dB: with h = 150, +5 dB gives 0, -20 dB gives 50 and -70 dB gives 150. The
// result is clamped to 0..1000, not to h, so low levels may run past the bottom.
int32_t Ctl_FreqAn::LevelToY(float db, int32_t h) {
    const auto y = static_cast<int32_t>(h * (5.0f - db) / 75.0f + 0.5f);
    return y < 0 ? 0 : (y > 1000 ? 1000 : y);
}

float Ctl_FreqAn::SampleRate() {
    if (dsp_)
        return dsp_->GetSampleRate();
    return kDefaultSampleRate;
}

// A missing plug counts as linear; a text other than "0" means logarithmic.
bool Ctl_FreqAn::IsLogarithmic() {
    IPlug* plug = FindPlugByName(u"Freq Scale");
    return plug && plug->GetValueText() != u"0";
}

void Ctl_FreqAn::Paint(CVisualOb* visual, CDC* dc) {
    WB_GUI_THREAD();
    const RECT r = visual->GetClientRect();
    const int32_t w = r.right - r.left;
    const int32_t h = r.bottom - r.top;
    SkinInfo* skin = visual->GetSkin();
    SkinFontInfo* font = skin ? skin->FindFontStyle(CString(u"tty")) : nullptr;
    CFont* oldFont = font ? dc->SelectObject(font->GetFont()) : nullptr;
    if (font)
        dc->SetTextColor(static_cast<COLORREF>(font->colour));

    CPen grid(PS_SOLID, 1, kGridColour);
    CPen* oldPen = dc->SelectObject(&grid);
    for (int32_t v = 0; v >= -60; v -= 20) {
        const int32_t y = static_cast<int32_t>((5 - v) * h / 75 + 0.5);
        dc->MoveTo(15, y);
        dc->LineTo(w, y);
        dc->TextOut(5, y - 5, IntToString(v));
    }

    // Frequency lines from the top of the range down; a label that would
    // overlap the one to its right becomes a tick.
    const bool logarithmic = IsLogarithmic();
    const float sr = SampleRate();
    int32_t lastLabelLeft = w + 100;
    auto line = [&](float f, int32_t x) {
        const CString label = FormatFrequency(f);
        const int32_t labelWidth = dc->GetTextExtent(label).cx;
        const int32_t labelHeight = dc->GetTextExtent(label).cy;
        dc->MoveTo(x, h);
        // Lines come from right to left. The limit lies one label width beyond the last label's
        // left edge: a 20-pixel label at x = 100 starts at 90 and sets the limit to 70, so the
        // next label must be centred left of 70.
        if (x < lastLabelLeft) {
            dc->LineTo(x, labelHeight);
            dc->TextOut(x - labelWidth / 2, 0, label);
            lastLabelLeft = x - labelWidth / 2 - labelWidth;
        } else {
            dc->LineTo(x, h - 8);
        }
    };
    if (logarithmic) {
        for (float f = 20000.0f; f > 10.0f;) {
            // Eleven octaves from 10 Hz fill the width: 10 Hz falls at x = 0 and 20480 Hz at w.
            // The 528 bands drawn below make 48 an octave on this same axis.
            line(f, static_cast<int32_t>(w * std::log2(f / 10.0f) / 11.0f + 0.5f));
            f -= f > 1000.0f ? 1000.0f : (f > 100.0f ? 100.0f : 10.0f);
        }
    } else if (sr > 0.0f) {
        const auto half = static_cast<int32_t>(sr / 2.0f);
        // Starts at the highest multiple of 5000 within half the sample rate: 44100 gives 22050
        // and then 20000.
        for (int32_t f = half - half % 5000; f > 10; f -= 1000)
            line(static_cast<float>(f), static_cast<int32_t>(static_cast<float>(f) * w * 2.0f / sr));
    }

    CPen spectrum(PS_SOLID, 1, kSpectrumColour);
    dc->SelectObject(&spectrum);
    if (logarithmic) {
        // The trace enters from beyond the left edge, so its first stroke stays out of view.
        dc->MoveTo(-100, h);
        for (int32_t i = 0; i < static_cast<int32_t>(kLogSize); ++i)
            dc->LineTo(w * i / static_cast<int32_t>(kLogSize),
                       LevelToY(log_[static_cast<size_t>(i)].load(std::memory_order_relaxed), h));
    } else {
        dc->MoveTo(-1, h);
        for (int32_t i = 0; i < kLinearDrawn; ++i)
            dc->LineTo(w * i * 2 / static_cast<int32_t>(kLinearSize),
                       LevelToY(linear_[static_cast<size_t>(i)].load(std::memory_order_relaxed), h));
    }
    // The old pen goes back while both local pens still exist, so the DC isn't left holding a
    // destroyed one.
    dc->SelectObject(oldPen);
    if (oldFont)
        dc->SelectObject(oldFont);
}
