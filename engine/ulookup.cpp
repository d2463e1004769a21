/*
 * Keeps lookup tables that modules find by name, and builds the windowed-sinc table among them. A
 * caller gets a table from the registry and tests its filled mark; when that is clear it sizes the
 * table, writes it and sets the mark, as SharedSincInterpolationTable does. Asking with another
 * key clears the mark, so sharers of a name have to agree on the key.
 */
#include "engine/ulookup.h"

#include <cmath>

#include "types/conversions.h"

void ULookup::SetSize(int32_t n) {
    entries_.reset();
    entries_.reset(new float[static_cast<size_t>(n > 0 ? n : 0)]);
    count = n;
}

void ULookup_Integer::SetSize(int32_t n) {
    entries_.reset();
    entries_.reset(new int32_t[static_cast<size_t>(n > 0 ? n : 0)]);
    count = n;
}

LookupTableRegistry::~LookupTableRegistry() {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (it->table->keep != 0 && adopt_ != nullptr)
            adopt_(it->table.release());
        else
            it->table.reset();
    }
}

void LookupTableRegistry::FindOrCreateLookupTable(const CString& name, LookupTable** table, int32_t key, bool integer) {
    for (auto& entry : entries_) {
        if (entry.name.View() != name.View())
            continue;
        // The entries and the pointer stay as they are: a table filled for key 1 and asked for
        // with key 2 only loses its mark, and the caller must refill it.
        if (entry.key != key) {
            entry.table->filled = false;
            entry.key = key;
        }
        *table = entry.table.get();
        return;
    }
    std::unique_ptr<LookupTable> created;
    if (integer)
        created = std::make_unique<ULookup_Integer>();
    else
        created = std::make_unique<ULookup>();
    *table = created.get();
    entries_.push_back({std::move(created), key, name});
}

ULookup* LookupTableRegistry::FindOrCreateFloatTable(const CString& name, int32_t key) {
    LookupTable* table = nullptr;
    FindOrCreateLookupTable(name, &table, key, false);
    return dynamic_cast<ULookup*>(table);
}

ULookup_Integer* LookupTableRegistry::FindOrCreateIntegerTable(const CString& name, int32_t key) {
    LookupTable* table = nullptr;
    FindOrCreateLookupTable(name, &table, key, true);
    return dynamic_cast<ULookup_Integer*>(table);
}

void FillSincInterpolationTable(ULookup& table) {
    float* t = table.GetData();
    const double pi = 3.1415927f;
    for (int32_t i = 0; i < kSincPhases; ++i) {
        for (int32_t j = -4; j < 4; ++j) {
            const double x = j + i / 32.0;
            double value = 1.0;
            if (x != 0.0) {
                // The squared cosine tapers the sinc from full weight at x = 0 to nothing at x =
                // -4.
                const double window = std::cos(pi * x / 8.0);
                value = std::sin(pi * x) / (pi * x) * window * window;
            }
            // The taps run backwards: j = 3 lands at tap 0 and j = -4 at tap 7, so phase 0 peaks
            // at tap 3.
            t[i * kSincTaps + 3 - j] = static_cast<float>(value);
        }
    }
    // Phase 32 is phase 0 moved on by one tap, so that phase k + 1 exists
    // for every k.
    t[kSincPhases * kSincTaps] = 0.0f;
    // The last copy lands on entry 264, one past the eight taps of phase 32.
    for (int32_t k = 0; k < kSincTaps; ++k)
        t[kSincPhases * kSincTaps + 1 + k] = t[k];
    for (int32_t phase = 0; phase <= kSincPhases; ++phase) {
        float* p = t + phase * kSincTaps;
        double sum = 0.0;
        for (int32_t k = 0; k < kSincTaps; ++k)
            sum += p[k];
        for (int32_t k = 0; k < kSincTaps; ++k) {
            // Dividing by the sum keeps a constant signal at its level after interpolation.
            const float q = static_cast<float>(p[k] / sum);
            p[k] = IsDenormal(q) ? 0.0f : q;
        }
    }
}

float* SharedSincInterpolationTable(LookupTableRegistry& registry) {
    ULookup* table = registry.FindOrCreateFloatTable(u"Sine-C Interpolation", -1);
    if (table == nullptr)
        return nullptr;
    if (!table->filled) {
        table->SetSize(kSincTableSize);
        FillSincInterpolationTable(*table);
        table->filled = true;
    }
    return table->GetData();
}
