#include "modules/players/ug_wave_out.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "catalogue/interface_object.h"
#include "engine/wb_audio_master.h"
#include "modules/sound/sound_pins.h"
#include "platform/win/kernel.h"

namespace {

void PutLe16(BYTE* p, uint32_t v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
void PutLe32(BYTE* p, uint32_t v) {
    PutLe16(p, v);
    PutLe16(p + 2, v >> 16);
}

// One sample as the file stores it, little-endian: a 16-bit integer, or the
// bits of a 32-bit float.
template <int SampleBytes>
void PutSample(BYTE* out, const float& x) {
    if constexpr (SampleBytes == 2) {
        PutLe16(out, static_cast<uint16_t>(ug_wave_out::To16Bit(x)));
    } else {
        static_assert(SampleBytes == 4);
        uint32_t bits;
        std::memcpy(&bits, &x, 4);
        PutLe32(out, bits);
    }
}

// "%.Nf" in the C locale's form.
std::string Fixed(double value, int decimals) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, decimals);
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string("0");
}
} // namespace

ug_wave_out::ug_wave_out()
    : ug_recorder({.units = &ug_wave_out::CountOfFrames, .headerFailure = u"Error writing file header"}) {
    // Never made per voice: in a polyphonic container it records the voices' sum.
    SetFlag(UGF_MIXES_VOICES);
}

void ug_wave_out::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

void ug_wave_recorder::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

void ug_wave_out::OnPlugStateChange(timestamp_t /*time*/, connector* c, state_type /*state*/) {
    // Pins 2 and 3: "File Name" and "Mode" here, "File Name" and "Format" on
    // "Wave Recorder". Both apply when the engine next starts.
    const UPlug* plug = ChangedPlug(c);
    if (plug && GetClock() >= 6 && (plug == GetPlug(2) || plug == GetPlug(3)))
        ShowMessage(u"For change to take effect, Restart sound");
}

int ug_wave_out::FramesPerFlush() const { return 16384 / (channels_ * bits_); }

int ug_wave_out::Open() {
    const int result = ug_recorder::Open();
    channels_ = GetPlug(PN_RIGHT)->IsDriven() ? 2 : 1;

    if (mode_ == MODE_SPEAKER) {
        // A mono input feeds both channels; no sound device is fed.
        if (channels_ == 1)
            rightIn_ = leftIn_;
        channels_ = 2;
        gainStep_ = 1.0f / (0.002f * GetSampleRate());
        SetProcessFunction(&ug_base::DoNothing);
        return result;
    }
    if (mode_ == MODE_FILE) {
        openFormat_ = format_;
        bits_ = openFormat_ == FORMAT_FLOAT ? 32 : 16;
        if (openFormat_ == FORMAT_FLOAT)
            channels_ == 2 ? SetProcessFunction(&ug_wave_out::WriteFrames<4, 2>)
                           : SetProcessFunction(&ug_wave_out::WriteFrames<4, 1>);
        else
            channels_ == 2 ? SetProcessFunction(&ug_wave_out::WriteFrames<2, 2>)
                           : SetProcessFunction(&ug_wave_out::WriteFrames<2, 1>);
        if (fileName_.IsEmpty()) {
            SetProcessFunction(&ug_base::DoNothing);
        } else {
            PostFunctionEvent(GetClock() + static_cast<uint32_t>(FramesPerFlush()),
                              static_cast<ug_func>(&ug_wave_out::CheckWriter));
            if (OpenFile() != 0)
                SetProcessFunction(&ug_base::DoNothing);
        }
    } else {
        SetProcessFunction(&ug_base::DoNothing); // "No Audio"
    }
    renderStart_ = GetTickCount64();
    // The halt after the recording time; a time beyond the clock's range
    // (or not a number) sets no limit.
    const double samples = static_cast<double>(GetSampleRate()) * sampleTime_;
    if (!std::isnan(samples) && samples < 2147483648.0) {
        const int64_t n = samples > 0.0 ? static_cast<int64_t>(samples) : 0;
        PostFunctionEvent(GetClock() + static_cast<uint32_t>(n) - 1u,
                          static_cast<ug_func>(&ug_wave_out::TimeLimitReached));
    }
    return result;
}

bool ug_wave_out::IsRecording(const unsigned char* head, std::size_t length, std::uint64_t size) {
    return size == 0 || (length >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0);
}

int ug_wave_out::OpenFile() {
    const int channels = channels_;
    const int bits = bits_;
    const auto rate = static_cast<uint32_t>(GetSampleRate());
    RecordingWriter::HeaderFunction header = [channels, bits, rate](uint64_t dataBytes) {
        BYTE bytes[kHeaderBytes];
        BuildHeader(bytes, channels, bits, rate, dataBytes * 8 / static_cast<uint64_t>(channels * bits));
        return std::vector<uint8_t>(bytes, bytes + kHeaderBytes);
    };
    const size_t frameBytes = static_cast<size_t>(channels * bits / 8);
    RecordingWriter::UnitFunction frames = [frameBytes](const uint8_t*, size_t count) {
        return RecordingWriter::WholeUnits{count / frameBytes * frameBytes, count / frameBytes};
    };
    // The writer's placeholder is the header of an empty recording, so that
    // whatever a recording leaves (a host killed before the writer's first
    // header) is a WAV file that the next recording may replace; zeros would
    // not be told from a disk image.
    const bool opened =
        recording_.Open(fileName_, u"wav", &ug_wave_out::IsRecording, RingBytes(rate, static_cast<int>(frameBytes)),
                        std::move(header), std::move(frames));
    return opened ? 0 : 1;
}

int32_t ug_wave_out::RingBytes(uint32_t sampleRate, int frameBytes) {
    constexpr uint64_t kSeconds = 4;
    constexpr uint64_t kLeast = 64 * 1024;
    constexpr uint64_t kMost = 64 * 1024 * 1024;
    const uint64_t bytes = uint64_t{sampleRate} * static_cast<uint64_t>(frameBytes) * kSeconds;
    return static_cast<int32_t>(std::clamp(bytes, kLeast, kMost));
}

void ug_wave_out::CheckWriter() {
    if (!recording_.IsOpen())
        return; // the recording has been closed
    recording_.SayIfFailed();
    PostFunctionEvent(GetClock() + static_cast<uint32_t>(FramesPerFlush()),
                      static_cast<ug_func>(&ug_wave_out::CheckWriter));
}

void ug_wave_out::TimeLimitReached() { AudioMaster()->Halt(); }

int16_t ug_wave_out::To16Bit(float x) {
    if (std::isnan(x))
        return 0;
    const float clamped = std::clamp(x, -0.999f, 0.999f);
    return static_cast<int16_t>(std::nearbyint(clamped * 32768.0f));
}

template <typename Put>
void ug_wave_out::RecordFrames(int offset, int count, int frameBytes, Put put) noexcept {
    const int perBuffer = kBufferBytes / frameBytes;
    while (count > 0) {
        const int n = std::min(count, perBuffer);
        for (int i = 0; i < n; ++i)
            put(buffer_ + i * frameBytes, offset + i);
        recording_.HandOver(buffer_, n * frameBytes, static_cast<uint64_t>(n));
        offset += n;
        count -= n;
    }
}

template <int SampleBytes, int Channels>
void ug_wave_out::WriteFrames(int offset, int count) noexcept {
    static_assert(Channels == 1 || Channels == 2);
    const float* left = leftIn_;
    [[maybe_unused]] const float* right = rightIn_;
    RecordFrames(offset, count, SampleBytes * Channels, [=](BYTE* out, int at) {
        PutSample<SampleBytes>(out, left[at]);
        if constexpr (Channels == 2)
            PutSample<SampleBytes>(out + SampleBytes, right[at]);
    });
}

void ug_wave_out::BuildHeader(BYTE (&header)[kHeaderBytes], int channels, int bits, uint32_t sampleRate,
                              uint64_t framesWritten) {
    // Sizes in 64 bits: a long recording must not wrap them; a file past the
    // 32-bit limit claims the largest size the header can hold.
    const uint64_t limit = std::numeric_limits<uint32_t>::max() - 36u;
    const uint64_t dataSize =
        std::min<uint64_t>(static_cast<uint64_t>(channels) * (static_cast<uint64_t>(bits) * framesWritten / 8), limit);
    std::memcpy(header, "RIFF", 4);
    PutLe32(header + 4, static_cast<uint32_t>(dataSize + 36));
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLe32(header + 16, 16);
    PutLe16(header + 20, bits == 32 ? 3 : 1);
    PutLe16(header + 22, static_cast<uint32_t>(channels));
    PutLe32(header + 24, sampleRate);
    PutLe32(header + 28, static_cast<uint32_t>(channels) * sampleRate * static_cast<uint32_t>(bits) / 8);
    PutLe16(header + 32, static_cast<uint32_t>(bits / 8 * channels));
    PutLe16(header + 34, static_cast<uint32_t>(bits));
    std::memcpy(header + 36, "data", 4);
    PutLe32(header + 40, static_cast<uint32_t>(dataSize));
}

std::string ug_wave_out::CountOfFrames(const ug_base& module, uint64_t count, bool named) {
    return std::to_string(count) + (named ? " sample frames (" : " (") +
           Fixed(static_cast<double>(count) / module.GetSampleRate(), 2) + " s)";
}

void ug_wave_out::ShowStatistics() {
    const double elapsed = static_cast<double>(GetTickCount64() - renderStart_) / 1000.0;
    const double rendered = static_cast<double>(GetClock()) / GetSampleRate();
    const double efficiency = rendered * 100.0 / elapsed;
    const std::string text = Fixed(rendered, 1) + " seconds of sound rendered in " + Fixed(elapsed, 2) +
                             " s.  Efficiency = " + Fixed(efficiency, 2) + "%\n";
    ShowMessage(CString::FromUtf8(text));
}

int ug_wave_out::Close() {
    // The recording's messages come before the statistics.
    recording_.Finish();
    // Playing the finished file needs the system's sound player, which a
    // plug-in on this platform does not have: "Play Wavefile" is kept for
    // the project and plays nothing.
    if (reportStats_ && (mode_ == MODE_FILE || mode_ == MODE_NO_AUDIO))
        ShowStatistics();
    return ug_recorder::Close();
}

double ug_wave_out::GetElapsedSeconds() { return static_cast<double>(GetClock()) / GetSampleRate(); }

void ug_wave_out::StartStop() {
    outputGain_ = 0.0f;
    AudioMaster()->Halt();
}
