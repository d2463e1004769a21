// InterfaceObject: the description of one pin of a module type, shared by every
// plug of every module of that type. It is the innermost link of each document
// plug's description chain (core/plug_description.h): it answers what no
// decorator above it overrides, and never changes on behalf of one plug - a
// plug's own default text, name or index go into a decorator it adds to that
// plug's chain.
//
// Built and changed on the thread that loads the library and on the GUI thread;
// the audio thread only reads the run-time plugs made from descriptions.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "catalogue/module_records.h"
#include "core/plug_description.h"
#include "platform/classlib/cobject.h"
#include "platform/classlib/cstring.h"

class CArchive;
class USampBlock;

// The four numbers read from a pin's range text: the range of the value shown
// to the user, and the voltages that correspond to its ends.
struct PlugRange {
    double valueMaximum = 100.0;
    double valueMinimum = 0.0;
    double voltageMaximum = 10.0;
    double voltageMinimum = 0.0;

    PlugRange() = default;
    // Exactly four items separated by blanks or commas; any other count keeps
    // the defaults. An item that is not a number reads as 0.
    explicit PlugRange(const CString& text);
    // 0 to 10 as value and as voltage: the range of a plug that states none.
    static PlugRange ZeroToTen() {
        PlugRange range;
        range.valueMaximum = 10.0;
        return range;
    }
};

// The type of the module-instance member a pin is bound to, as handed to the
// constructor that module pin lists use. The description does not store it.
enum class PinValueType : std::int32_t {
    SampleBlockPointer, // USampBlock*
    SampleBlock,        // USampBlock
    Short,
    Float,
    Double,
    DoublePointer,
    TextPointer,
    Text,
    MidiIn,
    MidiOut,
    Bool,
    FloatPointer,
    BoolPointer,
    Int,
    Other,
};

// The newer module SDK's description of one pin, as its module-description
// reader builds it.
struct ModuleDescriptionPinRecord {
    std::int32_t flags = 0;     // PlugFlags
    std::int32_t direction = 0; // 0 input, 1 output
    std::int32_t datatype = 0;  // PinDatatype
    CString name;
    CString metadata;
    CString defaultText;
    CString hostConnect;
};

class InterfaceObject : public IPlugDescriptionDecorator, public CObject {
    DECLARE_SERIAL(InterfaceObject)
public:
    // The archive's creation function: the rest is read by Serialize.
    InterfaceObject();
    // Used by the pin lists of DSP module classes. With IO_HOST_CONNECT the
    // host-connect name is the pin's name.
    InterfaceObject(void* storage, PinValueType valueType, const CString& name, std::int32_t direction,
                    std::int32_t datatype, const CString& defaultText, const CString& metadata, std::int32_t flags,
                    const CString& hint = CString(), USampBlock** bufferPointerAddress = nullptr);
    InterfaceObject(std::int32_t plugIndex, const ModuleDescriptionPinRecord& record);
    InterfaceObject(std::int32_t plugIndex, const StaticPinRecord& record);
    InterfaceObject(const InterfaceObject&) = delete;
    InterfaceObject& operator=(const InterfaceObject&) = delete;
    ~InterfaceObject() override = default;

    // Reads the record the editor wrote; the hint, storage pointer and buffer
    // address are not stored.
    void Serialize(CArchive& ar) override;

    // IPlugDescriptionDecorator: the module type's answers.
    bool HasSettableValue(IPlug* plug) override;
    bool CanBeRenamed(IPlug* plug) override;
    bool AcceptsAnotherWire(IPlug* plug) override;
    bool IsDisposableDuplicate(IPlug* plug) override;
    bool ReservedA(IPlug*) override { return false; }
    bool UsesStoredValue(IPlug* plug) override;
    bool IgnoresProgramChange(IPlug*) override { return Has(IO_IGNORE_PROGRAM_CHANGE); }
    bool IsShown(IPlug* plug) override;
    bool IsFileName(IPlug*) override { return Has(IO_FILENAME); }
    bool IsSpareDuplicate(IPlug* plug) override { return IsDisposableDuplicate(plug); }
    bool HasFlag40(IPlug*) override { return Has(IO_CONTAINER_IO); }
    bool IsAutoRename(IPlug*) override { return Has(IO_AUTO_RENAME); }
    bool IsParameterBound(IPlug*) override { return Has(IO_ANY_PARAMETER_BINDING); }
    bool IsHostConnect(IPlug*) override { return Has(IO_HOST_CONNECT); }
    bool IsPolyphonic(IPlug*) override { return Has(IO_POLYPHONIC); }
    bool IsPolyphonicGate(IPlug*) override { return Has(IO_POLYPHONIC_GATE); }
    bool HasFlag4000000(IPlug*) override { return Has(IO_PASSED_ON); }
    std::int32_t GetParameterId(IPlug*) override { return parameterId_; }
    std::int32_t GetParameterField(IPlug*) override { return parameterField_; }
    CString GetHostConnectName(IPlug*) override { return hostConnect_; }
    bool IsGuiPin(IPlug*) override { return Has(IO_GUI_PIN); }
    bool IsDspListedGuiPin(IPlug*) override { return Has(IO_DSP_LISTED_GUI_PIN); }
    bool IsGuiParameterPin(IPlug*) override { return Has(IO_GUI_PIN) && Has(IO_PATCH_PARAMETER); }
    bool IsMinimised(IPlug*) override { return Has(IO_MINIMISED); }
    bool AutoConfiguresParameter(IPlug*) override { return Has(IO_AUTO_CONFIGURE_PARAMETER); }
    bool IsIOPlug(IPlug*) override { return false; }
    bool IsOpenIOPlug(IPlug*) override { return false; }
    bool KeepsValue(IPlug*) override { return Has(IO_KEEPS_VALUE); }
    bool IsAutoDuplicate(IPlug*) override { return Has(IO_AUTO_DUPLICATE); }
    bool RequiresMatchingList(IPlug*) override { return !Has(IO_NO_MATCHING_LIST); }
    bool IsPrivate(IPlug*) override { return Has(IO_PRIVATE); }
    bool HasAutomaticEnumList(IPlug* plug) override;
    std::int32_t ReservedB(IPlug*) override { return 0; }
    std::int32_t ReservedC(IPlug*) override { return 0; }
    CString GetCurrentValueText(IPlug* plug) override;
    CString GetName(IPlug*) override { return name_; }
    std::int32_t GetDataType(IPlug*) override { return datatype_; }
    CString GetHint(IPlug*) override { return hint_; }
    CString GetFileExtension(IPlug* plug) override;
    CString GetDefault(IPlug*) override { return default_; }
    std::pair<std::int32_t, std::int32_t> ReservedD(IPlug*) override { return {0, 0}; }
    CString GetMetadata(IPlug*) override { return metadata_; }
    std::int32_t GetDirection(IPlug*) override { return direction_; }
    UPlug* GetDspPlug(IPlug* plug) override;
    CString GetHintText(IPlug*) override { return hint_; }
    PlugRange GetRange(IPlug*) override { return PlugRange(metadata_); }
    CString GetUnits(IPlug* plug) override;
    CObject* AsObject() override { return this; }
    void SetDefault(IPlug* plug, const CString& text) override;
    void UpdateDefault(IPlug* plug, const CString& text) override;
    void SetName(IPlug* plug, const CString& text) override;
    void ReservedE(IPlug*, std::int32_t) override {}
    void ReservedF(IPlug*, std::int32_t) override {}
    void OnWireAdded(IPlug*, CLine2*) override {}
    void OnPlugDeleted(IPlug*) override {}
    void UnbindGuiControl(IPlug*) override {}
    // The description belongs to its module type, not to the plug.
    void Release(IPlug*) override {}
    void Init(IPlug*, bool) override {}
    void ReservedG(IPlug*, std::int32_t) override {}
    void ReservedH(IPlug*, std::int32_t) override {}
    void ReservedI(IPlug*) override {}
    void ReservedJ(IPlug*, std::int32_t, std::int32_t) override {}
    void BindGuiConnections(IPlug*) override {}
    std::int32_t GetPlugIndex(IPlug*) override { return plugIndex_; }
    IPlugDescriptionDecorator* SetPlugIndex(IPlug* plug, std::int32_t index) override;
    generic_feature* GetGuiVariable(IPlug*) override { return nullptr; }
    generic_control* GetGuiControl(IPlug*) override { return nullptr; }
    std::int32_t GetPriority() override { return kPriorityDescription; }
    IPlugDescriptionDecorator* GetInner() override { return nullptr; }
    void SetInner(IPlugDescriptionDecorator*) override {}

    // One empty wire list shared by all descriptions.
    virtual const WireList& GetWires(IPlug* plug);
    virtual void ReservedL(IPlug*, std::int32_t) {}
    virtual void ReservedM(IPlug*, std::int32_t) {}
    virtual void ReservedN(IPlug*, std::int32_t, std::int32_t) {}
    virtual std::int32_t ReservedO(IPlug*) { return 100; }

    // Direct access for the catalogue, the run-time plugs and the older plug class.
    std::int32_t GetDirection() const { return direction_; }
    const CString& NameRef() const { return name_; }
    bool NotLinearInput() const { return !Has(IO_LINEAR_INPUT); }
    void* GetStorage() const { return storage_; }
    CString GetHint() const { return hint_; }
    USampBlock** BufferPointerAddress() const { return bufferPointerAddress_; }
    std::int32_t Flags() const { return flags_; }
    std::int32_t Datatype() const { return datatype_; }
    const CString& DefaultRef() const { return default_; }
    const CString& MetadataRef() const { return metadata_; }
    std::int32_t PlugIndex() const { return plugIndex_; }
    std::int32_t ParameterId() const { return parameterId_; }
    std::int32_t ParameterField() const { return parameterField_; }
    const CString& HostConnectRef() const { return hostConnect_; }
    // An enum pin whose list only suggests values: its module takes any
    // number (a SoundFont bank or program), so run-time plugs do not bound
    // the value to the list. Not stored.
    bool HasOpenEnumList() const { return openEnumList_; }
    InterfaceObject* MarkOpenEnumList() {
        openEnumList_ = true;
        return this;
    }

    // The registration steps of the catalogue.
    void AddFlags(std::int32_t flags) { flags_ |= flags; }
    void SetIndex(std::int32_t index) { plugIndex_ = index; }
    void SetParameterId(std::int32_t id) { parameterId_ = id; }
    void SetParameterField(std::int32_t field) { parameterField_ = field; }
    void SetHint(const CString& hint) { hint_ = hint; }
    void ClearStorage() { storage_ = nullptr; }

    // A description read from an archive belongs to the first module type that
    // lists it; another type (or a second list) that names the same stored
    // object gets a copy, so that no description has two owners.
    bool IsOwnedByType() const { return ownedByType_; }
    void MarkOwnedByType() { ownedByType_ = true; }
    std::unique_ptr<InterfaceObject> Copy() const;

    // Whether a member of this type can be bound to a pin; shows a message box
    // naming the type otherwise.
    static bool checkpointer(PinValueType valueType);
    // False for pointers to float, double, text and bool.
    static bool IsPlainValueType(PinValueType valueType);

private:
    bool Has(std::int32_t bit) const { return (flags_ & bit) != 0; }
    void ApplyAudioInputRule();

    USampBlock** bufferPointerAddress_ = nullptr;
    std::int32_t direction_ = 0;
    CString hint_;
    CString name_;
    CString default_;
    CString metadata_;
    std::int32_t flags_ = 0;
    std::int32_t datatype_ = 0;
    void* storage_ = nullptr;
    std::int32_t plugIndex_ = -1;
    std::int32_t parameterId_ = -1;
    std::int32_t parameterField_ = 0;
    CString hostConnect_;
    bool ownedByType_ = false;
    bool openEnumList_ = false;
};

// The pin descriptions a DSP module lists. Whoever fills the list owns the
// descriptions; destroying the list frees only the array.
using PlugDescriptionList = std::vector<InterfaceObject*>;
// Deletes the descriptions and empties the list.
void DeletePlugDescriptionList(PlugDescriptionList& list);

// The description an older plug answers with when its pin index lies beyond
// its module type's pin list: "?", an audio input, metadata "-1". Exists from
// load to process exit.
InterfaceObject& GetFallbackPinDescription();
