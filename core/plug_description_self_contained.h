// PlugDescriptionSelfContained and CPlugSdk2Dynamic: a pin that an older-SDK
// plug-in adds to its module at run time has no description in its module
// type. Its plug (CPlugSdk2Dynamic, a CPlug4 of its own class, so that the
// project archive recreates it as such) gets a description that it owns and
// that answers every question from five stored fields. Such a pin is always
// a GUI pin.
//
// [gui]
#pragma once

#include <cstdint>

#include "core/cplug4.h"
#include "core/plug_description.h"
#include "platform/classlib/cobject.h"
#include "platform/classlib/cstring.h"

class PlugDescriptionSelfContained : public IPlugDescriptionDecorator, public CObject {
    DECLARE_SERIAL(PlugDescriptionSelfContained)
public:
    // The archive's creation function: index -1, extra flag clear, empty
    // name, datatype 6 (float), direction 0.
    PlugDescriptionSelfContained() = default;
    PlugDescriptionSelfContained(std::int32_t plugIndex, bool extraFlag, const CString& name, std::int32_t datatype,
                                 std::int32_t direction)
        : plugIndex_(plugIndex), extraFlag_(extraFlag), name_(name), datatype_(datatype), direction_(direction) {}
    ~PlugDescriptionSelfContained() override = default;

    // Both directions, no version test: int32 index, one byte extra flag,
    // the name, int32 datatype, int32 direction.
    void Serialize(CArchive& ar) override;

    bool HasSettableValue(IPlug* plug) override;
    bool CanBeRenamed(IPlug*) override { return false; }
    bool AcceptsAnotherWire(IPlug*) override { return true; }
    bool IsDisposableDuplicate(IPlug*) override { return false; }
    bool ReservedA(IPlug*) override { return false; }
    bool UsesStoredValue(IPlug*) override { return false; }
    bool IgnoresProgramChange(IPlug*) override { return false; }
    bool IsShown(IPlug*) override { return !extraFlag_; }
    bool IsFileName(IPlug*) override { return false; }
    bool IsSpareDuplicate(IPlug*) override { return false; }
    bool HasFlag40(IPlug*) override { return false; }
    bool IsAutoRename(IPlug*) override { return false; }
    bool IsParameterBound(IPlug*) override { return false; }
    bool IsHostConnect(IPlug*) override { return false; }
    bool IsPolyphonic(IPlug*) override { return false; }
    bool IsPolyphonicGate(IPlug*) override { return false; }
    bool HasFlag4000000(IPlug*) override { return false; }
    std::int32_t GetParameterId(IPlug*) override { return -1; }
    std::int32_t GetParameterField(IPlug*) override { return -1; }
    CString GetHostConnectName(IPlug*) override { return CString(); }
    bool IsGuiPin(IPlug*) override { return true; }
    bool IsDspListedGuiPin(IPlug*) override { return true; }
    bool IsGuiParameterPin(IPlug*) override { return false; }
    bool IsMinimised(IPlug*) override { return extraFlag_; }
    bool AutoConfiguresParameter(IPlug*) override { return false; }
    bool IsIOPlug(IPlug*) override { return false; }
    bool IsOpenIOPlug(IPlug*) override { return false; }
    bool KeepsValue(IPlug*) override { return false; }
    bool IsAutoDuplicate(IPlug*) override { return false; }
    bool RequiresMatchingList(IPlug*) override { return false; }
    bool IsPrivate(IPlug*) override { return false; }
    bool HasAutomaticEnumList(IPlug*) override { return false; }
    std::int32_t ReservedB(IPlug*) override { return 0; }
    std::int32_t ReservedC(IPlug*) override { return 0; }

    CString GetCurrentValueText(IPlug*) override { return CString(); }
    CString GetName(IPlug*) override { return name_; }
    std::int32_t GetDataType(IPlug*) override { return datatype_; }
    CString GetHint(IPlug*) override { return CString(); }
    CString GetFileExtension(IPlug*) override { return CString(); }
    CString GetDefault(IPlug*) override { return CString(); }
    std::pair<std::int32_t, std::int32_t> ReservedD(IPlug*) override { return {0, 0}; }
    CString GetMetadata(IPlug*) override { return CString(); }
    std::int32_t GetDirection(IPlug*) override { return direction_; }
    UPlug* GetDspPlug(IPlug*) override { return nullptr; }
    CString GetHintText(IPlug*) override { return CString(); }
    // 0 to 10 for both the value and the voltage.
    PlugRange GetRange(IPlug*) override;
    CString GetUnits(IPlug*) override { return CString(); }
    CObject* AsObject() override { return this; }

    // A text other than the (empty) default adds a default decorator to the
    // plug's chain, which takes the text.
    void SetDefault(IPlug* plug, const CString& text) override;
    void UpdateDefault(IPlug* plug, const CString& text) override;
    // Renames in place: no decorator.
    void SetName(IPlug*, const CString& text) override { name_ = text; }
    void ReservedE(IPlug*, std::int32_t) override {}
    void ReservedF(IPlug*, std::int32_t) override {}
    void OnWireAdded(IPlug*, CLine2*) override {}
    void OnPlugDeleted(IPlug*) override {}
    void UnbindGuiControl(IPlug*) override {}
    // The description belongs to its plug: released with it.
    void Release(IPlug*) override { delete this; }
    void Init(IPlug*, bool) override {}
    void ReservedG(IPlug*, std::int32_t) override {}
    void ReservedH(IPlug*, std::int32_t) override {}
    void ReservedI(IPlug*) override {}
    void ReservedJ(IPlug*, std::int32_t, std::int32_t) override {}
    void BindGuiConnections(IPlug*) override {}
    std::int32_t GetPlugIndex(IPlug*) override { return plugIndex_; }
    IPlugDescriptionDecorator* SetPlugIndex(IPlug*, std::int32_t index) override {
        plugIndex_ = index;
        return this;
    }
    generic_feature* GetGuiVariable(IPlug*) override { return nullptr; }
    generic_control* GetGuiControl(IPlug*) override { return nullptr; }
    std::int32_t GetPriority() override { return kPriorityDescription; }
    IPlugDescriptionDecorator* GetInner() override { return nullptr; }
    void SetInner(IPlugDescriptionDecorator*) override {}

    bool GetExtraFlag() const { return extraFlag_; }

private:
    std::int32_t plugIndex_ = -1;
    bool extraFlag_ = false; // the plug-in's direction code was neither 0 nor 1
    CString name_;
    std::int32_t datatype_ = 6;
    std::int32_t direction_ = 0;
};

// The plug of a pin added at run time: a CPlug4 with its own class record,
// whose record is CPlug4's.
class CPlugSdk2Dynamic : public CPlug4 {
    DECLARE_SERIAL(CPlugSdk2Dynamic)
public:
    // The archive's creation function: neither owner nor description.
    CPlugSdk2Dynamic() = default;
    CPlugSdk2Dynamic(CUG* owner, PlugDescriptionSelfContained* description) : CPlug4(owner, description) {}
    ~CPlugSdk2Dynamic() override = default;
    // CPlug4's record. The plug claims its description in the archive (it
    // deletes it); a description another plug already claimed (a damaged
    // archive) is refused.
    void Serialize(CArchive& ar) override;
    // A failed load: the plug's own description goes now, while nothing
    // else points at it, and the chain ends at the fallback description.
    void OnLoadAbandoned() override;

private:
    // Replaces the link to the description by the fallback description.
    void DetachDescription(IPlugDescriptionDecorator* description);

    PlugDescriptionSelfContained* ownDescription_ = nullptr; // while the project is read
};
