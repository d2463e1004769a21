#include "modules/players/ug_midi_recorder.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/interface_object.h"
#include "engine/midi_output.h"
#include "modules/sound/sound_pins.h"

namespace {
void PutBig32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// A variable-length quantity, most significant group first; answers its length.
int PutVariableLength(uint8_t* out, uint32_t value) {
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(groups[n - 1 - i] | (i < n - 1 ? 0x80 : 0));
    return n;
}
} // namespace

ug_midi_recorder::ug_midi_recorder() : ug_recorder({.units = &ug_midi_recorder::CountOfMessages}) {}

bool ug_midi_recorder::IsRecording(const unsigned char* head, std::size_t length, std::uint64_t size) {
    if (size == 0)
        return true;
    // A header chunk: "MThd", its length (6 in the standard, 8 in ours, never
    // less) and a format of 0, 1 or 2. Text that begins with "MThd" has
    // letters where these numbers stand.
    if (length < 10 || std::memcmp(head, "MThd", 4) != 0)
        return false;
    const uint32_t chunkLength = uint32_t{head[4]} << 24 | uint32_t{head[5]} << 16 | uint32_t{head[6]} << 8 | head[7];
    const uint32_t format = uint32_t{head[8]} << 8 | head[9];
    return chunkLength >= 6 && format <= 2;
}

void ug_midi_recorder::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

int ug_midi_recorder::Open() {
    const int result = ug_recorder::Open();
    SetProcessFunction(&ug_base::SleepWhenIdle);
    trackByteCount_ = 0;
    lastTime_ = 0;
    RecordingWriter::HeaderFunction header = [](uint64_t dataBytes) {
        std::vector<uint8_t> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 8, 0, 0, 0, 1, 0xE7, 0x28, 0, 0, 'M', 'T', 'r', 'k'};
        bytes.resize(kHeaderBytes);
        PutBig32(bytes.data() + 20, static_cast<uint32_t>(dataBytes));
        return bytes;
    };
    // The writer's placeholders for the two headers, rewritten as the file
    // grows, are the headers of an empty track: whatever a recording leaves
    // is a MIDI file that the next recording may replace.
    recording_.Open(fileName_, u"mid", &ug_midi_recorder::IsRecording, kRingBytes, std::move(header),
                    &ug_midi_recorder::WholeMessages);
    return result;
}

void ug_midi_recorder::HandleEvent(WirebloomEvent* e) {
    if (e->eventType != UET_EVENT_MIDI) {
        ug_base::HandleEvent(e);
        return;
    }
    // System exclusive and other long messages are not recorded.
    if (e->parm2 < 1 || e->parm2 > 4)
        return;
    WriteMessage(e->timeStamp, ShortMidiMessage::Pack(e->Data(), e->parm2));
}

void ug_midi_recorder::WriteMessage(timestamp_t sampleTime, int32_t packed) {
    if (!recording_.IsOpen())
        return;
    const uint8_t status = static_cast<uint8_t>(packed);
    uint8_t type = status & 0xF0;
    if (type == 0xF0)
        return;
    if (recording_.SayIfFailed()) {
        // A full disk: the messages from now on are left out, and the file
        // is still completed at Close.
        recording_.Drop(1);
        return;
    }
    const uint8_t data1 = static_cast<uint8_t>(packed >> 8);
    const uint8_t data2 = static_cast<uint8_t>(packed >> 16);
    if (type == 0x90 && data2 == 0)
        type = 0x80;
    uint64_t rate = static_cast<uint64_t>(GetSampleRate());
    if (rate == 0)
        rate = 1;
    const uint32_t ms = static_cast<uint32_t>(uint64_t{sampleTime} * 1000 / rate);
    const uint32_t delta = ms - lastTime_;

    uint8_t record[8];
    int n = PutVariableLength(record, delta);
    record[n++] = static_cast<uint8_t>(type | (status & 0x0F));
    record[n++] = data1;
    if (type != 0xC0 && type != 0xD0)
        record[n++] = data2;
    if (!recording_.HandOver(record, n, 1))
        return;
    trackByteCount_ += n;
    lastTime_ = ms;
}

std::string ug_midi_recorder::CountOfMessages(const ug_base& /*module*/, uint64_t count, bool named) {
    return std::to_string(count) + (named ? " MIDI messages" : "");
}

RecordingWriter::WholeUnits ug_midi_recorder::WholeMessages(const uint8_t* bytes, size_t count) {
    RecordingWriter::WholeUnits whole;
    for (;;) {
        // The delta time's groups; the last has its top bit clear.
        size_t last = whole.bytes;
        while (last < count && (bytes[last] & 0x80) != 0)
            ++last;
        if (last + 1 >= count)
            return whole; // no status byte yet
        const uint8_t type = bytes[last + 1] & 0xF0;
        const size_t end = last + (type == 0xC0 || type == 0xD0 ? 3 : 4);
        if (end > count)
            return whole;
        whole.bytes = end;
        ++whole.count;
    }
}
