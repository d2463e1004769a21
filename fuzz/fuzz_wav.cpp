// WAV files: any bytes are opened by the "Wave Player" on the module bench as
// the file it names, and played from gate rises at the recorded speed, at
// other speeds and with a streaming pitch, with the gate held (so that a
// sampler loop repeats) and released. The sanitizers watch every read; the
// outputs must cover the whole run. (A float file's own non-finite samples
// pass through as stored, so finiteness is not asked here.)
//
// Input: the WAV file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "modules/players/ug_wave_in.h"
#include "testing/module_bench.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSetUp();
    const std::string path = WriteFuzzInputFile(data, size, ".wav");
    {
        using W = ug_wave_player;
        ModuleBench bench;
        bench.Create<W>();
        bench.SetValue(W::PN_FILE_NAME, 0, CString::FromUtf8(path));
        bench.SetAudio(W::PN_GATE, 0, 0.0f);
        bench.SetAudio(W::PN_GATE, 10, 1.0f);
        bench.SetAudio(W::PN_PITCH, 2000, 0.63f);
        bench.SetAudio(W::PN_GATE, 5000, 0.0f);
        bench.SetAudio(W::PN_GATE, 5100, 1.0f);
        bench.SetAudioStream(W::PN_PITCH, 5100,
                             [](uint32_t t) { return 0.3f + static_cast<float>(t % 700) / 1000.0f; });
        bench.Run(14000, 500);
        for (int pin : {W::PN_LEFT_OUT, W::PN_RIGHT_OUT})
            FuzzCheck(bench.Audio(pin).size() == 14000);
    }
    std::remove(path.c_str());
    return 0;
}
