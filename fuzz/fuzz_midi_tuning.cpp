// MIDI Tuning Standard messages through a real run-time graph: each message
// (bulk dumps and single-note changes of any length and content) reaches the
// demo synth plug-in (see NewDemoEffect) as a host's SysEx event, and the
// note source hands it to the root patch's run-time container, whose voices
// take their pitch from its tuning table. After the messages each key's
// tuning is a finite value, and notes played on the new tuning give finite
// output.
//
// Input: messages separated by 0xF7 (each one's end), one per block of 64
// frames.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/ccontainer.h"
#include "engine/ug_container.h"
#include "fuzz/fuzz_support.h"
#include "platform/vst2/audio_effect.h"
#include "shell/wb_vst.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSetUp();
    constexpr int32_t kBlock = 64;
    AEffect* effect = NewDemoEffect(kBlock);
    Check(effect != nullptr);
    auto* vst = static_cast<WbVst*>(AudioEffect::FromRecord(effect));
    CContainer* root = vst ? vst->GetRootContainer() : nullptr;
    auto* runtime = root ? dynamic_cast<ug_container*>(root->GetDspObject()) : nullptr;
    Check(runtime != nullptr);

    const std::span<const uint8_t> bytes(data, size);
    size_t start = 0;
    int messages = 0;
    for (size_t i = 0; i <= size && messages < 256; ++i) {
        if (i == size || bytes[i] == 0xF7) {
            const size_t end = i < size ? i + 1 : i;
            if (end > start) {
                const auto message = bytes.subspan(start, end - start);
                Check(RunHostBlock(effect, {{messages % kBlock, std::vector<uint8_t>(message.begin(), message.end())}},
                                   kBlock, true));
                ++messages;
            }
            start = end;
        }
    }
    for (int key = 0; key < hasMidiTuning::kKeyCount; ++key)
        Check(std::isfinite(runtime->GetTuning(key)));
    // Notes across the keyboard on the new tuning.
    std::vector<FuzzHostEvent> notes;
    for (int key = 0; key < 128; key += 9)
        notes.push_back({key % kBlock, {0x90, static_cast<uint8_t>(key), 100}});
    Check(RunHostBlock(effect, notes, kBlock, true));
    Check(RunHostBlock(effect, {}, kBlock, true));
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    return 0;
}
