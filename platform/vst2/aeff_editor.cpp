/*
 * Default behaviour of an editor: open and close store and clear the host's window, which is all
 * that isOpen looks at, and the remaining operations decline or do nothing.
 */
#include "platform/vst2/aeff_editor.h"
#include "platform/threads/thread_role.h"

AEffEditor::AEffEditor(AudioEffect* effect) : effect(effect), systemWindow(nullptr), updateFlag(0) {}

AEffEditor::~AEffEditor() = default;

// Clearing *rect leaves null, not an old address, for a host that ignores the false answer.
bool AEffEditor::getRect(ERect** rect) {
    if (rect != nullptr) {
        *rect = nullptr;
    }
    return false;
}

bool AEffEditor::open(void* ptr) {
    systemWindow = ptr;
    return true;
}

void AEffEditor::close() { systemWindow = nullptr; }

bool AEffEditor::isOpen() const {
    WB_GUI_THREAD();
    return systemWindow != nullptr;
}

void AEffEditor::idle() {}

bool AEffEditor::onKeyDown(VstKeyCode&) {
    WB_GUI_THREAD();
    return false;
}

bool AEffEditor::onKeyUp(VstKeyCode&) {
    WB_GUI_THREAD();
    return false;
}

bool AEffEditor::setKnobMode(int32_t) {
    WB_GUI_THREAD();
    return false;
}

bool AEffEditor::onWheel(float) { return false; }
