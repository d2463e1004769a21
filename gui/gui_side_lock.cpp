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
    GuiSideSection().Unlock();
}

void GuiSideLock::Own() {
    owns_ = true;
    role_.emplace(ThreadRole::Gui);
}

void GuiSideLock::MarkAudioThread() { runsAudio = true; }

bool GuiSideLock::OnAudioThread() { return runsAudio; }
