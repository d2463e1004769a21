// ug_vst_plugin: the DSP module of the "VST Plugin" type. It runs a hosted VST
// 2 plug-in inside the engine: the audio of its input plugs goes to the
// plug-in and the plug-in's outputs to its output plugs, MIDI from "MIDI In"
// becomes VST events at their sample offsets, the plug-in's own MIDI leaves
// on "MIDI Out", and control changes drive the plug-in parameters that have a
// controller assigned ("MIDI Automation"). "ProcessReplacing Fix" selects the
// accumulating process call, "Data Alignment Fix" hands the plug-in blocks of
// exactly 32 samples of its own.
//
// The plug-in is loaded and owned by the document module (Ctl_VST_Plugin);
// this module never loads or unloads a library. A voice copy made by Create
// has no host and makes no plug-in call.
//
// Made on the thread that builds the graph; everything else on the audio
// thread, except SendPluginMidi, GetTimeInfo and ForwardSetTime, which run on
// whatever thread the plug-in calls its host from.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/midi_output.h"
#include "engine/midi_ring_buffer.h"
#include "engine/ug_base.h"
#include "platform/vst2/vst2_interface.h"
#include "shell/vst_event_list.h"

class Ctl_VST_Plugin;
class VstPluginHost;
class parameter_vst;

// Private to this module: time, parameter 1 = controller number, parameter 2
// = controller value.
constexpr int32_t UET_VST_AUTOMATION = 15;

class ug_vst_plugin : public ug_base {
public:
    // The plug-in's re-blocked path works in blocks of this many samples.
    static constexpr int kBlock = 32;
    // The most events and sysex bytes taken from one audioMasterProcessEvents.
    static constexpr int32_t kMaxEventsFromPlugin = 4096;
    static constexpr int32_t kMaxSysexFromPlugin = 65536;

    ug_vst_plugin();
    ~ug_vst_plugin() override;

    ug_base* Create() override { return new ug_vst_plugin(); }
    void ListPins(PlugDescriptionList& list) override;
    int Open() override;
    int Close() override;
    void RunSubBlock(int offset, int count) override;
    void HandleEvent(WirebloomEvent* event) override;
    void OnUiNotify(int32_t code, int32_t value) override;
    void OnPlugStateChange(timestamp_t time, connector* firstConnector, state_type state) override;

    // Graph-building thread: the document module's plug-in and parameters.
    void SetHost(VstPluginHost* host, Ctl_VST_Plugin* owner)
    {
        host_ = host;
        owner_ = owner;
    }
    VstPluginHost* GetHost() const { return host_; }

    // The plug-in's host calls (see the file comment for the threads).
    void SendPluginMidi(const VstEvents* events);
    VstTimeInfo* GetTimeInfo(int32_t filter);
    int32_t ForwardSetTime(void* time);

    // Audio thread: the plug-in parameters controller k drives.
    const std::vector<parameter_vst*>& AutomationList(int k) const { return automation_[static_cast<size_t>(k)]; }
    void BuildAutomationMap();

private:
    void StartPlugin();
    void ChooseProcessPath();
    void BuildVstEvents(timestamp_t start, int count);
    bool PassesChannel(uint8_t status) const;
    // The plug-in's processing call, guarded: a plug-in that throws is
    // stopped and the module falls silent.
    void CallPlugin(bool replacing, int count);
    void AfterPluginCall();
    void ProcessDirectReplacing(int offset, int count);
    void ProcessDirectAccumulating(int offset, int count);
    void ProcessReblockedReplacing(int offset, int count);
    void ProcessReblockedAccumulating(int offset, int count);
    void ProcessDirect(int offset, int count, bool replacing);
    void ProcessReblocked(int offset, int count, bool replacing);
    // Without a plug-in (a voice copy, or after a fault): silent outputs.
    void ProcessSilence(int offset, int count);
    void ApplyAutomation(int controller, int value);

    bool midiAutomation_ = false;
    int dataAlignmentPlug_ = -1;
    bool replacingFix_ = false;
    VstEventList vstEvents_;
    MidiRingBuffer ring_;
    VstPluginHost* host_ = nullptr;
    Ctl_VST_Plugin* owner_ = nullptr;
    uint8_t midiIn_ = 0;
    midi_output midiOut_;
    int16_t channel_ = -1;
    std::vector<float*> pluginInputs_;
    std::vector<float*> pluginOutputs_;
    bool dataAlignment_ = false;
    int replacingFixPlug_ = -1;
    std::vector<std::array<float, 2 * kBlock>> inputBlocks_;
    std::vector<std::array<float, 2 * kBlock>> outputBlocks_;
    int inputFill_ = 0;
    int outputPosition_ = 0;
    uint16_t rpn_ = 0xFFFF;
    uint16_t nrpn_ = 0xFFFF;
    std::array<std::vector<parameter_vst*>, 128> automation_;
    std::vector<float*> graphOutputs_;
    std::vector<float*> graphInputs_;
    int inputCount_ = 0;
    int outputCount_ = 0;
    bool controlsOnPanel_ = false;
    std::array<uint8_t, 64> joining_{};
    // True while the plug-in's processing call runs (its MIDI and time
    // requests are served only then).
    std::atomic<bool> inPluginCall_{false};
    bool faultReported_ = false;
};
