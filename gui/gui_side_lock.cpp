#include "gui/gui_side_lock.h"

#include "platform/win/kernel.h"

namespace {

CCriticalSection& GuiSideSection() {
    static CCriticalSection section;
    return section;
}

thread_local bool runsAudio = false;

} // namespace

GuiSideLock::GuiSideLock() {
    if (runsAudio) {
        owns_ = GuiSideSection().TryLock();
        return;
    }
    GuiSideSection().Lock();
    owns_ = true;
}

GuiSideLock::GuiSideLock(std::try_to_lock_t) : owns_(GuiSideSection().TryLock()) {}

GuiSideLock::~GuiSideLock() {
    if (owns_)
        GuiSideSection().Unlock();
}

void GuiSideLock::MarkAudioThread() { runsAudio = true; }

bool GuiSideLock::OnAudioThread() { return runsAudio; }
