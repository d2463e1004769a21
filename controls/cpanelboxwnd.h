// CPanelBoxWnd: the group box of the "Panel Group2" module, drawn from the
// skin image "lines" (corners, line ends and line pieces) with a title from its
// "Text" pin; only its frame band takes the mouse, so the controls inside stay
// reachable.
//
// [gui]
#pragma once

#include "gui/anim_bitmap.h"
#include "gui/cpaintobject.h"
#include "gui_bindings/gui_pin.h"

class Module_Info;

class CPanelBoxWnd : public CPaintObject, public HasGuiPins {
public:
    // Flags 0xD32 (stretches in a table cell, redraws on selection, owned,
    // resizable); the "Text" pin (index 0) redraws the box.
    CPanelBoxWnd();

    // Takes the skin's "lines" image; opens only when the skin has it.
    void Open() override;
    void Draw(CDC* dc) override;
    // The frame band only.
    bool ContainsPoint(int32_t x, int32_t y) override;
    // The maxima between 16 x 16 and 100 x 60.
    SIZE CalcSize(int32_t maxWidth, int32_t maxHeight) override;
    int32_t GetZOrder() override { return 1; }
    void OnNotify(Notifier* notifier, int32_t code, void* data) override;

    void OnTextChanged() { Redraw(); }
    const SkinBitmapPtr& GetLines() const { return lines_; }

    GuiPinIn<CString> text; // pin 0

private:
    // The geometry shared by Draw and ContainsPoint.
    struct Geometry {
        int32_t fw, fh, t, L, cw, ch, fh4;
    };
    Geometry Measure();

    SkinBitmapPtr lines_;
};

// The GUI object of the built-in GUI-side type "Panel Group2".
CVisualOb* CreatePanelGroupGui(Module_Info* type);
