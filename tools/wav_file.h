#pragma once
// WAV files for the command-line host: reading PCM (8, 16, 24, 32 bits) and
// IEEE float (32, 64 bits) files, plain or extensible, and writing 32-bit float
// files block by block. Main thread only.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct WavData {
    int channels = 0;
    double sampleRate = 0.0;
    std::vector<std::vector<float>> samples; // one vector per channel

    std::size_t Frames() const { return samples.empty() ? 0 : samples.front().size(); }
};

// Parses a whole file held in memory. false with a reason in `error`.
bool ParseWavFile(const std::vector<std::uint8_t>& data, WavData& wav, std::string& error);

// Reads and parses the file at `path`.
bool ReadWavFile(const std::string& path, WavData& wav, std::string& error);

// Writes a 32-bit float WAV file; the sizes in the header are filled in by Close.
class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // The most frames of `channels` channels that one file holds: its sizes
    // are 32-bit.
    static std::uint64_t MaxFrames(int channels);

    bool Open(const std::string& path, int channels, int sampleRate, std::string& error);
    // `frames` samples of each channel.
    bool Write(const float* const* channels, int frames, std::string& error);
    bool Close(std::string& error);

private:
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, FileCloser> file_;
    std::string path_;
    int channels_ = 0;
    std::uint64_t frames_ = 0;
    std::vector<std::uint8_t> buffer_;
};
