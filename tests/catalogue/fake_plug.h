/*
 * Stands in for a document plug so that a pin description can be tested without a document.
 * Questions about the description go to the top link of the decorator chain with the plug as
 * argument, and the link may call back for the wire count, owner or option, which a test sets
 * through the public fields. When a change needs a new link, it arrives through AddDecorator,
 * which puts it on top and records it in a list the test can inspect. The remaining overrides do
 * nothing or give a fixed answer.
 */
#pragma once
// A plug for description tests: it asks its chain (top link first) for every
// description answer, like a document plug, and lets a test set what a plug
// knows about itself (wires, owner, option, enabled connections).

#include <algorithm>
#include <vector>

#include "catalogue/interface_object.h"
#include "core/described_plug.h"

class FakePlug : public DescribedPlug {
public:
    explicit FakePlug(IPlugDescriptionDecorator* description) : DescribedPlug(description) {}
    ~FakePlug() override {
        // The chain is still called here, so a description that a test holds as a local must be
        // declared before its plugs and so outlive them.
        if (top_)
            top_->Release(this);
    }

    // The only record of wires: AddWire and RemoveWire just count and ignore the wire they get,
    // and GetWires stays empty whatever the count.
    int wireCount = 0;
    bool optionFlag = false;
    bool enabledConnection = false;
    CUG* owner = nullptr;
    CString valueText;
    CString effectiveEnumList;
    // Each decorator in the order it was added. RemoveDecorator deletes a link without taking it
    // out of this list, so use Top() or ChainLength() for the present chain.
    std::vector<IPlugDescriptionDecorator*> added;

    IPlugDescriptionDecorator* Top() const { return top_; }
    // Includes the description at the bottom, so one decorator above it gives 2.
    int ChainLength() const {
        int n = 0;
        for (IPlugDescriptionDecorator* link = top_; link; link = link->GetInner())
            ++n;
        return n;
    }

    bool GetOptionFlag() override { return optionFlag; }
    bool IsWiredFrom(IPlug*) override { return false; }
    CUG* GetOwner() override { return owner; }
    IPlug* GetFirstConnectedPlug() override { return nullptr; }
    int32_t GetWireCount() override { return wireCount; }
    bool HasEnabledConnection() override { return enabledConnection; }
    void GetPosition(int32_t& x, int32_t& y) override { x = y = 0; }
    CString GetEffectiveEnumList() override { return effectiveEnumList; }
    PlugRange GetRange() override { return top_->GetRange(this); }
    const WireList& GetWires() override { return wires_; }
    CObject* AsObject() override { return nullptr; }
    void SetPosition(int32_t, int32_t) override {}
    void SetOptionFlag(bool on) override { optionFlag = on; }
    void SetValueText(const CString& text) override { top_->SetDefault(this, text); }
    void UpdateValueText(const CString& text) override { top_->UpdateDefault(this, text); }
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
    IPlugDescriptionDecorator* AddDecorator(IPlugDescriptionDecorator* decorator) override {
        // Must come before top_ changes, or the new link would have itself as its inner link.
        decorator->SetInner(top_);
        top_ = decorator;
        added.push_back(decorator);
        return decorator;
    }
    void RemoveDecorator(IPlugDescriptionDecorator* decorator) override {
        // Only the top link can go, and the bottom one stays because it has no inner link to take
        // its place.
        if (top_ != decorator || !decorator->GetInner())
            return;
        top_ = decorator->GetInner();
        // The plug deletes the link itself, so a decorator given to AddDecorator must come from
        // new.
        delete decorator;
    }
    void Notify(int32_t, void*) override {}
    IPlug* TraceToDirection(int32_t) override { return nullptr; }

private:
    WireList wires_;
};
