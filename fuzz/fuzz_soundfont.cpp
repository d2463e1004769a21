// SoundFont 2 banks: any bytes are read as a bank over a memory file, as a
// panel reads a bank the project embeds. A bank that loads has its first
// presets selected on MIDI channel 1 and played by the "Soundfont
// Oscillator" on the module bench, at keys across the keyboard, at the
// recorded speed and far above it, with the gate held and then released,
// so that every zone, loop and stereo pair the bytes describe is walked.
// Every output sample must be finite.
//
// Input: the bank file.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "modules/players/ug_osc_sf.h"
#include "platform/classlib/cfile.h"
#include "testing/module_bench.h"

namespace {

// The pitch voltage of a key (5 V is key 69), in the engine's scale.
float PitchOfKey(int key) { return 0.5f + static_cast<float>(key - 69) / 120.0f; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSetUp();
    CMemFile file(const_cast<uint8_t*>(data), static_cast<UINT>(size));
    auto* bank = new SoundFontData;
    bank->AddRef();
    if (bank->Load(&file) != 0) {
        bank->Release();
        return 0;
    }
    // The panel hands the bank it read to the oscillator when it opens.
    SoundFontPanelState panel;
    bank->AddRef();
    panel.HandOverAtStart(bank);
    {
        ModuleBench bench;
        auto& osc = bench.Create<ug_osc_sf>();
        osc.SetPanel(&panel);
        constexpr int kNote = 96;
        uint32_t t = 0;
        const int presets = bank->PresetCount() - 1;
        for (int p = 0; p < presets && p < 16; ++p) {
            const sfPresetHeader* preset = bank->PresetHeader(p);
            bank->SetBank(0, preset->bank);
            bank->SetProgram(0, preset->preset);
            for (int key : {0, 36, 60, 69, 100, 127}) {
                for (float shift : {0.0f, 0.9f}) {
                    bench.SetAudio(ug_osc_sf::PN_PITCH, t, PitchOfKey(key) + shift);
                    bench.SetAudio(ug_osc_sf::PN_GATE, t, 1.0f);
                    bench.SetAudio(ug_osc_sf::PN_GATE, t + kNote / 2, 0.0f);
                    t += kNote;
                }
            }
        }
        bench.Run(static_cast<int>(t) + kNote);
        for (int pin : {ug_osc_sf::PN_LEFT, ug_osc_sf::PN_RIGHT}) {
            for (float v : bench.Audio(pin))
                FuzzCheck(std::isfinite(v));
        }
    }
    bank->Release();
    return 0;
}
