// DSP-side patch parameters: the audio-thread twin of one PatchParameter. It
// keeps its own copy of every value (one store per voice, one element per
// program, with a changed bit each), drives the module inputs bound to the
// parameter by posting pin values, follows MIDI controllers filed with its
// dsp_patch_manager and host automation, takes values from a module output
// when it is bound to one, and reports every change back to its GUI twin with
// one "ppc" message per queue turn.
//
// [audio] Except construction and filling (engine build, while the
// audio thread is not processing).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/metadata.h"
#include "types/mp_blob.h"
#include "engine/dsp_msg_target.h"
#include "engine/inter_thread_que.h"
#include "parameters/metadata_ranged.h"
#include "parameters/parameter_value.h"
#include "parameters/patch_storage.h"
#include "parameters/persistance_registry.h"
#include "platform/classlib/cstring.h"
#include "engine/timestamp.h"

class InterfaceObject;
class UPlug;
class dsp_patch_manager;
class my_input_stream;
class my_output_stream;
struct ModuleParameterInfo;

// Controller ids (ControllerId): the type in the top byte, the number below.
enum ControllerType : int32_t {
    kControllerCC = 2,
    kControllerRPN = 3,
    kControllerNRPN = 4,
    kControllerSysex = 5,
    kControllerBender = 6,
    kControllerChannelPressure = 7,
    kControllerPolyPitch = 19,
    kControllerPolyGate = 20,
    kControllerPolyVelocityOn = 21,
    kControllerPolyVelocityOff = 22,
    kControllerPolyAftertouch = 23,
    kControllerPolyTrigger = 24,
    kControllerVoiceActive = 25,
    kControllerVoiceId = 27,
};
constexpr int32_t kControllerNone = -1;
constexpr int32_t kControllerLearn = -2;
constexpr int32_t MakeControllerId(int32_t type, int32_t number) {
    return static_cast<int32_t>((static_cast<uint32_t>(type) << 24) | static_cast<uint32_t>(number));
}
constexpr int32_t ControllerTypeOf(int32_t id) { return id >> 24; }

class dsp_patch_parameter_base : public PersistentParameter, public dsp_msg_target, public QueClient {
public:
    dsp_patch_parameter_base() = default;
    ~dsp_patch_parameter_base() override = default;
    dsp_patch_parameter_base(const dsp_patch_parameter_base&) = delete;
    dsp_patch_parameter_base& operator=(const dsp_patch_parameter_base&) = delete;

    // [audio] "meta", "CCID", "CCSX" and "ppc" from the GUI twin.
    void OnUiMsg(int32_t messageId, my_input_stream& stream) override;
    // [audio] A controller routed here by the manager.
    virtual void OnMidiController(timestamp_t time, int32_t voice, float normalised) = 0;
    virtual bool IsVariableSize() const = 0;
    virtual int32_t ValueSize() const = 0;
    // [audio] The element (voice, program) from the stream, without a
    // report.
    virtual void ReadValue(my_input_stream& stream, int32_t voice, int32_t program);
    virtual void WriteValue(my_output_stream& stream, int32_t voice, int32_t program);
    virtual void ReadMetadata(my_input_stream& stream) = 0;
    // Set-up: room for metadata texts of that many characters.
    virtual void ReserveMetadataRoom(int32_t characters) = 0;
    // [audio] Copies the plug's current value into the current program
    // of the voice.
    virtual void SetFromSource(int32_t voice, UPlug* plug) = 0;
    virtual float GetNormalised() { return 0.0f; }
    // [audio] Host automation, voice 0 of the current program.
    virtual void SetNormalised(float normalised) = 0;
    // Engine build: parses the text and writes it into every program of
    // every voice.
    virtual void SetAllFromText(const CString& text) = 0;

    // [audio] QueClient: the "ppc" report of every changed element.
    void WriteMessage(my_output_stream& stream) override;
    // The payload length of the report WriteMessage would write now.
    int32_t ReportLength() const;

    // [gui] Engine build, audio not running: a parameter without a
    // GUI twin.
    void SetupFromDescription(const ModuleParameterInfo& description, const InterfaceObject* plugDescription);
    // Engine build.
    void AllocateStores(int32_t programs, int32_t voices);
    // [gui] Engine build, or [audio] ("CCID"): stores the id and re-files.
    void SetControllerId(int32_t id);
    // Engine build: drives the inputs through setter plugs.
    void ConnectPins(const std::vector<UPlug*>& inputs);
    // Engine build: binds the owner module's plug of that index.
    void BindOwnerPlug(int32_t plugIndex);
    // [audio] Posts the voice's value to every driven plug at `time`.
    void SendValueToPins(timestamp_t time, int32_t voice);
    // [audio] Wakes the driven modules and sends the value again, at `time`
    // (kAtSubBlockEnd: at each module's clock).
    void ResendValue(bool flag, int32_t voice, timestamp_t time = kAtSubBlockEnd);
    // [audio] A value from a controller; stored, sent and reported
    // when it changed.
    void SetValue(timestamp_t time, int32_t voice, const void* bytes, int32_t size);
    // [audio] The watched module output changed.
    void SetFromPin(int32_t voice, UPlug* plug);
    // [audio] Marks the element and asks the DSP-to-GUI queue for a turn.
    void MarkChangedAndQueue(bool fromHost, int32_t voice);
    // [audio] The program changed at `time` (kAtSubBlockEnd: between
    // blocks, or where the change gives no sample).
    void OnProgramChange(int32_t oldProgram, int32_t newProgram, timestamp_t time);
    // [gui] Engine build, or [audio]: writes an element without a report.
    void WriteRaw(const void* bytes, int32_t size, int32_t program, int32_t voice);
    // [audio] The same for the current program.
    void SetRawForCurrentProgram(const void* bytes, int32_t size, int32_t voice);
    bool IsDrivenByModuleOutput() const;
    // Stores the element of the current program; true when it changed.
    bool StoreCurrent(int32_t voice, const void* bytes, int32_t size);
    // 0 when the stores hold one program, else the manager's current program.
    int32_t CurrentProgramIndex() const;

    int32_t GetOwnerHandle() const { return ownerHandle_; }
    void SetOwnerHandle(int32_t handle) { ownerHandle_ = handle; }
    UPlug* GetSourcePlug() const { return sourcePlug_; }
    dsp_patch_manager* GetManager() const { return manager_; }
    void SetManager(dsp_patch_manager* manager) { manager_ = manager; }
    int32_t GetControllerId() const { return controllerId_; }
    const CString& GetSysexText() const { return sysex_; }
    void SetSysexText(const CString& text) { sysex_ = text; }
    bool IsPolyphonic() const { return polyphonic_; }
    void SetPolyphonic(bool on) { polyphonic_ = on; }
    bool IsPolyphonicGate() const { return polyphonicGate_; }
    void SetPolyphonicGate(bool on) { polyphonicGate_ = on; }
    void SetReportAtOnce(bool on) { reportAtOnce_ = on; }
    int32_t VoiceCount() const { return static_cast<int32_t>(stores_.size()); }
    PatchStorageBase* Store(int32_t voice) const;
    const std::vector<UPlug*>& DrivenPlugs() const { return drivenPlugs_; }
    void AddDrivenPlug(UPlug* plug);

protected:
    int32_t ownerHandle_ = -1;
    UPlug* sourcePlug_ = nullptr;
    dsp_patch_manager* manager_ = nullptr;
    int32_t controllerId_ = -1;
    CString sysex_;
    bool polyphonic_ = false;
    bool polyphonicGate_ = false;
    std::vector<std::unique_ptr<PatchStorageBase>> stores_;
    bool pendingNonHostChange_ = false;
    bool reportAtOnce_ = false;
    std::vector<UPlug*> drivenPlugs_;
    // Scratch for values read from messages (sized at the first long text).
    std::vector<uint8_t> scratch_;
    std::u16string received_; // the text of the last "CCSX" or "meta"
};

template <typename T, typename M>
class dsp_patch_parameter : public dsp_patch_parameter_base {
public:
    using Value = ParameterValue<T>;

    void OnMidiController(timestamp_t time, int32_t voice, float normalised) override;
    bool IsVariableSize() const override { return Value::kVariableSize; }
    int32_t ValueSize() const override { return Value::kSize; }
    void ReadMetadata(my_input_stream& stream) override;
    void ReserveMetadataRoom(int32_t characters) override;
    void SetFromSource(int32_t voice, UPlug* plug) override;
    float GetNormalised() override;
    void SetNormalised(float normalised) override;
    void SetAllFromText(const CString& text) override;

    // The value of the voice at the current program.
    T GetValue(int32_t voice = 0) const;
    M& MetaData() { return meta_; }
    const M& MetaData() const { return meta_; }

private:
    M meta_;
};

extern template class dsp_patch_parameter<CString, MetaData_filename>;
extern template class dsp_patch_parameter<int, MetaData_enum>;
extern template class dsp_patch_parameter<float, MetaData_ranged<float>>;
extern template class dsp_patch_parameter<bool, MetaData_none>;
extern template class dsp_patch_parameter<int, MetaData_ranged<int>>;
extern template class dsp_patch_parameter<MpBlob, MetaData_none>;
