/*
 * Turns the note events of one voice into control signals. The event handlers set targets and
 * increments, and SubProcess writes the samples from them. Pitch is the sum of two linear ramps,
 * pitch_ and bend_, computed here, while gate, velocity and aftertouch are left to RampOutput
 * objects. Gate changes are posted as function events a few samples ahead. Open has to run before
 * any of this, because it fetches pitchBlock_ and attaches the outputs.
 */
#include "modules/midi/ug_midi_to_cv.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/wb_audio_master.h"
#include "modules/midi/voice_links.h"

ug_midi_to_cv::ug_midi_to_cv() {
    SetFlag(UGF_CLONES_VOICE_ZERO | UGF_VOICE_MUTE_TEST);
    gate_.Init(RampOutput::kJump, 4);
    velocity_.Init(RampOutput::kCubic, 8);
    aftertouch_.Init(RampOutput::kLinear, 4);
    SetSubProcess();
}

void ug_midi_to_cv::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

// The time doubles for each 0.1 of v: 0 gives 2^-8.67, about 0.0025 s, and 1 gives 2^1.33, about
// 2.5 s. It does not reach 0 at v = 0, so callers that want no glide must test the portamento
// value itself.
float ug_midi_to_cv::GlideTime(float v) {
    return std::pow(2.0f, ((v * 10.0f - 2.0f) * 12000.0f / 10.0f - 8000.0f) / 1200.0f);
}

int ug_midi_to_cv::Open() {
    const int result = ug_notesource::Open();
    // The pitch ramps are written straight into this block by SubProcess and WritePitchPieces, so
    // this output has no RampOutput to attach.
    pitchBlock_ = GetPlug(PN_PITCH)->GetSamplePtr();
    GetPlug(PN_PITCH)->TransmitState(GetClock(), ST_STATIC);
    velocity_.AttachPlug(GetPlug(PN_VELOCITY));
    aftertouch_.AttachPlug(GetPlug(PN_AFTERTOUCH));
    gate_.AttachPlug(GetPlug(PN_GATE));
    return result;
}

void ug_midi_to_cv::Resume() {
    ug_base::Resume();
    gate_.RestartStaticCountdown();
    velocity_.RestartStaticCountdown();
    aftertouch_.RestartStaticCountdown();
    // The next note's velocity then jumps to its value, even in mono mode, instead of ramping from
    // a level left over from before.
    firstNote_ = true;
}

void ug_midi_to_cv::HandleEvent(WirebloomEvent* e) {
    if (e->eventType == UET_RETRY_NOTES) {
        if (VoiceAllocatorLink* voices = Voices())
            voices->RetryPendingNotes(e->timeStamp);
        return;
    }
    ug_notesource::HandleEvent(e);
}

// Handles key pressure, which the base parser ignores, and passes other messages on to it.
void ug_midi_to_cv::OnMidi(int32_t size, const uint8_t* bytes) {
    if (size >= 3 && (bytes[0] & 0xF0) == 0xA0) {
        // Key pressure goes to the voice playing the key (outside input: a
        // key or pressure byte of 0x80 or above is ignored).
        if ((bytes[1] | bytes[2]) & 0x80)
            return;
        if (VoiceAllocatorLink* voices = Voices())
            voices->KeyAftertouch(GetClock(), bytes[1], bytes[2]);
        return;
    }
    // The held keys are cleared here first; the message then goes on to the base, whose
    // OnController releases the voices for the same two controllers.
    if (size >= 3 && (bytes[0] & 0xF0) == 0xB0 && (bytes[1] == 120 || bytes[1] == 123) && bytes[2] < 0x80) {
        if (VoiceAllocatorLink* voices = Voices())
            voices->ClearHeldKeys(GetClock());
    }
    ug_notesource::OnMidi(size, bytes);
}

void ug_midi_to_cv::NoteOn(int16_t key, int16_t velocity, int32_t tuning) {
    const timestamp_t t = GetClock();
    currentKey_ = key;
    SetSubProcess();
    bendTarget_ = bend_ = channelTable_ ? BendOffset(channelTable_[0].bend) : 0.0f;
    bendIncrement_ = 0.0f;
    // Read before the gate's target is set to 0 below, since that would hide that a note is still
    // sounding.
    const bool legato = monoMode_ != 0 && gate_.value > 0.0f;
    // The gate drops now and RaiseGate lifts it three samples later, so an envelope sees a new
    // edge. In mono mode with retrigger off it stays up through a legato note.
    if (retrigger_ != 0 || monoMode_ == 0)
        gate_.SetTarget(t, 0.0f, 0);
    const float v = static_cast<float>(velocity) / 127.0f;
    // In mono mode the ramp lengthens with the step: a velocity going from 0.5 to 1.0 takes 0.5 *
    // 60 + 60 = 90 samples, and a full step takes 120.
    if (monoMode_ == 0 || firstNote_)
        velocity_.SetTarget(t, v, 0);
    else
        velocity_.SetTarget(t, v, static_cast<int32_t>(std::fabs(v - velocity_.value) * 60.0f + 60.0f));
    firstNote_ = false;
    PostFunctionEvent(t + 3, static_cast<ug_func>(&ug_midi_to_cv::RaiseGate));
    // A tuning of 81 semitones gives (81 - 69) / 120 + 0.5 = 0.6, one octave above key 69.
    notePitch_ = NotePitch(static_cast<float>(tuning));
    const float portamento = legato ? Portamento() : 0.0f;
    if (portamento != 0.0f) {
        // The glide starts where the last one had got to.
        float s = GlideTime(portamento);
        if (s < 0.00001f)
            s = 0.0f;
        // With s at 0 the slope is not finite; SubProcess then finds no samples left to wait and
        // ends the glide in its next block.
        glideSlope_ = (notePitch_ - glidePosition_) / (s * GetSampleRate());
    } else {
        glideSlope_ = 0.0f;
        glidePosition_ = notePitch_;
    }
    // Without a glide both ends are equal, so the increment is 0 and the pitch is steady from the
    // start.
    StartPitchRamp(glidePosition_, notePitch_);
}

void ug_midi_to_cv::StartPitchRamp(float from, float to) {
    pitch_ = from;
    pitchTarget_ = to;
    const float s = GlideTime(Portamento());
    pitchIncrement_ = (to - from) / (GetSampleRate() * s);
    if (!std::isfinite(pitchIncrement_)) {
        // A glide time that underflows to 0: the pitch jumps.
        pitch_ = to;
        pitchIncrement_ = 0.0f;
    }
    // The bend counts too: a steady note under a moving bend still makes the output run.
    const bool moving = pitchIncrement_ != 0.0f || bendIncrement_ != 0.0f;
    GetPlug(PN_PITCH)->TransmitState(GetClock(), moving ? ST_RUN : ST_STATIC);
    ResetStaticCountdown();
}

void ug_midi_to_cv::RaiseGate() {
    SetSubProcess();
    gate_.SetTarget(GetClock(), 1.0f, 0);
    gateOnTime_ = GetClock();
}

// The key is not needed, as the event is already meant for this voice. The delay matches the one
// in NoteOn, which keeps the length of the note.
void ug_midi_to_cv::NoteOff(int16_t /*key*/, int16_t /*velocity*/) {
    Wake();
    SetSubProcess();
    PostFunctionEvent(GetClock() + 3, static_cast<ug_func>(&ug_midi_to_cv::LowerGate));
}

void ug_midi_to_cv::LowerGate() {
    const timestamp_t t = GetClock();
    // A note-on and note-off both at time 100 fall due at 103; if the gate has just risen then, it
    // is lowered at 104 instead.
    if (gateOnTime_ == t) {
        // The gate stays up for at least one sample.
        PostFunctionEvent(t + 1, static_cast<ug_func>(&ug_midi_to_cv::LowerGate));
        return;
    }
    SetSubProcess();
    gate_.SetTarget(t, 0.0f, 0);
}

void ug_midi_to_cv::OnPitchBend(float b) {
    Wake();
    const bool wasStill = bendIncrement_ == 0.0f;
    bendTarget_ = BendOffset(b);
    // Each bend is spread over 1/60 s, 800 samples at 48 kHz, starting from wherever bend_ stands.
    // With a range of 12 a full bend moves it by 0.1, one octave.
    bendIncrement_ = (bendTarget_ - bend_) / (GetSampleRate() / 60.0f);
    if (wasStill && bendIncrement_ != 0.0f) {
        SetSubProcess();
        ResetStaticCountdown();
        GetPlug(PN_PITCH)->TransmitState(GetClock(), ST_RUN);
    }
}

void ug_midi_to_cv::OnAftertouch(float a) {
    SetSubProcess();
    aftertouch_.SetTargetDefaultLength(GetClock(), a);
}

void ug_midi_to_cv::OnRetune(float semitones) {
    Wake();
    glideSlope_ = 0.0f;
    // The caller has divided by 16384, so the factor is put back for NotePitch. The pitch jumps; a
    // ramp still running finds no distance left and ends in the next WritePitchPieces.
    pitchTarget_ = pitch_ = NotePitch(semitones * 16384.0f);
    SetSubProcess();
    ResetStaticCountdown();
    GetPlug(PN_PITCH)->TransmitState(GetClock(), ST_STATIC);
}

// Splits the block where a ramp ends, so one piece may move both pitch and bend and the next only
// one of them, or neither.
void ug_midi_to_cv::WritePitchPieces(int offset, int count) {
    float* out = pitchBlock_ + offset;
    int done = 0;
    while (done < count) {
        // Samples until the pitch or the bend ramp ends, worked out before
        // the loop so that the loop only adds and stores.
        const int left = count - done;
        int pitchEnd = INT_MAX;
        int bendEnd = INT_MAX;
        if (pitchIncrement_ != 0.0f) {
            // Adding 0.5 rounds to the nearest whole sample: 10.3 steps left give 10. A ramp that
            // ends right at the block's edge is finished in the next block by a piece of no
            // samples.
            const float e = (pitchTarget_ - pitch_) / pitchIncrement_ + 0.5f;
            if (e < static_cast<float>(left))
                pitchEnd = std::max(0, static_cast<int>(e));
        }
        if (bendIncrement_ != 0.0f) {
            const float f = (bendTarget_ - bend_) / bendIncrement_ + 0.5f;
            if (f < static_cast<float>(left))
                bendEnd = std::max(0, static_cast<int>(f));
        }
        // A piece of 0 samples clears at least one increment below, so the loop still moves on.
        const int n = std::min({left, pitchEnd, bendEnd});
        float p = pitch_;
        float b = bend_;
        const float pi = pitchIncrement_;
        const float bi = bendIncrement_;
        for (int i = 0; i < n; ++i) {
            b += bi;
            p += pi;
            out[done + i] = b + p;
        }
        pitch_ = p;
        bend_ = b;
        done += n;
        // A ramp ends only in the piece its own count chose.
        const timestamp_t stopTime = GetClock() + static_cast<uint32_t>(done) + 1;
        // Setting the exact target removes the rounding error of the additions. The stop is sent
        // by whichever ramp ends last, so two that end together send it once.
        if (pitchEnd <= n) {
            pitch_ = pitchTarget_;
            pitchIncrement_ = 0.0f;
            if (bendIncrement_ == 0.0f)
                GetPlug(PN_PITCH)->TransmitState(stopTime, ST_STOP);
        }
        if (bendEnd <= n) {
            bend_ = bendTarget_;
            bendIncrement_ = 0.0f;
            if (pitchIncrement_ == 0.0f)
                GetPlug(PN_PITCH)->TransmitState(stopTime, ST_STOP);
        }
    }
}

void ug_midi_to_cv::SubProcess(int offset, int count) noexcept {
    bool running = true;
    // glidePosition_ follows the glide in whole blocks, apart from the per-sample pitch_, to give
    // the next legato note its starting point.
    if (glideSlope_ != 0.0f) {
        const float n = (notePitch_ - glidePosition_) / glideSlope_;
        if (static_cast<float>(count) < n) {
            glidePosition_ += static_cast<float>(count) * glideSlope_;
            running = false;
        } else {
            glidePosition_ = notePitch_;
            glideSlope_ = 0.0f;
        }
    }
    // The pitch's countdown; the module sleeps once the other outputs are
    // settled too.
    if (StaticCountdownRunning()) {
        // The countdown advances only while both ramps are still, so after a ramp the steady sum
        // is written for its full length.
        if (bendIncrement_ == 0.0f && pitchIncrement_ == 0.0f) {
            std::fill(pitchBlock_ + offset, pitchBlock_ + offset + count, bend_ + pitch_);
            if (CountdownStatic(count, {.maySleep = false}))
                running = false;
        } else {
            running = false;
            WritePitchPieces(offset, count);
        }
    }
    gate_.Process(offset, count, running);
    velocity_.Process(offset, count, running);
    aftertouch_.Process(offset, count, running);
    // Despite its name, running still being true here means that nothing has asked to stay awake.
    if (running)
        SetProcessFunction(&ug_base::SleepWhenIdle);
}
