// ug_recorder: what every recorder module ("Audio Out", "Wave Recorder",
// "MIDI Recorder") does with its recording (RecorderFile,
// modules/players/recorder_file.h) around the engine's life, written once:
// a start forgets the last recording's counts, a suspend says what the
// recording left out so far, the close finishes the file. The module's own
// Open creates the file (RecorderFile::Open) and its process functions hand
// the recording over (RecorderFile::HandOver).
#pragma once

#include "modules/players/recorder_file.h"
#include "modules/players/recording_hand_over.h"
#include "modules/players/recording_writer.h"

template <class Base>
class ug_recorder : public Base {
public:
    // [gui] At engine start, before the module creates the file.
    int Open() override {
        recording_.Reset();
        return Base::Open();
    }
    // [gui] At engine stop: has the writer write the rest and the final
    // header, and close the file; a writer that its disk holds is let go of
    // (RecorderFile::Finish).
    int Close() override {
        recording_.Finish();
        return Base::Close();
    }
    // [gui] Says a failed write, then how much the recording left out so
    // far, when more than it said before.
    void OnHostSuspend() override {
        recording_.SayAtSuspend();
        Base::OnHostSuspend();
    }
    // The open recording's writer and its hand-over, or null.
    const RecordingWriter* Writer() const { return recording_.Writer(); }
    const RecordingHandOver* WriterHandOver() const { return recording_.WriterHandOver(); }

protected:
    explicit ug_recorder(RecorderFile::Words words) : recording_(*this, words) {}

    RecorderFile recording_;
};
