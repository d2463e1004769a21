#pragma once
// Message boxes. Every message box of the system goes through one sink. The
// default sink writes "title: text" to standard error and answers the box's
// default button; an editor may install a sink that shows the box, and tests
// install one that captures the texts.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Box kinds, icons and default buttons, as the system's flag words carry them.
enum MessageBoxFlags : std::uint32_t {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_CANCELTRYCONTINUE = 0x6,
    MB_TYPEMASK = 0xF,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_ICONMASK = 0xF0,
    MB_DEFBUTTON1 = 0x000,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    MB_DEFMASK = 0xF00,
};

// The answers: the button chosen.
enum MessageBoxAnswer : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
    IDTRYAGAIN = 10,
    IDCONTINUE = 11,
};

// The title of boxes that name none.
inline constexpr std::u16string_view kMessageBoxTitle = u"Wirebloom";

// (title, text, flags) -> the answer.
using MessageBoxSink = std::function<int(std::u16string_view title, std::u16string_view text, std::uint32_t flags)>;

// [not audio] Shows a message box through the sink and returns its answer.
// Runs the sink on the calling thread (GUI thread, or the about box's own
// thread); the audio side posts its boxes to the GUI side instead.
int ShowMessageBox(std::u16string_view text, std::uint32_t flags = MB_OK, std::u16string_view title = kMessageBoxTitle);

// The default button of a box of these flags: the answer when nobody chooses.
int DefaultMessageBoxAnswer(std::uint32_t flags);

// [any] Installs a sink (an empty one restores the default) and returns the
// one it replaces.
MessageBoxSink SetMessageBoxSink(MessageBoxSink sink);
// [any] Whether a sink other than the default one is installed.
bool MessageBoxSinkInstalled();

// What the default sink does after writing a box to standard error: hands it
// on (the window layer queues it to show it on screen; EnableScreenMessageBoxes).
// Called on the thread that shows the box, which may be a host thread that
// must not be held up, so it must neither block nor show anything itself.
// Empty: nothing more.
using MessageBoxEcho = std::function<void(std::u16string_view title, std::u16string_view text, std::uint32_t flags)>;
// [any] Installs the echo (an empty one removes it).
void SetMessageBoxEcho(MessageBoxEcho echo);

// Captures every message box while it lives, answering each with `answer` (or,
// when answer is 0, the box's default button); restores the previous sink after.
class MessageBoxCapture {
public:
    struct Box {
        std::u16string title;
        std::u16string text;
        std::uint32_t flags;
    };

    explicit MessageBoxCapture(int answer = 0);
    ~MessageBoxCapture();
    MessageBoxCapture(const MessageBoxCapture&) = delete;
    MessageBoxCapture& operator=(const MessageBoxCapture&) = delete;

    const std::vector<Box>& Boxes() const { return boxes_; }
    // The texts alone, in order.
    std::vector<std::u16string> Texts() const;

private:
    std::vector<Box> boxes_;
    MessageBoxSink previous_;
};
