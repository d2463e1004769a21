/*
 * Store copies one host event block into two buffers made at construction, records in events_ and
 * dump bytes in sysex_, which readers reach through Count and At. Each Store starts again at
 * record 0 and byte 0. A second Store therefore replaces the first, and SysEx pointers taken from
 * earlier records then see the new bytes.
 */
#include "shell/host_event_queue.h"

#include <algorithm>
#include <cstring>

#include "platform/threads/thread_role.h"

HostEventQueue::HostEventQueue()
    : events_(std::make_unique<Event[]>(kMaxEvents)), sysex_(std::make_unique<unsigned char[]>(kSysexBytes)) {}

void HostEventQueue::Store(const VstEvents* events) {
    WB_AUDIO_THREAD();
    int32_t count = 0;
    int32_t sysexUsed = 0;
    int64_t dropped = 0;
    const int32_t total = events != nullptr ? events->numEvents : 0;
    for (int32_t i = 0; i < total; ++i) {
        // The host's pointer array runs past the two slots the record declares.
        const VstEvent* event = (&events->events[0])[i];
        if (event == nullptr)
            continue;
        Event copy;
        // An event stamped -5 lands on sample 0; there is no upper limit here.
        copy.deltaFrames = std::max(event->deltaFrames, 0);
        if (event->type == kVstMidiType) {
            const auto* m = reinterpret_cast<const VstMidiEvent*>(event);
            // Data bytes keep to 7 bits here, for every module that reads
            // them: a host byte of 0x80 or more is no MIDI data.
            copy.packed = static_cast<uint8_t>(m->midiData[0]) | ((static_cast<uint8_t>(m->midiData[1]) & 0x7F) << 8) |
                          ((static_cast<uint8_t>(m->midiData[2]) & 0x7F) << 16);
        } else if (event->type == kVstSysExType) {
            const auto* s = reinterpret_cast<const VstMidiSysexEvent*>(event);
            if (s->sysexDump == nullptr || s->dumpBytes <= 0)
                continue;
            // Both limits are tested before the copy, so a dropped dump uses up no bytes.
            // Comparing with the room left avoids overflowing a sum: with 65000 bytes used, 536
            // remain, so a dump of 600 is dropped and a later one of 500 still fits.
            if (count == kMaxEvents || s->dumpBytes > kSysexBytes - sysexUsed) {
                ++dropped;
                continue;
            }
            unsigned char* bytes = sysex_.get() + sysexUsed;
            std::memcpy(bytes, s->sysexDump, static_cast<size_t>(s->dumpBytes));
            sysexUsed += s->dumpBytes;
            copy.sysex = bytes;
            copy.length = s->dumpBytes;
        } else {
            continue;
        }
        if (count == kMaxEvents) {
            ++dropped;
            continue;
        }
        events_[static_cast<size_t>(count++)] = copy;
    }
    if (dropped != 0)
        dropped_.fetch_add(dropped, std::memory_order_relaxed);
    // Published last: the release store pairs with the acquire in Count, so a reader that sees the
    // new count also sees its records.
    count_.store(count, std::memory_order_release);
}
