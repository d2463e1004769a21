#include "modules/utility/ug_random.h"

#include "catalogue/interface_object.h"
#include "modules/sound/sound_pins.h"
#include "engine/wb_audio_master.h"

ug_random::ug_random() { output_.Init(RampOutput::kLinear, 4); }

void ug_random::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_random::Open() {
    const int result = ug_base::Open();
    // Until the first draw the process function stays the empty one: a
    // trigger false from the start leaves "Output" at 0 V.
    output_.AttachPlug(GetPlug(PN_OUTPUT));
    return result;
}

void ug_random::Resume() {
    ug_base::Resume();
    output_.RestartStaticCountdown();
}

void ug_random::OnPlugStateChange(timestamp_t, connector*, state_type) {
    if (!trigger_)
        return;
    const int r = AudioMaster()->RandomState().Next();
    output_.SetTarget(GetClock(), static_cast<float>(r) * 3.0518509e-05f, 1);
    SetProcessFunction(&ug_random::Process);
}

void ug_random::Process(int offset, int count) noexcept {
    bool maySleep = true;
    output_.Process(offset, count, maySleep);
    if (maySleep)
        SetProcessFunction(&ug_base::SleepWhenIdle);
}
