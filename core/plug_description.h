// The pin-description interface that every plug asks, and the wire-list type
// shared by plugs and descriptions.
//
// A plug (IPlug) answers every question about its pin by asking a chain of
// IPlugDescriptionDecorator links. The innermost link is the module type's
// InterfaceObject (catalogue/); the links above it are the per-plug overrides
// of core/plug_decorators.h. Every operation but the chain-management ones
// receives the asking plug, so a link can consult the plug's other answers.
//
// [gui]
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/classlib/cstring.h"

class CObject;
class CLine2;
class IPlug;
class UPlug;
class generic_feature;
class generic_control;
struct PlugRange;

// The wires ending at a plug, in the order they were added.
using WireList = std::vector<CLine2*>;

// Priorities of the description links: the chain ascends from the top.
enum PlugDescriptionPriority : int32_t {
    kPriorityNamable = 20,
    kPrioritySdk2 = 30,
    kPriorityDefault = 40,
    kPriorityAutoDuplicate = 50,
    kPriorityDescription = 100,
};

// What a plug's description asks of the module that owns the plug. Every
// document module (CUG) answers; a plug without an owner has no DSP plug and
// no owner option hides it.
class PlugOwner {
public:
    // The owner's DSP plug for the plug; null while no engine is built.
    virtual UPlug* GetDspPlug(IPlug* plug) = 0;
    // True when the owner hides the pins that go with its spare plug (a
    // container whose spare-plug option is set).
    virtual bool HidesSparePlugPins() const = 0;

protected:
    ~PlugOwner() = default;
};

class IPlugDescriptionDecorator {
public:
    // Flag queries (the first 28 map one to one onto IPlug's).
    virtual bool HasSettableValue(IPlug* plug) = 0;
    virtual bool CanBeRenamed(IPlug* plug) = 0;
    virtual bool AcceptsAnotherWire(IPlug* plug) = 0;
    virtual bool IsDisposableDuplicate(IPlug* plug) = 0;
    virtual bool ReservedA(IPlug* plug) = 0;
    virtual bool UsesStoredValue(IPlug* plug) = 0;
    virtual bool IgnoresProgramChange(IPlug* plug) = 0;
    virtual bool IsShown(IPlug* plug) = 0;
    virtual bool IsFileName(IPlug* plug) = 0;
    virtual bool IsSpareDuplicate(IPlug* plug) = 0;
    virtual bool HasFlag40(IPlug* plug) = 0;
    virtual bool IsAutoRename(IPlug* plug) = 0;
    virtual bool IsParameterBound(IPlug* plug) = 0;
    virtual bool IsHostConnect(IPlug* plug) = 0;
    virtual bool IsPolyphonic(IPlug* plug) = 0;
    virtual bool IsPolyphonicGate(IPlug* plug) = 0;
    virtual bool HasFlag4000000(IPlug* plug) = 0;
    virtual int32_t GetParameterId(IPlug* plug) = 0;
    virtual int32_t GetParameterField(IPlug* plug) = 0;
    virtual CString GetHostConnectName(IPlug* plug) = 0;
    virtual bool IsGuiPin(IPlug* plug) = 0;
    virtual bool IsDspListedGuiPin(IPlug* plug) = 0;
    virtual bool IsGuiParameterPin(IPlug* plug) = 0;
    virtual bool IsMinimised(IPlug* plug) = 0;
    virtual bool AutoConfiguresParameter(IPlug* plug) = 0;
    virtual bool IsIOPlug(IPlug* plug) = 0;
    virtual bool IsOpenIOPlug(IPlug* plug) = 0;
    virtual bool KeepsValue(IPlug* plug) = 0;
    virtual bool IsAutoDuplicate(IPlug* plug) = 0;
    virtual bool RequiresMatchingList(IPlug* plug) = 0;
    virtual bool IsPrivate(IPlug* plug) = 0;
    virtual bool HasAutomaticEnumList(IPlug* plug) = 0;
    virtual int32_t ReservedB(IPlug* plug) = 0;
    virtual int32_t ReservedC(IPlug* plug) = 0;

    // Texts and values.
    virtual CString GetCurrentValueText(IPlug* plug) = 0;
    virtual CString GetName(IPlug* plug) = 0;
    virtual int32_t GetDataType(IPlug* plug) = 0; // PinDatatype
    virtual CString GetHint(IPlug* plug) = 0;
    virtual CString GetFileExtension(IPlug* plug) = 0;
    virtual CString GetDefault(IPlug* plug) = 0;
    virtual std::pair<int32_t, int32_t> ReservedD(IPlug* plug) = 0;
    virtual CString GetMetadata(IPlug* plug) = 0;
    virtual int32_t GetDirection(IPlug* plug) = 0; // 0 input, 1 output
    virtual UPlug* GetDspPlug(IPlug* plug) = 0;
    virtual CString GetHintText(IPlug* plug) = 0;
    virtual PlugRange GetRange(IPlug* plug) = 0;
    virtual CString GetUnits(IPlug* plug) = 0;
    virtual CObject* AsObject() = 0;

    // Changes. A link that does not hold the value passes the call inwards; the
    // module type's description creates the matching decorator on the plug.
    virtual void SetDefault(IPlug* plug, const CString& text) = 0;
    virtual void UpdateDefault(IPlug* plug, const CString& text) = 0;
    virtual void SetName(IPlug* plug, const CString& text) = 0;
    virtual void ReservedE(IPlug* plug, int32_t value) = 0;
    virtual void ReservedF(IPlug* plug, int32_t value) = 0;
    virtual void OnWireAdded(IPlug* plug, CLine2* wire) = 0;
    virtual void OnPlugDeleted(IPlug* plug) = 0;
    virtual void UnbindGuiControl(IPlug* plug) = 0;
    // Decorators pass Release on and then delete themselves; the module type's
    // description ignores it.
    virtual void Release(IPlug* plug) = 0;
    virtual void Init(IPlug* plug, bool loading) = 0;
    virtual void ReservedG(IPlug* plug, int32_t value) = 0;
    virtual void ReservedH(IPlug* plug, int32_t value) = 0;
    virtual void ReservedI(IPlug* plug) = 0;
    virtual void ReservedJ(IPlug* plug, int32_t a, int32_t b) = 0;
    virtual void BindGuiConnections(IPlug* plug) = 0;
    virtual int32_t GetPlugIndex(IPlug* plug) = 0;
    // Answers the link that now holds the index (the new decorator, or the
    // description itself when the index equals its own).
    virtual IPlugDescriptionDecorator* SetPlugIndex(IPlug* plug, int32_t index) = 0;
    virtual generic_feature* GetGuiVariable(IPlug* plug) = 0;
    virtual generic_control* GetGuiControl(IPlug* plug) = 0;
    virtual int32_t GetPriority() = 0;
    virtual ~IPlugDescriptionDecorator() = default;
    virtual IPlugDescriptionDecorator* GetInner() = 0;
    virtual void SetInner(IPlugDescriptionDecorator* inner) = 0;
};
