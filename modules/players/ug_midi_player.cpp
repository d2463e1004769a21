#include "modules/players/ug_midi_player.h"

#include <algorithm>
#include <utility>
#include <cmath>
#include <cstring>
#include <numeric>

#include "engine/wb_audio_master.h"
#include "modules/players/module_file.h"
#include "modules/sound/sound_pins.h"
#include "platform/classlib/cfile.h"

namespace {
// The kind of what the player reads, for LoadJob::ReadShared.
constexpr char kMidiData = 0;
// What a name that reads no MIDI file is said with, before the name.
constexpr std::u16string_view kCannotLoad =
    u"Cannot Find/Load this file.  Check your Audio Preferences MIDI path setting: ";
constexpr uint8_t kMidiClock = 0xF8;
constexpr uint8_t kMidiStart = 0xFA;
constexpr uint8_t kMidiStop = 0xFC;
constexpr uint8_t kSysexStart = 0xF0;
// Track ticks stop short of the "searching" mark, however long the deltas.
constexpr uint32_t kLastTick = ug_midi_player::kSearching - 1;
// The furthest a step is scheduled ahead, in samples.
constexpr uint64_t kMaxStepSamples = 2147483647;
// A tempo read from the "Tempo" pin is a float volts value times 100: in the
// range the player accepts it is a whole multiple of 2^-27 beats per minute.
constexpr uint64_t kPinTempoScale = uint64_t{1} << 27;
// Sample rates that are not whole numbers are held to 1/256 Hz.
constexpr double kRateScale = 256.0;
constexpr double kFastestRate = 1048576.0;
constexpr uint64_t kSlowestBpm = 10;
constexpr uint64_t kFastestBpm = 300;

using Wide = unsigned __int128;
// Offsets into the file data are 32-bit.
constexpr ULONGLONG kMaxFileLength = 0x7FFFFFF0;

uint32_t ReadBig32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t ReadBig16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
bool IsChunk(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }
} // namespace

ug_midi_player::ug_midi_player() {
    // Everything happens in events: no per-sample work.
    SetProcessFunction(&ug_base::SleepWhenIdle);
}

void ug_midi_player::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_midi_player::Open() {
    const int result = ug_base::Open();
    // The voices of a player with clones stay in the process list: voice 0
    // keeps its place ahead of its clones, and every clone runs each sub-block
    // in which voice 0 may take a file (RunSubBlock).
    if (&VoiceZero() != this || NextClone() != nullptr)
        SetProcessFunction(&ug_base::DoNothing);
    if (WbAudioMaster* master = AudioMaster(); master && &VoiceZero() == this) {
        // Asked here, for the first block, rather than when the name arrives
        // at the start.
        OpenNamedFile(PN_FILE_NAME, fileName_, LateFile::FromBeginning,
                      [master](const CString& name, LoadJob& job) { return LoadFile(*master, name, job); });
    }
    return result;
}

void ug_midi_player::OnPlugStateChange(timestamp_t time, connector* c, state_type /*state*/) {
    UPlug* plug = ChangedPlug(c);
    if (plug == nullptr)
        return;
    if (plug == GetPlug(PN_TEMPO)) {
        if (GetClock() > 10)
            SetTempoFromPin();
        return;
    }
    if (plug != GetPlug(PN_FILE_NAME))
        return;
    // The voice-0 module names the file of every voice: a name that reaches
    // any voice is voice 0's. A clone hears what it makes in the timeline.
    ug_midi_player& zero = VoiceZero();
    if (&zero == this || fileName_ != zero.playerFile_.AskedName())
        zero.NameChanged(fileName_, time);
}

void ug_midi_player::RunSubBlock(int offset, int count) noexcept {
    // A clone runs each sub-block after voice 0 has run it: every take up to
    // its end is in the timeline (voice 0 follows its own as it makes them).
    // Each is followed at its own sample, before the old file's events there.
    const PlayerFile& owner = VoiceZero().playerFile_;
    const timestamp_t now = GetClock();
    const timestamp_t end = now + static_cast<timestamp_t>(count);
    const FileTimeline::Span span = owner.Playing(now);
    if (span.serial != playingTake_)
        PostFunctionEventAhead(now, static_cast<ug_func>(&ug_midi_player::FollowTake));
    for (timestamp_t at = span.until; at < end; at = owner.Playing(at).until)
        PostFunctionEventAhead(at, static_cast<ug_func>(&ug_midi_player::FollowTake));
    ug_base::RunSubBlock(offset, count);
}

void ug_midi_player::NameChanged(const CString& name, timestamp_t time) {
    if (playerFile_.Name(name, time, false))
        return;
    // Longer than any name the loader takes: refused without a read.
    ShowMessage({kCannotLoad, name.View()});
}

void ug_midi_player::TakeFile(const FileRef<LoadedFile>& loaded, timestamp_t /*time*/) {
    if (!loaded)
        return;
    if (!loaded->playable) {
        ShowMessage({loaded->notice.View()}); // the old file plays on
        return;
    }
    // Voice 0 takes at its own clock and follows the take at once; its clones
    // follow it when they run this sample (RunSubBlock).
    playerFile_.Played(loaded, GetClock());
    FollowTake();
}

void ug_midi_player::FollowTake() {
    const FileTimeline::Span span = VoiceZero().playerFile_.Playing(GetClock());
    if (span.serial == playingTake_)
        return;
    playingTake_ = span.serial;
    if (Adopt(FileRef<MidiFileData>(static_cast<const MidiFileData*>(span.file))))
        StartPlayback();
}

void ug_midi_player::StartPlayback() {
    SetTempoFromPin();
    playing_ = true;
    PlaybackStep();
    midiOut_.Send(GetClock(), kMidiStart);
}

FileRef<LoadedFile> ug_midi_player::LoadFile(WbAudioMaster& master, const CString& name, LoadJob& job) {
    return LoadPlayerFile<MidiFileData>(
        job, master, &kMidiData, name, u"mid",
        [](CFile& file, LoadJob& read) -> FileRef<LoadedFile> {
            FileRef<MidiFileData> made(new MidiFileData);
            auto* data = const_cast<MidiFileData*>(made.get()); // the loader's own until it returns
            try {
                const ULONGLONG length = file.GetLength();
                if (length > kMaxFileLength)
                    return nullptr;
                // Two zero bytes past the end, as the buffer always had.
                data->data = std::make_unique<uint8_t[]>(static_cast<size_t>(length) + 2);
                data->length = static_cast<uint32_t>(read.ReadPieces(file, data->data.get(), length));
            } catch (const CException&) {
                return nullptr;
            }
            return FileRef<LoadedFile>(std::move(made));
        },
        kCannotLoad);
}

bool ug_midi_player::Adopt(const FileRef<MidiFileData>& file) {
    // A new file restarts playback: the step already scheduled for the old
    // one must not run beside the new chain.
    CancelPendingStep();
    playing_ = false;
    trackCount_ = 0;
    division_ = 0;
    unknownChunkReported_ = false;
    file_ = file;
    fileData_ = file_ ? file_->data.get() : nullptr;
    fileLength_ = file_ ? file_->length : 0;
    if (!file_)
        return false;
    const uint8_t* data = fileData_;
    // The header's fields reach byte 13; a shorter file is no MIDI file.
    if (fileLength_ < 14 || !IsChunk(data, "MThd")) {
        ShowMessage(u"This is NOT a Standard MIDI File");
        AudioMaster()->Halt();
        return false;
    }
    trackCount_ = std::min<uint16_t>(ReadBig16(data + 10), kMaxTracks);
    // Bit 15 is not a time-code mark here: the value is a plain count.
    division_ = ReadBig16(data + 12);
    // At least one tick per clock, or the clock would never move on.
    ticksPerClock_ = std::max<uint32_t>(1, division_ / 24);
    carried_ = 0;
    IndexTracks();
    return true;
}

void ug_midi_player::IndexTracks() {
    const uint8_t* data = fileData_;
    uint64_t position = 0;
    int found = 0;
    while (found < trackCount_) {
        // Past the chunk at the position; stop when no chunk header fits there.
        if (position + 8 > fileLength_)
            break;
        position += 8 + uint64_t{ReadBig32(data + position + 4)};
        if (position + 8 > fileLength_)
            break;
        if (!IsChunk(data + position, "MTrk")) {
            // Once per file: a file of thousands of such chunks, or a loop
            // over it, must not flood the queue to the GUI.
            if (!unknownChunkReported_) {
                unknownChunkReported_ = true;
                ShowMessage(u"We've hit (and skipped over) an UNKNOWN CHUNK\n");
            }
            continue;
        }
        Track& track = tracks_[found++];
        track.start = static_cast<uint32_t>(position + 8);
        // A length that runs past the file ends the track with the file.
        track.end =
            static_cast<uint32_t>(std::min<uint64_t>(position + 8 + ReadBig32(data + position + 4), fileLength_));
    }
    trackCount_ = static_cast<uint16_t>(found);
    for (int i = 0; i < trackCount_; ++i) {
        Track& track = tracks_[i];
        track.runningType = 0;
        track.runningChannel = 0;
        track.position = track.start;
        uint32_t delta = 0;
        if (!ReadVariableLength(track.position, track.end, delta))
            track.position = track.end;
        track.nextEventTick = std::min(delta, kLastTick);
    }
    // A loop keeps the fraction carried so far: a pass that is not a whole
    // number of samples long neither drifts nor, when shorter than a
    // sample, repeats at one sample time forever.
    currentTick_ = 0;
    nextDueTick_ = 0;
    nextClockTick_ = 0;
}

void ug_midi_player::SetTempoFromPin() {
    const double beatsPerMinute = static_cast<double>(GetPlug(PN_TEMPO)->GetValue()) * 100.0;
    if (!(beatsPerMinute > static_cast<double>(kSlowestBpm)))
        SetTempo(kSlowestBpm, 1);
    else if (beatsPerMinute >= static_cast<double>(kFastestBpm))
        SetTempo(kFastestBpm, 1);
    else
        SetTempo(static_cast<uint64_t>(std::llround(beatsPerMinute * static_cast<double>(kPinTempoScale))),
                 kPinTempoScale);
}

void ug_midi_player::SetTempo(uint64_t beatsNumerator, uint64_t beatsDenominator) {
    if (beatsNumerator < kSlowestBpm * beatsDenominator) {
        beatsNumerator = kSlowestBpm;
        beatsDenominator = 1;
    } else if (beatsNumerator >= kFastestBpm * beatsDenominator) {
        beatsNumerator = kFastestBpm;
        beatsDenominator = 1;
    }
    // samples per tick = rate * 60 / (bpm * division); a division of 0
    // would make a tick endless: it counts as 1. The rate is limited so that
    // the fraction's terms stay within 64 bits.
    const double rate = std::clamp(static_cast<double>(GetSampleRate()), 1.0, kFastestRate);
    const bool wholeRate = rate == std::floor(rate);
    const uint64_t rateNumerator =
        wholeRate ? static_cast<uint64_t>(rate) : static_cast<uint64_t>(std::llround(rate * kRateScale));
    const uint64_t rateDenominator = wholeRate ? 1 : static_cast<uint64_t>(kRateScale);
    uint64_t samples = rateNumerator * 60 * beatsDenominator;
    uint64_t denominator = rateDenominator * beatsNumerator * std::max<uint32_t>(division_, 1);
    const uint64_t common = std::gcd(samples, denominator);
    samples /= common;
    denominator /= common;
    // The fraction already carried keeps its share of a sample.
    carried_ = static_cast<uint64_t>(Wide{carried_} * denominator / tickDenominator_);
    tickSamples_ = samples;
    tickDenominator_ = denominator;
}

bool ug_midi_player::ReadVariableLength(uint32_t& position, uint32_t end, uint32_t& value) const {
    const uint8_t* data = fileData_;
    value = 0;
    // At most four bytes (28 bits), as the file format allows.
    for (int i = 0; i < 4; ++i) {
        if (position >= end)
            return false;
        const uint8_t byte = data[position++];
        value = (value << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0)
            return true;
    }
    return false;
}

bool ug_midi_player::ActOnEvent(Track& track) {
    const uint8_t* data = fileData_;
    uint32_t& position = track.position;
    const uint32_t end = track.end;
    const uint8_t first = data[position];
    if (first == 0xF0 || first == 0xF7) {
        ++position;
        uint32_t length = 0;
        if (!ReadVariableLength(position, end, length) || length > end - position)
            return false;
        midiOut_.SendBytes(GetClock(), &kSysexStart, 1, data + position, static_cast<int32_t>(length));
        position += length;
        runningType_ = 0;
        return true;
    }
    if (first == 0xFF) {
        ++position;
        if (position >= end)
            return false;
        const uint8_t type = data[position++];
        uint32_t length = 0;
        if (!ReadVariableLength(position, end, length) || length > end - position)
            return false;
        if (type == 0x51 && !ignoreTempoChanges_ && length >= 3) {
            const uint32_t micros =
                (uint32_t{data[position]} << 16) | (uint32_t{data[position + 1]} << 8) | data[position + 2];
            // A zero tempo is as fast as the player goes.
            SetTempo(micros == 0 ? kFastestBpm : 60000000u / micros, 1);
        }
        position += length;
        runningType_ = 0;
        return true;
    }
    if (first >= 0x80) {
        // 0xF1 to 0xFE have no length in a file: the track cannot go on.
        if (first > 0xEF)
            return false;
        runningType_ = first & 0xF0;
        runningChannel_ = first & 0x0F;
        ++position;
    }
    const uint32_t dataBytes = (runningType_ == 0xC0 || runningType_ == 0xD0) ? 1 : 2;
    if (dataBytes > end - position)
        return false;
    for (uint32_t i = 0; i < dataBytes; ++i) {
        if (data[position + i] >= 0x80)
            return false; // a status where a data byte belongs
    }
    if (runningType_ != 0) {
        int32_t packed = (runningType_ | runningChannel_) | (data[position] << 8);
        if (dataBytes == 2)
            packed |= data[position + 1] << 16;
        midiOut_.Send(GetClock(), packed);
    }
    // Data bytes with no running status to go with them are skipped.
    position += dataBytes;
    return true;
}

void ug_midi_player::PlaybackStep() {
    if (currentTick_ == nextClockTick_) {
        midiOut_.Send(GetClock(), kMidiClock);
        nextClockTick_ += ticksPerClock_;
    }
    if (nextDueTick_ == currentTick_) {
        nextDueTick_ = kSearching;
        for (int i = 0; i < trackCount_; ++i) {
            Track& track = tracks_[i];
            if (track.position >= track.end)
                continue;
            while (track.nextEventTick <= currentTick_ && track.position < track.end) {
                runningType_ = track.runningType;
                runningChannel_ = track.runningChannel;
                uint32_t delta = 0;
                if (!ActOnEvent(track) ||
                    (track.position < track.end && !ReadVariableLength(track.position, track.end, delta))) {
                    track.position = track.end; // damaged from here on
                }
                track.nextEventTick = std::min(kLastTick, track.nextEventTick + std::min(delta, kLastTick));
                track.runningType = runningType_;
                track.runningChannel = runningChannel_;
            }
            // A track that has just ended waits for nothing more.
            if (track.position < track.end && track.nextEventTick < nextDueTick_)
                nextDueTick_ = track.nextEventTick;
        }
        if (nextDueTick_ == kSearching) {
            // A sequence that ends at tick 0 would loop at one sample time
            // forever: it ends as without looping.
            if (!loopMode_ || currentTick_ == 0) {
                midiOut_.Send(GetClock(), kMidiStop);
                playing_ = false;
                return;
            }
            IndexTracks();
        }
    }
    const uint32_t nextTick = std::min(nextClockTick_, nextDueTick_);
    nextDueTick_ = nextTick;
    // Whole samples to the next step and the fraction carried past it, in
    // integers: no rounding accumulates from step to step.
    const Wide exact = Wide{nextTick - currentTick_} * tickSamples_ + carried_;
    uint64_t samples = kMaxStepSamples;
    carried_ = 0;
    if (exact / tickDenominator_ < kMaxStepSamples) {
        samples = static_cast<uint64_t>(exact / tickDenominator_);
        carried_ = static_cast<uint64_t>(exact % tickDenominator_);
    }
    ScheduleStep(GetClock() + static_cast<uint32_t>(samples));
    currentTick_ = nextTick;
}

void ug_midi_player::ScheduleStep(timestamp_t time) {
    PostFunctionEvent(time, static_cast<ug_func>(&ug_midi_player::PlaybackStep));
}

void ug_midi_player::CancelPendingStep() { CancelFunctionEvents(static_cast<ug_func>(&ug_midi_player::PlaybackStep)); }
