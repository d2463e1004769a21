/*
 * Runs SDK2 plug-in modules as engine modules: it obtains the plug-in's record, turns its pin list
 * into plugs, and passes events, texts and requests in both directions. Libraries entered through
 * main get a ug_plugin, which delivers the events of a sub-block and then processes it in one
 * call; those entered through makeModule get a ug_plugin2, which cuts the sub-block at event
 * times. A record must be attached before pins can be listed or audio processed. Both kinds share
 * clock_, the time that callbacks are judged by, and the text conversions behind the plug-in's
 * char* variables.
 */
#include "hosting/ug_plugin.h"
#include "hosting/ui_plugin3.h"

#include <algorithm>

#include "catalogue/interface_object.h"
#include "catalogue/loading_locks.h"
#include "catalogue/module_info_plugin.h"
#include "types/conversions.h"
#include "engine/midi_output.h"
#include "engine/my_msg_que_stream.h"
#include "engine/wb_audio_master.h"
#include "hosting/cplugin2.h"
#include "hosting/plugin_host_services.h"
#include "platform/win/message_box.h"
#include "platform/threads/thread_role.h"

namespace {

// The host object whose legacy `main` runs: the plug-in may call back before
// the record that names its host exists. Written only under the SDK2 loading
// lock.
ug_plugin* g_moduleBeingLoaded = nullptr;

// The vendor buffer of host opcode 11.
constexpr int kVendorBufferSize = 50;

// The datatype comes from the plug-in's pin record. ListPins ends the list at the first pin that
// fails this test.
bool IsKnownDatatype(std::int32_t datatype) {
    switch (datatype) {
    case DT_ENUM:
    case DT_TEXT:
    case DT_MIDI:
    case DT_DOUBLE:
    case DT_BOOL:
    case DT_AUDIO:
    case DT_FLOAT:
    case DT_INT:
    case DT_BLOB: return true;
    default: return false;
    }
}

CString TextOf(const char* text) { return text ? CString::FromUtf8(text) : CString(); }

// Negative sizes become 0 and huge ones 2^30, so narrowing to int cannot change the sign.
int ClampSize(std::intptr_t size) { return static_cast<int>(std::clamp<std::intptr_t>(size, 0, 1 << 30)); }

CString LibraryNameOf(const Module_Info_Plugin* type) { return type ? type->GetFilePath() : CString(u"?"); }

} // namespace

// ---- instantiation ----------------------------------------------------------------

ug_base* InstantiateSdk2Module(Module_Info_Plugin& type) {
    WB_GUI_THREAD();
    CString problem;
    // A library that exports both entry points is entered through makeModule, as main is looked up
    // only when that is missing. On either path the host is made first, because the plug-in may
    // call back while it builds its record, and is deleted again when the record is unusable.
    if (auto make = reinterpret_cast<Sdk2MakeModuleFunction>(type.GetExport("makeModule"))) {
        auto* host = new ug_plugin2(&type);
        // The library hands the host object back as a ug_plugin*.
        auto* record = static_cast<Sdk2DspRecord*>(
            make(type.ModuleIndex(), SDK2_KIND_DSP, &ug_plugin::DspHostCallback, static_cast<ug_plugin*>(host)));
        // The magic is tested before the function pointer, so memory that is no module record is
        // not searched for functions to call.
        if (record && record->magic == kSdk2DspMagic && record->subProcess) {
            host->AttachRecord(record);
            return host;
        }
        delete host;
        problem = record == nullptr ? u"no module record" : u"a damaged module record";
    } else if (auto entry = reinterpret_cast<Sdk2MainFunction>(type.GetExport("main"))) {
        auto* host = new ug_plugin(&type);
        void* record = nullptr;
        {
            // The lock spans setting the global, the call and the clearing. A second load in
            // between would otherwise send this plug-in's early callbacks to the wrong host.
            std::lock_guard<CCriticalSection> lock(GetSdk2LoadingLock());
            g_moduleBeingLoaded = host;
            record = entry(&ug_plugin::LegacyHostCallback);
            g_moduleBeingLoaded = nullptr;
        }
        auto* legacy = static_cast<Sdk2LegacyRecord*>(record);
        if (legacy && legacy->magic == kSdk2DspMagic && legacy->process) {
            host->AttachLegacyRecord(legacy);
            return host;
        }
        delete host;
        problem = legacy == nullptr ? u"no module record" : u"a damaged module record";
    } else {
        CString text;
        text.Format(u"Can't load WB Plugin. (doesn't export 'makeModule()' or 'MP_GetFactory()' function). (%s).",
                    type.GetFilePath());
        ShowMessageBox(text.View());
        return nullptr;
    }
    // A record without the magic or without its process function cannot run.
    if (type.FirstInstanceFailure()) {
        CString text;
        text.Format(u"Can't load WB Plugin. (module %d gave %s). (%s).", type.ModuleIndex(), problem,
                    type.GetFilePath());
        ShowMessageBox(text.View());
    }
    return nullptr;
}

namespace {

// Lets callers that know just ug_base reach the dispatcher. For a null instance or a module that
// is no SDK2 host it answers false and leaves result untouched.
bool DispatchHook(ug_base* instance, std::int32_t opcode, std::intptr_t index, std::intptr_t value, void* ptr,
                  float opt, std::intptr_t* result) {
    auto* host = dynamic_cast<ug_plugin*>(instance);
    return host && host->Dispatch(opcode, index, value, ptr, opt, result);
}

ug_base* NewBareHost() { return new ug_plugin; }

} // namespace

// Must run before the hook table is first used to make a host. Running it again stores the same
// pointers.
void InstallSdk2Hosting() {
    Sdk2HostingHooks& hooks = GetSdk2HostingHooks();
    hooks.bareHost = &NewBareHost;
    hooks.guiDocument = &CPlugin2::CreateForType;
    hooks.instantiateModule = &InstantiateSdk2Module;
    hooks.instantiateGui = &CPlugin2::InstantiateGui;
    hooks.dispatch = &DispatchHook;
}

// ---- ug_plugin ----------------------------------------------------------------------

ug_plugin::~ug_plugin() = default;

// Links record and host both ways. From here on LegacyHostCallback finds the host through
// hostObject and no longer needs g_moduleBeingLoaded. The dispatcher may be null, since the loader
// tested just the process function.
void ug_plugin::AttachLegacyRecord(Sdk2LegacyRecord* record) {
    record_ = record;
    record->hostObject = this;
    process_ = record->process;
    dispatcher_ = record->dispatcher;
}

// The return value tells whether there was a dispatcher to call, not what the plug-in answered. On
// false, result keeps the value the caller gave it, so callers set it beforehand.
bool ug_plugin::Dispatch(std::int32_t opcode, std::intptr_t index, std::intptr_t value, void* ptr, float opt,
                         std::intptr_t* result) {
    if (!dispatcher_)
        return false;
    const std::intptr_t answer = dispatcher_(record_, opcode, index, value, ptr, opt);
    if (result)
        *result = answer;
    return true;
}

std::intptr_t ug_plugin::LegacyHostCallback(void* record, std::int32_t opcode, std::intptr_t index, std::intptr_t value,
                                            void* ptr, float opt) {
    try {
        ug_plugin* host =
            record ? static_cast<ug_plugin*>(static_cast<Sdk2LegacyRecord*>(record)->hostObject) : nullptr;
        // While main runs, the record is null or may not name its host yet, so the call goes to
        // the module being loaded. Once loading is over the global is null again, and such a call
        // is answered with 0.
        if (!host)
            host = g_moduleBeingLoaded;
        // A host that has its record accepts no other one, so a record whose link points to a
        // foreign host is refused.
        if (!host || (host->record_ && record && host->record_ != record))
            return 0;
        return host->HostCallback(opcode, index, value, ptr, opt);
    } catch (...) {
        // Our callback, called from a module plug-in's code: nothing unwinds into it.
        return 0;
    }
}

std::intptr_t ug_plugin::DspHostCallback(void* record, std::int32_t opcode, std::intptr_t index, std::intptr_t value,
                                         void* ptr, float opt) {
    try {
        if (!record)
            return 0;
        // The stored pointer is read back as ug_plugin*, the type that was handed to makeModule;
        // reading it as ug_plugin2* directly would not be a valid round trip. The dynamic_cast
        // then refuses a host of the legacy kind.
        auto* base = static_cast<ug_plugin*>(static_cast<Sdk2DspRecord*>(record)->hostObject);
        auto* host = dynamic_cast<ug_plugin2*>(base);
        // Until makeModule has returned, the host does not know its record yet.
        if (!host || (host->record_ && host->record_ != record))
            return 0;
        return host->HostCallback(opcode, index, value, ptr, opt);
    } catch (...) {
        // Our callback, called from a module plug-in's code: nothing unwinds into it.
        return 0;
    }
}

ug_base* ug_plugin::Create() { return new ug_plugin; }

ug_base* ug_plugin::Clone() {
    // A host without a type has no library to ask, so its clones have no plug-in either.
    ug_base* made = type_ ? type_->InstantiateSdk2Module() : nullptr;
    // The engine needs a clone for every voice: when the library refuses
    // another instance (reported once by the type), the voice gets a host
    // without plug-in, which stays silent.
    if (!made)
        made = Create();
    InitClone(made);
    return made;
}

void ug_plugin::Wake() {
    ug_base::Wake();
    Dispatch(SDK2_DSP_WAKE, 0, 0, nullptr, 0.0f);
}

void ug_plugin::Resume() {
    ug_base::Resume();
    // The index tells the two cases apart: 0 for a wake, 1 for a resume. A module that is still
    // idle after the base class resumed it is not told.
    if (!IsIdle())
        Dispatch(SDK2_DSP_WAKE, 1, 0, nullptr, 0.0f);
}

// The plug-in decides whether the module may sleep, and no answer but 1 counts as yes. Without a
// dispatcher the base class decides.
bool ug_plugin::HasNoPendingEvents() {
    std::intptr_t answer = 0;
    if (!Dispatch(SDK2_DSP_MAY_SLEEP, 0, 0, nullptr, 0.0f, &answer))
        return ug_base::HasNoPendingEvents();
    return answer == 1;
}

void ug_plugin::OnProgramChange(timestamp_t time, int32_t program) {
    // The discard comes before the new event is queued, so it cannot catch that one too.
    DiscardOlderEventsOfType(UET_PROG_CHANGE);
    AddEvent(AudioMaster()->MakeEvent(time, UET_PROG_CHANGE, program));
}

// ---- pins ---------------------------------------------------------------------------

StringConversion* ug_plugin::FindConversion(std::int32_t plugIndex) {
    for (auto& conversion : conversions_) {
        if (conversion->plugIndex == plugIndex)
            return conversion.get();
    }
    return nullptr;
}

// The reference stays valid while further conversions are added: the vector holds unique_ptrs, so
// growing moves the pointers and not the objects. That also keeps variable valid, which points
// into the object itself until ListPins replaces it with the plug-in's own char*.
StringConversion& ug_plugin::ConversionFor(std::int32_t plugIndex) {
    if (StringConversion* found = FindConversion(plugIndex))
        return *found;
    auto conversion = std::make_unique<StringConversion>();
    conversion->plugIndex = plugIndex;
    conversion->variable = &conversion->ownVariable;
    conversions_.push_back(std::move(conversion));
    return *conversions_.back();
}

void ug_plugin::ListPins(PlugDescriptionList& list) {
    if (!record_)
        return;
    // Pins are asked for by number until the plug-in answers 0. dspPlug counts just the pins that
    // become plugs and must match the later plug indices, because text conversions are found by
    // it. For a DSP pin, a plain GUI pin and another DSP pin, the last has pin 2 but dspPlug 1.
    std::int32_t guiCounter = 0;
    std::int32_t dspCounter = 0;
    std::int32_t dspPlug = 0;
    for (std::int32_t pin = 0;; ++pin) {
        Sdk2PinRecord record{};
        std::intptr_t answer = 0;
        // Just the low byte of the answer counts, so 0x100 ends the list as 0 does.
        if (!Dispatch(SDK2_DSP_GET_PIN, pin, 0, &record, 0.0f, &answer) || (answer & 0xFF) == 0)
            break;
        // This is reached only when the plug-in has described one pin too many; a library with
        // exactly kMaxPins pins gets no message.
        if (pin == kMaxPins) {
            CString text;
            text.Format(u"WB Plugin lists more than %d pins; only those are used. (%s).", kMaxPins,
                        LibraryNameOf(type_));
            ShowMessageBox(text.View());
            break;
        }
        std::int32_t flags = record.flags;
        std::int32_t direction = record.direction;
        // On a GUI pin, 0 becomes 1 and 1 becomes 0, while other values become 1 without
        // automation. On a DSP pin, 3 becomes 0 without automation, and other unknown values fail
        // the test further down.
        if (flags & IO_GUI_PIN) {
            // A GUI pin's direction is seen from the other side.
            if (direction == 1 || direction == 0) {
                direction = 1 - direction;
            } else {
                direction = 1;
                flags |= IO_NO_AUTOMATION;
            }
        } else if (direction == 3) {
            direction = 0;
            flags |= IO_NO_AUTOMATION;
        }
        // The list ends here instead of leaving the pin out, since a gap would shift the plug
        // indices of the pins after it.
        if ((direction != 0 && direction != 1) || !IsKnownDatatype(record.datatype)) {
            CString text;
            text.Format(
                u"WB Plugin pin %d has direction %d and datatype %d, which this host does not know; "
                u"the pins from it on are not used. (%s).",
                pin, record.direction, record.datatype, LibraryNameOf(type_));
            ShowMessageBox(text.View());
            break;
        }
        // A GUI pin gets a plug just when it is bound to a patch parameter; a DSP pin gets one in
        // either case.
        const bool getsPlug = (flags & IO_PATCH_PARAMETER) != 0 || (flags & IO_GUI_PIN) == 0;
        void* storage = record.variable;
        USampBlock** bufferVariable = nullptr;
        const CString metadata = TextOf(record.metadata);
        switch (record.datatype) {
        case DT_AUDIO:
            // An audio pin counts as non-linear unless the plug-in declares it linear.
            if ((flags & IO_LINEAR_INPUT) == 0)
                flags |= IO_NON_LINEAR;
            // The plug-in's float* receives the buffer address when the module opens.
            bufferVariable = static_cast<USampBlock**>(record.variable);
            storage = nullptr;
            break;
        case DT_TEXT:
            if (getsPlug) {
                // The key is the plug index, which RefreshTextCopy uses later, not the pin number.
                // If the plug-in names no variable, the conversion keeps writing to its own. The
                // metadata of a text pin also serves as the default extension when CopyFilePath
                // completes a file name.
                StringConversion& conversion = ConversionFor(dspPlug);
                if (record.variable)
                    conversion.variable = static_cast<char**>(record.variable);
                conversion.cp1252 = (flags & IO_TEXT_CP1252) != 0;
                conversion.fileExtension = metadata;
            }
            storage = nullptr; // the run-time plug owns its text
            break;
        case DT_MIDI:
        case DT_BLOB:
            storage = nullptr; // the engine's own value types
            break;
        default: break;
        }
        auto* description =
            new InterfaceObject(storage, PinValueType::Other, TextOf(record.name), direction, record.datatype,
                                TextOf(record.defaultText), metadata, flags, CString(), bufferVariable);
        // GUI and DSP pins are numbered by separate counters. A pin takes the current count, and a
        // parameter field of 0 then moves it on: DSP pins with the fields 0, 1, 0 get the ids 0,
        // 1, 1. A GUI pin bound to a patch parameter also uses up a DSP number.
        if (flags & IO_ANY_PARAMETER_BINDING) {
            const bool guiPin = (flags & IO_GUI_PIN) != 0;
            std::int32_t& counter = guiPin ? guiCounter : dspCounter;
            description->SetParameterId(counter);
            if (description->ParameterField() == 0)
                ++counter;
            if (guiPin && (flags & IO_PATCH_PARAMETER))
                ++dspCounter;
        }
        list.push_back(description);
        if (getsPlug)
            ++dspPlug;
    }
}

// Audio plugs are passed over because ListPins gave them a buffer variable instead of value
// storage. Text plugs get their char copy at once, so the plug-in's pointer leads to a terminated
// text as soon as the plugs exist.
void ug_plugin::OnPlugsCreated() {
    ug_base::OnPlugsCreated();
    for (UPlug* plug : plugs) {
        if (plug->datatype == DT_AUDIO)
            continue;
        plug->AllocateStorage();
        if (plug->datatype == DT_TEXT) {
            ConversionFor(plug->index);
            RefreshTextCopy(plug);
        }
    }
}

void ug_plugin::RefreshTextCopy(UPlug* plug) {
    if (plug->datatype != DT_TEXT || plug->valuePtr == nullptr)
        return;
    // The plug holds UTF-16 text, while the plug-in reads a char*. The address is stored again
    // after each rebuild because the copy may have moved, so a pointer the plug-in saved earlier
    // may no longer be valid. An empty text gives a pointer to a single 0 byte, not null.
    StringConversion& conversion = ConversionFor(plug->index);
    const CString& text = plug->Value<CString>();
    const std::string bytes = conversion.cp1252 ? text.ToCp1252() : text.ToUtf8();
    conversion.copy.assign(bytes.begin(), bytes.end());
    conversion.copy.push_back('\0');
    *conversion.variable = conversion.copy.data();
}

// Counts the MIDI inputs before the given plug. With MIDI in, audio in and MIDI in as plugs 0 to
// 2, plug 2 has the ordinal 1.
std::int32_t ug_plugin::MidiInputOrdinal(std::int32_t plugIndex) const {
    std::int32_t ordinal = 0;
    for (std::int32_t i = 0; i < plugIndex && i < GetPlugCount(); ++i) {
        const UPlug* plug = plugs[static_cast<std::size_t>(i)];
        if (plug->datatype == DT_MIDI && plug->direction == 0)
            ++ordinal;
    }
    return ordinal;
}

// ---- open, close, messages ----------------------------------------------------------

int ug_plugin::Open() {
    ug_base::Open();
    dataFiles_.Prepare(*AudioMaster());
    // The plug-in learns the sample rate and block size before its open call, so it can already
    // rely on them there. The outputs announce their starting state in between: audio plugs as
    // static, the others with their current value, and MIDI plugs not at all because they hold
    // none.
    Dispatch(SDK2_DSP_SET_SAMPLE_RATE, 0, 0, nullptr, GetSampleRate());
    Dispatch(SDK2_DSP_SET_BLOCK_SIZE, 0, AudioMaster()->GetSubBlockSize(), nullptr, 0.0f);
    for (auto it = plugs.rbegin(); it != plugs.rend(); ++it) {
        UPlug* plug = *it;
        if (plug->direction != 1 || plug->datatype == DT_MIDI)
            continue;
        if (plug->datatype == DT_AUDIO)
            plug->TransmitState(0, ST_STATIC);
        else
            SendPlugValue(0, plug);
    }
    Dispatch(SDK2_DSP_OPEN, 0, 1, nullptr, 0.0f);
    return 0;
}

int ug_plugin::Close() {
    // The plug-in's char* variables are cleared before the close call, in which it may free the
    // memory they live in. It also keeps them from pointing into copies that the next step
    // destroys.
    for (auto& conversion : conversions_)
        *conversion->variable = nullptr;
    conversions_.clear();
    if (record_)
        Dispatch(SDK2_DSP_CLOSE, 0, 0, nullptr, 0.0f);
    return ug_base::Close();
}

void ug_plugin::OnDspMessage(int32_t msgId, my_input_stream& stream) {
    ug_base::OnDspMessage(msgId, stream);
    if (msgId != FourCharCode("sdk"))
        return;
    std::int32_t value = 0;
    std::int32_t count = 0;
    stream >> value >> count;
    // The size field comes from the sender: it must fit the bytes received.
    if (count < 0 || count > kMaxSdkMessage || count > stream.Remaining())
        return;
    // The buffer grows but does not shrink, which spares an allocation for most messages. Bytes
    // beyond count may stem from an earlier, longer message, so the plug-in must go by the size it
    // receives as index; the message id travels as value.
    if (messageBuffer_.size() < static_cast<std::size_t>(count))
        messageBuffer_.resize(static_cast<std::size_t>(count));
    if (count > 0)
        stream.Read(messageBuffer_.data(), count);
    Dispatch(SDK2_DSP_GUI_MESSAGE, count, value, messageBuffer_.data(), 0.0f);
}

// ---- events ---------------------------------------------------------------------------

void ug_plugin::HandleEngineEvent(WirebloomEvent* event) {
    // These kinds are the engine's own business and go to the base class. Pin values and MIDI are
    // left to the plug-in, which receives them through TranslateEvent.
    switch (event->eventType) {
    case UET_SUSPEND:
    case UET_UI_NOTIFY:
    case UET_DEACTIVATE_VOICE:
    case UET_CALL_FUNCTION: ug_base::HandleEvent(event); break;
    default: break;
    }
}

// Builds the plug-in's view of an event. Pin events become status events: a streaming start on
// plug 3 arrives with ST_RUN in parm1 and 3 in data, and the plug's own state is updated along the
// way. With currentForm, used by ug_plugin2, a MIDI event is packed and addressed by its MIDI
// input ordinal; the legacy form leaves MIDI fields as they are and puts a pin event's inline
// value into parm2.
Sdk2Event ug_plugin::TranslateEvent(const WirebloomEvent* event, bool currentForm) {
    Sdk2Event out{};
    out.time = static_cast<std::int32_t>(event->timeStamp);
    out.type = event->eventType;
    out.parm1 = event->parm1;
    out.parm2 = event->parm2;
    out.data = event->InlineInt();
    if (IsPinEventType(event->eventType)) {
        const state_type state = event->eventType == UET_EVENT_STREAMING_START ? ST_RUN : ST_STATIC;
        out.type = SDK2_EVENT_PIN_STATUS;
        out.parm1 = state;
        out.parm2 = currentForm ? 0 : event->InlineInt();
        out.data = event->parm1;
        if (IsPlugIndex(event->parm1))
            GetPlug(event->parm1)->SetState(state);
    } else if (currentForm && event->eventType == UET_EVENT_MIDI) {
        out.type = SDK2_EVENT_MIDI;
        out.parm1 = ShortMidiMessage::Pack(event->Data(), event->parm2);
        out.parm2 = MidiInputOrdinal(event->parm1);
    }
    return out;
}

// The plug-in is another library's code behind a binary interface: what it
// throws ends this sub-block of this module (the engine runs on), as the
// process function must not throw.
void ug_plugin::RunSubBlock(int offset, int count) noexcept try {
    const timestamp_t end = clock_ + static_cast<uint32_t>(count);
    while (WirebloomEvent* head = events_.Head()) {
        // An event exactly at the end waits for the next sub-block: with the clock at 100 and a
        // count of 32, time 131 is handled now and 132 is not.
        if (static_cast<int32_t>(head->timeStamp - end) >= 0)
            break;
        // The event leaves the queue before it is handled, because the plug-in may post events
        // from inside Dispatch and so change the head.
        events_.PopHead();
        HandleEngineEvent(head);
        if (head->eventType != UET_CALL_FUNCTION) {
            Sdk2Event event = TranslateEvent(head, false);
            Dispatch(SDK2_DSP_EVENT, 0, 0, &event, 0.0f);
        }
        DeleteEvent(head);
    }
    // The whole sub-block is processed in one call after its events were delivered; the time in
    // each event tells the plug-in where it belongs. clock_ still holds the start of the sub-block
    // here, and that is what the plug-in gets when it asks for the clock.
    if (process_ && count > 0)
        process_(record_, offset, count);
    clock_ = end;
} catch (...) {
}

// ---- host callback ----------------------------------------------------------------

std::intptr_t ug_plugin::HostCallback(std::int32_t opcode, std::intptr_t index, std::intptr_t value, void* ptr,
                                      float opt) {
    // The meaning of index, value, ptr and opt depends on the opcode, and some carry an address or
    // a time in a slot of another type. The master may be null, so cases that need the engine test
    // it first. An unknown opcode is answered with 0.
    WbAudioMaster* master = AudioMaster();
    switch (opcode) {
    case SDK2_HOST_SET_PIN_STATE: return SetPinState(index, value, ptr);
    case SDK2_HOST_IS_PIN_DRIVEN: return IsPlugIndex(index) && GetPlug(static_cast<int>(index))->IsDriven() ? 1 : 0;
    case SDK2_HOST_SET_TEXT_FROM_STRING:
        // The text is a 0-terminated UTF-16 string.
        if (value == 0)
            return 0;
        // Unlike SDK2_HOST_SET_TEXT, this stores the text without sending it. An output's new text
        // goes out once the plug-in reports the pin through SDK2_HOST_SET_PIN_STATE.
        return SetTextPin(index, CString(reinterpret_cast<const char16_t*>(value)), false);
    case SDK2_HOST_GET_CLOCK: return static_cast<std::intptr_t>(clock_);
    case SDK2_HOST_SEND_MIDI:
        if (IsPlugIndex(index) && master) {
            UPlug* plug = GetPlug(static_cast<int>(index));
            if (plug->datatype == DT_MIDI && plug->direction == 1) {
                midi_output output;
                output.SetPlug(plug);
                output.Send(static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(ptr)), static_cast<int32_t>(value));
            }
        }
        return 0;
    case SDK2_HOST_INPUT_COUNT:
    case SDK2_HOST_OUTPUT_COUNT: {
        const std::int32_t direction = opcode == SDK2_HOST_INPUT_COUNT ? 0 : 1;
        return std::count_if(plugs.begin(), plugs.end(),
                             [direction](const UPlug* p) { return p->direction == direction; });
    }
    case SDK2_HOST_GET_BUFFER:
        if (!IsPlugIndex(index) || GetPlug(static_cast<int>(index))->datatype != DT_AUDIO)
            return 0;
        return reinterpret_cast<std::intptr_t>(GetPlug(static_cast<int>(index))->GetSamplePtr());
    case SDK2_HOST_SUB_BLOCK_START: return master ? static_cast<std::intptr_t>(master->GridCellStart()) : 0;
    case SDK2_HOST_GET_TIME_INFO:
        return master ? reinterpret_cast<std::intptr_t>(master->SubBlockTimeInfo(static_cast<int32_t>(value))) : 0;
    case SDK2_HOST_SLEEP:
        if (master)
            SleepIfIdle();
        return 1;
    case SDK2_HOST_GET_VENDOR: {
        if (!ptr)
            return 0;
        // The request carries no size, so the plug-in's buffer must have room for
        // kVendorBufferSize characters.
        WideToAnsi(ProjectVendorText(master).View(), static_cast<char*>(ptr), kVendorBufferSize);
        return 1;
    }
    case SDK2_HOST_GET_ORIGINAL:
    case SDK2_HOST_GET_NEXT_CLONE: {
        if (!ptr)
            return 0;
        // The plug-in is given the other module's record, since it does not know host objects.
        // Null is stored when there is no such module or it has no record; the call still answers
        // 1.
        ug_base* other = opcode == SDK2_HOST_GET_ORIGINAL ? GetOriginal() : NextClone();
        auto* host = dynamic_cast<ug_plugin*>(other);
        *static_cast<std::intptr_t*>(ptr) = reinterpret_cast<std::intptr_t>(host ? host->record_ : nullptr);
        return 1;
    }
    case SDK2_HOST_PLUG_COUNT: return GetPlugCount();
    case SDK2_HOST_CALL_AUDIO_HOST: {
        if (!ptr || !master)
            return 0;
        const auto* call = static_cast<const Sdk2AudioHostCall*>(ptr);
        return master->CallHost(call->opcode, static_cast<int32_t>(call->index), call->value, call->ptr, call->opt);
    }
    case SDK2_HOST_GET_FILE_PATH: return CopyFilePath(index, value, static_cast<char*>(ptr));
    case SDK2_HOST_SEND_TO_GUI: return SendToGui(index, value, ptr);
    case SDK2_HOST_GET_HANDLE: return GetHandle();
    case SDK2_HOST_POST_EVENT: return PostEventToSelf(static_cast<const Sdk2EventToPost*>(ptr));
    case SDK2_HOST_SHARED_TABLE:
        // The slots are reused here: index holds the address that receives the table pointer,
        // value the entry count and opt the key.
        return SharedTable(static_cast<const char*>(ptr), opt, value, reinterpret_cast<float**>(index));
    case SDK2_HOST_SET_TEXT: {
        if (!ptr || !IsPlugIndex(index))
            return 0;
        // The text is read in the encoding the pin was declared with, the same one RefreshTextCopy
        // writes. Without a conversion it is taken as UTF-8.
        const StringConversion* conversion = FindConversion(static_cast<std::int32_t>(index));
        const char* text = static_cast<const char*>(ptr);
        return SetTextPin(index, conversion && conversion->cp1252 ? CString::FromCp1252(text) : CString::FromUtf8(text),
                          true);
    }
    case SDK2_HOST_RESOLVE_FILE_NAME:
        return ResolveWideFileName(reinterpret_cast<const char16_t*>(index), value, static_cast<char16_t*>(ptr));
    case SDK2_HOST_GET_VERSION: return kSdk2HostVersion;
    default: return 0;
    }
}

std::intptr_t ug_plugin::SetPinState(std::intptr_t index, std::intptr_t value, void* ptr) {
    // The time arrives in ptr and must not lie before clock_: at clock 100, time 99 is refused and
    // 100 accepted. Audio outputs pass on the streaming state in value. Other outputs send what
    // the plug holds at this moment and ignore value, so the plug-in must write its variable
    // before it calls.
    const auto time = static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(ptr));
    if (!AudioMaster() || !IsPlugIndex(index) || static_cast<int32_t>(time - clock_) < 0)
        return 0;
    UPlug* plug = GetPlug(static_cast<int>(index));
    if (plug->direction != 1)
        return 0;
    if (plug->datatype == DT_AUDIO) {
        if (value >= ST_STOP && value <= ST_RUN)
            plug->TransmitState(time, static_cast<state_type>(value));
    } else if (plug->datatype != DT_MIDI) {
        SendPlugValue(time, plug);
    }
    return 0;
}

// The text is already a converted copy, so a plug-in may pass the char* of this very pin although
// RefreshTextCopy rebuilds that buffer. The answer is 0 whether or not the pin accepted the text.
std::intptr_t ug_plugin::SetTextPin(std::intptr_t index, const CString& text, bool send) {
    if (!IsPlugIndex(index))
        return 0;
    UPlug* plug = GetPlug(static_cast<int>(index));
    if (plug->datatype != DT_TEXT || plug->valuePtr == nullptr)
        return 0;
    plug->Value<CString>() = text;
    RefreshTextCopy(plug);
    // Only an output sends: an input's wires lead back to the input itself.
    if (send && AudioMaster() && plug->direction == 1)
        SendPlugValue(clock_, plug);
    return 0;
}

std::intptr_t ug_plugin::CopyFilePath(std::intptr_t index, std::intptr_t size, char* buffer) {
    WbAudioMaster* master = AudioMaster();
    if (!master || !buffer || size <= 0 || !IsPlugIndex(index))
        return 0;
    UPlug* plug = GetPlug(static_cast<int>(index));
    if (plug->datatype != DT_TEXT || plug->valuePtr == nullptr)
        return 0;
    const StringConversion* conversion = FindConversion(plug->index);
    // The name is the plug's stored text, not the char copy the plug-in sees. The view returned
    // lasts until the next Resolve, so it is copied out at once.
    const std::u16string_view path = dataFiles_.Resolve(
        *master, plug->Value<CString>().View(), conversion ? conversion->fileExtension.View() : std::u16string_view());
    WideToAnsi(path, buffer, ClampSize(size));
    return 0;
}

std::intptr_t ug_plugin::ResolveWideFileName(const char16_t* name, std::intptr_t size, char16_t* buffer) {
    WbAudioMaster* master = AudioMaster();
    if (!master || !name || !buffer || size <= 0)
        return 0;
    // The name's own extension is its default: a name without one stays as
    // it is.
    CopyToWideBuffer(dataFiles_.Resolve(*master, name, std::u16string_view()), buffer, ClampSize(size));
    return 0;
}

std::intptr_t ug_plugin::SendToGui(std::intptr_t count, std::intptr_t value, const void* bytes) {
    // A refused message is dropped and the plug-in is not told, as the answer is 0 either way.
    SendSdkMessageToGui(*this, static_cast<std::int32_t>(value), count, bytes);
    return 0;
}

std::intptr_t ug_plugin::PostEventToSelf(const Sdk2EventToPost* posted) {
    WbAudioMaster* master = AudioMaster();
    if (!master || !posted)
        return 0;
    // Events that carry addresses, and pin events the engine would apply to a
    // plug that is not there or read past their inline bytes, are refused.
    switch (posted->type) {
    case UET_SUSPEND:
    case UET_CALL_FUNCTION:
    case UET_DEACTIVATE_VOICE: return 0;
    case UET_EVENT_SETPIN:
    case UET_EVENT_STREAMING_START:
    case UET_EVENT_STREAMING_STOP:
        if (!IsPlugIndex(posted->parm1))
            return 0;
        [[fallthrough]];
    case UET_EVENT_MIDI:
        // For these events parm2 is the number of inline bytes: 4 is accepted and 5 refused.
        if (posted->parm2 < 0 || posted->parm2 > 4)
            return 0;
        break;
    default: break;
    }
    // The plug-in supplies a 32-bit time, which is widened with clock_ as the reference.
    AddEvent(master->MakeEvent(WidenTime(static_cast<uint32_t>(posted->time), clock_), posted->type, posted->parm1,
                               posted->parm2, posted->data));
    return 0;
}

std::intptr_t ug_plugin::SharedTable(const char* name, float key, std::intptr_t count, float** data) {
    if (!name)
        return 0;
    // A refusal and a table that is already filled both come back as 0, and after a refusal the
    // data pointer is unchanged; a plug-in can tell them apart by setting it to null beforehand.
    // The key loses its fraction, so 2 and 2.9 name the same table.
    return ShareLookupTable(*this, CString::FromUtf8(name), static_cast<std::int32_t>(key), count, data) == 1 ? 1 : 0;
}

// ---- ug_plugin2 ---------------------------------------------------------------------

void ug_plugin2::AttachRecord(Sdk2DspRecord* record) {
    // hostObject is not written here: makeModule received the host pointer, and the callback
    // expects the library to have put it into the record. process_ is not set either, because this
    // class has its own RunSubBlock.
    record_ = record;
    object_ = record->object;
    dispatcher_ = record->dispatcher;
    subProcess_ = record->subProcess;
    onEvent_ = record->onEvent;
}

ug_base* ug_plugin2::Clone() {
    ug_base* made = ug_plugin::Clone();
    // The clone has a plug-in instance of its own but runs the functions the original uses now,
    // which may have changed since its record was attached. A host without a plug-in is no
    // ug_plugin2 and stays as it is.
    if (auto* clone = dynamic_cast<ug_plugin2*>(made)) {
        clone->subProcess_ = subProcess_;
        clone->onEvent_ = onEvent_;
    }
    return made;
}

std::intptr_t ug_plugin2::HostCallback(std::int32_t opcode, std::intptr_t index, std::intptr_t value, void* ptr,
                                       float opt) {
    if (opcode == SDK2_HOST_RELOAD_SUB_PROCESS) {
        // The plug-in first changes the pointer in its record and then makes this request; a null
        // pointer keeps the old function. RunSubBlock reads subProcess_ for each piece, so a
        // change made during a sub-block takes effect with the next piece.
        if (record_ && static_cast<Sdk2DspRecord*>(record_)->subProcess)
            subProcess_ = static_cast<Sdk2DspRecord*>(record_)->subProcess;
        return 0;
    }
    return ug_plugin::HostCallback(opcode, index, value, ptr, opt);
}

// Stores the values of the pin events that are due before any of them is handed out. When two pins
// change at the same time, the plug-in thus finds both new values when it hears of the first. The
// events stay queued; RunSubBlock takes them off afterwards.
void ug_plugin2::ApplyDuePinValues() {
    for (WirebloomEvent* e = events_.Head(); e && static_cast<int32_t>(e->timeStamp - clock_) <= 0;
         e = EventList::Next(e)) {
        if (e->eventType != UET_EVENT_SETPIN || !IsPlugIndex(e->parm1))
            continue;
        ApplyPinValueEvent(e);
        RefreshTextCopy(GetPlug(e->parm1));
    }
}

// Expects the pin value to be stored already, as ApplyDuePinValues does, and adds the notice to
// the plug-in. The translated event lives on the stack, so the plug-in must not keep its address.
// Function calls end with the host.
void ug_plugin2::HandleEvent(WirebloomEvent* event) {
    HandleEngineEvent(event);
    if (event->eventType == UET_CALL_FUNCTION)
        return;
    Sdk2Event translated = TranslateEvent(event, true);
    if (onEvent_)
        onEvent_(object_, &translated);
}

// The plug-in is another library's code behind a binary interface: what it
// throws ends this sub-block of this module (the engine runs on), as the
// process function must not throw.
void ug_plugin2::RunSubBlock(int offset, int count) noexcept try {
    // Cuts the sub-block at event times so that changes fall on the exact sample. With offset 0,
    // count 64 and one event 20 samples in, it processes 20 samples at position 0, delivers the
    // event, then processes 44 at position 20. With count 0 nothing runs and due events stay
    // queued.
    const timestamp_t end = clock_ + static_cast<uint32_t>(count);
    int position = offset;
    int remaining = count;
    while (remaining > 0) {
        WirebloomEvent* head = events_.Head();
        int n = remaining;
        // An event that is already late would give a negative length; 0 makes it be delivered at
        // once, without processing.
        if (head && static_cast<int32_t>(head->timeStamp - end) < 0)
            n = std::max(0, static_cast<int>(head->timeStamp - clock_));
        if (n > 0) {
            if (subProcess_)
                subProcess_(object_, position, n);
            // The clock moves on before the events are delivered, so requests the plug-in makes
            // while handling them are judged by the time reached, not by the start of the piece.
            clock_ += static_cast<uint32_t>(n);
            remaining -= n;
            // This ends a sub-block with no further event before its end; one exactly at the end
            // is left for the next.
            if (remaining == 0)
                break;
            position += n;
        }
        ApplyDuePinValues();
        while (events_.Head() && static_cast<int32_t>(events_.Head()->timeStamp - clock_) <= 0) {
            WirebloomEvent* e = events_.PopHead();
            HandleEvent(e);
            DeleteEvent(e);
        }
    }
    clock_ = end;
} catch (...) {
}
