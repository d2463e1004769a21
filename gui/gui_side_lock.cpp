#include "gui/gui_side_lock.h"

#include "platform/threads/thread_slot.h"
#include "platform/win/kernel.h"

namespace {

CCriticalSection& GuiSideSection() {
    static CCriticalSection section;
    return section;
}

// True on a thread that runs blocks; each thread writes its own.
const ThreadSlot<bool>& RunsAudio() {
    static const ThreadSlot<bool> slot;
    return slot;
}

// How many GuiSideLock objects of the calling thread own the section; each
// thread writes its own.
const ThreadSlot<int>& OwnedDepth() {
    static const ThreadSlot<int> slot;
    return slot;
}

} // namespace

GuiSideLock::GuiSideLock() {
    if (RunsAudio().Get()) {
        if (GuiSideSection().TryLock())
            Own();
        return;
    }
    GuiSideSection().Lock();
    Own();
}

GuiSideLock::GuiSideLock(std::try_to_lock_t) {
    if (GuiSideSection().TryLock())
        Own();
}

GuiSideLock::~GuiSideLock() {
    if (!owns_)
        return;
    role_.reset();
    OwnedDepth().Set(OwnedDepth().Get() - 1);
    GuiSideSection().Unlock();
}

void GuiSideLock::Own() {
    owns_ = true;
    OwnedDepth().Set(OwnedDepth().Get() + 1);
    role_.emplace(ThreadRole::Gui);
}

void GuiSideLock::MarkAudioThread() { RunsAudio().Set(true); }

bool GuiSideLock::OnAudioThread() { return RunsAudio().Get(); }

bool GuiSideLock::HeldByThisThread() { return OwnedDepth().Get() > 0; }
