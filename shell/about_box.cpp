#include "shell/about_box.h"

#include <atomic>

#include "platform/win/message_box.h"
#include "shell/cwirebloom_doc_vst.h"
#include "shell/run_time_dialogs.h"

namespace {

std::atomic<int> gRunning{0};

constexpr char16_t kCredit[] = u"VST Plugin Technology by Steinberg";

} // namespace

// The window layer belongs to the GUI thread, so the box runs modally there
// rather than on a thread of its own.
void CWirebloomDocVST::ShowAbout(CWnd* owner) {
    if (GetAboutText().IsEmpty())
        return;
    if (DialogsCanBeShown()) {
        dlg_vst_about dialog(owner);
        dialog.m_text = GetAboutText(); // the dialog's own copy
        ++gRunning;
        dialog.DoModal();
        --gRunning;
    } else {
        // No window can be shown: the text goes through the message-box sink.
        CString text = GetAboutText();
        text += u"\r\n\r\n";
        text += kCredit;
        ShowMessageBox(text.View(), MB_OK);
    }
}

int RunningAboutBoxes() { return gRunning.load(); }
