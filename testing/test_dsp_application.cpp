/*
 * Lets tests steer and observe what the engine asks of its application: host calls, queue
 * messages, file opens and recording writes. Switches are atomics that may change while other
 * threads run, and the lists of thread roles share one mutex and are handed out as copies. Opened
 * files are wrapped so that reads can be slowed and counted, and recording files report their
 * calls back to the application.
 */
#include "testing/test_dsp_application.h"

#include "platform/threads/thread_role.h"

#include <cerrno>
#include <chrono>
#include <new>
#include <optional>
#include <thread>
#include <typeinfo>

#include "engine/my_msg_que_stream.h"
#include "modules/players/file_loader.h"
#include "platform/classlib/cfile.h"

bool MessageCollector::OnQueueMessage(int32_t handle, int32_t messageId, my_input_stream& stream) {
    CapturedMessage m;
    m.handle = handle;
    m.id = messageId;
    // The cast is unchecked, so this collector may only be given streams of that type; Remaining
    // supplies the payload's length.
    auto& in = static_cast<my_msg_que_input_stream&>(stream);
    m.payload.resize(static_cast<size_t>(in.Remaining()));
    if (!m.payload.empty())
        in.Read(m.payload.data(), static_cast<int32_t>(m.payload.size()));
    messages.push_back(std::move(m));
    return true;
}

namespace {

// An application of another type makes the cast null and the answer false, so the hook leaves its
// benches reading in the background.
bool ReadsPlayerFilesAtOnce(WbAudioMaster& master) {
    const auto* application = dynamic_cast<const TestDspApplication*>(master.GetApplication());
    return application != nullptr && !application->backgroundFileLoads.load();
}

} // namespace

TestDspApplication::TestDspApplication(float sampleRate) : sampleRate(sampleRate) {
    // The hook is a plain function that finds the application through the master, so it holds no
    // pointer to this object and several applications can store it in turn.
    LoaderHooks::readsAtOnce.store(&ReadsPlayerFilesAtOnce, std::memory_order_release);
}

VstTimeInfo* TestDspApplication::GetTimeInfo(int32_t filter) {
    // Recorded before the answer is chosen, so a test sees the filter even when null is returned.
    lastTimeInfoFilter = filter;
    return hostGivesTimeInfo ? &hostTimeInfo : nullptr;
}

intptr_t TestDspApplication::CallHost(int32_t opcode, int32_t index, intptr_t value, void*, float opt) {
    hostCalls.push_back({opcode, index, value, opt});
    if (opcode != audioMasterGetCurrentProcessLevel)
        return 0;
    // With 4 set for outside blocks and processLevel 2, a thread in the audio role gets 2 and
    // others get 4. Zero counts as set; a negative value gives everyone processLevel.
    const int32_t outside = processLevelOutsideBlocks.load();
    return outside >= 0 && CurrentThreadRole() != ThreadRole::Audio ? outside : processLevel.load();
}

CString TestDspApplication::ResolveFilePath(const CString& name, const CString& defaultExtension) {
    {
        const std::lock_guard<std::mutex> lock(openedMutex_);
        resolvedOnRoles_.push_back(CurrentThreadRole());
    }
    return IDspApplication::ResolveFilePath(name, defaultExtension);
}

std::vector<ThreadRole> TestDspApplication::ResolvedOnRoles() {
    const std::lock_guard<std::mutex> lock(openedMutex_);
    return resolvedOnRoles_;
}

namespace {

// A file on disk that counts the bytes read from it, each read slowed by
// the disk's delay.
class CountedFile : public CFile {
public:
    // Shares ownership of the disk, so the delay and the counter stay valid for a file that
    // outlives the application.
    explicit CountedFile(std::shared_ptr<TestDspApplication::Disk> disk) : disk_(std::move(disk)) {}
    UINT Read(void* buffer, UINT count) override {
        if (const int delay = disk_->readDelayMs.load(); delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        // Adds what was really read: a request for 4096 bytes with 100 left counts 100.
        const UINT n = CFile::Read(buffer, count);
        disk_->bytesRead.fetch_add(n);
        return n;
    }

private:
    std::shared_ptr<TestDspApplication::Disk> disk_;
};

// The audio thread's role set aside while a read at once opens its file.
struct AsLoader {
    // Does nothing unless both conditions hold; otherwise the role is put back when this object
    // goes out of scope.
    explicit AsLoader(bool atOnce) {
        if (atOnce && CurrentThreadRole() == ThreadRole::Audio)
            scope.emplace(ThreadRole::None);
    }
    std::optional<ThreadRoleScope> scope;
};

} // namespace

IDspApplication::FileOpener TestDspApplication::FindFile(const CString& name, const CString& defaultExtension,
                                                         UINT openFlags) {
    {
        const std::lock_guard<std::mutex> lock(openedMutex_);
        // Noted before AsLoader changes the role and before the throw below, so the list shows the
        // real caller and includes finds that fail.
        openedOnRoles_.push_back(CurrentThreadRole());
    }
    if (findsThrow.load())
        throw std::bad_alloc();
    // Reading at once (backgroundFileLoads off) stands in for a loader thread
    // that answers within the block, so the open runs as that thread's does,
    // without the audio role: the open's own check stays on for every other
    // caller.
    const bool atOnce = !backgroundFileLoads.load();
    // Covers only the search made in this call. The opener may run later or on another thread, so
    // it sets up its own AsLoader, using the atOnce value captured here.
    const AsLoader finder(atOnce);
    // The opener captures the shared disk and not this, so it may still run after the application
    // is destroyed.
    return [disk = disk, opener = IDspApplication::FindFile(name, defaultExtension, openFlags), openFlags,
            atOnce](NamedFileRefusal& refusal) -> std::unique_ptr<CFile> {
        if (const int delay = disk->openDelayMs.load(); delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        while (disk->holdOpens.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const AsLoader loader(atOnce);
        std::unique_ptr<CFile> file = opener(refusal);
        if (!file)
            return file;
        // Only an exact CFile is wrapped. A derived class may read in its own way, which a new
        // file on the same descriptor would bypass.
        if (const CFile& opened = *file; typeid(opened) != typeid(CFile))
            return file;
        // The same descriptor, in a file that counts what is read from it.
        auto counted = std::make_unique<CountedFile>(disk);
        counted->Attach(file->m_hFile, file->GetFilePath(), openFlags);
        // Gives up the descriptor, which counted now owns; otherwise the old object would close it
        // when destroyed on return.
        file->m_hFile = CFile::hFileNull;
        return counted;
    };
}

std::vector<ThreadRole> TestDspApplication::OpenedOnRoles() {
    const std::lock_guard<std::mutex> lock(openedMutex_);
    return openedOnRoles_;
}

namespace {

// A recording's file that tells the application about every call that
// writes, moves or closes.
class WatchedRecordingFile : public CFile {
public:
    // Holds a plain reference, unlike CountedFile, so the application must outlive every recording
    // file it hands out.
    explicit WatchedRecordingFile(TestDspApplication& application) : application_(application) {}

    void Write(const void* buffer, UINT count) override {
        application_.NoteRecordingCall(true);
        // The first write at position 0 compares 0 > 0 and passes; the second compares 1 > 0 and
        // throws if the switch is on. Writes at the start are counted while the switch is off too,
        // so it can be set mid-recording.
        if (CFile::GetPosition() == 0 && writesAtStart_++ > 0 && application_.failRecordingHeaderRewrites.load())
            ThrowErrno(EIO);
        CFile::Write(buffer, count);
    }
    ULONGLONG Seek(LONGLONG offset, UINT from) override {
        application_.NoteRecordingCall(false);
        return CFile::Seek(offset, from);
    }
    void SetLength(ULONGLONG length) override {
        application_.NoteRecordingCall(false);
        CFile::SetLength(length);
    }
    void Flush() override {
        application_.NoteRecordingCall(false);
        CFile::Flush();
    }
    void Close() override {
        application_.NoteRecordingCall(false);
        CFile::Close();
    }
    void Abort() override {
        // Aborting a file that is not open leaves no entry in the recorded roles.
        if (IsOpen())
            application_.NoteRecordingCall(false);
        CFile::Abort();
    }

private:
    TestDspApplication& application_;
    int writesAtStart_ = 0; // the writer thread's
};

} // namespace

std::unique_ptr<CFile> TestDspApplication::NewRecordingFile() {
    {
        const std::lock_guard<std::mutex> lock(openedMutex_);
        // Goes into the same list as FindFile, so OpenedOnRoles reports recordings too, at the
        // creation of the object.
        openedOnRoles_.push_back(CurrentThreadRole());
    }
    return std::make_unique<WatchedRecordingFile>(*this);
}

void TestDspApplication::NoteRecordingCall(bool write) {
    {
        // The lock ends with this block, before the wait below; kept longer, a held write would
        // block every test that asks for the recorded roles.
        const std::lock_guard<std::mutex> lock(openedMutex_);
        recordingCallRoles_.push_back(CurrentThreadRole());
    }
    if (!write || !holdRecordingWrites.load())
        return;
    // Raised only once a write is about to wait, so a test can poll for a value above zero to know
    // that a writer is stuck.
    recordingWritesHeld.fetch_add(1);
    while (holdRecordingWrites.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    recordingWritesHeld.fetch_sub(1);
}

std::vector<ThreadRole> TestDspApplication::RecordingCallRoles() {
    const std::lock_guard<std::mutex> lock(openedMutex_);
    return recordingCallRoles_;
}

std::vector<CapturedMessage> TestDspApplication::TakeMessages() {
    MessageCollector collector;
    dspToGui.DispatchQueueMessages(collector);
    // The list is a member of the local collector, so without the move it would be copied.
    return std::move(collector.messages);
}
