// "VoiceMonitor": deactivation and suspension of a released, silent voice.
#include "modules/utility/ug_voice_monitor.h"

#include <gtest/gtest.h>

#include <cmath>

#include "testing/module_bench.h"

namespace {

// Stands for the voice's note source: records the voice events it receives
// and, as the container does, suspends the voice's modules (the monitor).
class VoiceEventRecorder : public ug_base {
public:
    ug_base* Create() override { return new VoiceEventRecorder; }
    void HandleEvent(WirebloomEvent* e) override {
        if (e->eventType == UET_DEACTIVATE_VOICE || e->eventType == UET_SUSPEND)
            got.push_back({e->timeStamp, e->eventType, e->pointer});
        if (e->eventType == UET_SUSPEND && suspends)
            suspends->Suspend();
    }
    ug_base* suspends = nullptr;
    struct Got {
        timestamp_t time;
        int32_t type;
        void* voice;
    };
    std::vector<Got> got;
};

struct MonitorBench {
    ModuleBench bench{{44100.0f, 32}};
    VoiceList voices;
    Voice* voice = voices.GetVoice(0);
    ug_voice_monitor& monitor;
    VoiceEventRecorder* noteSource = new VoiceEventRecorder;
    explicit MonitorBench(timestamp_t releaseTime) : monitor(bench.Create<ug_voice_monitor>()) {
        bench.Container().AddModule(noteSource);
        noteSource->SetSortOrder(5);
        voice->noteSource = noteSource;
        noteSource->suspends = &monitor;
        voice->releaseTime = releaseTime;
        monitor.SetVoice(voice);
        monitor.MakePolyphonic();
    }
    std::vector<std::pair<uint32_t, int32_t>> Events() const {
        std::vector<std::pair<uint32_t, int32_t>> out;
        for (const auto& g : noteSource->got) {
            EXPECT_EQ(g.voice, voice);
            out.emplace_back(g.time, g.type);
        }
        return out;
    }
};

TEST(VoiceMonitor, ReleasedSilentVoiceIsDeactivatedThenSuspended) {
    MonitorBench b(100); // released at 100, outputs static since 0
    b.bench.Run(256, 64);
    EXPECT_EQ(b.Events(), (std::vector<std::pair<uint32_t, int32_t>>{{128, UET_DEACTIVATE_VOICE}, {160, UET_SUSPEND}}));
    EXPECT_NE(b.monitor.GetFlags() & UGF_POLYPHONIC, 0);
    EXPECT_EQ(ug_voice_monitor().GetSortOrder(), 0);
    for (float s : b.bench.Audio(ug_voice_monitor::PN_OUT))
        ASSERT_EQ(s, 0.0f);
}

TEST(VoiceMonitor, ReleaseCloseToTheEndWaitsOneMoreSubBlock) {
    MonitorBench b(126); // 2 samples before the end of the sub-block 96..127
    b.bench.Run(256, 64);
    EXPECT_EQ(b.Events(), (std::vector<std::pair<uint32_t, int32_t>>{{160, UET_DEACTIVATE_VOICE}, {192, UET_SUSPEND}}));
}

TEST(VoiceMonitor, HeldVoiceIsNeverDeactivated) {
    MonitorBench b(kVoiceHeld);
    b.bench.Run(1024, 64);
    EXPECT_TRUE(b.Events().empty());
}

// A streaming start after deactivation restarts the countdown: suspension
// waits for a full sub-block of silence after the stream stops again.
TEST(VoiceMonitor, StreamingRestartsTheCountdown) {
    MonitorBench b(50);
    auto wave = [](uint32_t t) { return std::sin(0.1f * static_cast<float>(t)); };
    b.bench.SetAudioStream(ug_voice_monitor::PN_IN, 0, wave);
    b.bench.SetAudio(ug_voice_monitor::PN_IN, 70, 0.0f);
    b.bench.SetAudioStream(ug_voice_monitor::PN_IN, 100, wave);
    b.bench.SetAudio(ug_voice_monitor::PN_IN, 140, 0.0f);
    b.bench.Run(320, 64);
    EXPECT_EQ(b.Events(), (std::vector<std::pair<uint32_t, int32_t>>{{96, UET_DEACTIVATE_VOICE}, {192, UET_SUSPEND}}));
    EXPECT_FALSE(b.monitor.IsDeactivated()); // watched again for the next note
}

} // namespace
