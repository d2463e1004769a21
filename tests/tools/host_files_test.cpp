// The host's file readers: Standard MIDI Files with their tempo maps and WAV
// files of every sample format the host reads, and the damage each refuses.
#include <gtest/gtest.h>

#include <cstring>

#include "tools/midi_file.h"
#include "tools/wav_file.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Lays out the four id characters, a 32-bit body length and the body. MIDI files store the length
// high byte first and RIFF files low byte first: a 3-byte body gives 00 00 00 03 or 03 00 00 00.
// No pad byte is added after an odd body, so a caller that needs one supplies it.
Bytes Chunk(const char* id, const Bytes& body, bool bigEndian = true) {
    Bytes out(id, id + 4);
    auto size = static_cast<std::uint32_t>(body.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(size >> (bigEndian ? 24 - 8 * i : 8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Format and track count go into the low byte of their 16-bit fields, so they must stay below 256;
// the division keeps both bytes.
Bytes Header(int format, int tracks, std::uint16_t division) {
    return Chunk("MThd", {0, static_cast<std::uint8_t>(format), 0, static_cast<std::uint8_t>(tracks),
                          static_cast<std::uint8_t>(division >> 8), static_cast<std::uint8_t>(division)});
}

TEST(MidiFile, TempoChangesMoveLaterEventsAndTheMusicalPosition) {
    // 480 ticks a quarter; 120 bpm, then 60 bpm from tick 480; notes at 480 and 960;
    // 3/4 from the start. An unknown chunk between the tracks is skipped.
    Bytes track = {0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08,
                   0x83, 0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, // 1000000 us
                   0x00, 0x90, 0x40, 0x50, 0x83, 0x60, 0x40, 0x00, // running status
                   0x00, 0xC0, 0x05,                               // program change: one data byte
                   0x00, 0xFF, 0x2F, 0x00};
    // Each delta time 0x83 0x60 is 3 * 128 + 96 = 480 ticks, one quarter. The first quarter passes
    // at the default 120 bpm and takes 0.5 s; the second follows the tempo change and takes 1 s,
    // which puts the notes at 0.5 s and 1.5 s.
    Bytes data = Concat({Header(1, 1, 480), Chunk("XTRA", {1, 2, 3}), Chunk("MTrk", track)});
    MidiFile file;
    std::string error;
    ASSERT_TRUE(ParseMidiFile(data, file, error)) << error;
    // Meta events are not listed, so only the two notes and the program change remain. The second
    // note had no status byte in the file and must come back with 0x90 restored.
    ASSERT_EQ(file.events.size(), 3u);
    EXPECT_DOUBLE_EQ(file.events[0].seconds, 0.5);
    EXPECT_EQ(file.events[0].bytes, (Bytes{0x90, 0x40, 0x50}));
    EXPECT_DOUBLE_EQ(file.events[1].seconds, 1.5);
    EXPECT_EQ(file.events[1].bytes, (Bytes{0x90, 0x40, 0x00}));
    EXPECT_EQ(file.events[2].bytes, (Bytes{0xC0, 0x05}));
    EXPECT_DOUBLE_EQ(file.lengthSeconds, 1.5);
    EXPECT_DOUBLE_EQ(file.tempo.TempoAt(0.25), 120.0);
    EXPECT_DOUBLE_EQ(file.tempo.TempoAt(1.0), 60.0);
    // Half a second at 120 bpm is one quarter, and the next full second at 60 bpm is another.
    EXPECT_DOUBLE_EQ(file.tempo.QuartersAt(1.5), 2.0);
    EXPECT_EQ(file.tempo.TimeSignatureAt(2.0).numerator, 3);
    // The file stores the denominator as a power of two: 0x02 means 4.
    EXPECT_EQ(file.tempo.TimeSignatureAt(2.0).denominator, 4);
    // Positions here are in quarters. Bars of 3/4 start at 0, 3, 6 and 9, so 7.5 lies in the bar
    // that starts at 6.
    EXPECT_DOUBLE_EQ(file.tempo.BarStartAt(7.5), 6.0);
}

TEST(MidiFile, TimeCodeDivisionCountsTicksPerSecond) {
    // 25 frames a second, 40 ticks a frame: 1000 ticks a second.
    Bytes track = {0x8B, 0x5C, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}; // 1500 ticks
    MidiFile file;
    std::string error;
    // The high byte of 0xE728 is -25 as a signed byte, which marks time code at 25 frames; the low
    // byte 0x28 is 40 ticks. The delta 0x8B 0x5C is 11 * 128 + 92 = 1500 ticks, hence 1.5 s.
    ASSERT_TRUE(ParseMidiFile(Concat({Header(0, 1, 0xE728), Chunk("MTrk", track)}), file, error)) << error;
    ASSERT_EQ(file.events.size(), 1u);
    EXPECT_DOUBLE_EQ(file.events[0].seconds, 1.5);
}

TEST(MidiFile, DamagedFilesAreRefusedWithAReason) {
    const Bytes end = {0x00, 0xFF, 0x2F, 0x00};
    struct Case {
        const char* what;
        Bytes data;
        std::string message;
    };
    // The track cases each break one rule: a chunk claims 256 bytes but holds one, a delta time
    // still has its continuation bit set in the fourth byte, a note-on has one of its two data
    // bytes, and a text event claims 16 bytes but has one.
    const Case cases[] = {
        {"no header", Chunk("MTrk", end), "no MThd"},
        {"format 2", Concat({Header(2, 1, 96), Chunk("MTrk", end)}), "format 2"},
        {"zero division", Concat({Header(0, 1, 0), Chunk("MTrk", end)}), "zero ticks"},
        {"no tracks", Header(0, 0, 96), "no tracks"},
        {"chunk past the end", Concat({Header(0, 1, 96), Bytes{'M', 'T', 'r', 'k', 0, 0, 1, 0, 0}}), "truncated"},
        {"data without status", Concat({Header(0, 1, 96), Chunk("MTrk", {0x00, 0x40, 0x40})}), "without a status"},
        {"five-byte time", Concat({Header(0, 1, 96), Chunk("MTrk", {0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 1, 1})}),
         "event time"},
        {"message cut short", Concat({Header(0, 1, 96), Chunk("MTrk", {0x00, 0x90, 0x40})}), "inside a message"},
        {"meta longer than the track", Concat({Header(0, 1, 96), Chunk("MTrk", {0x00, 0xFF, 0x01, 0x10, 'a'})}),
         "meta event"},
        {"zero tempo", Concat({Header(0, 1, 96), Chunk("MTrk", {0x00, 0xFF, 0x51, 0x03, 0, 0, 0})}), "tempo"},
    };
    for (const Case& c : cases) {
        MidiFile file;
        std::string error;
        EXPECT_FALSE(ParseMidiFile(c.data, file, error)) << c.what;
        // Matching a fragment of the message shows that the file was refused for the intended
        // reason and not for some other damage.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
}

// Low byte first, keeping only the lowest bytes asked for: Le(44100, 2) gives 0x44 0xAC.
Bytes Le(std::uint32_t value, int bytes) {
    Bytes out;
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return out;
}

Bytes FormatChunk(std::uint16_t tag, int channels, int bits, bool extensible = false, std::uint16_t subTag = 0) {
    // Bytes per frame, from which the byte rate follows: 2 channels of 16 bits give 4, and 4 *
    // 44100 = 176400.
    const int align = channels * bits / 8;
    Bytes body = Concat({Le(extensible ? 0xFFFE : tag, 2), Le(channels, 2), Le(44100, 4), Le(44100 * align, 4),
                         Le(align, 2), Le(bits, 2)});
    // The extensible form writes 0xFFFE in place of the tag and carries the real format in subTag.
    // The extension length of 22 counts the valid bits (2), the channel mask (4) and the 16-byte
    // sub-format, which begins with subTag.
    if (extensible) {
        body = Concat({body, Le(22, 2), Le(bits, 2), Le(3, 4), Le(subTag, 2),
                       Bytes{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}});
    }
    return Chunk("fmt ", body, false);
}

// The RIFF length covers "WAVE" and all chunks after it, so the chunks are joined before the outer
// header is made.
Bytes Wav(std::initializer_list<Bytes> chunks) {
    Bytes body{'W', 'A', 'V', 'E'};
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    return Chunk("RIFF", body, false);
}

// Copies the floats as they lie in memory, which is the file's order on a little-endian machine.
Bytes FloatBytes(std::initializer_list<float> values) {
    Bytes out;
    for (float f : values) {
        std::uint8_t b[4];
        std::memcpy(b, &f, 4);
        out.insert(out.end(), b, b + 4);
    }
    return out;
}

TEST(WavFile, ReadsEverySampleFormat) {
    double d = -0.25;
    Bytes doubleBytes(8);
    std::memcpy(doubleBytes.data(), &d, 8);
    struct Case {
        const char* what;
        Bytes file;
        int channels;
        std::vector<float> first; // channel 0
    };
    // 8-bit samples are unsigned around 0x80, so 0xFF is 127/128 and 0x00 is -1. The wider
    // integers are signed: 0x4000 / 32768 = 0.5, and 0xC00000 is -4194304 / 8388608 = -0.5. Float
    // data may exceed 1 and must come through unclamped, as -2 does.
    const Case cases[] = {
        {"8-bit",
         Wav({FormatChunk(1, 1, 8), Chunk("data", {0x80, 0xFF, 0x00}, false)}),
         1,
         {0.0f, 127 / 128.0f, -1.0f}},
        {"16-bit stereo",
         Wav({FormatChunk(1, 2, 16), Chunk("data", {0x00, 0x40, 1, 0, 0x00, 0x80, 2, 0}, false)}),
         2,
         {0.5f, -1.0f}},
        {"24-bit", Wav({FormatChunk(1, 1, 24), Chunk("data", {0x00, 0x00, 0xC0}, false)}), 1, {-0.5f}},
        {"32-bit", Wav({FormatChunk(1, 1, 32), Chunk("data", {0, 0, 0, 0x40}, false)}), 1, {0.5f}},
        {"float", Wav({FormatChunk(3, 1, 32), Chunk("data", FloatBytes({0.125f, -2.0f}), false)}), 1, {0.125f, -2.0f}},
        {"double", Wav({FormatChunk(3, 1, 64), Chunk("data", doubleBytes, false)}), 1, {-0.25f}},
        {"extensible float",
         Wav({FormatChunk(0, 1, 32, true, 3), Chunk("data", FloatBytes({0.75f}), false)}),
         1,
         {0.75f}},
        // An odd-sized chunk is followed by a pad byte before the next chunk.
        {"odd chunk before the data",
         Wav({FormatChunk(3, 1, 32), Chunk("LIST", {1, 2, 3}, false), Bytes{0},
              Chunk("data", FloatBytes({0.5f}), false)}),
         1,
         {0.5f}},
        // A data chunk that claims more than the file holds gives the whole frames there are.
        {"data cut short",
         Wav({FormatChunk(3, 1, 32),
              Concat({Bytes{'d', 'a', 't', 'a'}, Le(400, 4), FloatBytes({0.5f, 0.25f}), Bytes{1, 2}})}),
         1,
         {0.5f, 0.25f}},
    };
    for (const Case& c : cases) {
        WavData wav;
        std::string error;
        ASSERT_TRUE(ParseWavFile(c.file, wav, error)) << c.what << ": " << error;
        EXPECT_EQ(wav.channels, c.channels) << c.what;
        EXPECT_EQ(wav.sampleRate, 44100.0) << c.what;
        // Compares whole vectors, so the frame count is checked too: the cut-short file holds 10
        // data bytes, which is two 4-byte frames with 2 bytes left over.
        EXPECT_EQ(wav.samples[0], c.first) << c.what;
    }
}

TEST(WavFile, RefusesWhatItCannotRead) {
    struct Case {
        const char* what;
        Bytes file;
        std::string message;
    };
    // Only the part named in each case is wrong. With no channels the frame size is also 0, so the
    // count has to be refused before anything is divided by it; the short format chunk has 4 bytes
    // where the basic fields take 16.
    const Case cases[] = {
        {"not RIFF", Bytes(40, 'x'), "not a WAV file"},
        {"no format", Wav({Chunk("data", {0, 0}, false)}), "no format chunk"},
        {"no data", Wav({FormatChunk(1, 1, 16)}), "no data chunk"},
        {"12-bit", Wav({FormatChunk(1, 1, 12), Chunk("data", {0, 0}, false)}), "unsupported"},
        {"compressed", Wav({FormatChunk(2, 1, 4), Chunk("data", {0, 0}, false)}), "unsupported"},
        {"no channels", Wav({FormatChunk(1, 0, 16), Chunk("data", {0, 0}, false)}), "channel count"},
        {"short format", Wav({Chunk("fmt ", {1, 0, 1, 0}, false)}), "format chunk"},
    };
    for (const Case& c : cases) {
        WavData wav;
        std::string error;
        EXPECT_FALSE(ParseWavFile(c.file, wav, error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
}

} // namespace
