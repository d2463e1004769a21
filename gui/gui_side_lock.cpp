#include "gui/gui_side_lock.h"

#include "platform/win/kernel.h"

namespace {

CCriticalSection& GuiSideSection() {
    static CCriticalSection section;
    return section;
}

thread_local bool runsAudio = false;
// How many GuiSideLock objects of the calling thread own the section.
thread_local int ownedDepth = 0;

} // namespace

GuiSideLock::GuiSideLock() {
    if (runsAudio) {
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
    --ownedDepth;
    GuiSideSection().Unlock();
}

void GuiSideLock::Own() {
    owns_ = true;
    ++ownedDepth;
    role_.emplace(ThreadRole::Gui);
}

void GuiSideLock::MarkAudioThread() { runsAudio = true; }

bool GuiSideLock::OnAudioThread() { return runsAudio; }

bool GuiSideLock::HeldByThisThread() { return ownedDepth > 0; }
