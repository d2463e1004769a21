#include "modules/players/ug_wave_in.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/dsp_helpers.h"
#include "engine/graph_builder.h"
#include "engine/voice_list.h"
#include "engine/wb_audio_master.h"
#include "modules/players/criff_file.h"
#include "modules/players/module_file.h"
#include "modules/sound/sound_pins.h"

namespace {
// The kind of what the player reads, for LoadJob::ReadShared.
constexpr char kWaveData = 0;
const char16_t* const kNotValid = u"This is not a valid WAVE file format";
const char16_t* const kRestart = u"For change to take effect, Restart sound";
// What a name that opens no WAVE file is said with, around the name.
constexpr std::u16string_view kCantOpen = u"Can't open: ";
constexpr std::u16string_view kCheckWave = u". Check: filename is correct, check it's a WAVE file";

constexpr uint32_t kWave = RiffFourCC("WAVE");
// The silence after the data is written until the static countdown runs
// below zero; counting it never sleeps by itself.
constexpr CountdownRule kSilenceCountdown{.maySleep = false, .belowZero = true};
// The first loop record of a "smpl" chunk follows nine 32-bit header words.
constexpr size_t kLoopRecordOffset = 36;
constexpr size_t kLoopRecordSize = 24;
// The `size` bytes at `offset`, in a block of their own, read as
// LoadJob::ReadPieces reads; an empty block (data() null) when there is no
// room for them.
LargeBlock ReadBlock(CFile& file, uint64_t offset, uint64_t size, LoadJob& job) {
    LargeBlock block(static_cast<size_t>(size));
    if (block.data() == nullptr)
        return block;
    file.Seek(static_cast<LONGLONG>(offset), CFile::begin);
    block.Shrink(static_cast<size_t>(job.ReadPieces(file, block.data(), block.size())));
    return block;
}

uint16_t Le16(const std::vector<BYTE>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t Le32(const std::vector<BYTE>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
} // namespace

ug_wave_in::ug_wave_in() { render_ = static_cast<process_func_ptr>(&ug_wave_in::RenderSilence); }

void ug_wave_in::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

void ug_wave_player::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_wave_in::Open() {
    const int result = ug_base::Open();
    sincTable_ = GetSincInterpolationTable();
    fileMode_ = mode_ == MODE_FILE;
    if (fileMode_ && AudioMaster() && &VoiceZero() == this) {
        WbAudioMaster* master = AudioMaster();
        // The name is copied into its room on the audio thread.
        namedName_.Preallocate(FileRequest::kMaxText);
        // Asked here, for the first block, rather than when the name arrives
        // at the start.
        OpenNamedFile(PN_FILE_NAME, fileName_, LateFile::NotPlayed,
                      [master](const CString& name, LoadJob& job) { return LoadFile(*master, name, job); });
        // Its takes stop its voices' notes: a note finds them as they leave
        // the voices (HandlesAhead).
        SetFlag(UGF_LEADS_VOICES);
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

void ug_wave_in::ReportOutputs(timestamp_t time, state_type state) {
    GetPlug(PN_LEFT_OUT)->TransmitState(time, state);
    GetPlug(PN_RIGHT_OUT)->TransmitState(time, state);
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

FileRef<LoadedFile> ug_wave_in::LoadFile(WbAudioMaster& master, const CString& name, LoadJob& job) {
    // Playable, or refused with its own notice; a file that opens nothing,
    // or is no RIFF file, is refused as one that cannot be opened.
    return LoadPlayerFile<WaveFileData>(
        job, master, &kWaveData, name, u"wav",
        [&name](CFile& file, LoadJob& read) { return ReadData(file, read, name); }, kCantOpen, kCheckWave);
}

FileRef<LoadedFile> ug_wave_in::ReadData(CFile& file, LoadJob& job, const CString& name) {
    FileRef<WaveFileData> made(new WaveFileData);
    auto* data = const_cast<WaveFileData*>(made.get()); // the loader's own until it returns
    auto refuse = [&](const char16_t* text) {
        data->playable = false;
        data->notice = CString(text);
        data->data = {};
        return FileRef<LoadedFile>(std::move(made));
    };

    CRiffFile riff;
    uint32_t form = 0;
    if (riff.Open(file, form) != 0) {
        data->unreadable = true;
        data->playable = false;
        return FileRef<LoadedFile>(std::move(made));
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
        data->data = ReadBlock(file, dataOffset, size, job);
        if (data->data.data() != nullptr && data->data.size() < dataCount && !job.Stopping())
            data->notice = name + CString(u" is cut short: it plays as far as its data reaches");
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
    return FileRef<LoadedFile>(std::move(made));
}

// ---- the file every voice plays --------------------------------------------------

void ug_wave_in::NameChanged(const CString& name, timestamp_t time) {
    if (name == playerFile_.AskedName())
        return;
    openFailureReported_ = false;
    if (AudioMaster() == nullptr) {
        TakeFile(nullptr, time); // no engine: nothing plays
        return;
    }
    if (playerFile_.Name(name, time, true))
        return;
    // Longer than any name the loader takes: refused without a read.
    openFailureReported_ = true;
    ShowMessage({kCantOpen, name.View(), kCheckWave});
}

void ug_wave_in::TakeFile(const FileRef<LoadedFile>& loaded, timestamp_t time) {
    if (loaded && !loaded->playable) {
        // Refused: the player keeps the file it had, and says why (a file
        // that cannot be opened once until the name changes).
        const auto* data = dynamic_cast<const WaveFileData*>(loaded.get()); // not one: a load that failed
        const bool openFailed = data && data->unreadable;
        if (!openFailed || !openFailureReported_)
            ShowMessage({loaded->notice.View()});
        openFailureReported_ = openFailureReported_ || openFailed;
        return;
    }
    if (loaded && !loaded->notice.IsEmpty())
        ShowMessage({loaded->notice.View()}); // cut short: it plays as far as it reaches
    playerFile_.Played(loaded, time);
    namedName_ = loaded ? playerFile_.PlayingName().View() : std::u16string_view();
    // Every voice switches at `time`: voice 0's gate is scanned from there.
    SetProcessFunction(&ug_wave_in::GateScanner);
}

void ug_wave_in::FollowTimeline(timestamp_t time) {
    const FileTimeline::Span span = VoiceZero().playerFile_.Playing(time);
    if (span.file != file_.get()) {
        StopOldFile(time);
        return;
    }
    askAt_ = span.until;
}

bool ug_wave_in::NoteEndedBy(timestamp_t noteOn, timestamp_t time) const {
    // Only a note this voice has started and still sounds (a sleeping
    // module's clock stands behind the timeline's reach).
    if (!playing_ || render_ == static_cast<process_func_ptr>(&ug_wave_in::RenderSilence) || noteOn >= clock_ ||
        time < clock_)
        return false;
    // As FollowTimeline will find it from the clock on: another file (or
    // none) stops the note; a take of the file it plays does not.
    const PlayerFile& owner = VoiceZero().playerFile_;
    for (timestamp_t at = clock_; at <= time;) {
        const FileTimeline::Span span = owner.Playing(at);
        if (span.file != file_.get())
            return true;
        at = span.until;
    }
    return false;
}

void ug_wave_in::Hold(const WaveFileData* file) {
    file_ = FileRef<WaveFileData>(file);
    if (!file_)
        return;
    formatTag_ = file_->formatTag;
    channels_ = file_->channels;
    bitsPerSample_ = file_->bitsPerSample;
    fileRate_ = file_->fileRate;
    dataSize_ = static_cast<uint32_t>(file_->data.size());
    loopStart_ = file_->loopStart;
    loopEnd_ = file_->loopEnd;
}

void ug_wave_in::StopOldFile(timestamp_t time) {
    playing_ = false;
    render_ = static_cast<process_func_ptr>(&ug_wave_in::RenderSilence);
    ResetStaticCountdown();
    ReportOutputs(time, ST_STOP);
    // The voice counts as silent from here on, and is free for the next
    // note at once (all voices stop together here, and a note must not wait
    // for one to be suspended): now when its gate is low, else once its gate
    // falls, its note released.
    stoppedAt_ = time;
    freeAtFall_ = gateState_;
    if (!freeAtFall_)
        LeaveVoice();
}

void ug_wave_in::LeaveVoice() {
    if (VoiceList* voices = AsVoiceList(GetContainer()))
        voices->FreeVoiceOf(this, stoppedAt_);
}

// ---- state changes --------------------------------------------------------------

void ug_wave_in::OnPlugStateChange(timestamp_t time, connector* c, state_type state) {
    UPlug* plug = ChangedPlug(c);
    if (plug == nullptr)
        return;
    if (GetPlugCount() > PN_MODE && plug == GetPlug(PN_MODE)) {
        if (IsVoiceZero() && GetClock() > 5)
            ShowMessage(kRestart);
        return;
    }
    if (plug == GetPlug(PN_FILE_NAME)) {
        // The voice-0 module names the file of every voice: a name that
        // reaches any voice (a voice whose own value source was asleep
        // gets it late, or not at all) is voice 0's.
        if (fileMode_)
            VoiceZero().NameChanged(fileName_, time);
        return;
    }
    if (plug == GetPlug(PN_GATE)) {
        gateStreamState_ = state == ST_RUN ? 2 : 1;
        if (!fileMode_)
            return;
        SetProcessFunction(&ug_wave_in::GateScanner);
        if (VoiceZero().playerFile_.Newest() == nullptr && !playing_)
            ReportOutputs(time, ST_STOP);
        return;
    }
    if (plug == GetPlug(PN_PITCH)) {
        pitchStreamState_ = state == ST_RUN ? 2 : 1;
        if (file_)
            increment_ = PitchIncrement(GetPlug(PN_PITCH)->GetValue(), GetSampleRate(), fileRate_);
    }
}

// ---- playback -------------------------------------------------------------------

void ug_wave_in::StartPlayback(timestamp_t time) {
    // The file that plays at this sample, for every voice alike, and up to
    // where.
    const FileTimeline::Span span = VoiceZero().playerFile_.Playing(time);
    if (file_.get() != span.file)
        Hold(static_cast<const WaveFileData*>(span.file));
    if (!file_)
        return;
    playing_ = true;
    askAt_ = span.until;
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
    const BYTE* data = file_->data.data();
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
    // The data ends in this buffer (a frame cut short by a short read
    // counts whole).
    silentFrom_ =
        consumed_ >= dataSize_ ? kOverlapFrames + (filled + channels_ - 1) / channels_ + kTapsBefore : kNoDataEnd;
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

void ug_wave_in::RenderRun(int offset, int& runStart, int end) noexcept {
    if (end > runStart) {
        (this->*render_)(offset + runStart, end - runStart);
        clock_ += static_cast<uint32_t>(end - runStart);
    }
    runStart = end;
}

int ug_wave_in::DueIn(timestamp_t at, int count) const {
    if (at >= clock_ + static_cast<timestamp_t>(count))
        return -1;
    return at <= clock_ ? 0 : static_cast<int>(at - clock_);
}

void ug_wave_in::GateScanner(int offset, int count) noexcept {
    // A note that knew of no later change (or was not run when it came: it
    // slept, its sound over) asks for the first one from here on: voice 0
    // made every take of the samples this call runs before it runs them.
    if (playing_ && (askAt_ == FileTimeline::kNever || askAt_ < clock_))
        askAt_ = VoiceZero().playerFile_.Playing(clock_ - 1).until;
    int askIn = playing_ ? DueIn(askAt_, count) : -1;
    if (gateStreamState_ == 0 && askIn < 0) {
        (this->*render_)(offset, count);
        return;
    }
    const timestamp_t start = clock_;
    const float* gate = gateIn_ + offset;
    int runStart = 0;
    for (int i = 0; i < count; ++i) {
        if (i == askIn) {
            RenderRun(offset, runStart, i);
            FollowTimeline(clock_);
            askIn = NextAskIn(i, count);
        }
        if (gateStreamState_ == 0)
            continue;
        const bool high = gate[i] > 0.0f;
        if (high == gateState_)
            continue;
        RenderRun(offset, runStart, i);
        gateState_ = high;
        if (high) {
            freeAtFall_ = false;
            StartPlayback(clock_);
            askIn = NextAskIn(i, count);
        } else if (std::exchange(freeAtFall_, false)) {
            LeaveVoice(); // a fall changes nothing else
        }
    }
    RenderRun(offset, runStart, count);
    clock_ = start;
    if (gateStreamState_ == 1)
        gateStreamState_ = 0; // a static gate needs scanning once
}

int ug_wave_in::NextAskIn(int i, int count) const {
    // The clock stands at sample `i` of the call; a change at it was asked.
    if (!playing_ || askAt_ <= clock_)
        return -1;
    const int next = DueIn(askAt_, count - i);
    return next < 0 ? -1 : next + i;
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
        // Past the data's end the refill finds the data consumed.
        if ((readPos_ >= refillThreshold_ || readPos_ >= silentFrom_) && RefillBuffer(gate[i]) == Refill::Ended) {
            ReportOutputs(GetClock() + static_cast<uint32_t>(i), ST_STOP);
            CountdownStatic(count - i, kSilenceCountdown);
            std::fill(left + i, left + count, 0.0f);
            std::fill(right + i, right + count, 0.0f);
            return;
        }
        const float* phaseA = sincTable_ + (fraction_ >> 19) * 8;
        const float* phaseB = phaseA + 8;
        const float w = static_cast<float>(fraction_ & 0x7FFFFu);
        const float* frame = buffer_ + (readPos_ - kTapsBefore) * Channels;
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
    // A gate that still streams is scanned on for the next rise. The
    // voice-0 module of a player with voices stays awake: it runs before its
    // clones in every sub-block (one that sleeps rejoins after them), so
    // that a clone sees a file voice 0 takes at the very sample it is taken.
    const bool leadsVoices = playerFile_.Request() != nullptr && NextClone() != nullptr;
    CountdownStatic(count, {.maySleep = gateStreamState_ == 0 && !leadsVoices, .belowZero = true});
}
