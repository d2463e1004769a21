// The typed GUI-side parameters and the host-owned ones.
#include "parameters/patch_parameter.h"

#include <cstdlib>
#include <cstring>

#include "catalogue/module_info.h"
#include "core/cdocob.h"
#include "core/document_versions.h"
#include "types/conversions.h"
#include "types/enum_list.h"
#include "engine/my_msg_que_stream.h"
#include "parameters/dsp_patch_parameter.h"
#include "parameters/patch_manager.h"
#include "platform/classlib/carchive.h"

// ---- typed parameters ---------------------------------------------------------------

template <typename T, typename M>
PatchParameter<T, M>::PatchParameter() = default;

// Takes the description from the module's parameter info, splitting its flag word into separate
// members. default_ is parsed from text here, but no program storage is allocated in this
// constructor.
template <typename T, typename M>
PatchParameter<T, M>::PatchParameter(CUG* owner, const ModuleParameterInfo& info) {
    name_ = info.name;
    controller_ = info.automation;
    private_ = (info.flags & kParamPrivate) != 0;
    persistent_ = (info.flags & kParamPersistent) != 0;
    polyphonic_ = (info.flags & kParamPolyphonic) != 0;
    polyphonicGate_ = (info.flags & kParamPolyphonicGate) != 0;
    parameterId_ = info.id;
    owner_ = owner;
    // Every parameter built from module info starts out with a single value shared by all
    // programs; loading a record can replace this setting.
    ignoreProgramChange_ = true;
    default_ = Value::Parse(info.defaultText);
}

// Falls back to a value-initialised T (0, false, an empty string) when the voice has no store or
// the resolved program lies outside it, so callers need not check first.
template <typename T, typename M>
T PatchParameter<T, M>::GetValue(int32_t program, int32_t voice) const {
    const PatchStorageBase* store = Store(voice);
    const int32_t p = ResolveProgram(program);
    if (store == nullptr || p < 0 || p >= store->Count())
        return T{};
    return Value::FromRaw(store->ElementData(p), store->ElementSize(p));
}

// Converts to raw bytes and hands over to SetValueRaw, so typed and raw writes share one path.
template <typename T, typename M>
void PatchParameter<T, M>::SetValue(int32_t program, const T& value) {
    const std::vector<uint8_t> raw = Value::ToRaw(value);
    SetValueRaw(program, raw.data(), static_cast<int32_t>(raw.size()));
}

template <typename T, typename M>
int32_t PatchParameter<T, M>::FieldDatatype(int32_t field) const {
    // This range test, repeated in GetFieldRaw and SetTypedField, relies on the metadata fields
    // being numbered without other fields between kFieldRangeMinimum and kFieldFileExtension. A
    // new field placed inside that span would be routed to meta_.
    if (field >= kFieldRangeMinimum && field <= kFieldFileExtension) {
        // Whatever the metadata part answers, failure or not: a class without
        // metadata reports datatype 0; a field the part does not carry stays -1.
        int32_t datatype = -1;
        meta_.GetFieldDatatype(field, datatype);
        return datatype;
    }
    return PatchParameter_base::FieldDatatype(field);
}

template <typename T, typename M>
void PatchParameter<T, M>::GetFieldRaw(int32_t field, int32_t voice, int32_t program, void*& bytes, int32_t& size) {
    if (field == kFieldDefault) {
        const std::vector<uint8_t> raw = Value::ToRaw(default_);
        size = static_cast<int32_t>(raw.size());
        // raw is a local vector, so the caller gets a copy of its bytes rather than a pointer into
        // it.
        bytes = RawBlockCopy(raw.data(), size);
        return;
    }
    if (field >= kFieldRangeMinimum && field <= kFieldFileExtension) {
        // Cleared first so that a class without metadata, or a field meta_ does not fill in,
        // answers null and 0.
        bytes = nullptr;
        size = 0;
        if constexpr (!std::is_same_v<M, MetaData_none>)
            meta_.GetFieldRaw(field, bytes, size);
        return;
    }
    PatchParameter_base::GetFieldRaw(field, voice, program, bytes, size);
}

template <typename T, typename M>
bool PatchParameter<T, M>::SetTypedField(int32_t field, const void* data, int32_t size) {
    if (field == kFieldDefault) {
        // A fixed-size value must arrive with exactly its own size, since FromRaw would otherwise
        // interpret missing or surplus bytes. Variable-size types accept any length, including
        // none.
        if (!Value::kVariableSize && (data == nullptr || size != Value::kSize))
            return false;
        default_ = Value::FromRaw(data, size);
        return true;
    }
    // false means the field is neither the default nor metadata. Metadata fields answer true even
    // for a class with MetaData_none, where nothing is stored.
    if (field < kFieldRangeMinimum || field > kFieldFileExtension)
        return false;
    if constexpr (!std::is_same_v<M, MetaData_none>)
        meta_.SetFieldRaw(field, data, size);
    if constexpr (std::is_same_v<M, MetaData_enum>) {
        // The DSP side keeps its own copy of the enum list, so a new list has to be sent on. Range
        // and extension changes are not sent from here.
        if (field == kFieldEnumList)
            SendMetadataToDsp();
    }
    return true;
}

template <typename T, typename M>
void PatchParameter<T, M>::SetDefaultFromText(const CString& text) {
    default_ = Value::Parse(text);
    NotifyFieldChanged(kFieldDefault, 0);
}

// Maps x onto the metadata's range and stores the result for the current program. The metadata
// type is tested before T because ranged and enum parameters are both int. Text and blob
// parameters have no normalised form and ignore the call.
template <typename T, typename M>
void PatchParameter<T, M>::SetNormalised(float x) {
    if constexpr (std::is_same_v<M, MetaData_ranged<int>>) {
        SetValue(CurrentProgramIndex(), RangedIntFromNormalised(meta_.GetMinimum(), meta_.GetMaximum(), x));
    } else if constexpr (std::is_same_v<M, MetaData_ranged<float>>) {
        // With a range of -10 to 10, x = 0.75 gives -10 + 20 * 0.75 = 5.
        SetValue(CurrentProgramIndex(), meta_.GetMinimum() + (meta_.GetMaximum() - meta_.GetMinimum()) * x);
    } else if constexpr (std::is_same_v<M, MetaData_enum>) {
        int32_t value = 0;
        meta_.ValueFromNormalised(x, value);
        SetValue(CurrentProgramIndex(), value);
    } else if constexpr (std::is_same_v<T, bool>) {
        SetValue(CurrentProgramIndex(), x >= 0.5f);
    } else {
        (void)x;
    }
}

// (value - min) / (max - min), clamped to 0..1; a zero-width range gives 0 at
// the minimum and 1 above it.
template <typename R>
static float NormaliseInRange(R value, R minimum, R maximum) {
    // Converting to float before subtracting avoids integer overflow on very wide int ranges. A
    // reversed range also works: minimum 10, maximum 0 and value 5 give -5 / -10 = 0.5.
    const float span = static_cast<float>(maximum) - static_cast<float>(minimum);
    float x = 0.0f;
    if (span == 0.0f)
        x = static_cast<float>(value) > static_cast<float>(minimum) ? 1.0f : 0.0f;
    else
        x = (static_cast<float>(value) - static_cast<float>(minimum)) / span;
    // Written as a negated comparison so that NaN, which fails every comparison, ends up as 0
    // along with the negative results.
    if (!(x >= 0.0f))
        return 0.0f;
    return x > 1.0f ? 1.0f : x;
}

// The inverse of SetNormalised: 5 in a range of -10 to 10 gives 15 / 20 = 0.75. Types without a
// normalised form report 0.
template <typename T, typename M>
float PatchParameter<T, M>::GetNormalised() {
    if constexpr (std::is_same_v<M, MetaData_ranged<int>> || std::is_same_v<M, MetaData_ranged<float>>) {
        return NormaliseInRange(GetValue(), meta_.GetMinimum(), meta_.GetMaximum());
    } else if constexpr (std::is_same_v<M, MetaData_enum>) {
        return meta_.ValueToNormalised(GetValue());
    } else if constexpr (std::is_same_v<T, bool>) {
        return GetValue() ? 1.0f : 0.0f;
    } else {
        return 0.0f;
    }
}

// The metadata decides between the two int classes: a ranged int prints as a number, an enum as
// the text its list gives for the value. Blobs have no text form and yield an empty string.
template <typename T, typename M>
CString PatchParameter<T, M>::ValueText() {
    if constexpr (std::is_same_v<T, bool>) {
        return CString(GetValue() ? u"true" : u"false");
    } else if constexpr (std::is_same_v<M, MetaData_ranged<int>>) {
        return IntToString(GetValue());
    } else if constexpr (std::is_same_v<M, MetaData_enum>) {
        return EnumTextFromValue(meta_.GetEnumList(), GetValue());
    } else if constexpr (std::is_same_v<T, float>) {
        return FormatFloat(GetValue());
    } else if constexpr (std::is_same_v<T, CString>) {
        return GetValue();
    } else {
        return CString();
    }
}

// SerializeProgramValues in the base class calls this for each program, passing null and 0 for one
// outside the store. Going through T puts the value in the archive in the type's own format
// instead of as raw storage bytes.
template <typename T, typename M>
void PatchParameter<T, M>::WriteRecordValue(CArchive& ar, const void* bytes, int32_t size) {
    Value::Write(ar, Value::FromRaw(bytes, size));
}

// The counterpart of WriteRecordValue: it must consume exactly what Value::Write produced, because
// the next program's value follows directly.
template <typename T, typename M>
void PatchParameter<T, M>::ReadRecordValue(CArchive& ar, std::vector<uint8_t>& bytes) {
    bytes = Value::ToRaw(Value::Read(ar));
}

template <typename T, typename M>
void PatchParameter<T, M>::Serialize(CArchive& ar) {
    PatchParameter_base::Serialize(ar);
    // Metadata trails the base record only from kParameterStores on. For older documents the base
    // class has already stopped early, and reading metadata here would eat into the next item in
    // the archive.
    if (ar.IsStoring() || GetDocumentVersion() >= DocVersion::kParameterStores)
        SerializeMetadata(ar);
}

// The metadata type fixes the format: minimum then maximum for ranges, one string for an enum list
// or file extension, nothing otherwise. Storing and loading must stay in step, as no tag or length
// marks the block.
template <typename T, typename M>
void PatchParameter<T, M>::SerializeMetadata(CArchive& ar) {
    if constexpr (std::is_same_v<M, MetaData_ranged<int>> || std::is_same_v<M, MetaData_ranged<float>>) {
        if (ar.IsStoring()) {
            ar << meta_.GetMinimum() << meta_.GetMaximum();
        } else {
            T minimum{};
            T maximum{};
            ar >> minimum >> maximum;
            // Both ends are read before being applied, so the range is set in one step.
            meta_.SetRange(minimum, maximum);
        }
    } else if constexpr (std::is_same_v<M, MetaData_enum>) {
        if (ar.IsStoring()) {
            ar << meta_.GetListText();
        } else {
            CString list;
            ar >> list;
            meta_.SetEnumList(list);
        }
    } else if constexpr (std::is_same_v<M, MetaData_filename>) {
        if (ar.IsStoring()) {
            ar << meta_.GetExtension();
        } else {
            CString extension;
            ar >> extension;
            meta_.SetFileExtension(extension);
        }
    } else {
        (void)ar;
    }
}

// Writes the same kinds of data as SerializeMetadata, in the same order, but to a message stream
// rather than an archive.
template <typename T, typename M>
void PatchParameter<T, M>::WriteMetadata(my_output_stream& stream) {
    if constexpr (std::is_same_v<M, MetaData_ranged<int>> || std::is_same_v<M, MetaData_ranged<float>>) {
        stream << meta_.GetMinimum() << meta_.GetMaximum();
    } else if constexpr (std::is_same_v<M, MetaData_enum>) {
        stream.WriteString(meta_.GetEnumList());
    } else if constexpr (std::is_same_v<M, MetaData_filename>) {
        stream.WriteString(meta_.GetExtension().View());
    } else {
        (void)stream;
    }
}

template <typename T, typename M>
void PatchParameter<T, M>::SendMetadataToDsp() {
    // Only an enum list travels after the engine is built (its twin takes
    // the other metadata when it is filled).
    if constexpr (std::is_same_v<M, MetaData_enum>) {
        // Without a queue or a manager there is nobody to send to, and the list stays only in
        // meta_.
        interThreadQue* queue = GetDspQueue();
        if (queue == nullptr || manager_ == nullptr)
            return;
        const std::u16string list = meta_.GetEnumList();
        my_msg_que_output_stream s(*queue, UniqueSnowflake::GetHandle(), FourCharCode("meta"));
        // The payload length goes ahead of the payload: 4 bytes for the string's count plus 2 for
        // each UTF-16 unit. The list "a,b,c" has 5 units, so the length is 14. It must agree with
        // what WriteString puts in the stream.
        s << static_cast<int32_t>(4 + 2 * list.size());
        s.WriteString(list);
        s.Send();
    }
}

// Copies the metadata straight into the twin object instead of sending a message. If the twin is
// of another type the cast gives null and it is left unchanged.
template <typename T, typename M>
void PatchParameter<T, M>::CopyMetadataToDsp(dsp_patch_parameter_base* twin) {
    if constexpr (!std::is_same_v<M, MetaData_none>) {
        // The twin is of the class this parameter's DSP persistence id names.
        if (auto* typed = dynamic_cast<dsp_patch_parameter<T, M>*>(twin)) {
            if constexpr (std::is_same_v<M, MetaData_enum>)
                typed->MetaData().SetEnumList(meta_.GetEnumList());
            else if constexpr (std::is_same_v<M, MetaData_filename>)
                typed->MetaData().SetFileExtension(meta_.GetExtension());
            else
                typed->MetaData().SetRange(meta_.GetMinimum(), meta_.GetMaximum());
        }
    } else {
        (void)twin;
    }
}

// ---- host-owned values --------------------------------------------------------------

template <typename T, typename M>
void PatchParameter_host<T, M>::GetFieldRaw(int32_t field, int32_t voice, int32_t program, void*& bytes,
                                            int32_t& size) {
    // The value is fetched from GetHostValue on each request, not from the program stores, so
    // voice and program play no part for this field.
    if (field == kFieldValue) {
        const std::vector<uint8_t> raw = Base::Value::ToRaw(GetHostValue());
        size = static_cast<int32_t>(raw.size());
        bytes = RawBlockCopy(raw.data(), size);
        return;
    }
    if (field == kFieldHostControl) {
        RawBlockOf(true, bytes, size);
        return;
    }
    Base::GetFieldRaw(field, voice, program, bytes, size);
}

template <typename T, typename M>
void PatchParameter_host<T, M>::SetField(int32_t field, const void* data, int32_t size, int32_t voice,
                                         int32_t program) {
    bool handled = false;
    switch (field) {
    case kFieldValue:
        // Malformed data for a fixed-size type is dropped before the host value is touched, and no
        // change is announced.
        if (!Base::Value::kVariableSize && (data == nullptr || size != Base::Value::kSize))
            return;
        SetHostValue(Base::Value::FromRaw(data, size), 0);
        handled = true;
        break;
    case kFieldShortName:
    // These two are ignored for host-owned parameters, so they neither reach the base class nor
    // trigger a notification.
    case kFieldDefault: return;
    case kFieldEnumList:
    case kFieldFileExtension:
        // An int parameter ignores both fields, so its enum list cannot be replaced this way. Text
        // parameters fall through and store the field in their metadata.
        if constexpr (std::is_same_v<T, int>)
            return;
        [[fallthrough]];
    case kFieldRangeMinimum:
    case kFieldRangeMaximum:
        if constexpr (!std::is_same_v<M, MetaData_none>)
            this->meta_.SetFieldRaw(field, data, size);
        handled = true;
        break;
    default: Base::SetField(field, data, size, voice, program); return;
    }
    // Value and metadata changes handled above bypass Base::SetField, so the manager has to be
    // told here. The default case returns earlier, which leaves any notification to the base
    // class.
    if (handled && this->manager_)
        this->manager_->OnParameterFieldChanged(this, field, voice, data, size);
}

// Applies one value from the stream to the host. applyingDspValue_ is raised around SetHostValue
// so that code reached from it can tell this change from one made on the GUI side. Types other
// than int and CString read nothing.
template <typename T, typename M>
void PatchParameter_host<T, M>::ReadValues(my_input_stream& stream) {
    this->applyingDspValue_ = true;
    if constexpr (std::is_same_v<T, int>) {
        int32_t value = 0;
        stream >> value;
        SetHostValue(value, 0);
    } else if constexpr (std::is_same_v<T, CString>) {
        SetHostValue(CString(stream.ReadString()), 0);
    }
    this->applyingDspValue_ = false;
}

// Writes the host value in the form ReadValues expects: a 32-bit integer, or a string. Both
// methods need a new branch if another type is ever instantiated.
template <typename T, typename M>
void PatchParameter_host<T, M>::WriteHostValue(my_output_stream& stream) {
    if constexpr (std::is_same_v<T, int>)
        stream << static_cast<int32_t>(GetHostValue());
    else if constexpr (std::is_same_v<T, CString>)
        stream.WriteString(GetHostValue().View());
}

// The member templates are defined in this source file, so other files can link only against the
// combinations instantiated here. A parameter class with a new pairing of value and metadata types
// needs its own line.
template class PatchParameter<int, MetaData_enum>;
template class PatchParameter<CString, MetaData_filename>;
template class PatchParameter<bool, MetaData_none>;
template class PatchParameter<float, MetaData_ranged<float>>;
template class PatchParameter<int, MetaData_ranged<int>>;
template class PatchParameter<MpBlob, MetaData_none>;
template class PatchParameter_host<int, MetaData_ranged<int>>;
template class PatchParameter_host<int, MetaData_enum>;
template class PatchParameter_host<CString, MetaData_filename>;
