#include "platform/vst2/aeff_editor.h"

AEffEditor::AEffEditor(AudioEffect* effect) : effect(effect), systemWindow(nullptr), updateFlag(0) {}

AEffEditor::~AEffEditor() = default;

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

bool AEffEditor::isOpen() const { return systemWindow != nullptr; }

void AEffEditor::idle() {}

bool AEffEditor::onKeyDown(VstKeyCode&) { return false; }

bool AEffEditor::onKeyUp(VstKeyCode&) { return false; }

bool AEffEditor::setKnobMode(int32_t) { return false; }

bool AEffEditor::onWheel(float) { return false; }
