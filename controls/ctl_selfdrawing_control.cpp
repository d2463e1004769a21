/*
 * Joins CControl to the owner-drawn mix-in, so that a control can paint its own picture in a
 * window on the panel. Repaint requests end in one notification to the module's observers, and
 * wire events change nothing.
 */
#include "controls/ctl_selfdrawing_control.h"

#include "controls/ctl_selfdrawing.h"
#include "core/cdocob.h"
#include "core/document_versions.h"
#include "platform/classlib/carchive.h"

IMPLEMENT_SERIAL(Ctl_SelfDrawing, CControl, 1)
IMPLEMENT_SERIAL(Ctl_PushButton, CControl, 1)

Ctl_SelfDrawing::Ctl_SelfDrawing() : hasOwnerDrawn(static_cast<CDocOb*>(this), true) {}

Ctl_SelfDrawing::Ctl_SelfDrawing(Module_Info* type) : CControl(type), hasOwnerDrawn(static_cast<CDocOb*>(this), true) {}

Ctl_SelfDrawing::~Ctl_SelfDrawing() = default;

void Ctl_SelfDrawing::Serialize(CArchive& ar) {
    CUG::Serialize(ar);
    // Documents at or below this version hold no rectangle; reading one there would eat the bytes
    // that follow.
    if (GetDocumentVersion() > DocVersion::kSelfDrawingRect)
        SerializePanelRect(ar, panelRect_);
}

void Ctl_SelfDrawing::CreatePanelControls(CVisualOb* parent, GuiObjectMap*) { CreateVisual(parent); }

void Ctl_SelfDrawing::OnWireConnected(CLine2*) {}

void Ctl_SelfDrawing::OnWireDisconnected(IPlug*) {}

void Ctl_SelfDrawing::Refresh() { RequestRepaint(); }

void Ctl_SelfDrawing::RequestRepaint() { RequestOwnerRepaint(this); }

Ctl_PushButton::Ctl_PushButton() = default;

Ctl_PushButton::Ctl_PushButton(Module_Info* type) : CControl(type) {}
