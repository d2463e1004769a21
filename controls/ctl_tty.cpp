/*
 * Turns text messages from the DSP side into a short scrolling list of lines. OnDspMsg cuts a
 * message into pending_, Refresh drains that queue through AddLine into display_, and Paint draws
 * display_ from the top, oldest first. A clear command is queued like other lines, so it removes
 * just what came before it.
 */
#include "controls/ctl_tty.h"

#include "types/conversions.h"
#include "engine/my_msg_que_stream.h"
#include "gui/cvisualob.h"
#include "gui/skin_info.h"
#include "platform/gfx/cdc.h"

IMPLEMENT_SERIAL(Ctl_tty, Ctl_SelfDrawing, 1)

Ctl_tty::Ctl_tty() { datatype_ = 0; }

Ctl_tty::Ctl_tty(Module_Info* type) : Ctl_SelfDrawing(type) { datatype_ = 0; }

void Ctl_tty::OnDspMsg(int32_t messageId, my_input_stream& stream) {
    if (messageId != FourCharCode("prnt")) {
        CUG::OnDspMsg(messageId, stream);
        return;
    }
    const std::u16string text = stream.ReadString();
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos) {
            // What follows the last "\n" counts as a line even when empty: "a\nb" queues "a" and
            // "b", "a\n" queues "a" and a blank line.
            pending_.push_back(CString(text.substr(start)));
            break;
        }
        pending_.push_back(CString(text.substr(start, end - start)));
        start = end + 1;
    }
    SetRefreshMark(false);
    Refresh();
}

void Ctl_tty::Refresh() {
    while (!pending_.empty()) {
        CString line = pending_.front();
        pending_.pop_front();
        AddLine(line);
    }
    RequestRepaint();
}

void Ctl_tty::AddLine(const CString& line) {
    if (line.View().starts_with(u"<")) {
        if (line == u"<CLS>")
            display_.clear();
        return;
    }
    display_.push_back(line);
    // One line comes in per call, so removing one is enough to keep the limit.
    if (display_.size() > kDisplayLines)
        display_.pop_front();
}

void Ctl_tty::Paint(CVisualOb* visual, CDC* dc) {
    SkinInfo* skin = visual ? visual->GetSkin() : nullptr;
    SkinFontInfo* font = skin ? skin->FindFontStyle(CString(u"tty")) : nullptr;
    CFont* previous = nullptr;
    // Without a "tty" style the lines are drawn with the font and colour the DC already has.
    if (font) {
        previous = dc->SelectObject(font->GetFont());
        dc->SetTextColor(static_cast<COLORREF>(font->colour));
    }
    int32_t y = 0;
    for (const CString& line : display_) {
        dc->TextOut(0, y, line);
        y += kLineHeight;
    }
    if (previous)
        dc->SelectObject(previous);
}
