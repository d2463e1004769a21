// DescribedPlug: the part of a plug that answers the description questions
// by asking the top of its description chain (the per-plug decorators above
// the module type's InterfaceObject). The document plug (CPlug4) and the
// description tests' plug derive from it.
//
// [gui]
#pragma once

#include <cstdint>

#include "core/iplug.h"

// Nothing is cached or checked here: a question goes through top_ at the moment it is asked, so
// putting a different link on top changes the plug's answers at once. The plug hands itself over
// with each call, which lets a link answer for whichever plug it is given. top_ must therefore
// point at a live link before any of these operations is called, since a null would be
// dereferenced.
class DescribedPlug : public IPlug {
public:
    bool HasSettableValue() override { return top_->HasSettableValue(this); }
    bool CanBeRenamed() override { return top_->CanBeRenamed(this); }
    bool AcceptsAnotherWire() override { return top_->AcceptsAnotherWire(this); }
    bool IsDisposableDuplicate() override { return top_->IsDisposableDuplicate(this); }
    bool ReservedA() override { return top_->ReservedA(this); }
    bool UsesStoredValue() override { return top_->UsesStoredValue(this); }
    bool IgnoresProgramChange() override { return top_->IgnoresProgramChange(this); }
    bool IsShown() override { return top_->IsShown(this); }
    bool IsFileName() override { return top_->IsFileName(this); }
    bool IsSpareDuplicate() override { return top_->IsSpareDuplicate(this); }
    bool HasFlag40() override { return top_->HasFlag40(this); }
    bool IsAutoRename() override { return top_->IsAutoRename(this); }
    bool IsParameterBound() override { return top_->IsParameterBound(this); }
    bool IsHostConnect() override { return top_->IsHostConnect(this); }
    bool IsPolyphonic() override { return top_->IsPolyphonic(this); }
    bool IsPolyphonicGate() override { return top_->IsPolyphonicGate(this); }
    bool HasFlag4000000() override { return top_->HasFlag4000000(this); }
    int32_t GetParameterId() override { return top_->GetParameterId(this); }
    int32_t GetParameterField() override { return top_->GetParameterField(this); }
    CString GetHostConnectName() override { return top_->GetHostConnectName(this); }
    bool IsGuiPin() override { return top_->IsGuiPin(this); }
    bool IsDspListedGuiPin() override { return top_->IsDspListedGuiPin(this); }
    bool IsGuiParameterPin() override { return top_->IsGuiParameterPin(this); }
    bool IsMinimised() override { return top_->IsMinimised(this); }
    bool AutoConfiguresParameter() override { return top_->AutoConfiguresParameter(this); }
    bool IsIOPlug() override { return top_->IsIOPlug(this); }
    bool IsOpenIOPlug() override { return top_->IsOpenIOPlug(this); }
    bool KeepsValue() override { return top_->KeepsValue(this); }
    bool IsAutoDuplicate() override { return top_->IsAutoDuplicate(this); }
    bool RequiresMatchingList() override { return top_->RequiresMatchingList(this); }
    bool IsPrivate() override { return top_->IsPrivate(this); }
    bool HasAutomaticEnumList() override { return top_->HasAutomaticEnumList(this); }
    CString GetCurrentValueText() override { return top_->GetCurrentValueText(this); }
    CString GetName() override { return top_->GetName(this); }
    int32_t GetDataType() override { return top_->GetDataType(this); }
    CString GetHint() override { return top_->GetHint(this); }
    CString GetFileExtension() override { return top_->GetFileExtension(this); }
    // The names part here: the plug's value text is the chain's GetDefault. A decorator that is to
    // change this answer has to override GetDefault.
    CString GetValueText() override { return top_->GetDefault(this); }
    int32_t GetDirection() override { return top_->GetDirection(this); }
    UPlug* GetDspPlug() override { return top_->GetDspPlug(this); }
    CString GetHintText() override { return top_->GetHintText(this); }
    CString GetUnits() override { return top_->GetUnits(this); }
    // CanBeRenamed is not consulted on the way, and no result comes back. A caller that must
    // respect it has to ask first.
    void SetName(const CString& text) override { top_->SetName(this, text); }
    // Arrives in the chain as ReservedE, so a link that handles this call does so under that name.
    void ReservedG(int32_t value) override { top_->ReservedE(this, value); }
    // What callers know as the pin id is the plug index in the chain. This getter and SetPinId
    // must keep using the same pair of chain operations, or an id that was set would not be the
    // one read back.
    int32_t GetPinId() override { return top_->GetPlugIndex(this); }
    void SetPinId(int32_t id) override { top_->SetPlugIndex(this, id); }
    generic_feature* GetGuiVariable() override { return top_->GetGuiVariable(this); }
    generic_control* GetGuiControl() override { return top_->GetGuiControl(this); }

protected:
    // Leaves top_ null, so a derived class built this way must set it before the plug is asked
    // anything.
    DescribedPlug() = default;
    // Keeps the bare pointer without taking ownership: this class declares no destructor that
    // would delete it. Whoever holds the chain must keep it alive while the plug is in use, and
    // must update top_ when another link becomes the top.
    explicit DescribedPlug(IPlugDescriptionDecorator* top) : top_(top) {}

    // The root link's inner pointer: the top of the chain (null only while an
    // archive fills it).
    IPlugDescriptionDecorator* top_ = nullptr;
};
