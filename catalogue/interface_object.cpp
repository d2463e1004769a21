/*
 * Answers questions about a pin from one description shared by the plugs of a module type.
 * Constructors fill it from a DSP pin list, a module-description record or a static table, and
 * Serialize fills it from an archive. Most answers that combine several facts ask the plug again
 * instead of reading the fields, so a decorator higher in that plug's chain can change the facts
 * they rest on. The setters leave the shared fields alone: a text or index that differs from the
 * type's own goes into a new decorator on the plug.
 */
#include "catalogue/interface_object.h"

#include "types/conversions.h"
#include "core/cug.h"
#include "core/iplug.h"
#include "core/plug_decorators.h"
#include "platform/classlib/carchive.h"
#include "platform/win/message_box.h"

IMPLEMENT_SERIAL(InterfaceObject, CObject, 1)

namespace {

constexpr std::int32_t kAudio = 5;
constexpr std::int32_t kMidi = 2;
constexpr std::int32_t kEnum = 0;

// Text fields of a static pin table may be null, which becomes an empty string here.
CString TextOrEmpty(const char16_t* text) { return text ? CString(text) : CString(); }

// The module that owns the plug, as its description asks it.
PlugOwner* OwnerOf(IPlug* plug) { return plug->GetOwner(); }

} // namespace

PlugRange::PlugRange(const CString& text) {
    // Items end at a blank or a comma; white space after a separator is skipped,
    // so two separators in a row make an empty item.
    std::vector<CString> items;
    CString rest = text;
    // "10,0,5,-5" gives four items. A leading blank adds an empty first item, so " 10,0,5,-5"
    // counts five and keeps the defaults, and so does "10 ,0,5,-5", where blank and comma both
    // separate. A trailing separator adds nothing, because the loop ends once the rest is empty.
    while (!rest.IsEmpty()) {
        const int separator = rest.FindOneOf(u" ,");
        if (separator < 0) {
            items.push_back(rest);
            break;
        }
        items.push_back(rest.Left(separator));
        rest = rest.Mid(separator + 1);
        rest.TrimLeft();
    }
    if (items.size() != 4)
        return;
    // The maximum comes before the minimum in both pairs: "10,0,5,-5" means values 0 to 10 at -5
    // to 5 volts.
    valueMaximum = StringToDouble(items[0].View());
    valueMinimum = StringToDouble(items[1].View());
    voltageMaximum = StringToDouble(items[2].View());
    voltageMinimum = StringToDouble(items[3].View());
}

InterfaceObject::InterfaceObject() = default;

// The value type is accepted but not kept. The plug index stays -1 until SetIndex is called.
InterfaceObject::InterfaceObject(void* storage, PinValueType, const CString& name, std::int32_t direction,
                                 std::int32_t datatype, const CString& defaultText, const CString& metadata,
                                 std::int32_t flags, const CString& hint, USampBlock** bufferPointerAddress)
    : bufferPointerAddress_(bufferPointerAddress),
      direction_(direction),
      hint_(hint),
      name_(name),
      default_(defaultText),
      metadata_(metadata),
      flags_(flags),
      datatype_(datatype),
      storage_(storage) {
    if (Has(IO_HOST_CONNECT))
        hostConnect_ = name;
    ApplyAudioInputRule();
}

InterfaceObject::InterfaceObject(std::int32_t plugIndex, const ModuleDescriptionPinRecord& record)
    : direction_(record.direction),
      name_(record.name),
      default_(record.defaultText),
      metadata_(record.metadata),
      flags_(record.flags),
      datatype_(record.datatype),
      plugIndex_(plugIndex),
      hostConnect_(record.hostConnect) {
    ApplyAudioInputRule();
}

InterfaceObject::InterfaceObject(std::int32_t plugIndex, const StaticPinRecord& record)
    : direction_(record.direction),
      name_(TextOrEmpty(record.name)),
      default_(TextOrEmpty(record.defaultText)),
      metadata_(TextOrEmpty(record.metadata)),
      flags_(record.flags),
      datatype_(record.datatype),
      plugIndex_(plugIndex) {
    ApplyAudioInputRule();
    // Only a note that begins with "{" can name a parameter field, and only
    // when it matches exactly.
    if (record.notes && record.notes[0] == u'{') {
        const CString notes(record.notes);
        if (notes == u"{FT_SHORT_NAME}")
            parameterField_ = 1;
        else if (notes == u"{FT_ENUM_LIST}")
            parameterField_ = 7;
    }
}

// The copy constructor is deleted, so a new field must be added here by hand. ownedByType_ is left
// out on purpose: the copy starts unowned and its new type can claim it. Storage and buffer
// addresses are copied as pointers, so both descriptions refer to the same member.
std::unique_ptr<InterfaceObject> InterfaceObject::Copy() const {
    auto copy = std::make_unique<InterfaceObject>();
    copy->bufferPointerAddress_ = bufferPointerAddress_;
    copy->direction_ = direction_;
    copy->hint_ = hint_;
    copy->name_ = name_;
    copy->default_ = default_;
    copy->metadata_ = metadata_;
    copy->flags_ = flags_;
    copy->datatype_ = datatype_;
    copy->storage_ = storage_;
    copy->plugIndex_ = plugIndex_;
    copy->parameterId_ = parameterId_;
    copy->parameterField_ = parameterField_;
    copy->hostConnect_ = hostConnect_;
    copy->openEnumList_ = openEnumList_;
    return copy;
}

// An audio input counts as non-linear unless its flags already say linear. The constructors that
// take pin data apply this; Serialize takes the archive's flags as they are.
void InterfaceObject::ApplyAudioInputRule() {
    if (direction_ == 0 && datatype_ == kAudio && !Has(IO_NON_LINEAR) && !Has(IO_LINEAR_INPUT))
        flags_ |= IO_NON_LINEAR;
}

void InterfaceObject::Serialize(CArchive& ar) {
    if (!ar.IsLoading())
        return; // the editor writes this record; this system only reads it
    // The order and types of these reads are the stored format; moving one shifts every field
    // after it.
    ar >> direction_;
    ar >> name_;
    ar >> default_;
    ar >> metadata_;
    ar >> flags_;
    ar >> datatype_;
    ar >> plugIndex_;
    ar >> parameterId_;
    ar >> parameterField_;
    ar >> hostConnect_;
    storage_ = nullptr;
    bufferPointerAddress_ = nullptr;
    hint_.Empty();
}

bool InterfaceObject::HasSettableValue(IPlug* plug) {
    if (plug->GetDataType() == kMidi)
        return false;
    if (plug->GetOptionFlag() || plug->IsSpareDuplicate())
        return false;
    // An ordinary pin is settable as an input (0), a DSP-listed GUI pin as an output (1).
    // IO_KEEPS_VALUE makes the other direction settable too, but cannot override the MIDI and
    // spare-plug refusals above.
    const std::int32_t settableDirection = plug->IsDspListedGuiPin() ? 1 : 0;
    return plug->GetDirection() == settableDirection || Has(IO_KEEPS_VALUE);
}

bool InterfaceObject::CanBeRenamed(IPlug* plug) { return plug->IsAutoRename() && !plug->IsSpareDuplicate(); }

// The first wire is always accepted. Further wires are accepted on outputs and on audio or MIDI
// inputs, so an input of another type holds one wire.
bool InterfaceObject::AcceptsAnotherWire(IPlug* plug) {
    if (plug->GetWireCount() == 0)
        return true;
    const std::int32_t datatype = plug->GetDataType();
    if (datatype == kAudio || datatype == kMidi)
        return true;
    return plug->GetDirection() == 1;
}

// Also the answer to IsSpareDuplicate, so an auto-duplicating plug becomes spare again when its
// last wire goes.
bool InterfaceObject::IsDisposableDuplicate(IPlug* plug) {
    return plug->IsAutoDuplicate() && plug->GetWireCount() == 0;
}

bool InterfaceObject::UsesStoredValue(IPlug* plug) {
    // The test is for an enabled connection, not for a wire, so a wired input can still use its
    // stored value.
    if (plug->GetDirection() == 0 && !plug->HasEnabledConnection())
        return true;
    return plug->IsGuiParameterPin() || Has(IO_KEEPS_VALUE);
}

bool InterfaceObject::IsShown(IPlug* plug) {
    // This test must come first: a wired plug stays visible whatever its flags or its owner's
    // options say.
    if (plug->GetWireCount() > 0)
        return true;
    PlugOwner* owner = OwnerOf(plug);
    if (Has(IO_HIDE_WITH_SPARE_OPTION) && owner && owner->HidesSparePlugPins())
        return false;
    return !(plug->IsMinimised() || plug->GetOptionFlag() || plug->IsPrivate() || Has(IO_NO_AUTOMATION));
}

bool InterfaceObject::HasAutomaticEnumList(IPlug* plug) {
    if (plug->GetDataType() != kEnum)
        return false;
    // GUI pins state this by flag, other pins by metadata that is exactly "{AUTO}".
    if (plug->IsGuiPin())
        return Has(IO_AUTO_ENUM_LIST);
    return metadata_ == u"{AUTO}";
}

CString InterfaceObject::GetCurrentValueText(IPlug* plug) { return plug->GetValueText(); }

// A file-name pin carries its extension in the text that an enum pin uses for its list.
CString InterfaceObject::GetFileExtension(IPlug* plug) {
    return plug->IsFileName() ? plug->GetEffectiveEnumList() : CString();
}

UPlug* InterfaceObject::GetDspPlug(IPlug* plug) {
    PlugOwner* owner = OwnerOf(plug);
    return owner ? owner->GetDspPlug(plug) : nullptr;
}

CString InterfaceObject::GetUnits(IPlug* plug) { return plug->GetDataType() == kAudio ? CString(u"Volts") : CString(); }

void InterfaceObject::SetDefault(IPlug* plug, const CString& text) {
    // A text equal to the type's default needs no decorator, since this description already
    // answers with it.
    if (text == default_)
        return;
    plug->AddDecorator(new Plug_decorator_default)->SetDefault(plug, text);
}

void InterfaceObject::UpdateDefault(IPlug* plug, const CString& text) {
    if (text == default_)
        return;
    plug->AddDecorator(new Plug_decorator_default)->UpdateDefault(plug, text);
}

void InterfaceObject::SetName(IPlug* plug, const CString& text) {
    if (text == name_)
        return;
    plug->AddDecorator(new Plug_decorator_namable)->SetName(plug, text);
}

// Returns the link that now answers for the index. With plugIndex_ 3, asking for 3 returns this
// description, while asking for 5 returns what AddDecorator gives for a decorator made with 5.
IPlugDescriptionDecorator* InterfaceObject::SetPlugIndex(IPlug* plug, std::int32_t index) {
    if (index == plugIndex_)
        return this;
    return plug->AddDecorator(new Plug_decorator_autoduplicate(index));
}

const WireList& InterfaceObject::GetWires(IPlug*) {
    // Static because the caller receives a reference that must outlive the call.
    static const WireList noWires;
    return noWires;
}

namespace {

const char* ValueTypeName(PinValueType type) {
    switch (type) {
    case PinValueType::SampleBlockPointer: return "USampBlock *";
    case PinValueType::SampleBlock: return "USampBlock";
    case PinValueType::Short: return "short";
    case PinValueType::Float: return "float";
    case PinValueType::Double: return "double";
    case PinValueType::DoublePointer: return "double *";
    case PinValueType::TextPointer: return "CString *";
    case PinValueType::Text: return "CString";
    case PinValueType::MidiIn: return "MIDI input";
    case PinValueType::MidiOut: return "MIDI output";
    case PinValueType::Bool: return "bool";
    case PinValueType::FloatPointer: return "float *";
    case PinValueType::BoolPointer: return "bool *";
    case PinValueType::Int: return "int";
    case PinValueType::Other: break;
    }
    return "unknown type";
}

} // namespace

// FloatPointer, BoolPointer, Int and Other are refused. DoublePointer and TextPointer pass here
// although IsPlainValueType answers false for them.
bool InterfaceObject::checkpointer(PinValueType valueType) {
    switch (valueType) {
    case PinValueType::SampleBlockPointer:
    case PinValueType::SampleBlock:
    case PinValueType::Short:
    case PinValueType::Float:
    case PinValueType::Double:
    case PinValueType::DoublePointer:
    case PinValueType::TextPointer:
    case PinValueType::Text:
    case PinValueType::MidiIn:
    case PinValueType::MidiOut:
    case PinValueType::Bool: return true;
    default: break;
    }
    const CString text = CString(u"ERROR InterfaceObject::checkpointer Unknown plug type!! ") +
                         CString::FromUtf8(ValueTypeName(valueType));
    ShowMessageBox(text.View());
    return false;
}

bool InterfaceObject::IsPlainValueType(PinValueType valueType) {
    switch (valueType) {
    case PinValueType::FloatPointer:
    case PinValueType::DoublePointer:
    case PinValueType::TextPointer:
    case PinValueType::BoolPointer: return false;
    default: return true;
    }
}

// Call this only on a list that owns its descriptions; the static fallback description must never
// be in one.
void DeletePlugDescriptionList(PlugDescriptionList& list) {
    for (InterfaceObject* description : list)
        delete description;
    list.clear();
}

InterfaceObject& GetFallbackPinDescription() {
    // The flags are passed as 0, but the audio input rule adds IO_NON_LINEAR. The metadata "-1" is
    // a single item, so GetRange keeps its defaults of 0 to 100 at 0 to 10 volts. All callers
    // share this object, so a change made through the reference shows everywhere.
    static InterfaceObject fallback(nullptr, PinValueType::SampleBlockPointer, u"?", 0, kAudio, CString(), u"-1", 0);
    return fallback;
}
