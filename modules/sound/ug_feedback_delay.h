// "Feedback Delay": lets a patch hold a feedback path by delaying its signal
// by one sub-block. The input half (ug_feedback_delay) sits at the end of the
// loop and receives "Audio In"; the output half (ug_feedback_delay_out) has no
// real inputs, runs early and provides "Audio Out" and "Delay Time Out". The
// halves are not wired to each other but know each other as partners.
#pragma once

#include <cstdint>

#include "engine/ug_base.h"
#include "engine/ug_midi_device.h"
#include "catalogue/module_descriptor.h"

class DocumentTwin;
class ug_feedback_delay_out;

// Event the input half posts to the output half one sub-block after a
// stream-state change of "Audio In"; its first parameter is the state_type.
inline constexpr int32_t kFeedbackDelayStateEvent = 19;

class ug_feedback_delay : public ug_midi_device {
public:
    enum Pin { PN_IN, PN_OUT, PN_DELAY_TIME_OUT, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;

    ug_feedback_delay() = default;
    ug_base* Create() override { return new ug_feedback_delay; }
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    void ListPins(PlugDescriptionList& list) override;
    // Engine start.
    int Open() override;
    // Engine build: links the output plugs to the partner's once both exist.
    void OnPlugsCreated() override;

    // [audio] The partner's "Audio Out" = this "Audio In".
    void ProcessCopy(int offset, int count) noexcept;
    void ProcessCopyAndCount(int offset, int count) noexcept;

    // Set-up (the document module): the two halves know each other.
    static void MakePartners(ug_feedback_delay* input, ug_feedback_delay_out* output);
    // The wires leaving this half's "Audio Out" and "Delay Time Out" start at
    // the partner's plugs of the same names: each of these plugs is linked
    // and redirected to its counterpart, which the graph's wiring follows.
    void LinkPartnerPlugs();
    ug_feedback_delay_out* Partner() const { return partner_; }

    // Engine build: polyphony and voice numbers reach the partner as if the
    // two halves were wired, so both halves are cloned per voice together.
    ug_base* PolyphonyPartner() const override;
    // Engine build: this clone and the partner's clone in the same voice
    // become partners.
    void OnClonedIntoVoice(const CUGLookupList& lookup) override;

private:
    ug_feedback_delay_out* partner_ = nullptr;
    float* inPtr_ = nullptr;
    float* outUnused_ = nullptr;
    float* delayTimeUnused_ = nullptr;
};

inline constexpr ModulePin ug_feedback_delay::kPins[] = {
    {PN_IN, Bind<&ug_feedback_delay::inPtr_>, u"Audio In", kPinIn, DT_AUDIO, u"0", u"", IO_LINEAR_INPUT},
    {PN_OUT, Bind<&ug_feedback_delay::outUnused_>, u"Audio Out", kPinOut, DT_AUDIO, u"5"},
    {PN_DELAY_TIME_OUT, Bind<&ug_feedback_delay::delayTimeUnused_>, u"Delay Time Out", kPinOut, DT_AUDIO, u"5", u"", 0,
     u"The delay in milliseconds that this module adds to the signal (OUTPUT ONLY)."},
};
WB_CHECK_PIN_TABLE(ug_feedback_delay::kPins, ug_feedback_delay::kPinCount);
inline constexpr ModuleDescriptor ug_feedback_delay::kType{"Feedback Delay", 524, 324, MTF_STRUCTURE_VIEW, kPins};

class ug_feedback_delay_out : public ug_base {
public:
    enum Pin { PN_ALIGN, PN_OUT, PN_DELAY_TIME_OUT, kPinCount };
    // No type of its own: the input half's pin indices, for the plugs this
    // half serves. "Audio In"'s row keeps the indices aligned.
    static const ModulePin kPins[];

    ug_feedback_delay_out() = default;
    ug_base* Create() override { return new ug_feedback_delay_out; }
    // [audio] The partner's state events.
    void HandleEvent(WirebloomEvent* event) override;
    void ListPins(PlugDescriptionList& list) override;
    // Engine start.
    int Open() override;
    // Engine build, under a master: plug storage, and the partner's plugs
    // linked and redirected to these.
    void OnPlugsCreated() override;

    // [audio] Writes the constant delay time.
    void ProcessDelayTime(int offset, int count) noexcept;

    float* AudioOut() const { return outPtr_; }
    ug_feedback_delay* Partner() const { return partner_; }

    // Engine build: as the input half's.
    ug_base* PolyphonyPartner() const override;
    void OnClonedIntoVoice(const CUGLookupList& lookup) override;

private:
    friend class ug_feedback_delay;
    ug_feedback_delay* partner_ = nullptr;
    int16_t align_ = 0;
    float* outPtr_ = nullptr;
    float* delayTimePtr_ = nullptr;
};

inline constexpr ModulePin ug_feedback_delay_out::kPins[] = {
    {PN_ALIGN, Bind<&ug_feedback_delay_out::align_>, u"", kPinIn, DT_ENUM, u"0"},
    {PN_OUT, Bind<&ug_feedback_delay_out::outPtr_>, u"Audio Out", kPinOut, DT_AUDIO, u"5"},
    {PN_DELAY_TIME_OUT, Bind<&ug_feedback_delay_out::delayTimePtr_>, u"Delay Time Out", kPinOut, DT_AUDIO, u"5"},
};
WB_CHECK_PIN_TABLE(ug_feedback_delay_out::kPins, ug_feedback_delay_out::kPinCount);

// The document module's factory of the output half (CFeedbackDelay): makes
// the output half under the input half's engine, with its plugs and their
// storage built from the document module's plugs (and a link back to it;
// without a document, from its own pin list), makes the halves partners, and links and redirects the input
// half's "Audio Out" and "Delay Time Out" to the output half's plugs, from
// which the wires leaving the module start. The document module adds it to
// the input half's container. [gui] Engine build.
ug_base* MakeFeedbackDelayOutput(ug_base* inputHalf, DocumentTwin* document);
