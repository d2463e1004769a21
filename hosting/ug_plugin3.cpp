/*
 * Hosts one plug-in instance inside the engine, passing work both ways across the gmpi interface.
 * On the way in, Open gives the plug-in its audio buffers and opens it, then RunSubBlock turns the
 * engine events that are due into a linked list and calls process, and messages from the GUI half
 * go to the module and its clones. On the way out, the IMpHost methods turn the plug-in's calls
 * into pin data, stream states, sleep requests and answers about the host. Both directions share
 * clock_, the start of the current sub-block, as the zero point of event times. A host may have no
 * plug-in, so calls into it are guarded.
 */
#include "hosting/ug_plugin3.h"

#include <algorithm>

#include "catalogue/interface_object.h"
#include "types/conversions.h"
#include "engine/my_msg_que_stream.h"
#include "engine/wb_audio_master.h"
#include "hosting/module_info3.h"
#include "hosting/plugin_host_services.h"
#include "platform/win/message_box.h"

ug_plugin3::~ug_plugin3() {
    if (plugin_)
        plugin_->release();
}

// The result has neither type nor plug-in, which is why the other methods test type_ and plugin_
// before using them.
ug_base* ug_plugin3::Create() { return new ug_plugin3; }

ug_base* ug_plugin3::Clone() {
    ug_base* made = type_ ? type_->CreateDspInstance() : nullptr;
    // The engine needs a clone for every voice: when the library refuses
    // another instance (the type has said why), the voice gets a host
    // without plug-in, which stays silent.
    if (!made)
        made = Create();
    // Runs for the fallback host too, so a voice without a plug-in is still set up as a clone of
    // this module.
    InitClone(made);
    return made;
}

void ug_plugin3::ListPins(PlugDescriptionList& list) {
    // A clone copies every plug of its voice-0 module instead, in that
    // module's order (which the document decided).
    if (!type_ || GetOriginal() != this)
        return;
    // The list receives copies and takes over their ownership through release(), so the type's own
    // pin descriptions stay untouched.
    for (const auto& [index, pin] : type_->DspPins())
        list.push_back(pin->Copy().release());
}

// Returns 0 only when the type lists the pin with both this datatype and this direction. A missing
// type or an unknown pin counts as a mismatch and is reported like one.
int32_t ug_plugin3::CheckPin(int32_t pinIndex, int32_t direction, int32_t datatype) {
    const InterfaceObject* pin = type_ ? type_->FindDspPlug(pinIndex) : nullptr;
    if (pin && pin->Datatype() == datatype && pin->GetDirection() == direction)
        return 0;
    return ReportPinMismatch(type_, pinIndex);
}

// The plug-in is given pointers already advanced by offset, so it indexes samples from 0 in each
// call. The offset is remembered even without a plug-in, and RunSubBlock compares against it to
// skip handing over the same pointers again.
void ug_plugin3::HandOverBuffers(int offset) {
    bufferOffset_ = offset;
    if (!plugin_)
        return;
    for (UPlug* plug : plugs) {
        if (plug->datatype != DT_AUDIO)
            continue;
        float* samples = plug->GetSamplePtr();
        plugin_->setBuffer(plug->pinId, samples ? samples + offset : nullptr);
    }
}

int ug_plugin3::Open() {
    // Room for the events of a call, so that steady processing allocates nothing.
    pending_.reserve(kInitialEventCapacity);
    handOver_.resize(kInitialEventCapacity);
    ug_base::Open();
    // Comes before the plug-in's open(), which may already call back into resolveFilename. The
    // buffers are handed over before open() as well.
    dataFiles_.Prepare(*AudioMaster());
    HandOverBuffers(0);
    return plugin_ ? plugin_->open() : 0;
}

// The plug-in is another library's code behind a binary interface: what it
// throws ends this sub-block of this module (the engine runs on), as the
// process function must not throw.
void ug_plugin3::RunSubBlock(int offset, int count) noexcept try {
    const timestamp_t end = clock_ + static_cast<uint32_t>(count);
    pending_.clear();
    while (WirebloomEvent* head = events_.Head()) {
        // The signed difference keeps the comparison right when the clock wraps around. With
        // clock_ 1000 and count 64, end is 1064: an event at 1063 is taken, one at 1064 stays
        // queued for the next sub-block.
        if (static_cast<int32_t>(head->timeStamp - end) >= 0)
            break;
        events_.PopHead();
        // These events act on the engine's side first and are still passed on to the plug-in
        // below, as the switch filters nothing out.
        switch (head->eventType) {
        case UET_SUSPEND:
        case UET_UI_NOTIFY:
        case UET_DEACTIVATE_VOICE: ug_base::HandleEvent(head); break;
        default: break;
        }
        pending_.push_back(head);
    }
    // Must happen before the loop that fills the array: next points at neighbouring elements, and
    // a later resize could move them. The array never shrinks.
    if (handOver_.size() < pending_.size())
        handOver_.resize(std::max(pending_.size(), kInitialEventCapacity));
    for (size_t i = 0; i < pending_.size(); ++i) {
        const WirebloomEvent* e = pending_[i];
        gmpi::MpEvent& out = handOver_[i];
        // Times become relative to the sub-block: an event at 1010 with clock_ 1000 arrives as 10.
        out.timeDelta = static_cast<int32_t>(e->timeStamp - clock_);
        out.eventType = e->eventType;
        out.parm1 = e->parm1;
        out.parm2 = e->parm2;
        out.parm3 = e->InlineInt();
        out.parm4 = 0;
        // A payload of up to 4 bytes travels in parm3 and extraData is null. With parm2 at 8, the
        // plug-in gets the event's own pointer, so the event must outlive the process call.
        out.extraData = e->parm2 > 4 ? e->extraData : nullptr;
        out.next = i + 1 < pending_.size() ? &handOver_[i + 1] : nullptr;
    }
    if (offset != bufferOffset_)
        HandOverBuffers(offset);
    if (plugin_)
        plugin_->process(count, pending_.empty() ? nullptr : handOver_.data());
    // Advanced only after process, because setPin and setPinStreaming add clock_ to the times the
    // plug-in passes during that call.
    clock_ = end;
    // The events were taken off the queue above and belong to this method, so they are freed here,
    // once the plug-in no longer reads their extraData.
    for (WirebloomEvent* e : pending_)
        DeleteEvent(e);
    pending_.clear();
} catch (...) {
}

void ug_plugin3::OnDspMessage(int32_t msgId, my_input_stream& stream) {
    ug_base::OnDspMessage(msgId, stream);
    if (msgId != FourCharCode("sdk"))
        return;
    int32_t id = 0;
    int32_t size = 0;
    stream >> id >> size;
    // The size field comes from the sender: it must fit the bytes received.
    if (size < 0 || size > kMaxSdkMessage || size > stream.Remaining())
        return;
    // Grows only, so a message no larger than an earlier one needs no allocation.
    if (messageBuffer_.size() < static_cast<size_t>(size))
        messageBuffer_.resize(static_cast<size_t>(size));
    if (size > 0)
        stream.Read(messageBuffer_.data(), size);
    // One message reaches this module and every clone after it, all reading the same buffer. The
    // cast relies on Clone making only hosts of this class.
    for (ug_base* module = this; module; module = module->NextClone())
        static_cast<ug_plugin3*>(module)->DeliverGuiMessage(id, size, messageBuffer_.data());
}

void ug_plugin3::DeliverGuiMessage(int32_t id, int32_t size, const void* data) {
    // An idle module is woken before delivery so that it runs again and can act on the message. A
    // suspended one is left as it is but still receives the message.
    if (IsIdle() && (GetFlags() & UGF_SUSPENDED) == 0)
        Wake();
    if (plugin_)
        plugin_->receiveMessageFromGui(id, size, data);
}

// ---- gmpi::IMpHost ------------------------------------------------------------------

int32_t ug_plugin3::queryInterface(const gmpi::MpGuid& iid, void** returnInterface) {
    if (!returnInterface)
        return gmpi::MP_NOSUPPORTINTERFACE;
    // Both identifiers yield the same IMpHost pointer. For any other one the caller's pointer is
    // set to null, so no stale value remains.
    if (iid == gmpi::MP_IID_UNKNOWN || iid == gmpi::MP_IID_HOST) {
        *returnInterface = static_cast<gmpi::IMpHost*>(this);
        return gmpi::MP_OK;
    }
    *returnInterface = nullptr;
    return gmpi::MP_NOSUPPORTINTERFACE;
}

// The timestamp counts from the start of the current sub-block: 5 with clock_ 1000 sends at 1005.
// Only plugs with direction 1 are accepted, and null data is allowed only with size 0.
int32_t ug_plugin3::setPin(int32_t timestamp, int32_t pinId, int32_t size, const void* data) {
    UPlug* plug = AudioMaster() ? FindPlugById(pinId) : nullptr;
    if (!plug || plug->direction != 1 || size < 0 || size > kMaxSdkMessage || (size > 0 && !data))
        return gmpi::MP_FAIL;
    SendPlugData(clock_ + static_cast<uint32_t>(timestamp), plug, size, data);
    return gmpi::MP_OK;
}

int32_t ug_plugin3::setPinStreaming(int32_t timestamp, int32_t pinId, int32_t streaming) {
    UPlug* plug = AudioMaster() ? FindPlugById(pinId) : nullptr;
    if (!plug || plug->direction != 1)
        return gmpi::MP_FAIL;
    // Any nonzero streaming value means ST_RUN; zero means ST_STATIC.
    plug->TransmitState(clock_ + static_cast<uint32_t>(timestamp), streaming != 0 ? ST_RUN : ST_STATIC);
    return gmpi::MP_OK;
}

// This is a request: SleepIfIdle decides whether the module sleeps, and the plug-in gets MP_OK
// either way.
int32_t ug_plugin3::sleep() {
    if (AudioMaster())
        SleepIfIdle();
    return gmpi::MP_OK;
}

int32_t ug_plugin3::sendMessageToGui(int32_t id, int32_t size, const void* messageData) {
    return SendSdkMessageToGui(*this, id, size, messageData) ? gmpi::MP_OK : gmpi::MP_FAIL;
}

int32_t ug_plugin3::getBlockSize(int32_t* returnBlockSize) {
    if (!returnBlockSize || !AudioMaster())
        return gmpi::MP_FAIL;
    *returnBlockSize = AudioMaster()->GetSubBlockSize();
    return gmpi::MP_OK;
}

int32_t ug_plugin3::getSampleRate(float* returnSampleRate) {
    if (!returnSampleRate || !AudioMaster())
        return gmpi::MP_FAIL;
    *returnSampleRate = GetSampleRate();
    return gmpi::MP_OK;
}

int32_t ug_plugin3::getHandle(int32_t* returnHandle) {
    if (!returnHandle)
        return gmpi::MP_FAIL;
    *returnHandle = GetHandle();
    return gmpi::MP_OK;
}

int32_t ug_plugin3::getHostId(int32_t maxChars, char16_t* returnString) {
    CopyTerminated(kGmpiHostId, returnString, maxChars);
    return gmpi::MP_OK;
}

int32_t ug_plugin3::getHostVersion(int32_t* returnValue) {
    if (!returnValue)
        return gmpi::MP_FAIL;
    *returnValue = kGmpiHostVersion;
    return gmpi::MP_OK;
}

int32_t ug_plugin3::getRegisteredName(int32_t maxChars, char16_t* returnString) {
    CopyTerminated(ProjectVendorText(AudioMaster()).View(), returnString, maxChars);
    return gmpi::MP_OK;
}

int32_t ug_plugin3::reserved1(int32_t* returnValue) {
    if (returnValue)
        *returnValue = 0;
    return gmpi::MP_OK;
}

int32_t ug_plugin3::isClonedPerVoice(int32_t* returnValue) {
    if (!returnValue)
        return gmpi::MP_FAIL;
    *returnValue = (GetFlags() & UGF_POLYPHONIC) != 0 ? 1 : 0;
    return gmpi::MP_OK;
}

int32_t ug_plugin3::reserved2(int32_t* returnValue) {
    if (returnValue)
        *returnValue = 0;
    return gmpi::MP_OK;
}

int32_t ug_plugin3::allocateSharedMemory(const char16_t* tableName, float** returnPointer, float key, int32_t size,
                                         int32_t* needsInitialise) {
    if (!tableName || !needsInitialise)
        return gmpi::MP_FAIL;
    // The key loses its fraction here, so 440.7 asks for the table of 440. A negative answer means
    // failure; any other is passed on as the needsInitialise flag.
    const int32_t answer = ShareLookupTable(*this, CString(tableName), static_cast<int32_t>(key), size, returnPointer);
    if (answer < 0)
        return gmpi::MP_FAIL;
    *needsInitialise = answer;
    return gmpi::MP_OK;
}

int32_t ug_plugin3::resolveFilename(const char16_t* shortFilename, int32_t maxChars, char16_t* returnFullFilename) {
    WbAudioMaster* master = AudioMaster();
    if (!master || !shortFilename || !returnFullFilename)
        return gmpi::MP_FAIL;
    // The name's own extension is its default: a name without one stays as
    // it is.
    CopyTerminated(dataFiles_.Resolve(*master, shortFilename, std::u16string_view()), returnFullFilename, maxChars);
    return gmpi::MP_OK;
}
