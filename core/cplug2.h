// CPlug2: the plug of older projects, still read from the archive. It has no
// description chain: the module type's DSP pin at its pin index answers for
// it, or the fallback description when the index lies beyond the pin list.
//
// [gui]
#pragma once

#include <cstdint>

#include "core/generic_feature.h"
#include "core/iplug.h"
#include "platform/classlib/cobject.h"

class CArchive;

// After loading, the owner, pin index, option flag and wire list can still change; value text,
// name and position cannot, because their setters do nothing. Pin questions pass this plug along,
// since the description belongs to the module type and not to the plug.
class CPlug2 : public CObject, public IPlug, public generic_parameter {
    DECLARE_SERIAL(CPlug2)
public:
    CPlug2() = default;
    // A copy would share the wires and the attached object, and both destructors would delete
    // them.
    CPlug2(const CPlug2&) = delete;
    CPlug2& operator=(const CPlug2&) = delete;
    // Deletes the wires, tells the observers (8), deletes the attached object.
    ~CPlug2() override;

    void Serialize(CArchive& ar) override;
    // A failed load: the plug forgets its wires.
    void OnLoadAbandoned() override { wires_.clear(); }

    // Answers of the module type's pin.
    bool IgnoresProgramChange() override { return Pin()->IgnoresProgramChange(this); }
    bool HasFlag40() override { return Pin()->HasFlag40(this); }
    bool IsAutoRename() override { return Pin()->IsAutoRename(this); }
    bool IsParameterBound() override { return Pin()->IsParameterBound(this); }
    bool IsGuiPin() override { return Pin()->IsGuiPin(this); }
    bool IsDspListedGuiPin() override { return Pin()->IsDspListedGuiPin(this); }
    bool IsGuiParameterPin() override { return Pin()->IsGuiParameterPin(this); }
    bool IsMinimised() override { return Pin()->IsMinimised(this); }
    bool KeepsValue() override { return Pin()->KeepsValue(this); }
    bool IsAutoDuplicate() override { return Pin()->IsAutoDuplicate(this); }
    bool RequiresMatchingList() override { return Pin()->RequiresMatchingList(this); }
    bool IsPrivate() override { return Pin()->IsPrivate(this); }
    CString GetName() override { return Pin()->GetName(this); }
    int32_t GetDataType() override { return Pin()->GetDataType(this); }
    int32_t GetDirection() override { return Pin()->GetDirection(this); }
    CString GetHint() override { return Pin()->GetHint(this); }
    // The hint text is the hint itself; an older plug has no separate text.
    CString GetHintText() override { return Pin()->GetHint(this); }
    PlugRange GetRange() override;

    // Fixed answers.
    bool AcceptsAnotherWire() override { return true; }
    // OnWireRemoved does nothing here, so this answer does not make the plug delete itself when a
    // wire goes.
    bool IsDisposableDuplicate() override { return true; }
    bool IsShown() override { return true; }
    bool IsSpareDuplicate() override { return true; }
    // CPlug4::CreateDuplicate looks for the largest parameter id starting from -1, so this answer
    // never raises it.
    int32_t GetParameterId() override { return -1; }
    int32_t GetParameterField() override { return -1; }
    bool HasSettableValue() override { return false; }
    bool CanBeRenamed() override { return false; }
    bool ReservedA() override { return false; }
    bool UsesStoredValue() override { return false; }
    bool IsFileName() override { return false; }
    bool IsHostConnect() override { return false; }
    bool IsPolyphonic() override { return false; }
    bool IsPolyphonicGate() override { return false; }
    bool HasFlag4000000() override { return false; }
    CString GetHostConnectName() override { return CString(); }
    bool AutoConfiguresParameter() override { return false; }
    bool IsIOPlug() override { return false; }
    // When this plug is the first one given to CLine2's constructor, GetDirection alone decides
    // whether it counts as the source.
    bool IsOpenIOPlug() override { return false; }
    bool HasAutomaticEnumList() override { return false; }
    bool IsWiredFrom(IPlug*) override { return false; }
    CString GetCurrentValueText() override { return CString(); }
    CString GetFileExtension() override { return CString(); }
    bool HasEnabledConnection() override { return false; }
    CString GetEffectiveEnumList() override { return CString(); }
    UPlug* GetDspPlug() override { return nullptr; }
    CString GetUnits() override { return CString(); }
    generic_feature* GetGuiVariable() override { return nullptr; }
    generic_control* GetGuiControl() override { return nullptr; }
    // Null tells a caller that no spare plug follows.
    IPlug* CreateDuplicate() override { return nullptr; }
    IPlugDescriptionDecorator* AddDecorator(IPlugDescriptionDecorator*) override { return nullptr; }

    // Own data.
    CString GetValueText() override;
    // Answers 0, 0: Serialize reads no position and SetPosition stores none.
    void GetPosition(int32_t& x, int32_t& y) override {
        x = x_;
        y = y_;
    }
    int32_t GetWireCount() override { return static_cast<int32_t>(wires_.size()); }
    // The live list, not a copy: RemoveWire and DeleteAllWires change it under a caller that is
    // still walking it.
    const WireList& GetWires() override { return wires_; }
    CUG* GetOwner() override { return owner_; }
    void SetOwner(CUG* owner) override { owner_ = owner; }
    bool GetOptionFlag() override { return optionFlag_ != 0; }
    void SetOptionFlag(bool on) override { optionFlag_ = on ? 1 : 0; }
    IPlug* GetFirstConnectedPlug() override;
    int32_t GetPinId() override { return pinIndex_; }
    // Changes which pin of the module type answers from the next question on; an index below 0
    // selects the fallback.
    void SetPinId(int32_t id) override { pinIndex_ = id; }
    void RemoveWire(CLine2* wire) override;
    void DeleteAllWires() override;
    IPlug* TraceToDirection(int32_t direction) override;
    // Gives the CObject base to code that holds only the IPlug base, which is a separate
    // subobject.
    CObject* AsObject() override { return this; }

    // Operations that do nothing for an older plug.
    void SetPosition(int32_t, int32_t) override {}
    void SetValueText(const CString&) override {}
    void UpdateValueText(const CString&) override {}
    void SetName(const CString&) override {}
    void ReservedG(int32_t) override {}
    // Wires enter the list through Serialize alone. CLine2::Connect still calls this, and the call
    // leaves the wire unlisted at this end.
    void AddWire(CLine2*) override {}
    void OnDelete() override {}
    void UnbindGuiControl() override {}
    void Init(bool) override {}
    void OnWireRemoved() override {}
    void NotifyWires(int32_t, void*) override {}
    void ReservedK(void*) override {}
    void NotifyUpstream(IPlug*, int32_t) override {}
    void NotifyDownstream(IPlug*, int32_t) override {}
    void BindGuiConnections() override {}
    void RemoveDecorator(IPlugDescriptionDecorator*) override {}
    void Notify(int32_t, void*) override {}

private:
    // The module type's DSP pin at the pin index, or the fallback description.
    IPlugDescriptionDecorator* Pin();

    // Not owned. While it is null, Pin() has no module type to ask and uses the fallback.
    CUG* owner_ = nullptr;
    int32_t x_ = 0;
    int32_t y_ = 0;
    uint8_t optionFlag_ = 0;
    uint8_t walks_ = 0; // PlugWalkMark kinds of the walks running through this plug
    CString valueText_;
    // Comes from the archive as a signed 16-bit number. It starts at 0, so a plug that was never
    // loaded answers as pin 0 of its type.
    int32_t pinIndex_ = 0;
    // May contain null entries and, from a damaged archive, the same wire twice;
    // CLine2::DeleteWiresOf copes with both.
    WireList wires_;
    // Deleted with the plug. While it is set, GetValueText answers an empty text.
    CObject* attached_ = nullptr;
};
