/*
 * Loads a VST 2 plug-in, answers its callbacks and drives it through an offline render. Load or
 * Open leads to Start, which calls the entry point and sets the sample rate and block size; after
 * that the plug-in can be queried, adjusted and rendered. Render goes block by block: it fills the
 * inputs, updates the time info, hands over the due MIDI events, processes, then measures and
 * writes the outputs. Meanwhile the plug-in may call back through Callback into OnCallback, which
 * reads and changes the same host members, so these are set before each call that may need them.
 */
#include "tools/vst_host.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include "platform/win/resources.h"

namespace {

// The host that is inside the plug-in's entry point: the effect record does
// not exist yet, so the callback cannot find its host through it.
thread_local VstHost* tLoadingHost = nullptr;

// Start refuses a plug-in beyond this count, as Render allocates a block of samples for each
// channel.
constexpr int kMaxChannels = 256;
constexpr int32_t kMaxEventsFromPlugin = 1 << 16;
// The size limit in bytes for a single system-exclusive dump taken from the plug-in.
constexpr int32_t kMaxSysexFromPlugin = 1 << 20;
// Measured in rendered time, not on the clock: IdleUpTo counts frames.
constexpr double kIdlePeriodSeconds = 0.025;

const char* const kHostCanDo[] = {"sendVstEvents",    "sendVstMidiEvent",    "sendVstTimeInfo",
                                  "receiveVstEvents", "receiveVstMidiEvent", "startStopProcess"};

// Processor time of the whole process, all threads together. Waiting does not count, so the
// realtime figure in Render is not a wall-clock figure.
double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Bytes of a short message by its status byte.
std::size_t ShortMessageLength(std::uint8_t status) {
    // A data byte where the status belongs has no length of its own, so the full three bytes are
    // kept.
    if (status < 0x80)
        return 3;
    if (status >= 0xF8 || status == 0xF6)
        return 1;
    if (status == 0xF1 || status == 0xF3)
        return 2;
    // Only the upper half names the kind of a channel message: 0xC5 counts as 0xC0 and has 2
    // bytes. 0xF2 also passes here and gets its 3.
    std::uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 2 : 3;
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// The event records of a render, built once; each scheduled message has one.
class EventRecords {
public:
    // The records point into the bytes of `events`, so that vector must outlive this object and
    // stay unchanged.
    explicit EventRecords(std::vector<HostMidiEvent>& events) {
        // Both lists get their full capacity before the first push_back, because `records_` keeps
        // pointers to their elements and a reallocation would leave those dangling.
        midi_.reserve(events.size());
        sysex_.reserve(events.size());
        for (HostMidiEvent& e : events) {
            if (!e.bytes.empty() && e.bytes[0] == 0xF0) {
                VstMidiSysexEvent s{};
                s.type = kVstSysExType;
                s.byteSize = VstEventByteSize<VstMidiSysexEvent>();
                s.dumpBytes = static_cast<int32_t>(e.bytes.size());
                s.sysexDump = reinterpret_cast<char*>(e.bytes.data());
                sysex_.push_back(s);
                records_.push_back(reinterpret_cast<VstEvent*>(&sysex_.back()));
            } else {
                VstMidiEvent m{};
                m.type = kVstMidiType;
                m.byteSize = VstEventByteSize<VstMidiEvent>();
                // Messages shorter than three bytes leave the rest of the record at zero.
                for (std::size_t i = 0; i < e.bytes.size() && i < 3; ++i)
                    m.midiData[i] = static_cast<char>(e.bytes[i]);
                midi_.push_back(m);
                records_.push_back(reinterpret_cast<VstEvent*>(&midi_.back()));
            }
        }
        // One list with room for every event, since a single block may have to carry them all. The
        // allocation can fail; Render checks Block() before using it.
        block_.reset(static_cast<VstEvents*>(std::calloc(1, VstEventsSize(events.size()))));
    }

    // Records are numbered like the events they were built from, so one index serves for both.
    VstEvent* Record(std::size_t i) const { return records_[i]; }
    VstEvents* Block() const { return block_.get(); }

private:
    std::vector<VstMidiEvent> midi_;
    std::vector<VstMidiSysexEvent> sysex_;
    std::vector<VstEvent*> records_;
    std::unique_ptr<VstEvents, FreeDeleter> block_;
};

// One buffer per channel, one block long, with the pointer array the
// processing calls take.
class ChannelBuffers {
public:
    ChannelBuffers(int channels, int frames)
        : samples_(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames))) {
        // The pointers stay valid because the sample vectors are not resized after this.
        for (auto& c : samples_)
            pointers_.push_back(c.data());
    }

    float** Pointers() { return pointers_.data(); }
    const std::vector<std::vector<float>>& Channels() const { return samples_; }

    // The first `frames` samples of each channel: the file's frames from
    // `start` on (channel c plays file channel c modulo the file's channels),
    // silence past its end or without a file.
    void Fill(const WavData* wav, std::int64_t start, int frames) {
        for (std::size_t c = 0; c < samples_.size(); ++c) {
            float* dst = samples_[c].data();
            std::fill(dst, dst + frames, 0.0f);
            if (wav == nullptr || wav->channels == 0)
                continue;
            // A mono file feeds every input; with a stereo file and three inputs, the third plays
            // channel 2 % 2 = 0.
            const auto& src = wav->samples[c % static_cast<std::size_t>(wav->channels)];
            for (int i = 0; i < frames; ++i) {
                auto at = static_cast<std::size_t>(start + i);
                if (at < src.size())
                    dst[i] = src[at];
            }
        }
    }

private:
    std::vector<std::vector<float>> samples_;
    std::vector<float*> pointers_;
};

// Peak and RMS over every output sample; non-finite samples are counted apart
// and make both levels NaN.
class LevelMeter {
public:
    // Takes just the first `frames` samples per channel, so the unused tail of a short last block
    // does not lower the RMS.
    void Add(const ChannelBuffers& buffers, int frames) {
        for (const auto& c : buffers.Channels()) {
            for (int i = 0; i < frames; ++i) {
                const double v = c[static_cast<std::size_t>(i)];
                ++samples_;
                // One NaN or infinity would spoil the sum for good, so it is counted and left out.
                if (!std::isfinite(v)) {
                    ++nonFinite_;
                    continue;
                }
                peak_ = std::max(peak_, std::fabs(v));
                sumSquares_ += v * v;
            }
        }
    }

    // The samples 0.6 and -0.8 give a peak of 0.8 and an RMS of sqrt((0.36 + 0.64) / 2), about
    // 0.707. With no samples, as for a plug-in without outputs, both are 0.
    void Result(RenderResult& result) const {
        result.nonFinite = nonFinite_;
        result.peak = nonFinite_ > 0 ? NAN : peak_;
        result.rms = nonFinite_ > 0 ? NAN : (samples_ > 0 ? std::sqrt(sumSquares_ / double(samples_)) : 0.0);
    }

private:
    double peak_ = 0.0;
    double sumSquares_ = 0.0;
    std::int64_t samples_ = 0;
    std::int64_t nonFinite_ = 0;
};

} // namespace

// The id goes through an unsigned type so that negative ones print as eight digits: -1 becomes
// 0xffffffff.
std::string FormatUniqueId(std::int32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(static_cast<std::uint32_t>(id)));
    return text;
}

VstHost::~VstHost() { Unload(); }

// A plug-in that is already loaded is closed first, so after a failure the host holds none. Info,
// SetProgram, SetParameter and Render use `effect_` unchecked and need a successful Load or Open
// before them.
bool VstHost::Load(const std::string& path, double sampleRate, int blockSize, std::string& error) {
    Unload();
    std::error_code ec;
    std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
    if (ec)
        absolute = path;
    // A library cut short is refused before the system's loader maps it: a
    // process that runs code from past the end of a mapped file dies.
    if (DescribeUnloadableLibrary(absolute).empty()) {
        if (const std::string why = DescribeIncompleteLibrary(absolute); !why.empty()) {
            error = absolute + " is not a whole plug-in library: " + why;
            return false;
        }
    }
    if (!library_.Open(absolute)) {
        error = library_.ErrorText();
        return false;
    }
    using Entry = AEffect* (*)(audioMasterCallback);
    // Older plug-ins export their entry point as main, so that name is tried second.
    auto entry = reinterpret_cast<Entry>(library_.Symbol("VSTPluginMain"));
    if (entry == nullptr)
        entry = reinterpret_cast<Entry>(library_.Symbol("main"));
    // Set before Start, which puts it in front of its error messages.
    path_ = absolute;
    if (entry == nullptr) {
        error = absolute + ": not a VST 2 plug-in (exports neither VSTPluginMain nor main)";
        library_.Close();
        return false;
    }
    if (!Start(entry, sampleRate, blockSize, error)) {
        library_.Close();
        return false;
    }
    return true;
}

// For an entry point that is already in the process: no library is opened, and `name` takes the
// place of the path in messages and in the fallback name of Info.
bool VstHost::Open(const EntryPoint& entry, const std::string& name, double sampleRate, int blockSize,
                   std::string& error) {
    Unload();
    path_ = name;
    return Start(entry, sampleRate, blockSize, error);
}

bool VstHost::Start(const EntryPoint& entry, double sampleRate, int blockSize, std::string& error) {
    // Stored before the entry point runs, because the plug-in may already ask for both values from
    // inside it.
    sampleRate_ = sampleRate;
    blockSize_ = blockSize;
    // Set just for the duration of the call; being thread-local, it does not mix up hosts that
    // load on different threads.
    tLoadingHost = this;
    AEffect* effect = entry(&VstHost::Callback);
    tLoadingHost = nullptr;
    if (effect == nullptr || effect->magic != kEffectMagic || effect->dispatcher == nullptr) {
        error = path_ + (effect == nullptr ? ": the plug-in created no effect"
                                           : ": the plug-in returned an invalid effect record");
        return false;
    }
    // From here on Callback finds the host through the record, so this precedes the first
    // Dispatch. The record holds the host's address, so the host must not move while a plug-in is
    // loaded.
    effect->user = this;
    effect_ = effect;
    if (effect->numInputs < 0 || effect->numInputs > kMaxChannels || effect->numOutputs < 0 ||
        effect->numOutputs > kMaxChannels) {
        // `effect_` is already set at this point, so Unload still sends effClose and drops the
        // record.
        error = path_ + ": the plug-in reports an implausible channel count";
        Unload();
        return false;
    }
    // The plug-in is opened before it is configured, and rate, block size and precision are set
    // while processing is still off; Render turns it on.
    Dispatch(effOpen);
    Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate_));
    Dispatch(effSetBlockSize, 0, blockSize_);
    Dispatch(effSetProcessPrecision, 0, kVstProcessPrecision32);
    return true;
}

void VstHost::Unload() {
    if (effect_ != nullptr) {
        // The plug-in may free its record during effClose, so the pointer is dropped right after.
        // The library is closed last, because the dispatcher's code lives in it.
        Dispatch(effClose);
        effect_ = nullptr;
    }
    library_.Close();
}

intptr_t VstHost::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

std::string VstHost::Text(int32_t opcode, int32_t index) {
    // Far larger than any buffer the interface names: plug-ins overrun them.
    char buffer[512] = {};
    // The buffer starts zeroed, so an opcode the plug-in does not answer gives an empty string,
    // and the last byte is reset to end a text that filled it.
    Dispatch(opcode, index, 0, buffer);
    buffer[sizeof buffer - 1] = 0;
    return buffer;
}

PluginInfo VstHost::Info() {
    PluginInfo info;
    info.name = Text(effGetEffectName);
    // The name falls back from effect name to product string to the file name without its
    // extension.
    if (info.name.empty())
        info.name = Text(effGetProductString);
    if (info.name.empty())
        info.name = std::filesystem::path(path_).stem().string();
    info.vendor = Text(effGetVendorString);
    info.uniqueId = effect_->uniqueID;
    info.inputs = effect_->numInputs;
    info.outputs = effect_->numOutputs;
    info.parameters = effect_->numParams;
    info.programs = effect_->numPrograms;
    info.synth = (effect_->flags & effFlagsIsSynth) != 0;
    info.chunks = (effect_->flags & effFlagsProgramChunks) != 0;
    return info;
}

bool VstHost::SetProgram(int program, std::string& error) {
    // Programs count from 0, so with 16 of them 0 to 15 are accepted.
    if (program < 0 || program >= effect_->numPrograms) {
        error = "program " + std::to_string(program) + " is out of range (the plug-in has " +
                std::to_string(effect_->numPrograms) + ")";
        return false;
    }
    Dispatch(effBeginSetProgram);
    Dispatch(effSetProgram, 0, program);
    Dispatch(effEndSetProgram);
    return true;
}

bool VstHost::SetParameter(int index, float value, std::string& error) {
    if (index < 0 || index >= effect_->numParams) {
        error = "parameter " + std::to_string(index) + " is out of range (the plug-in has " +
                std::to_string(effect_->numParams) + ")";
        return false;
    }
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(value >= 0.0f && value <= 1.0f)) {
        error = "parameter values are normalised: 0 to 1";
        return false;
    }
    if (effect_->setParameter == nullptr) {
        error = "the plug-in has no setParameter call";
        return false;
    }
    effect_->setParameter(effect_, index, value);
    return true;
}

// Rewrites `timeInfo_` for the block starting at `frame`. Render calls it before the plug-in runs,
// as audioMasterGetTime hands out a pointer to this very member.
void VstHost::UpdateTimeInfo(std::int64_t frame, bool first) {
    const double seconds = double(frame) / sampleRate_;
    timeInfo_ = VstTimeInfo{};
    timeInfo_.samplePos = double(frame);
    timeInfo_.sampleRate = sampleRate_;
    // The steady clock's time, which is unrelated to the position in the render.
    timeInfo_.nanoSeconds =
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                   .count());
    timeInfo_.tempo = tempo_.TempoAt(seconds);
    timeInfo_.ppqPos = tempo_.QuartersAt(seconds);
    // Bar start and time signature are looked up by quarter notes, so `ppqPos` has to be set
    // first.
    timeInfo_.barStartPos = tempo_.BarStartAt(timeInfo_.ppqPos);
    TimeSignaturePoint sig = tempo_.TimeSignatureAt(timeInfo_.ppqPos);
    timeInfo_.timeSigNumerator = sig.numerator;
    timeInfo_.timeSigDenominator = sig.denominator;
    // MIDI clock: 24 per quarter note.
    double clocks = timeInfo_.ppqPos * 24.0;
    // At 120 bpm and 48000 Hz, position 0.02 is 0.48 clocks; the missing 0.52 / 24 quarters last
    // 520 frames. Exactly on a clock the result is 0.
    double toNext = (std::ceil(clocks) - clocks) / 24.0 * 60.0 / timeInfo_.tempo * sampleRate_;
    timeInfo_.samplesToNextClock = static_cast<int32_t>(std::lround(toNext));
    timeInfo_.flags = kVstTransportPlaying | kVstNanosValid | kVstPpqPosValid | kVstTempoValid | kVstBarsValid |
                      kVstTimeSigValid | kVstClockValid | (first ? kVstTransportChanged : 0);
}

void VstHost::CollectEvents(const VstEvents* events) {
    // The count comes from the plug-in, so a list with a negative or huge one is dropped whole
    // before any entry is read.
    if (events == nullptr || events->numEvents < 0 || events->numEvents > kMaxEventsFromPlugin)
        return;
    VstEvent* const* list = &events->events[0];
    for (int32_t i = 0; i < events->numEvents; ++i) {
        const VstEvent* e = list[i];
        if (e == nullptr)
            continue;
        HostMidiEvent out;
        // Offsets are relative to the current block: 10 in a block starting at 1024 becomes frame
        // 1034. A negative offset is moved to the block's start.
        out.frame = blockStart_ + std::max<int32_t>(e->deltaFrames, 0);
        if (e->type == kVstMidiType) {
            const auto* m = reinterpret_cast<const VstMidiEvent*>(e);
            auto status = static_cast<std::uint8_t>(m->midiData[0]);
            std::size_t length = ShortMessageLength(status);
            for (std::size_t b = 0; b < length; ++b)
                out.bytes.push_back(static_cast<std::uint8_t>(m->midiData[b]));
        } else if (e->type == kVstSysExType) {
            const auto* s = reinterpret_cast<const VstMidiSysexEvent*>(e);
            if (s->sysexDump == nullptr || s->dumpBytes <= 0 || s->dumpBytes > kMaxSysexFromPlugin)
                continue;
            // Copied, since the dump belongs to the plug-in and may not outlast this call.
            out.bytes.assign(s->sysexDump, s->sysexDump + s->dumpBytes);
        } else {
            continue;
        }
        midiOut_.push_back(std::move(out));
    }
}

// Renders `settings.frames` frames from frame 0. All checks that can refuse the job come before
// the plug-in is switched on; once it is on, the code runs through to the matching stop calls,
// even when writing fails.
bool VstHost::Render(const RenderSettings& settings, RenderResult& result, std::string& error) {
    result = RenderResult{};
    // Both the function and the flag are required; with either one lacking, the accumulating call
    // is used instead.
    const bool canReplace = effect_->processReplacing != nullptr && (effect_->flags & effFlagsCanReplacing) != 0;
    const bool accumulate = settings.accumulate || !canReplace;
    if (accumulate && effect_->process == nullptr) {
        error = "the plug-in has no accumulating process call";
        return false;
    }
    if (!settings.accumulate && accumulate)
        std::fprintf(stderr, "note: the plug-in cannot replace; using the accumulating process call\n");

    WavWriter writer;
    if (!settings.outputPath.empty()) {
        if (effect_->numOutputs == 0) {
            error = "the plug-in has no outputs to write";
            return false;
        }
        // Refused before the first block: a file that cannot hold the render
        // would be found out only after writing what it can hold.
        if (static_cast<std::uint64_t>(settings.frames) > WavWriter::MaxFrames(effect_->numOutputs)) {
            error = settings.outputPath + ": " + std::to_string(settings.frames) + " frames of " +
                    std::to_string(effect_->numOutputs) + " channels are more than a WAV file holds (at most " +
                    std::to_string(WavWriter::MaxFrames(effect_->numOutputs)) + " frames, " +
                    std::to_string(static_cast<long long>(
                        static_cast<double>(WavWriter::MaxFrames(effect_->numOutputs)) / sampleRate_)) +
                    " s at this rate); nothing rendered";
            return false;
        }
        if (!writer.Open(settings.outputPath, effect_->numOutputs, static_cast<int>(std::lround(sampleRate_)), error))
            return false;
    }
    ChannelBuffers in(effect_->numInputs, blockSize_);
    ChannelBuffers out(effect_->numOutputs, blockSize_);
    // A copy of its own, because the event records need writable bytes that stay in place until
    // the render is over.
    std::vector<HostMidiEvent> events = settings.events;
    EventRecords records(events);
    if (records.Block() == nullptr) {
        error = "out of memory for the event list";
        return false;
    }
    // Drops what an earlier render collected, so the list holds messages sent from here on.
    midiOut_.clear();

    // Switched on first, then processing is started; the end of the render undoes the two in
    // reverse order.
    Dispatch(effMainsChanged, 0, 1);
    Dispatch(effStartProcess);

    LevelMeter meter;
    std::size_t nextEvent = 0;
    // Rounded up, 0.025 s at 44100 Hz being 1103 frames. This also keeps the period at 1 or more,
    // without which IdleUpTo would not end.
    const auto idlePeriod = static_cast<std::int64_t>(std::ceil(kIdlePeriodSeconds * sampleRate_));
    std::int64_t nextIdle = idlePeriod;
    const double cpuStart = CpuSeconds();
    auto lastReport = std::chrono::steady_clock::now();
    bool ok = true;
    for (std::int64_t start = 0; start < settings.frames && ok;) {
        // The last block may be shorter: 1000 frames in blocks of 512 are rendered as 512 and 488.
        const int n = static_cast<int>(std::min<std::int64_t>(blockSize_, settings.frames - start));
        in.Fill(settings.input, start, n);
        out.Fill(nullptr, start, n); // the accumulating call adds to what is there

        // Start position and time info are in place before the plug-in is called for this block,
        // because its callbacks read both.
        blockStart_ = start;
        UpdateTimeInfo(start, start == 0);
        VstEvents* list = records.Block();
        list->numEvents = 0;
        // The events must be sorted by frame: the loop stops at the first one not yet due and goes
        // on from there in the next block.
        for (; nextEvent < events.size() && events[nextEvent].frame < start + n; ++nextEvent) {
            VstEvent* record = records.Record(nextEvent);
            // In a block starting at 512, an event at frame 600 gets offset 88. An event with an
            // earlier frame than the block gets 0.
            record->deltaFrames = static_cast<int32_t>(std::max<std::int64_t>(events[nextEvent].frame - start, 0));
            (&list->events[0])[list->numEvents++] = record;
        }
        if (settings.aroundProcess)
            settings.aroundProcess(start, true);
        // Events go in just before the block they belong to, and their offsets count from its
        // first frame.
        if (list->numEvents > 0)
            Dispatch(effProcessEvents, 0, 0, list);

        // The flag covers the processing call alone; a plug-in asking for the process level at
        // another time is told it is in the user context.
        processing_ = true;
        if (accumulate)
            effect_->process(effect_, in.Pointers(), out.Pointers(), n);
        else
            effect_->processReplacing(effect_, in.Pointers(), out.Pointers(), n);
        processing_ = false;
        if (settings.aroundProcess)
            settings.aroundProcess(start, false);

        // Meter, file and afterBlock see the same output, and must do so before the next Fill
        // clears it.
        meter.Add(out, n);
        if (!settings.outputPath.empty())
            ok = writer.Write(out.Pointers(), n, error);
        if (settings.afterBlock)
            settings.afterBlock(start, start + n, out.Pointers());

        start += n;
        IdleUpTo(start, idlePeriod, nextIdle);
        auto now = std::chrono::steady_clock::now();
        if (settings.showProgress && now - lastReport >= std::chrono::seconds(2)) {
            lastReport = now;
            std::fprintf(stderr, "progress: %d%% (%.1f of %.1f s)\n",
                         static_cast<int>(100.0 * double(start) / double(settings.frames)), double(start) / sampleRate_,
                         double(settings.frames) / sampleRate_);
        }
    }
    // Covers the whole loop, so metering, writing the file and the settings' callbacks count as
    // well as the plug-in.
    const double cpu = CpuSeconds() - cpuStart;

    Dispatch(effStopProcess);
    Dispatch(effMainsChanged, 0, 0);
    // Closing can fail as well, so its result decides whether the render succeeded.
    if (ok && !settings.outputPath.empty())
        ok = writer.Close(error);
    if (!ok)
        return false;

    result.seconds = double(settings.frames) / sampleRate_;
    meter.Result(result);
    // Ten seconds rendered with two seconds of processor time give 5. A measured time of zero
    // gives infinity instead of a division by zero.
    result.realtime = cpu > 0.0 ? result.seconds / cpu : INFINITY;
    return true;
}

// Plug-ins call this static function, and it passes the call on to the right host. With no host to
// be found, the version is still answered, as a plug-in may ask for it very early.
intptr_t VstHost::Callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    VstHost* host = effect != nullptr && effect->user != nullptr ? static_cast<VstHost*>(effect->user) : tLoadingHost;
    if (host == nullptr)
        return opcode == audioMasterVersion ? kVstVersion : 0;
    return host->OnCallback(opcode, index, value, ptr, opt);
}

// Sends one effIdle per period passed, and `nextIdle` carries over between blocks. With a period
// of 1103 and blocks of 4096, the first block brings three calls (1103, 2206, 3309) and leaves
// 4412 as the next.
void VstHost::IdleUpTo(std::int64_t frame, std::int64_t period, std::int64_t& nextIdle) {
    for (; frame >= nextIdle; nextIdle += period)
        Dispatch(effIdle);
}

intptr_t VstHost::OnCallback(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
    case audioMasterVersion: return kVstVersion;
    // Still null while the entry point runs, hence the check.
    case audioMasterCurrentId: return effect_ != nullptr ? effect_->uniqueID : 0;
    case audioMasterAutomate:
        automated_.push_back({index, opt});
        // `edits_` also takes the begin and end calls, so it shows the order in which a change was
        // bracketed; `automated_` has the values alone.
        edits_.push_back({opcode, index, opt});
        return 1;
    case audioMasterBeginEdit:
    case audioMasterEndEdit: edits_.push_back({opcode, index, 0.0f}); return 1;
    case audioMasterUpdateDisplay: return 1;
    case audioMasterWantMidi: wantsMidi_ = true; return 1;
    case audioMasterNeedIdle: wantsIdle_ = true; return 1;
    // The pointer stays the same for the host's lifetime while the contents change from block to
    // block.
    case audioMasterGetTime: return reinterpret_cast<intptr_t>(&timeInfo_);
    case audioMasterProcessEvents: CollectEvents(static_cast<const VstEvents*>(ptr)); return 1;
    case audioMasterTempoAt:
        // `value` is a frame position, and the answer is in units of 1/10000 bpm: 120 bpm is
        // returned as 1200000.
        return static_cast<intptr_t>(std::lround(tempo_.TempoAt(double(value) / sampleRate_) * 10000.0));
    case audioMasterGetNumAutomatableParameters: return effect_ != nullptr ? effect_->numParams : 0;
    case audioMasterGetSampleRate: return static_cast<intptr_t>(std::lround(sampleRate_));
    case audioMasterGetBlockSize: return blockSize_;
    // It renders to a file as fast as the plug-in allows: offline, not in real time.
    case audioMasterGetCurrentProcessLevel: return processing_ ? processingLevel_ : kVstProcessLevelUser;
    case audioMasterGetAutomationState: return kVstAutomationOff;
    case audioMasterGetVendorString:
        if (ptr != nullptr)
            std::strcpy(static_cast<char*>(ptr), "Wirebloom");
        return ptr != nullptr;
    case audioMasterGetProductString:
        if (ptr != nullptr)
            std::strcpy(static_cast<char*>(ptr), "wbhost");
        return ptr != nullptr;
    case audioMasterGetVendorVersion: return 1;
    case audioMasterGetLanguage: return 1; // English
    case audioMasterCanDo: {
        if (ptr == nullptr)
            return 0;
        // The text must match exactly; anything not in the list is answered with 0.
        for (const char* can : kHostCanDo)
            if (std::strcmp(static_cast<const char*>(ptr), can) == 0)
                return 1;
        return 0;
    }
    default: return 0;
    }
}
