#include "platform/gfx/message_box_window.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/gfx/window_backend.h"

namespace {

struct QueuedBox {
    std::u16string title;
    std::u16string text;
    std::uint32_t flags;
};

constexpr size_t kMaxQueued = 8;
constexpr size_t kMaxShown = 8;

struct ScreenBoxes {
    // Written by any thread that shows a box (the echo), taken by the GUI
    // thread's pump; both under the lock, which the echo only tries, so that
    // it never waits (a busy lock drops the box from the screen).
    std::mutex lock;
    std::deque<QueuedBox> queued;
    std::atomic<bool> anyQueued{false};
    // GUI thread only.
    std::vector<std::unique_ptr<MessageBoxWindow>> shown;

    // At unload (before the window layer's own state goes): no more boxes
    // come, and those on the screen close.
    ~ScreenBoxes() { SetMessageBoxEcho(nullptr); }
};

ScreenBoxes& Boxes() {
    static ScreenBoxes boxes;
    return boxes;
}

void QueueBox(std::u16string_view title, std::u16string_view text, std::uint32_t flags) {
    ScreenBoxes& boxes = Boxes();
    std::unique_lock<std::mutex> lock(boxes.lock, std::try_to_lock);
    if (!lock.owns_lock() || boxes.queued.size() >= kMaxQueued)
        return;
    boxes.queued.push_back(QueuedBox{std::u16string(title), std::u16string(text), flags});
    boxes.anyQueued.store(true, std::memory_order_release);
}

struct ButtonKind {
    int id;
    const char16_t* text;
};

std::vector<ButtonKind> ButtonsOf(std::uint32_t flags) {
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, u"&Abort"}, {IDRETRY, u"&Retry"}, {IDIGNORE, u"&Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, u"&Yes"}, {IDNO, u"&No"}, {IDCANCEL, u"Cancel"}};
    case MB_YESNO: return {{IDYES, u"&Yes"}, {IDNO, u"&No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, u"&Retry"}, {IDCANCEL, u"Cancel"}};
    case MB_CANCELTRYCONTINUE: return {{IDCANCEL, u"Cancel"}, {IDTRYAGAIN, u"&Try Again"}, {IDCONTINUE, u"&Continue"}};
    default: return {{IDOK, u"OK"}};
    }
}

// Dialog units: an average character is 4 wide, a line 8 high.
constexpr short kMargin = 7;
constexpr short kButtonWidth = 50;
constexpr short kButtonHeight = 14;
constexpr short kButtonGap = 6;
constexpr short kMinTextWidth = 120;
constexpr short kMaxTextWidth = 320;

DialogTemplate MakeTemplate(const std::u16string& title, const std::u16string& text, std::uint32_t flags) {
    // The text wraps at the static control's width: count the lines it takes.
    size_t longest = 0;
    std::vector<size_t> lengths;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = std::min(text.find(u'\n', start), text.size());
        lengths.push_back(end - start);
        longest = std::max(longest, end - start);
        start = end + 1;
    }
    std::vector<ButtonKind> buttons = ButtonsOf(flags);
    const auto buttonsWidth = static_cast<short>(buttons.size() * kButtonWidth + (buttons.size() - 1) * kButtonGap);
    const auto textWidth = static_cast<short>(
        std::clamp<size_t>(longest * 4 + 8, std::max<size_t>(kMinTextWidth, buttonsWidth), kMaxTextWidth));
    const size_t perLine = static_cast<size_t>(textWidth / 4 - 2);
    size_t lines = 0;
    for (size_t n : lengths)
        lines += std::max<size_t>(1, (n + perLine - 1) / perLine);
    const auto textHeight = static_cast<short>(std::min<size_t>(lines, 30) * 8);
    const auto width = static_cast<short>(textWidth + 2 * kMargin);
    const auto height = static_cast<short>(kMargin + textHeight + kMargin + kButtonHeight + kMargin);

    DialogTemplate box{0, title.c_str(), width, height, u"MS Shell Dlg", 8, DS_MODALFRAME | WS_CAPTION | WS_SYSMENU,
                       {}};
    box.items.push_back({u"Static", -1, kMargin, kMargin, textWidth, textHeight, text.c_str(), WS_VISIBLE | SS_LEFT});
    const int defaultId = DefaultMessageBoxAnswer(flags);
    auto x = static_cast<short>(width - kMargin - buttonsWidth);
    const auto y = static_cast<short>(height - kMargin - kButtonHeight);
    for (const ButtonKind& b : buttons) {
        const DWORD kind = b.id == defaultId ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        box.items.push_back(
            {u"Button", b.id, x, y, kButtonWidth, kButtonHeight, b.text, kind | WS_VISIBLE | WS_TABSTOP});
        x = static_cast<short>(x + kButtonWidth + kButtonGap);
    }
    return box;
}

} // namespace

MessageBoxWindow::MessageBoxWindow(std::u16string_view title, std::u16string_view text, std::uint32_t flags,
                                   CWnd* owner)
    : CDialog(boxTemplate_, owner), title_(title), text_(text), boxTemplate_(MakeTemplate(title_, text_, flags)) {}

int AskMessageBox(std::u16string_view text, std::uint32_t flags, CWnd* owner, std::u16string_view title) {
    if (MessageBoxSinkInstalled() || !DialogsCanBeShown())
        return ShowMessageBox(text, flags, title);
    MessageBoxWindow box(title, text, flags, owner);
    const auto answer = static_cast<int>(box.DoModal());
    for (const ButtonKind& button : ButtonsOf(flags)) {
        if (button.id == answer)
            return answer;
    }
    return DefaultMessageBoxAnswer(flags); // closed, cancelled, or never shown
}

BOOL MessageBoxWindow::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED || lParam == 0) {
        EndDialog(LOWORD(wParam));
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void EnableScreenMessageBoxes() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return; // no screen to show them on
    Boxes();    // made now, so that it goes at unload before the layer's state
    SetMessageBoxEcho(&QueueBox);
}

bool ServiceScreenMessageBoxes() {
    ScreenBoxes& boxes = Boxes();
    bool any = false;
    // Boxes answered since the last call go here, outside their buttons' handlers.
    for (auto it = boxes.shown.begin(); it != boxes.shown.end();) {
        if ((*it)->IsModalRunning() && IsWindow(it->get())) {
            ++it;
            continue;
        }
        it = boxes.shown.erase(it);
        any = true;
    }
    if (!boxes.anyQueued.load(std::memory_order_acquire))
        return any;
    std::deque<QueuedBox> queued;
    {
        std::lock_guard<std::mutex> lock(boxes.lock);
        queued.swap(boxes.queued);
        boxes.anyQueued.store(false, std::memory_order_release);
    }
    if (!GetWindowBackend())
        return any; // no display: standard error had them
    for (QueuedBox& q : queued) {
        if (boxes.shown.size() >= kMaxShown)
            break;
        auto box = std::make_unique<MessageBoxWindow>(q.title, q.text, q.flags);
        if (!box->CreateModeless())
            continue;
        boxes.shown.push_back(std::move(box));
        any = true;
    }
    return any;
}

std::vector<MessageBoxWindow*> ScreenMessageBoxes() {
    std::vector<MessageBoxWindow*> open;
    for (const auto& box : Boxes().shown)
        open.push_back(box.get());
    return open;
}
