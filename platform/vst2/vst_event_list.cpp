/*
 * Keeps a block of event pointers in step with a pool of records: slot i points at record i, and
 * numEvents follows count_ on append and clear.
 */
#include "platform/vst2/vst_event_list.h"

#include <cstddef>
#include <cstring>

namespace {
constexpr int32_t kGrowth = 10;
}

VstEventList::VstEventList() {
    capacity_ = kGrowth;
    block_.assign(VstEventsSize(static_cast<size_t>(capacity_)), 0);
}

VstEventList::~VstEventList() = default;

void VstEventList::Clear() {
    count_ = 0;
    GetEvents()->numEvents = 0;
}

VstEventList::Record* VstEventList::Append() {
    if (count_ == capacity_) {
        // Going from 10 to 20 slots takes the block from 96 to 176 bytes and may move it, so call
        // GetEvents again after adding; the records keep their addresses.
        capacity_ += kGrowth;
        block_.resize(VstEventsSize(static_cast<size_t>(capacity_)), 0);
    }
    if (static_cast<size_t>(count_) == records_.size())
        records_.push_back(std::make_unique<Record>());
    Record* record = records_[static_cast<size_t>(count_)].get();
    // A reused record still holds its previous event, perhaps of the other type.
    std::memset(record, 0, sizeof *record);
    // The pointer array runs past the two slots the record declares.
    auto** slots = reinterpret_cast<VstEvent**>(block_.data() + offsetof(VstEvents, events));
    slots[count_] = reinterpret_cast<VstEvent*>(record);
    ++count_;
    GetEvents()->numEvents = count_;
    return record;
}

VstMidiEvent* VstEventList::AddMidiEvent() {
    VstMidiEvent* event = &Append()->midi;
    event->type = kVstMidiType;
    event->byteSize = VstEventByteSize<VstMidiEvent>();
    return event;
}

VstMidiSysexEvent* VstEventList::AddSysexEvent() {
    VstMidiSysexEvent* event = &Append()->sysex;
    event->type = kVstSysExType;
    // 48 - 8 = 40 bytes, against 24 for a MIDI event.
    event->byteSize = VstEventByteSize<VstMidiSysexEvent>();
    return event;
}

VstEvent* VstEventList::At(int32_t index) const {
    // Checked against count_, since the pool may hold more records after a Clear.
    if (index < 0 || index >= count_)
        return nullptr;
    return reinterpret_cast<VstEvent*>(records_[static_cast<size_t>(index)].get());
}
