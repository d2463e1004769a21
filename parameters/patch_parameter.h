// Patch parameters, GUI side: one storable, automatable value of a module
// instance (a knob, a switch, a file name, a blob), owned by its container's
// CPatchManager. Its values live in one store per voice (128 voices when
// polyphonic, else 1), each holding one element per program (128, or 1 when
// the parameter ignores program changes). Every other part reads and writes a
// parameter by field number, voice and program; a change is told to the patch
// manager (its watchers and the host) and mirrored to the DSP twin
// (dsp_patch_parameter) by message.
//
// [gui] The DSP twin is touched only by FillDspMirror while the
// engine is built; afterwards only through the queues.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "types/handles.h"
#include "core/metadata.h"
#include "types/mp_blob.h"
#include "parameters/gui_host.h"
#include "parameters/metadata_ranged.h"
#include "parameters/parameter_value.h"
#include "parameters/patch_storage.h"
#include "parameters/persistance_registry.h"
#include "platform/classlib/cstring.h"

class CArchive;
class CPatchManager;
class CUG;
class IPlug;
class UPlug;
class dsp_patch_parameter_base;
class interThreadQue;
class my_input_stream;
class my_output_stream;
struct ModuleParameterInfo;

// Program record versions.
constexpr int32_t kProgramRecordVersion = 852174;

// Description flags that parameters read.
enum ParameterDescriptionFlags : int32_t {
    kParamIgnoreProgramChange = 0x2,
    kParamPrivate = 0x20000,
    kParamPolyphonic = 0x400000,
    kParamPolyphonicGate = 0x800000,
    kParamPersistent = 0x1000000,
};

// The text of field 3 (MenuItems).
inline constexpr char16_t kParameterMenuItems[] = u"Learn=1, UnLearn, Edit...";

class PatchParameter_base : public PersistentParameter, public ui_msg_target, public IGuiHostParameter {
public:
    PatchParameter_base();
    ~PatchParameter_base() override;
    PatchParameter_base(const PatchParameter_base&) = delete;
    PatchParameter_base& operator=(const PatchParameter_base&) = delete;

    // "lern", "ppc" and "ppca" from the DSP twin; others go to the base.
    void OnDspMsg(int32_t messageId, my_input_stream& stream) override;
    virtual bool HasDspMirror() const { return true; }
    // The archive record (both directions).
    virtual void Serialize(CArchive& ar);
    // The value block of a program record; program -1: all programs.
    virtual void SerializeProgramValues(CArchive& ar, int32_t program, int32_t recordVersion, bool notify);
    // int32 size (variable-size types only), then voice 0's bytes at the
    // current program.
    virtual void WriteValue(my_output_stream& stream);
    virtual void WriteMetadata(my_output_stream& /*stream*/) {}
    // Applies {voice, program, [size], bytes}... ended by voice -1.
    virtual void ReadValues(my_input_stream& stream);
    virtual void OnProgramChange(int32_t program);
    virtual int32_t PersistenceId() const = 0;
    virtual int32_t DspPersistenceId() const = 0;
    virtual bool IsVariableSize() const = 0;
    virtual void SendMetadataToDsp() {}
    virtual bool IsSavedInPrograms() const { return persistent_; }
    virtual bool CanBeAutomated() const { return true; }
    virtual bool AlwaysReportsToHost() const { return false; }
    virtual bool IsPrivate() const { return private_; }
    virtual bool ReservedFlag() const { return true; }
    virtual void SetNormalised(float /*normalised*/) {}
    virtual float GetNormalised() { return 0.0f; }
    virtual CString ValueText() = 0;
    virtual void CopyValueToPrograms(int32_t source, int32_t first, int32_t last);
    virtual void SetField(int32_t field, const void* data, int32_t size, int32_t voice, int32_t program);
    // A new malloc'd block, freed by the caller (null when the field has none).
    virtual void* GetFieldData(int32_t field, int32_t voice, int32_t program);
    virtual int32_t GetFieldSize(int32_t field, int32_t voice, int32_t program);
    virtual void SetDefaultFromText(const CString& /*text*/) {}
    virtual void FillDspMirror(dsp_patch_parameter_base* twin);
    virtual void CopyMetadataToDsp(dsp_patch_parameter_base* /*twin*/) {}
    // The datatype of fields 0 and 13.
    virtual int32_t ClassDatatype() const = 0;
    // The datatype of a field; -1 when the parameter has no such field.
    virtual int32_t FieldDatatype(int32_t field) const;

    // IGuiHostParameter.
    int32_t Reserved() override { return 0; }
    int32_t IsAutomatable(bool& automatable) override;
    int32_t IsPolyphonic(bool& polyphonic) override;
    int32_t AlwaysReportsToHost(bool& always) override;
    int32_t IsPrivate(bool& isPrivate) override;
    int32_t GetHandle(int32_t& handle) override;
    int32_t GetFieldDatatype(int32_t field, int32_t& datatype) override;
    int32_t WriteField(int32_t field, int32_t voice, const void* data, int32_t size) override;
    int32_t GetFieldSize(int32_t field, int32_t voice, int32_t& size) override;
    int32_t GetFieldData(int32_t field, int32_t voice, void*& data) override;
    using UniqueSnowflake::GetHandle;

    // Reads the field for the voice at the current program and tells the
    // patch manager (its watchers, then the host).
    void NotifyFieldChanged(int32_t field, int32_t voice);
    // GUI-to-DSP messages; nothing while no engine exists.
    void SendValueToDsp(int32_t program, int32_t voice, uint8_t flag);
    void SendControllerToDsp();
    void SendSysexToDsp();
    // 1 learn, 2 forget the controller, 3 the controller dialog.
    void HandleMenuSelection(int32_t selection);
    void SetIgnoreProgramChange(bool ignore);
    // The flag, or the owner's container ignores program changes.
    bool IgnoresProgramChange() const;
    int32_t ProgramCount() const { return IgnoresProgramChange() ? 1 : kPatchProgramCount; }
    // Program -1 resolved: the manager's current program, 0 when ignoring.
    int32_t ResolveProgram(int32_t program) const;
    int32_t CurrentProgramIndex() const { return ResolveProgram(-1); }
    // Deletes the stores and makes one per voice of `count` elements (-1:
    // ProgramCount); with `fill` every element takes the default value.
    void AllocateProgramStorage(bool fill, int32_t count = -1);
    // Resizes every store to ProgramCount, notifying fields 0 and 15.
    void ResizeProgramStores();
    // SetField (0, ...) at the program, notified when it is the current one.
    void SetValueRaw(int32_t program, const void* bytes, int32_t size);
    // A value the DSP side's state reports, written at the program the DSP
    // side was on, as its "ppc" reports are: it is never sent back.
    void TakeReportedValue(int32_t program, const void* bytes, int32_t size);
    int32_t GetOwnerHandle() const;
    void AddConnection(UPlug* plug) { connections_.push_back(plug); }
    void ClearConnections() { connections_.clear(); }

    // Fields.
    const CString& GetName() const { return name_; }
    void SetName(const CString& name) { name_ = name; }
    const CString& GetSysexText() const { return sysex_; }
    int32_t GetControllerId() const { return controller_; }
    void SetControllerId(int32_t id) { controller_ = id; }
    void SetSysexText(const CString& text) { sysex_ = text; }
    bool IsFromDsp() const { return fromDsp_; }
    void SetPrivate(bool on) { private_ = on; }
    bool GetIgnoreProgramChangeFlag() const { return ignoreProgramChange_; }
    void SetIgnoreProgramChangeFlag(bool on) { ignoreProgramChange_ = on; }
    CPatchManager* GetPatchManager() const { return manager_; }
    void SetPatchManager(CPatchManager* manager) { manager_ = manager; }
    IPlug* GetBoundPlug() const { return boundPlug_; }
    void SetBoundPlug(IPlug* plug) { boundPlug_ = plug; }
    const CString& GetHostConnect() const { return hostConnect_; }
    void SetHostConnect(const CString& text) { hostConnect_ = text; }
    void SetPersistent(bool on) { persistent_ = on; }
    CUG* GetOwner() const { return owner_; }
    void SetOwner(CUG* owner) { owner_ = owner; }
    int32_t GetParameterId() const { return parameterId_; }
    void SetParameterId(int32_t id) { parameterId_ = id; }
    bool IsPolyphonic() const { return polyphonic_; }
    void SetPolyphonic(bool on) { polyphonic_ = on; }
    bool IsPolyphonicGate() const { return polyphonicGate_; }
    void SetPolyphonicGate(bool on) { polyphonicGate_ = on; }
    int32_t GetHostIndex() const { return hostIndex_; }
    void SetHostIndex(int32_t index) { hostIndex_ = index; }
    bool IsSdk2() const { return sdk2_; }
    void SetSdk2(bool on) { sdk2_ = on; }
    int32_t GetRecordId() const { return recordId_; }
    void SetRecordId(int32_t id) { recordId_ = id; }
    // The place in which its manager filed it (the order of the project's
    // record, then of creation): unlike the manager's order of owners, the
    // same in every instance.
    uint32_t GetFilingNumber() const { return filingNumber_; }
    void SetFilingNumber(uint32_t number) { filingNumber_ = number; }
    bool IsInOlderRecords() const { return inOlderRecords_; }
    void SetInOlderRecords(bool on) { inOlderRecords_ = on; }
    bool GetGrab() const { return grab_; }
    int32_t VoiceCount() const { return static_cast<int32_t>(stores_.size()); }
    PatchStorageBase* Store(int32_t voice) const;

protected:
    // Reads a field as a new raw block; the typed classes answer fields 5 to
    // 8 and 13 and pass the rest here.
    virtual void GetFieldRaw(int32_t field, int32_t voice, int32_t program, void*& bytes, int32_t& size);
    // The typed part of SetField: fields 5 to 8 and 13; true when handled.
    virtual bool SetTypedField(int32_t /*field*/, const void* /*data*/, int32_t /*size*/) { return false; }
    // Reads and writes one value of a program record in the type's form.
    virtual void WriteRecordValue(CArchive& ar, const void* bytes, int32_t size) = 0;
    virtual void ReadRecordValue(CArchive& ar, std::vector<uint8_t>& bytes) = 0;
    virtual void SerializeMetadata(CArchive& /*ar*/) {}
    // The raw default value (field 13).
    virtual std::vector<uint8_t> DefaultRaw() const = 0;
    // The tail of SetField: tells the patch manager when the program is the
    // current one.
    void FieldChangedTail(int32_t field, const void* data, int32_t size, int32_t voice, int32_t program);
    // The DSP-to-GUI queue is the DSP side's; this is the GUI-to-DSP queue.
    interThreadQue* GetDspQueue() const;
    void SetValueAtCurrentProgram(const std::vector<uint8_t>& raw);

    CString name_;
    CString sysex_;
    bool grab_ = false;
    int32_t controller_ = -1;
    bool fromDsp_ = false;
    bool applyingDspValue_ = false;
    bool private_ = false;
    bool ignoreProgramChange_ = true;
    CPatchManager* manager_ = nullptr;
    IPlug* boundPlug_ = nullptr;
    CString hostConnect_;
    std::vector<std::unique_ptr<PatchStorageBase>> stores_;
    std::vector<UPlug*> connections_;
    bool persistent_ = true;
    CUG* owner_ = nullptr;
    int32_t parameterId_ = -1;
    bool polyphonic_ = false;
    bool polyphonicGate_ = false;
    int32_t hostIndex_ = -1;
    bool sdk2_ = false;
    int32_t recordId_ = -1;
    bool inOlderRecords_ = false;
    uint32_t filingNumber_ = 0;

private:
    void ReadStores(CArchive& ar);
    void WriteStores(CArchive& ar);
};

// The constants of each typed class.
template <typename T, typename M>
struct PatchParameterClass;
template <>
struct PatchParameterClass<int, MetaData_enum> {
    static constexpr int32_t kDatatype = 0, kPersistenceId = 0, kDspPersistenceId = 21;
};
template <>
struct PatchParameterClass<CString, MetaData_filename> {
    static constexpr int32_t kDatatype = 1, kPersistenceId = 1, kDspPersistenceId = 20;
};
template <>
struct PatchParameterClass<bool, MetaData_none> {
    static constexpr int32_t kDatatype = 4, kPersistenceId = 4, kDspPersistenceId = 23;
};
template <>
struct PatchParameterClass<float, MetaData_ranged<float>> {
    static constexpr int32_t kDatatype = 6, kPersistenceId = 6, kDspPersistenceId = 22;
};
template <>
struct PatchParameterClass<int, MetaData_ranged<int>> {
    static constexpr int32_t kDatatype = 8, kPersistenceId = 8, kDspPersistenceId = 24;
};
template <>
struct PatchParameterClass<MpBlob, MetaData_none> {
    static constexpr int32_t kDatatype = 10, kPersistenceId = 10, kDspPersistenceId = 28;
};

template <typename T, typename M>
class PatchParameter : public PatchParameter_base {
public:
    using Class = PatchParameterClass<T, M>;
    using Value = ParameterValue<T>;

    PatchParameter();
    // From a module's parameter description.
    PatchParameter(CUG* owner, const ModuleParameterInfo& info);

    void Serialize(CArchive& ar) override;
    void WriteMetadata(my_output_stream& stream) override;
    int32_t PersistenceId() const override { return Class::kPersistenceId; }
    int32_t DspPersistenceId() const override { return Class::kDspPersistenceId; }
    bool IsVariableSize() const override { return Value::kVariableSize; }
    int32_t ClassDatatype() const override { return Class::kDatatype; }
    int32_t FieldDatatype(int32_t field) const override;
    void SendMetadataToDsp() override;
    void SetNormalised(float normalised) override;
    float GetNormalised() override;
    CString ValueText() override;
    void SetDefaultFromText(const CString& text) override;
    void CopyMetadataToDsp(dsp_patch_parameter_base* twin) override;

    // Voice 0's value at the program (-1: the current one).
    T GetValue(int32_t program = -1, int32_t voice = 0) const;
    void SetValue(int32_t program, const T& value);
    const T& GetDefault() const { return default_; }
    void SetDefault(const T& value) { default_ = value; }
    M& MetaData() { return meta_; }
    const M& MetaData() const { return meta_; }

protected:
    void GetFieldRaw(int32_t field, int32_t voice, int32_t program, void*& bytes, int32_t& size) override;
    bool SetTypedField(int32_t field, const void* data, int32_t size) override;
    void WriteRecordValue(CArchive& ar, const void* bytes, int32_t size) override;
    void ReadRecordValue(CArchive& ar, std::vector<uint8_t>& bytes) override;
    void SerializeMetadata(CArchive& ar) override;
    std::vector<uint8_t> DefaultRaw() const override { return Value::ToRaw(default_); }

    T default_{};
    M meta_;
};

// A host-control parameter whose value lives in the patch manager: no DSP
// twin, never in program records.
template <typename T, typename M>
class PatchParameter_host : public PatchParameter<T, M> {
public:
    using Base = PatchParameter<T, M>;

    bool HasDspMirror() const override { return false; }
    int32_t PersistenceId() const override { return -1; }
    void SerializeProgramValues(CArchive&, int32_t, int32_t, bool) override {}
    void WriteMetadata(my_output_stream&) override {}
    void OnProgramChange(int32_t) override {}
    void CopyValueToPrograms(int32_t, int32_t, int32_t) override {}
    void CopyMetadataToDsp(dsp_patch_parameter_base*) override {}
    CString ValueText() override { return CString(); }
    void SetNormalised(float) override {}
    float GetNormalised() override { return 0.0f; }
    void ReadValues(my_input_stream& stream) override;
    void SetField(int32_t field, const void* data, int32_t size, int32_t voice, int32_t program) override;

    virtual bool HostQuery() const { return false; }
    virtual T GetHostValue() = 0;
    virtual void SetHostValue(const T& value, int32_t voice) = 0;
    // The host value: int32, or a text as character count and UTF-16 units.
    virtual void WriteHostValue(my_output_stream& stream);

protected:
    void GetFieldRaw(int32_t field, int32_t voice, int32_t program, void*& bytes, int32_t& size) override;
};

extern template class PatchParameter<int, MetaData_enum>;
extern template class PatchParameter<CString, MetaData_filename>;
extern template class PatchParameter<bool, MetaData_none>;
extern template class PatchParameter<float, MetaData_ranged<float>>;
extern template class PatchParameter<int, MetaData_ranged<int>>;
extern template class PatchParameter<MpBlob, MetaData_none>;
extern template class PatchParameter_host<int, MetaData_ranged<int>>;
extern template class PatchParameter_host<int, MetaData_enum>;
extern template class PatchParameter_host<CString, MetaData_filename>;

using PatchParameterEnum = PatchParameter<int, MetaData_enum>;
using PatchParameterText = PatchParameter<CString, MetaData_filename>;
using PatchParameterBool = PatchParameter<bool, MetaData_none>;
using PatchParameterFloat = PatchParameter<float, MetaData_ranged<float>>;
using PatchParameterInt = PatchParameter<int, MetaData_ranged<int>>;
using PatchParameterBlob = PatchParameter<MpBlob, MetaData_none>;
