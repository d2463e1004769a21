// The variable behind a MIDI output pin: it fans each message out to every
// MIDI input wired to the pin.
#pragma once

#include <cstdint>

#include "engine/timestamp.h"

class UPlug;

// A short message as modules hand it over: status in the lowest byte of
// `bytes`, then data byte 1, then data byte 2.
struct ShortMidiMessage {
    timestamp_t time = 0; // absolute sample clock
    int32_t reserved = 0;
    int32_t bytes = 0;

    // [any] The first three of a received message's `count` bytes as
    // `bytes` holds them: bytes the message lacks are 0, the rest are left
    // out, and each byte is kept whole (a data byte is not masked to 7 bits).
    // 0 for a count below 1.
    static int32_t Pack(const uint8_t* message, int32_t count);
};

class midi_output {
public:
    // Set-up or Open: the output plug this variable serves. Until then
    // sending does nothing.
    void SetPlug(UPlug* plug) { outputPlug = plug; }
    UPlug* GetPlug() const { return outputPlug; }

    // [any] 2 bytes for program change and channel pressure (0xC0 to 0xDF),
    // 1 for every status from 0xF0, else 3; posted as a MIDI event to each
    // connected input. From a block, or from the GUI side while no block
    // runs (the graph opening, resume's All Notes Off).
    void Send(timestamp_t time, int32_t packedBytes) const;
    void Send(const ShortMidiMessage& message) const { Send(message.time, message.bytes); }
    // [any] One message of any length given as two runs (as a ring that
    // wrapped hands it out); the second may be empty. Threads as Send.
    void SendBytes(timestamp_t time, const void* bytes, int32_t count, const void* bytes2 = nullptr,
                   int32_t count2 = 0) const;

    static int32_t ShortMessageLength(uint8_t status);

private:
    UPlug* outputPlug = nullptr;
};
