// Ctl_SelfDrawing: the base of panel controls that paint their own picture
// (envelope editor, frequency analyser, console, SoundFont controls): a
// CControl joined to the hasOwnerDrawn mix-in with a child window on the
// panel. Ctl_PushButton: an older panel control kept for reading projects.
//
// [gui]
#pragma once

#include "controls/ccontrol.h"
#include "controls/owner_drawn.h"

class Ctl_SelfDrawing : public CControl, public hasOwnerDrawn {
    DECLARE_SERIAL(Ctl_SelfDrawing)
public:
    Ctl_SelfDrawing();
    explicit Ctl_SelfDrawing(Module_Info* type);
    ~Ctl_SelfDrawing() override;

    // The CUG part, then the panel rectangle above version 110999.
    void Serialize(CArchive& ar) override;
    // The module's window (hasOwnerDrawn::CreateVisual).
    void CreatePanelControls(CVisualOb* parent, GuiObjectMap* arg) override;
    // Wire hooks do nothing.
    void OnWireConnected(CLine2* wire) override;
    void OnWireDisconnected(IPlug* plug) override;
    // Repaint (code 28 to the module's observers).
    void Refresh() override;
    void RequestRepaint();
};

class Ctl_PushButton : public CControl {
    DECLARE_SERIAL(Ctl_PushButton)
public:
    Ctl_PushButton();
    explicit Ctl_PushButton(Module_Info* type);

    // The CControl form.
    void Serialize(CArchive& ar) override { CControl::Serialize(ar); }
    // Builds no panel objects of its own.
    void CreatePanelControls(CVisualOb* /*parent*/, GuiObjectMap* /*arg*/) override {}
    // The hook containers forward to every child does nothing here.
    void OnChildHook() {}
};
