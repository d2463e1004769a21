// CPlug4: the document plug. It answers every description question by asking
// the top of its description chain (the per-plug decorators above the module
// type's InterfaceObject), and keeps the wires that end at it. CPlugIO4 is the
// plug of a container's IO module and of the container itself; it mirrors its
// partner on the other side of the container boundary.
//
// [gui]
#pragma once

#include <cstdint>

#include "core/described_plug.h"
#include "types/notifier.h"
#include "platform/classlib/cobject.h"

class CArchive;
class Module_Info;

class CPlug4 : public DescribedPlug, public CObject, public Notifier {
    DECLARE_SERIAL(CPlug4)
public:
    // The archive's creation function: neither owner nor description.
    CPlug4() = default;
    CPlug4(CUG* owner, IPlugDescriptionDecorator* description) : DescribedPlug(description), owner_(owner) {}
    CPlug4(const CPlug4&) = delete;
    CPlug4& operator=(const CPlug4&) = delete;
    // Deletes the wires, tells the observers (8), releases the decorators.
    ~CPlug4() override;

    void Serialize(CArchive& ar) override;
    // A failed load: the plug forgets its wires and a module type's
    // description it does not own (the fallback description stands in).
    void OnLoadAbandoned() override;

    bool GetOptionFlag() override { return optionFlag_ != 0; }
    bool IsWiredFrom(IPlug* other) override;
    CUG* GetOwner() override { return owner_; }
    IPlug* GetFirstConnectedPlug() override;
    int32_t GetWireCount() override { return static_cast<int32_t>(wires_.size()); }
    bool HasEnabledConnection() override;
    void GetPosition(int32_t& x, int32_t& y) override {
        x = x_;
        y = y_;
    }
    CString GetEffectiveEnumList() override;
    PlugRange GetRange() override;
    const WireList& GetWires() override { return wires_; }
    CObject* AsObject() override { return this; }

    void SetPosition(int32_t x, int32_t y) override;
    void SetOptionFlag(bool on) override { optionFlag_ = on ? 1 : 0; }
    void SetValueText(const CString& text) override;
    void UpdateValueText(const CString& text) override;
    void SetOwner(CUG* owner) override { owner_ = owner; }
    void AddWire(CLine2* wire) override;
    void OnDelete() override { top_->OnPlugDeleted(this); }
    void UnbindGuiControl() override { top_->UnbindGuiControl(this); }
    void Init(bool loading) override;
    void RemoveWire(CLine2* wire) override;
    void OnWireRemoved() override;
    void DeleteAllWires() override;
    void NotifyWires(int32_t code, void* data) override;
    void ReservedK(void*) override {}
    void NotifyUpstream(IPlug* originator, int32_t code) override;
    void NotifyDownstream(IPlug* originator, int32_t code) override;
    void BindGuiConnections() override { top_->BindGuiConnections(this); }
    IPlug* CreateDuplicate() override;
    IPlugDescriptionDecorator* AddDecorator(IPlugDescriptionDecorator* decorator) override;
    void RemoveDecorator(IPlugDescriptionDecorator* decorator) override;
    void Notify(int32_t code, void* data) override { Notifier::Notify(code, data); }
    IPlug* TraceToDirection(int32_t direction) override;

    // The top of the description chain (null only while an archive fills it).
    IPlugDescriptionDecorator* GetChainTop() const { return top_; }
    // The innermost link: the module type's description.
    IPlugDescriptionDecorator* GetDescription() const;
    // False when a stored own-index decorator gives this plug an index that
    // the engine cannot use: a negative one, or, on a plug the engine makes
    // from its type's pin (not a duplicate or container plug), one that is not
    // that pin's. The engine would bind the plug to another pin or to none.
    bool HasUsablePinId();
    // Re-reads the pin description from a reloaded module type. When the new
    // type has no matching pin, the plug keeps its description and holds the
    // old type, so that the type outlives the plug (see HoldType).
    void RebindPlugDescription(Module_Info* newType, Module_Info* oldType);
    // Keeps a module type alive while this plug's description belongs to it.
    void HoldType(Module_Info* type);
    Module_Info* GetHeldType() const { return heldType_; }

protected:
    // The wire's end that is not this plug.
    IPlug* FarEnd(CLine2* wire);
    // The shared first steps of AddWire once the spare state is known.
    void AddWireAfterCheck(CLine2* wire, bool wasSpare);

    CUG* owner_ = nullptr;
    WireList wires_;
    int32_t x_ = 0;
    int32_t y_ = 0;
    uint8_t optionFlag_ = 0;
    uint8_t walks_ = 0; // PlugWalkMark kinds of the walks running through this plug

private:
    void ReleaseHeldType();

    Module_Info* heldType_ = nullptr;
};

class CPlugIO4 : public CPlug4 {
    DECLARE_SERIAL(CPlugIO4)
public:
    CPlugIO4() = default;
    CPlugIO4(CUG* owner, IPlugDescriptionDecorator* description) : CPlug4(owner, description) {}
    ~CPlugIO4() override;

    void Serialize(CArchive& ar) override;
    void OnLoadAbandoned() override;

    bool IsDisposableDuplicate() override { return IsFreeIOPlug(); }
    bool IsSpareDuplicate() override { return IsFreeIOPlug(); }
    bool HasFlag40() override { return true; }
    bool IsIOPlug() override { return true; }
    bool IsAutoDuplicate() override { return true; }
    bool IsGuiPin() override;
    bool IsOpenIOPlug() override;
    int32_t GetDataType() override { return datatype_; }
    int32_t GetDirection() override { return direction_; }
    CString GetFileExtension() override;
    CString GetEffectiveEnumList() override;
    PlugRange GetRange() override;
    void SetName(const CString& text) override;
    void AddWire(CLine2* wire) override;
    void OnDelete() override;
    void NotifyUpstream(IPlug* originator, int32_t code) override;
    void NotifyDownstream(IPlug* originator, int32_t code) override;
    IPlug* TraceToDirection(int32_t direction) override;
    generic_feature* GetGuiVariable() override;
    generic_control* GetGuiControl() override { return nullptr; }

    CPlugIO4* GetPartner() const { return partner_; }
    // Links both plugs to each other.
    void LinkPartner(CPlugIO4* partner);
    // No wire here, and no partner or an unwired one.
    bool IsFreeIOPlug() const;

private:
    // The plug traced for enum lists and file extensions: towards the output
    // for a GUI pin, else towards the input.
    IPlug* TraceForList();

    CPlugIO4* partner_ = nullptr;
    int32_t direction_ = 0;
    int32_t datatype_ = 5;
};
