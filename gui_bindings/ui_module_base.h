// What the GUI-side modules share: the invisible visual object and its
// GUI-pin-owning variant (bases of the GUI objects that compute between pins
// without drawing), and the release of the members that a document-side
// module lends to its plugs.
//
// [gui]
#pragma once

#include <cstdint>

#include "gui/cpaintobject.h"
#include "gui/cvisualob.h"
#include "gui_bindings/gui_pin.h"

class CUG;
class Module_Info;

// A visual object that takes no room and draws nothing.
class NonVisualOb : public CVisualOb {
public:
    NonVisualOb() = default;
    void Invalidate(bool) override {}
    void Paint(CDC*) override {}
    void SetRect(const RECT&) override {}
    RECT GetRect() override { return RECT{0, 0, 0, 0}; }
    RECT GetClientRect() override { return RECT{0, 0, 0, 0}; }
    SIZE GetPreferredSize() override { return SIZE{0, 0}; }
};

// NonVisualOb with GUI pins: base of the converters and the file dialog.
class GuiObjectNonVisibleBase : public NonVisualOb, public HasGuiPins {
public:
    GuiObjectNonVisibleBase() = default;
};

// A painted object with GUI pins.
class GuiPaintObjectWithPins : public CPaintObject, public HasGuiPins {
public:
    GuiPaintObjectWithPins() = default;
};

// Registers a pin under its index with an update delegate calling the member
// operation (none when handler is null).
template <class Owner>
void RegisterPin(Owner* owner, IGuiPin& pin, int32_t index, void (Owner::*handler)()) {
    pin.Register(owner, index, handler ? new GuiPinUpdateDelegate_A<Owner>(owner, handler) : nullptr);
}

// A document-side module's members go before its CUG part: the plugs'
// decorators that hold them forget them (a bound member control leaves its
// variable first), so that deleting the plugs touches none of them.
void ForgetLentGuiMembers(CUG& module);
