// Per-plug overrides of a pin description, stacked above the module type's
// shared InterfaceObject: a plug's own name (namable, 20), its GUI binding
// (sdk2, 30), its own value text (default, 40) and its own index as an
// automatic duplicate (autoduplicate, 50). Each link answers what it overrides
// and passes every other call, unchanged, to its inner link.
//
// [gui]
#pragma once

#include "core/plug_description.h"
#include "platform/classlib/cobject.h"

class CArchive;
class has_features;

// Passes every operation to its inner link. Owned by the plug whose chain it
// is in; Release passes the call on and then deletes this link.
class PlugDescriptionDecorator : public IPlugDescriptionDecorator, public CObject {
    DECLARE_SERIAL(PlugDescriptionDecorator)
public:
    PlugDescriptionDecorator() = default;
    PlugDescriptionDecorator(const PlugDescriptionDecorator&) = delete;
    PlugDescriptionDecorator& operator=(const PlugDescriptionDecorator&) = delete;
    // A link deleted without Release (its archive record failed after it took
    // its inner links) still owns the rest of its chain and releases it.
    ~PlugDescriptionDecorator() override;

    void Serialize(CArchive& ar) override;
    // A failed load: an inner link this one does not own (a module type's
    // description) is replaced by the fallback description.
    void OnLoadAbandoned() override;

    bool HasSettableValue(IPlug* plug) override { return inner_->HasSettableValue(plug); }
    bool CanBeRenamed(IPlug* plug) override { return inner_->CanBeRenamed(plug); }
    bool AcceptsAnotherWire(IPlug* plug) override { return inner_->AcceptsAnotherWire(plug); }
    bool IsDisposableDuplicate(IPlug* plug) override { return inner_->IsDisposableDuplicate(plug); }
    bool ReservedA(IPlug* plug) override { return inner_->ReservedA(plug); }
    bool UsesStoredValue(IPlug* plug) override { return inner_->UsesStoredValue(plug); }
    bool IgnoresProgramChange(IPlug* plug) override { return inner_->IgnoresProgramChange(plug); }
    bool IsShown(IPlug* plug) override { return inner_->IsShown(plug); }
    bool IsFileName(IPlug* plug) override { return inner_->IsFileName(plug); }
    bool IsSpareDuplicate(IPlug* plug) override { return inner_->IsSpareDuplicate(plug); }
    bool HasFlag40(IPlug* plug) override { return inner_->HasFlag40(plug); }
    bool IsAutoRename(IPlug* plug) override { return inner_->IsAutoRename(plug); }
    bool IsParameterBound(IPlug* plug) override { return inner_->IsParameterBound(plug); }
    bool IsHostConnect(IPlug* plug) override { return inner_->IsHostConnect(plug); }
    bool IsPolyphonic(IPlug* plug) override { return inner_->IsPolyphonic(plug); }
    bool IsPolyphonicGate(IPlug* plug) override { return inner_->IsPolyphonicGate(plug); }
    bool HasFlag4000000(IPlug* plug) override { return inner_->HasFlag4000000(plug); }
    int32_t GetParameterId(IPlug* plug) override { return inner_->GetParameterId(plug); }
    int32_t GetParameterField(IPlug* plug) override { return inner_->GetParameterField(plug); }
    CString GetHostConnectName(IPlug* plug) override { return inner_->GetHostConnectName(plug); }
    bool IsGuiPin(IPlug* plug) override { return inner_->IsGuiPin(plug); }
    bool IsDspListedGuiPin(IPlug* plug) override { return inner_->IsDspListedGuiPin(plug); }
    bool IsGuiParameterPin(IPlug* plug) override { return inner_->IsGuiParameterPin(plug); }
    bool IsMinimised(IPlug* plug) override { return inner_->IsMinimised(plug); }
    bool AutoConfiguresParameter(IPlug* plug) override { return inner_->AutoConfiguresParameter(plug); }
    bool IsIOPlug(IPlug* plug) override { return inner_->IsIOPlug(plug); }
    bool IsOpenIOPlug(IPlug* plug) override { return inner_->IsOpenIOPlug(plug); }
    bool KeepsValue(IPlug* plug) override { return inner_->KeepsValue(plug); }
    bool IsAutoDuplicate(IPlug* plug) override { return inner_->IsAutoDuplicate(plug); }
    bool RequiresMatchingList(IPlug* plug) override { return inner_->RequiresMatchingList(plug); }
    bool IsPrivate(IPlug* plug) override { return inner_->IsPrivate(plug); }
    bool HasAutomaticEnumList(IPlug* plug) override { return inner_->HasAutomaticEnumList(plug); }
    int32_t ReservedB(IPlug* plug) override { return inner_->ReservedB(plug); }
    int32_t ReservedC(IPlug* plug) override { return inner_->ReservedC(plug); }
    CString GetCurrentValueText(IPlug* plug) override { return inner_->GetCurrentValueText(plug); }
    CString GetName(IPlug* plug) override { return inner_->GetName(plug); }
    int32_t GetDataType(IPlug* plug) override { return inner_->GetDataType(plug); }
    CString GetHint(IPlug* plug) override { return inner_->GetHint(plug); }
    CString GetFileExtension(IPlug* plug) override { return inner_->GetFileExtension(plug); }
    CString GetDefault(IPlug* plug) override { return inner_->GetDefault(plug); }
    std::pair<int32_t, int32_t> ReservedD(IPlug*) override { return {0, 0}; }
    CString GetMetadata(IPlug* plug) override { return inner_->GetMetadata(plug); }
    int32_t GetDirection(IPlug* plug) override { return inner_->GetDirection(plug); }
    UPlug* GetDspPlug(IPlug* plug) override { return inner_->GetDspPlug(plug); }
    CString GetHintText(IPlug* plug) override { return inner_->GetHintText(plug); }
    PlugRange GetRange(IPlug* plug) override;
    CString GetUnits(IPlug* plug) override { return inner_->GetUnits(plug); }
    CObject* AsObject() override { return this; }
    void SetDefault(IPlug* plug, const CString& text) override { inner_->SetDefault(plug, text); }
    void UpdateDefault(IPlug* plug, const CString& text) override { inner_->UpdateDefault(plug, text); }
    void SetName(IPlug* plug, const CString& text) override { inner_->SetName(plug, text); }
    void ReservedE(IPlug* plug, int32_t value) override { inner_->ReservedE(plug, value); }
    void ReservedF(IPlug* plug, int32_t value) override { inner_->ReservedF(plug, value); }
    void OnWireAdded(IPlug* plug, CLine2* wire) override { inner_->OnWireAdded(plug, wire); }
    void OnPlugDeleted(IPlug* plug) override { inner_->OnPlugDeleted(plug); }
    void UnbindGuiControl(IPlug* plug) override { inner_->UnbindGuiControl(plug); }
    void Release(IPlug* plug) override;
    void Init(IPlug* plug, bool loading) override { inner_->Init(plug, loading); }
    void ReservedG(IPlug* plug, int32_t value) override { inner_->ReservedG(plug, value); }
    void ReservedH(IPlug* plug, int32_t value) override { inner_->ReservedH(plug, value); }
    void ReservedI(IPlug* plug) override { inner_->ReservedI(plug); }
    void ReservedJ(IPlug* plug, int32_t a, int32_t b) override { inner_->ReservedJ(plug, a, b); }
    void BindGuiConnections(IPlug* plug) override { inner_->BindGuiConnections(plug); }
    int32_t GetPlugIndex(IPlug* plug) override { return inner_->GetPlugIndex(plug); }
    IPlugDescriptionDecorator* SetPlugIndex(IPlug* plug, int32_t index) override {
        return inner_->SetPlugIndex(plug, index);
    }
    generic_feature* GetGuiVariable(IPlug* plug) override { return inner_->GetGuiVariable(plug); }
    generic_control* GetGuiControl(IPlug* plug) override { return inner_->GetGuiControl(plug); }
    int32_t GetPriority() override { return kPriorityDescription; }
    IPlugDescriptionDecorator* GetInner() override { return inner_; }
    void SetInner(IPlugDescriptionDecorator* inner) override { inner_ = inner; }

    // An object read from `ar` as a link of a chain being read: a
    // description of any class (else wrongKind). A decorator belongs to one
    // chain only, so one that a plug or another link already took is a
    // damaged record (genericException); the one taken is claimed in the
    // archive. The module type's description is shared by design.
    static IPlugDescriptionDecorator* TakeArchivedLink(CArchive& ar, CObject* object);

protected:
    // Reads the inner link: one archive object of any description class.
    void SerializeInner(CArchive& ar);

private:
    IPlugDescriptionDecorator* inner_ = nullptr;
    bool taken_ = false; // linked into a chain while the archive was read
};

// The plug's own name. Stays in the chain even when set back to the pin's name.
class Plug_decorator_namable : public PlugDescriptionDecorator {
    DECLARE_SERIAL(Plug_decorator_namable)
public:
    Plug_decorator_namable() = default;
    void Serialize(CArchive& ar) override;
    CString GetName(IPlug*) override { return name_; }
    void SetName(IPlug* plug, const CString& text) override;
    int32_t GetPriority() override { return kPriorityNamable; }

private:
    CString name_;
};

// The plug's own value text. Removes itself once its text equals the value
// of the link below it again.
class Plug_decorator_default : public PlugDescriptionDecorator {
    DECLARE_SERIAL(Plug_decorator_default)
public:
    Plug_decorator_default() = default;
    void Serialize(CArchive& ar) override;
    CString GetDefault(IPlug*) override { return value_; }
    void SetDefault(IPlug* plug, const CString& text) override;
    void UpdateDefault(IPlug* plug, const CString& text) override;
    void Init(IPlug* plug, bool loading) override;
    int32_t GetPriority() override { return kPriorityDefault; }
    // Hands the plug's value to its GUI variable (a DSP-listed GUI pin), else
    // to the document's plug-value hook.
    static void PropagateGuiValue(IPlug* plug);

private:
    // Steps shared by SetDefault and UpdateDefault after the text is stored.
    void AfterStore(IPlug* plug);
    CString value_;
};

// The own index of an automatic duplicate.
class Plug_decorator_autoduplicate : public PlugDescriptionDecorator {
    DECLARE_SERIAL(Plug_decorator_autoduplicate)
public:
    Plug_decorator_autoduplicate() = default;
    explicit Plug_decorator_autoduplicate(int32_t index) : index_(index) {}
    void Serialize(CArchive& ar) override;
    int32_t GetPlugIndex(IPlug*) override { return index_; }
    IPlugDescriptionDecorator* SetPlugIndex(IPlug*, int32_t index) override {
        index_ = index;
        return this;
    }
    int32_t GetPriority() override { return kPriorityAutoDuplicate; }

private:
    int32_t index_ = -1;
};

// The GUI binding of a GUI pin listed by a DSP module: a GUI variable (output)
// or control (input), owned only when this decorator made them itself.
class Plug_decorator_sdk2 : public PlugDescriptionDecorator {
    DECLARE_SERIAL(Plug_decorator_sdk2)
public:
    Plug_decorator_sdk2() = default;
    ~Plug_decorator_sdk2() override;
    void Serialize(CArchive& ar) override;

    int32_t GetParameterId(IPlug* plug) override;
    CString GetCurrentValueText(IPlug* plug) override;
    CString GetMetadata(IPlug* plug) override;
    void OnWireAdded(IPlug* plug, CLine2* wire) override;
    void UnbindGuiControl(IPlug* plug) override;
    void Init(IPlug* plug, bool loading) override;
    void BindGuiConnections(IPlug* plug) override;
    // A wire added after Init: its far end's GUI control takes this plug's
    // variable (output), or this plug's control takes the far end's variable
    // when that is its first wire (input).
    void BindNewWire(IPlug* plug, CLine2* wire);
    generic_feature* GetGuiVariable(IPlug*) override { return variable_; }
    generic_control* GetGuiControl(IPlug*) override { return control_; }
    int32_t GetPriority() override { return kPrioritySdk2; }

    void SetUpGuiBinding(IPlug* plug);

    // A module with GUI-side members of its own stores them here (CUG::GetGuiVariable);
    // it keeps ownership.
    void SetGuiVariable(generic_feature* variable) { variable_ = variable; }
    void SetGuiControl(generic_control* control) { control_ = control; }
    bool OwnsBinding() const { return ownsBinding_ != 0; }
    void SetParameterId(int32_t id) { parameterId_ = id; }
    int32_t OwnParameterId() const { return parameterId_; }

private:
    generic_feature* variable_ = nullptr;
    generic_control* control_ = nullptr;
    uint8_t ownsBinding_ = 0;
    int32_t parameterId_ = -1;
};

// The typed side of GUI bindings (variables and controls of the five kinds
// enum, text, bool, float and int) belongs to the GUI bindings subsystem,
// which installs these operations. Until it does, no binding is made, as for
// the data types without a binding kind, and every user checks for null.
// The table stays because the document really calls back, and not only to
// have a GUI object made: a plug's decorator and its module keep these
// variables as the value of their GUI plugs while a project loads, before any
// view exists, and read and write them by datatype (a loaded value, a title
// change, an automatic enum list); the typed variables and pins they are made
// of sit above the document model. Layers above the bindings call the
// bindings' own functions (gui_bindings/gui_binding_ops.h) instead.
struct GuiBindingOps {
    // Output plug: a variable owned by the module's has_features part, its value
    // stored silently from the value text; enum variables take the metadata as
    // their list.
    generic_feature* (*makeVariable)(IPlug* plug, int32_t datatype, const CString& metadata,
                                     const CString& valueText) = nullptr;
    // Input plug: a control bound to the null variable of its kind.
    generic_control* (*makeControl)(IPlug* plug, int32_t datatype) = nullptr;
    // The variable's current value as text, when it is of the kind of datatype.
    bool (*valueText)(generic_feature* variable, int32_t datatype, CString& text) = nullptr;
    // variable::Set with no originator, the text converted by datatype.
    void (*setFromText)(generic_feature* variable, int32_t datatype, const CString& text) = nullptr;
    // The enum list of an enum variable; false for any other kind.
    bool (*enumList)(generic_feature* variable, CString& list) = nullptr;
    bool (*setEnumList)(generic_feature* variable, const CString& list) = nullptr;
    // The module title of CUG: a text variable with file-name metadata that
    // tells its owner of every change, and the text output pin that carries
    // the title. Both are deleted with delete by the module.
    generic_feature* (*makeTitleVariable)(has_features* owner) = nullptr;
    generic_feature* (*makeTitlePin)() = nullptr;
    // The text of a title variable or title pin (false for any other kind);
    // setting it is variable::Set with no originator, or SetSilently.
    bool (*titleText)(generic_feature* feature, CString& text) = nullptr;
    void (*setTitleText)(generic_feature* feature, const CString& text, bool silently) = nullptr;
};
GuiBindingOps& GetGuiBindingOps();
