// Message boxes on the screen. Once enabled (the plug-in's entry does so),
// every box of the default message-box sink, after it is written to standard
// error, is queued; the GUI thread's pump (PumpWindowMessages) shows the
// queued boxes as modeless dialog windows while a display is open, and drops
// them without one. A box never blocks its caller and is never shown on the
// caller's thread: the caller gets the box's default answer at once, as from
// standard error. The queue and the boxes shown are bounded; a box beyond
// them is on standard error only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/dialog.h"

// Installs the queueing echo of the default sink, unless DISPLAY is unset.
// [any] Idempotent.
void EnableScreenMessageBoxes();

// [gui] The pump: closes the boxes answered since the last call and
// shows the queued ones; true when any box came or went.
bool ServiceScreenMessageBoxes();

// [gui] A question whose answer the caller waits for (the boxes above do not
// wait): shown as a modal MessageBoxWindow owned by `owner` while dialogs can
// be shown, its answer returned once a button ends it; closing it without a
// button answers the box's default. An installed sink (tests) answers instead,
// as does the default sink (standard error, the default answer) where no
// dialog can be shown: give a question whose "yes" loses data a default
// button that keeps it.
int AskMessageBox(std::u16string_view text, std::uint32_t flags, CWnd* owner = nullptr,
                  std::u16string_view title = kMessageBoxTitle);

// A message box as a window: the title as caption, the text, and the buttons
// of the box's kind, its default button marked. A button ends it with its id.
class MessageBoxWindow : public CDialog {
public:
    MessageBoxWindow(std::u16string_view title, std::u16string_view text, std::uint32_t flags, CWnd* owner = nullptr);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    const std::u16string& Text() const { return text_; }

private:
    std::u16string title_;
    std::u16string text_;
    DialogTemplate boxTemplate_; // the dialog base keeps a reference to it
};

// [gui] The boxes on the screen now, oldest first.
std::vector<MessageBoxWindow*> ScreenMessageBoxes();
