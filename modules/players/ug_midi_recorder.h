// "MIDI Recorder": writes the MIDI arriving on "MIDI In" to a Standard MIDI
// File of format 0 with one tick per millisecond. The file is created when
// the engine opens the module (before it runs); each message is handed as it
// arrives (RecordingHandOver) to the recording's writer thread
// (RecordingWriter), which appends it and keeps the headers up to date, and
// completes them when the engine closes the module. The audio thread never
// touches the file. A message that the writer has no room for, and that the
// host does not wait for, is dropped and counted; the next message's delta time still counts from the last one
// written. A failed write (a full disk) is said with the system's reason,
// once, before what it left out, and ends the recording: the file keeps the whole messages that reached it,
// its headers count them, and the messages that a failed write kept from
// the file and those after it are counted as left out. The recording says
// how many it lost when the host suspends the plug-in and at Close (each
// time only when more were lost since it last said so); at a suspend it
// also says how many the writer has not written yet, which Close counts as
// lost if they never reach the file.
//
// A project names the file, and projects are shared: the recorder replaces
// only a recording (IsRecording), never writes through a link, and a
// relative name stays inside the data folder (OpenRecordingFile).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/ug_base.h"
#include "modules/players/recording_hand_over.h"
#include "modules/players/recording_writer.h"
#include "platform/classlib/cstring.h"
#include "catalogue/module_descriptor.h"

class ug_midi_recorder : public ug_base {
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
    // [gui] At engine stop: has the writer write the rest, complete the
    // headers and close the file.
    int Close() override;
    // [gui] Says how many messages the recording left out so far, when more
    // than it said before.
    void OnHostSuspend() override;
    // [audio] Short MIDI messages are recorded.
    void HandleEvent(WirebloomEvent* event) override;

    // [audio] Records one packed short message (status in the low byte)
    // at a sample time.
    void WriteMessage(timestamp_t sampleTime, int32_t packed);
    int32_t TrackByteCount() const { return trackByteCount_; }
    // Messages dropped for want of room in the writer's ring, or after a
    // failed write.
    uint32_t DroppedMessages() const { return droppedMessages_; }
    // [not audio] The messages recorded that are not in the file: those
    // dropped, and those handed over that the writer could not write.
    uint64_t MessagesLeftOut() const;
    // The whole messages (as WriteMessage writes them) at the start of
    // `count` bytes of a track that begin with one.
    static RecordingWriter::WholeUnits WholeMessages(const uint8_t* bytes, size_t count);
    // The open recording's writer and its hand-over, or null.
    const RecordingWriter* Writer() const { return writer_.get(); }
    const RecordingHandOver* WriterHandOver() const { return handOver_.get(); }
    // The writer's ring: 256 KB, some 40000 messages or more.
    static constexpr int32_t kRingBytes = 256 * 1024;

private:
    void CompleteFile();
    // [any] Says that a write failed and why (the writer's words), once per
    // recording; halts the engine. Allocates nothing.
    void ReportWriteError();
    // [gui] The message about the messages left out, when more were left
    // out than the last one said.
    void ReportMessagesLeftOut();

    int32_t trackByteCount_ = 0;
    CString fileName_;
    CString path_; // where the open recording is, for messages
    uint8_t midiIn_ = 0;
    std::unique_ptr<RecordingWriter> writer_;
    std::unique_ptr<RecordingHandOver> handOver_; // of writer_
    uint32_t lastTime_ = 0;                       // milliseconds
    int16_t channel_ = -1;                        // stored only: every channel is recorded
    bool writeFailed_ = false;
    uint32_t droppedMessages_ = 0;
    uint64_t messagesHandedOver_ = 0; // audio thread: the messages the writer took
    uint64_t messagesLost_ = 0;       // the closed writer's UnitsLost
    uint64_t leftOutReported_ = 0;    // the count of messages left out the last message said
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
