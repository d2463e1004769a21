// "Audio Out" and "Wave Recorder": record the inputs into a WAV file (16-bit
// PCM or 32-bit float, mono or stereo). The process functions convert the
// samples, in pieces of at most 2048 bytes, and hand them to the recording's
// writer thread, which appends them to the file and keeps its 44-byte header
// up to date; the close has it write the rest and the final header
// (RecorderFile, ug_recorder: what the recording left out and a failed write
// are said as for every recorder; the frames left out also in seconds).
// After "Sample Time" seconds the engine is halted; recording goes on until
// the module closes.
//
// The file is created in Open, before the engine runs; the audio thread
// never touches it. A piece that the writer has no room for, and that the
// host does not wait for, is dropped; the header counts exactly the whole
// frames that the file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "modules/players/ug_recorder.h"
#include "modules/players/ug_soundcard_base.h"
#include "platform/classlib/cstring.h"
#include "catalogue/module_descriptor.h"

inline constexpr char16_t kFileNameHint[] =
    u"Enter the .WAV filename.  Check the menu 'Audio - Preferences' for the default directory.";
inline constexpr char16_t kLengthHint[] = u"Sets length of WAV file, in seconds";
inline constexpr char16_t kPlayHint[] = u"Plays sound once it is written to file";
inline constexpr char16_t kStatsHint[] = u"After writing to File, shows efficiency statistics";
inline constexpr char16_t kFormatHint[] = u"Sets the file format";

class ug_wave_out : public ug_recorder<ug_soundcard_out_base> {
public:
    enum Pin {
        PN_LEFT,
        PN_RIGHT,
        PN_FILE_NAME,
        PN_MODE,
        PN_SAMPLE_TIME,
        PN_PLAY,
        PN_REPORT_STATS,
        PN_FORMAT,
        kPinCount
    };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;
    enum Mode : int16_t { MODE_FILE = 0, MODE_SPEAKER = 1, MODE_NO_AUDIO = 2 };
    enum Format : int16_t { FORMAT_16_BIT = 0, FORMAT_FLOAT = 1 };
    static constexpr int kBufferBytes = 2048;
    static constexpr uint32_t kHeaderBytes = 44;

    ug_wave_out();
    // Whether an existing file may be replaced by a recording, from its first
    // bytes: an empty file or a WAV file (a RIFF form "WAVE"), which is also
    // what a recording is from its placeholder header on. Other RIFF forms
    // (a SoundFont bank, a video, a RIFF MIDI file) and files that begin with
    // zeros (a disk image) are not.
    static bool IsRecording(const unsigned char* head, std::size_t length, std::uint64_t size);
    ug_base* Create() override { return new ug_wave_out; }
    // [audio] A new file name or format takes effect at the next start.
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    void ListPins(PlugDescriptionList& list) override;
    // [gui] At engine start: creates the file and its writer, posts the
    // first look at the writer and the halt after the recording time.
    int Open() override;
    // [gui] At engine stop: has the writer write the rest and the header
    // and close the file; shows the statistics when asked.
    int Close() override;

    // [audio]
    double GetElapsedSeconds() override;
    void StartStop() override;

    // [audio] Timed calls: a look at the writer every 2048 bytes of
    // recording (a failed write is shown and halts the engine), the halt.
    void CheckWriter();
    void TimeLimitReached();

    // [audio] The process functions: the inputs' frames as the file stores
    // them, `SampleBytes` a sample (2: 16-bit integers, 4: 32-bit floats),
    // `Channels` samples a frame.
    template <int SampleBytes, int Channels>
    void WriteFrames(int offset, int count) noexcept;

    // The 44-byte header for a recording.
    static void BuildHeader(BYTE (&header)[kHeaderBytes], int channels, int bits, uint32_t sampleRate,
                            uint64_t framesWritten);
    // The writer's ring: a few seconds of the recording.
    static int32_t RingBytes(uint32_t sampleRate, int frameBytes);
    // A sample as the 16-bit format stores it.
    static int16_t To16Bit(float x);

    bool IsFileOpen() const { return recording_.IsOpen(); }
    int Channels() const { return channels_; }
    // Frames handed to the writer, and frames dropped for want of room.
    uint64_t FramesWritten() const { return recording_.HandedOver(); }
    uint64_t FramesDropped() const { return recording_.Dropped(); }
    // [not audio] The frames recorded that are not in the file
    // (RecorderFile::LeftOut).
    uint64_t FramesLeftOut() const { return recording_.LeftOut(); }

protected:
    int OpenFile();
    void ShowStatistics();
    int FramesPerFlush() const;
    // "3 sample frames (0.00 s)" (RecorderFile::Words).
    static std::string CountOfFrames(const ug_base& module, uint64_t count, bool named);
    // [audio] Converts `count` frames from `offset` with `put` (one frame of
    // `frameBytes` bytes) and hands them over, a buffer at a time.
    template <typename Put>
    void RecordFrames(int offset, int count, int frameBytes, Put put) noexcept;

    CString fileName_;
    int16_t mode_ = MODE_FILE;
    double sampleTime_ = 4.0;
    bool playWavefile_ = false;
    bool reportStats_ = false;
    int16_t format_ = FORMAT_16_BIT;

    int16_t channels_ = 1;
    int32_t bits_ = 16;
    int16_t openFormat_ = FORMAT_16_BIT;
    BYTE buffer_[kBufferBytes] = {}; // audio thread: the piece being converted
    uint64_t renderStart_ = 0;       // milliseconds
    float gainStep_ = 0.0f;
    float* leftIn_ = nullptr;
    float* rightIn_ = nullptr;
};

inline constexpr ModulePin ug_wave_out::kPins[] = {
    {PN_LEFT, Bind<&ug_wave_out::leftIn_>, u"Left (Mono)", kPinIn, DT_AUDIO, u"", u"", IO_LINEAR_INPUT},
    {PN_RIGHT, Bind<&ug_wave_out::rightIn_>, u"Right", kPinIn, DT_AUDIO, u"", u"", IO_LINEAR_INPUT},
    {PN_FILE_NAME, Bind<&ug_wave_out::fileName_>, u"File Name", kPinIn, DT_TEXT, u"Wavefile", u"wav", IO_FILENAME,
     kFileNameHint},
    {PN_MODE, Bind<&ug_wave_out::mode_>, u"Mode", kPinIn, DT_ENUM, u"1", u"File,Speaker,No Audio", 0,
     u"'File' mode directs output to a WAV file, 'Speaker' to the default DirectSound device"},
    {PN_SAMPLE_TIME, Bind<&ug_wave_out::sampleTime_>, u"Sample Time", kPinIn, DT_DOUBLE, u"4", u"", IO_MINIMISED,
     kLengthHint},
    {PN_PLAY, Bind<&ug_wave_out::playWavefile_>, u"Play Wavefile", kPinIn, DT_BOOL, u"0", u"", IO_MINIMISED, kPlayHint},
    {PN_REPORT_STATS, Bind<&ug_wave_out::reportStats_>, u"Report Stats", kPinIn, DT_BOOL, u"0", u"", IO_MINIMISED,
     kStatsHint},
    {PN_FORMAT, Bind<&ug_wave_out::format_>, u"Format", kPinIn, DT_ENUM, u"0", u"16 bit, 32 bit float", IO_MINIMISED,
     kFormatHint},
};
WB_CHECK_PIN_TABLE(ug_wave_out::kPins, ug_wave_out::kPinCount);
inline constexpr ModuleDescriptor ug_wave_out::kType{"Audio Out", 401, 323, MTF_CARRIED_BIT3 | MTF_STRUCTURE_VIEW,
                                                     kPins};

// "Wave Recorder": "Audio Out" without "Mode", always to a file; its
// "Time Limit" is "Audio Out"'s "Sample Time".
class ug_wave_recorder : public ug_wave_out {
public:
    enum Pin { PN_LEFT, PN_RIGHT, PN_FILE_NAME, PN_FORMAT, PN_TIME_LIMIT, PN_PLAY, PN_REPORT_STATS, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;

    ug_base* Create() override { return new ug_wave_recorder; }
    void ListPins(PlugDescriptionList& list) override;
};

inline constexpr ModulePin ug_wave_recorder::kPins[] = {
    {PN_LEFT, Bind<&ug_wave_recorder::leftIn_>, u"Left (Mono)", kPinIn, DT_AUDIO, u"", u"", IO_LINEAR_INPUT},
    {PN_RIGHT, Bind<&ug_wave_recorder::rightIn_>, u"Right", kPinIn, DT_AUDIO, u"", u"", IO_LINEAR_INPUT},
    {PN_FILE_NAME, Bind<&ug_wave_recorder::fileName_>, u"File Name", kPinIn, DT_TEXT, u"Wavefile", u"wav", IO_FILENAME,
     kFileNameHint},
    {PN_FORMAT, Bind<&ug_wave_recorder::format_>, u"Format", kPinIn, DT_ENUM, u"0", u"16 bit, 32 bit float",
     IO_MINIMISED, kFormatHint},
    {PN_TIME_LIMIT, Bind<&ug_wave_recorder::sampleTime_>, u"Time Limit", kPinIn, DT_DOUBLE, u"4", u"", IO_MINIMISED,
     kLengthHint},
    {PN_PLAY, Bind<&ug_wave_recorder::playWavefile_>, u"Play Wavefile", kPinIn, DT_BOOL, u"0", u"", IO_MINIMISED,
     kPlayHint},
    {PN_REPORT_STATS, Bind<&ug_wave_recorder::reportStats_>, u"Report Stats", kPinIn, DT_BOOL, u"0", u"", IO_MINIMISED,
     kStatsHint},
};
WB_CHECK_PIN_TABLE(ug_wave_recorder::kPins, ug_wave_recorder::kPinCount);
inline constexpr ModuleDescriptor ug_wave_recorder::kType{"Wave Recorder", 523, 323, MTF_STRUCTURE_VIEW, kPins};
