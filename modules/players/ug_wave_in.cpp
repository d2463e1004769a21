#include "modules/players/ug_wave_in.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "engine/dsp_helpers.h"
#include "engine/wb_audio_master.h"
#include "modules/players/criff_file.h"
#include "modules/players/module_file.h"
#include "modules/sound/sound_pins.h"

namespace {
const char16_t* const kNotValid = u"This is not a valid WAVE file format";
const char16_t* const kRestart = u"For change to take effect, Restart sound";

constexpr uint32_t kWave = RiffFourCC("WAVE");
// The silence after the data is written until the static countdown runs
// below zero; counting it never sleeps by itself.
constexpr CountdownRule kSilenceCountdown{.maySleep = false, .belowZero = true};
// The first loop record of a "smpl" chunk follows nine 32-bit header words.
constexpr size_t kLoopRecordOffset = 36;
constexpr size_t kLoopRecordSize = 24;
// The most of the data chunk one read takes.
constexpr size_t kReadPiece = size_t{1} << 18;

// The `size` bytes at `offset`, read a piece at a time into a block of their
// own, so that a wait for them sees them move; they end where a read comes
// back short, or where `advance` stops them. An empty block (data() null)
// when there is no room for them.
LargeBlock ReadBlock(CFile& file, uint64_t offset, uint64_t size, const PlayerFileCache::Advance& advance) {
    LargeBlock block(static_cast<size_t>(size));
    if (block.data() == nullptr)
        return block;
    file.Seek(static_cast<LONGLONG>(offset), CFile::begin);
    size_t done = 0;
    while (done < block.size()) {
        const UINT piece = static_cast<UINT>(std::min<size_t>(kReadPiece, block.size() - done));
        const UINT got = file.Read(block.data() + done, piece);
        done += got;
        if (!advance(got) || got < piece)
            break;
    }
    block.Shrink(done);
    return block;
}

uint16_t Le16(const std::vector<BYTE>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t Le32(const std::vector<BYTE>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
} // namespace

ug_wave_in::ug_wave_in() { render_ = static_cast<process_func_ptr>(&ug_wave_in::RenderSilence); }

ug_wave_in::~ug_wave_in() { CloseFile(); }

void ug_wave_in::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

void ug_wave_player::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_wave_in::Open() {
    const int result = ug_base::Open();
    sincTable_ = GetSincInterpolationTable();
    fileMode_ = mode_ == MODE_FILE;
    if (fileMode_ && AudioMaster()) {
        WbAudioMaster* master = AudioMaster();
        PlayerFileCache* cache = cache_ = &PlayerFileCache::Of(*master);
        loader_ = std::make_unique<PlayerFileLoader>(
            [master, cache](const CString& name, LoadProgress& progress) -> std::unique_ptr<LoadedFile> {
                return ReadImage(*master, *cache, name, progress);
            });
        // Read here, before the first block, rather than when the name
        // arrives at the start.
        Preload(fileName_);
    }
    if (fileMode_) {
        ReportOutputs(GetClock(), ST_STATIC); // the file is read when "File Name" arrives
    } else {
        // No live input exists in a plug-in: the outputs stream silence.
        SetProcessFunction(&ug_base::DoNothing);
        ReportOutputs(GetClock(), ST_RUN);
    }
    return result;
}

void ug_wave_in::Preload(const CString& name) {
    preloaded_.reset();
    if (name.IsEmpty() || AudioMaster() == nullptr || cache_ == nullptr)
        return;
    preloaded_ = ShareOriginalsPreload(name);
    LoadProgress progress;
    if (!preloaded_)
        preloaded_ = ReadImage(*AudioMaster(), *cache_, name, progress);
}

void ug_wave_in::OnGraphOpened() {
    // A name that arrives at the start from elsewhere (a program's value
    // through a text control) is read here, before the first block, as the
    // module's own is in Open.
    CString name;
    if (fileMode_ && loader_ && TextArrivingAtStart(PN_FILE_NAME, name) &&
        !(preloaded_ ? preloaded_->name == name : name.IsEmpty()))
        Preload(name);
}

void ug_wave_in::OnHostResume() {
    // The file as it is on disk now: one changed since it was read (written
    // over, copied in place, cut short, or there at last) is read again; an
    // unchanged one is shared from the cache without a read. A load on its
    // way reads the disk anyway.
    if (!fileMode_ || cache_ == nullptr || fileName_.IsEmpty() || schedule_.Active() || AudioMaster() == nullptr)
        return;
    LoadProgress progress;
    std::unique_ptr<WaveFileImage> image = ReadImage(*AudioMaster(), *cache_, fileName_, progress);
    if (image_ && image->file == image_->file)
        return;
    loadedName_ = CString();
    CloseFile();
    loopStart_ = loopEnd_ = -1;
    ArmOrStop(AdoptImage(std::move(image)), GetClock());
}

void ug_wave_in::ReportOutputs(timestamp_t time, state_type state) {
    GetPlug(PN_LEFT_OUT)->TransmitState(time, state);
    GetPlug(PN_RIGHT_OUT)->TransmitState(time, state);
}

void ug_wave_in::CloseFile() {
    if (image_ && loader_)
        loader_->Retire(image_.release());
    image_.reset();
}

std::unique_ptr<ug_wave_in::WaveFileImage> ug_wave_in::ShareOriginalsPreload(const CString& name) const {
    const auto* original = dynamic_cast<const ug_wave_in*>(GetOriginal());
    if (original == nullptr || original == this || !original->preloaded_ || original->preloaded_->name != name)
        return nullptr;
    return std::make_unique<WaveFileImage>(*original->preloaded_);
}

bool ug_wave_in::OpenFailureReported() const {
    const auto* original = dynamic_cast<const ug_wave_in*>(GetOriginal());
    return (original ? original : this)->openFailureReported_;
}

void ug_wave_in::SetOpenFailureReported(bool reported) {
    auto* original = dynamic_cast<ug_wave_in*>(GetOriginal());
    (original ? original : this)->openFailureReported_ = reported;
}

int32_t ug_wave_in::PitchIncrement(float pitch, float engineRate, float fileRate) {
    const float speed = std::exp2((pitch - 0.5f) * 10.0f);
    const float increment = speed / engineRate * 16777216.0f * fileRate;
    // Beyond the 32-bit range (or not a number) the position stands still.
    if (!(increment >= 0.0f) || increment >= 2147483648.0f)
        return 0;
    return static_cast<int32_t>(increment);
}

// ---- loading --------------------------------------------------------------------

int ug_wave_in::ReadWaveFile() {
    if (fileName_ == loadedName_)
        return 0;
    loadedName_ = CString();
    CloseFile();
    loopStart_ = loopEnd_ = -1;
    if (fileName_.IsEmpty())
        return 0;
    WbAudioMaster* master = AudioMaster();
    if (master == nullptr)
        return 1;
    std::unique_ptr<WaveFileImage> image = TakePreloaded(fileName_);
    if (!image && cache_ && ReadsPlayerFilesAtOnce(*master)) {
        LoadProgress progress;
        image = ReadImage(*master, *cache_, fileName_, progress);
    }
    return image ? AdoptImage(std::move(image)) : -1;
}

std::unique_ptr<ug_wave_in::WaveFileImage> ug_wave_in::TakePreloaded(const CString& name) {
    if (preloaded_ && preloaded_->name == name)
        return std::move(preloaded_);
    if (preloaded_ && loader_)
        loader_->Retire(preloaded_.release());
    return nullptr;
}

int ug_wave_in::AdoptImage(std::unique_ptr<WaveFileImage> image) {
    if (!image->file) {
        if (!image->openFailed) {
            ShowMessage(image->message);
        } else if (!OpenFailureReported()) {
            SetOpenFailureReported(true);
            ShowMessage(image->message);
        }
        if (loader_)
            loader_->Retire(image.release());
        return 1;
    }
    const WaveFileData& file = *image->file;
    formatTag_ = file.formatTag;
    channels_ = file.channels;
    bitsPerSample_ = file.bitsPerSample;
    fileRate_ = file.fileRate;
    dataSize_ = static_cast<uint32_t>(file.data.size());
    loopStart_ = file.loopStart;
    loopEnd_ = file.loopEnd;
    std::swap(loadedName_, image->name);
    image_ = std::move(image);
    return 0;
}

std::unique_ptr<ug_wave_in::WaveFileImage> ug_wave_in::ReadImage(WbAudioMaster& master, PlayerFileCache& cache,
                                                                 const CString& name, LoadProgress& progress) {
    auto image = std::make_unique<WaveFileImage>();
    image->name = name;
    NamedFileRefusal refusal = NamedFileRefusal::none;
    const PlayerFileCache::Shared contents = cache.Get(
        name,
        [&](NamedFileRefusal& why) {
            return OpenModuleFile(master, name, u"wav", CFile::modeRead | CFile::typeBinary | CFile::shareDenyNone,
                                  why);
        },
        &ReadData, refusal, progress);
    auto file = std::static_pointer_cast<const WaveFileData>(contents);
    if (!file || file->unreadable) {
        image->openFailed = true;
        image->message = CString(u"Can't open: ") + DescribeNamedFile(name, refusal) +
                         CString(u". Check: filename is correct, check it's a WAVE file");
    } else if (file->refusal != nullptr) {
        image->message = CString(file->refusal);
    } else {
        image->file = std::move(file);
    }
    return image;
}

std::shared_ptr<const ug_wave_in::WaveFileData> ug_wave_in::ReadData(CFile& file,
                                                                     const PlayerFileCache::Advance& advance) {
    auto data = std::make_shared<WaveFileData>();
    auto refuse = [&data](const char16_t* text) {
        data->refusal = text;
        data->data = {};
        return std::move(data);
    };

    CRiffFile riff;
    uint32_t form = 0;
    if (riff.Open(file, form) != 0) {
        data->unreadable = true;
        return data;
    }
    if (form != kWave)
        return refuse(kNotValid);

    std::optional<std::vector<BYTE>> fmtChunk;
    std::optional<std::vector<BYTE>> smplChunk;
    uint32_t dataCount = 0;
    uint32_t dataOffset = 0;
    riff.AddMatch({u"Format", kWave, RiffFourCC("fmt "), &fmtChunk, nullptr, IO_IGNORE_PROGRAM_CHANGE, nullptr, {}});
    riff.AddMatch({u"Data", kWave, RiffFourCC("data"), nullptr, &dataCount, IO_NON_LINEAR, &dataOffset, {}});
    riff.AddMatch({u"LoopInfo", kWave, RiffFourCC("smpl"), &smplChunk, nullptr, IO_NON_LINEAR, nullptr, {}});
    riff.ReadChunks();
    // A "fmt " record shorter than its 16 bytes of fields is refused too.
    if (!fmtChunk || fmtChunk->size() < 16 || dataOffset == 0)
        return refuse(kNotValid);

    const std::vector<BYTE>& fmt = *fmtChunk;
    data->formatTag = Le16(fmt, 0);
    data->channels = Le16(fmt, 2);
    data->fileRate = static_cast<float>(Le32(fmt, 4));
    data->bitsPerSample = Le16(fmt, 14);
    if (data->channels > 2)
        return refuse(u"Multichannel WAVE file format is not supported");
    if (data->channels == 0)
        return refuse(kNotValid); // nothing to play
    if (data->formatTag == 1) {
        if (data->bitsPerSample != 8 && data->bitsPerSample != 16)
            return refuse(
                u"This WAVE file format is not supported.  Convert it to 16 bit uncompressed mono or stereo.");
    } else if (data->formatTag != 3 || data->bitsPerSample != 32) {
        // Float data must be 32-bit: other widths have no conversion.
        return refuse(u"This WAVE file format is not supported.  Convert it to PCM or Float.");
    }

    // The data chunk reaches no further than the file does.
    try {
        const uint64_t fileLength = file.GetLength();
        const uint64_t size = std::min<uint64_t>(dataCount, fileLength > dataOffset ? fileLength - dataOffset : 0);
        data->data = ReadBlock(file, dataOffset, size, advance);
    } catch (const CException&) {
        return refuse(kNotValid);
    }
    if (data->data.data() == nullptr)
        return refuse(u"There is not enough memory to hold this WAVE file");
    const int64_t dataSize = static_cast<int64_t>(data->data.size());

    const int64_t bytesPerFrame = data->channels * data->bitsPerSample / 8;
    data->loopStart = 0;
    data->loopEnd = dataSize + 20; // no loop
    if (smplChunk && smplChunk->size() >= kLoopRecordOffset + kLoopRecordSize) {
        const int64_t start = Le32(*smplChunk, kLoopRecordOffset + 8) * bytesPerFrame;
        const int64_t end = Le32(*smplChunk, kLoopRecordOffset + 12) * bytesPerFrame;
        if (start <= dataSize && end <= dataSize) {
            data->loopStart = start;
            data->loopEnd = end;
        }
    }
    return data;
}

void ug_wave_in::CancelLoaderStep() { CancelFunctionEvents(static_cast<ug_func>(&ug_wave_in::LoaderStep)); }

void ug_wave_in::StopOutputs(timestamp_t time) {
    // The old file stops here, and says so: a voice that plays it counts as
    // silent from here on, and may be given to another note.
    playing_ = false;
    render_ = static_cast<process_func_ptr>(&ug_wave_in::RenderSilence);
    ResetStaticCountdown();
    ReportOutputs(time, ST_STOP);
}

void ug_wave_in::RequestFromLoader(timestamp_t time) {
    // The old file has stopped here; the new one is armed once loaded.
    StopOutputs(time);
    SetProcessFunction(&ug_wave_in::RenderSilence);
    CancelLoaderStep();
    if (loader_ && loader_->Request(fileName_)) {
        const bool offline = HostRendersOffline(*AudioMaster());
        FollowSchedule(schedule_.Asked(*loader_, time, GetSampleRate(), offline, MayWait(time)));
        return;
    }
    // Longer than any name the loader takes: refused without a read.
    schedule_.Clear();
    auto image = std::make_unique<WaveFileImage>();
    image->openFailed = true;
    image->message =
        CString(u"Can't open: ") + fileName_ + CString(u". Check: filename is correct, check it's a WAVE file");
    ArmOrStop(AdoptImage(std::move(image)), time);
}

void ug_wave_in::ArmOrStop(int result, timestamp_t time) {
    if (result != 0) {
        SetProcessFunction(&ug_wave_in::RenderSilence);
        ReportOutputs(time, ST_STOP);
    } else {
        StopOutputs(time);
        SetProcessFunction(&ug_wave_in::GateScanner);
    }
}

ug_wave_in& ug_wave_in::First() {
    auto* original = dynamic_cast<ug_wave_in*>(GetOriginal());
    return original ? *original : *this;
}

bool ug_wave_in::MayWait(timestamp_t asked) { return First().gaveUpFor_ != asked + 1; }

void ug_wave_in::FollowSchedule(const FileStartSchedule::Outcome& outcome) {
    // A wait that gave up is not waited for again by the player's other
    // voices, which asked for the same file at the same sample.
    if (outcome.gaveUp)
        First().gaveUpFor_ = schedule_.AskedAt() + 1;
    if (outcome.again)
        PostFunctionEvent(outcome.next, static_cast<ug_func>(&ug_wave_in::LoaderStep));
    if (outcome.taken == nullptr)
        return;
    auto image = std::unique_ptr<WaveFileImage>(static_cast<WaveFileImage*>(outcome.taken));
    // Said once for the player, by the first voice that takes it late.
    if (outcome.late && image->file && First().lateSaidFor_ != schedule_.AskedAt() + 1) {
        First().lateSaidFor_ = schedule_.AskedAt() + 1;
        CString text;
        text.Format(u"%s came late from the disk: its first %.2f s were not played", image->name,
                    static_cast<double>(outcome.lateSamples) / GetSampleRate());
        ShowMessage(text);
    }
    ArmOrStop(AdoptImage(std::move(image)), GetClock());
}

void ug_wave_in::LoaderStep() {
    if (!loader_ || !schedule_.Active())
        return;
    FollowSchedule(schedule_.Step(*loader_, GetClock(), MayWait(schedule_.AskedAt())));
}

// ---- state changes --------------------------------------------------------------

void ug_wave_in::OnPlugStateChange(timestamp_t time, connector* c, state_type state) {
    UPlug* plug = ChangedPlug(c);
    if (plug == nullptr)
        return;
    if (GetPlugCount() > PN_MODE && plug == GetPlug(PN_MODE)) {
        if (GetOriginal() == this && GetClock() > 5)
            ShowMessage(kRestart);
        return;
    }
    if (plug == GetPlug(PN_FILE_NAME)) {
        if (!fileMode_ || fileName_ == loadedName_)
            return;
        openFailureReported_ = false;
        ResetStaticCountdown();
        const int result = ReadWaveFile();
        if (result < 0) {
            RequestFromLoader(time);
            return;
        }
        // Taken at once: an older request still loading is not wanted.
        CancelLoaderStep();
        schedule_.Clear();
        if (loader_)
            loader_->Cancel();
        ArmOrStop(result, time);
        return;
    }
    if (plug == GetPlug(PN_GATE)) {
        gateStreamState_ = state == ST_RUN ? 2 : 1;
        if (!fileMode_)
            return;
        if (image_) {
            SetProcessFunction(&ug_wave_in::GateScanner);
        } else {
            SetProcessFunction(&ug_wave_in::RenderSilence);
            ReportOutputs(time, ST_STOP);
        }
        return;
    }
    if (plug == GetPlug(PN_PITCH)) {
        pitchStreamState_ = state == ST_RUN ? 2 : 1;
        if (image_)
            increment_ = PitchIncrement(GetPlug(PN_PITCH)->GetValue(), GetSampleRate(), fileRate_);
    }
}

// ---- playback -------------------------------------------------------------------

void ug_wave_in::StartPlayback(timestamp_t time) {
    if (!image_)
        return;
    playing_ = true;
    SetProcessFunction(&ug_wave_in::GateScanner);
    render_ = channels_ == 1 ? static_cast<process_func_ptr>(&ug_wave_in::RenderMono)
                             : static_cast<process_func_ptr>(&ug_wave_in::RenderStereo);
    fraction_ = 0;
    consumed_ = 0;
    std::fill(buffer_ + kBufferFloats - 16, buffer_ + kBufferFloats, 0.0f);
    // A rise starts playback, so the gate is high at this moment.
    const Refill refill = RefillBuffer(1.0f);
    readPos_ = kOverlapFrames;
    refillThreshold_ = kBufferFloats / channels_ - 4;
    // Data that ends before it starts (an empty data chunk) stops at once.
    ReportOutputs(time, refill == Refill::Ended ? ST_STOP : ST_RUN);
    increment_ = PitchIncrement(GetPlug(PN_PITCH)->GetValue(), GetSampleRate(), fileRate_);
}

ug_wave_in::Refill ug_wave_in::RefillBuffer(float gate) {
    if (consumed_ >= dataSize_) {
        render_ = static_cast<process_func_ptr>(&ug_wave_in::RenderSilence);
        ResetStaticCountdown();
        return Refill::Ended;
    }
    const int overlap = kOverlapFrames * channels_;
    std::memmove(buffer_, buffer_ + kBufferFloats - overlap, sizeof(float) * static_cast<size_t>(overlap));
    const int freeFloats = kBufferFloats - overlap;
    const uint32_t bytesPerSample = static_cast<uint32_t>(bitsPerSample_ / 8);
    const uint32_t wanted = static_cast<uint32_t>(freeFloats) * bytesPerSample;
    BYTE* raw = reinterpret_cast<BYTE*>(buffer_ + overlap);

    // Reads on from the consumed position; the data ends at its size.
    const BYTE* data = image_->file->data.data();
    auto read = [this, data](BYTE* to, uint32_t n) -> uint32_t {
        const uint32_t got = std::min(n, dataSize_ - std::min(consumed_, dataSize_));
        if (got > 0)
            std::memcpy(to, data + consumed_, got);
        consumed_ += got;
        return got;
    };

    int filled = 0;
    const bool looping =
        loopEnd_ < static_cast<int64_t>(dataSize_) && loopStart_ < loopEnd_ && consumed_ < loopEnd_ && gate > 0.0f;
    if (looping) {
        uint32_t done = 0;
        bool shortRead = false;
        while (done < wanted) {
            const uint32_t piece =
                static_cast<uint32_t>(std::min<int64_t>(wanted - done, loopEnd_ - static_cast<int64_t>(consumed_)));
            const uint32_t got = read(raw + done, piece);
            done += got;
            if (got < piece) {
                shortRead = true;
                break;
            }
            if (consumed_ >= loopEnd_)
                consumed_ = static_cast<uint32_t>(loopStart_);
        }
        filled = shortRead ? static_cast<int>(done / bytesPerSample) : freeFloats;
    } else {
        const uint32_t n = std::min(dataSize_ - consumed_, wanted);
        filled = static_cast<int>(read(raw, n) / bytesPerSample);
    }
    ConvertSamples(filled);
    readPos_ -= freeFloats / channels_;
    std::fill(buffer_ + overlap + filled, buffer_ + kBufferFloats, 0.0f);
    return Refill::NotEnded;
}

void ug_wave_in::ConvertSamples(int count) {
    float* out = buffer_ + kOverlapFrames * channels_;
    const BYTE* raw = reinterpret_cast<const BYTE*>(out);
    // From the last sample to the first: each float is at least as far in as
    // the raw sample it comes from.
    switch (bitsPerSample_) {
    case 8:
        for (int k = count - 1; k >= 0; --k)
            out[k] = static_cast<float>(static_cast<int>(raw[k]) - 128) * (1.0f / 256.0f);
        break;
    case 16:
        for (int k = count - 1; k >= 0; --k) {
            const auto value = static_cast<int16_t>(raw[2 * k] | raw[2 * k + 1] << 8);
            out[k] = static_cast<float>(value) * (1.0f / 32768.0f);
        }
        break;
    default: // 32-bit float, as stored; a value that is not finite plays as 0
        ZeroNonFinite(out, count);
        break;
    }
}

void ug_wave_in::GateScanner(int offset, int count) noexcept {
    if (gateStreamState_ == 0) {
        (this->*render_)(offset, count);
        return;
    }
    const timestamp_t start = clock_;
    const float* gate = gateIn_ + offset;
    int runStart = 0;
    for (int i = 0; i < count; ++i) {
        const bool high = gate[i] > 0.0f;
        if (high == gateState_)
            continue;
        if (i > runStart) {
            (this->*render_)(offset + runStart, i - runStart);
            clock_ += static_cast<uint32_t>(i - runStart);
        }
        runStart = i;
        gateState_ = high;
        if (high)
            StartPlayback(clock_); // a fall changes nothing else
    }
    if (count > runStart)
        (this->*render_)(offset + runStart, count - runStart);
    clock_ = start;
    if (gateStreamState_ == 1)
        gateStreamState_ = 0; // a static gate needs scanning once
}

void ug_wave_in::RenderMono(int offset, int count) noexcept { Render<1>(offset, count); }

void ug_wave_in::RenderStereo(int offset, int count) noexcept { Render<2>(offset, count); }

template <int Channels>
void ug_wave_in::Render(int offset, int count) {
    float* left = leftOut_ + offset;
    float* right = rightOut_ + offset;
    const float* pitch = pitchIn_ + offset;
    const float* gate = gateIn_ + offset;
    const bool pitchStreams = pitchStreamState_ == 2;
    const float engineRate = GetSampleRate();
    for (int i = 0; i < count; ++i) {
        if (pitchStreams)
            increment_ = PitchIncrement(pitch[i], engineRate, fileRate_);
        fraction_ += static_cast<uint32_t>(increment_);
        if (fraction_ > 0xFFFFFFu) {
            readPos_ += static_cast<int>(fraction_ >> 24);
            fraction_ &= 0xFFFFFFu;
        }
        if (readPos_ >= refillThreshold_ && RefillBuffer(gate[i]) == Refill::Ended) {
            ReportOutputs(GetClock() + static_cast<uint32_t>(i), ST_STOP);
            CountdownStatic(count - i, kSilenceCountdown);
            std::fill(left + i, left + count, 0.0f);
            std::fill(right + i, right + count, 0.0f);
            return;
        }
        const float* phaseA = sincTable_ + (fraction_ >> 19) * 8;
        const float* phaseB = phaseA + 8;
        const float w = static_cast<float>(fraction_ & 0x7FFFFu);
        const float* frame = buffer_ + (readPos_ - 3) * Channels;
        float out[Channels];
        for (int ch = 0; ch < Channels; ++ch) {
            float a = 0.0f;
            float b = 0.0f;
            for (int t = 0; t < 8; ++t) {
                a += phaseA[t] * frame[t * Channels + ch];
                b += phaseB[t] * frame[t * Channels + ch];
            }
            out[ch] = (a * (524288.0f - w) + b * w) * (1.0f / 1048576.0f);
        }
        left[i] = out[0];
        right[i] = out[Channels - 1];
    }
}

void ug_wave_in::RenderSilence(int offset, int count) noexcept {
    if (StaticCountdownRunning(kSilenceCountdown)) {
        std::fill(leftOut_ + offset, leftOut_ + offset + count, 0.0f);
        std::fill(rightOut_ + offset, rightOut_ + offset + count, 0.0f);
    }
    // A gate that still streams is scanned on for the next rise.
    CountdownStatic(count, {.maySleep = gateStreamState_ == 0, .belowZero = true});
}
