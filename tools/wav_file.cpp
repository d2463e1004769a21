/*
 * Turns WAV data held in memory into one float vector per channel, and writes interleaved 32-bit
 * float files block by block. Reading walks the RIFF chunks, judges the sample format after the
 * walk, then converts frame by frame. Writing goes through Open, then Write for each block, then
 * Close: Open puts down a 58-byte header with zero sizes, Write counts the frames, and Close seeks
 * back to fill the sizes in. The header layout, kHeaderBytes and the seek offsets in Close must
 * therefore change together.
 */
#include "tools/wav_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "tools/input_file.h"

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// Limits how many channel vectors a header can ask for; in Open it also keeps the block alignment,
// at most 1024 * 4 = 4096, within its 16-bit field.
constexpr int kMaxChannels = 1024;
// What Open writes before the samples: RIFF, "fmt " (18 bytes), "fact" and
// the "data" chunk's header.
constexpr std::uint64_t kHeaderBytes = 58;

// Reads a little-endian number of up to four bytes, starting from the highest: 34 12 gives 0x1234.
// The caller must have checked that the bytes exist.
std::uint32_t Le(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

bool Fail(std::string& error, const std::string& why) {
    error = why;
    return false;
}

// One sample of the given format as a float in -1 .. 1.
float Sample(const std::uint8_t* p, std::uint16_t format, int bits) {
    // Float samples pass through without clamping, so values beyond 1 survive. memcpy is used
    // because p need not be aligned for the type.
    if (format == kFormatFloat) {
        if (bits == 32) {
            float f;
            std::memcpy(&f, p, 4);
            return f;
        }
        double d;
        std::memcpy(&d, p, 8);
        return static_cast<float>(d);
    }
    switch (bits) {
    // 8-bit WAV samples are unsigned with silence at 128: 0 becomes -1 and 255 becomes 127/128.
    case 8: return (int(p[0]) - 128) / 128.0f;
    case 16: return static_cast<std::int16_t>(Le(p, 2)) / 32768.0f;
    case 24: {
        // Shifting the 24 bits to the top and back down spreads the sign bit: FF FF FF becomes
        // 0xFFFFFF00 and then -1.
        std::int32_t v = static_cast<std::int32_t>(Le(p, 3) << 8) >> 8;
        return static_cast<float>(v / 8388608.0);
    }
    default: return static_cast<float>(static_cast<std::int32_t>(Le(p, 4)) / 2147483648.0);
    }
}

} // namespace

bool ParseWavFile(const std::vector<std::uint8_t>& data, WavData& wav, std::string& error) {
    // Starting from an empty result means that a failed parse leaves no samples from an earlier
    // call.
    wav = WavData{};
    if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 || std::memcmp(data.data() + 8, "WAVE", 4) != 0)
        return Fail(error, "not a WAV file (no RIFF/WAVE header)");
    std::uint16_t format = 0;
    int channels = 0, bits = 0, blockAlign = 0;
    std::uint32_t rate = 0;
    bool haveFormat = false;
    const std::uint8_t* samples = nullptr;
    std::size_t sampleBytes = 0;
    std::size_t pos = 12;
    // Requiring a full 8-byte chunk header keeps body within the data, so the subtraction for
    // available cannot wrap below zero.
    while (pos + 8 <= data.size()) {
        const std::uint8_t* chunk = data.data() + pos;
        std::uint32_t length = Le(chunk + 4, 4);
        std::size_t body = pos + 8;
        std::size_t available = data.size() - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16 || length > available)
                return Fail(error, "damaged format chunk");
            const std::uint8_t* f = data.data() + body;
            format = static_cast<std::uint16_t>(Le(f, 2));
            channels = static_cast<int>(Le(f + 2, 2));
            rate = Le(f + 4, 4);
            blockAlign = static_cast<int>(Le(f + 12, 2));
            bits = static_cast<int>(Le(f + 14, 2));
            // An extensible header needs 40 bytes because the real format tag opens the sub-format
            // field at offset 24; the checks below then see plain PCM or float.
            if (format == kFormatExtensible) {
                if (length < 40)
                    return Fail(error, "damaged extensible format chunk");
                format = static_cast<std::uint16_t>(Le(f + 24, 2)); // the sub-format's tag
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // A data chunk that claims more than the file holds is read as far as it goes.
            samples = data.data() + body;
            sampleBytes = length > available ? available : length;
        }
        // The next position would lie past the end, so the walk stops here with whatever a cut-off
        // data chunk gave.
        if (length > available)
            break;
        // RIFF pads chunks to an even length: a 5-byte body takes 6 bytes, an 18-byte one takes
        // 18.
        pos = body + length + (length & 1);
    }
    // Checked after the walk, so the format chunk may come before or after the data chunk.
    if (!haveFormat)
        return Fail(error, "WAV file has no format chunk");
    if (samples == nullptr)
        return Fail(error, "WAV file has no data chunk");
    bool supported = (format == kFormatPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
                     (format == kFormatFloat && (bits == 32 || bits == 64));
    if (!supported)
        return Fail(error, "unsupported WAV sample format (tag " + std::to_string(format) + ", " +
                               std::to_string(bits) + " bits)");
    if (channels < 1 || channels > kMaxChannels || rate == 0)
        return Fail(error, "invalid channel count or sample rate in WAV file");
    int bytesPerSample = bits / 8;
    // A larger alignment is accepted, and its extra bytes are skipped by the frame stride below.
    // The check also rules out a zero divisor.
    if (blockAlign < bytesPerSample * channels)
        return Fail(error, "invalid block alignment in WAV file");
    // Rounds down, so an incomplete last frame is dropped: 1003 bytes at 4 bytes a frame give 250
    // frames.
    std::size_t frames = sampleBytes / static_cast<std::size_t>(blockAlign);
    wav.channels = channels;
    wav.sampleRate = rate;
    wav.samples.assign(static_cast<std::size_t>(channels), std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i) {
        const std::uint8_t* frame = samples + i * static_cast<std::size_t>(blockAlign);
        for (int c = 0; c < channels; ++c)
            wav.samples[static_cast<std::size_t>(c)][i] = Sample(frame + c * bytesPerSample, format, bits);
    }
    return true;
}

bool ReadWavFile(const std::string& path, WavData& wav, std::string& error) {
    std::vector<std::uint8_t> data;
    std::string why;
    if (!ReadInputFile(path, data, why))
        return Fail(error, "cannot open WAV file " + path + ": " + why);
    if (!ParseWavFile(data, wav, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- WavWriter

WavWriter::~WavWriter() {
    // A destructor cannot report failure, so a caller that needs to know whether the file was
    // finished must call Close itself.
    std::string ignored;
    Close(ignored);
}

bool WavWriter::Open(const std::string& path, int channels, int sampleRate, std::string& error) {
    std::string ignored;
    // Finishes a file still open from an earlier Open before its path and counts are replaced.
    Close(ignored);
    if (channels < 1 || channels > kMaxChannels || sampleRate <= 0)
        return Fail(error, "cannot write a WAV file of " + std::to_string(channels) + " channels");
    file_.reset(std::fopen(path.c_str(), "wb"));
    if (!file_)
        return Fail(error, "cannot create " + path + ": " + std::strerror(errno));
    path_ = path;
    channels_ = channels;
    frames_ = 0;
    // The header is written with zero sizes now and again with the real ones by Close.
    std::vector<std::uint8_t> header;
    const std::uint32_t blockAlign = 4u * static_cast<std::uint32_t>(channels);
    header.insert(header.end(), {'R', 'I', 'F', 'F'});
    PutLe(header, 0, 4);
    header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(header, 18, 4);
    PutLe(header, kFormatFloat, 2);
    PutLe(header, static_cast<std::uint32_t>(channels), 2);
    PutLe(header, static_cast<std::uint32_t>(sampleRate), 4);
    PutLe(header, static_cast<std::uint32_t>(sampleRate) * blockAlign, 4);
    PutLe(header, blockAlign, 2);
    PutLe(header, 32, 2);
    PutLe(header, 0, 2); // no extension bytes
    header.insert(header.end(), {'f', 'a', 'c', 't'});
    PutLe(header, 4, 4);
    PutLe(header, 0, 4);
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    PutLe(header, 0, 4);
    if (std::fwrite(header.data(), 1, header.size(), file_.get()) != header.size())
        return Fail(error, "cannot write " + path);
    return true;
}

bool WavWriter::Write(const float* const* channels, int frames, std::string& error) {
    if (!file_)
        return Fail(error, "WAV file is not open");
    // The samples are interleaved as the format wants, L0 R0 L1 R1 for stereo. The buffer is a
    // member so that its memory is reused from block to block; frames must not be negative.
    buffer_.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_) * 4);
    std::uint8_t* out = buffer_.data();
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels_; ++c) {
            std::memcpy(out, &channels[c][i], 4);
            out += 4;
        }
    }
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_.get()) != buffer_.size())
        return Fail(error, "cannot write " + path_ + ": " + std::strerror(errno));
    // Counted after the whole block is written, since Close derives the header's sizes from this
    // total.
    frames_ += static_cast<std::uint64_t>(frames);
    return true;
}

std::uint64_t WavWriter::MaxFrames(int channels) {
    // At least one channel is assumed, which avoids a division by zero. For stereo the limit is
    // (4294967295 - 50) / 8 = 536870905 frames.
    const std::uint64_t frameBytes = 4u * static_cast<std::uint64_t>(std::max(channels, 1));
    return (std::numeric_limits<std::uint32_t>::max() - (kHeaderBytes - 8)) / frameBytes;
}

bool WavWriter::Close(std::string& error) {
    // With no open file there is nothing to finish, so calling Close twice is harmless.
    if (!file_)
        return true;
    const std::uint64_t dataBytes = frames_ * static_cast<std::uint64_t>(channels_) * 4;
    const std::uint64_t headerBytes = kHeaderBytes;
    // Beyond the limit the 32-bit sizes would wrap, so the header keeps its zeros and Close
    // reports failure.
    bool ok = frames_ <= MaxFrames(channels_);
    if (ok) {
        std::vector<std::uint8_t> riff, fact, data;
        PutLe(riff, static_cast<std::uint32_t>(dataBytes + headerBytes - 8), 4);
        PutLe(fact, static_cast<std::uint32_t>(frames_), 4);
        PutLe(data, static_cast<std::uint32_t>(dataBytes), 4);
        // Offsets 4, 46 and 54 are the RIFF size, the frame count in "fact" and the data size; the
        // first failure skips the rest.
        ok = std::fseek(file_.get(), 4, SEEK_SET) == 0 && std::fwrite(riff.data(), 1, 4, file_.get()) == 4 &&
             std::fseek(file_.get(), 46, SEEK_SET) == 0 && std::fwrite(fact.data(), 1, 4, file_.get()) == 4 &&
             std::fseek(file_.get(), 54, SEEK_SET) == 0 && std::fwrite(data.data(), 1, 4, file_.get()) == 4;
    }
    // release() hands the file over so that the smart pointer does not close it again. fclose
    // stands first in the condition so that it runs even after a failure, and its own result
    // counts because buffered data may be written out just here.
    ok = std::fclose(file_.release()) == 0 && ok;
    if (!ok)
        return Fail(error, "cannot finish " + path_ + " (too long for a WAV file, or a write failed)");
    return true;
}
