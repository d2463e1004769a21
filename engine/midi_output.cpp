/*
 * Turns packed short messages back into bytes and posts them to whatever is wired to the output
 * plug. Send unpacks the bytes and finds the length, then hands over to SendBytes, which posts
 * once per connector.
 */
#include "engine/midi_output.h"

#include <algorithm>

#include "engine/ug_base.h"
#include "engine/uplug.h"

int32_t ShortMidiMessage::Pack(const uint8_t* message, int32_t count) {
    int32_t packed = 0;
    // Runs from the last byte down so that the first ends lowest: 0x90, 0x3C, 0x40 packs to
    // 0x403C90.
    for (int32_t i = std::min(count, 3) - 1; i >= 0; --i)
        packed = packed << 8 | message[i];
    return packed;
}

int32_t midi_output::ShortMessageLength(uint8_t status) {
    if (status >= 0xF0)
        return 1;
    if (status >= 0xC0 && status <= 0xDF)
        return 2;
    return 3;
}

void midi_output::Send(timestamp_t time, int32_t packedBytes) const {
    const uint8_t bytes[3] = {static_cast<uint8_t>(packedBytes), static_cast<uint8_t>(packedBytes >> 8),
                              static_cast<uint8_t>(packedBytes >> 16)};
    SendBytes(time, bytes, ShortMessageLength(bytes[0]));
}

void midi_output::SendBytes(timestamp_t time, const void* bytes, int32_t count, const void* bytes2,
                            int32_t count2) const {
    if (outputPlug == nullptr)
        return;
    for (const connector* c : outputPlug->connectors) {
        UPlug* destination = c->to;
        destination->GetOwner()->PostPinData(time, destination->GetIndex(), DT_MIDI, bytes, count, bytes2, count2);
    }
}
