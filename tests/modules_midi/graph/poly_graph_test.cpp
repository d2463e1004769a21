// A polyphonic graph on the real engine: "Midi to CV" -> "VCA" (its signal a
// constant source of the test that follows the note source), the voices
// summed into one shared sink. The
// container builds the voices by cloning voice 0; the voice allocator, the
// patch-parameter setter, the voice monitors and the summing adder are the
// catalogue's.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "shell/builtin_modules.h"
#include "catalogue/interface_object.h"
#include "engine/ug_container.h"
#include "engine/wb_audio_master.h"
#include "modules/midi/ug_midi_to_cv.h"
#include "modules/sound/ug_delay.h"
#include "modules/utility/ug_vca.h"
#include "modules/utility/ug_voice_combiner.h"
#include "testing/test_dsp_application.h"
#include "tests/modules_midi/graph/graph_modules.h"

namespace {

using M = ug_midi_to_cv;

struct PolyRig : MidiGraphRig {
    // `combine`: the voices meet in a "Voice Combiner" before the sink.
    // `sharedSignal`: the VCA's signal does not follow the note source.
    PolyRig(int polyphony, int reserve, bool combine = false, bool sharedSignal = false) {
        cv = Add<M>();
        vca = Add<ug_vca>();
        if (sharedSignal) {
            signal = Add<ConstantSignal>();
        } else {
            signal = Add<VoiceConstant>();
            ug_base::ConnectPlugs(cv->GetPlug(M::PN_PITCH), signal->GetPlug(1));
        }
        sink = Add<Sink>();
        ug_base::ConnectPlugs(signal->GetPlug(0), vca->GetPlug(ug_vca::PN_SIGNAL));
        ug_base::ConnectPlugs(cv->GetPlug(M::PN_GATE), vca->GetPlug(ug_vca::PN_VOLUME));
        if (combine) {
            combiner = Add<ug_voice_combiner>();
            ug_base::ConnectPlugs(vca->GetPlug(ug_vca::PN_OUTPUT), combiner->GetPlug(1));
            ug_base::ConnectPlugs(combiner->GetPlug(0), sink->GetPlug(0));
        } else {
            ug_base::ConnectPlugs(vca->GetPlug(ug_vca::PN_OUTPUT), sink->GetPlug(0));
        }
        for (ug_base* m : {static_cast<ug_base*>(cv), static_cast<ug_base*>(vca)})
            SetUnconnectedDefaults(m);
        root.SetPolyphony(polyphony);
        root.SetPolyphonyReserve(reserve);
        Start();
    }

    void Midi(uint32_t time, std::vector<uint8_t> bytes) { SendMidi(master, cv, M::PN_MIDI_IN, time, bytes); }
    const std::vector<float>& Out() const { return sink->samples; }

    M* cv = nullptr;
    ug_vca* vca = nullptr;
    ConstantSignal* signal = nullptr;
    Sink* sink = nullptr;
    ug_voice_combiner* combiner = nullptr;
};

TEST(PolyphonicGraph, NotesPlayOnTheirOwnVoices) {
    PolyRig rig(3, 1);
    ASSERT_EQ(rig.root.GetVoiceCount(), 4);
    rig.Run(256);
    rig.Midi(300, {0x90, 60, 100});
    rig.Midi(600, {0x90, 64, 100});
    rig.Midi(900, {0x80, 60, 0});
    rig.Run(1280);
    const auto& out = rig.Out();
    ASSERT_GE(out.size(), 1280u);
    for (int i = 0; i < 303; ++i)
        ASSERT_EQ(out[static_cast<size_t>(i)], 0.0f) << i; // exact zeros before the gate rises
    EXPECT_EQ(out[303], 0.5f);                             // 3 samples after the note-on
    EXPECT_EQ(out[599], 0.5f);
    EXPECT_EQ(out[603], 1.0f); // two held notes
    EXPECT_EQ(out[902], 1.0f);
    EXPECT_EQ(out[903], 0.5f); // the released note's gate falls 3 samples later
}

// Past the polyphony the oldest note is stolen: its gate falls and the new
// note sounds on the reserve voice.
TEST(PolyphonicGraph, OldestNoteIsStolenPastThePolyphony) {
    PolyRig rig(2, 1);
    rig.Midi(100, {0x90, 60, 100});
    rig.Midi(200, {0x90, 62, 100});
    rig.Midi(300, {0x90, 64, 100});
    rig.Run(640);
    const auto& out = rig.Out();
    EXPECT_EQ(out[299], 1.0f);
    EXPECT_EQ(out[310], 1.0f); // 60 stolen, 64 sounding
    EXPECT_EQ(out[600], 1.0f);
    const Voice* stolen = rig.root.FindVoiceOfKey(60);
    EXPECT_TRUE(stolen == nullptr || stolen->state != Voice::kActive);
    ASSERT_NE(rig.root.FindVoiceOfKey(64), nullptr);
    EXPECT_EQ(rig.root.FindVoiceOfKey(64)->state, Voice::kActive);
}

// The hold pedal keeps released notes sounding until it rises; controller
// 123 releases every voice.
TEST(PolyphonicGraph, HoldPedalAndAllNotesOff) {
    PolyRig rig(4, 2);
    rig.Midi(100, {0xB0, 64, 127});
    rig.Midi(110, {0x90, 60, 100});
    rig.Midi(120, {0x90, 67, 100});
    rig.Midi(200, {0x80, 60, 0});
    rig.Midi(210, {0x80, 67, 0});
    rig.Midi(400, {0xB0, 64, 0});
    rig.Midi(600, {0x90, 48, 100});
    rig.Midi(610, {0x90, 52, 100});
    rig.Midi(800, {0xB0, 123, 0});
    rig.Run(1024);
    const auto& out = rig.Out();
    EXPECT_EQ(out[399], 1.0f); // held by the pedal
    EXPECT_EQ(out[410], 0.0f);
    EXPECT_EQ(out[700], 1.0f);
    EXPECT_EQ(out[802], 1.0f);
    EXPECT_EQ(out[803], 0.0f);
    EXPECT_EQ(out[1000], 0.0f);
}

// A "Voice Combiner" fed by the voices' VCAs stays one instance with one
// "In" per voice of the container, and outputs the sum of the voices.
TEST(PolyphonicGraph, VoiceCombinerTakesOneInputPerVoice) {
    PolyRig rig(3, 1, true);
    ASSERT_EQ(rig.root.GetVoiceCount(), 4);
    ASSERT_NE(rig.combiner, nullptr);
    EXPECT_EQ(rig.combiner->GetPlugCount(), 1 + 4);
    for (int v = 1; v < rig.root.GetVoiceCount(); ++v) {
        for (ug_base* m : rig.root.GetVoice(v)->modules)
            EXPECT_EQ(dynamic_cast<ug_voice_combiner*>(m), nullptr) << "voice " << v;
    }
    rig.Midi(100, {0x90, 60, 100});
    rig.Midi(200, {0x90, 64, 100});
    rig.Midi(300, {0x90, 67, 100});
    rig.Midi(400, {0x80, 64, 0});
    rig.Run(640);
    const auto& out = rig.Out();
    EXPECT_EQ(out[102], 0.0f);
    EXPECT_EQ(out[103], 0.5f);
    EXPECT_EQ(out[203], 1.0f);
    EXPECT_EQ(out[303], 1.5f);
    EXPECT_EQ(out[403], 1.0f);
}

// A VCA whose signal and volume both follow the voice is non-linear for the
// voice builder: each voice has its own.
TEST(PolyphonicGraph, VcaWithBothInputsPerVoiceIsClonedPerVoice) {
    PolyRig rig(3, 1);
    EXPECT_TRUE(rig.vca->HasPolyphonicNonLinearInput());
    EXPECT_NE(rig.vca->GetFlags() & UGF_POLYPHONIC, 0);
    int vcas = 0;
    for (int v = 0; v < rig.root.GetVoiceCount(); ++v) {
        for (ug_base* m : rig.root.GetVoice(v)->modules)
            vcas += dynamic_cast<ug_vca*>(m) != nullptr ? 1 : 0;
    }
    EXPECT_EQ(vcas, rig.root.GetVoiceCount());
}

// A VCA with only "Volume" per voice is linear for the voice builder: it stays
// one shared instance, and the voices' gates reach its "Volume" summed.
TEST(PolyphonicGraph, VcaWithASharedSignalStaysShared) {
    PolyRig rig(3, 1, false, true);
    int vcas = 0;
    for (int v = 0; v < rig.root.GetVoiceCount(); ++v) {
        for (ug_base* m : rig.root.GetVoice(v)->modules)
            vcas += dynamic_cast<ug_vca*>(m) != nullptr ? 1 : 0;
    }
    EXPECT_EQ(vcas, 1);
    EXPECT_EQ(rig.vca->GetFlags() & UGF_POLYPHONIC, 0);
    EXPECT_FALSE(rig.vca->HasPolyphonicNonLinearInput());
    EXPECT_NE(rig.cv->GetFlags() & UGF_POLYPHONIC, 0);
    rig.Midi(100, {0x90, 60, 100});
    rig.Midi(200, {0x90, 64, 100});
    rig.Run(320);
    const auto& out = rig.Out();
    EXPECT_EQ(out[102], 0.0f);
    EXPECT_FLOAT_EQ(out[150], 0.5f);
    EXPECT_FLOAT_EQ(out[250], 0.5f * rig.vca->VolumeToGain(2.0f)); // one VCA, volume 1 + 1
}

} // namespace

namespace {

// One "Delay" per voice, its inputs the voice's pitch: a plucked-string
// patch has one. Its "Delay Time (secs)" is the value the project stores, or
// (`driven`) a wire from a module's output.
struct DelayVoicesRig : MidiGraphRig {
    DelayVoicesRig(float rate, int voices, const char16_t* seconds, bool driven) : MidiGraphRig(rate) {
        cv = Add<M>();
        auto* delay = Add<ug_delay>();
        sink = Add<Sink>();
        // The voice's pitch on "Modulation" too: a per-voice input the line
        // is not linear in, so each voice has its own Delay.
        ug_base::ConnectPlugs(cv->GetPlug(M::PN_PITCH), delay->GetPlug(ug_delay::PN_IN));
        ug_base::ConnectPlugs(cv->GetPlug(M::PN_PITCH), delay->GetPlug(ug_delay::PN_MODULATION));
        ug_base::ConnectPlugs(delay->GetPlug(ug_delay::PN_OUT), sink->GetPlug(0));
        // A patch parameter (the panel, host automation, programs) reaches
        // the plug through the container's parameter setter.
        if (driven)
            delay->GetPlug(ug_delay::PN_DELAY_TIME)->SetFlag(UPF_PARAMETER_BOUND);
        delay->GetPlug(ug_delay::PN_DELAY_TIME)->SetValueText(CString(seconds));
        for (ug_base* m : {static_cast<ug_base*>(cv), static_cast<ug_base*>(delay)})
            SetUnconnectedDefaults(m);
        root.SetPolyphony(voices);
        root.SetPolyphonyReserve(0);
        Start();
    }
    // Every voice's Delay.
    std::vector<ug_delay*> Delays() {
        std::vector<ug_delay*> delays;
        for (int v = 0; v < root.GetVoiceCount(); ++v)
            for (ug_base* m : root.GetVoice(v)->modules)
                if (auto* d = dynamic_cast<ug_delay*>(m))
                    delays.push_back(d);
        return delays;
    }
    void Midi(uint32_t time, std::vector<uint8_t> bytes) { SendMidi(master, cv, M::PN_MIDI_IN, time, bytes); }
    M* cv = nullptr;
    Sink* sink = nullptr;
};

} // namespace

// A Delay whose time nothing can change holds the line of that time, one per
// voice; one whose time a patch parameter drives holds the longest line it
// can be given.
TEST(PolyphonicGraph, ADelayHoldsTheLineItsTimeCanNeed) {
    struct Case {
        float rate;
        int voices;
        const char16_t* seconds;
        bool driven;
        std::size_t samplesPerVoice;
    };
    // The longest lines with few voices: 64 of them would take 491 MB.
    const Case cases[] = {
        {192000.0f, 64, u"0.25", false, 48000},   {48000.0f, 64, u"0.25", false, 12000},
        {192000.0f, 64, u"0.0625", false, 12000}, {192000.0f, 2, u"20", false, 1920000}, // limited to 10 s
        {48000.0f, 2, u"0.25", true, 480000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz " << CString(c.seconds).ToUtf8() << " s"
                                        << (c.driven ? " driven" : ""));
        DelayVoicesRig rig(c.rate, c.voices, c.seconds, c.driven);
        const std::vector<ug_delay*> delays = rig.Delays();
        ASSERT_EQ(delays.size(), static_cast<std::size_t>(c.voices));
        std::size_t bytes = 0;
        for (const ug_delay* d : delays)
            bytes += d->LineBytes();
        EXPECT_EQ(bytes, static_cast<std::size_t>(c.voices) * c.samplesPerVoice * sizeof(float));
        // The line in use is the one held: the first blocks make no other.
        rig.Midi(10, {0x90, 60, 100});
        rig.Run(256);
        std::size_t after = 0;
        for (const ug_delay* d : delays)
            after += d->LineBytes();
        EXPECT_EQ(after, bytes);
        if (!c.driven) {
            EXPECT_EQ(static_cast<std::size_t>(delays[0]->BufferLength()), c.samplesPerVoice);
        }
    }
}
