/*
 * Turns mouse and computer-key input into note-down and note-up notifications and paints the keys
 * held. Both inputs are mapped to a note number and go through SetNoteState, which applies the
 * latch rule, updates keys_ and posts to the DSP twin. A mouse drag also relies on lastNote_, the
 * note to release when the pointer reaches another key or the button goes up. The hit test and
 * Paint work out the key width with the same formula and must stay in step.
 */
#include "controls/ctl_keyboard.h"

#include "engine/ug_base.h"
#include "gui/cvisualob.h"
#include "gui/skin_info.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/cwnd.h"
#include "platform/gfx/gdi_objects.h"
#include "platform/gfx/messages.h"

IMPLEMENT_SERIAL(Ctl_Keyboard2, CUG, 1)
IMPLEMENT_SERIAL(Ctl_Keyboard, CControl, 1)

namespace {

// The corner that holds the latch switch.
constexpr int32_t kLatchCorner = 10;
// A key-down's flags carry the previous key state in bit 14 (auto-repeat).
constexpr UINT kRepeatFlag = 0x4000;

bool ModifierHeld() { return GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_CONTROL) < 0; }

} // namespace

Ctl_Keyboard2::Ctl_Keyboard2() : hasOwnerDrawn(this, true) {}

Ctl_Keyboard2::Ctl_Keyboard2(Module_Info* type) : CUG(type), hasOwnerDrawn(this, true) {}

void Ctl_Keyboard2::Serialize(CArchive& ar) {
    // The base part comes first in the archive, and loading depends on the same order.
    CUG::Serialize(ar);
    SerializePanelRect(ar, panelRect_);
}

WbRect Ctl_Keyboard2::GetRect(int32_t kind) { return GetRectWithPanel(kind, panelRect_); }

void Ctl_Keyboard2::SetRect(int32_t kind, const WbRect& rect) { SetRectWithPanel(kind, rect, panelRect_); }

void Ctl_Keyboard2::CreatePanelControls(CVisualOb* parent, GuiObjectMap*) {
    parent->SetFlags(0x22, true);
    CreateVisual(parent);
}

void Ctl_Keyboard2::OnVisualCreated(CVisualOb* visual) {
    // The keyboard hears the keys of the editor it is shown in.
    if (visual != nullptr)
        visual->SetKeyboardListener(visual);
}

void Ctl_Keyboard2::ReleaseDspObject() {
    // The held keys are cleared without posting note-ups, since the twin that would get them is
    // being released.
    keys_.fill(0);
    Repaint();
    CUG::ReleaseDspObject();
}

void Ctl_Keyboard2::Repaint() { RequestOwnerRepaint(this); }

void Ctl_Keyboard2::PostToDsp(int32_t code, int32_t note) {
    if (dsp_)
        dsp_->PostUiNotify(code, note);
}

// The range check protects the keys_ index and also lets callers pass -1 for no note.
void Ctl_Keyboard2::SetNoteState(int32_t note, bool down) {
    if (!HasDsp() || note < 0 || note > 127)
        return;
    auto& key = keys_[static_cast<size_t>(note)];
    if (latch_) {
        if (!down)
            return;
        // A latched key toggles: the second press on it becomes a release and takes the note-up
        // path below.
        if (key) {
            down = false;
        }
    }
    if (down) {
        lastNote_ = note;
        key = 1;
        PostToDsp(kNotifyNoteDown, note);
    } else {
        // A release for a key that isn't down posts nothing, so a stray button-up or key-up sends
        // no note-up.
        if (!key)
            return;
        PostToDsp(kNotifyNoteUp, note);
        key = 0;
    }
    Repaint();
}

// Posts directly instead of through SetNoteState, so the latch rule can't block the releases; the
// caller repaints.
void Ctl_Keyboard2::ReleaseAllKeys() {
    for (int32_t note = 0; note < 128; ++note) {
        if (keys_[static_cast<size_t>(note)]) {
            PostToDsp(kNotifyNoteUp, note);
            keys_[static_cast<size_t>(note)] = 0;
        }
    }
}

// An octave has 14 half-key slots, even for white keys and odd for black ones, with slot 5 empty
// between E and F. With w = 120 a key is 6 wide. At x = 20 in the lower half the slot is 6, which
// closes up to semitone 5 and gives note 41. In the upper half the black slot would be 5, so the
// white key is kept.
int32_t Ctl_Keyboard2::NoteAt(int32_t w, int32_t h, int32_t x, int32_t y) {
    const int32_t k = w / 50 + 4;
    const int32_t white = (x / k) * 2;
    const int32_t black = ((k / 2 + x) / k) * 2 - 1;
    int32_t slot = white;
    if (y < h / 2 && black % 14 != 5)
        slot = black;
    const int32_t octave = slot / 14;
    int32_t d = slot % 14;
    if (d > 4)
        d -= 1;
    if (d > 11)
        d -= 1;
    const int32_t note = octave * 12 + d + kFirstNote;
    // The mouse is captured during a drag, so x can lie far outside the window; the clamp keeps
    // the note within 0..127.
    if (note < 1)
        return 0;
    return note > 126 ? 127 : note;
}

int32_t Ctl_Keyboard2::NoteAt(CVisualOb* visual, int32_t x, int32_t y) {
    const RECT r = visual->GetClientRect();
    return NoteAt(r.right - r.left, r.bottom - r.top, x, y);
}

// The position in a row is the semitone offset: Z gives 48 and M 59, Q gives 60 and P 76. Letters
// match in either case.
int32_t Ctl_Keyboard2::KeyToNote(UINT key) {
    static constexpr char16_t kLower[] = u"ZSXDCVGBHNJM";
    static constexpr char16_t kUpper[] = u"Q2W3ER5T6Y7UI9O0P";
    auto find = [key](const char16_t* row, int32_t first) {
        for (int32_t i = 0; row[i] != 0; ++i) {
            const UINT c = row[i];
            if (key == c || (c >= u'A' && c <= u'Z' && key == c + (u'a' - u'A')))
                return first + i;
        }
        return -1;
    };
    const int32_t note = find(kLower, 48);
    return note >= 0 ? note : find(kUpper, 60);
}

void Ctl_Keyboard2::OnLButtonDown(CVisualOb* visual, UINT, int32_t x, int32_t y) {
    if (x > kLatchCorner || y > kLatchCorner) {
        SetNoteState(NoteAt(visual, x, y), true);
        visual->SetCapture();
        return;
    }
    latch_ = latch_ ? 0 : 1;
    // Releases are ignored while latched, so keys still held must be let go when the latch is
    // switched off.
    if (!latch_)
        ReleaseAllKeys();
    Repaint();
}

void Ctl_Keyboard2::OnMouseMove(CVisualOb* visual, UINT, int32_t x, int32_t y) {
    if (visual == nullptr || visual->GetCapture() != visual)
        return;
    const int32_t note = NoteAt(visual, x, y);
    if (note == lastNote_)
        return;
    const int32_t previous = lastNote_;
    // The new note goes down before the previous one goes up, so the two overlap briefly in a
    // drag. With the latch on, the previous key stays down.
    SetNoteState(note, true);
    if (!latch_ && previous != -1) {
        SetNoteState(previous, false);
        // SetNoteState leaves lastNote_ alone when there is no DSP object, so the note is recorded
        // here as well.
        lastNote_ = note;
    }
}

void Ctl_Keyboard2::OnLButtonUp(CVisualOb* visual, UINT, int32_t, int32_t) {
    if (visual != nullptr && visual->GetCapture() == visual)
        visual->ReleaseCapture();
    SetNoteState(lastNote_, false);
    lastNote_ = -1;
}

void Ctl_Keyboard2::OnKeyDown(CVisualOb*, UINT key, UINT, UINT flags) {
    // Auto-repeat must be dropped: with the latch on, each repeat would toggle the key.
    if ((flags & kRepeatFlag) != 0 || ModifierHeld())
        return;
    const int32_t note = KeyToNote(key);
    if (note >= 0)
        SetNoteState(note, true);
}

void Ctl_Keyboard2::OnKeyUp(CVisualOb*, UINT key, UINT, UINT) {
    if (ModifierHeld())
        return;
    const int32_t note = KeyToNote(key);
    if (note >= 0)
        SetNoteState(note, false);
}

void Ctl_Keyboard2::Paint(CVisualOb* visual, CDC* dc) {
    const RECT r = visual->GetClientRect();
    const int32_t w = r.right - r.left;
    const int32_t h = r.bottom - r.top;
    const int32_t k = w / 50 + 4;
    dc->FillSolidRect(0, 0, w, h, RGB(255, 255, 255));
    CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
    CPen* oldPen = dc->SelectObject(&pen);

    int32_t note = kFirstNote;
    for (int32_t x = 0; x < w; x += k) {
        if (IsKeyDown(note))
            dc->FillSolidRect(x, 0, k, h, RGB(255, 0, 0));
        dc->MoveTo(x, 0);
        dc->LineTo(x, h);
        note += 2;
        // White notes rise by 2, less 1 after E and B: 40 becomes 42 and then 41, 47 becomes 49
        // and then 48.
        if (note % 12 == 1 || note % 12 == 6)
            note -= 1;
    }
    note = kFirstNote + 1;
    int32_t i = 1;
    // Black keys are drawn after the white ones because they lie over them. The gaps at i = 3 and
    // i = 7 skip the drawing but not the position, and note already holds the next black key:
    // after 39 it goes to 41 and then 42.
    for (int32_t x = 2 * k / 3; x < w; x += k, ++i) {
        if (i % 7 == 0 || i % 7 == 3)
            continue;
        dc->FillSolidRect(x, 0, 2 * k / 3, h / 2, IsKeyDown(note) ? RGB(255, 0, 0) : RGB(0, 0, 0));
        note += 2;
        if (note % 12 == 0 || note % 12 == 5)
            note += 1;
    }
    dc->SelectObject(oldPen);

    SkinInfo* skin = visual->GetSkin();
    SkinFontInfo* font = skin ? skin->FindFontStyle(CString(u"tty")) : nullptr;
    CFont* oldFont = font ? dc->SelectObject(font->GetFont()) : nullptr;
    dc->SetBkMode(OPAQUE);
    dc->SetTextColor(latch_ ? RGB(0, 240, 0) : RGB(100, 100, 100));
    dc->TextOut(0, 0, u"T");
    if (oldFont)
        dc->SelectObject(oldFont);
}

Ctl_Keyboard::Ctl_Keyboard() { datatype_ = 0; }

Ctl_Keyboard::Ctl_Keyboard(Module_Info* type) : Ctl_SelfDrawing(type) { datatype_ = 0; }
