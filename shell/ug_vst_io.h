// "VST Input" and "VST Output": the host's audio and MIDI enter the module
// graph through ug_vst_in and leave it through ug_vst_out, which also paces
// the servicing of the queues between the GUI and audio threads.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/midi_output.h"
#include "engine/midi_ring_buffer.h"
#include "engine/ug_base.h"
#include "engine/ug_midi_device.h"
#include "catalogue/module_descriptor.h"

class WbVst;

class ug_vst_in : public ug_base {
public:
    enum Pin { PN_MIDI_OUT, PN_AUDIO, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;
    ug_vst_in() = default;
    ug_base* Create() override { return new ug_vst_in(); }
    // Pin 0 "MIDI Out", pin 1 "Audio" (auto-duplicating: one plug per host channel).
    void ListPins(PlugDescriptionList& list) override;
    // [gui] At engine start: registers with the effect.
    int Open() override;
    int Close() override;

    // [audio] The host's channel pointers for the coming call.
    void SetHostBuffers(float* const* inputs);
    // [audio] The MIDI output the effect drives with the host's events.
    const midi_output& MidiOut() const { return midiOut_; }
    int32_t AudioPlugCount() const { return GetPlugCount() > 0 ? GetPlugCount() - 1 : 0; }

    void Copy(int offset, int count) noexcept;

private:
    midi_output midiOut_;
    std::vector<const float*> host_; // one per audio plug
    WbVst* effect_ = nullptr;
};

inline constexpr ModulePin ug_vst_in::kPins[] = {
    {PN_MIDI_OUT, Bind<&ug_vst_in::midiOut_>, u"MIDI Out", kPinOut, DT_MIDI, u"0"},
    {PN_AUDIO, kUnbound, u"Audio", kPinOut, DT_AUDIO, u"", u"", IO_AUTO_DUPLICATE},
};
WB_CHECK_PIN_TABLE(ug_vst_in::kPins, ug_vst_in::kPinCount);
inline constexpr ModuleDescriptor ug_vst_in::kType{"VST Input", 494, 32829, MTF_CARRIED_BIT3, kPins};

class ug_vst_out : public ug_midi_device {
public:
    enum Pin { PN_MIDI_IN, PN_AUDIO, kPinCount };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;
    static constexpr int32_t kMidiRingSize = 1024;

    ug_vst_out();
    ug_base* Create() override { return new ug_vst_out(); }
    // Pin 0 "MIDI In", pin 1 "Audio" (auto-duplicating, linear input).
    void ListPins(PlugDescriptionList& list) override;
    int Open() override;
    int Close() override;
    // [audio] UET_SERVICE_QUEUES and outgoing MIDI; the rest as a MIDI device.
    void HandleEvent(WirebloomEvent* event) override;

    // [audio] The host's output pointers for the coming call.
    void SetHostBuffers(float* const* outputs);
    // [audio] The outgoing MIDI, read by the effect after each block.
    MidiRingBuffer& MidiRing() { return ring_; }
    int32_t AudioPlugCount() const { return GetPlugCount() > 0 ? GetPlugCount() - 1 : 0; }
    // Samples between two services of the queues.
    int32_t QueueServicePeriod() const { return period_; }
    // S x floor(R / (100 S)), at least one sub-block of S samples.
    static int32_t ServicePeriod(int32_t subBlockSize, int32_t sampleRate);

    // Copies into the host outputs, or adds to them when the effect's current
    // processing call is the accumulating one. A sample that is not finite
    // goes out as 0; the first one after Open is reported in a message box.
    void Output(int offset, int count) noexcept;

    static constexpr const char16_t* kNonFiniteOutputText =
        u"The patch produced audio that is not a number or infinite; the host receives 0 in its place.";

private:
    void ScheduleQueueService();
    void PostQueueService(timestamp_t time);
    void ReportNonFinite();

    MidiRingBuffer ring_{kMidiRingSize};
    std::vector<float*> host_; // one per audio plug
    WbVst* effect_ = nullptr;
    int32_t period_ = 0;
    // [audio] After Open.
    CString nonFiniteText_;
    bool nonFiniteReported_ = false;
};

inline constexpr ModulePin ug_vst_out::kPins[] = {
    {PN_MIDI_IN, Bind<&ug_vst_out::midiIn>, u"MIDI In", kPinIn, DT_MIDI, u"0"},
    {PN_AUDIO, kUnbound, u"Audio", kPinIn, DT_AUDIO, u"", u"", IO_AUTO_DUPLICATE | IO_CONTAINER_IO | IO_LINEAR_INPUT},
};
WB_CHECK_PIN_TABLE(ug_vst_out::kPins, ug_vst_out::kPinCount);
inline constexpr ModuleDescriptor ug_vst_out::kType{"VST Output", 495, 32829, MTF_CARRIED_BIT3, kPins};
