// A recording that left frames out tells the user through the plug-in's own
// calls: a "Wave Recorder" of a "Wave Player", in an instance of the shell
// driven through the binary interface by a host that plays in real time,
// onto a disk that falls behind (the test holds its writes). The message
// reaches the message-box sink when the host suspends the plug-in, with the
// frames the writer has not written yet, and what was left out after that
// when the host closes it, though no idle call comes in between; the file
// holds every frame that was not left out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/classlib/cfile.h"
#include "platform/win/message_box.h"
#include "shell/cwirebloom_doc_vst.h"
#include "shell/vst_entry.h"
#include "shell/wb_vst.h"
#include "tests/shell/shell_fixture.h"
#include "testing/player_project.h"
#include "testing/wav_fixture.h"

namespace {

constexpr int32_t kBlock = 512;
constexpr char kLeftOut[] = "Recording incomplete: the disk did not keep up, so ";

// A recording's file on a disk that falls behind: while `held` is set, a
// write waits until it is cleared, counted in `inside` while it waits.
class HeldDiskFile : public CFile {
public:
    HeldDiskFile(const std::atomic<bool>& held, std::atomic<int>& inside) : held_(held), inside_(inside) {}
    void Write(const void* buffer, UINT count) override {
        if (held_.load()) {
            inside_.fetch_add(1);
            while (held_.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            inside_.fetch_sub(1);
        }
        CFile::Write(buffer, count);
    }

private:
    const std::atomic<bool>& held_;
    std::atomic<int>& inside_;
};

// The frames a message says were left out; -1 when it says nothing of them.
long long FramesLeftOut(const std::u16string& text) {
    const std::string utf8 = CString(text).ToUtf8();
    const size_t at = utf8.find(kLeftOut);
    if (at == std::string::npos || utf8.find(" sample frames (") == std::string::npos)
        return -1;
    return std::stoll(utf8.substr(at + sizeof kLeftOut - 1));
}

// The frames a suspend's message says are not in the file yet; 0 when it
// says nothing of them.
long long FramesNotInFileYet(const std::u16string& text) {
    const std::string utf8 = CString(text).ToUtf8();
    const std::string so = " so far, and ";
    const size_t at = utf8.find(so);
    if (at == std::string::npos || utf8.find(" are not in the file yet") == std::string::npos)
        return 0;
    return std::stoll(utf8.substr(at + so.size()));
}

class RecordingInstance {
public:
    RecordingInstance(const std::string& played, const std::string& recording) {
        EnsureShellRegistrations();
        PlayerProjectOptions project;
        project.fileName = CString::FromUtf8(played);
        project.recording = CString::FromUtf8(recording);
        auto bytes = std::make_shared<const std::vector<BYTE>>(WritePlayerProject(project));
        WbVstOptions options;
        options.libraryPath = "/nonexistent/recorder.so";
        options.loader = [bytes](CWirebloomDocVST& document, const std::string&) {
            return document.LoadProjectBytes(bytes->data(), bytes->size(), CString(u"recorder"));
        };
        options.recordingFiles = [this] { return std::make_unique<HeldDiskFile>(held, heldInside); };
        host.processLevel = kVstProcessLevelRealtime;
        effect = CreateWirebloomEffect(&FakeHost::Callback, &options);
        if (effect == nullptr)
            return;
        Dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        Dispatch(effSetBlockSize, 0, kBlock);
        out.assign(static_cast<size_t>(effect->numOutputs), std::vector<float>(kBlock));
        in.assign(static_cast<size_t>(std::max(effect->numInputs, 1)), std::vector<float>(kBlock));
    }
    ~RecordingInstance() { Close(); }

    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    // Blocks of kBlock frames; the frames played so far.
    int64_t Render(int blocks) {
        std::vector<float*> inputs;
        std::vector<float*> outputs;
        for (auto& channel : in)
            inputs.push_back(channel.data());
        for (auto& channel : out)
            outputs.push_back(channel.data());
        for (int i = 0; i < blocks; ++i)
            effect->processReplacing(effect, inputs.data(), outputs.data(), kBlock);
        frames += int64_t{blocks} * kBlock;
        return frames;
    }
    // Waits (up to 30 s of wall time) until the writer is held inside a
    // write of the disk: from there its progress stands still however late
    // a busy machine runs its thread, so that what is left out after it is
    // the disk's doing. A writer that first wrote after the ring filled
    // would move between the pieces dropped, which the recorder says as a
    // host that renders faster than the writer writes.
    bool WaitUntilWriterHeld() const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (heldInside.load() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return heldInside.load() != 0;
    }
    void Close() {
        if (effect == nullptr)
            return;
        held = false;
        Dispatch(effClose);
        effect = nullptr;
    }

    FakeHost host; // says it plays in real time: the recorder never waits for the held disk
    std::atomic<bool> held{false};
    std::atomic<int> heldInside{0}; // the writes waiting on `held`
    AEffect* effect = nullptr;
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    int64_t frames = 0;
};

TEST(RecordingMessages, FramesLeftOutAreToldAtSuspendAndAtCloseThroughTheHostsCalls) {
    const wav_fixture::TempFolder folder;
    const std::string played =
        folder.Write("played.wav",
                     wav_fixture::Wav(wav_fixture::Fmt(1, 2, 44100, 16), wav_fixture::Pcm16(wav_fixture::Ramp(40000))));
    const std::string recording = folder.Path("take.wav");
    MessageBoxCapture boxes;
    // What the recorder says. The player of the recorded file may also say
    // that its file came late: this host says real time but renders faster.
    const auto said = [&boxes] {
        std::vector<std::u16string> texts;
        for (const std::u16string& text : boxes.Texts())
            if (text.starts_with(u"Wave Recorder"))
                texts.push_back(text);
        return texts;
    };
    RecordingInstance plugin(played, recording);
    ASSERT_NE(plugin.effect, nullptr);
    ASSERT_TRUE(said().empty());

    // The ring holds four seconds of 16-bit stereo; the disk is held for
    // six, from the writer's first write of the first block on.
    plugin.Dispatch(effMainsChanged, 0, 1);
    plugin.held = true;
    constexpr int kSixSeconds = 6 * 44100 / kBlock;
    plugin.Render(1);
    ASSERT_TRUE(plugin.WaitUntilWriterHeld()) << "the writer never wrote the first block";
    const int64_t suspendedAt = plugin.Render(kSixSeconds - 1);
    EXPECT_TRUE(said().empty()) << "nothing is said while blocks run";
    plugin.Dispatch(effMainsChanged, 0, 0);
    ASSERT_EQ(said().size(), 1u) << "the suspend says what was left out";
    const long long first = FramesLeftOut(said()[0]);
    EXPECT_GT(first, 0) << CString(said()[0]).ToUtf8();
    // And what the held disk has not written yet (the ring's four seconds):
    // with the frames in the file, every frame played so far.
    const long long notYet = FramesNotInFileYet(said()[0]);
    EXPECT_GT(notYet, 3 * 44100) << CString(said()[0]).ToUtf8();
    const long long inFile = static_cast<long long>(folder.Read("take.wav").size() - 44) / 4;
    EXPECT_EQ(first + notYet + inFile, suspendedAt);
    plugin.Dispatch(effIdle);
    plugin.Dispatch(effMainsChanged, 0, 1);
    plugin.Dispatch(effMainsChanged, 0, 0);
    EXPECT_EQ(said().size(), 1u) << "a suspend with nothing new left out says nothing";

    // More is left out after the resume; the host closes the plug-in without
    // suspending it first.
    plugin.Dispatch(effMainsChanged, 0, 1);
    const int64_t playedFrames = plugin.Render(kSixSeconds);
    plugin.Close();
    ASSERT_EQ(said().size(), 2u) << "the close says what was left out since the suspend";
    const long long total = FramesLeftOut(said()[1]);
    EXPECT_GT(total, first) << CString(said()[1]).ToUtf8();
    // The close said it once the writer had finished the file: nothing is
    // on its way to it any more.
    EXPECT_EQ(FramesNotInFileYet(said()[1]), 0) << CString(said()[1]).ToUtf8();

    // Every frame the recorder was given is either in the file or counted.
    const wav_fixture::Bytes take = folder.Read("take.wav");
    ASSERT_GE(take.size(), 44u);
    const uint32_t kept = wav_fixture::ReadLe32(take, 40) / 4;
    EXPECT_EQ(take.size(), 44u + uint64_t{kept} * 4);
    EXPECT_EQ(kept + total, playedFrames);
}

} // namespace
