/*
 * Turns channel pressure, pitch bend and four chosen controllers into ramped outputs. OnMidi
 * scales a message and passes it to MoveOutput, which sets the ramp's target and installs
 * ProcessOutputs again; that runs until the outputs allow the module to sleep. The output index
 * follows the pin order from PN_AFTERTOUCH: 0 pressure, 1 bend, 2 to 5 controllers.
 */
#include "modules/midi/ug_midi_controllers.h"

#include "engine/wb_audio_master.h"

void ug_midi_controllers::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_midi_controllers::Open() {
    const int result = ug_midi_device::Open();
    const int32_t length = RampLength(GetSampleRate());
    for (int n = 0; n < kOutputs; ++n) {
        RampOutput& out = outputs_[static_cast<size_t>(n)];
        out.Init(RampOutput::kLinear, length);
        out.AttachPlug(GetPlug(PN_AFTERTOUCH + n));
    }
    for (MidiValue14& v : value_)
        v.value = 0;
    SetProcessFunction(&ug_midi_controllers::ProcessOutputs);
    return result;
}

void ug_midi_controllers::Resume() {
    ug_midi_device::Resume();
    for (RampOutput& out : outputs_)
        out.RestartStaticCountdown();
}

void ug_midi_controllers::OnMidi(int32_t size, const uint8_t* bytes) {
    if (size < 2)
        return;
    const int kind = bytes[0] & 0xF0;
    const int d1 = bytes[1];
    switch (kind) {
    case 0xB0: {
        if (size < 3)
            return;
        const int d2 = bytes[2];
        // The loop runs on after a match, since two outputs may share a controller, or one may
        // take as MSB what another takes as LSB.
        for (int n = 0; n < kControllers; ++n) {
            const int type = type_[static_cast<size_t>(n)];
            MidiValue14& v = value_[static_cast<size_t>(n)];
            bool matched = false;
            if (d1 == type) {
                v.SetMsb(d2);
                matched = true;
            }
            // Controllers 0 to 31 have their LSB partner 32 higher: type 1 also listens to 33.
            if (type >= 0 && type <= 31 && d1 == type + 32) {
                v.SetLsb(d2);
                matched = true;
            }
            // 16256 is 127 x 128, so a full MSB with a zero LSB gives 1.0.
            if (matched)
                MoveOutput(2 + n, static_cast<float>(static_cast<int16_t>(v.value)) / 16256.0f);
        }
        break;
    }
    case 0xD0: MoveOutput(0, static_cast<float>(d1) / 127.0f); break;
    case 0xE0:
        if (size < 3)
            return;
        // The centre, MSB 64 and LSB 0, gives 0; the range runs from -1 to 8191/8192.
        MoveOutput(1, static_cast<float>(bytes[2] * 128 + d1 - 8192) / 8192.0f);
        break;
    default: break;
    }
}

void ug_midi_controllers::MoveOutput(int output, float value) {
    SetProcessFunction(&ug_midi_controllers::ProcessOutputs);
    RampOutput& out = outputs_[static_cast<size_t>(output)];
    out.SetTargetDefaultLength(GetClock(), value);
    out.HoldConstant();
}

void ug_midi_controllers::ProcessOutputs(int offset, int count) noexcept {
    bool maySleep = true;
    for (int n = kOutputs - 1; n >= 0; --n)
        outputs_[static_cast<size_t>(n)].Process(offset, count, maySleep);
    if (maySleep)
        SetProcessFunction(&ug_base::SleepWhenIdle);
}
