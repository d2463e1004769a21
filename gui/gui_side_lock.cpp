#include "gui/gui_side_lock.h"

#include "platform/threads/thread_slot.h"
#include "platform/threads/thread_role.h"

namespace {

CCriticalSection& SharedSection() {
    static CCriticalSection section;
    return section;
}

// True on a thread that has run blocks; each thread writes its own.
const ThreadSlot<bool>& RunsAudio() {
    static const ThreadSlot<bool> slot;
    return slot;
}

// How many GUI-side locks (of any instance, and the shared one) the calling
// thread owns; each thread writes its own.
const ThreadSlot<int>& OwnedDepth() {
    static const ThreadSlot<int> slot;
    return slot;
}

// How deep the calling thread owns SharedGuiLock; each thread writes its own.
const ThreadSlot<int>& SharedDepth() {
    static const ThreadSlot<int> slot;
    return slot;
}

bool InsideProcessingCall() { return CurrentThreadRole() == ThreadRole::Audio; }

} // namespace

// ---- GuiSide ------------------------------------------------------------------------

bool GuiSide::HeldByThisThread() const { return owner_.load() == GetCurrentThreadId(); }

// ---- GuiSideLock --------------------------------------------------------------------

GuiSideLock::GuiSideLock(GuiSide& side) {
    // A thread in a block never waits; nor does one that holds the shared
    // lock wait for an instance it does not hold (lock order).
    const bool tryOnly = InsideProcessingCall() || (SharedGuiLock::HeldByThisThread() && !side.HeldByThisThread());
    if (tryOnly) {
        if (side.section_.TryLock())
            Own(side);
        return;
    }
    side.section_.Lock();
    Own(side);
}

GuiSideLock::GuiSideLock(GuiSide& side, std::try_to_lock_t) {
    if (side.section_.TryLock())
        Own(side);
}

GuiSideLock::~GuiSideLock() {
    if (side_ == nullptr)
        return;
    role_.reset();
    OwnedDepth().Set(OwnedDepth().Get() - 1);
    side_->owner_.store(previousOwner_);
    side_->section_.Unlock();
}

void GuiSideLock::Own(GuiSide& side) {
    side_ = &side;
    previousOwner_ = side.owner_.load();
    side.owner_.store(GetCurrentThreadId());
    OwnedDepth().Set(OwnedDepth().Get() + 1);
    role_.emplace(ThreadRole::Gui);
}

void GuiSideLock::MarkAudioThread() {
    WB_AUDIO_THREAD();
    RunsAudio().Set(true);
}

bool GuiSideLock::OnAudioThread() { return RunsAudio().Get(); }

bool GuiSideLock::HeldByThisThread() { return OwnedDepth().Get() > 0; }

// ---- SharedGuiLock ------------------------------------------------------------------

SharedGuiLock::SharedGuiLock() {
    if (InsideProcessingCall()) {
        if (SharedSection().TryLock())
            Own();
        return;
    }
    SharedSection().Lock();
    Own();
}

SharedGuiLock::SharedGuiLock(std::try_to_lock_t) {
    if (SharedSection().TryLock())
        Own();
}

SharedGuiLock::~SharedGuiLock() {
    if (!owns_)
        return;
    role_.reset();
    OwnedDepth().Set(OwnedDepth().Get() - 1);
    SharedDepth().Set(SharedDepth().Get() - 1);
    SharedSection().Unlock();
}

void SharedGuiLock::Own() {
    owns_ = true;
    OwnedDepth().Set(OwnedDepth().Get() + 1);
    SharedDepth().Set(SharedDepth().Get() + 1);
    role_.emplace(ThreadRole::Gui);
}

bool SharedGuiLock::HeldByThisThread() { return SharedDepth().Get() > 0; }
