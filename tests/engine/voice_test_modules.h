// Module classes for the voice and graph tests: a note source that records
// what its voices post, and a patch-parameter setter that records the
// per-voice values it is given.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/ug_base.h"
#include "engine/voice_list.h"
#include "engine/wb_audio_master.h"

// A note source whose voices are clones of voice 0; retry events go to the
// voice list it is told about.
class TestNoteSource : public ug_base, public NoteHandOff {
public:
    struct Seen {
        timestamp_t time;
        int32_t type;
        int32_t parm1;
        int32_t parm2;
        int32_t parm3;
    };
    TestNoteSource() {
        SetFlag(UGF_NOTE_SOURCE | UGF_SORT_MARGIN | UGF_NEVER_SUSPEND | UGF_POLYPHONIC | UGF_CLONES_VOICE_ZERO);
        SetProcessFunction(&ug_base::SleepWhenIdle);
    }
    ug_base* Create() override { return new TestNoteSource(); }
    ug_base* Clone() override {
        auto* clone = static_cast<TestNoteSource*>(ug_base::Clone());
        clone->list = list;
        return clone;
    }
    void HandleEvent(WirebloomEvent* e) override {
        if (e->eventType == UET_START)
            return;
        seen.push_back({e->timeStamp, e->eventType, e->parm1, e->parm2, e->parm3});
        if (e->eventType == UET_RETRY_NOTES && list)
            list->RetryPendingNotes(e->timeStamp);
        ug_base::HandleEvent(e);
    }
    // The events still waiting in the list plus those handled.
    std::vector<Seen> All() const {
        std::vector<Seen> all = seen;
        for (const WirebloomEvent* e = Events().Head(); e; e = EventList::Next(e)) {
            if (e->eventType != UET_START)
                all.push_back({e->timeStamp, e->eventType, e->parm1, e->parm2, e->parm3});
        }
        return all;
    }
    int Count(int32_t type) const {
        int n = 0;
        for (const Seen& s : All())
            n += s.type == type;
        return n;
    }

    // Recorded as the note-on it comes before: UET_NOTE_ON, key, velocity.
    void OnNoteHandedOver(timestamp_t time, int key, int velocity) override {
        handed.push_back({time, UET_NOTE_ON, 0, key, velocity});
    }

    VoiceList* list = nullptr;
    std::vector<Seen> seen;
    std::vector<Seen> handed;
};

// Records SetVoiceActive, SetVoiceGate and SetVoiceId calls.
class RecordingVoiceSetter : public ug_base, public VoiceParameterSink {
public:
    struct Call {
        char what; // 'A' active, 'G' gate, 'I' id
        timestamp_t time;
        int32_t voice;
        float value;
    };
    ug_base* Create() override { return new RecordingVoiceSetter(); }
    void SetVoiceActive(timestamp_t time, int32_t voice, float value) override {
        calls.push_back({'A', time, voice, value});
    }
    void SetVoiceGate(timestamp_t time, int32_t voice, float value) override {
        calls.push_back({'G', time, voice, value});
    }
    void SetVoiceId(timestamp_t time, int32_t voice, int32_t key) override {
        calls.push_back({'I', time, voice, static_cast<float>(key)});
    }
    std::vector<Call> For(int32_t voice) const {
        std::vector<Call> out;
        for (const Call& c : calls) {
            if (c.voice == voice)
                out.push_back(c);
        }
        return out;
    }
    std::vector<Call> calls;
};
