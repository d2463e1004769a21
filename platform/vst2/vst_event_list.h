// The events the plug-in hands to the host after a block: a VstEvents block
// that grows by 10 pointers, and the event records it points at. Records come
// from a pool that the list keeps, so a warmed-up list allocates nothing per
// block.
// [audio]
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/vst2/vst2_interface.h"

class VstEventList {
public:
    VstEventList();
    ~VstEventList();
    VstEventList(const VstEventList&) = delete;
    VstEventList& operator=(const VstEventList&) = delete;

    // Empties the list; the records go back to the pool.
    void Clear();
    // A zeroed record at the end of the list.
    VstMidiEvent* AddMidiEvent();
    VstMidiSysexEvent* AddSysexEvent();
    int32_t Count() const { return count_; }
    VstEvent* At(int32_t index) const;
    // The block handed to the host (audioMasterProcessEvents).
    VstEvents* GetEvents() { return reinterpret_cast<VstEvents*>(block_.data()); }

private:
    // Room for the largest record.
    union Record {
        VstMidiEvent midi;
        VstMidiSysexEvent sysex;
    };
    Record* Append();

    std::vector<unsigned char> block_;
    std::vector<std::unique_ptr<Record>> records_; // the first count_ are in the list
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};
