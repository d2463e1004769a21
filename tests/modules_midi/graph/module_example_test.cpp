// The "Soft Clip" module of docs/ARCHITECTURE.md ("Adding a module"), as the
// document writes it, with the declarations it leaves out ("..."): it builds,
// and on a polyphonic graph each voice runs through its own copy of the
// curve, so that two notes give the curve of each, not the curve of their
// sum. Keep the two in step: a change to the example there is made here too.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "catalogue/module_descriptor.h"
#include "engine/lane_kernel.h"
#include "modules/midi/ug_midi_to_cv.h"
#include "testing/module_bench.h"
#include "tests/modules_midi/graph/graph_modules.h"

namespace {

class ug_soft_clip : public ug_base {
public:
    enum Pin { PN_SIGNAL, PN_DRIVE, PN_OUTPUT, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;

    ug_base* Create() override { return new ug_soft_clip; }
    void ListPins(PlugDescriptionList& list) override;
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    void Process(int offset, int count) noexcept;
    void ProcessStatic(int offset, int count) noexcept;

    struct Curve {
        explicit Curve(const ug_soft_clip& m) : in(m.signalPtr_), drive(m.drivePtr_), out(m.outputPtr_) {}
        template <typename T>
        void Samples(int at) const noexcept; // kLanes<T> samples from `at` on
        const float* in;
        const float* drive;
        float* out;
    };

private:
    float* signalPtr_ = nullptr;
    float* drivePtr_ = nullptr;
    float* outputPtr_ = nullptr;
};

inline constexpr ModulePin ug_soft_clip::kPins[] = {
    {PN_SIGNAL, Bind<&ug_soft_clip::signalPtr_>, u"Signal", kPinIn, DT_AUDIO, u"0", u"", IO_NON_LINEAR},
    {PN_DRIVE, Bind<&ug_soft_clip::drivePtr_>, u"Drive", kPinIn, DT_AUDIO, u"10", u"", IO_NON_LINEAR},
    {PN_OUTPUT, Bind<&ug_soft_clip::outputPtr_>, u"Output", kPinOut, DT_AUDIO, u"0"},
};
WB_CHECK_PIN_TABLE(ug_soft_clip::kPins, ug_soft_clip::kPinCount);
inline constexpr ModuleDescriptor ug_soft_clip::kType{"Soft Clip", 0, 303, MTF_STRUCTURE_VIEW, kPins};
// Registration takes the descriptor (the start-up list's row); here it only has to be whole.
static_assert(ug_soft_clip::kType.pins.size() == ug_soft_clip::kPinCount);

void ug_soft_clip::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

using CurveKernel = LaneKernel<ug_soft_clip, ug_soft_clip::Curve>;

template <typename T>
[[gnu::always_inline]] inline void ug_soft_clip::Curve::Samples(int at) const noexcept {
    const T x = LoadLanes<T>(in + at) * LoadLanes<T>(drive + at);
    StoreLanes(out + at, x * (27.0f + x * x) / (27.0f + 9.0f * x * x));
}

void ug_soft_clip::Process(int offset, int count) noexcept { CurveKernel::Run1(*this, offset, count); }

// Both inputs still: the same curve writes the constant (so the bytes are
// those of Process) until the countdown ends, then the module sleeps.
void ug_soft_clip::ProcessStatic(int offset, int count) noexcept {
    CurveKernel::Run1(*this, offset, count);
    CountdownStatic(count);
}

void ug_soft_clip::OnPlugStateChange(timestamp_t time, connector*, state_type) {
    if (GetPlug(PN_SIGNAL)->GetState() < ST_RUN && GetPlug(PN_DRIVE)->GetState() < ST_RUN) {
        SetProcessFunction(&ug_soft_clip::ProcessStatic);
        ResetStaticCountdown();
        GetPlug(PN_OUTPUT)->TransmitState(time, ST_STATIC);
        return;
    }
    SetProcessFunction(&ug_soft_clip::Process, &CurveKernel::Lanes);
    GetPlug(PN_OUTPUT)->TransmitState(time, ST_RUN);
}

// "Midi to CV" pitch -> "Soft Clip" (drive 8 V, where the curve bends)
// -> the shared sink, two voices.
struct ClipRig : MidiGraphRig {
    ClipRig() {
        cv = Add<ug_midi_to_cv>();
        clip = Add<ug_soft_clip>();
        sink = Add<Sink>();
        ug_base::ConnectPlugs(cv->GetPlug(ug_midi_to_cv::PN_PITCH), clip->GetPlug(ug_soft_clip::PN_SIGNAL));
        ug_base::ConnectPlugs(clip->GetPlug(ug_soft_clip::PN_OUTPUT), sink->GetPlug(0));
        SetUnconnectedDefaults(cv);
        clip->GetPlug(ug_soft_clip::PN_DRIVE)->SetValueText(u"8");
        root.SetPolyphony(2);
        root.SetPolyphonyReserve(0);
        Start();
    }
    // The sink's last sample after these notes (held) have sounded a while.
    float Play(const std::vector<int>& notes) {
        uint32_t time = 100;
        for (int note : notes)
            SendMidi(master, cv, ug_midi_to_cv::PN_MIDI_IN, time++, {0x90, static_cast<uint8_t>(note), 100});
        Run(2048);
        return sink->samples.back();
    }

    ug_midi_to_cv* cv = nullptr;
    ug_soft_clip* clip = nullptr;
    Sink* sink = nullptr;
};

TEST(ModuleExample, SoftClipKeepsItsVoices) {
    ClipRig rig;
    int clips = 0;
    for (int v = 0; v < rig.root.GetVoiceCount(); ++v) {
        for (ug_base* m : rig.root.GetVoice(v)->modules)
            clips += dynamic_cast<ug_soft_clip*>(m) != nullptr ? 1 : 0;
    }
    EXPECT_EQ(clips, rig.root.GetVoiceCount()) << "one copy of the curve per voice";
    EXPECT_NE(rig.clip->GetFlags() & UGF_POLYPHONIC, 0);

    // Each voice adds its own curve: the two notes together differ from the
    // voices' rest (the pitch a voice holds before its first note) by what
    // each note alone makes of it. One shared copy would give the curve of
    // the voices' summed pitch, which adds up no such way.
    const float none = ClipRig().Play({});
    const float low = ClipRig().Play({12});
    const float high = ClipRig().Play({120});
    const float both = rig.Play({12, 120});
    ASSERT_NE(low, none);
    ASSERT_NE(high, low);
    EXPECT_NEAR(both - none, (low - none) + (high - none), 1e-5f);
}

// The signal scale and the sleeping path: the drive's default, 10 V, is 1.0
// (unity); with both inputs still the module sleeps on the constant the
// curve gives (10 V in: 28/36, 7.78 V), and a moving input wakes it onto
// the curve sample by sample.
TEST(ModuleExample, SoftClipSleepsOnStillInputsAndWakesOnAMovingOne) {
    const auto curve = [](double x) { return x * (27.0 + x * x) / (27.0 + 9.0 * x * x); };
    ModuleBench bench({.subBlockSize = 32});
    bench.Create<ug_soft_clip>();
    EXPECT_EQ(bench.DefaultAudio(ug_soft_clip::PN_DRIVE), 1.0f);
    bench.SetAudio(ug_soft_clip::PN_SIGNAL, 0, 1.0f);
    bench.Run(256, 64);
    EXPECT_TRUE(bench.IsAsleep());
    EXPECT_NEAR(bench.Audio(ug_soft_clip::PN_OUTPUT).back(), curve(1.0), 1e-6);

    const auto ramp = [](uint32_t t) { return static_cast<float>(t % 64) / 16.0f - 2.0f; };
    bench.SetAudioStream(ug_soft_clip::PN_SIGNAL, 256, ramp);
    bench.Run(256, 64);
    EXPECT_FALSE(bench.IsAsleep());
    const std::vector<float>& out = bench.Audio(ug_soft_clip::PN_OUTPUT);
    for (uint32_t t = 300; t < 512; t += 7)
        EXPECT_NEAR(out[t], curve(ramp(t)), 1e-5) << "sample " << t;
}

} // namespace
