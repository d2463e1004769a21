// Base of a plug-in's editor: the effect's dispatcher forwards the editor
// opcodes (effEditGetRect, effEditOpen, effEditClose, effEditIdle, the keys
// and the knob mode) to it. Every operation runs on the host's GUI thread.
#pragma once

#include <cstdint>

#include "platform/vst2/vst2_interface.h"

class AudioEffect;

class AEffEditor {
public:
    explicit AEffEditor(AudioEffect* effect = nullptr);
    virtual ~AEffEditor();

    // [gui] Gives the address of the editor's rectangle; false when there is none.
    virtual bool getRect(ERect** rect);
    // [gui] Opens the editor inside the host's window `ptr`.
    virtual bool open(void* ptr);
    // [gui]
    virtual void close();
    // [gui]
    virtual bool isOpen() const;
    // [gui] Called by the host while the editor is open.
    virtual void idle();
    // [gui] true when the key was used.
    virtual bool onKeyDown(VstKeyCode& keyCode);
    virtual bool onKeyUp(VstKeyCode& keyCode);
    virtual bool setKnobMode(int32_t mode);
    virtual bool onWheel(float distance);

    AudioEffect* getEffect() const { return effect; }

protected:
    AudioEffect* effect; // not owned
    void* systemWindow;  // the host's parent window while open
    int32_t updateFlag;
};
