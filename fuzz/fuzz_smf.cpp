// Standard MIDI Files: any bytes are loaded by the "MIDI Player" on the
// module bench as the file it names and played at the fastest tempo, once
// with Loop Mode on, so that a sequence that ends starts again. The player
// must not stall the engine, and the MIDI it sends must be whole messages.
//
// Input: the MIDI file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "modules/players/ug_midi_player.h"
#include "testing/module_bench.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSetUp();
    const std::string path = WriteFuzzInputFile(data, size, ".mid");
    {
        using M = ug_midi_player;
        ModuleBench bench;
        bench.Create<M>();
        bench.SetAudio(M::PN_TEMPO, 0, 3.0f);
        bench.SetValue(M::PN_LOOP, 0, true);
        bench.SetValue(M::PN_FILE_NAME, 0, CString::FromUtf8(path));
        bench.Run(10000, 512);
        for (const auto& [time, bytes] : bench.Midi(M::PN_MIDI_OUT)) {
            FuzzCheck(time < 10000 && !bytes.empty());
            // A channel message is its status and 1 or 2 data bytes.
            if (bytes[0] >= 0x80 && bytes[0] < 0xF0)
                FuzzCheck(bytes.size() == ((bytes[0] & 0xE0) == 0xC0 ? 2u : 3u));
        }
    }
    std::remove(path.c_str());
    return 0;
}
