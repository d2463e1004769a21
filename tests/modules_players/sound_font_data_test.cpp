// SoundFontData: loading a bank, preset and zone selection, the preset
// queries, and damaged banks (truncated, corrupted, indices out of range).
#include "modules/players/sound_font_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "modules/players/criff_file.h"
#include "testing/sf2_fixture.h"

namespace {

using namespace sf2test;

struct BankRelease {
    void operator()(SoundFontData* d) const {
        if (d)
            d->Release();
    }
};
using BankPtr = std::unique_ptr<SoundFontData, BankRelease>;

BankPtr Standard() { return BankPtr(LoadBank(StandardBank().Build())); }

std::pair<int, int> Keys(const Jzone& z) {
    const int16_t r = z.GetGenerator(SF2_KEY_RANGE);
    return {r & 0xFF, (r >> 8) & 0xFF};
}

TEST(SoundFontData, LoadsTablesAndNamesPresets) {
    BankPtr bank = Standard();
    ASSERT_TRUE(bank);
    EXPECT_EQ(bank->PresetCount(), 6); // five presets and the terminal record
    EXPECT_EQ(bank->InstrumentCount(), 5);
    EXPECT_EQ(bank->SampleHeaderCount(), 6);
    EXPECT_EQ(bank->PresetModulatorCount(), 1);
    EXPECT_EQ(bank->SampleCount(), 3 * 108 + 58);
    EXPECT_EQ(bank->GetPresetName(0, 0), CString(u"Grand"));
    EXPECT_EQ(bank->GetPresetName(128, 0), CString(u"Kit"));
    EXPECT_EQ(bank->GetPresetName(0, 9), CString());
    EXPECT_EQ(bank->FindPreset(0, 9), nullptr);
    ASSERT_NE(bank->GetSampleHeader(kLeft), nullptr);
    EXPECT_EQ(bank->GetSampleHeader(kLeft)->link, kRight);
    EXPECT_EQ(bank->GetSampleHeader(99), nullptr);
}

TEST(SoundFontData, RefusesWhatIsNoBank) {
    Bank wave = StandardBank();
    wave.formType = "WAVE";
    EXPECT_EQ(LoadBank(wave.Build()), nullptr);
    EXPECT_EQ(LoadBank({'R', 'I', 'F'}), nullptr);
    EXPECT_EQ(LoadBank({}), nullptr);
    std::vector<uint8_t> notRiff = StandardBank().Build();
    notRiff[0] = 'X';
    EXPECT_EQ(LoadBank(notRiff), nullptr);
    SoundFontData* data = new SoundFontData;
    data->AddRef();
    EXPECT_EQ(data->Load(nullptr), 1);
    data->Release();
    // Presets without the tables they lead to.
    for (const char* missing : {"pbag", "pgen", "inst", "ibag", "igen", "shdr", "smpl"}) {
        Bank b = StandardBank();
        b.omit = {missing};
        EXPECT_EQ(LoadBank(b.Build()), nullptr) << missing;
    }
    // Modulators only are not needed.
    Bank b = StandardBank();
    b.omit = {"pmod", "imod"};
    BankPtr loaded(LoadBank(b.Build()));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->PresetModulatorCount(), 0);
}

TEST(SoundFontData, PresetRangesNarrowInstrumentZonesAndGlobalZoneGivesDefaults) {
    BankPtr bank = Standard();
    ASSERT_TRUE(bank->SelectPreset(0, 0, 0));
    const std::vector<Jzone>& zones = bank->Zones();
    ASSERT_EQ(zones.size(), 3u);
    // File order; keys 48-72 and 0-47 narrowed by the preset's 36-60.
    EXPECT_EQ(Keys(zones[0]), std::make_pair(48, 60));
    EXPECT_EQ(Keys(zones[1]), std::make_pair(48, 60));
    EXPECT_EQ(Keys(zones[2]), std::make_pair(36, 47));
    // The global zone's release, unless the zone sets its own.
    EXPECT_EQ(zones[0].GetGenerator(SF2_VOL_ENV_RELEASE), 1200);
    EXPECT_EQ(zones[1].GetGenerator(SF2_VOL_ENV_RELEASE), -1200);
    EXPECT_EQ(zones[2].GetGenerator(SF2_VOL_ENV_RELEASE), 1200);
    // Defaults under everything.
    EXPECT_EQ(zones[0].GetGenerator(SF2_INITIAL_FILTER_CUTOFF), 13500);
    EXPECT_EQ(zones[0].GetGenerator(SF2_OVERRIDING_ROOT_KEY), -1);
    EXPECT_EQ(zones[0].GetGenerator(SF2_SCALE_TUNING), 100);
    EXPECT_EQ(zones[0].GetGenerator(SF2_VOL_ENV_ATTACK), -12000);
    EXPECT_EQ(zones[0].GetGenerator(60), 0);
}

TEST(SoundFontData, FindZoneByKeyAndVelocity) {
    BankPtr bank = Standard();
    bank->SelectPreset(0, 0, 0);
    struct Case {
        int key, velocity;
        int sample; // -1: no zone
    } cases[] = {
        {48, 0, kLooped},  {60, 63, kLooped}, {60, 64, kLeft}, {55, 127, kLeft}, {36, 100, kOneShot},
        {47, 1, kOneShot}, {35, 100, -1},     {61, 10, -1},    {127, 127, -1},
    };
    for (const Case& c : cases) {
        const Jzone* z = bank->FindZone(0, c.key, c.velocity);
        if (c.sample < 0) {
            EXPECT_EQ(z, nullptr) << c.key << "/" << c.velocity;
        } else {
            ASSERT_NE(z, nullptr) << c.key << "/" << c.velocity;
            EXPECT_EQ(z->GetGenerator(SF2_SAMPLE_ID), c.sample) << c.key << "/" << c.velocity;
        }
    }
    EXPECT_EQ(bank->FindZone(1, 50, 10), nullptr); // channel 2 has nothing
}

TEST(SoundFontData, LayeredZonesPlayTheOneLaterInTheFile) {
    Bank b = StandardBank();
    b.instruments[0].zones.push_back({{SF2_KEY_RANGE, Range(50, 50)}, {SF2_SAMPLE_ID, kOneShot}});
    BankPtr bank(LoadBank(b.Build()));
    bank->SelectPreset(0, 0, 0);
    EXPECT_EQ(bank->FindZone(0, 50, 10)->GetGenerator(SF2_SAMPLE_ID), kOneShot);
    EXPECT_EQ(bank->FindZone(0, 51, 10)->GetGenerator(SF2_SAMPLE_ID), kLooped);
}

TEST(SoundFontData, BankAndProgramSelection) {
    BankPtr bank = Standard();
    // A bank while the channel has no program stores the bank only.
    bank->SetBank(0, 0);
    EXPECT_TRUE(bank->Zones().empty());
    EXPECT_EQ(bank->Channel(0).bank, 0);
    bank->SetProgram(0, 0);
    EXPECT_EQ(bank->Zones().size(), 3u);
    bank->SetBank(1, 128);
    bank->SetProgram(1, 0);
    EXPECT_EQ(bank->Zones().size(), 6u);
    // A program change on channel 1 leaves channel 2's zones alone.
    bank->SetProgram(0, 3);
    EXPECT_EQ(bank->Zones().size(), 4u);
    EXPECT_EQ(bank->FindZone(0, 10, 10)->GetGenerator(SF2_SAMPLE_MODES), 3);
    EXPECT_NE(bank->FindZone(1, 50, 10), nullptr);
    // The same bank again changes nothing; a missing preset leaves no zones.
    bank->SetBank(1, 128);
    EXPECT_EQ(bank->Zones().size(), 4u);
    EXPECT_FALSE(bank->SelectPreset(1, 7, 7));
    EXPECT_EQ(bank->Zones().size(), 1u);
    // Channels outside 0-15 are ignored.
    bank->SetProgram(16, 0);
    bank->SetBank(-1, 0);
    EXPECT_FALSE(bank->SelectPreset(99, 0, 0));
    EXPECT_EQ(bank->Zones().size(), 1u);
    // No program (255) takes the channel's zones away; a bank chosen then is
    // stored only.
    bank->SetProgram(0, 255);
    EXPECT_TRUE(bank->Zones().empty());
    bank->SetBank(0, 128);
    EXPECT_EQ(bank->Channel(0).bank, 128);
    EXPECT_TRUE(bank->Zones().empty());
}

TEST(SoundFontData, PresetSampleStateAndRomBanks) {
    BankPtr bank = Standard();
    EXPECT_EQ(bank->CheckPresetSamples(0, 0), 0);
    EXPECT_EQ(bank->CheckPresetSamples(1, 5), 2);
    EXPECT_EQ(bank->CheckPresetSamples(0, 99), 1);
    EXPECT_FALSE(bank->BankIsRomOnly(0));
    EXPECT_TRUE(bank->BankIsRomOnly(1));
    EXPECT_TRUE(bank->BankIsRomOnly(77)); // no presets
    SoundFontData* empty = new SoundFontData;
    empty->AddRef();
    EXPECT_FALSE(empty->BankIsRomOnly(0)); // no preset table
    EXPECT_EQ(empty->CheckPresetSamples(0, 0), 1);
    EXPECT_EQ(empty->FindZone(0, 60, 60), nullptr);
    empty->Release();
}

TEST(SoundFontData, ReferenceCountFreesOnLastRelease) {
    SoundFontData* data = LoadBank(StandardBank().Build());
    data->AddRef();
    EXPECT_EQ(data->ReferenceCount(), 2);
    data->Release();
    EXPECT_EQ(data->ReferenceCount(), 1);
    data->Release(); // the sanitiser reports a leak otherwise
}

// Walks everything a bank offers: selection of every preset on two channels,
// every zone query and every preset query.
void Exercise(SoundFontData& bank) {
    for (int program = 0; program < 8; ++program) {
        for (int b : {0, 1, 128, 255}) {
            bank.SelectPreset(0, b, program);
            bank.SetBank(3, b);
            bank.SetProgram(3, program);
            (void)bank.GetPresetName(b, program);
            (void)bank.CheckPresetSamples(b, program);
            (void)bank.BankIsRomOnly(b);
            for (int key = 0; key < 128; key += 9) {
                if (const Jzone* z = bank.FindZone(0, key, 100))
                    (void)bank.GetSampleHeader(z->GetGenerator(SF2_SAMPLE_ID));
            }
        }
    }
}

// What a bank plays: for each preset of the standard bank, at keys across
// the keyboard and two velocities, the sample of the zone found (-1: none).
std::vector<int> Plays(SoundFontData& bank) {
    std::vector<int> samples;
    for (auto [b, program] : {std::pair{0, 0}, {1, 5}, {0, 3}, {0, 2}, {128, 0}}) {
        bank.SelectPreset(0, b, program);
        for (int key = 0; key < 128; key += 6) {
            for (int velocity : {10, 100}) {
                const Jzone* z = bank.FindZone(0, key, velocity);
                samples.push_back(z ? z->GetGenerator(SF2_SAMPLE_ID) : -1);
            }
        }
    }
    return samples;
}

// A bank cut anywhere: before its preset headers it loads with no preset
// (a cut inside the sample data gives its words, then zeros for the missing
// ones up to the file's length); from the preset headers until the sample headers begin it lacks
// tables its presets need and is refused; once the sample headers begin it
// loads every table at its declared size and plays as the whole bank,
// except zones whose sample headers the cut removed, which play nothing.
TEST(SoundFontData, TruncatedBanksLoadWhatTheyHoldOrAreRefused) {
    const std::vector<uint8_t> full = StandardBank().Build();
    BankPtr whole(LoadBank(full));
    const std::vector<int> intact = Plays(*whole);
    const size_t smpl = Bank::Find(full, "smpl");
    const size_t phdr = Bank::Find(full, "phdr");
    const size_t shdr = Bank::Find(full, "shdr");
    for (size_t length = 0; length < full.size(); ++length) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
        BankPtr bank(LoadBank(cut));
        if (length < 12 || (length >= phdr + 8 && length < shdr + 8)) {
            EXPECT_FALSE(bank) << length;
            continue;
        }
        ASSERT_TRUE(bank) << length;
        if (length < phdr + 8) {
            EXPECT_EQ(bank->PresetCount(), 0) << length;
            // Zeros fill the cut sample data, up to the file's own length.
            const int64_t held = std::min<int64_t>(whole->SampleCount(), static_cast<int64_t>(length / 2));
            EXPECT_EQ(bank->SampleCount(), length < smpl + 8 ? 0 : held) << length;
        } else {
            EXPECT_EQ(bank->PresetCount(), whole->PresetCount()) << length;
            EXPECT_EQ(bank->SampleHeaderCount(), whole->SampleHeaderCount()) << length;
            const std::vector<int> plays = Plays(*bank);
            // A sample header beyond the cut reads as zeros: start = end.
            const size_t headersKept = (length - shdr - 8) / 46;
            for (size_t i = 0; i < plays.size(); ++i) {
                const bool kept = intact[i] >= 0 && static_cast<size_t>(intact[i]) < headersKept;
                if (kept) {
                    EXPECT_EQ(plays[i], intact[i]) << length << " query " << i;
                }
            }
        }
        Exercise(*bank);
    }
}

// A copy of the bank with the size of its first chunk of this id replaced.
std::vector<uint8_t> WithChunkSize(std::vector<uint8_t> bytes, const char* id, uint32_t size) {
    const size_t at = Bank::Find(bytes, id);
    for (int i = 0; i < 4; ++i)
        bytes[at + 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
    return bytes;
}

// The bytes a list holds from a chunk's data on: the list's end (its type,
// which `Find` finds, and its size before it) less the chunk's first data byte.
uint32_t RoomInList(const std::vector<uint8_t>& bytes, const char* listType, const char* chunk) {
    const size_t type = Bank::Find(bytes, listType);
    const uint32_t listSize =
        static_cast<uint32_t>(bytes[type - 4] | bytes[type - 3] << 8 | bytes[type - 2] << 16 | bytes[type - 1] << 24);
    return static_cast<uint32_t>(type + listSize - (Bank::Find(bytes, chunk) + 8));
}

// A damaged bank says what is wrong with it, which chunk and how: why it is
// refused, why it has no preset (it loads, and has nothing to play), or the
// damaged size a bank that plays was read past. A size that runs past the
// list holding it ends at the list's end: the chunks after the list are
// read, and what they lead to plays.
TEST(SoundFontData, DamageIsSaidWithTheChunkAndWhatIsWrong) {
    const std::vector<uint8_t> full = StandardBank().Build();
    BankPtr whole(LoadBank(full));
    const std::vector<int> intact = Plays(*whole);
    Bank wave = StandardBank();
    wave.formType = "WAVE";
    std::vector<uint8_t> garbage(4096);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<uint8_t>(i * 131 + 7);
    const std::string huge = " declares 4294967280 bytes, more than the ";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int result;
        std::string fault;
        bool plays; // as the whole bank does
    };
    const Case cases[] = {
        {"whole", full, 0, "", true},
        {"smpl size 0xFFFFFFF0", WithChunkSize(full, "smpl", 0xFFFFFFF0), 0,
         "its \"smpl\" chunk" + huge + std::to_string(RoomInList(full, "sdta", "smpl")) + " its \"sdta\" list holds",
         true},
        {"phdr size 0", WithChunkSize(full, "phdr", 0), 0, "its \"phdr\" chunk holds no preset", false},
        {"igen size 0", WithChunkSize(full, "igen", 0), 1, "its \"igen\" chunk is empty", false},
        {"pbag size 0xFFFFFFF0", WithChunkSize(full, "pbag", 0xFFFFFFF0), 1,
         "its \"pbag\" chunk" + huge + std::to_string(RoomInList(full, "pdta", "pbag")) + " its \"pdta\" list holds",
         false},
        {"ibag of 3 bytes", WithChunkSize(full, "ibag", 3), 1, "its \"ibag\" chunk holds no whole record (3 bytes)",
         false},
        {"garbage", garbage, 1, "it is not a SoundFont 2 bank: it does not begin with a \"RIFF\" chunk", false},
        {"a WAV file", wave.Build(), 1, "it is not a SoundFont 2 bank: its RIFF form is \"WAVE\", not \"sfbk\"", false},
        {"empty", {}, 1, "the file is empty", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMemFile file(c.bytes.data(), static_cast<UINT>(c.bytes.size()));
        BankPtr bank(new SoundFontData);
        bank->AddRef();
        EXPECT_EQ(bank->Load(&file), c.result);
        EXPECT_EQ(bank->Fault().ToUtf8(), c.fault);
        if (c.result == 0) {
            EXPECT_EQ(Plays(*bank) == intact, c.plays);
            Exercise(*bank);
        }
    }
}

// One byte of the preset, instrument and sample tables set to 0xFF, 0x7F or
// 0: a byte of a name or of a field the players do not read changes nothing
// that plays; any other damage is refused or loads a bank whose every zone
// names a sample header that exists.
TEST(SoundFontData, CorruptedBytesNeverReadOutsideTheTables) {
    const std::vector<uint8_t> full = StandardBank().Build();
    BankPtr whole(LoadBank(full));
    const std::vector<int> intact = Plays(*whole);
    // Bytes that nothing plays from: names, library, genre and morphology,
    // the modulator indices of the bags, and the modulators.
    std::vector<bool> ignored(full.size(), false);
    auto mark = [&](const char* id, size_t record, std::initializer_list<std::pair<size_t, size_t>> fields) {
        const size_t at = Bank::Find(full, id);
        const size_t size = full[at + 4] | full[at + 5] << 8;
        for (size_t r = at + 8; r + record <= at + 8 + size; r += record)
            for (auto [from, to] : fields)
                for (size_t b = from; b < to; ++b)
                    ignored[r + b] = true;
    };
    mark("phdr", 38, {{0, 20}, {26, 38}});
    mark("inst", 22, {{0, 20}});
    mark("shdr", 46, {{0, 20}});
    mark("pbag", 4, {{2, 4}});
    mark("ibag", 4, {{2, 4}});
    mark("pmod", 10, {{0, 10}});
    mark("imod", 10, {{0, 10}});
    size_t unchanged = 0;
    for (size_t at = Bank::Find(full, "phdr"); at < full.size(); ++at) {
        for (uint8_t value : {uint8_t{0xFF}, uint8_t{0x7F}, uint8_t{0x00}}) {
            std::vector<uint8_t> damaged = full;
            damaged[at] = value;
            BankPtr bank(LoadBank(damaged));
            if (ignored[at]) {
                ASSERT_TRUE(bank) << at;
                EXPECT_EQ(Plays(*bank), intact) << at;
                ++unchanged;
                continue;
            }
            if (!bank)
                continue;
            for (auto [b, program] : {std::pair{0, 0}, {1, 5}, {0, 3}, {0, 2}, {128, 0}}) {
                bank->SelectPreset(0, b, program);
                for (const Jzone& z : bank->Zones()) {
                    EXPECT_NE(bank->GetSampleHeader(static_cast<uint16_t>(z.GetGenerator(SF2_SAMPLE_ID))), nullptr)
                        << at;
                }
            }
            Exercise(*bank);
        }
    }
    EXPECT_GT(unchanged, 300u);
}

TEST(SoundFontData, IndicesOutsideTheTablesCountAsAbsent) {
    Bank b = StandardBank();
    // An instrument that does not exist, a sample that does not exist, and
    // an instrument zone whose generators run past the table.
    b.presets.push_back({"Ghost", 9, 0, {{{SF2_INSTRUMENT, 999}}, {{SF2_INSTRUMENT, 4}}}});
    b.instruments.push_back({"Lost", {{{SF2_SAMPLE_ID, 999}}, {{SF2_SAMPLE_ID, kLooped}}}});
    std::vector<uint8_t> bytes = b.Build();
    BankPtr bank(LoadBank(bytes));
    ASSERT_TRUE(bank);
    EXPECT_TRUE(bank->SelectPreset(0, 0, 9));
    ASSERT_EQ(bank->Zones().size(), 1u); // only the zone with a real sample
    EXPECT_EQ(bank->Zones()[0].GetGenerator(SF2_SAMPLE_ID), kLooped);
    EXPECT_EQ(bank->CheckPresetSamples(0, 9), 0);

    // Bag indices beyond the bag tables and running backwards.
    const size_t phdr = Bank::Find(bytes, "phdr") + 8;
    bytes[phdr + 24] = 0xFF;
    bytes[phdr + 25] = 0x7F;
    const size_t inst = Bank::Find(bytes, "inst") + 8;
    bytes[inst + 22 + 20] = 0xF0;
    BankPtr damaged(LoadBank(bytes));
    ASSERT_TRUE(damaged);
    Exercise(*damaged);
}

TEST(SoundFontData, OverlongPresetsPlayTheirFirstZones) {
    Bank b = StandardBank();
    std::vector<Generators> zones(3000, Generators{{SF2_INSTRUMENT, 0}});
    b.presets.push_back({"Huge", 11, 0, zones});
    BankPtr bank(LoadBank(b.Build()));
    ASSERT_TRUE(bank);
    EXPECT_TRUE(bank->SelectPreset(0, 0, 11));
    EXPECT_EQ(bank->Zones().size(), static_cast<size_t>(SoundFontData::kMaxZonesPerChannel));
    EXPECT_TRUE(bank->SelectPreset(1, 0, 11));
    EXPECT_EQ(bank->Zones().size(), 2u * SoundFontData::kMaxZonesPerChannel);
}

} // namespace

// A bank's sample words are read from the file straight into the bank's own
// block, piece by piece, never into a buffer of their own first (which held
// a bank of hundreds of megabytes twice over while it loaded); and a stop
// set while they are read leaves the bank unread.
TEST(SoundFontData, SampleWordsAreReadOnceIntoTheirPlace) {
    class WatchedFile : public CMemFile {
    public:
        using CMemFile::CMemFile;
        UINT Read(void* buffer, UINT count) override {
            reads.emplace_back(static_cast<const BYTE*>(buffer), count);
            if (stop && reads.size() == stopAtRead)
                stop->store(true);
            return CMemFile::Read(buffer, count);
        }
        std::vector<std::pair<const BYTE*, UINT>> reads;
        std::atomic<bool>* stop = nullptr;
        size_t stopAtRead = 0;
    };
    // Three pieces' worth of sample words after the standard bank's own.
    Bank made = StandardBank();
    const size_t padding = 3 * CRiffFile::kPieceBytes / 2;
    made.samples.insert(made.samples.end(), padding, 7);
    const std::vector<uint8_t> bytes = made.Build();

    WatchedFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    BankPtr bank(new SoundFontData);
    bank->AddRef();
    ASSERT_EQ(bank->Load(&file), 0);
    ASSERT_EQ(bank->SampleCount(), static_cast<int64_t>(made.samples.size()));
    const BYTE* first = reinterpret_cast<const BYTE*>(bank->Samples());
    const BYTE* end = first + bank->SampleCount() * 2;
    uint64_t intoPlace = 0;
    size_t firstPiece = 0;
    for (size_t i = 0; i < file.reads.size(); ++i) {
        const auto& [at, count] = file.reads[i];
        if (at >= first && at + count <= end) {
            if (intoPlace == 0)
                firstPiece = i;
            intoPlace += count;
        }
    }
    EXPECT_EQ(intoPlace, static_cast<uint64_t>(bank->SampleCount()) * 2) << "the sample words were read elsewhere";
    EXPECT_EQ(bank->Samples()[bank->SampleCount() - 1], 7);
    EXPECT_EQ(bank->Samples()[0], made.samples[0]);

    // Stopped after the first piece of the samples: refused, and nothing of
    // it kept.
    std::atomic<bool> stop{false};
    WatchedFile stopped(bytes.data(), static_cast<UINT>(bytes.size()));
    stopped.stop = &stop;
    stopped.stopAtRead = firstPiece + 1;
    BankPtr unread(new SoundFontData);
    unread->AddRef();
    uint64_t counted = 0;
    EXPECT_EQ(unread->Load(&stopped,
                           [&](uint64_t bytes) {
                               counted += bytes;
                               return !stop.load();
                           }),
              1);
    EXPECT_GT(counted, 0u) << "the pieces read were not counted";
    EXPECT_EQ(unread->SampleCount(), 0);
    EXPECT_LT(stopped.reads.size(), file.reads.size());
}
