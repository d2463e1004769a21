// "Voice Combiner": sums the voices of a polyphonic signal into one
// monophonic signal. It is an adder that the polyphony marking does not pass,
// so its single instance collects one wire from every voice.
#pragma once

#include "engine/ug_adder2.h"
#include "catalogue/module_descriptor.h"

class ug_voice_combiner : public ug_adder2 {
public:
    static constexpr ModuleDescriptor kType{"Voice Combiner", 518, 324, MTF_STRUCTURE_VIEW, kPins};
    ug_voice_combiner() { SetFlag(UGF_MIXES_VOICES); }
    ug_base* Create() override { return new ug_voice_combiner; }
};
