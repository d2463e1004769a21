// Modules for the graph-rule tests: a unit with an audio input and output
// (out = in x gain + offset, streaming from the start) and MIDI pins, and a
// note source with a pitch output whose voices are clones of voice 0.
#pragma once

#include "catalogue/interface_object.h"
#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "engine/midi_output.h"
#include "engine/ug_adder2.h"
#include "engine/ug_base.h"
#include "engine/wb_audio_master.h"

class GraphUnit : public ug_base {
public:
    explicit GraphUnit(bool linearInput = false, float gain = 1.0f, float offset = 0.0f)
        : linear_(linearInput), gain_(gain), offset_(offset) {
        SetProcessFunction(&GraphUnit::Run);
    }
    ug_base* Create() override { return new GraphUnit(linear_, gain_, offset_); }
    void ListPins(PlugDescriptionList& list) override {
        list.push_back(new InterfaceObject(nullptr, PinValueType::SampleBlockPointer, u"In", 0, DT_AUDIO, u"0", u"",
                                           linear_ ? 0x200 : 0, u"", reinterpret_cast<USampBlock**>(&in_)));
        list.push_back(new InterfaceObject(nullptr, PinValueType::SampleBlockPointer, u"Out", 1, DT_AUDIO, u"0", u"", 0,
                                           u"", reinterpret_cast<USampBlock**>(&out_)));
        list.push_back(new InterfaceObject(&midiIn_, PinValueType::MidiIn, u"MIDI In", 0, DT_MIDI, u"", u"", 0));
        list.push_back(new InterfaceObject(&midiOut_, PinValueType::MidiOut, u"MIDI Out", 1, DT_MIDI, u"", u"", 0));
    }
    void HandleEvent(WirebloomEvent* e) override {
        if (e->eventType == UET_START)
            GetPlug(1)->TransmitState(e->timeStamp, ST_RUN);
        ug_base::HandleEvent(e);
    }
    void OnProgramChange(timestamp_t time, int32_t program) override { programs.emplace_back(time, program); }
    void Run(int offset, int count) noexcept {
        for (int i = 0; i < count; ++i)
            out_[offset + i] = (in_ ? in_[offset + i] : 0.0f) * gain_ + offset_;
    }
    float Out(int sample) const { return out_[sample]; }

    std::vector<std::pair<uint32_t, int32_t>> programs;

protected:
    bool linear_;
    float gain_;
    float offset_;
    float* in_ = nullptr;
    float* out_ = nullptr;
    uint8_t midiIn_ = 0;
    midi_output midiOut_;
};

// A note source with a pitch output (constant 0).
class PitchSource : public GraphUnit {
public:
    PitchSource() : GraphUnit(false, 0.0f, 0.0f) {
        SetFlag(UGF_NOTE_SOURCE | UGF_SORT_MARGIN | UGF_NEVER_SUSPEND | UGF_POLYPHONIC | UGF_CLONES_VOICE_ZERO);
    }
    ug_base* Create() override { return new PitchSource(); }
};

// "Float Adder2" in the process-wide catalogue (the built-in list is not
// linked into these tests).
inline void EnsureFloatAdderType() {
    if (ModuleRegistry::Instance().Find(CString(u"Float Adder2")) == nullptr)
        ModuleRegistry::Instance().RegisterModule(new Module_Info(
            "Float Adder2", 474, 32829, nullptr, []() -> ug_base* { return new ug_adder2(); }, 0x8));
}
