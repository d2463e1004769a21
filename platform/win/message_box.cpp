/*
 * Sends each message box to the installed sink, or, when there is none, to standard error and then
 * to the echo. Sink and echo are shared by all threads under one mutex, which is held only to copy
 * or swap them. MessageBoxCapture is built on the same swap: it installs a recording sink and puts
 * the earlier one back when it ends.
 */
#include "platform/win/message_box.h"

#include <cstdio>
#include <iterator>
#include <mutex>

#include "platform/classlib/text_encoding.h"
#include "platform/threads/thread_role.h"

namespace {

// Written by whoever installs a sink or echo, read by every caller of
// ShowMessageBox (any thread), each under the lock.
std::mutex sinkMutex;
MessageBoxSink currentSink; // empty: the default sink
MessageBoxEcho currentEcho; // the default sink's second consumer, or empty

int WriteToStandardError(std::u16string_view title, std::u16string_view text, std::uint32_t flags) {
    const std::string line = Utf16ToUtf8(title) + ": " + Utf16ToUtf8(text) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return DefaultMessageBoxAnswer(flags);
}

} // namespace

int DefaultMessageBoxAnswer(std::uint32_t flags) {
    static constexpr int kButtons[][3] = {
        {IDOK, 0, 0},                       // MB_OK
        {IDOK, IDCANCEL, 0},                // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE},       // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},            // MB_YESNOCANCEL
        {IDYES, IDNO, 0},                   // MB_YESNO
        {IDRETRY, IDCANCEL, 0},             // MB_RETRYCANCEL
        {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, // MB_CANCELTRYCONTINUE
    };
    const std::uint32_t type = flags & MB_TYPEMASK;
    // The mask lets through types up to 15, but the table has rows for 0 to 6 only.
    if (type >= std::size(kButtons))
        return IDOK;
    // A default button beyond the box's buttons falls back to the first.
    const std::uint32_t button = (flags & MB_DEFMASK) >> 8;
    // Zero marks a missing button, as no answer has that value. Flags 0x103 (MB_YESNOCANCEL,
    // second button) give row 3, column 1: IDNO. Flags 0x204 (MB_YESNO, third button) find 0 and
    // fall back to IDYES. The range test must come first, since the mask allows columns up to 15.
    return button < 3 && kButtons[type][button] != 0 ? kButtons[type][button] : kButtons[type][0];
}

int ShowMessageBox(std::u16string_view text, std::uint32_t flags, std::u16string_view title) {
    WB_NOT_AUDIO_THREAD();
    MessageBoxSink sink;
    MessageBoxEcho echo;
    {
        // Copied out so that the calls below run unlocked: a sink that shows another box or
        // changes the sink would otherwise block on this mutex, which is not re-entrant.
        std::lock_guard<std::mutex> lock(sinkMutex);
        sink = currentSink;
        echo = currentEcho;
    }
    // An installed sink takes the box over completely: nothing goes to standard error or the echo.
    if (sink)
        return sink(title, text, flags);
    const int answer = WriteToStandardError(title, text, flags);
    if (echo)
        echo(title, text, flags);
    return answer;
}

void SetMessageBoxEcho(MessageBoxEcho echo) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    currentEcho = std::move(echo);
}

MessageBoxSink SetMessageBoxSink(MessageBoxSink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    MessageBoxSink previous = std::move(currentSink);
    currentSink = std::move(sink);
    return previous;
}

bool MessageBoxSinkInstalled() {
    std::lock_guard<std::mutex> lock(sinkMutex);
    return static_cast<bool>(currentSink);
}

MessageBoxCapture::MessageBoxCapture(int answer) {
    previous_ =
        SetMessageBoxSink([this, answer](std::u16string_view title, std::u16string_view text, std::uint32_t flags) {
            // The views need only last for the call, so the texts are copied.
            boxes_.push_back(Box{std::u16string(title), std::u16string(text), flags});
            return answer != 0 ? answer : DefaultMessageBoxAnswer(flags);
        });
}

// Nested captures must end in reverse order, because each puts back whatever sink it found.
MessageBoxCapture::~MessageBoxCapture() { SetMessageBoxSink(std::move(previous_)); }

std::vector<std::u16string> MessageBoxCapture::Texts() const {
    std::vector<std::u16string> texts;
    for (const Box& box : boxes_)
        texts.push_back(box.text);
    return texts;
}
