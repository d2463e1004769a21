/*
 * Keeps a running average of each audio input and publishes it for display at a fixed rate.
 * ProcessAveraging updates the averages, and Update, an event that reposts itself, copies
 * noticeable changes into atomics that GetReportedValue reads. A plug state change restarts both;
 * once no audio input is running, Update winds down and puts the module to sleep.
 */
#include "modules/sound/ug_control_plugs.h"

#include <cmath>

#include "types/conversions.h"
#include "engine/my_msg_que_stream.h"
#include "engine/wb_audio_master.h"
#include "modules/sound/sound_pins.h"

ug_control_plugs::~ug_control_plugs() { averages_.clear(); }

void ug_control_plugs::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

void ug_control_plugs::OnPlugsCreated() { AllocatePlugStorage(); }

int ug_control_plugs::Open() {
    updatesPerSecond_ = kUpdatesPerSecond;
    updatePeriod_ = static_cast<int32_t>(GetSampleRate()) / kUpdatesPerSecond;
    ug_base::Open();
    SetProcessFunction(&ug_control_plugs::ProcessAveraging);
    int count = 0;
    for (int i = 1; i < GetPlugCount(); ++i) {
        const UPlug* p = GetPlug(i);
        count += p->GetDirection() == 0 && p->GetDatatype() == DT_AUDIO;
    }
    // Sized once here: the entries hold atomics and never move afterwards.
    averages_ = std::vector<Average>(static_cast<size_t>(count));
    // This pass must use the same test as the counting pass, or k would run past the end of
    // averages_.
    size_t k = 0;
    for (int i = 1; i < GetPlugCount(); ++i) {
        UPlug* p = GetPlug(i);
        if (p->GetDirection() != 0 || p->GetDatatype() != DT_AUDIO)
            continue;
        Average& a = averages_[k++];
        a.samples = p->GetSamplePtr();
        a.plugIndex = i;
    }
    PostFunctionEvent(0, static_cast<ug_func>(&ug_control_plugs::Update));
    // Marks the chain of updates as running, so that OnPlugStateChange does not start a second
    // one.
    updatePending_ = true;
    return 0;
}

void ug_control_plugs::ProcessAveraging(int offset, int count) noexcept {
    // A leaky average over roughly 1000 samples: with a steady input of 1 and blocks of 100, it
    // goes from 0 to 0.1, then 0.19. A count above 1000 would make the old average's weight
    // negative.
    const float keep = static_cast<float>(1000 - count);
    for (Average& a : averages_) {
        const float* x = a.samples + offset;
        float sum = 0.0f;
        for (int i = 0; i < count; ++i)
            sum += x[i];
        a.average = (keep * a.average + sum) * 0.001f;
    }
}

void ug_control_plugs::Update() {
    bool any = false;
    for (Average& a : averages_) {
        const float last = a.reported.load(std::memory_order_relaxed);
        // Compares with the last published value, so slow drift still gets reported once it adds
        // up. The negated test counts a NaN as a change.
        if (!(double(std::fabs(last - a.average)) < double(0.00001f))) {
            a.reported.store(a.average, std::memory_order_relaxed);
            a.changed = true;
            any = true;
        }
    }
    if (any)
        RequestGuiRefresh();
    if (stop_) {
        updatePending_ = false;
        SetProcessFunction(&ug_base::SleepWhenIdle);
    } else {
        SetProcessFunction(&ug_control_plugs::ProcessAveraging);
        PostFunctionEvent(GetClock() + static_cast<uint32_t>(updatePeriod_),
                          static_cast<ug_func>(&ug_control_plugs::Update));
    }
    // Stopping takes two updates: this one sets the flag and the next publishes the average once
    // more before sleeping. A state change in between clears the flag and keeps the chain alive.
    if (allStatic_)
        stop_ = true;
}

void ug_control_plugs::SendText(UPlug* plug) {
    const CString* text = static_cast<const CString*>(plug->GetValuePtr());
    if (text == nullptr)
        return;
    const std::u16string_view chars = text->Str();
    my_msg_que_output_stream s(AudioMaster()->GetApplication()->GetDspToGuiQueue(), GetHandle(), FourCharCode("updt"));
    // The size goes first and counts two bytes per character: two characters give 12.
    s << static_cast<int32_t>(2 * chars.size() + 8);
    s << static_cast<int32_t>(plug->GetIndex());
    s.WriteString(chars);
    s.Send();
}

void ug_control_plugs::OnPlugStateChange(timestamp_t /*time*/, connector* c, state_type /*state*/) {
    UPlug* changed = ChangedPlug(c);
    if (changed && changed->GetDatatype() != DT_AUDIO) {
        if (changed->GetDatatype() == DT_TEXT)
            SendText(changed);
        RequestGuiRefresh();
    }
    // Looks at all audio inputs, not just the changed one; with none present the flag stays true
    // and updates soon stop.
    allStatic_ = true;
    for (const Average& a : averages_)
        if (GetPlug(a.plugIndex)->GetState() == ST_RUN)
            allStatic_ = false;
    SetProcessFunction(&ug_control_plugs::ProcessAveraging);
    if (!updatePending_) {
        PostFunctionEvent(GetClock() + static_cast<uint32_t>(updatePeriod_),
                          static_cast<ug_func>(&ug_control_plugs::Update));
        updatePending_ = true;
    }
    stop_ = false;
}

// Returns the published value, not the live average, and 0 for a plug that has no average.
float ug_control_plugs::GetReportedValue(int plugIndex) const {
    for (const Average& a : averages_)
        if (a.plugIndex == plugIndex)
            return a.reported.load(std::memory_order_relaxed);
    return 0.0f;
}
