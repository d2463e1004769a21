/*
 * Answers field-by-field reads and writes on a hosted plug-in's parameters: parameter_vst asks the
 * owner's host, VstHostParameter asks the owner itself about programs. GetFieldDatatype,
 * GetFieldSize and GetFieldData describe one field from three sides, so a field changed in one
 * switch has to be checked in the other two. Writes from the GUI go to the plug-in and then to the
 * owner's watchers. Controller moves go through SendToPlugin on the audio thread and leave only a
 * mark; NotifyValueChanged tells the watchers later. The iterator walks both kinds of parameter in
 * one range of numbers.
 */
#include "hosting/vst_parameters.h"

#include <cstdlib>
#include <cstring>

#include "core/raw_value.h"
#include "hosting/ctl_vst_plugin.h"
#include "platform/win/string_table.h"

namespace {
constexpr int32_t kDatatypeText = 1;
constexpr int32_t kDatatypeFloat = 6;
constexpr int32_t kDatatypeInt = 8;
constexpr uint32_t kPatchCommandsStringId = 143;
// The handles run on from VstHostParameter::kFirstHandle without a gap: subtracting it gives the
// index into kPseudoNames, and GetFieldSize tests the range by the first and last of them.
constexpr int32_t kHandleProgram = 10000;
constexpr int32_t kHandleProgramName = 10001;
constexpr int32_t kHandleProgramNamesList = 10002;
constexpr int32_t kHandleMidiChannelIn = 10003;
constexpr int32_t kHandlePatchCommands = 10004;

// In handle order: 10002 - 10000 = 2 picks ProgramNamesList. Moving an entry would give one
// parameter the name of another.
const char16_t* const kPseudoNames[] = {u"Program", u"ProgramName", u"ProgramNamesList", u"MidiChannelIn",
                                        u"PatchCommands"};

// The block comes from malloc and passes to whoever called GetFieldData, since a local's address
// would be dead by then.
void* CopyInt(int32_t value) {
    void* block = std::malloc(4);
    std::memcpy(block, &value, 4);
    return block;
}

void* CopyFloat(float value) {
    void* block = std::malloc(4);
    std::memcpy(block, &value, 4);
    return block;
}

// Null data or fewer than 4 bytes read as 0, so where 0 is a real value the caller has to test the
// size first. The memcpy copes with an unaligned pointer.
int32_t IntFrom(const void* data, int32_t size) {
    int32_t value = 0;
    if (data && size >= 4)
        std::memcpy(&value, data, 4);
    return value;
}

// The controller menu of a hosted plug-in's parameter (field 3) and what
// choosing its entries writes to field 4.
constexpr const char16_t* kMenuItems = u"Edit...=1,Clear";
// An entry without a number counts on from the one before: Edit... is 1, so Clear is 2. Both
// constants have to follow any change to kMenuItems.
constexpr int32_t kMenuEdit = 1;
constexpr int32_t kMenuClear = 2;

// The literal is used only when the string table gives no text. Size and data are both taken from
// here, so that they agree.
CString PatchCommandsText() {
    const std::u16string_view text = LookupStringTable(kPatchCommandsStringId);
    return text.empty() ? CString(u"Load Bank=1,Save Bank,Load Inst,Save Inst") : CString(text);
}
} // namespace

// ---- parameter_vst ------------------------------------------------------------------

int32_t parameter_vst::IsAutomatable(bool& automatable) {
    automatable = owner_->Host().CanBeAutomated(index_);
    return 0;
}

int32_t parameter_vst::IsPolyphonic(bool& polyphonic) {
    polyphonic = false;
    return 0;
}

int32_t parameter_vst::AlwaysReportsToHost(bool& always) {
    always = false;
    return 0;
}

int32_t parameter_vst::IsPrivate(bool& isPrivate) {
    isPrivate = false;
    return 0;
}

int32_t parameter_vst::GetHandle(int32_t& handle) {
    handle = index_;
    return 0;
}

// The value is text because it is the plug-in's own display string; the number behind it travels
// as a float in kFieldNormalized.
int32_t parameter_vst::GetFieldDatatype(int32_t field, int32_t& datatype) {
    switch (field) {
    case kFieldValue: datatype = kDatatypeText; break;
    case kFieldNormalized: datatype = kDatatypeFloat; break;
    case kFieldAutomation: datatype = kDatatypeInt; break;
    default: datatype = GetParameterFieldDatatype(field); break;
    }
    return 0;
}

// Three fields have an effect here. Whatever the field, the raw write is then relayed to the
// watchers, even when its data was null or too short to act on.
int32_t parameter_vst::WriteField(int32_t field, int32_t /*voice*/, const void* data, int32_t size) {
    // One test serves the ints and the float, all 4 bytes long. Without it IntFrom would turn a
    // short controller write into an assignment to controller 0.
    const bool hasInt = data != nullptr && size >= 4;
    if (field == kFieldMenuSelection && hasInt) {
        const int32_t choice = IntFrom(data, size);
        if (choice == kMenuEdit)
            owner_->OpenAssignControllerDialog(this);
        else if (choice == kMenuClear)
            SetControllerId(-1);
    } else if (field == kFieldAutomation && hasInt) {
        SetControllerId(IntFrom(data, size));
    } else if (field == kFieldNormalized && hasInt) {
        float value;
        std::memcpy(&value, data, 4);
        owner_->Host().SetParameter(index_, value);
        // Asked for after the set, so the text shows what the plug-in made of the value. Watchers
        // get this text first and the normalized value from the call below.
        const CString display = owner_->Host().GetParameterDisplay(index_);
        owner_->NotifyParameterWatchers(index_, kFieldValue, display.View().data(), RawSize(display));
    }
    owner_->NotifyParameterWatchers(index_, field, data, size);
    return 0;
}

int32_t parameter_vst::GetFieldSize(int32_t field, int32_t /*voice*/, int32_t& size) {
    switch (field) {
    case kFieldValue: size = RawSize(owner_->Host().GetParameterDisplay(index_)); break;
    case kFieldShortName:
    case kFieldLongName: size = RawSize(owner_->Host().GetParameterName(index_)); break;
    case kFieldMenuItems: size = RawSize(kMenuItems); break;
    case kFieldEnumList:
    case kFieldFileExtension:
    case kFieldAutomationSysex: size = 0; break;
    case kFieldMenuSelection:
    case kFieldRangeMinimum:
    case kFieldRangeMaximum:
    case kFieldDefault:
    case kFieldNormalized:
    case kFieldAutomation: size = 4; break;
    // Fields past kFieldHostControl have size 0 and do not reach DefaultParameterFieldValue.
    default: size = field > kFieldHostControl ? 0 : DefaultParameterFieldValue(field); break;
    }
    return 0;
}

// Range and default are the same for every plug-in parameter: 0 to 1, with 0.5 as default. An
// unlisted field gives null yet still returns 0, so the caller has to test data and not the
// result.
int32_t parameter_vst::GetFieldData(int32_t field, int32_t /*voice*/, void*& data) {
    switch (field) {
    case kFieldValue: data = RawCopy(owner_->Host().GetParameterDisplay(index_)); break;
    case kFieldShortName:
    case kFieldLongName: data = RawCopy(owner_->Host().GetParameterName(index_)); break;
    case kFieldMenuItems: data = RawCopy(kMenuItems); break;
    // Menu entries are commands, so no choice is remembered and the selection reads 0.
    case kFieldMenuSelection: data = CopyInt(0); break;
    case kFieldRangeMinimum: data = CopyFloat(0.0f); break;
    case kFieldRangeMaximum: data = CopyFloat(1.0f); break;
    case kFieldEnumList:
    case kFieldFileExtension: data = RawCopy(CString()); break;
    case kFieldDefault: data = CopyFloat(0.5f); break;
    case kFieldNormalized: data = CopyFloat(owner_->Host().GetParameter(index_)); break;
    case kFieldAutomation: data = CopyInt(GetControllerId()); break;
    default: data = nullptr; break;
    }
    return 0;
}

// An id of -1 means no controller. The store comes before NotifyDsp, so that the audio side finds
// the new id once it is told.
void parameter_vst::SetControllerId(int32_t id) {
    controllerId_.store(id, std::memory_order_release);
    owner_->NotifyDsp();
}

// The value is set before the mark: the other way round, the GUI thread could take the mark and
// still read the old value.
void parameter_vst::SendToPlugin() {
    owner_->Host().SetParameter(index_, value14_.ToFloat());
    MarkChanged();
}

// Reads the value back from the plug-in instead of using value14_, so changes the plug-in made
// itself are reported too.
void parameter_vst::NotifyValueChanged() {
    const float value = owner_->Host().GetParameter(index_);
    owner_->NotifyParameterWatchers(index_, kFieldNormalized, &value, 4);
    const CString display = owner_->Host().GetParameterDisplay(index_);
    owner_->NotifyParameterWatchers(index_, kFieldValue, display.View().data(), RawSize(display));
}

// ---- VstHostParameter ---------------------------------------------------------------

int32_t VstHostParameter::GetFieldDatatype(int32_t field, int32_t& datatype) {
    if (field != kFieldValue)
        datatype = GetParameterFieldDatatype(field);
    else
        datatype = (handle_ == kHandleProgramName || handle_ == kHandleProgramNamesList) ? kDatatypeText : kDatatypeInt;
    return 0;
}

// The handle alone decides what a write does; the field is not looked at. ProgramNamesList and
// MidiChannelIn ignore writes.
int32_t VstHostParameter::WriteField(int32_t /*field*/, int32_t /*voice*/, const void* data, int32_t size) {
    switch (handle_) {
    case kHandleProgram: owner_->SetCurrentProgram(IntFrom(data, size)); break;
    case kHandleProgramName: {
        CString name;
        ValueFromRaw(name, data, size);
        owner_->SetCurrentProgramName(name);
        break;
    }
    case kHandlePatchCommands: owner_->OnProgramMenu(IntFrom(data, size)); break;
    default: break;
    }
    return 0;
}

int32_t VstHostParameter::GetFieldSize(int32_t field, int32_t voice, int32_t& size) {
    switch (field) {
    case kFieldValue:
        // A handle outside the five has no value, which -1 tells apart from an empty one.
        if (handle_ < kHandleProgram || handle_ > kHandlePatchCommands)
            size = -1;
        else if (handle_ == kHandleProgramName)
            size = RawSize(owner_->GetCurrentProgramName());
        else if (handle_ == kHandleProgramNamesList)
            size = RawSize(owner_->GetProgramListText());
        else
            size = 4;
        return 0;
    case kFieldShortName:
    case kFieldLongName: size = RawSize(CString(kPseudoNames[handle_ - kFirstHandle])); return 0;
    case kFieldEnumList: size = RawSize(PatchCommandsText()); return 0;
    case kFieldFileExtension: size = 0; return 0;
    default:
        (void)voice;
        size = DefaultParameterFieldValue(field);
        return 0;
    }
}

int32_t VstHostParameter::GetFieldData(int32_t field, int32_t /*voice*/, void*& data) {
    data = nullptr;
    switch (field) {
    case kFieldValue:
        switch (handle_) {
        case kHandleProgram: data = CopyInt(owner_->GetCurrentProgram()); break;
        case kHandleProgramName: data = RawCopy(owner_->GetCurrentProgramName()); break;
        case kHandleProgramNamesList: data = RawCopy(owner_->GetProgramListText()); break;
        case kHandleMidiChannelIn:
        case kHandlePatchCommands: data = CopyInt(0); break;
        default: break;
        }
        break;
    case kFieldShortName:
    case kFieldLongName: data = RawCopy(CString(kPseudoNames[handle_ - kFirstHandle])); break;
    case kFieldEnumList: data = RawCopy(PatchCommandsText()); break;
    case kFieldFileExtension: data = RawCopy(CString()); break;
    case kFieldNormalized: data = CopyFloat(0.0f); break;
    case kFieldHostControl: {
        data = std::malloc(1);
        *static_cast<uint8_t*>(data) = 1;
        break;
    }
    default: break;
    }
    return 0;
}

// ---- VstParameterIterator -----------------------------------------------------------

int32_t VstParameterIterator::First() {
    // Starting at -1 lets Next make the first step too. With no plug-in parameters it reaches 0,
    // which equals the count, and goes straight on to 10000.
    position_ = -1;
    return Next();
}

// With 3 plug-in parameters the positions are 0, 1, 2, 10000 to 10004 and then -1, which IsDone
// reads as the end. One more call after that would start over at 0.
int32_t VstParameterIterator::Next() {
    ++position_;
    if (position_ == owner_->GetParameterCount())
        position_ = VstHostParameter::kFirstHandle;
    if (position_ == VstHostParameter::kFirstHandle + VstHostParameter::kCount)
        position_ = -1;
    return 0;
}

// The position doubles as the handle, so the owner's GetParameter has to take both ranges. Call it
// only while IsDone gives false.
int32_t VstParameterIterator::CurrentItem(IGuiHostParameter*& parameter) {
    owner_->GetParameter(position_, parameter);
    return 0;
}
