#include "modules/players/recorder_file.h"

#include <utility>

#include "engine/host_pace.h"
#include "engine/ug_base.h"
#include "engine/wb_audio_master.h"
#include "modules/players/module_file.h"

void RecorderFile::Reset() {
    handedOver_ = 0;
    dropped_ = 0;
    lost_ = 0;
    leftOutSaid_ = 0;
    failureSaid_ = false;
}

bool RecorderFile::Open(const CString& name, const CString& defaultExtension, RecordingCheck isRecording,
                        int32_t ringBytes, RecordingWriter::HeaderFunction header,
                        RecordingWriter::UnitFunction units) {
    WbAudioMaster& master = *module_.AudioMaster();
    RecordingRefusal refusal;
    std::unique_ptr<CFile> file = OpenRecordingFile(master, name, defaultExtension, isRecording, path_, refusal);
    if (!file) {
        module_.ShowMessage(CString(u"File open error : ") + DescribeNamedFile(path_, refusal));
        master.Halt();
        return false;
    }
    writer_ = std::make_unique<RecordingWriter>(std::move(file), ringBytes, std::move(header), std::move(units));
    handOver_ = std::make_unique<RecordingHandOver>(*writer_);
    SayIfFailed();
    return true;
}

bool RecorderFile::HandOver(const void* bytes, int32_t count, uint64_t units) noexcept {
    const auto hostMode = [this] {
        // With the engine's judgment of the host's pace whatever the host
        // says: what was left out is the host's speed only where it ran
        // faster than real time.
        WbAudioMaster& master = *module_.AudioMaster();
        HostMode mode = HostModeOf(master);
        mode.pace = &master.Pace();
        return mode;
    };
    if (!handOver_->HandOver(bytes, count, hostMode)) {
        dropped_ += units;
        return false;
    }
    handedOver_ += units;
    return true;
}

bool RecorderFile::SayIfFailed() {
    if (!writer_->Failed())
        return false;
    SayWriteError();
    return true;
}

void RecorderFile::SayWriteError() {
    // Once per recording: a full disk fails every write after the first.
    if (failureSaid_)
        return;
    failureSaid_ = true;
    SayFileFailure(module_, u"Error writing file", path_.View(), writer_->FailureText());
    module_.AudioMaster()->Halt();
}

void RecorderFile::SayAtSuspend() {
    if (!writer_)
        return;
    // A write that failed after the last look of a block is said here,
    // before the units it left out: the cause, then what it cost.
    SayIfFailed();
    SayLeftOut();
}

void RecorderFile::Finish() {
    if (!writer_)
        return;
    // Bounded: a writer held by its disk is let go of, and what it has not
    // written by then is left out.
    const bool headerWritten = writer_->Finish();
    SayIfFailed();
    if (!headerWritten && !writer_->GaveUp()) {
        if (words_.headerFailure != nullptr) {
            SayFileFailure(module_, words_.headerFailure, path_.View(), writer_->FailureText());
            module_.AudioMaster()->Halt();
        } else {
            SayWriteError();
        }
    }
    SayLeftOut();
    lost_ = Lost();
    handOver_.reset();
    writer_.reset();
}

uint64_t RecorderFile::LeftOut() const { return dropped_ + Lost(); }

uint64_t RecorderFile::Lost() const {
    if (!writer_)
        return lost_;
    // Let go of at the close: what it had written then is all the file keeps.
    if (writer_->GaveUp())
        return handedOver_ - writer_->UnitsWritten();
    return writer_->UnitsLost();
}

const char* RecorderFile::LeftOutCause() const {
    if (!writer_->Failed() && writer_->GaveUp())
        return "the disk held the writer at the close";
    return handOver_->LeftOutCause();
}

void RecorderFile::SayLeftOut() {
    const uint64_t leftOut = LeftOut();
    if (leftOut == leftOutSaid_)
        return;
    leftOutSaid_ = leftOut;
    std::string text = std::string("Recording incomplete: ") + LeftOutCause() + ", so " +
                       words_.units(module_, leftOut, true) + " were left out";
    // At a suspend the writer may still hold units that it has not written
    // (a disk that does not keep up): whether they reach the file is known
    // only later, and the close says the count again if they do not.
    const uint64_t lost = leftOut - dropped_;
    const uint64_t onTheirWay = handedOver_ - writer_->UnitsWritten() - lost;
    if (onTheirWay > 0)
        text += " so far, and " + words_.units(module_, onTheirWay, false) + " are not in the file yet";
    module_.ShowMessage(CString::FromUtf8(text));
}
