#include "modules/midi/ug_patch_automator_out.h"

#include "catalogue/interface_object.h"
#include "modules/midi/ug_patch_automator.h"

namespace {
enum : int32_t { kCC = 2, kRPN = 3, kNRPN = 4, kSysex = 5, kBender = 6, kChannelPressure = 7, kPolyAftertouch = 23 };

// Half up by adding 0.5, as the values sent have always been rounded; `x` is
// a normalised value, 0 to 1, so the rounding of negative values never applies.
int32_t Round(float x, float scale) {
    return static_cast<int32_t>(x * scale + 0.5f); // NOLINT(bugprone-incorrect-roundings): see above
}
} // namespace

ug_patch_automator_out::ug_patch_automator_out() { SetProcessFunction(&ug_base::SleepWhenIdle); }

void ug_patch_automator_out::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

void ug_patch_automator_out::SetAutomator(ug_base* automator) {
    patchAutomator_ = dynamic_cast<ug_patch_automator*>(automator);
}

int ug_patch_automator_out::Open() {
    midiOut_.SetPlug(GetPlug(PN_MIDI_OUT));
    return ug_base::Open();
}

void ug_patch_automator_out::SendShort(timestamp_t time, int32_t status, int32_t d1, int32_t d2) {
    // Data bytes keep to 7 bits: a program above 127 must not read as a status.
    midiOut_.Send(time, (status & 0xFF) | ((d1 & 0x7F) << 8) | ((d2 & 0x7F) << 16));
}

void ug_patch_automator_out::SendParameterAsMidi(float x, int32_t id, const CString& sysexTemplate, bool resending) {
    if (resending && !(patchAutomator_ && patchAutomator_->SendAllOnPatchChange()))
        return;
    // Woken first: a module that slept joins at the current sub-block, and
    // the time taken is that of the sub-block it joins (a stale clock would
    // make every controller look older than the module itself).
    Wake();
    const timestamp_t t = GetClock();
    const int32_t ch = Channel();
    switch (id >> 24) {
    case kCC: SendController(t, static_cast<int16_t>(id & 0x7F), 0, x); break;
    case kRPN: SendController(t, 101, static_cast<uint16_t>(id & 0x3FFF), x); break;
    case kNRPN: SendController(t, 99, static_cast<uint16_t>(id & 0x3FFF), x); break;
    case kSysex: {
        uint8_t bytes[kMaxSysexBytes];
        const int32_t n = BuildSysex(sysexTemplate, x, ch, bytes);
        if (n == 0)
            break; // a template without one complete byte makes no message
        lastSentTime_ = t;
        midiOut_.SendBytes(t, bytes, n);
        break;
    }
    case kBender: {
        const int32_t e = Round(x, 16383.0f);
        lastSentTime_ = t;
        SendShort(t, 0xE0 + ch, e & 0x7F, (e >> 7) & 0x7F);
        break;
    }
    case kChannelPressure: {
        const int32_t d = Round(x, 127.0f);
        lastSentTime_ = t;
        SendShort(t, 0xD0 + ch, d & 0x7F);
        break;
    }
    case kPolyAftertouch: {
        const int32_t d = Round(x, 127.0f);
        lastSentTime_ = t;
        SendShort(t, 0xA0 + ch, id & 0x7F, d);
        break;
    }
    default: break; // no MIDI form
    }
}

void ug_patch_automator_out::SendController(timestamp_t t, int16_t c, uint16_t n, float x) {
    if (c < 0 || !GetPlug(PN_MIDI_OUT)->IsConnected() || (GetFlags() & UGF_OPEN) == 0)
        return;
    Wake();
    if (t < lastSentTime_ || t < GetClock())
        return;
    lastSentTime_ = t;
    int32_t v = 0;
    int32_t controller = c;
    if (c == 99 || c == 101) {
        SendControllerPair(t, c, n);
        controller = 6;
        v = Round(x, 16383.0f);
    } else {
        v = Round(x, 16256.0f);
    }
    SendControllerPair(t, controller, v);
}

void ug_patch_automator_out::SendControllerPair(timestamp_t t, int32_t c, int32_t v) {
    const int32_t status = 0xB0 + Channel();
    SendShort(t, status, c, (v >> 7) & 0x7F);
    if (c == 99 || c == 101)
        SendShort(t, status, c - 1, v & 0x7F);
}

void ug_patch_automator_out::SendProgramChange(int32_t program) {
    Wake();
    SendShort(GetClock(), 0xC0 + Channel(), program);
}

int32_t ug_patch_automator_out::BuildSysex(const CString& text, float x, int32_t ch, uint8_t* out) {
    const int32_t p = Round(x, 127.0f);
    const int32_t q = Round(x, 16383.0f);
    int32_t complete = 0;
    bool high = true;
    uint8_t current = 0;
    for (int32_t i = 0; i < text.GetLength() && complete < kMaxSysexBytes; ++i) {
        const char16_t c = text[i];
        int32_t hi = -1;
        int32_t lo = -1;
        if (c >= u'0' && c <= u'9') {
            hi = lo = c - u'0';
        } else if (c >= u'A' && c <= u'F') {
            hi = lo = c - u'A' + 10;
        } else if (c == u'v') {
            hi = (p >> 4) & 7;
            lo = p & 0xF;
        } else if (c == u'M') {
            hi = ((q >> 7) >> 4) & 7;
            lo = (q >> 7) & 0xF;
        } else if (c == u'L') {
            hi = (q >> 4) & 7;
            lo = q & 0xF;
        } else if (c == u'm') {
            hi = lo = ch & 0xF;
        } else if (c == u'S') {
            // Roland checksum over the address and data bytes: from byte 5
            // up to the byte before the current one.
            int32_t sum = 0;
            for (int32_t k = 5; k < complete; ++k)
                sum += out[k];
            const int32_t s = 128 - (sum & 0x7F);
            hi = (s >> 4) & 7;
            lo = s & 0xF;
        } else {
            continue; // the nibble position does not change
        }
        if (high) {
            current = static_cast<uint8_t>(hi << 4);
        } else {
            out[complete++] = static_cast<uint8_t>(current | lo);
        }
        high = !high;
    }
    return complete;
}
