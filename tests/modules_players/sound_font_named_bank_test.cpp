// The bank a SoundFont module's value names, as its load makes it: what a
// damaged bank says, and whether what it holds still plays.
#include "modules/players/sound_font_named_bank.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/players/file_loader.h"
#include "testing/module_bench.h"
#include "testing/sf2_fixture.h"
#include "testing/wav_fixture.h"

namespace {

using namespace sf2test;

std::vector<uint8_t> WithChunkSize(std::vector<uint8_t> bytes, const char* id, uint32_t size) {
    const size_t at = Bank::Find(bytes, id);
    for (int i = 0; i < 4; ++i)
        bytes[at + 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
    return bytes;
}

// A damaged bank is said with what is wrong, after the name as every reason
// a file is refused for: "<title>: Can't load file: <path> (<reason>)". One
// whose damaged size still leaves presets to play plays, and says so.
TEST(SoundFontNamedBank, ADamagedBankIsSaidWithItsReason) {
    wav_fixture::TempFolder folder;
    const std::vector<uint8_t> full = StandardBank().Build();
    std::vector<uint8_t> garbage(4096);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<uint8_t>(i * 131 + 7);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool playable;
        std::string said; // after the title and the path ("" nothing)
    };
    const Case cases[] = {
        {"whole.sf2", full, true, ""},
        {"smpl.sf2", WithChunkSize(full, "smpl", 0xFFFFFFF0), true,
         " is damaged (its \"smpl\" chunk declares 4294967280 bytes, more than the 764 its \"sdta\" list holds): it "
         "plays what can be read"},
        {"phdr.sf2", WithChunkSize(full, "phdr", 0), false, " (its \"phdr\" chunk holds no preset)"},
        {"igen.sf2", WithChunkSize(full, "igen", 0), false, " (its \"igen\" chunk is empty)"},
        {"pbag.sf2", WithChunkSize(full, "pbag", 0xFFFFFFF0), false,
         " (its \"pbag\" chunk declares 4294967280 bytes, more than the "},
        {"garbage.sf2", garbage, false, " (it is not a SoundFont 2 bank: it does not begin with a \"RIFF\" chunk)"},
        {"cut.sf2",
         std::vector<uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(Bank::Find(full, "phdr") + 20)),
         false, " (the file is cut short before its \"pbag\" chunk)"},
    };
    ModuleBench bench;
    SoundFontBankSource source;
    source.master = &bench.Master();
    source.title = CString(u"Soundfont Player");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Write(c.name, c.bytes);
        LoadJob job;
        const FileRef<LoadedFile> made = LoadSoundFontBank(source, CString::FromUtf8(path), job);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->playable, c.playable);
        const std::string notice = made->notice.ToUtf8();
        if (c.said.empty()) {
            EXPECT_EQ(notice, "");
        } else {
            const std::string expected = c.playable ? "Soundfont Player: " + path + c.said
                                                    : "Soundfont Player: Can't load file: " + path + c.said;
            EXPECT_EQ(notice.substr(0, expected.size()), expected);
        }
        const SoundFontData* bank = static_cast<const SoundFontBank&>(*made).Bank();
        EXPECT_EQ(bank != nullptr, c.playable);
        if (bank != nullptr) {
            // What it holds plays: the standard bank's first preset on channel 1.
            auto* playing = const_cast<SoundFontData*>(bank);
            ASSERT_TRUE(playing->SelectPreset(0, 0, 0));
            EXPECT_NE(playing->FindZone(0, 60, 100), nullptr);
        }
    }
}

} // namespace
