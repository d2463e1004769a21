#pragma once
// A plug for description tests: it asks its chain (top link first) for every
// description answer, like a document plug, and lets a test set what a plug
// knows about itself (wires, owner option, enabled connections).

#include <algorithm>
#include <vector>

#include "catalogue/interface_object.h"
#include "core/iplug.h"

class FakePlug : public IPlug {
public:
    explicit FakePlug(IPlugDescriptionDecorator* description) : top_(description) {}
    ~FakePlug() override
    {
        if (top_)
            top_->Release(this);
    }

    int wireCount = 0;
    bool optionFlag = false;
    bool enabledConnection = false;
    CString valueText;
    CString effectiveEnumList;
    std::vector<IPlugDescriptionDecorator*> added;

    IPlugDescriptionDecorator* Top() const { return top_; }
    int ChainLength() const
    {
        int n = 0;
        for (IPlugDescriptionDecorator* link = top_; link; link = link->GetInner())
            ++n;
        return n;
    }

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
    bool GetOptionFlag() override { return optionFlag; }
    bool IsAutoDuplicate() override { return top_->IsAutoDuplicate(this); }
    bool RequiresMatchingList() override { return top_->RequiresMatchingList(this); }
    bool IsPrivate() override { return top_->IsPrivate(this); }
    bool HasAutomaticEnumList() override { return top_->HasAutomaticEnumList(this); }
    bool IsWiredFrom(IPlug*) override { return false; }
    CUG* GetOwner() override { return nullptr; }
    IPlug* GetFirstConnectedPlug() override { return nullptr; }
    CString GetCurrentValueText() override { return top_->GetCurrentValueText(this); }
    CString GetName() override { return top_->GetName(this); }
    int32_t GetDataType() override { return top_->GetDataType(this); }
    CString GetHint() override { return top_->GetHint(this); }
    CString GetFileExtension() override { return top_->GetFileExtension(this); }
    int32_t GetWireCount() override { return wireCount; }
    bool HasEnabledConnection() override { return enabledConnection; }
    CString GetValueText() override { return top_->GetDefault(this); }
    void GetPosition(int32_t& x, int32_t& y) override { x = y = 0; }
    CString GetEffectiveEnumList() override { return effectiveEnumList; }
    int32_t GetDirection() override { return top_->GetDirection(this); }
    UPlug* GetDspPlug() override { return top_->GetDspPlug(this); }
    CString GetHintText() override { return top_->GetHintText(this); }
    PlugRange GetRange() override { return top_->GetRange(this); }
    CString GetUnits() override { return top_->GetUnits(this); }
    const WireList& GetWires() override { return wires_; }
    CObject* AsObject() override { return nullptr; }
    void SetPosition(int32_t, int32_t) override {}
    void SetOptionFlag(bool on) override { optionFlag = on; }
    void SetValueText(const CString& text) override { top_->SetDefault(this, text); }
    void UpdateValueText(const CString& text) override { top_->UpdateDefault(this, text); }
    void SetName(const CString& text) override { top_->SetName(this, text); }
    void ReservedG(int32_t value) override { top_->ReservedE(this, value); }
    void SetOwner(CUG*) override {}
    void AddWire(CLine2*) override { ++wireCount; }
    void OnDelete() override {}
    void UnbindGuiControl() override {}
    void Init(bool) override {}
    void RemoveWire(CLine2*) override { --wireCount; }
    void OnWireRemoved() override {}
    void DeleteAllWires() override { wireCount = 0; }
    void NotifyWires(int32_t, void*) override {}
    void ReservedK(void*) override {}
    void NotifyUpstream(IPlug*, int32_t) override {}
    void NotifyDownstream(IPlug*, int32_t) override {}
    void BindGuiConnections() override {}
    IPlug* CreateDuplicate() override { return nullptr; }
    // New links go on top: enough for one override at a time.
    IPlugDescriptionDecorator* AddDecorator(IPlugDescriptionDecorator* decorator) override
    {
        decorator->SetInner(top_);
        top_ = decorator;
        added.push_back(decorator);
        return decorator;
    }
    void RemoveDecorator(IPlugDescriptionDecorator* decorator) override
    {
        if (top_ != decorator || !decorator->GetInner())
            return;
        top_ = decorator->GetInner();
        delete decorator;
    }
    void Notify(int32_t, void*) override {}
    int32_t GetPinId() override { return top_->GetPlugIndex(this); }
    void SetPinId(int32_t id) override { top_->SetPlugIndex(this, id); }
    IPlug* TraceToDirection(int32_t) override { return nullptr; }
    generic_feature* GetGuiVariable() override { return top_->GetGuiVariable(this); }
    generic_control* GetGuiControl() override { return top_->GetGuiControl(this); }

private:
    IPlugDescriptionDecorator* top_;
    WireList wires_;
};
