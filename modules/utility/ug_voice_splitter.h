// "VoiceSplitter": in voice k it copies its polyphonic "Input" to its k-th
// "Output", so each voice's signal comes out on an output of its own. The
// outputs are the document module's auto-duplicated "Output" plugs.
#pragma once

#include <cstdint>

#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

class ug_voice_splitter : public ug_base {
public:
    enum Pin { PN_INPUT, PN_FIRST_OUTPUT, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;

    ug_voice_splitter();
    ug_base* Create() override { return new ug_voice_splitter; }
    void ListPins(PlugDescriptionList& list) override;
    // Engine start: finds this instance's place k in its clone chain and,
    // when there is a k-th output, makes it the target.
    int Open() override;
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;

    void ProcessCopy(int offset, int count) noexcept;
    void ProcessStatic(int offset, int count) noexcept;

    int32_t Position() const { return position_; }
    int32_t TargetPin() const { return targetPin_; }

private:
    UPlug* target_ = nullptr;
    float* inputPtr_ = nullptr;
    float* targetPtr_ = nullptr;
    int32_t position_ = -1;
    int32_t targetPin_ = -2;
    int32_t outputCount_ = 0;
};

inline constexpr ModulePin ug_voice_splitter::kPins[] = {
    {PN_INPUT, Bind<&ug_voice_splitter::inputPtr_>, u"Input", kPinIn, DT_AUDIO, u"0", u"", IO_NON_LINEAR},
    {PN_FIRST_OUTPUT, kUnbound, u"Output", kPinOut, DT_AUDIO, u"", u"", IO_AUTO_DUPLICATE | IO_CONTAINER_IO},
};
WB_CHECK_PIN_TABLE(ug_voice_splitter::kPins, ug_voice_splitter::kPinCount);
inline constexpr ModuleDescriptor ug_voice_splitter::kType{"VoiceSplitter", 152, 324, MTF_STRUCTURE_VIEW, kPins};
