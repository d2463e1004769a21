/*
 * Turns pitch into phase increments and builds the band-limited tables read at those increments. A
 * wave kind becomes a harmonic list, which is cut at growing lengths into tables. Table limits are
 * increments too, so OscSelectTable compares them directly with a converted pitch; its walk relies
 * on each set running from richest to poorest.
 */
#include "modules/sound/osc_tables.h"

#include <cmath>

void FillOscPitchEntries(std::span<int32_t> entries, float sample_rate) {
    for (size_t i = 0; i < entries.size(); ++i) {
        const float v = 0.8f + static_cast<float>(i) * 0.1f / 512.0f;
        // e runs from 3 at entry 0 to 4 at entry 512, so the table covers 8 V to 9 V.
        const float e = v * 10.0f - 5.0f;
        const float f = 440.0f * std::exp2(e);
        const double inc = std::trunc(double(f) * 4294967296.0 / double(sample_rate) + 0.5);
        entries[i] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(inc)));
    }
}

uint32_t OscOctavePitchToIncrement(const int32_t* T, float x) {
    // Adding 1.5 * 2^20 puts the integer volts in the high word and the
    // fraction, at a resolution of 2^-32, in the low word.
    const double biased = double(x) * 10.0 + 1572864.0;
    uint64_t bits;
    std::memcpy(&bits, &biased, sizeof bits);
    // The high word at 0 V is 0x41380000, so this leaves the floor of the volts: -0.25 V gives
    // octave -1 and a fraction of 0.75.
    const int32_t octave = static_cast<int32_t>(static_cast<uint32_t>(bits >> 32) - 0x41380000u);
    const uint32_t F = static_cast<uint32_t>(bits);

    const uint32_t slot = F >> 23;
    const uint32_t fine = F & 0x7FFFFFu;
    const int64_t diff = int64_t(T[slot + 1]) - int64_t(T[slot]);
    const uint32_t base =
        static_cast<uint32_t>(T[slot]) + static_cast<uint32_t>(static_cast<int64_t>((diff * fine) >> 23));

    // The table holds octave 8, so 5 V gives s = 3 and 3520 Hz / 8 = 440 Hz. Shifting by 32 or
    // more would be undefined, hence the range tests.
    const int64_t s = 8 - int64_t(octave);
    if (s >= 0)
        return s < 32 ? base >> s : 0u;
    const int64_t left = -s;
    if (left > 8)
        return 0xFFFFFFFFu;
    // Bits pushed past 32 would wrap to a lower pitch; the saturated value exceeds the limit of
    // every band-limited table, so OscSelectTable answers with silence.
    if ((uint64_t(base) << left) >> 32)
        return 0xFFFFFFFFu;
    return base << left;
}

uint32_t OscKhzPitchToIncrement(float x, float sample_rate) {
    double f = double(x) * 10000.0;
    const double nyquist = double(sample_rate) / 2.0;
    // The negated test also catches a NaN pitch, which becomes half the rate instead of reaching
    // the integer cast.
    if (!(nyquist > f))
        f = nyquist;
    if (!(f > 0.0))
        f = 0.0;
    const double inc = std::trunc(4294967296.0 * f / double(sample_rate) + 0.5);
    return static_cast<uint32_t>(static_cast<uint64_t>(inc));
}

namespace {

struct Harmonic {
    double h;
    double a;
};

std::vector<Harmonic> HarmonicList(OscWaveKind kind) {
    std::vector<Harmonic> list;
    double gain = 1.0;
    switch (kind) {
    case OSC_SINE:
    case OSC_COSINE: list.push_back({1.0, 1.0}); break;
    case OSC_SAW:
        for (int k = 0; k < 256; ++k)
            list.push_back({double(k + 1), -1.0 / double(k + 1)});
        gain = 0.64;
        break;
    case OSC_TRIANGLE:
        for (int k = 0; k < 128; ++k) {
            const double h = 2.0 * k + 1.0;
            const double a = 1.0 / (h * h);
            list.push_back({h, (k & 1) ? -a : a});
        }
        gain = 0.81;
        break;
    }
    for (auto& e : list)
        e.a *= gain * 0.5;
    return list;
}

void FillTable(Uwavetable& t, const std::vector<Harmonic>& list, size_t top, bool smooth, bool cosine) {
    std::vector<double> w(top + 1);
    for (size_t k = 0; k <= top; ++k) {
        if (smooth) {
            // For the saw, h - 1 equals k, so the window falls from 1 at the fundamental to about
            // 0.08 at the top harmonic of a long table.
            const float arg = 3.14159265f * static_cast<float>(list[k].h - 1.0) / static_cast<float>(top + 1);
            const float window = 0.54f + 0.46f * std::cos(arg);
            w[k] = list[k].a * double(window);
        } else {
            w[k] = list[k].a;
        }
    }
    const double step = double(6.2831855f) / 512.0;
    for (int j = 0; j < kOscTableEntries; ++j) {
        const double phase = j * step;
        double sum = 0.0;
        // Small high harmonics are summed first, so they lose less to rounding.
        for (size_t k = top + 1; k-- > 0;)
            sum += w[k] * (cosine ? std::cos(list[k].h * phase) : std::sin(list[k].h * phase));
        t.SetValue(j, static_cast<float>(sum));
    }
}

} // namespace

void BuildBandLimitedWavetables(OscWavetableSet& set, OscWaveKind kind, bool smooth) {
    const std::vector<Harmonic> list = HarmonicList(kind);
    const size_t K = list.size();
    const double r = std::sqrt(2.0);
    const double d1 = std::pow(2.0, -1.0 / 12.0);
    const double d2 = std::pow(2.0, -2.0 / 12.0);

    set.clear();
    // Built from the poorest table up; each new table goes to the front.
    OscWavetableSet built;
    size_t pos = 0;
    while (pos < K) {
        const size_t top = pos;
        if (top == K - 1) {
            pos = K;
        } else {
            ++pos;
            // Each top harmonic is at least sqrt(2) times the one before, unless the list ends
            // first: the saw's run 1, 2, 3, 5, 8, 12 and so on to 210, 256.
            while (!(list[pos].h >= list[top].h * r) && pos != K - 1)
                ++pos;
        }
        auto t = std::make_unique<Uwavetable>();
        t->SetSize(kOscTableEntries);
        // At increment 2^31 / h the top harmonic reaches half the sample rate; d2 sets the limit
        // two semitones lower, about 0.445 of the rate for h = 1.
        const double U = 2147483648.0 / list[top].h * d2;
        t->upperLimit = static_cast<uint32_t>(U);
        if (!built.empty()) {
            built.back()->richerUpperLimit = static_cast<uint32_t>(U);
            built.back()->lowerKeepBound = static_cast<uint32_t>(U * d1);
        }
        FillTable(*t, list, top, smooth, kind == OSC_COSINE);
        t->filled = true;
        built.push_back(std::move(t));
    }
    // The richest table has no richer neighbour, and a bound of 0 stops the walk in
    // OscSelectTable.
    built.back()->lowerKeepBound = 0;
    built.back()->richerUpperLimit = 0;
    for (auto it = built.rbegin(); it != built.rend(); ++it)
        set.push_back(std::move(*it));
}

namespace {

OscWavetableSet MakeSet(OscWaveKind kind, bool smooth) {
    OscWavetableSet s;
    BuildBandLimitedWavetables(s, kind, smooth);
    return s;
}

} // namespace

const OscWavetableSet& OscSineSet() {
    static const OscWavetableSet set = MakeSet(OSC_SINE, true);
    return set;
}

const OscWavetableSet& OscCosineSet() {
    static const OscWavetableSet set = MakeSet(OSC_COSINE, true);
    return set;
}

const OscWavetableSet& OscSmoothSawSet() {
    static const OscWavetableSet set = MakeSet(OSC_SAW, true);
    return set;
}

const OscWavetableSet& OscSawSet() {
    static const OscWavetableSet set = MakeSet(OSC_SAW, false);
    return set;
}

const OscWavetableSet& OscTriangleSet() {
    static const OscWavetableSet set = MakeSet(OSC_TRIANGLE, false);
    return set;
}

namespace {

std::unique_ptr<Uwavetable> MakeSilentTable() {
    auto t = std::make_unique<Uwavetable>();
    t->SetSize(kOscTableEntries);
    for (int j = 0; j < kOscTableEntries; ++j)
        t->SetValue(j, 0.0f);
    t->filled = true;
    t->upperLimit = 0xFFFFFFFFu;
    // Every kind's list starts at harmonic 1, so the sine limit is also that of the last table in
    // the other sets.
    t->lowerKeepBound = OscSineSet().front()->upperLimit;
    t->richerUpperLimit = OscSineSet().front()->upperLimit;
    return t;
}

} // namespace

const Uwavetable& OscSilentTable() {
    static const std::unique_ptr<Uwavetable> table = MakeSilentTable();
    return *table;
}

// The set must not be empty. For a saw and a = 2^29, the walk passes the limits for top harmonics
// 2 and 3 (about 957 and 638 million) and stops before 5 (383 million), choosing three harmonics.
const Uwavetable& OscSelectTable(const OscWavetableSet& set, uint32_t a) {
    size_t i = set.size() - 1;
    if (set[i]->upperLimit < a)
        return OscSilentTable();
    while (i > 0 && a < set[i]->richerUpperLimit)
        --i;
    return *set[i];
}
