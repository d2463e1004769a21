// RecorderFile: the recording of a recorder module ("Audio Out" in File
// mode, "Wave Recorder", "MIDI Recorder"): the file it creates at the start,
// the writer thread that writes it (RecordingWriter), the audio thread's
// hand-over to that writer (RecordingHandOver), the count of what the
// recording left out, and the messages that say it, written once for every
// recorder. What the units of a recording are (sample frames, MIDI messages)
// and how the file begins stay with the module.
//
// What a recording left out: the units dropped on the audio thread (the
// writer had no room for them and the host does not wait, or a write had
// failed), and those handed over that the writer could not write (a failed
// write, on a full disk). It is said when the host suspends the plug-in and
// at the close, each time only when more was left out since it was last
// said; at a suspend also how many units the writer has not written yet,
// which the close counts as lost if they never reach the file. The close
// waits for the writer with the limits of every wait on a disk: a writer
// held by its disk is let go of (RecordingWriter::Finish), and what it had
// not written by then is said as left out, "the disk held the writer at
// the close". A failed
// write is said with the system's reason, once per recording, before what it
// left out, and halts the engine.
//
// A project names the file, and projects are shared: a recording replaces
// only a file the module's check takes for a recording, never writes
// through a link, and a relative name stays inside the data folder
// (OpenRecordingFile).
//
// One per recorder module; each member says which thread calls it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "modules/players/recording_hand_over.h"
#include "modules/players/recording_writer.h"
#include "platform/classlib/cstring.h"
#include "platform/win/named_file.h"

class ug_base;

class RecorderFile {
public:
    // How the module's messages word what differs between recorders.
    struct Words {
        // `count` units as the message about what was left out says them:
        // with their name when `named` ("3 MIDI messages"), else the figure
        // alone ("3").
        std::string (*units)(const ug_base& module, uint64_t count, bool named) = nullptr;
        // What a final header that could not be written is said as, on its
        // own line even after a failed data write; null: as a failed write,
        // said once with it.
        const char16_t* headerFailure = nullptr;
    };

    RecorderFile(ug_base& module, Words words) : module_(module), words_(words) {}

    // [gui] (the module's Open) A new start: nothing recorded or said yet.
    void Reset();
    // [gui] (the module's Open) Creates the file `name` (OpenRecordingFile,
    // replacing only what `isRecording` takes for a recording) and starts its
    // writer (RecordingWriter: its ring, header and units). False when the
    // file could not be opened: said, and the engine halted.
    bool Open(const CString& name, const CString& defaultExtension, RecordingCheck isRecording, int32_t ringBytes,
              RecordingWriter::HeaderFunction header, RecordingWriter::UnitFunction units);
    // [audio] Hands `count` bytes holding `units` units to the writer
    // (RecordingHandOver::HandOver, the host asked how it renders); false
    // when they were dropped, and counted so.
    bool HandOver(const void* bytes, int32_t count, uint64_t units) noexcept;
    // [audio] `units` units left out without being handed over.
    void Drop(uint64_t units) noexcept { dropped_ += units; }
    // [any] Whether a write failed; the first time, says so with the
    // system's reason and halts the engine. Allocates nothing.
    bool SayIfFailed();
    // [gui] The host suspends: a failed write, then what was left out so far.
    void SayAtSuspend();
    // [gui] (the module's Close) Has the writer write the rest and the final
    // header and close the file, or lets go of it when its disk holds it;
    // says a failed write, then what was left out.
    void Finish();

    bool IsOpen() const { return writer_ != nullptr; }
    // The open recording's writer and its hand-over, or null.
    const RecordingWriter* Writer() const { return writer_.get(); }
    const RecordingHandOver* WriterHandOver() const { return handOver_.get(); }
    // Units handed to the writer, and units dropped (no room, or after a
    // failed write), since the start.
    uint64_t HandedOver() const { return handedOver_; }
    uint64_t Dropped() const { return dropped_; }
    // [not audio] The units recorded that are not in the file: those
    // dropped, and those handed over that the writer could not write.
    uint64_t LeftOut() const;

private:
    // [not audio] The units handed over that are not in the file and never
    // will be.
    uint64_t Lost() const;
    // [gui] Why, as the message about them says it.
    const char* LeftOutCause() const;
    // [any] The failed write, said once per recording; halts the engine.
    void SayWriteError();
    // [gui] The message about the units left out, when more were left out
    // than the last one said.
    void SayLeftOut();

    ug_base& module_;
    const Words words_;
    CString path_; // where the open recording is, for messages
    // The writer finishes the file when it goes without Finish (a module
    // destroyed without a Close); the hand-over, which refers to it, goes
    // first.
    std::unique_ptr<RecordingWriter> writer_;
    std::unique_ptr<RecordingHandOver> handOver_;
    uint64_t handedOver_ = 0; // audio thread
    uint64_t dropped_ = 0;    // audio thread
    uint64_t lost_ = 0;       // the closed writer's Lost()
    uint64_t leftOutSaid_ = 0;
    bool failureSaid_ = false;
};
