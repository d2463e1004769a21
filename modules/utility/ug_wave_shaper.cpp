#include "modules/utility/ug_wave_shaper.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "catalogue/interface_object.h"
#include "types/conversions.h"
#include "engine/dsp_helpers.h"
#include "engine/ulookup.h"
#include "modules/sound/sound_pins.h"

namespace {
// The formula interpreter lives with the panel controls, which install it at
// registration; without it a formula evaluates as a formula error does, to 0.
float FormulaInterpreterMissing(const CString&, float) { return 0.0f; }
std::atomic<ShapeFormulaEvaluator> formulaEvaluator{FormulaInterpreterMissing};

// A stored value beyond the float range becomes an infinity, not a float
// conversion outside its range.
float ToDisplayUnit(double v) {
    constexpr double kMax = std::numeric_limits<float>::max();
    return static_cast<float>(v > kMax ? HUGE_VAL : v < -kMax ? -HUGE_VAL : v);
}
} // namespace

void ug_wave_shaper2::SetFormulaEvaluator(ShapeFormulaEvaluator evaluate) {
    formulaEvaluator.store(evaluate ? evaluate : FormulaInterpreterMissing, std::memory_order_release);
}

int ParseWaveShapePoints(const CString& text, WaveShapePoint* points, int capacity) {
    std::u16string_view rest = text.Str();
    int n = 0;
    while (n < capacity && !rest.empty()) {
        const size_t open = rest.find(u'(');
        const size_t comma = rest.find(u',');
        const size_t close = rest.find(u')');
        if (close == std::u16string_view::npos || open == std::u16string_view::npos ||
            comma == std::u16string_view::npos || close < open || close < comma || comma < open)
            break;
        const double x = StringToDouble(rest.substr(open + 1, comma - open - 1));
        const double y = StringToDouble(rest.substr(comma + 1, close - comma - 1));
        points[n].x = ToDisplayUnit((x + 5.0) * 10.0);
        points[n].y = ToDisplayUnit((5.0 - y) * 10.0);
        ++n;
        rest = rest.substr(close + 1);
    }
    return n;
}

// ---- WaveShaper -------------------------------------------------------------------

void ug_wave_shaper::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

CString ug_wave_shaper::TableName() const {
    // One table per module, the same for all its voice clones: named after
    // the document module, or the voice-0 module where there is none.
    const void* owner =
        documentModule ? static_cast<const void*>(documentModule) : static_cast<const void*>(GetOriginal());
    char digits[2 * sizeof(uintptr_t) + 1];
    const auto end = std::to_chars(digits, digits + sizeof digits, reinterpret_cast<uintptr_t>(owner), 16).ptr;
    std::u16string name = u"ug_wave_shaper Curve ";
    name.append(digits, end);
    return CString(std::move(name));
}

int ug_wave_shaper::Open() {
    GetSharedLookupTable(TableName(), &table_, -1);
    if (!table_->filled) {
        table_->SetSize(kWaveShapeEntries);
        // Entries a short point list never writes read as 0 V.
        for (int32_t j = 0; j < kWaveShapeEntries; ++j)
            table_->SetValue(j, 0.0f);
        table_->filled = true;
    }
    const int result = ug_base::Open();
    auto* original = static_cast<ug_wave_shaper*>(GetOriginal());
    table_ = original->table_;
    values_ = table_->GetData();
    return result;
}

void ug_wave_shaper::BuildCurve() {
    WaveShapePoint points[kWaveShapePoints] = {};
    ParseWaveShapePoints(shape_, points, kWaveShapePoints);
    BuildCurveFromPoints(points);
}

void ug_wave_shaper::BuildCurveFromPoints(const WaveShapePoint (&points)[kWaveShapePoints]) {
    float* t = values_;
    constexpr float c = 0.0099999998f;
    int i = 0; // first entry not yet written
    float prevX = 0.0f;
    for (int k = 1; k < kWaveShapePoints; ++k) {
        const float x = points[k].x * 512.0f * c;
        // The divisor uses the integer start, not the previous point's x.
        const float slope = (points[k].y - points[k - 1].y) * c / (static_cast<float>(i) - x);
        const float base = 0.5f - points[k - 1].y * c - prevX * slope;
        // Truncated toward zero and kept inside the table; a point left of
        // entry 0 (or not a number) writes nothing.
        int end = (x >= 0.0f) ? static_cast<int>(std::fmin(x, 512.0f)) : 0;
        for (int j = i; j < end; ++j)
            t[j] = static_cast<float>(j) * slope + base;
        if (end > i)
            i = end;
        prevX = x;
    }
    t[512] = 2.0f * t[511] - t[510];
}

void ug_wave_shaper::ChooseProcess() {
    if (GetPlug(PN_SIGNAL_IN)->GetState() == ST_RUN) {
        SetProcessFunction(&ug_wave_shaper::ProcessStreaming);
    } else {
        SetProcessFunction(&ug_wave_shaper::ProcessStatic);
        ResetStaticCountdown();
    }
}

void ug_wave_shaper::OnPlugStateChange(timestamp_t time, connector* c, state_type state) {
    UPlug* changed = ChangedPlug(c);
    if (changed == GetPlug(PN_SHAPE)) {
        BuildCurve();
        // Far-off points, a formula's infinities or the extrapolated last
        // entry may leave entries that are not finite: they play as 0 V.
        ZeroNonFinite(values_, kWaveShapeEntries);
        ChooseProcess();
        // A static output must still learn of the new curve.
        if (GetPlug(PN_SIGNAL_IN)->GetState() != ST_RUN)
            GetPlug(PN_SIGNAL_OUT)->TransmitState(GetClock(), ST_STATIC);
    } else if (changed == GetPlug(PN_SIGNAL_IN)) {
        ChooseProcess();
        GetPlug(PN_SIGNAL_OUT)->TransmitState(time, state);
    }
}

void ug_wave_shaper::ProcessStreaming(int offset, int count) noexcept {
    const float* in = inputPtr_ + offset;
    float* out = outputPtr_ + offset;
    const float* t = values_;
    for (int s = 0; s < count; ++s) {
        const float h = (in[s] + 0.5f) * 512.0f;
        int n = 0;
        float f = 0.0f;
        if (h >= 512.0f) {
            n = 512;
        } else if (h >= 0.0f) { // below -5 V, or not a number: entry 0
            const float fl = std::floor(h);
            n = static_cast<int>(fl);
            f = h - fl;
        }
        out[s] = t[n] + f * (t[n + 1] - t[n]);
    }
}

void ug_wave_shaper::ProcessStatic(int offset, int count) noexcept {
    ProcessStreaming(offset, count);
    CountdownStatic(count);
}

// ---- WaveShaper2 ------------------------------------------------------------------

void ug_wave_shaper2::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

void ug_wave_shaper2::BuildCurve() { BuildCurveFromFormula(formulaEvaluator.load(std::memory_order_acquire)); }

void ug_wave_shaper2::BuildCurveFromFormula(ShapeFormulaEvaluator evaluate) {
    for (int j = 0; j <= 512; ++j) {
        const float x = (static_cast<float>(j) / 512.0f - 0.5f) * 10.0f;
        values_[j] = evaluate(shape_, x) * 0.1f;
    }
}
