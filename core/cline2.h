// CLine2: a wire of the document tree, from an output plug to an input plug
// inside one container. A document object of its own, kept among the
// container's children and in the wire lists of both plugs.
//
// [gui]
#pragma once

#include <cstdint>
#include <vector>

#include "core/cdocob.h"

class IPlug;

class CLine2 : public CDocOb {
    DECLARE_SERIAL(CLine2)
public:
    // The archive's creation function: no type, no plugs.
    CLine2() = default;
    // A wire between two plugs, of the registry's "Line" type (none when the
    // catalogue has no "Line"), oriented output to input and connected.
    CLine2(IPlug* a, IPlug* b);
    // Leaves the parent, tells the observers (8), and leaves both plugs.
    ~CLine2() override;

    void Serialize(CArchive& ar) override;
    // A failed load: the wire forgets both plugs.
    void OnLoadAbandoned() override;
    WbRect GetRect(int32_t kind) override;
    void SetRect(int32_t kind, const WbRect& rect) override;
    CString GetTitle() override { return CString(u"Line"); }
    void SetTitle(const CString&) override {}

    // Both plugs add this wire: the from plug first.
    void Connect();
    // The plug is going away (it deletes its wires).
    void ForgetPlug(IPlug* plug);
    // A plug going away empties its wire list: each wire leaves the plug and
    // is deleted, once even when a damaged archive listed it twice; a wire
    // whose record is still being read stays the archive's to delete.
    static void DeleteWiresOf(IPlug* plug, std::vector<CLine2*>& wires);
    // True while the archive reads this wire's record (and after the record
    // failed): the wire is the archive's until then, never a plug's to delete.
    bool IsBeingRead() const { return beingRead_; }
    void Highlight();
    void SetHighlight(bool on);
    bool IsHighlighted() const { return highlighted_; }

    IPlug* GetFromPlug() const { return from_; }
    IPlug* GetToPlug() const { return to_; }
    // The end that is not the given plug.
    IPlug* OtherEnd(IPlug* plug) const { return plug == from_ ? to_ : from_; }

private:
    IPlug* from_ = nullptr;
    IPlug* to_ = nullptr;
    bool highlighted_ = false;
    bool beingRead_ = false;
    WbRect structureRect_;
};
