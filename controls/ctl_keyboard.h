// Ctl_Keyboard2: the document and panel side of the "KeyBoard" module: a piano
// keyboard on the panel played with the mouse or the computer keyboard. Each
// key pressed or released becomes a UI notification to the DSP twin (3 down,
// 4 up, with the note). A latch switch in the corner ("T") keeps keys down
// until clicked again. Ctl_Keyboard is the older archive class of the same
// control, still read from projects; it draws nothing.
//
// [gui]
#pragma once

#include <array>
#include <cstdint>

#include "controls/ctl_selfdrawing.h"
#include "controls/ctl_selfdrawing_control.h"
#include "controls/owner_drawn.h"
#include "controls/visual_builder.h"
#include "core/cug.h"

class Ctl_Keyboard2 : public CUG, public hasOwnerDrawn, public OwnVisuals {
    DECLARE_SERIAL(Ctl_Keyboard2)
public:
    static constexpr int32_t kNotifyNoteDown = 3;
    static constexpr int32_t kNotifyNoteUp = 4;
    static constexpr int32_t kFirstNote = 36;

    Ctl_Keyboard2();
    explicit Ctl_Keyboard2(Module_Info* type);

    // The CUG part, then the panel rectangle (16 bytes).
    void Serialize(CArchive& ar) override;
    WbRect GetRect(int32_t kind) override;
    void SetRect(int32_t kind, const WbRect& rect) override;
    bool ShowsTitleOnPanel() override { return true; }
    // Flags 0x22 on the parent, then the owner-drawn window.
    void CreatePanelControls(CVisualOb* parent, GuiObjectMap* arg) override;
    // Every key goes up and the keyboard repaints, then the CUG behaviour.
    void ReleaseDspObject() override;

    // Nothing without a DSP object. In latch mode a release is ignored and a
    // press on a held key releases it. Any change repaints.
    void SetNoteState(int32_t note, bool down);
    // The note under (x, y) of the visual's client area, 0..127.
    int32_t NoteAt(CVisualOb* visual, int32_t x, int32_t y);
    static int32_t NoteAt(int32_t width, int32_t height, int32_t x, int32_t y);
    // The note of a key code, or -1.
    static int32_t KeyToNote(UINT key);

    // hasOwnerDrawn.
    void OnLButtonDown(CVisualOb* visual, UINT flags, int32_t x, int32_t y) override;
    void OnLButtonUp(CVisualOb* visual, UINT flags, int32_t x, int32_t y) override;
    void OnMouseMove(CVisualOb* visual, UINT flags, int32_t x, int32_t y) override;
    void OnKeyDown(CVisualOb* visual, UINT key, UINT repeat, UINT flags) override;
    void OnKeyUp(CVisualOb* visual, UINT key, UINT repeat, UINT flags) override;
    void Paint(CVisualOb* visual, CDC* dc) override;
    // The window becomes the keyboard listener.
    void OnVisualCreated(CVisualOb* visual) override;
    SIZE GetVisualSize() override { return SIZE{120, 19}; }

    bool IsLatched() const { return latch_ != 0; }
    int32_t GetLastNote() const { return lastNote_; }
    bool IsKeyDown(int32_t note) const { return note >= 0 && note < 128 && keys_[static_cast<size_t>(note)] != 0; }

protected:
    // Posts the notification to the DSP twin.
    virtual void PostToDsp(int32_t code, int32_t note);
    virtual bool HasDsp() { return dsp_ != nullptr; }

private:
    void Repaint();
    void ReleaseAllKeys();

    WbRect panelRect_;
    uint8_t latch_ = 0;
    int32_t lastNote_ = -1;
    std::array<uint8_t, 128> keys_{};
};

class Ctl_Keyboard : public Ctl_SelfDrawing {
    DECLARE_SERIAL(Ctl_Keyboard)
public:
    Ctl_Keyboard();
    explicit Ctl_Keyboard(Module_Info* type);
};
