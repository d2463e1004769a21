// A stand-in for the application object that owns a WbAudioMaster: a sample
// rate, a DSP-to-GUI queue whose messages tests can read back, a settable
// host time information and a record of host calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/inter_thread_que.h"
#include "engine/ulookup.h"
#include "engine/wb_audio_master.h"
#include "platform/classlib/cstring.h"
#include "platform/threads/thread_role.h"
#include "platform/vst2/vst2_interface.h"

// One message taken from a queue.
struct CapturedMessage {
    int32_t handle = 0;
    int32_t id = 0;
    std::vector<uint8_t> payload;
};

// Reads every complete message of a queue into a list.
class MessageCollector : public interThreadQueUser {
public:
    bool OnQueueMessage(int32_t handle, int32_t messageId, my_input_stream& stream) override;
    std::vector<CapturedMessage> messages;
};

class TestDspApplication : public IDspApplication {
public:
    // Installs the loader's hook by which the benches of a TestDspApplication
    // read player files at once while backgroundFileLoads is off.
    explicit TestDspApplication(float sampleRate = 44100.0f);

    float GetSampleRate() override { return sampleRate; }
    interThreadQue& GetDspToGuiQueue() override { return dspToGui; }
    VstTimeInfo* GetTimeInfo(int32_t filter) override;
    intptr_t CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;
    // The application's completion (IDspApplication), recording the role of
    // the calling thread.
    CString ResolveFilePath(const CString& name, const CString& defaultExtension) override;
    // The roles of the threads that asked ResolveFilePath, in order.
    std::vector<ThreadRole> ResolvedOnRoles();
    LookupTableRegistry& GetLookupTables() override { return lookupTables; }
    CString GetProjectVendorText() override { return vendorText; }
    CString GetDataFolder() override { return dataFolder; }
    // A slow disk: its opener waits openDelayMs before it opens the file.
    // Records the role of the thread that asks; a file on disk counts the
    // bytes read from it in bytesRead, and each read waits readDelayMs first.
    FileOpener FindFile(const CString& name, const CString& defaultExtension, UINT openFlags) override;
    // The roles of the threads that opened files, in order.
    std::vector<ThreadRole> OpenedOnRoles();
    // The roles of the threads that wrote to, moved in or closed recordings'
    // files, in order.
    std::vector<ThreadRole> RecordingCallRoles();
    // Records a call on a recording's file; waits while writes are held.
    void NoteRecordingCall(bool write);

    // GUI side: every complete DSP-to-GUI message since the last call.
    std::vector<CapturedMessage> TakeMessages();

    struct HostCall {
        int32_t opcode;
        int32_t index;
        intptr_t value;
        float opt;
    };

    float sampleRate;
    interThreadQue dspToGui{10000};
    LookupTableRegistry lookupTables;
    CString vendorText; // the project's vendor text told to module plug-ins
    bool hostGivesTimeInfo = false;
    VstTimeInfo hostTimeInfo{};
    int32_t lastTimeInfoFilter = 0;
    // Room made at start, so that a module's host call from a block (a
    // recorder asking whether the host renders offline) allocates nothing.
    std::vector<HostCall> hostCalls = [] {
        std::vector<HostCall> calls;
        calls.reserve(1024);
        return calls;
    }();
    // The players read files named while the engine runs on their loader
    // thread, as in the plug-in (off: at once, at a known sample time).
    std::atomic<bool> backgroundFileLoads{false};
    // The slow disk, shared with its openers and the files they opened,
    // which a loader thread left to end alone may still use after the
    // application is gone.
    struct Disk {
        std::atomic<int> openDelayMs{0};
        // While set, an open waits (a disk that has not answered yet).
        std::atomic<bool> holdOpens{false};
        std::atomic<int> readDelayMs{0};
        std::atomic<uint64_t> bytesRead{0};
    };
    std::shared_ptr<Disk> disk = std::make_shared<Disk>();
    std::atomic<int>& openDelayMs = disk->openDelayMs;
    // While set, finding a file throws std::bad_alloc (memory ran out).
    std::atomic<bool> findsThrow{false};
    // A slow read: each read from a file OpenFile opened on disk waits this
    // long first.
    std::atomic<int>& readDelayMs = disk->readDelayMs;
    // Bytes read from the files OpenFile opened on disk, by any thread.
    std::atomic<uint64_t>& bytesRead = disk->bytesRead;
    // The host's answer to audioMasterGetCurrentProcessLevel
    // (kVstProcessLevelOffline: it renders offline).
    std::atomic<int32_t> processLevel{kVstProcessLevelUnknown};
    // The answer outside blocks (the engine's start, a resume), when set;
    // -1: processLevel there too.
    std::atomic<int32_t> processLevelOutsideBlocks{-1};
    // A disk that does not keep up: while set, a write to a recording's file
    // waits until it is cleared.
    std::atomic<bool> holdRecordingWrites{false};
    // The writes to a recording's file held there now.
    std::atomic<int> recordingWritesHeld{0};
    // A disk that takes a recording's data but not its header: while set,
    // a write at the start of a recording's file after the first one (the
    // placeholder header) fails (EIO).
    std::atomic<bool> failRecordingHeaderRewrites{false};
    // Relative file names lie below it (empty: the working folder).
    CString dataFolder;

protected:
    // A recording's file, recorded like OpenFile; the file records the role
    // of every thread that writes to it, moves in it or closes it, holds its
    // writes while holdRecordingWrites is set, and fails the rewrites of its
    // header while failRecordingHeaderRewrites is.
    std::unique_ptr<CFile> NewRecordingFile() override;

private:
    std::mutex openedMutex_;
    std::vector<ThreadRole> openedOnRoles_;
    std::vector<ThreadRole> recordingCallRoles_;
    std::vector<ThreadRole> resolvedOnRoles_;
};
