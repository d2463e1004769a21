/*
 * Turns MIDI events, signal levels and stream states into lines of text and sends them to the GUI.
 * MonitorLine builds a line in a fixed buffer, the decoders fill it, and Print puts it on the
 * queue from the audio engine to the GUI. ug_midi_monitor works from events alone, while
 * ug_monitor also copies its input to its output and checks each sample against the state
 * announced for it. In ug_monitor, OnPlugStateChange leaves that state in inputState_ for
 * PassThrough to use up, and two self-renewing events, OnTick and OnPeriodicPrint, handle display
 * refreshes and timed prints.
 */
#include "modules/utility/ug_monitor.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

#include "catalogue/interface_object.h"
#include "types/conversions.h"
#include "engine/dsp_helpers.h"
#include "engine/my_msg_que_stream.h"
#include "engine/wb_audio_master.h"
#include "modules/sound/sound_pins.h"

// ---- MonitorLine ----------------------------------------------------------------

MonitorLine& MonitorLine::Text(std::string_view text) {
    // Text past kCapacity is dropped silently, so callers can chain appends without checking for
    // room.
    for (char c : text) {
        if (length_ >= kCapacity)
            break;
        // The step through unsigned char keeps bytes above 127 from being sign-extended: 0xE9
        // becomes 0x00E9, not 0xFFE9.
        text_[length_++] = static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    return *this;
}

MonitorLine& MonitorLine::Text(std::u16string_view text) {
    for (char16_t c : text) {
        if (length_ >= kCapacity)
            break;
        text_[length_++] = c;
    }
    return *this;
}

// The format must take exactly one long long argument, such as %lld or %llx, because the value is
// passed as that type.
MonitorLine& MonitorLine::Int(const char* format, int64_t value) {
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, format, static_cast<long long>(value));
    // snprintf returns the length it wanted, which may exceed the buffer, or a negative number on
    // failure. The clamp keeps the view within the 31 characters that can have been written and
    // makes a failure append nothing.
    return Text(std::string_view(buffer, static_cast<size_t>(std::clamp(n, 0, 31))));
}

MonitorLine& MonitorLine::Fixed(double value, int precision) {
    // Fixed notation of the largest double has 309 digits before the point, so 400 leaves room for
    // the sign, the point and the few decimals the callers ask for.
    char buffer[400];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    return Text(std::string_view(buffer, static_cast<size_t>(r.ptr - buffer)));
}

// Here precision counts significant digits: with 3, 12.345 gives 12.3 and 1234 gives 1.23e+03.
MonitorLine& MonitorLine::General(double value, int precision) {
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
    return Text(std::string_view(buffer, static_cast<size_t>(r.ptr - buffer)));
}

// Appends minutes, seconds and the samples left over within the second. At 44100 Hz, time 2910720
// is 66 seconds and 120 samples, printed as "1:06+00120 ".
MonitorLine& MonitorLine::TimePrefix(timestamp_t time, float sampleRate) {
    uint32_t rate = static_cast<uint32_t>(sampleRate);
    // Avoids a division by zero for sample rates below 1.
    if (rate == 0)
        rate = 1;
    const uint32_t secs = time / rate;
    Int("%01lld", secs / 60)
        .Text(":")
        .Int("%02lld", secs % 60)
        .Text("+")
        .Int("%05lld", static_cast<int64_t>(time % rate));
    return Text(" ");
}

// Breaks the line once, at width, and indents the remainder, which is not broken again. With width
// 40 and indent 28, a line of 50 characters has its last 10 moved to position 69 and ends up 79
// long, if the capacity allows.
void MonitorLine::Wrap(int width, int indent) {
    if (length_ <= width)
        return;
    const int rest = length_ - width;
    // Whatever no longer fits behind the break and the indent is cut off; if not even those fit,
    // the line stays as it was.
    const int moved = std::min(rest, kCapacity - width - 1 - indent);
    if (moved < 0)
        return;
    // The tail has to move before the newline and spaces are written, as they land on its old
    // place. The two ranges can overlap, hence memmove.
    std::memmove(text_ + width + 1 + indent, text_ + width, static_cast<size_t>(moved) * sizeof(char16_t));
    text_[width] = u'\n';
    std::fill(text_ + width + 1, text_ + width + 1 + indent, u' ');
    length_ = width + 1 + indent + moved;
}

// ---- MIDI Monitor ---------------------------------------------------------------

namespace {

// The MIDI monitor's controller name: from a '-' after the first character
// on, at most 20 characters; else the whole entry.
std::u16string_view ControllerName(int d1) {
    // The index is not checked here; DecodeLine calls this for numbers up to 127.
    std::u16string_view entry = BuildControllerNameList()[static_cast<size_t>(d1)].View();
    const size_t dash = entry.find(u'-');
    // The dash itself is kept, so an entry "7-Abc" gives "-Abc".
    if (dash != std::u16string_view::npos && dash > 0)
        return entry.substr(dash, 20);
    return entry;
}

void SystemBody(MonitorLine& line, int32_t size, const uint8_t* bytes, const char* sysexTitle, int32_t maxBytes) {
    switch (bytes[0]) {
    case 0xF0: {
        line.Text(sysexTitle);
        // The limit counts the leading 0xF0 too. A message of 25 bytes with a limit of 20 shows 20
        // bytes and then "...".
        const int32_t shown = std::min(size, maxBytes);
        for (int32_t i = 0; i < shown; ++i)
            line.Int(" %02llX", bytes[i]);
        if (size > maxBytes)
            line.Text("...");
        break;
    }
    case 0xF8: line.Text("CLOCK"); break;
    case 0xFA: line.Text("CLOCK - Start"); break;
    case 0xFB: line.Text("CLOCK - Continue"); break;
    case 0xFC: line.Text("CLOCK - Stop"); break;
    // Other system messages appear by status byte alone, for instance 0xFE as "SYSTEM (fe)".
    default: line.Int("SYSTEM (%llx)", bytes[0]); break;
    }
}
} // namespace

void ug_midi_monitor::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_midi_monitor::Open() {
    const int result = ug_base::Open();
    BuildControllerNameList();
    Print(u"Sound ON");
    // There is no work per sample here; output comes from HandleEvent.
    SetProcessFunction(&ug_base::SleepWhenIdle);
    return result;
}

void ug_midi_monitor::HandleEvent(WirebloomEvent* event) {
    if (event->eventType != UET_EVENT_MIDI) {
        ug_base::HandleEvent(event);
        return;
    }
    MonitorLine line;
    DecodeLine(line, event->timeStamp, GetSampleRate(), event->parm2, event->Data());
    // Added after DecodeLine has wrapped the text, so the line end does not count towards the
    // width.
    line.Text("\n");
    Print(line.View());
}

// Reads three bytes whatever size says, so the buffer must hold at least that many even for
// shorter messages.
void ug_midi_monitor::DecodeLine(MonitorLine& line, timestamp_t time, float sampleRate, int32_t size,
                                 const uint8_t* bytes) {
    line.Clear();
    line.TimePrefix(time, sampleRate);
    const int s = bytes[0];
    int t = s & 0xF0;
    const int d1 = bytes[1];
    const int d2 = bytes[2];
    // By MIDI convention a Note On with velocity 0 is a Note Off.
    if (t == 0x90 && d2 == 0)
        t = 0x80;
    // System messages carry no channel. For the others the low four bits are shown counted from 1,
    // so 0x93 prints "C 4 ".
    if (s < 0xF0)
        line.Int("C%2lld ", (s & 0x0F) + 1);
    switch (t) {
    case 0x00: line.Text("Zeros bytes!"); break;
    case 0x80: line.Int("Note Off (%3lld,", d1).Int("%3lld)", d2); break;
    case 0x90: line.Int("Note On  (%3lld,", d1).Int("%3lld)", d2); break;
    case 0xA0: line.Int("Poly After-touch (%lld, ", d1).Int("%lld)", d2); break;
    case 0xB0:
        // Keeps the number within the controller name list, which ControllerName indexes directly.
        if (d1 > 127)
            line.Text("Cntlr: ILEGAL CNTRLR");
        else
            line.Int("CC%lld ", d1).Int("%lld ", d2).Text(ControllerName(d1));
        break;
    case 0xC0: line.Int("Prg change (%3lld)", d1 + 1); break;
    case 0xD0: line.Int("Channel Pressure (%3lld)", d1); break;
    case 0xE0: {
        // Joins two 7-bit halves, low one first, and centres them: bytes 0 and 64 give 0, the
        // extremes are -8192 and 8191.
        const int v = d2 * 128 + d1 - 8192;
        line.Int("Bender (%.3lld) ", v).Fixed(v / 8192.0, 3);
        break;
    }
    case 0xF0: SystemBody(line, size, bytes, "SX", 20); break;
    default: line.Int("Byte = %02llx ", t).Int("%02llx ", d1).Int("%02llx", d2); break;
    }
    line.Wrap(40, 28);
}

// Prints nothing while there is no master or application to supply the queue.
void ug_midi_monitor::Print(std::u16string_view text) {
    if (master_ == nullptr || master_->GetApplication() == nullptr)
        return;
    const auto n = static_cast<int32_t>(text.size());
    my_msg_que_output_stream s(master_->GetApplication()->GetDspToGuiQueue(), GetHandle(), FourCharCode("prnt"));
    // The size sent ahead covers a 4-byte count and 2 bytes per UTF-16 unit, so "Open" gives 4 + 2
    // * 4 = 12. It must stay in step with what WriteString emits.
    s << static_cast<int32_t>(4 + 2 * n);
    s.WriteString(text);
    s.Send();
}

// ---- Monitor --------------------------------------------------------------------

ug_monitor::ug_monitor() { SetFlag(UGF_TAKES_VOICE_SIGNAL); }

void ug_monitor::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_monitor::Open() {
    // Not ug_midi_monitor::Open: this module announces itself with "Open",
    // not "Sound ON", and runs its own process function.
    const int result = ug_base::Open(); // NOLINT(bugprone-parent-virtual-call)
    BuildControllerNameList();
    SetProcessFunction(&ug_monitor::PassThrough);
    const int32_t rate = static_cast<int32_t>(GetSampleRate());
    // A tenth of a second, 4410 samples at 44100 Hz. The minimum of 1 keeps OnTick from posting
    // itself again for the same moment.
    tickPeriod_ = std::max(rate / 10, 1);
    SchedulePeriodicPrint(GetClock());
    PostFunctionEvent(GetClock() + static_cast<uint32_t>(tickPeriod_), static_cast<ug_func>(&ug_monitor::OnTick));
    Print(u"Open");
    return result;
}

// The print period follows "Print Time". Its start value arrives as a pin
// event after Open, so a change that finds no print pending starts the
// periodic print as Open would have.
void ug_monitor::SchedulePeriodicPrint(timestamp_t from) {
    // A period past the largest count of samples (a huge "Print Time") is
    // the largest; one that is not a number prints nothing.
    const double period = printTime_ * static_cast<double>(GetSampleRate());
    // The negated comparison catches NaN along with zero and negative periods, and the upper bound
    // is tested before the cast because converting an out-of-range double to an integer is
    // undefined.
    printPeriod_ = !(period > 0.0) ? 0
                   : period >= static_cast<double>(std::numeric_limits<int32_t>::max())
                       ? std::numeric_limits<int32_t>::max()
                       : static_cast<int32_t>(period);
    // At most one print event is outstanding. A new period set while one is pending takes effect
    // after that one has fired.
    if (printPeriod_ > 0 && !printPending_) {
        printPending_ = true;
        PostFunctionEvent(from + static_cast<uint32_t>(printPeriod_),
                          static_cast<ug_func>(&ug_monitor::OnPeriodicPrint));
    }
}

// MIDI goes through DecodeBody instead of DecodeLine, so these lines have no channel prefix and
// are not wrapped.
void ug_monitor::HandleEvent(WirebloomEvent* event) {
    if (event->eventType != UET_EVENT_MIDI) {
        ug_midi_monitor::HandleEvent(event);
        return;
    }
    MonitorLine line;
    line.TimePrefix(event->timeStamp, GetSampleRate());
    DecodeBody(line, event->parm2, event->Data());
    line.Text("\n");
    Print(line.View());
}

void ug_monitor::DecodeBody(MonitorLine& line, int32_t size, const uint8_t* bytes) {
    const int s = bytes[0];
    int t = s & 0xF0;
    const int d1 = bytes[1];
    const int d2 = bytes[2];
    if (t == 0x90 && d2 == 0)
        t = 0x80;
    switch (t) {
    case 0x00: line.Text("Zeros bytes!"); break;
    case 0x80: line.Int("Note Off (%3lld,", d1).Int("%3lld)", d2); break;
    case 0x90: line.Int("Note On  (%3lld,", d1).Int("%3lld)", d2); break;
    case 0xA0: line.Int("Patern (%lld)", d1); break;
    case 0xB0:
        // The name list has 128 entries; a larger number byte names none.
        if (d1 > 127)
            line.Text("Cntlr: ILEGAL CNTRLR");
        else
            line.Text("Control (")
                .Text(BuildControllerNameList()[static_cast<size_t>(d1)].View().substr(0, 20))
                .Int(" 0x%02llx )", d2);
        break;
    // Shows the program number as sent, whereas DecodeLine adds 1.
    case 0xC0: line.Int("Prg change (%3lld)", d1); break;
    case 0xD0: line.Int("Channel Pressure (%3lld)", d1); break;
    case 0xE0: line.Int("Bender (%3lld)", d1); break;
    case 0xF0: SystemBody(line, size, bytes, "SYSEX", 10); break;
    default: line.Int("Byte = %02llx ", t).Int("%02llx ", d1).Int("%02llx", d2); break;
    }
}

// Sends the time as a message of its own without a line end; the callers print the matching text
// right after it.
void ug_monitor::PrintTime(timestamp_t time) {
    MonitorLine line;
    line.TimePrefix(time, GetSampleRate());
    Print(line.View());
}

void ug_monitor::OnPlugStateChange(timestamp_t /*time*/, connector* c, state_type state) {
    UPlug* changed = ChangedPlug(c);
    if (changed == GetPlug(PN_SIGNAL_IN)) {
        // A stop is recorded as ST_STATIC so that PassThrough treats it as an announcement too and
        // allows for a new level at the next sample.
        inputState_ = state == ST_STOP ? ST_STATIC : state;
        if (printStatChanges_) {
            PrintTime(GetClock());
            MonitorLine line;
            line.Text("Inp ").Text(GetStatString(state)).Text(".   ");
            line.General(GetPlug(PN_SIGNAL_IN)->GetValue() * 10.0, 3).Text(" V");
            Print(line.View());
            shownState_ = state;
            RequestGuiRefresh();
        }
        // Passes on the state as received, not the adjusted copy, and does so whether or not
        // printing is enabled.
        GetPlug(PN_SIGNAL_OUT)->TransmitState(GetClock(), state);
    } else if (changed == GetPlug(PN_OVERLOAD_TEST)) {
        // Blocks the calling thread for 300 ms when the pin changes to on; switching it off does
        // nothing.
        if (overloadTest_)
            Stall(300);
    } else if (changed == GetPlug(PN_PRINT_TIME)) {
        SchedulePeriodicPrint(GetClock());
    }
}

void ug_monitor::Stall(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Copies the input to the output and compares each sample with the one before. While the input
// runs, any change is fine; otherwise a new level is expected just at the first sample after an
// announcement.
void ug_monitor::PassThrough(int offset, int count) noexcept {
    const float* in = signalIn_ + offset;
    float* out = signalOut_ + offset;
    const timestamp_t start = GetClock();
    for (int i = 0; i < count; ++i) {
        const float x = in[i];
        uint32_t bits;
        // Copying the bits avoids an aliasing violation. The mask spans the eight exponent bits
        // and the top three fraction bits, so a sample counts when it is nonzero and smaller in
        // magnitude than 2^-129.
        std::memcpy(&bits, &x, 4);
        if (x != 0.0f && (bits & 0x7FF00000u) == 0)
            ++denormalCount_;
        const bool changed = x != lastSample_;
        if (inputState_ >= ST_RUN) {
        } else if (inputState_ == kNoStateYet) {
            // Moves to another marker so that the message is not repeated for every sample.
            inputState_ = kNoStateReported;
            Print(u"Inp Status ERR. No Status received at startup.");
        } else if (inputState_ >= -999) {
            // The level moved without an announcement: going from 0.5 to 0.2 reports 5.0000 V ->
            // 2.0000 V.
            if (changed && inputState_ <= 0) {
                PrintTime(start + static_cast<uint32_t>(i));
                MonitorLine line;
                line.Text("Stat-ERR. Input ").Fixed(lastSample_ * 10.0, 4).Text(" V -> ").Fixed(x * 10.0, 4).Text(" V");
                Print(line.View());
            }
            // The opposite case: a static level was announced but equals the previous sample.
            if (!changed && inputState_ > 0) {
                PrintTime(start + static_cast<uint32_t>(i));
                MonitorLine line;
                line.Text("Unnesc ST_STATIC. Input ")
                    .Fixed(lastSample_ * 10.0, 2)
                    .Text(" V ->  ")
                    .Fixed(x * 10.0, 2)
                    .Text(" V");
                Print(line.View());
            }
            // The announcement covers a single sample; from the next one on, a change is an error.
            if (inputState_ == ST_STATIC)
                inputState_ = ST_STOP;
        }
        // Updated while the input runs as well, so the first check after streaming compares with
        // the last streamed sample.
        lastSample_ = x;
        out[i] = x;
    }
}

void ug_monitor::OnTick() {
    // This check comes before the fallback to ST_STOP below, or a static state would go unseen. A
    // static report thus refreshes on one tick as ST_STATIC and on the next as ST_STOP.
    if (shownState_ != refreshedState_) {
        RequestGuiRefresh();
        refreshedState_ = shownState_;
    }
    if (shownState_ == ST_STATIC)
        shownState_ = ST_STOP;
    PostFunctionEvent(GetClock() + static_cast<uint32_t>(tickPeriod_), static_cast<ug_func>(&ug_monitor::OnTick));
}

void ug_monitor::OnPeriodicPrint() {
    // Must be cleared before the call at the end, which posts nothing while a print is marked as
    // pending.
    printPending_ = false;
    switch (displayMode_) {
    case DM_IN_VOLTAGE: {
        const float v = GetPlug(PN_SIGNAL_IN)->GetValue();
        // A steady voltage is printed once, not at each period.
        if (v != printedVoltage_) {
            printedVoltage_ = v;
            MonitorLine line;
            line.Fixed(v * 10.0, 6).Text(" Volts\n");
            Print(line.View());
        }
        break;
    }
    case DM_DENORMAL_COUNT:
        // Prints the running total when it has grown since the last print, not the number found in
        // the period.
        if (denormalCount_ != printedDenormalCount_) {
            printedDenormalCount_ = denormalCount_;
            MonitorLine line;
            line.Int("%lld Denormals\n", denormalCount_);
            Print(line.View());
        }
        break;
    default: break;
    }
    // Renewed in any display mode, so a change of mode shows at the next print. With a period of 0
    // the chain ends until "Print Time" changes.
    SchedulePeriodicPrint(GetClock());
}
