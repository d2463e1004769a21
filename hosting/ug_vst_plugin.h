// ug_vst_plugin: the DSP module of the "VST Plugin" type. It runs a hosted VST
// 2 plug-in inside the engine: the audio of its input plugs goes to the
// plug-in and the plug-in's outputs to its output plugs, MIDI from "MIDI In"
// becomes VST events at their sample offsets, the plug-in's own MIDI leaves
// on "MIDI Out", and control changes drive the plug-in parameters that have a
// controller assigned ("MIDI Automation"). "ProcessReplacing Fix" selects the
// accumulating process call, "Data Alignment Fix" hands the plug-in blocks of
// exactly 32 samples: the module's output (audio and the plug-in's MIDI) is
// then that of the direct path delayed by one such block, whatever lengths
// the engine's runs have (GetLatency).
//
// The plug-in always works on buffers of its own, one per channel, each at
// least the host block long, 16-byte aligned and silent past the samples of
// the call (some plug-ins read or write a whole block past the pointers
// whatever the count); the graph's samples are copied in and out. Output
// that is not finite is replaced by silence; when the next call's is not
// finite either, the plug-in is stopped and the user told once.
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
#include <memory>
#include <vector>

#include "engine/midi_output.h"
#include "engine/midi_ring_buffer.h"
#include "engine/ug_base.h"
#include "engine/uplug.h"
#include "platform/vst2/vst2_interface.h"
#include "platform/vst2/vst_event_list.h"
#include "catalogue/module_descriptor.h"

class Ctl_VST_Plugin;
class VstPluginHost;
class parameter_vst;

// Private to this module: time, parameter 1 = controller number, parameter 2
// = controller value.
constexpr int32_t UET_VST_AUTOMATION = 15;

class ug_vst_plugin : public ug_base {
public:
    enum Pin {
        PN_MIDI_IN,
        PN_CHANNEL,
        PN_MIDI_OUT,
        PN_SIGNAL_IN,
        PN_SIGNAL_OUT,
        PN_PROCESSREPLACING_FIX,
        PN_DATA_ALIGNMENT_FIX,
        PN_MIDI_AUTOMATION,
        PN_CONTROLS_ON_PANEL,
        kPinCount
    };
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;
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
    void RunSubBlock(int offset, int count) noexcept override;
    void HandleEvent(WirebloomEvent* event) override;
    void OnUiNotify(int32_t code, int32_t value) override;
    void OnPlugStateChange(timestamp_t time, connector* firstConnector, state_type state) override;

    // [gui] While the graph is built: the document module's plug-in and parameters.
    void SetHost(VstPluginHost* host, Ctl_VST_Plugin* owner) {
        host_ = host;
        owner_ = owner;
    }
    VstPluginHost* GetHost() const { return host_; }

    // [any] The plug-in's host calls (see the file comment).
    void SendPluginMidi(const VstEvents* events);
    VstTimeInfo* GetTimeInfo(int32_t filter);
    int32_t ForwardSetTime(void* time);

    // One block on the re-blocked path, else none (the path chosen at Open;
    // a later change of the fix pins is heard at once and reported at the
    // next engine start).
    int32_t GetLatency() const override { return reblocked_ ? kBlock : 0; }

    // Calls whose output was not finite (and became silence) since Open.
    int32_t GetNonFiniteCallCount() const { return nonFiniteTotal_; }

    // [audio] The plug-in parameters controller k drives.
    const std::vector<parameter_vst*>& AutomationList(int k) const { return automation_[static_cast<size_t>(k)]; }
    void BuildAutomationMap();

private:
    // The largest block the plug-in is told to expect (effSetBlockSize).
    int AnnouncedBlockSize() const;
    // The plug-in's own buffers, sized when the module opens.
    void MakeOwnBuffers();
    void StartPlugin();
    void ChooseProcessPath();
    void BuildVstEvents(timestamp_t start, int count);
    bool PassesChannel(uint8_t status) const;
    // The plug-in's processing call on its own buffers, guarded: a plug-in
    // that throws, or puts out non-finite values twice in a row, is stopped
    // and the module falls silent. Its output is in pluginOutputs_ after.
    void CallPlugin(bool replacing, int count);
    // Silences non-finite output of the last call; false when it was not finite.
    bool KeepFiniteOutput(int count);
    void AfterPluginCall();
    // Once per module: the prepared message through the DSP-to-GUI queue.
    void ReportOnce(bool& reported, const CString& text);
    void ProcessDirectReplacing(int offset, int count) noexcept;
    void ProcessDirectAccumulating(int offset, int count) noexcept;
    void ProcessReblockedReplacing(int offset, int count) noexcept;
    void ProcessReblockedAccumulating(int offset, int count) noexcept;
    void ProcessDirect(int offset, int count, bool replacing);
    void ProcessReblocked(int offset, int count, bool replacing);
    // Without a plug-in (a voice copy, or after a fault): silent outputs.
    void ProcessSilence(int offset, int count) noexcept;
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
    // The plug-in's own buffers (pluginInputs_ and pluginOutputs_ point
    // at them), bufferLength_ samples each.
    std::vector<std::unique_ptr<USampBlock>> ownInputs_;
    std::vector<std::unique_ptr<USampBlock>> ownOutputs_;
    int bufferLength_ = 0;
    // The re-blocked path: the last call's output per channel, played while
    // the next block's input fills (inputFill_ samples so far).
    std::vector<std::array<float, kBlock>> outputBlocks_;
    int inputFill_ = 0;
    bool reblocked_ = false;
    // The module time of the current plug-in call's first output sample.
    timestamp_t pluginCallTime_ = 0;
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
    // Consecutive calls whose output was not finite.
    int nonFiniteCalls_ = 0;
    int32_t nonFiniteTotal_ = 0;
    // Messages made when the module opens (the audio thread allocates
    // nothing), each shown at most once.
    CString faultText_;
    CString nonFiniteText_;
    CString midiOverflowText_;
    bool faultReported_ = false;
    bool midiOverflowReported_ = false;
};

inline constexpr ModulePin ug_vst_plugin::kPins[] = {
    {PN_MIDI_IN, Bind<&ug_vst_plugin::midiIn_>, u"MIDI In", kPinIn, DT_MIDI, u"", u"", 0, u"MIDI Input Plug"},
    {PN_CHANNEL, Bind<&ug_vst_plugin::channel_>, u"Channel", kPinIn, DT_ENUM, u"-1", kMidiChannelList,
     IO_NON_LINEAR | IO_IGNORE_PROGRAM_CHANGE, u"MIDI Channel"},
    {PN_MIDI_OUT, Bind<&ug_vst_plugin::midiOut_>, u"MIDI Out", kPinOut, DT_MIDI, u"", u"", 0, u"MIDI Output Plug"},
    {PN_SIGNAL_IN, kUnbound, u"Signal in", kPinIn, DT_AUDIO, u"0", u"", IO_NON_LINEAR | IO_CONTAINER_IO},
    {PN_SIGNAL_OUT, kUnbound, u"Signal Out", kPinOut, DT_AUDIO, u"", u"", IO_CONTAINER_IO},
    {PN_PROCESSREPLACING_FIX, Bind<&ug_vst_plugin::replacingFix_>, u"ProcessReplacing Fix", kPinIn, DT_BOOL, u"0", u"",
     IO_MINIMISED, u"Some Plugins malfunction in 'ProcessReplacing' mode. This works around the 'bug'"},
    {PN_DATA_ALIGNMENT_FIX, Bind<&ug_vst_plugin::dataAlignment_>, u"Data Alignment Fix", kPinIn, DT_BOOL, u"0", u"",
     IO_MINIMISED,
     u"Some Plugins expect audio aligned in memory. This fixes the problem (with some performance overhead)"},
    {PN_MIDI_AUTOMATION, Bind<&ug_vst_plugin::midiAutomation_>, u"MIDI Automation", kPinIn, DT_BOOL, u"0", u"",
     IO_MINIMISED, u"Enables Automation of incoming MIDI to plugin's paramters"},
    {PN_CONTROLS_ON_PANEL, Bind<&ug_vst_plugin::controlsOnPanel_>, u"Controls On Panel", kPinIn, DT_BOOL, u"0", u"",
     IO_MINIMISED},
};
WB_CHECK_PIN_TABLE(ug_vst_plugin::kPins, ug_vst_plugin::kPinCount);
inline constexpr ModuleDescriptor ug_vst_plugin::kType{"VST Plugin", 440, 32829,
                                                       MTF_CARRIED_BIT3 | MTF_PANEL_VIEW | MTF_STRUCTURE_VIEW, kPins};
