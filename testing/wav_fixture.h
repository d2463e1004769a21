// Small RIFF and WAV files for the reader and player tests, built byte by
// byte, and a temporary folder to put them in.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace wav_fixture {

using Bytes = std::vector<uint8_t>;

inline void Le16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Le32(Bytes& b, uint32_t v) {
    Le16(b, v);
    Le16(b, v >> 16);
}
inline void Id(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

// A chunk with its declared size (the data's size unless given) and a pad
// byte after odd data.
inline Bytes Chunk(const char* id, const Bytes& data, int64_t declared = -1) {
    Bytes b;
    Id(b, id);
    Le32(b, declared < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(declared));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1)
        b.push_back(0);
    return b;
}

// A "RIFF" or "LIST" chunk of a type holding the children.
inline Bytes Form(const char* id, const char* type, const std::vector<Bytes>& children, int64_t declared = -1) {
    Bytes data;
    Id(data, type);
    for (const Bytes& c : children)
        data.insert(data.end(), c.begin(), c.end());
    return Chunk(id, data, declared);
}

inline Bytes Fmt(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits, size_t size = 16) {
    Bytes b;
    Le16(b, tag);
    Le16(b, channels);
    Le32(b, rate);
    Le32(b, rate * channels * bits / 8);
    Le16(b, channels * bits / 8);
    Le16(b, bits);
    b.resize(size, 0);
    return Chunk("fmt ", b);
}

// A "smpl" chunk with one loop record (start and end in frames).
inline Bytes Smpl(uint32_t start, uint32_t end, size_t size = 60) {
    Bytes b(36, 0);
    b[28] = 1; // one loop
    Le32(b, 0);
    Le32(b, 0);
    Le32(b, start);
    Le32(b, end);
    Le32(b, 0);
    Le32(b, 0);
    b.resize(size, 0);
    return Chunk("smpl", b);
}

inline Bytes Pcm16(const std::vector<int16_t>& samples) {
    Bytes b;
    for (int16_t s : samples)
        Le16(b, static_cast<uint16_t>(s));
    return b;
}

// A ramp of 16-bit samples: sample j is j * step.
inline std::vector<int16_t> Ramp(int n, int step = 8) {
    std::vector<int16_t> s(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j)
        s[static_cast<size_t>(j)] = static_cast<int16_t>(j * step);
    return s;
}

inline Bytes Float32(const std::vector<float>& samples) {
    Bytes b(samples.size() * 4);
    std::memcpy(b.data(), samples.data(), b.size());
    return b;
}

// A WAV file: "fmt ", the extra chunks, then "data".
inline Bytes Wav(const Bytes& fmt, const Bytes& data, const std::vector<Bytes>& extra = {}) {
    std::vector<Bytes> children{fmt};
    children.insert(children.end(), extra.begin(), extra.end());
    children.push_back(Chunk("data", data));
    return Form("RIFF", "WAVE", children);
}

inline uint32_t ReadLe32(const Bytes& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
inline uint16_t ReadLe16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// A folder of its own under the system's temporary folder, removed at the end.
class TempFolder {
public:
    TempFolder() {
        static int serial = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("wb_players_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string Write(const std::string& name, const Bytes& bytes) const {
        const std::string file = (path_ / name).string();
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file;
    }
    Bytes Read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    std::string Path(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

} // namespace wav_fixture
