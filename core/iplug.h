// IPlug: one pin of a document module as the project's document tree sees it.
// CPlug4 (core/cplug4.h) implements it; CPlug2 (core/cplug2.h) is the plug of
// older projects.
// [gui]
#pragma once

#include <cstdint>

#include "core/plug_description.h"

class CUG;

// Codes that plugs pass along wires to the modules at their ends
// (CUG::OnPlugNotify).
enum PlugNotifyCode : int32_t {
    kPlugCodeEnumConnected = 27, // an enum plug was connected, or its list changed
    kPlugCodeGuiUnplugged = 54,  // a wire into a GUI input was removed
};

// Marks a plug as inside one kind of walk along wires and IO partners while
// that walk runs through it. A walk that comes back to a plug it is still
// inside (a loop through container boundaries, or a damaged project's wire
// between two inputs) finds the mark and ends there.
class PlugWalkMark {
public:
    enum Kind : uint8_t { kTrace = 1, kEnumList = 2, kUpstream = 4, kDownstream = 8 };
    PlugWalkMark(uint8_t& marks, Kind kind) : marks_(marks), kind_(kind), entered_((marks & kind) == 0) {
        marks_ = static_cast<uint8_t>(marks_ | kind_);
    }
    ~PlugWalkMark() {
        if (entered_)
            marks_ = static_cast<uint8_t>(marks_ & ~kind_);
    }
    PlugWalkMark(const PlugWalkMark&) = delete;
    PlugWalkMark& operator=(const PlugWalkMark&) = delete;
    // False when the walk is already inside this plug.
    bool Entered() const { return entered_; }

private:
    uint8_t& marks_;
    uint8_t kind_;
    bool entered_;
};

class IPlug {
public:
    // Description queries: CPlug4 asks its description chain for each.
    virtual bool HasSettableValue() = 0;
    virtual bool CanBeRenamed() = 0;
    virtual bool AcceptsAnotherWire() = 0;
    virtual bool IsDisposableDuplicate() = 0;
    virtual bool ReservedA() = 0;
    virtual bool UsesStoredValue() = 0;
    virtual bool IgnoresProgramChange() = 0;
    virtual bool IsShown() = 0;
    virtual bool IsFileName() = 0;
    virtual bool IsSpareDuplicate() = 0;
    virtual bool HasFlag40() = 0;
    virtual bool IsAutoRename() = 0;
    virtual bool IsParameterBound() = 0;
    virtual bool IsHostConnect() = 0;
    virtual bool IsPolyphonic() = 0;
    virtual bool IsPolyphonicGate() = 0;
    virtual bool HasFlag4000000() = 0;
    virtual int32_t GetParameterId() = 0;
    virtual int32_t GetParameterField() = 0;
    virtual CString GetHostConnectName() = 0;
    virtual bool IsGuiPin() = 0;
    virtual bool IsDspListedGuiPin() = 0;
    virtual bool IsGuiParameterPin() = 0;
    virtual bool IsMinimised() = 0;
    virtual bool AutoConfiguresParameter() = 0;
    virtual bool IsIOPlug() = 0;
    virtual bool IsOpenIOPlug() = 0;
    virtual bool KeepsValue() = 0;
    virtual bool GetOptionFlag() = 0;
    virtual bool IsAutoDuplicate() = 0;
    virtual bool RequiresMatchingList() = 0;
    virtual bool IsPrivate() = 0;
    virtual bool HasAutomaticEnumList() = 0;
    virtual bool IsWiredFrom(IPlug* other) = 0;
    virtual CUG* GetOwner() = 0;
    virtual IPlug* GetFirstConnectedPlug() = 0;
    virtual CString GetCurrentValueText() = 0;
    virtual CString GetName() = 0;
    virtual int32_t GetDataType() = 0; // PinDatatype
    virtual CString GetHint() = 0;
    virtual CString GetFileExtension() = 0;
    virtual int32_t GetWireCount() = 0;
    virtual bool HasEnabledConnection() = 0;
    virtual CString GetValueText() = 0;
    virtual void GetPosition(int32_t& x, int32_t& y) = 0;
    virtual CString GetEffectiveEnumList() = 0;
    virtual int32_t GetDirection() = 0; // 0 input, 1 output
    virtual UPlug* GetDspPlug() = 0;
    virtual CString GetHintText() = 0;
    virtual PlugRange GetRange() = 0;
    virtual CString GetUnits() = 0;
    virtual const WireList& GetWires() = 0;
    virtual CObject* AsObject() = 0;

    // Changes and wiring.
    virtual void SetPosition(int32_t x, int32_t y) = 0;
    virtual void SetOptionFlag(bool on) = 0;
    virtual void SetValueText(const CString& text) = 0;
    virtual void UpdateValueText(const CString& text) = 0;
    virtual void SetName(const CString& text) = 0;
    virtual void ReservedG(int32_t value) = 0;
    virtual void SetOwner(CUG* owner) = 0;
    virtual void AddWire(CLine2* wire) = 0;
    virtual void OnDelete() = 0;
    virtual void UnbindGuiControl() = 0;
    virtual void Init(bool loading) = 0;
    virtual void RemoveWire(CLine2* wire) = 0;
    virtual void OnWireRemoved() = 0;
    virtual void DeleteAllWires() = 0;
    virtual void NotifyWires(int32_t code, void* data) = 0;
    virtual void ReservedK(void* data) = 0;
    virtual void NotifyUpstream(IPlug* originator, int32_t code) = 0;
    virtual void NotifyDownstream(IPlug* originator, int32_t code) = 0;
    virtual void BindGuiConnections() = 0;
    virtual IPlug* CreateDuplicate() = 0;
    // The plug takes ownership of the decorator and answers it.
    virtual IPlugDescriptionDecorator* AddDecorator(IPlugDescriptionDecorator* decorator) = 0;
    virtual void RemoveDecorator(IPlugDescriptionDecorator* decorator) = 0;
    virtual void Notify(int32_t code, void* data) = 0;
    virtual int32_t GetPinId() = 0;
    virtual void SetPinId(int32_t id) = 0;
    virtual IPlug* TraceToDirection(int32_t direction) = 0;
    virtual generic_feature* GetGuiVariable() = 0;
    virtual generic_control* GetGuiControl() = 0;
    virtual ~IPlug() = default;
};

// True when a comes before b in a module's plug vector: IO plugs last, then GUI
// pins first (unless the owner's type carries flag 0x1000), then by pin id.
bool ComparePlugOrder(IPlug* a, IPlug* b);

// The connection rules tested before a wire is made from a to b. On refusal,
// answers false with the text to show (empty for a plug wired to itself).
bool CanConnectPlugs(IPlug* a, IPlug* b, CString& message);

// The plug's answer to TraceToDirection when its own direction is not the
// one asked: the first connected plug's answer, null when unconnected or when
// the trace comes back to this plug (`marks` is the plug's walk mark).
IPlug* TraceThroughFirstWire(IPlug* plug, int32_t direction, uint8_t& marks);
