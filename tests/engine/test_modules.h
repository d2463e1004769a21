// Small module classes for the engine tests.
#pragma once

#include <vector>

#include "catalogue/interface_object.h"
#include "types/mp_blob.h"
#include "engine/ug_base.h"
#include "engine/wb_audio_master.h"

// Records every process call and event with the pin values seen at the time.
class RecordingModule : public ug_base {
public:
    // One stretch of processing. An event cuts the sub-block, so with 32-sample sub-blocks and
    // events at 10 and 45, 64 samples give {0, 0, 10}, {10, 10, 22}, {32, 0, 13} and {45, 13, 19}.
    struct Call {
        timestamp_t clock;
        int offset;
        int count;
    };
    struct Handled {
        timestamp_t time;
        int32_t type;
        float value; // pin 0 when the event was handled
        int32_t parm1;
    };

    RecordingModule() { SetProcessFunction(&RecordingModule::Process); }
    ug_base* Create() override { return new RecordingModule(); }
    void ListPins(PlugDescriptionList& list) override {
        // Tests address pins by their place in this list, from 0 for Value to 4 for Text, so a new
        // pin belongs at the end.
        list.push_back(new InterfaceObject(&value, PinValueType::Float, u"Value", 0, DT_FLOAT, u"0", u"", 0));
        list.push_back(new InterfaceObject(&other, PinValueType::Float, u"Other", 0, DT_FLOAT, u"0", u"", 0));
        list.push_back(new InterfaceObject(&midiIn, PinValueType::MidiIn, u"MIDI In", 0, DT_MIDI, u"", u"", 0));
        list.push_back(new InterfaceObject(&blob, PinValueType::Other, u"Blob", 0, DT_BLOB, u"", u"", 0));
        list.push_back(new InterfaceObject(&text, PinValueType::Text, u"Text", 0, DT_TEXT, u"abc", u"", 0));
    }
    void Process(int offset, int count) noexcept { calls.push_back({GetClock(), offset, count}); }
    void HandleEvent(WirebloomEvent* e) override {
        // Recorded before the base class handles the event, so the value is what pin 0 held on
        // arrival.
        handled.push_back({e->timeStamp, e->eventType, value, e->parm1});
        ug_base::HandleEvent(e);
    }
    // The connector is dropped, so changes of different pins can't be told apart here; clear the
    // list before checking a single pin.
    void OnPlugStateChange(timestamp_t time, connector*, state_type s) override { stateChanges.push_back({time, s}); }

    float value = 0.0f;
    float other = 0.0f;
    uint8_t midiIn = 0;
    MpBlob blob;
    CString text;
    std::vector<Call> calls;
    std::vector<Handled> handled;
    std::vector<std::pair<timestamp_t, state_type>> stateChanges;
};

// Copies its audio input to its output; sleeps once the input is static and
// the constant has been written for one more sub-block.
class FollowerModule : public ug_base {
public:
    FollowerModule() { SetProcessFunction(&FollowerModule::Stream); }
    ug_base* Create() override { return new FollowerModule(); }
    void ListPins(PlugDescriptionList& list) override {
        list.push_back(new InterfaceObject(nullptr, PinValueType::SampleBlockPointer, u"In", 0, DT_AUDIO, u"0", u"", 0,
                                           u"", reinterpret_cast<USampBlock**>(&in)));
        list.push_back(new InterfaceObject(nullptr, PinValueType::SampleBlockPointer, u"Out", 1, DT_AUDIO, u"", u"", 0,
                                           u"", reinterpret_cast<USampBlock**>(&out)));
    }
    void OnPlugStateChange(timestamp_t time, connector*, state_type s) override {
        GetPlug(1)->TransmitState(time, s);
        if (s == ST_RUN) {
            SetProcessFunction(&FollowerModule::Stream);
        } else {
            // Restarted on each change to a state other than ST_RUN, because the buffer still
            // holds older samples. With 16-sample sub-blocks and a constant from 40, the first
            // call fills only offsets 8 to 15; offsets 0 to 7 need the next sub-block.
            ResetStaticCountdown();
            SetProcessFunction(&FollowerModule::Static);
        }
    }
    void Stream(int offset, int count) noexcept {
        for (int i = 0; i < count; ++i)
            out[offset + i] = in[offset + i];
        runs += count;
    }
    void Static(int offset, int count) noexcept {
        // Written before counting down, so the samples of this call are in the buffer when the
        // countdown ends.
        Stream(offset, count);
        CountdownStatic(count);
    }
    float* in = nullptr;
    float* out = nullptr;
    // Counts samples, not calls, and stands still while the module sleeps.
    int runs = 0;
};
