/*
 * Plays bars as MIDI one clock at a time. ClockStep does the work, driven either by
 * InternalClockStep, which keeps rescheduling itself, or by clock bytes that HandleEvent passes to
 * OnMidiIn. It drains the due events from two cursors, and at the end of a bar TakeNextBar picks
 * the next pattern and starts a cursor on it. The second cursor lets events that outlast a bar's
 * length finish under the next bar. Open must come first, since it reads the sample rate and loads
 * the first bar.
 */
#include "modules/players/ug_step_sequencer.h"

#include <algorithm>
#include <cmath>

#include "catalogue/interface_object.h"
#include "engine/wb_audio_master.h"
#include "modules/sound/sound_pins.h"
#include "platform/classlib/cobject.h"
#include "platform/threads/thread_role.h"

// ---- MidiBarCursor ----------------------------------------------------------------

bool MidiBarCursor::Next(int32_t& message) {
    if (Exhausted())
        return false;
    const MidiEvent& e = bar_->Events()[next_];
    // A false return also counts the clock, so a caller must call until false exactly once per
    // clock. With deltas 0 and 6, clock 0 yields the first event and then counts to 1; the second
    // comes out at clock 6.
    if (e.delta == waited_) {
        message = e.message;
        ++next_;
        waited_ = 0;
        return true;
    }
    ++waited_;
    return false;
}

// ---- ug_step_sequencer ------------------------------------------------------------

ug_step_sequencer::ug_step_sequencer() { soundingOffsets_.fill(kNotSounding); }

void ug_step_sequencer::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

pattern_sequence_source* ug_step_sequencer::Source() const {
    if (source_)
        return source_;
    // Null when the document is no pattern source; TakeNextBar then plays empty bars.
    return dynamic_cast<pattern_sequence_source*>(GetDocumentObject());
}

void ug_step_sequencer::SetTempo(float bpm) {
    WB_GUI_THREAD();
    // Written as a negated comparison so that NaN also ends up at 1 bpm.
    if (!(bpm > 1.0f))
        bpm = 1.0f;
    else if (bpm >= 300.0f)
        bpm = 300.0f;
    // At 44100 Hz and 120 bpm this is 44100 / 48 = 918.75 samples.
    samplesPerClock_.store(sampleRate_ / (bpm / 60.0f * 24.0f), std::memory_order_relaxed);
}

int ug_step_sequencer::Open() {
    const int result = ug_base::Open();
    sampleRate_ = GetSampleRate();
    SetTempo(120.0f);
    currentBar_ = 0;
    chainPosition_.store(0, std::memory_order_relaxed);
    running_ = 0;
    songEnded_ = false;
    sampleFraction_ = 0.0f;
    TakeNextBar();
    // The first internal step sends Start. It runs after the pin values of
    // time 0, so a stored "MIDI In" setting stops it before anything is sent.
    startSent_ = false;
    internalClock_ = true;
    PostFunctionEvent(0, static_cast<ug_func>(&ug_step_sequencer::InternalClockStep));
    SetProcessFunction(&ug_base::DoNothing);
    return result;
}

void ug_step_sequencer::HandleEvent(WirebloomEvent* e) {
    if (e->eventType != UET_EVENT_MIDI) {
        ug_base::HandleEvent(e);
        return;
    }
    if (e->parm2 >= 1 && e->parm2 <= 4)
        OnMidiIn(ShortMidiMessage::Pack(e->inlineData, e->parm2));
}

void ug_step_sequencer::OnMidiIn(int32_t m) {
    const int32_t status = m & 0xFF;
    if ((status & 0xF0) == 0xF0) {
        if (clockSync_ != kMidiIn)
            return;
        switch (status) {
        case 0xF8:
            // Clocks count only between Start or Continue and Stop.
            if (running_)
                ClockStep();
            break;
        case 0xFA:
            running_ = 1;
            // Restarting the cursor abandons pending note-offs, so held notes are ended first.
            AllNotesOff();
            cursors_[static_cast<size_t>(newestCursor_)].Start(&bars_[static_cast<size_t>(currentBar_)]);
            clockInBar_ = 0;
            midiOut_.Send(GetClock(), 0xFA);
            break;
        case 0xFB:
            running_ = 1;
            midiOut_.Send(GetClock(), 0xFB);
            break;
        case 0xFC:
            running_ = 0;
            midiOut_.Send(GetClock(), 0xFC);
            AllNotesOff();
            break;
        default: break;
        }
    } else if ((status & 0xF0) == 0x90) {
        // Note 60 means no shift; 72 transposes up by 12. This applies in both clock modes.
        transpose_ = ((m >> 8) & 0x7F) - 60;
    }
}

void ug_step_sequencer::ClockStep() {
    const timestamp_t now = GetClock();
    midiOut_.Send(now, 0xF8);
    const int32_t ch = Channel();
    for (int c = 1; c >= 0; --c) {
        int32_t m = 0;
        while (cursors_[static_cast<size_t>(c)].Next(m)) {
            if ((m & 0xF0) != 0xF0) {
                m |= ch;
                const int32_t n = (m >> 8) & 0x7F;
                int32_t sent = n;
                if ((m & 0xF0) == 0x90) {
                    // Kept under the untransposed note so that the note-off follows its note-on.
                    // Note 60 started at +5 sounds as 65 and is released as 65, even if the
                    // transpose has changed to +7 meanwhile.
                    soundingOffsets_[static_cast<size_t>(n)] = transpose_;
                    sent = std::clamp(n + transpose_, 0, 127);
                } else if ((m & 0xF0) == 0x80) {
                    sent = std::clamp(n + soundingOffsets_[static_cast<size_t>(n)], 0, 127);
                    soundingOffsets_[static_cast<size_t>(n)] = kNotSounding;
                }
                m = (m & ~0x7F00) | (sent << 8);
            }
            midiOut_.Send(now, m);
        }
    }
    // The lamp lights every 48 clocks, two quarter notes, and goes dark 12 clocks later.
    if (clockInBar_ % 48 == 0) {
        beat_.store(100, std::memory_order_relaxed);
        RequestGuiRefresh();
    } else if (clockInBar_ % 48 == 12) {
        beat_.store(0, std::memory_order_relaxed);
        RequestGuiRefresh();
    }
    ++clockInBar_;
    // A bar the document left without length ends after one clock.
    if (clockInBar_ >= bars_[static_cast<size_t>(currentBar_)].length)
        TakeNextBar();
}

void ug_step_sequencer::InternalClockStep() {
    if (clockSync_ != kInternal) {
        // Clearing the flag lets OnPlugStateChange schedule the clock again later.
        internalClock_ = false;
        return;
    }
    if (!startSent_) {
        midiOut_.Send(GetClock(), 0xFA);
        startSent_ = true;
    }
    const timestamp_t now = GetClock();
    ClockStep();
    const float c = samplesPerClock_.load(std::memory_order_relaxed) + sampleFraction_;
    const float whole = std::floor(c);
    // The remainder carries over so the tempo does not drift: 918.75 gives steps of 918, 919, 919
    // and 919, together exactly four clocks.
    sampleFraction_ = c - whole;
    // At least one sample ahead, so a step never lands on its own time again.
    PostFunctionEvent(now + static_cast<uint32_t>(std::max(whole, 1.0f)),
                      static_cast<ug_func>(&ug_step_sequencer::InternalClockStep));
}

void ug_step_sequencer::OnPlugStateChange(timestamp_t /*time*/, connector* c, state_type /*state*/) {
    // The flag check prevents a second chain of steps, which would double the clock rate.
    if (ChangedPlug(c) != GetPlug(PN_CLOCK_SYNC) || clockSync_ != kInternal || internalClock_)
        return;
    internalClock_ = true;
    PostFunctionEvent(GetClock(), static_cast<ug_func>(&ug_step_sequencer::InternalClockStep));
}

void ug_step_sequencer::TakeNextBar() {
    clockInBar_ = 0;
    pattern_sequence_source* source = Source();
    int32_t pattern = source ? source->CurrentPattern() : -1;
    if (source && source->ChainMode() && !songEnded_) {
        const int32_t position = chainPosition_.load(std::memory_order_relaxed) + 1;
        chainPosition_.store(position, std::memory_order_relaxed);
        // No entry is read past the end of the chain.
        pattern = position < kChainLength ? source->ChainEntry(position) : -1;
        if (position >= kChainLength || pattern < 0) {
            songEnded_ = true;
            reload_.store(false, std::memory_order_relaxed);
        }
    }
    // Cursor 0 is reused once it has run out; otherwise cursor 1 takes the new bar and cursor 0
    // plays on.
    newestCursor_ = cursors_[0].Exhausted() ? 0 : 1;
    bool reload = reload_.load(std::memory_order_acquire);
    if (bars_[static_cast<size_t>(currentBar_)].pattern != pattern || reload) {
        // A change goes to the other bar, leaving the one just played intact for a cursor still
        // reading it. Two alternating patterns are each built once, unless a reload is asked for.
        currentBar_ = 1 - currentBar_;
        MidiBar& bar = bars_[static_cast<size_t>(currentBar_)];
        if (bar.pattern != pattern || reload) {
            bar.Clear();
            if (source) {
                source->BuildPatternBar(pattern, bar);
            } else {
                bar.length = kEmptyBarClocks;
            }
            bar.pattern = pattern;
            reload_.store(false, std::memory_order_release);
        }
    }
    cursors_[static_cast<size_t>(newestCursor_)].Start(&bars_[static_cast<size_t>(currentBar_)]);
    clockInBar_ = 0;
    RequestGuiRefresh();
}

void ug_step_sequencer::AllNotesOff() {
    const int32_t ch = Channel();
    for (int32_t n = 0; n < 128; ++n) {
        int32_t& offset = soundingOffsets_[static_cast<size_t>(n)];
        // Real offsets run from -60 to 67, far below the marker.
        if (offset >= kNotSounding)
            continue;
        midiOut_.Send(GetClock(), (0x80 | ch) | (std::clamp(n + offset, 0, 127) << 8));
        offset = kNotSounding;
    }
}
