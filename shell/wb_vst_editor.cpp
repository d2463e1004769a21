/*
 * Ties the panel window's lifetime to the host's editor calls. The constructor takes the size from
 * the document once, so getRect can answer before any window exists. Opening attaches to the
 * host's window, builds the panel and then opens the view; close undoes this in reverse and also
 * serves as cleanup for a failed open and for destruction.
 */
#include "shell/wb_vst_editor.h"

#include <algorithm>

#include "controls/visual_builder.h"
#include "core/ccontainer.h"
#include "gui/ui_timer.h"
#include "platform/win/message_box.h"
#include "shell/cwirebloom_doc_vst.h"
#include "shell/wb_vst.h"
#include "platform/threads/thread_role.h"

namespace {

// Clamps before narrowing to 16 bits, so 40000 becomes 32767 instead of wrapping negative, and -5
// becomes 0.
int16_t EditorCoordinate(int32_t value) { return static_cast<int16_t>(std::clamp(value, 0, 32767)); }

} // namespace

wb_vst_editor::wb_vst_editor(WbVst* effect) : AEffEditor(effect), vst_(effect) {
    CWirebloomDocVST* document = vst_->Application().GetDocument();
    view_.SetDocOb(document ? document->FindRootContainer() : nullptr);
    const int32_t width = document ? document->GetPanelWidth() : 0;
    const int32_t height = document ? document->GetPanelHeight() : 0;
    view_.SetRect(RECT{0, 0, width, height});
    rect_.top = 0;
    rect_.left = 0;
    rect_.bottom = EditorCoordinate(height);
    rect_.right = EditorCoordinate(width);
}

wb_vst_editor::~wb_vst_editor() { close(); }

bool wb_vst_editor::getRect(ERect** rect) {
    WB_GUI_THREAD();
    if (rect == nullptr)
        return false;
    *rect = &rect_;
    return true;
}

CContainer* wb_vst_editor::FindRootContainer() const {
    auto* document = dynamic_cast<CWirebloomDocVST*>(const_cast<CWirebloomViewVST&>(view_).GetDocument());
    return document ? document->FindRootContainer() : nullptr;
}

bool wb_vst_editor::open(void* parent) {
    WB_GUI_THREAD();
    // A second open without a close starts over, so the panel is not built twice into the same
    // view.
    if (isOpen())
        close();
    if (parent == nullptr) {
        ShowMessageBox(u"The editor cannot open: the host gave no window.", MB_ICONERROR);
        return false;
    }
    // The host's window through the X11 backend; without a display the
    // window layer says why.
    nativeParent_ = AttachNativeParent(parent);
    if (nativeParent_ == nullptr)
        return false;
    systemWindow = parent;
    view_.SetParentWindow(nativeParent_);
    if (CContainer* root = FindRootContainer())
        BuildViewContents(root, &view_);
    view_.Open();
    // Success is judged by the window handle; on failure, close drops the panel and parent already
    // set up.
    if (view_.GetSafeHwnd() == nullptr) {
        ShowMessageBox(u"The editor cannot open: its window could not be made.", MB_ICONERROR);
        close();
        return false;
    }
    return true;
}

void wb_vst_editor::close() {
    WB_GUI_THREAD();
    // The view and its children go before the parent window they sit in.
    view_.Close();
    view_.DeleteOwnedChildren();
    view_.SetParentWindow(nullptr);
    // The null check lets close run repeatedly, as when the destructor follows a host close.
    if (nativeParent_ != nullptr) {
        ::DestroyWindow(nativeParent_);
        nativeParent_ = nullptr;
    }
    systemWindow = nullptr;
}

void wb_vst_editor::idle() {
    WB_GUI_THREAD();
    vst_->OnHostIdle();
}
