// "VoiceMonitor": the container puts one into each voice and wires to it the
// voice's audio outputs that leave the voice. It produces no audio: once the
// voice is released and every watched output has been static for a whole
// sub-block it deactivates the voice, and after one more silent sub-block it
// suspends it, which frees the voice for the allocator.
#pragma once

#include <cstdint>

#include "engine/static_countdown.h"
#include "engine/ug_adder2.h"
#include "engine/voice_list.h"
#include "catalogue/module_descriptor.h"

class ug_voice_monitor : public ug_adder2, public VoiceMonitorLink {
public:
    static constexpr ModuleDescriptor kType{"VoiceMonitor", 0, 32829, MTF_CARRIED_BIT3, kPins};
    // The adder's pins: the watched outputs all wire into "In".
    enum Pin { PN_OUT, PN_IN };

    ug_voice_monitor();
    ug_base* Create() override { return new ug_voice_monitor; }
    // Graph build: the clone made while a voice is built watches that voice
    // (the last one of the container's voice list).
    ug_base* Clone() override;
    int Open() override;
    // [audio]
    void RunSubBlock(int offset, int count) noexcept override;
    void HandleEvent(WirebloomEvent* event) override;

    // Graph build.
    void SetVoice(Voice* voice) override { voice_ = voice; }
    Voice* GetVoice() const { return voice_; }
    void MakePolyphonic() { SetPolyphonic(true); }
    bool IsDeactivated() const { return deactivated_; }

private:
    // While a watched output streams the monitor has nothing to decide, so
    // its voices' monitors run side by side as one batch that does nothing
    // (only the engine moves their clocks); else it runs alone and decides
    // at the end of each sub-block.
    void ChooseProcess();
    void Watch(int offset, int count) noexcept;
    static void WatchLanes(ug_base* const* lanes, int laneCount, int width, int offset, int count) noexcept;

    // Samples since a watched output last changed state; after the
    // deactivation the voice is suspended once it runs out (below zero).
    StaticCountdown silenceCountdown_;
    Voice* voice_ = nullptr;
    int32_t anyInputStreaming_ = 0; // 2 while some watched input streams
    bool deactivated_ = false;
};
