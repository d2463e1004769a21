/*
 * Keeps host answers in fixed slots that are filled once and read without a lock. Record sends
 * capability questions to a searched array and other kept opcodes to a slot of their own; Answer
 * looks in the same places. A slot's state guards its data: a writer claims it, fills it, then
 * publishes it.
 */
#include "shell/host_answers.h"

#include <cstring>

#include "platform/vst2/vst2_interface.h"

namespace {

// The length of a text that fits an entry, or -1.
int FittingLength(const void* ptr) {
    if (ptr == nullptr)
        return -1;
    const auto* text = static_cast<const char*>(ptr);
    // The search stops at kTextSize bytes: 63 characters and a zero give 63, while 64 characters
    // without a zero give -1.
    const void* end = std::memchr(text, 0, HostAnswerCache::kTextSize);
    return end != nullptr ? static_cast<int>(static_cast<const char*>(end) - text) : -1;
}

bool CarriesText(int32_t opcode) {
    return opcode == audioMasterGetVendorString || opcode == audioMasterGetProductString;
}

} // namespace

// Null means the opcode's answer is not kept, which both Record and Answer rely on.
HostAnswerCache::Entry* HostAnswerCache::FixedEntry(int32_t opcode) {
    switch (opcode) {
    case audioMasterVersion: return &version_;
    case audioMasterGetVendorString: return &vendorString_;
    case audioMasterGetProductString: return &productString_;
    case audioMasterGetVendorVersion: return &vendorVersion_;
    case audioMasterGetLanguage: return &language_;
    default: return nullptr;
    }
}

const HostAnswerCache::Entry* HostAnswerCache::FixedEntry(int32_t opcode) const {
    return const_cast<HostAnswerCache*>(this)->FixedEntry(opcode);
}

void HostAnswerCache::Record(int32_t opcode, const void* ptr, intptr_t answer) {
    if (opcode == audioMasterCanDo) {
        RecordCapability(static_cast<const char*>(ptr), answer);
        return;
    }
    Entry* entry = FixedEntry(opcode);
    if (entry == nullptr)
        return;
    const int length = CarriesText(opcode) ? FittingLength(ptr) : 0;
    int expected = Entry::kEmpty;
    // The length is tested before the claim, so a refused text cannot leave the slot stuck in
    // kWriting. Losing the exchange means another answer came first, and that one stays.
    if (length < 0 || !entry->state.compare_exchange_strong(expected, Entry::kWriting))
        return;
    entry->answer = answer;
    if (CarriesText(opcode))
        std::memcpy(entry->text, ptr, static_cast<size_t>(length) + 1);
    // The release store comes last and pairs with the acquire load in Answer, so a reader that
    // sees kReady also sees the answer and text.
    entry->state.store(Entry::kReady, std::memory_order_release);
}

void HostAnswerCache::RecordCapability(const char* text, intptr_t answer) {
    const int length = FittingLength(text);
    if (length < 0)
        return;
    // Takes the first empty slot unless the text is met before it; once all 16 are taken, a new
    // text is dropped.
    for (Entry& entry : capabilities_) {
        int state = entry.state.load(std::memory_order_acquire);
        if (state == Entry::kReady && std::strcmp(entry.text, text) == 0)
            return;
        if (state != Entry::kEmpty || !entry.state.compare_exchange_strong(state, Entry::kWriting))
            continue;
        entry.answer = answer;
        std::memcpy(entry.text, text, static_cast<size_t>(length) + 1);
        entry.state.store(Entry::kReady, std::memory_order_release);
        return;
    }
}

// On false, answer is left untouched.
bool HostAnswerCache::Answer(int32_t opcode, void* ptr, intptr_t& answer) const {
    if (opcode == audioMasterCanDo) {
        if (ptr == nullptr)
            return false;
        for (const Entry& entry : capabilities_) {
            if (entry.state.load(std::memory_order_acquire) == Entry::kReady &&
                std::strcmp(entry.text, static_cast<const char*>(ptr)) == 0) {
                answer = entry.answer;
                return true;
            }
        }
        return false;
    }
    const Entry* entry = FixedEntry(opcode);
    if (entry == nullptr || entry->state.load(std::memory_order_acquire) != Entry::kReady)
        return false;
    if (CarriesText(opcode)) {
        if (ptr == nullptr)
            return false;
        // ptr needs room for the text and its zero, up to kTextSize bytes.
        std::memcpy(ptr, entry->text, std::strlen(entry->text) + 1);
    }
    answer = entry->answer;
    return true;
}
