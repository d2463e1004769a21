#include "shell/about_box.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "platform/win/message_box.h"
#include "shell/cwirebloom_doc_vst.h"

namespace {

std::atomic<int> gRunning{0};

constexpr char16_t kCredit[] = u"VST Plugin Technology by Steinberg";

} // namespace

void CWirebloomDocVST::ShowAbout(CWnd* /*owner*/)
{
    if (GetAboutText().IsEmpty())
        return;
    // The thread's own copy: two boxes may be open at once.
    CString text = GetAboutText();
    text += u"\r\n\r\n";
    text += kCredit;
    ++gRunning;
    try {
        std::thread([text = std::move(text)] {
            ShowMessageBox(text.View(), MB_OK);
            --gRunning;
        }).detach();
    } catch (const std::system_error&) {
        --gRunning; // no thread: no box
    }
}

int RunningAboutBoxes() { return gRunning.load(); }
