// "Control Plugs": carries values from the signal graph to a panel. Every
// audio input from plug 1 on is averaged; about ten times a second the
// averages that moved are flagged and the GUI side is asked to refresh. Text
// inputs go to the GUI side at once as "updt" messages. With every audio
// input static it finishes one more update period and sleeps. The plugs are
// the document module's dynamic plugs.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/ug_base.h"
#include "catalogue/module_descriptor.h"

class ug_control_plugs : public ug_base {
public:
    enum Pin { PN_SPARE, kPinCount };
    // Not made into a plug (IO_CONTAINER_IO): the real plugs come from the
    // document.
    static const ModulePin kPins[];
    static const ModuleDescriptor kType;
    static constexpr int16_t kUpdatesPerSecond = 10;

    ug_control_plugs() = default;
    ~ug_control_plugs() override;
    ug_base* Create() override { return new ug_control_plugs; }
    // [audio]
    void OnPlugStateChange(timestamp_t time, connector* c, state_type state) override;
    void ListPins(PlugDescriptionList& list) override;
    // Engine start.
    int Open() override;
    // Engine build: the dynamic plugs have no members; they get storage here.
    void OnPlugsCreated() override;

    // [audio]
    void ProcessAveraging(int offset, int count) noexcept;
    void Update();

    // [gui] After "refr": the last value reported for a plug, 0 when
    // the plug is not averaged.
    float GetReportedValue(int plugIndex) const;
    int32_t UpdatePeriod() const { return updatePeriod_; }

private:
    // Written by the audio thread; `reported` is read by the GUI thread.
    struct Average {
        float* samples = nullptr;
        float average = 0.0f;
        std::atomic<float> reported{0.0f};
        bool changed = false;
        int32_t plugIndex = 0;
    };
    void SendText(UPlug* plug);

    int16_t updatesPerSecond_ = kUpdatesPerSecond;
    int32_t updatePeriod_ = 4410;
    bool allStatic_ = false;
    bool stop_ = false;
    bool updatePending_ = false;
    std::vector<Average> averages_;
    float* unusedOut_ = nullptr;
};

inline constexpr ModulePin ug_control_plugs::kPins[] = {
    {PN_SPARE, Bind<&ug_control_plugs::unusedOut_>, u"", kPinOut, DT_AUDIO, u"", u"",
     IO_AUTO_RENAME | IO_CONTAINER_IO | IO_PRIVATE},
};
WB_CHECK_PIN_TABLE(ug_control_plugs::kPins, ug_control_plugs::kPinCount);
inline constexpr ModuleDescriptor ug_control_plugs::kType{"Control Plugs", 521, 32829, MTF_STRUCTURE_VIEW, kPins};
