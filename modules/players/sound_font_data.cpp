/*
 * Reads a SoundFont 2 bank from a RIFF file into tables and turns the preset chosen on a channel
 * into zones that notes can be looked up in. Selection follows indices from preset to bags,
 * generators, instrument, its bags and generators, and on to sample headers; a range ends where
 * the next record's begins, so the last preset, instrument or bag only closes the one before. The
 * zones of the channels share one list, zones_, tagged by channel. Load sizes that list for the
 * worst case and leaves it empty, so presets must be selected after it; selection then stays
 * within the capacity and does not allocate.
 */
#include "modules/players/sound_font_data.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "modules/players/criff_file.h"
#include "types/conversions.h"
#include "platform/threads/thread_role.h"

namespace {

// Puts the bytes together low byte first, whatever the host's byte order and the pointer's
// alignment: 0x34, 0x12 gives 0x1234.
uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Dword(const uint8_t* p) {
    // Widening each byte before its shift matters for the top one: as a plain int, 0x80 << 24
    // would not fit in 31 bits.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The records of one chunk, decoded one by one; none for a missing chunk.
template <typename Record, typename Decode>
std::vector<Record> DecodeTable(const std::optional<std::vector<BYTE>>& block, uint32_t count, size_t recordSize,
                                Decode decode) {
    std::vector<Record> table;
    // A missing chunk and one without a whole record both give an empty table here; Load tells
    // them apart later by looking at the block itself.
    if (!block)
        return table;
    // The reader's count is the block's size / record size; never trust more.
    const size_t records = std::min<size_t>(count, block->size() / recordSize);
    // The division drops a partial record at the end: 10 bytes of 4-byte records give 2, and the
    // last 2 bytes are not read.
    table.resize(records);
    for (size_t i = 0; i < records; ++i)
        decode(block->data() + i * recordSize, table[i]);
    return table;
}

// Copies the raw 20 bytes, so a name that fills the field has no terminating zero; readers must
// stop at 20 by themselves.
void DecodeName(const uint8_t* p, std::array<char, 20>& name) {
    std::copy(p, p + 20, reinterpret_cast<uint8_t*>(name.data()));
}

// Both indices say only where the bag's items start. Where they end is read from the next bag, so
// bags must keep their file order.
void DecodeBag(const uint8_t* p, sfBag& bag) {
    bag.generatorIndex = Word(p);
    bag.modulatorIndex = Word(p + 2);
}

void DecodeGenerator(const uint8_t* p, sfGenerator& gen) {
    gen.generator = Word(p);
    // Amounts are stored signed, but some generators hold an index. Those readers cast back to
    // uint16_t: index 40000 is stored as -25536 and becomes 40000 again.
    gen.amount = static_cast<int16_t>(Word(p + 2));
}

// A range amount packs two bytes, the low bound in the low byte and the high bound in the high
// one: 0x7F00 is 0 to 127. The cast to unsigned in RangeHigh keeps a negative amount from shifting
// in sign bits.
uint8_t RangeLow(int16_t amount) { return static_cast<uint8_t>(amount & 0xFF); }
uint8_t RangeHigh(int16_t amount) { return static_cast<uint8_t>((static_cast<uint16_t>(amount) >> 8) & 0xFF); }
int16_t MakeRange(uint8_t low, uint8_t high) { return static_cast<int16_t>(low | high << 8); }

// The ten chunk requests of a bank, in the order they are added.
struct ChunkRequest {
    const char16_t* description;
    uint32_t list;
    uint32_t chunk;
    uint32_t recordSize;
};
// Rows must stand in the order of the enum below: Load uses one index for the request, its block
// and its count. The record sizes must also agree with the sizes and offsets in Load's decoders.
constexpr ChunkRequest kRequests[] = {
    {u"Sample Data", RiffFourCC("sdta"), RiffFourCC("smpl"), 2},
    {u"Preset Headers", RiffFourCC("pdta"), RiffFourCC("phdr"), 38},
    {u"Preset Bag Headers", RiffFourCC("pdta"), RiffFourCC("pbag"), 4},
    {u"Preset Layer Modulators", RiffFourCC("pdta"), RiffFourCC("pmod"), 10},
    {u"Preset Layers", RiffFourCC("pdta"), RiffFourCC("pgen"), 4},
    {u"Instruments", RiffFourCC("pdta"), RiffFourCC("inst"), 22},
    {u"Inst Splits", RiffFourCC("pdta"), RiffFourCC("ibag"), 4},
    {u"Inst Split Modulators", RiffFourCC("pdta"), RiffFourCC("imod"), 10},
    {u"Inst Split Split Gens", RiffFourCC("pdta"), RiffFourCC("igen"), 4},
    {u"Sample Headers", RiffFourCC("pdta"), RiffFourCC("shdr"), 46},
};
// kChunkKinds must stay last, since its value is the number of kinds and sizes Load's arrays.
enum { SMPL, PHDR, PBAG, PMOD, PGEN, INST, IBAG, IMOD, IGEN, SHDR, kChunkKinds };

constexpr uint32_t kSoundFontForm = RiffFourCC("sfbk");

// Why a file is no RIFF file at all.
std::string NoRiffFault(CFile& file) {
    // Asking for the length can throw, for instance on a failing device. The exception ends here
    // as a text, so Load still returns normally.
    try {
        if (file.GetLength() == 0)
            return "the file is empty";
    } catch (const CException&) {
        return "the file cannot be read";
    }
    return "it is not a SoundFont 2 bank: it does not begin with a \"RIFF\" chunk";
}

// `before`, then the chunk's id in quotes: `its "igen" chunk`.
std::string ChunkText(uint32_t id, const char* before) {
    std::string text(before);
    text += '"';
    text += RiffCodeText(id);
    text += "\" chunk";
    return text;
}

std::string DescribeOverrun(const RiffOverrun& overrun) {
    std::string text = ChunkText(overrun.chunkId, "its ");
    text += " declares ";
    text += std::to_string(overrun.declared);
    text += " bytes, more than the ";
    text += std::to_string(overrun.room);
    // An overrun is measured against what encloses the chunk: a list, named by its type, or the
    // RIFF chunk itself. A result reads: its "igen" chunk declares 500 bytes, more than the 120
    // its "pdta" list holds.
    if (overrun.enclosingId == RiffFourCC("LIST")) {
        text += " its \"";
        text += RiffCodeText(overrun.enclosingType);
        text += "\" list holds";
    } else {
        text += " the file's \"RIFF\" chunk holds";
    }
    return text;
}

} // namespace

bool Jzone::Contains(int32_t key, int32_t velocity) const {
    // Both bounds belong to the range. A range whose low bound exceeds its high one contains
    // nothing, which is how NarrowZoneRanges leaves a zone that can no longer sound.
    const int16_t keys = generators[SF2_KEY_RANGE];
    const int16_t velocities = generators[SF2_VELOCITY_RANGE];
    return key >= RangeLow(keys) && key <= RangeHigh(keys) && velocity >= RangeLow(velocities) &&
           velocity <= RangeHigh(velocities);
}

void SetSf2GeneratorDefaults(Jzone& zone) {
    // The fill must come first: it clears whatever the zone held, and the lines after it set only
    // the generators whose default is not 0.
    zone.generators.fill(0);
    zone.generators[SF2_INITIAL_FILTER_CUTOFF] = 13500;
    // These are the delay, attack, hold, decay and release times, in timecents: -12000 is 2^-10
    // seconds, about 1 ms. The two sustain levels between them, 29 and 37, are no times and stay
    // 0.
    for (int32_t g : {21, 23, 25, 26, 27, 28, 30, 33, 34, 35, 36, 38})
        zone.generators[static_cast<size_t>(g)] = -12000;
    zone.generators[SF2_KEY_RANGE] = MakeRange(0, 127);
    zone.generators[SF2_VELOCITY_RANGE] = MakeRange(0, 127);
    // Here -1 stands for "not set", because 0 is a valid key and velocity.
    zone.generators[SF2_FIXED_KEY] = -1;
    zone.generators[SF2_FIXED_VELOCITY] = -1;
    zone.generators[SF2_OVERRIDING_ROOT_KEY] = -1;
    zone.generators[SF2_SCALE_TUNING] = 100;
}

namespace {

// The part of `text` from `first` on, at most `count` units (as CString::Mid).
std::u16string_view Field(std::u16string_view text, size_t first, size_t count) {
    // substr throws when its start lies past the end, so such a field becomes an empty view
    // instead.
    return first < text.size() ? text.substr(first, count) : std::u16string_view();
}

} // namespace

bool ParseSoundFontChannelTable(std::u16string_view table, std::array<SoundFontChannelChoice, 16>& channels) {
    // The cap keeps the int sums below, such as position + 8, from overflowing on a huge text.
    const int length = static_cast<int>(std::min<size_t>(table.size(), 1 << 30));
    // These three live outside the loop on purpose: once the table runs out, the remaining
    // channels repeat the last entry's values. A table too short to be read gives bank 0, program
    // 0, on, for every channel, and the result false.
    int32_t bank = 0;
    int32_t program = 0;
    int32_t on = 1;
    // The first character of the table is skipped; entries start at index 1.
    int position = 1;
    for (SoundFontChannelChoice& entry : channels) {
        if (length > kShortestSoundFontTable && position < length) {
            const auto at = static_cast<size_t>(position);
            // Fields sit at fixed offsets within an entry: for the one at 1, the bank is
            // characters 1 to 3, the program 5 to 7 and the switch 9.
            bank = StringToInt(Field(table, at, 3), 10);
            program = StringToInt(Field(table, at + 4, 3), 10);
            const size_t comma = table.find(u',', at);
            const int next = comma == std::u16string_view::npos ? length : static_cast<int>(comma);
            // The switch may be absent. With the comma at 10, index 9 is still inside the entry
            // and is read; with the comma at 8 it is not, and the value of the entry before stays.
            if (position + 8 < next)
                on = StringToInt(Field(table, at + 8, 1), 10) != 0 ? 1 : 0;
            position = next + 1;
        }
        entry.bank = static_cast<uint8_t>(bank);
        entry.program = static_cast<uint8_t>(program);
        entry.on = static_cast<uint8_t>(on);
    }
    return length > kShortestSoundFontTable;
}

bool ParseSoundFontChannelTable(const CString& table, std::array<SoundFontChannelChoice, 16>& channels) {
    return ParseSoundFontChannelTable(table.View(), channels);
}

SoundFontData::SoundFontData() = default;

// Returns 0 for a bank that was read and 1 for one that was not. fault_ is a separate answer: it
// can hold a text with result 0 (no presets, or a damaged size), and it is empty with result 1
// when there is no file or the watch stopped the reading.
int SoundFontData::Load(CFile* file, const std::function<bool(uint64_t)>& watch) {
    WB_NOT_AUDIO_THREAD();
    fault_.Empty();
    if (file == nullptr)
        return 1;
    CRiffFile riff;
    uint32_t form = 0;
    if (riff.Open(*file, form) != 0) {
        fault_ = CString::FromUtf8(NoRiffFault(*file));
        return 1;
    }
    if (form != kSoundFontForm) {
        std::string text("it is not a SoundFont 2 bank: its RIFF form is \"");
        text += RiffCodeText(form);
        text += "\", not \"sfbk\"";
        fault_ = CString::FromUtf8(text);
        return 1;
    }
    // Up to here a refused file leaves the bank loaded before untouched; from here on the old bank
    // is gone, whatever becomes of the new one.
    FreeChunks();
    std::optional<std::vector<BYTE>> blocks[kChunkKinds];
    uint32_t counts[kChunkKinds] = {};
    for (int i = 0; i < kChunkKinds; ++i) {
        const ChunkRequest& r = kRequests[i];
        if (i != SMPL)
            riff.AddMatch({r.description, r.list, r.chunk, &blocks[i], &counts[i], r.recordSize, nullptr, {}});
    }
    // Banks run to hundreds of megabytes: the sample words are read once,
    // into their place.
    uint64_t sampleBytes = 0;
    bool sampleChunk = false;
    riff.AddMatch({kRequests[SMPL].description, kRequests[SMPL].list, kRequests[SMPL].chunk, nullptr, &counts[SMPL],
                   kRequests[SMPL].recordSize, nullptr, [&](uint64_t size) {
                       sampleBytes = size;
                       sampleChunk = true;
                       // The size is rounded up to whole 16-bit words, 7 bytes to 8, so that an
                       // odd chunk still fits the block it is read into.
                       samples_ = LargeBlock(static_cast<size_t>((size + 1) / 2 * 2));
                       return samples_.data();
                   }});
    riff.WatchPieces(watch);
    cutShort_ = riff.CutShort();
    riff.ReadChunks();
    // A stopped reading leaves tables that do not belong together, so nothing of them is kept.
    if (riff.Stopped()) {
        FreeChunks();
        return 1;
    }
    // Cuts the block to the whole words that were counted: of a 7-byte chunk at most 6 bytes stay,
    // without the odd byte and its padding. Without a sample chunk both figures are 0 and the
    // block becomes empty.
    samples_.Shrink(std::min<size_t>(counts[SMPL], static_cast<size_t>(sampleBytes / 2)) * 2);
    // The file's words are little-endian. On other hosts each is rebuilt in place from its two
    // bytes, so later code can read them as plain int16_t.
    if constexpr (std::endian::native != std::endian::little) {
        for (int16_t& word : std::span(reinterpret_cast<int16_t*>(samples_.data()), samples_.size() / 2))
            word = static_cast<int16_t>(Word(reinterpret_cast<const uint8_t*>(&word)));
    }
    presets_ = DecodeTable<sfPresetHeader>(blocks[PHDR], counts[PHDR], 38, [](const uint8_t* p, sfPresetHeader& h) {
        DecodeName(p, h.name);
        h.preset = Word(p + 20);
        h.bank = Word(p + 22);
        // The last 12 bytes of the 38-byte record are not decoded.
        h.bagIndex = Word(p + 24);
    });
    presetBags_ = DecodeTable<sfBag>(blocks[PBAG], counts[PBAG], 4, DecodeBag);
    presetGenerators_ = DecodeTable<sfGenerator>(blocks[PGEN], counts[PGEN], 4, DecodeGenerator);
    instruments_ = DecodeTable<sfInstrument>(blocks[INST], counts[INST], 22, [](const uint8_t* p, sfInstrument& h) {
        DecodeName(p, h.name);
        h.bagIndex = Word(p + 20);
    });
    instrumentBags_ = DecodeTable<sfBag>(blocks[IBAG], counts[IBAG], 4, DecodeBag);
    instrumentGenerators_ = DecodeTable<sfGenerator>(blocks[IGEN], counts[IGEN], 4, DecodeGenerator);
    sampleHeaders_ = DecodeTable<sfSample>(blocks[SHDR], counts[SHDR], 46, [](const uint8_t* p, sfSample& h) {
        DecodeName(p, h.name);
        h.start = Dword(p + 20);
        h.end = Dword(p + 24);
        h.loopStart = Dword(p + 28);
        h.loopEnd = Dword(p + 32);
        h.sampleRate = Dword(p + 36);
        h.rootKey = p[40];
        // The cast keeps the sign: byte 0xFB is a correction of -5, not 251.
        h.pitchCorrection = static_cast<int8_t>(p[41]);
        h.link = Word(p + 42);
        h.type = Word(p + 44);
    });
    // Modulators stay as undecoded bytes and are moved out of their blocks. The fault texts below
    // do not ask for these two kinds, so the emptied blocks are not consulted again.
    if (blocks[PMOD])
        presetModulators_ = std::move(*blocks[PMOD]);
    if (blocks[IMOD])
        instrumentModulators_ = std::move(*blocks[IMOD]);
    presetModulatorCount_ = static_cast<int32_t>(counts[PMOD]);
    instrumentModulatorCount_ = static_cast<int32_t>(counts[IMOD]);

    // What a chunk's table lacks: the chunk is there and holds no record, or
    // it is not there: the file ends first, or a damaged size before it
    // ended the walk of its list.
    const auto lacking = [&](int kind, bool present, uint64_t bytes, const char* what) {
        // The likeliest cause comes first: a chunk that is present but too small is described by
        // its size, as in: its "pbag" chunk holds no whole record (3 bytes). For an absent one, a
        // file cut short explains more than a damaged size, and that more than a plain "it has
        // no".
        std::string text;
        if (present) {
            text = ChunkText(kRequests[kind].chunk, "its ");
            text += bytes == 0 ? std::string(" is empty")
                               : std::string(" holds ") + what + " (" + std::to_string(bytes) + " bytes)";
        } else {
            text = cutShort_        ? ChunkText(kRequests[kind].chunk, "the file is cut short before its ")
                   : riff.Overrun() ? DescribeOverrun(*riff.Overrun())
                                    : ChunkText(kRequests[kind].chunk, "it has no ");
        }
        return text;
    };
    const auto tableFault = [&](int kind) {
        return lacking(kind, blocks[kind].has_value(), blocks[kind] ? blocks[kind]->size() : 0, "no whole record");
    };
    // A bank with presets but without the tables they lead to cannot play:
    // refuse it here, so the panel says so, rather than play silence.
    if (presets_.size() > 1) {
        // The tables are checked in the order a note's lookup passes through them, so the text
        // names the first broken link rather than a later one.
        std::string fault;
        if (presetBags_.empty())
            fault = tableFault(PBAG);
        else if (presetGenerators_.empty())
            fault = tableFault(PGEN);
        else if (instruments_.empty())
            fault = tableFault(INST);
        else if (instrumentBags_.empty())
            fault = tableFault(IBAG);
        else if (instrumentGenerators_.empty())
            fault = tableFault(IGEN);
        else if (sampleHeaders_.empty())
            fault = tableFault(SHDR);
        else if (SampleCount() == 0)
            fault = lacking(SMPL, sampleChunk, sampleBytes, "no whole sample word");
        // A refused bank is emptied too, so no presets remain that lead to missing tables.
        if (!fault.empty()) {
            fault_ = CString::FromUtf8(fault);
            FreeChunks();
            return 1;
        }
    }
    // A bank without presets is read (what it holds can be looked at) but
    // has nothing to play; so is one that plays past a damaged size.
    if (presets_.size() < 2)
        fault_ = CString::FromUtf8(blocks[PHDR] ? "its \"phdr\" chunk holds no preset" : lacking(PHDR, false, 0, ""));
    else if (riff.Overrun())
        fault_ = CString::FromUtf8(DescribeOverrun(*riff.Overrun()));

    // Room for the largest preset on every channel, so that selecting a
    // preset on the audio thread never allocates; filled once and emptied,
    // so that its pages are in memory before the audio thread writes there.
    int32_t largest = 0;
    // The last preset record is only the end mark and is left out. For a largest preset of 40
    // zones, the list gets room for 40 * kChannels.
    for (size_t p = 0; p + 1 < presets_.size(); ++p)
        largest = std::max(largest, ZonesOfPreset(p));
    zones_.clear();
    zones_.reserve(static_cast<size_t>(largest) * kChannels);
    zones_.resize(zones_.capacity());
    zones_.clear();
    return 0;
}

// Needed after Load, which leaves zones_ empty while the channels keep their choices: setting the
// same program again would not help, since Choose ignores an unchanged value. Programs from 128 up
// mean that none is chosen.
void SoundFontData::SelectChosenPresets() {
    WB_NOT_AUDIO_THREAD();
    for (int32_t c = 0; c < kChannels; ++c) {
        const SoundFontChannel& channel = channels_[static_cast<size_t>(c)];
        if (channel.program < 128)
            SelectPreset(c, channel.bank, channel.program);
    }
}

void SoundFontData::ChooseChannels(const std::array<SoundFontChannelChoice, kChannels>& channels, bool fromTable,
                                   int32_t count) {
    for (int32_t c = 0; c < std::min(count, kChannels); ++c) {
        const SoundFontChannelChoice& choice = channels[static_cast<size_t>(c)];
        // Channel 9, the tenth, is the percussion channel in MIDI, and bank 128 holds the drum
        // kits in SoundFont banks. It gets that bank unless the choices come from a table, whose
        // bank is then taken as written.
        SetBank(c, fromTable || c != 9 ? choice.bank : 128);
        SetProgram(c, choice.program);
        // The relaxed store orders nothing: a thread that sees the new switch may not conclude
        // that it also sees the new bank and program.
        Channel(c).enabled.store(choice.on, std::memory_order_relaxed);
    }
}

// The channels' bank and program are left alone, so that SelectChosenPresets can apply them to the
// next bank.
void SoundFontData::FreeChunks() {
    samples_ = LargeBlock();
    presets_ = {};
    presetBags_ = {};
    presetModulators_ = {};
    presetGenerators_ = {};
    instruments_ = {};
    instrumentBags_ = {};
    instrumentModulators_ = {};
    instrumentGenerators_ = {};
    sampleHeaders_ = {};
    presetModulatorCount_ = 0;
    instrumentModulatorCount_ = 0;
    // clear keeps the capacity, so zones_ may still have room while the tables are empty.
    zones_.clear();
}

void SoundFontData::Release() {
    // fetch_sub returns the count before the subtraction, so 1 marks the last owner. Acquire and
    // release make the other owners' writes visible before the delete. The object must come from
    // new, and a caller must not touch it after this call.
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

// ---- index ranges ----------------------------------------------------------------

template <class Record>
SoundFontData::Range SoundFontData::ItemsOf(const std::vector<Record>& records, size_t i, uint16_t Record::*first,
                                            size_t limit) {
    // The last record has no successor to end its range, so it yields an empty one. Writing i + 1
    // avoids size() - 1, which would wrap on an empty table.
    if (i + 1 >= records.size())
        return {};
    const uint32_t most = static_cast<uint32_t>(limit);
    // Indices come from the file and are clamped to the table. Starts 5 and 9 give items 5 to 8;
    // with a limit of 7, items 5 and 6. Falling starts, 9 then 5, give the empty range 9 to 9.
    const uint32_t from = std::min<uint32_t>(records[i].*first, most);
    const uint32_t end = std::min<uint32_t>(records[i + 1].*first, most);
    return {from, std::max(from, end)};
}

// The test for an empty bag table keeps size() - 1 from wrapping to a huge limit.
template <class Record>
SoundFontData::Range SoundFontData::BagsOf(const std::vector<Record>& records, size_t i,
                                           const std::vector<sfBag>& bags) {
    // The bag table's own terminal record closes the last generator range.
    return bags.empty() ? Range{} : ItemsOf(records, i, &Record::bagIndex, bags.size() - 1);
}

SoundFontData::Range SoundFontData::PresetBags(size_t preset) const { return BagsOf(presets_, preset, presetBags_); }

SoundFontData::Range SoundFontData::InstrumentBags(size_t instrument) const {
    return BagsOf(instruments_, instrument, instrumentBags_);
}

SoundFontData::Range SoundFontData::Generators(const std::vector<sfBag>& bags, size_t bag, size_t generatorCount) {
    return ItemsOf(bags, bag, &sfBag::generatorIndex, generatorCount);
}

template <class Visit>
bool SoundFontData::VisitGenerators(Range bags, const std::vector<sfBag>& bagTable,
                                    const std::vector<sfGenerator>& generators, Visit visit) {
    // Visits in file order and stops at the first false from `visit`. The result is therefore true
    // when no visit objected, which includes an empty range; callers use it as "holds for all".
    for (uint32_t b = bags.first; b < bags.end; ++b) {
        const Range gens = Generators(bagTable, b, generators.size());
        for (uint32_t g = gens.first; g < gens.end; ++g)
            if (!visit(generators[g]))
                return false;
    }
    return true;
}

bool SoundFontData::IsInstrument(int32_t index) const {
    // The terminal record is no instrument: of 5 records, indices 0 to 3 are valid.
    return index >= 0 && static_cast<size_t>(index) + 1 < instruments_.size();
}

bool SoundFontData::IsRamSample(int32_t index) const {
    const sfSample* s = GetSampleHeader(index);
    // False for an index outside the table as well as for a ROM sample, so a negated call means
    // "nothing playable from this file", not "is in ROM".
    return s != nullptr && (s->type & kSf2RomSample) == 0;
}

// An upper bound, not the exact number: it counts every bag of the instruments named, also the
// global ones and those with a missing sample, which AddInstrumentZones does not append.
// Instruments of 3 and 5 bags count 8.
int32_t SoundFontData::ZonesOfPreset(size_t preset) const {
    int64_t zones = 0;
    VisitGenerators(PresetBags(preset), presetBags_, presetGenerators_, [&](const sfGenerator& gen) {
        if (gen.generator != SF2_INSTRUMENT || !IsInstrument(static_cast<uint16_t>(gen.amount)))
            return true;
        const Range ibags = InstrumentBags(static_cast<uint16_t>(gen.amount));
        zones += ibags.end - ibags.first;
        // Ends the walk once the limit is reached, so a bank with endless references costs no more
        // time. The sum may overshoot within one instrument, hence the clamp below.
        return zones < kMaxZonesPerChannel;
    });
    return static_cast<int32_t>(std::min<int64_t>(zones, kMaxZonesPerChannel));
}

// ---- bank and program selection --------------------------------------------------

void SoundFontData::SetProgram(int32_t channel, int32_t program) {
    Choose(channel, &SoundFontChannel::program, program);
}

void SoundFontData::SetBank(int32_t channel, int32_t bank) { Choose(channel, &SoundFontChannel::bank, bank); }

void SoundFontData::Choose(int32_t channel, std::atomic<uint8_t> SoundFontChannel::*choice, int32_t value) {
    if (channel < 0 || channel >= kChannels)
        return;
    SoundFontChannel& c = channels_[static_cast<size_t>(channel)];
    const uint8_t v = static_cast<uint8_t>(value);
    // An unchanged choice returns early and keeps the zones as they are.
    if (c.*choice == v)
        return;
    // Must be stored before the selection below, which reads bank and program back from the
    // channel.
    c.*choice = v;
    // A program selects its preset (no program: none, the channel's zones
    // go); a bank, the preset of the program the channel has.
    if (choice == &SoundFontChannel::program || c.program < 128)
        SelectPreset(channel, c.bank, c.program);
}

bool SoundFontData::SelectPreset(int32_t channel, int32_t bank, int32_t program) {
    if (channel < 0 || channel >= kChannels)
        return false;
    // The old zones go before the preset is looked up, so an unknown preset leaves the channel
    // without zones. Erasing shifts the zones of other channels, so pointers from FindZone do not
    // outlive a selection.
    zones_.erase(
        std::remove_if(zones_.begin(), zones_.end(), [channel](const Jzone& z) { return z.channel == channel; }),
        zones_.end());
    const sfPresetHeader* preset = FindPreset(bank, program);
    if (preset == nullptr)
        return false;
    const size_t index = static_cast<size_t>(preset - presets_.data());
    // The limit is shared by the whole preset: each instrument added takes its zones from what is
    // left.
    int32_t room = kMaxZonesPerChannel;
    const Range bags = PresetBags(index);
    for (uint32_t b = bags.first; b < bags.end; ++b) {
        const Range gens = Generators(presetBags_, b, presetGenerators_.size());
        bool appended = false;
        size_t firstAppended = zones_.size();
        // Walked backwards because a layer's ranges stand before its instrument. For key range,
        // velocity range, instrument, the zones are appended first and then narrowed by velocity
        // and by key. A bag without an instrument appends nothing and narrows nothing.
        for (uint32_t g = gens.end; g > gens.first; --g) {
            const sfGenerator& gen = presetGenerators_[g - 1];
            if (gen.generator == SF2_INSTRUMENT) {
                // Marks where this instrument's zones begin, so that the ranges met next leave the
                // zones of earlier layers and other channels alone.
                firstAppended = zones_.size();
                room -= AddInstrumentZones(channel, static_cast<uint16_t>(gen.amount), room);
                appended = true;
            } else if ((gen.generator == SF2_KEY_RANGE || gen.generator == SF2_VELOCITY_RANGE) && appended) {
                NarrowZoneRanges(firstAppended, gen.generator, gen.amount);
            }
        }
    }
    return true;
}

int32_t SoundFontData::AddInstrumentZones(int32_t channel, int32_t instrument, int32_t room) {
    if (!IsInstrument(instrument))
        return 0; // an instrument index outside the table counts as absent
    int32_t added = 0;
    Jzone base;
    SetSf2GeneratorDefaults(base);
    const Range bags = InstrumentBags(static_cast<size_t>(instrument));
    for (uint32_t b = bags.first; b < bags.end; ++b) {
        const Range gens = Generators(instrumentBags_, b, instrumentGenerators_.size());
        // Starting from a copy of base lets a zone override the instrument's global values without
        // changing them for the next zone.
        Jzone zone = base;
        for (uint32_t g = gens.first; g < gens.end; ++g)
            zone.SetGenerator(instrumentGenerators_[g].generator, instrumentGenerators_[g].amount);
        // A bag is a sample zone only if its last generator names the sample; an empty bag is not
        // one and leaves base as it was.
        const bool sampleZone = gens.end > gens.first && instrumentGenerators_[gens.end - 1].generator == SF2_SAMPLE_ID;
        if (!sampleZone) {
            base = zone; // a global zone: defaults of the following zones
            continue;
        }
        // A zone naming a sample the bank lacks cannot play: skipped.
        if (GetSampleHeader(static_cast<uint16_t>(zone.GetGenerator(SF2_SAMPLE_ID))) == nullptr)
            continue;
        // The capacity test keeps push_back from ever reallocating, which would allocate on the
        // audio thread.
        if (added >= room || zones_.size() >= zones_.capacity())
            break;
        zone.channel = static_cast<int16_t>(channel);
        zones_.push_back(zone);
        ++added;
    }
    return added;
}

void SoundFontData::NarrowZoneRanges(size_t first, int32_t generator, int16_t amount) {
    for (size_t i = first; i < zones_.size(); ++i) {
        Jzone& z = zones_[i];
        const int16_t own = z.GetGenerator(generator);
        // Intersects the two ranges. Own keys 36 to 60 with a layer's 48 to 127 give 48 to 60; 0
        // to 40 with 60 to 127 give low 60 and high 40, a range that no key matches.
        const uint8_t low = std::max(RangeLow(own), RangeLow(amount));
        const uint8_t high = std::min(RangeHigh(own), RangeHigh(amount));
        z.SetGenerator(generator, MakeRange(low, high));
    }
}

const Jzone* SoundFontData::FindZone(int32_t channel, int32_t key, int32_t velocity) const {
    // Searched from the back, so where zones of a channel overlap, the one appended last wins.
    // Null means that nothing sounds for this key and velocity.
    for (auto it = zones_.rbegin(); it != zones_.rend(); ++it) {
        if (it->channel == channel && it->Contains(key, velocity))
            return &*it;
    }
    return nullptr;
}

// ---- queries -----------------------------------------------------------------------

const sfSample* SoundFontData::GetSampleHeader(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= sampleHeaders_.size())
        return nullptr;
    return &sampleHeaders_[static_cast<size_t>(index)];
}

const sfPresetHeader* SoundFontData::FindPreset(int32_t bank, int32_t program) const {
    // The first match wins if a bank lists the same bank and program twice. The terminal record is
    // left out, so its fields cannot be taken for a preset.
    for (size_t i = 0; i + 1 < presets_.size(); ++i) {
        if (presets_[i].preset == program && presets_[i].bank == bank)
            return &presets_[i];
    }
    return nullptr;
}

CString SoundFontData::GetPresetName(int32_t bank, int32_t program) const {
    const sfPresetHeader* preset = FindPreset(bank, program);
    if (preset == nullptr)
        return CString();
    // A name of full length has no zero; find then returns the end, and all 20 characters are
    // used.
    const auto end = std::find(preset->name.begin(), preset->name.end(), '\0');
    return CString::FromCp1252(std::string_view(preset->name.data(), static_cast<size_t>(end - preset->name.begin())));
}

// Returns 0 if the instrument examined has a sample held in the file, 2 if the samples it names
// are all in ROM, and 1 if the preset, the instrument or any known sample is lacking.
int32_t SoundFontData::CheckPresetSamples(int32_t bank, int32_t program) const {
    const sfPresetHeader* preset = FindPreset(bank, program);
    if (preset == nullptr)
        return 1;
    int32_t instrument = 0;
    VisitGenerators(PresetBags(static_cast<size_t>(preset - presets_.data())), presetBags_, presetGenerators_,
                    [&](const sfGenerator& gen) {
                        // Each instrument found replaces the one before, so the last one named is
                        // examined.
                        if (gen.generator == SF2_INSTRUMENT)
                            instrument = static_cast<uint16_t>(gen.amount);
                        return true;
                    });
    if (!IsInstrument(instrument))
        return 1;
    bool found = false;
    const bool romOnly = VisitGenerators(InstrumentBags(static_cast<size_t>(instrument)), instrumentBags_,
                                         instrumentGenerators_, [&](const sfGenerator& gen) {
                                             const int32_t sample = static_cast<uint16_t>(gen.amount);
                                             if (gen.generator != SF2_SAMPLE_ID || GetSampleHeader(sample) == nullptr)
                                                 return true;
                                             found = true;
                                             // The first sample that is not in ROM ends the walk,
                                             // which makes romOnly false. If the walk runs to its
                                             // end, found tells "only ROM samples" from "no sample
                                             // at all".
                                             return !IsRamSample(sample);
                                         });
    if (!romOnly)
        return 0;
    return found ? 2 : 1;
}

bool SoundFontData::BankIsRomOnly(int32_t bank) const {
    // Without any preset records there is nothing to judge, and the answer is no.
    if (presets_.empty())
        return false;
    for (size_t p = 0; p + 1 < presets_.size(); ++p) {
        if (presets_[p].bank != bank)
            continue;
        const bool romOnly =
            VisitGenerators(PresetBags(p), presetBags_, presetGenerators_, [this](const sfGenerator& layer) {
                const int32_t instrument = static_cast<uint16_t>(layer.amount);
                if (layer.generator != SF2_INSTRUMENT || !IsInstrument(instrument))
                    return true;
                // A false from the inner walk is passed on by the outer one, so one playable
                // sample in any instrument settles the answer for the bank.
                return VisitGenerators(InstrumentBags(static_cast<size_t>(instrument)), instrumentBags_,
                                       instrumentGenerators_, [this](const sfGenerator& gen) {
                                           return gen.generator != SF2_SAMPLE_ID ||
                                                  !IsRamSample(static_cast<uint16_t>(gen.amount));
                                       });
            });
        if (!romOnly)
            return false;
    }
    // Also reached when no preset belongs to this bank number, so true does not prove that the
    // bank exists.
    return true;
}
