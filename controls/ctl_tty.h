// Ctl_tty: the panel text window of the "MIDI Monitor" and "Monitor" modules.
// Their DSP twins print lines on the audio thread and send them in "prnt"
// messages; the console queues them and shows the last seven in the skin's
// "tty" font. The line "<CLS>" clears it.
//
// [gui]
#pragma once

#include <deque>

#include "controls/ctl_selfdrawing_control.h"

class Ctl_tty : public Ctl_SelfDrawing {
    DECLARE_SERIAL(Ctl_tty)
public:
    static constexpr size_t kDisplayLines = 7;
    static constexpr int32_t kLineHeight = 12;

    Ctl_tty();
    explicit Ctl_tty(Module_Info* type);

    // "prnt": one text, split at every "\n" into pending lines; then the
    // refresh. Other ids: the CUG's.
    void OnDspMsg(int32_t messageId, my_input_stream& stream) override;
    // Moves every pending line to the display, then repaints.
    void Refresh() override;
    // "<CLS>" empties the display; other lines beginning with "<" are
    // dropped; any other line is appended, the oldest going past seven.
    void AddLine(const CString& line);

    void Paint(CVisualOb* visual, CDC* dc) override;
    SIZE GetVisualSize() override { return SIZE{200, 100}; }

    const std::deque<CString>& DisplayLines() const { return display_; }
    const std::deque<CString>& PendingLines() const { return pending_; }

private:
    std::deque<CString> display_;
    std::deque<CString> pending_;
};
