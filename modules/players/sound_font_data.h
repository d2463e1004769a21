// SoundFontData: one SoundFont 2 bank in memory, shared by reference count
// between the panel module that shows it and the DSP modules that play it.
//
// The bank keeps its sample words and its preset, instrument and sample
// tables, the bank and program chosen on each of the 16 MIDI channels, and
// the zones (Jzone) that each channel's preset yields, with the generator
// values the players need.
//
// A bank file is outside input: every index stored in it (zone, generator,
// instrument and sample indices) is checked against the table it names when
// it is used, and an index outside its table counts as absent. Sample
// positions are checked by the players (ug_soundfont_user).
//
// Threads: Load runs on the GUI thread (the panel, while no engine runs) or
// on the instance's file loader (a module's request), before the bank is
// shared. Bank and program selection (which erase and append zones) and the
// zone queries run on one thread at a time: the audio thread while a DSP
// module plays the bank, the GUI thread only while none does (the panel's
// choices reach the DSP module through its value instead). The preset queries read
// only the tables, which never change after Load, from any thread. The zone
// list never grows past the room reserved at Load, so the audio thread never
// allocates here.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/classlib/cstring.h"
#include "platform/classlib/file_identity.h"
#include "platform/win/kernel.h"

class CFile;

constexpr int32_t kSf2GeneratorCount = 60;

// The SoundFont 2.01 generator numbers the players use.
enum Sf2Generator : int32_t {
    SF2_START_OFFSET = 0,
    SF2_END_OFFSET = 1,
    SF2_LOOP_START_OFFSET = 2,
    SF2_LOOP_END_OFFSET = 3,
    SF2_START_COARSE_OFFSET = 4,
    SF2_INITIAL_FILTER_CUTOFF = 8,
    SF2_END_COARSE_OFFSET = 12,
    SF2_VOL_ENV_ATTACK = 34,
    SF2_VOL_ENV_DECAY = 36,
    SF2_VOL_ENV_SUSTAIN = 37,
    SF2_VOL_ENV_RELEASE = 38,
    SF2_INSTRUMENT = 41,
    SF2_KEY_RANGE = 43,
    SF2_VELOCITY_RANGE = 44,
    SF2_LOOP_START_COARSE_OFFSET = 45,
    SF2_FIXED_KEY = 46,
    SF2_FIXED_VELOCITY = 47,
    SF2_LOOP_END_COARSE_OFFSET = 50,
    SF2_COARSE_TUNE = 51,
    SF2_FINE_TUNE = 52,
    SF2_SAMPLE_ID = 53,
    SF2_SAMPLE_MODES = 54,
    SF2_SCALE_TUNING = 56,
    SF2_OVERRIDING_ROOT_KEY = 58,
};

// Sample type bits.
constexpr uint16_t kSf2MonoSample = 0x1;
constexpr uint16_t kSf2RightSample = 0x2;
constexpr uint16_t kSf2LeftSample = 0x4;
constexpr uint16_t kSf2RomSample = 0x8000;

// One active zone of a channel: the channel and the resolved generator
// values. For the key and velocity ranges the low byte is the lowest and the
// high byte the highest value.
struct Jzone {
    int16_t channel = 0;
    std::array<int16_t, kSf2GeneratorCount> generators{};

    // 0 for a generator number outside 0..59.
    int16_t GetGenerator(int32_t generator) const {
        return generator >= 0 && generator < kSf2GeneratorCount ? generators[static_cast<size_t>(generator)]
                                                                : int16_t{0};
    }
    // Numbers outside 0..59 are ignored.
    void SetGenerator(int32_t generator, int16_t value) {
        if (generator >= 0 && generator < kSf2GeneratorCount)
            generators[static_cast<size_t>(generator)] = value;
    }
    bool Contains(int32_t key, int32_t velocity) const;
};

// Every generator of a new zone before the zone's own generators.
void SetSf2GeneratorDefaults(Jzone& zone);

// The file's records, decoded from their little-endian bytes.
struct sfPresetHeader {
    std::array<char, 20> name{};
    uint16_t preset = 0;
    uint16_t bank = 0;
    uint16_t bagIndex = 0;
};
struct sfBag {
    uint16_t generatorIndex = 0;
    uint16_t modulatorIndex = 0;
};
struct sfGenerator {
    uint16_t generator = 0;
    int16_t amount = 0; // a signed value, or low byte / high byte of a range
};
struct sfInstrument {
    std::array<char, 20> name{};
    uint16_t bagIndex = 0;
};
struct sfSample {
    std::array<char, 20> name{};
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    uint32_t sampleRate = 0;
    uint8_t rootKey = 0;
    int8_t pitchCorrection = 0; // cents
    uint16_t link = 0;          // the other sample of a stereo pair
    uint16_t type = 0;
};

// The bank and program chosen on one MIDI channel (255: none). Program and
// bank are written by whichever thread selects presets (the audio thread
// while a DSP module plays the bank, else the GUI thread) and read by the
// panel on the GUI thread: atomic, relaxed.
struct SoundFontChannel {
    std::atomic<uint8_t> program{255};
    std::atomic<uint8_t> bank{255};
    // Written by the panel (GUI thread), read by the DSP modules.
    std::atomic<uint8_t> enabled{1};
};

// One channel's choice in a SoundFont panel's value: after the bank file's
// path, the value holds ",%3d %3d %1d" (bank, program, on) for each of the
// 16 channels, then ",".
struct SoundFontChannelChoice {
    uint8_t bank = 0;
    uint8_t program = 0;
    uint8_t on = 1;
};
// The value text is read as a channel table only beyond this length.
constexpr int32_t kShortestSoundFontTable = 127;
// [any] The channels of `table` (the value from the path's comma on); the
// defaults (bank 0, program 0, on) when it is too short to be a table
// (false then).
// The view form allocates nothing (the audio thread reads its own value).
bool ParseSoundFontChannelTable(const CString& table, std::array<SoundFontChannelChoice, 16>& channels);
bool ParseSoundFontChannelTable(std::u16string_view table, std::array<SoundFontChannelChoice, 16>& channels);

class SoundFontData {
public:
    static constexpr int32_t kChannels = 16;
    // The most zones one channel's preset may yield; a preset layering more
    // (only a damaged or hostile bank does) plays the first ones.
    static constexpr int32_t kMaxZonesPerChannel = 1024;

    SoundFontData();
    SoundFontData(const SoundFontData&) = delete;
    SoundFontData& operator=(const SoundFontData&) = delete;

    // [not audio] Reads the bank from the open file (which stays open and
    // the caller's). 0 on success, 1 when the file is not a SoundFont 2 bank
    // or its tables cannot serve (presets without their zone, generator,
    // instrument or sample tables, or without sample data), or when `watch`
    // (may be empty), which is told the bytes read piece by piece
    // (CRiffFile::WatchPieces), answered false: the read stops there. The
    // channels' bank and program choices stay; their zones go.
    int Load(CFile* file, const std::function<bool(uint64_t bytes)>& watch = {});
    // [not audio] Before the bank is shared: selects the preset chosen on
    // every channel that has a program (the choices made on the bank
    // before it was read).
    void SelectChosenPresets();
    // [any] (the thread that selects presets, see SetProgram) Chooses bank,
    // program and on of the first `count` channels from a value's table;
    // without a table (`fromTable` false) channel 10 plays the drum bank.
    void ChooseChannels(const std::array<SoundFontChannelChoice, kChannels>& channels, bool fromTable, int32_t count);
    void FreeChunks();
    // [not audio] The identity of the file the bank was read from (set by
    // its reader before the bank is shared); none until then.
    void SetSource(const std::optional<FileIdentity>& identity) { source_ = identity; }
    // The last Load read a file that ends before the end it declares: it
    // plays what lies in the file.
    bool CutShort() const { return cutShort_; }
    // What is wrong with the file the last Load read, which chunk and how
    // ("its "igen" chunk is empty"): why Load refused it, why it has no
    // preset, or the damage read past in a bank that plays. Empty when
    // nothing is (and when a watch stopped the read).
    const CString& Fault() const { return fault_; }
    const std::optional<FileIdentity>& Source() const { return source_; }

    // [any] The reference count. The creator takes the first
    // reference; the last Release deletes the object.
    void AddRef() { references_.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int32_t ReferenceCount() const { return references_.load(std::memory_order_acquire); }

    // [any] (the audio thread, or the GUI side while the bank is not played)
    // Channels outside 0..15 are ignored.
    void SetProgram(int32_t channel, int32_t program);
    void SetBank(int32_t channel, int32_t bank);
    bool SelectPreset(int32_t channel, int32_t bank, int32_t program);
    // The zone appended last of the channel whose ranges hold key and
    // velocity, or null.
    const Jzone* FindZone(int32_t channel, int32_t key, int32_t velocity) const;

    // [any] Queries, by a thread that holds a reference.
    const sfSample* GetSampleHeader(int32_t index) const;
    const sfPresetHeader* FindPreset(int32_t bank, int32_t program) const;
    // The preset header at a position of the table (the terminal record
    // included), or null.
    const sfPresetHeader* PresetHeader(int32_t index) const {
        return index >= 0 && index < PresetCount() ? &presets_[static_cast<size_t>(index)] : nullptr;
    }
    CString GetPresetName(int32_t bank, int32_t program) const;
    // 0 playable, 1 no preset or no sample, 2 every sample a ROM sample.
    int32_t CheckPresetSamples(int32_t bank, int32_t program) const;
    bool BankIsRomOnly(int32_t bank) const;

    SoundFontChannel& Channel(int32_t channel) { return channels_[static_cast<size_t>(channel & 15)]; }
    const SoundFontChannel& Channel(int32_t channel) const { return channels_[static_cast<size_t>(channel & 15)]; }
    bool ChannelEnabled(int32_t channel) const { return Channel(channel).enabled.load(std::memory_order_relaxed) != 0; }
    const std::vector<Jzone>& Zones() const { return zones_; }

    // The bank's sample words.
    const int16_t* Samples() const { return reinterpret_cast<const int16_t*>(samples_.data()); }
    int64_t SampleCount() const { return static_cast<int64_t>(samples_.size() / 2); }

    // Record counts, as read (chunk size / record size; 0 for a missing chunk).
    int32_t PresetCount() const { return static_cast<int32_t>(presets_.size()); }
    int32_t InstrumentCount() const { return static_cast<int32_t>(instruments_.size()); }
    int32_t SampleHeaderCount() const { return static_cast<int32_t>(sampleHeaders_.size()); }
    int32_t PresetModulatorCount() const { return presetModulatorCount_; }
    int32_t InstrumentModulatorCount() const { return instrumentModulatorCount_; }

protected:
    // Only Release deletes a bank (tests observe where, through a class of
    // their own).
    virtual ~SoundFontData() = default;

private:
    std::optional<FileIdentity> source_;
    // Half-open index ranges, limited to what the tables hold.
    struct Range {
        uint32_t first = 0;
        uint32_t end = 0;
    };
    // The items of record `i`: from its `first` to that of record i + 1
    // (a table's terminal record only closes the one before it), each
    // limited to `limit`.
    template <class Record>
    static Range ItemsOf(const std::vector<Record>& records, size_t i, uint16_t Record::*first, size_t limit);
    // The zones of record `i` of a preset or instrument table (`bags`: its
    // zone table).
    template <class Record>
    static Range BagsOf(const std::vector<Record>& records, size_t i, const std::vector<sfBag>& bags);
    Range PresetBags(size_t preset) const;
    Range InstrumentBags(size_t instrument) const;
    static Range Generators(const std::vector<sfBag>& bags, size_t bag, size_t generatorCount);
    // Calls `visit` with each generator of the zones `bags` (of the preset
    // or the instrument whose tables `bagTable` and `generators` are), in
    // file order, until it answers false; false then.
    template <class Visit>
    static bool VisitGenerators(Range bags, const std::vector<sfBag>& bagTable,
                                const std::vector<sfGenerator>& generators, Visit visit);
    // SetProgram and SetBank: `choice` is the channel's field they set.
    void Choose(int32_t channel, std::atomic<uint8_t> SoundFontChannel::*choice, int32_t value);
    bool IsInstrument(int32_t index) const;
    bool IsRamSample(int32_t index) const;
    // Appends the instrument's sample zones for the channel; returns how many.
    int32_t AddInstrumentZones(int32_t channel, int32_t instrument, int32_t room);
    void NarrowZoneRanges(size_t first, int32_t generator, int16_t amount);
    int32_t ZonesOfPreset(size_t preset) const;

    // The sample words, in a block of fresh zero pages that the read fills
    // in one pass (freed with the bank).
    LargeBlock samples_;
    bool cutShort_ = false;
    CString fault_;
    std::vector<sfPresetHeader> presets_;
    std::vector<sfBag> presetBags_;
    std::vector<uint8_t> presetModulators_; // kept, never used
    std::vector<sfGenerator> presetGenerators_;
    std::vector<sfInstrument> instruments_;
    std::vector<sfBag> instrumentBags_;
    std::vector<uint8_t> instrumentModulators_; // kept, never used
    std::vector<sfGenerator> instrumentGenerators_;
    std::vector<sfSample> sampleHeaders_;
    int32_t presetModulatorCount_ = 0;
    int32_t instrumentModulatorCount_ = 0;

    std::array<SoundFontChannel, kChannels> channels_;
    std::vector<Jzone> zones_;
    std::atomic<int32_t> references_{0};
};
