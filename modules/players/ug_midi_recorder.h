// "MIDI Recorder": writes the MIDI arriving on "MIDI In" to a Standard MIDI
// File of format 0 with one tick per millisecond. The file is created when
// the engine opens the module (before it runs); each message is handed as it
// arrives to the recording's writer thread, which appends it and keeps the
// headers up to date, and completes them when the engine closes the module
// (RecorderFile, ug_recorder: what the recording left out and a failed
// write are said as for every recorder). The audio thread never touches the
// file. A message that the writer has no room for, and that the host does
// not wait for, is dropped; the next message's delta time still counts from
// the last one written. A failed write (a full disk) ends the recording: the
// file keeps the whole messages that reached it, and its headers count them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/ug_base.h"
#include "modules/players/recording_writer.h"
#include "modules/players/ug_recorder.h"
#include "platform/classlib/cstring.h"
#include "catalogue/module_descriptor.h"

class ug_midi_recorder : public ug_recorder<ug_base> {
public:
    enum Pin { PN_FILE_NAME, PN_MIDI_IN, PN_CHANNEL, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;
    static constexpr int kHeaderBytes = 24; // header chunk and track chunk header

    ug_midi_recorder();
    ug_base* Create() override { return new ug_midi_recorder; }
    // Whether an existing file may be replaced by a recording, from its first
    // bytes: an empty file or a Standard MIDI File (a header chunk "MThd"),
    // which is also what a recording is from its placeholder headers on.
    // Files that begin with zeros (a disk image) or with the letters "MThd"
    // (text) are not.
    static bool IsRecording(const unsigned char* head, std::size_t length, std::uint64_t size);
    void ListPins(PlugDescriptionList& list) override;
    // [gui] At engine start: creates the file and its writer.
    int Open() override;
    // [audio] Short MIDI messages are recorded.
    void HandleEvent(WirebloomEvent* event) override;

    // [audio] Records one packed short message (status in the low byte)
    // at a sample time.
    void WriteMessage(timestamp_t sampleTime, int32_t packed);
    int32_t TrackByteCount() const { return trackByteCount_; }
    // Messages dropped for want of room in the writer's ring, or after a
    // failed write.
    uint64_t DroppedMessages() const { return recording_.Dropped(); }
    // [not audio] The messages recorded that are not in the file
    // (RecorderFile::LeftOut).
    uint64_t MessagesLeftOut() const { return recording_.LeftOut(); }
    // The whole messages (as WriteMessage writes them) at the start of
    // `count` bytes of a track that begin with one.
    static RecordingWriter::WholeUnits WholeMessages(const uint8_t* bytes, size_t count);
    // The writer's ring: 256 KB, some 40000 messages or more.
    static constexpr int32_t kRingBytes = 256 * 1024;

private:
    // "3 MIDI messages" (RecorderFile::Words).
    static std::string CountOfMessages(const ug_base& module, uint64_t count, bool named);

    int32_t trackByteCount_ = 0;
    CString fileName_;
    uint8_t midiIn_ = 0;
    uint32_t lastTime_ = 0; // milliseconds
    int16_t channel_ = -1;  // stored only: every channel is recorded
};

inline constexpr ModulePin ug_midi_recorder::kPins[] = {
    {PN_FILE_NAME, Bind<&ug_midi_recorder::fileName_>, u"File Name", kPinIn, DT_TEXT, u"wirebloom", u"mid", IO_FILENAME,
     u"A MIDI (*.mid) file."},
    {PN_MIDI_IN, Bind<&ug_midi_recorder::midiIn_>, u"MIDI In", kPinIn, DT_MIDI},
    {PN_CHANNEL, Bind<&ug_midi_recorder::channel_>, u"Channel", kPinIn, DT_ENUM, u"-1", kMidiChannelList,
     IO_NON_LINEAR | IO_IGNORE_PROGRAM_CHANGE, u"MIDI Channel"},
};
WB_CHECK_PIN_TABLE(ug_midi_recorder::kPins, ug_midi_recorder::kPinCount);
inline constexpr ModuleDescriptor ug_midi_recorder::kType{"MIDI Recorder", 481, 32829, MTF_STRUCTURE_VIEW, kPins};
