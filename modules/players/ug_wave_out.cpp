#include "modules/players/ug_wave_out.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "catalogue/interface_object.h"
#include "engine/wb_audio_master.h"
#include "modules/players/module_file.h"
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

// "%.Nf" in the C locale's form.
std::string Fixed(double value, int decimals) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, decimals);
    return result.ec == std::errc() ? std::string(text, result.ptr) : std::string("0");
}
} // namespace

ug_wave_out::ug_wave_out() {
    // Never made per voice: in a polyphonic container it records the voices' sum.
    SetFlag(UGF_MIXES_VOICES);
}

ug_wave_out::~ug_wave_out() {
    if (file_)
        file_->Abort();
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
    const int result = ug_base::Open();
    framesWritten_ = 0;
    writeErrorShown_ = false;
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
            channels_ == 2 ? SetProcessFunction(&ug_wave_out::WriteFloatStereo)
                           : SetProcessFunction(&ug_wave_out::WriteFloatMono);
        else
            channels_ == 2 ? SetProcessFunction(&ug_wave_out::Write16Stereo)
                           : SetProcessFunction(&ug_wave_out::Write16Mono);
        if (fileName_.IsEmpty()) {
            SetProcessFunction(&ug_base::DoNothing);
        } else {
            writePos_ = 0;
            PostFunctionEvent(GetClock() + static_cast<uint32_t>(FramesPerFlush()),
                              static_cast<ug_func>(&ug_wave_out::FlushBuffer));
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
    if (size == 0)
        return true;
    if (length >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0)
        return true;
    return length >= kHeaderBytes && std::all_of(head, head + kHeaderBytes, [](unsigned char b) { return b == 0; });
}

int ug_wave_out::OpenFile() {
    CString path;
    NamedFileRefusal refusal = NamedFileRefusal::none;
    file_ = OpenRecordingFile(*AudioMaster(), fileName_, u"wav", &ug_wave_out::IsRecording, path, refusal);
    if (!file_) {
        ShowMessage(CString(u"File open error : ") + DescribeNamedFile(path, refusal));
        AudioMaster()->Halt();
        return 1;
    }
    const BYTE placeholder[kHeaderBytes] = {};
    if (!WriteBytes(placeholder, kHeaderBytes))
        ReportWriteError();
    return 0;
}

bool ug_wave_out::WriteBytes(const void* bytes, uint32_t count) {
    try {
        file_->Write(bytes, count);
        return true;
    } catch (const CException&) {
        return false;
    }
}

void ug_wave_out::ReportWriteError() {
    // Once per recording: a full disk fails at every flush.
    if (!writeErrorShown_) {
        writeErrorShown_ = true;
        ShowMessage(u"Error writing file");
    }
    AudioMaster()->Halt();
}

void ug_wave_out::FlushBuffer() {
    if (!file_)
        return; // the recording has been closed
    if (writePos_ > 0 && !WriteBytes(buffer_, static_cast<uint32_t>(writePos_)))
        ReportWriteError();
    framesWritten_ += static_cast<uint32_t>(writePos_ * 8 / (channels_ * bits_));
    writePos_ = 0;
    PostFunctionEvent(GetClock() + static_cast<uint32_t>(FramesPerFlush()),
                      static_cast<ug_func>(&ug_wave_out::FlushBuffer));
}

void ug_wave_out::TimeLimitReached() { AudioMaster()->Halt(); }

int16_t ug_wave_out::To16Bit(float x) {
    if (std::isnan(x))
        return 0;
    const float clamped = std::clamp(x, -0.999f, 0.999f);
    return static_cast<int16_t>(std::nearbyint(clamped * 32768.0f));
}

// The writers: the timed flush empties the buffer exactly when it is full,
// so a sub-block never finds it full; the bound below only guards that.
void ug_wave_out::Write16Mono(int offset, int count) noexcept {
    const float* in = leftIn_ + offset;
    count = std::min(count, (kBufferBytes - writePos_) / 2);
    for (int i = 0; i < count; ++i, writePos_ += 2)
        PutLe16(buffer_ + writePos_, static_cast<uint16_t>(To16Bit(in[i])));
}

void ug_wave_out::Write16Stereo(int offset, int count) noexcept {
    const float* left = leftIn_ + offset;
    const float* right = rightIn_ + offset;
    count = std::min(count, (kBufferBytes - writePos_) / 4);
    for (int i = 0; i < count; ++i, writePos_ += 4) {
        PutLe16(buffer_ + writePos_, static_cast<uint16_t>(To16Bit(left[i])));
        PutLe16(buffer_ + writePos_ + 2, static_cast<uint16_t>(To16Bit(right[i])));
    }
}

void ug_wave_out::WriteFloatMono(int offset, int count) noexcept {
    const float* in = leftIn_ + offset;
    count = std::min(count, (kBufferBytes - writePos_) / 4);
    for (int i = 0; i < count; ++i, writePos_ += 4) {
        uint32_t bits;
        std::memcpy(&bits, in + i, 4);
        PutLe32(buffer_ + writePos_, bits);
    }
}

void ug_wave_out::WriteFloatStereo(int offset, int count) noexcept {
    const float* left = leftIn_ + offset;
    const float* right = rightIn_ + offset;
    count = std::min(count, (kBufferBytes - writePos_) / 8);
    for (int i = 0; i < count; ++i, writePos_ += 8) {
        uint32_t bits;
        std::memcpy(&bits, left + i, 4);
        PutLe32(buffer_ + writePos_, bits);
        std::memcpy(&bits, right + i, 4);
        PutLe32(buffer_ + writePos_ + 4, bits);
    }
}

void ug_wave_out::BuildHeader(BYTE (&header)[kHeaderBytes], int channels, int bits, uint32_t sampleRate,
                              uint32_t framesWritten) {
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

void ug_wave_out::WriteWaveHeader() {
    if (!file_)
        return;
    if (writePos_ > 0 && !WriteBytes(buffer_, static_cast<uint32_t>(writePos_)))
        ReportWriteError();
    framesWritten_ += static_cast<uint32_t>(writePos_ * 8 / (channels_ * bits_));
    writePos_ = 0;
    BYTE header[kHeaderBytes];
    BuildHeader(header, channels_, bits_, static_cast<uint32_t>(GetSampleRate()), framesWritten_);
    bool written = false;
    try {
        file_->Seek(0, CFile::begin);
        file_->Write(header, kHeaderBytes);
        written = true;
    } catch (const CException&) {
    }
    if (!written) {
        ShowMessage(u"Error writing file header");
        AudioMaster()->Halt();
    }
    file_->Abort();
    file_.reset();
    // Playing the finished file needs the system's sound player, which a
    // plug-in on this platform does not have: "Play Wavefile" is kept for
    // the project and plays nothing.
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
    WriteWaveHeader();
    if (reportStats_ && (mode_ == MODE_FILE || mode_ == MODE_NO_AUDIO))
        ShowStatistics();
    return ug_base::Close();
}

double ug_wave_out::GetElapsedSeconds() { return static_cast<double>(GetClock()) / GetSampleRate(); }

void ug_wave_out::StartStop() {
    outputGain_ = 0.0f;
    AudioMaster()->Halt();
}
