// wb_vst_editor: the plug-in's editor object. Until the panel can be drawn
// it answers the host's size query from the project's panel size, refuses to
// open, and runs the instance's idle step when the host idles the editor.
// GUI thread only.
#pragma once

#include "platform/vst2/aeff_editor.h"

class WbVst;

class wb_vst_editor : public AEffEditor {
public:
    explicit wb_vst_editor(WbVst* effect);

    bool getRect(ERect** rect) override;
    bool open(void* parent) override;
    void idle() override;

private:
    WbVst* vst_;
    ERect rect_{};
};
