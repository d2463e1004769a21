#include "shell/wb_vst_editor.h"

#include <algorithm>

#include "shell/cwirebloom_doc_vst.h"
#include "shell/wb_vst.h"

wb_vst_editor::wb_vst_editor(WbVst* effect) : AEffEditor(effect), vst_(effect) {}

bool wb_vst_editor::getRect(ERect** rect)
{
    CWirebloomDocVST* document = vst_->Application().GetDocument();
    const int32_t width = document ? document->GetPanelWidth() : 0;
    const int32_t height = document ? document->GetPanelHeight() : 0;
    rect_.top = 0;
    rect_.left = 0;
    rect_.right = static_cast<int16_t>(std::clamp(width, 0, 32767));
    rect_.bottom = static_cast<int16_t>(std::clamp(height, 0, 32767));
    *rect = &rect_;
    return true;
}

bool wb_vst_editor::open(void*)
{
    // The panel is drawn by the GUI framework, which this build lacks.
    return false;
}

void wb_vst_editor::idle() { vst_->OnTimer(); }
