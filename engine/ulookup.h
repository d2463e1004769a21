// Lookup tables that modules share by name within one plug-in instance, and
// the registry that keeps them (owned by the application object).
//
// A table is filled by the first module that finds it unfilled; the registry
// only creates, finds and invalidates tables. Tables are filled on the thread
// that opens the modules (engine start) and read on the audio thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/classlib/cstring.h"

class LookupTable {
public:
    virtual ~LookupTable() = default;

    // A kept table outlives the registry: the application hands it to the
    // module catalogue for safe keeping until process exit.
    int32_t keep = 0;
    int32_t count = 0; // entries
    // Set by the module that filled the table; cleared by the registry when
    // the table is asked for with a new key.
    bool filled = false;
};

// Float entries. Values whose magnitude is below 1e-20 are stored as 0.
class ULookup : public LookupTable {
public:
    ULookup() = default;
    // Frees the entries and allocates n new ones, contents undefined.
    void SetSize(int32_t n);
    void SetValue(int32_t index, float value) { entries_[index] = (value > -1e-20f && value < 1e-20f) ? 0.0f : value; }
    float GetValue(int32_t index) const { return entries_[index]; }
    float* GetData() { return entries_.get(); }
    const float* GetData() const { return entries_.get(); }

private:
    std::unique_ptr<float[]> entries_;
};

class ULookup_Integer : public LookupTable {
public:
    ULookup_Integer() = default;
    // Frees the entries and allocates n new ones, contents undefined.
    void SetSize(int32_t n);
    void SetValue(int32_t index, int32_t value) { entries_[index] = value; }
    int32_t GetValue(int32_t index) const { return entries_[index]; }
    int32_t* GetData() { return entries_.get(); }
    const int32_t* GetData() const { return entries_.get(); }

private:
    std::unique_ptr<int32_t[]> entries_;
};

// One band-limited wavetable of the oscillators, which set these fields.
class Uwavetable : public ULookup {
public:
    uint32_t lowerKeepBound = 0;   // below this increment a richer table is used
    uint32_t upperLimit = 0;       // largest increment that does not alias
    uint32_t richerUpperLimit = 0; // the upper limit of the next richer table
    int32_t reserved = -1;
};

// [gui] (the thread that starts the engine and opens the modules) The shared
// tables of one plug-in instance, in creation order; no lock.
class LookupTableRegistry {
public:
    // Receives a kept table (and its ownership) when the registry is destroyed.
    using AdoptFunction = void (*)(LookupTable* table);

    explicit LookupTableRegistry(AdoptFunction adopt = nullptr) : adopt_(adopt) {}
    // Visits the entries last first: kept tables go to the adopt function
    // (deleted when there is none), the others are deleted.
    ~LookupTableRegistry();
    LookupTableRegistry(const LookupTableRegistry&) = delete;
    LookupTableRegistry& operator=(const LookupTableRegistry&) = delete;

    // The table of that name (exact, case-sensitive): when its key differs,
    // the table loses its filled mark and takes the new key. When there is
    // none, a new empty table (integer or float as asked) is appended. The
    // type of an existing table is not compared with `integer`.
    void FindOrCreateLookupTable(const CString& name, LookupTable** table, int32_t key, bool integer);

    // The same, typed: null when a table of the other type holds the name.
    ULookup* FindOrCreateFloatTable(const CString& name, int32_t key);
    ULookup_Integer* FindOrCreateIntegerTable(const CString& name, int32_t key);

    int32_t GetCount() const { return static_cast<int32_t>(entries_.size()); }

private:
    struct lookup_table_entry {
        std::unique_ptr<LookupTable> table;
        int32_t key;
        CString name;
    };
    std::vector<lookup_table_entry> entries_;
    AdoptFunction adopt_;
};

// The windowed-sinc interpolation table: 32 phases of 8 taps, each phase
// summing to 1, and a 33rd phase so that phase k + 1 can be read for k = 31.
// Shared under the name "Sine-C Interpolation" with key -1; built by the
// first caller. Returns its first float (null when the name holds an
// integer table).
constexpr int32_t kSincPhases = 32;
constexpr int32_t kSincTaps = 8;
constexpr int32_t kSincTableSize = 320;
float* SharedSincInterpolationTable(LookupTableRegistry& registry);
// Fills the first 265 entries of a table of at least kSincTableSize floats.
void FillSincInterpolationTable(ULookup& table);
