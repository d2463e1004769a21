// "Drum Trigger" in a real container: each wired drum group gets a voice of
// its own (the modules downstream of it move into that voice), with the drum
// trigger the note source of every drum voice; unwired drums play nothing.
#include <gtest/gtest.h>

#include <vector>

#include "shell/builtin_modules.h"
#include "catalogue/interface_object.h"
#include "engine/ug_container.h"
#include "engine/wb_audio_master.h"
#include "modules/midi/ug_drum_trigger.h"
#include "modules/utility/ug_vca.h"
#include "testing/test_dsp_application.h"
#include "tests/modules_midi/graph/graph_modules.h"

namespace {

using D = ug_drum_trigger;

struct DrumRig : MidiGraphRig {
    DrumRig() {
        drums = Add<D>();
        signal = Add<ConstantSignal>();
        sink = Add<Sink>();
        // Kick -> VCA 1, Snare -> VCA 2, both into the sink.
        for (int slot : {0, 1}) {
            ug_vca* vca = Add<ug_vca>();
            vcas.push_back(vca);
            ug_base::ConnectPlugs(drums->GetPlug(D::TriggerPin(slot)), vca->GetPlug(ug_vca::PN_VOLUME));
            ug_base::ConnectPlugs(signal->GetPlug(0), vca->GetPlug(ug_vca::PN_SIGNAL));
            ug_base::ConnectPlugs(vca->GetPlug(ug_vca::PN_OUTPUT), sink->GetPlug(0));
        }
        for (int pin = D::PN_OPEN_HH_DECAY; pin <= D::PN_CLOSE_HH_DECAY; ++pin)
            drums->GetPlug(pin)->SetValueText(pin == D::PN_OPEN_HH_DECAY ? u"5" : u"3");
        Start();
    }

    void Midi(uint32_t time, std::vector<uint8_t> bytes) { SendMidi(master, drums, D::PN_MIDI_IN, time, bytes); }

    D* drums = nullptr;
    ConstantSignal* signal = nullptr;
    Sink* sink = nullptr;
    std::vector<ug_vca*> vcas;
};

TEST(DrumGraph, WiredDrumsGetTheirOwnVoices) {
    DrumRig rig;
    EXPECT_EQ(rig.drums->Slot(0).voice, 1);
    EXPECT_EQ(rig.drums->Slot(1).voice, 2);
    for (int s = 2; s < D::kSlots; ++s)
        EXPECT_EQ(rig.drums->Slot(s).voice, -1) << s;
    EXPECT_EQ(rig.root.GetVoiceCount(), 3);
    EXPECT_EQ(rig.vcas[0]->GetVoiceNumber(), 1);
    EXPECT_EQ(rig.vcas[1]->GetVoiceNumber(), 2);
    EXPECT_EQ(rig.drums->GetFlags() & UGF_POLYPHONIC, 0);

    rig.Run(256);
    rig.Midi(300, {0x99, 36, 100}); // kick, through its alias
    rig.Midi(600, {0x99, 38, 100}); // snare
    rig.Midi(700, {0x99, 49, 100}); // crash: not wired
    rig.Run(1280);
    const auto& out = rig.sink->samples;
    ASSERT_GE(out.size(), 1280u);
    EXPECT_EQ(out[302], 0.0f);
    EXPECT_EQ(out[303], 0.5f); // the kick's trigger rises 3 samples after its note
    EXPECT_EQ(out[602], 0.5f);
    EXPECT_EQ(out[603], 1.0f); // kick and snare on their own voices
    EXPECT_EQ(out[1200], 1.0f);
}

} // namespace
