#include "engine/wb_audio_master.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "types/conversions.h"
#include "platform/classlib/cfile.h"
#include "engine/lanes.h"
#include "engine/my_msg_que_stream.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "platform/win/kernel.h"
#include "platform/threads/thread_role.h"

// ---- host automation records ----------------------------------------------------

void HostAutomationRecord::RequestApply(WbAudioMaster& master) {
    if (MarkQueued())
        master.QueueHostAutomation(this);
}

void que_automation_to_dsp::Commit() {
    lock_free_fifo::Commit();
    master_->SetPending();
}

// ---- construction ---------------------------------------------------------------

WbAudioMaster::WbAudioMaster(IDspApplication* application)
    : application_(application), guiToDsp_(kGuiToDspQueueSize), automationFifo_(this, 2048) {
    WB_GUI_THREAD();
    if (application_) {
        sampleRate_ = application_->GetSampleRate();
        host_ = application_->HostIdentity();
    }
    timeInfo_.tempo = 120.0;
    laneWidth_ = LaneWidthFromSetting(std::getenv("WB_LANES"));
    RegisterObject(this, kMasterHandle);
}

WbAudioMaster::~WbAudioMaster() {
    // The master's own events go back to its pool before the pool goes.
    master_ = this;
    ClearEvents();
    // A record still waiting would never queue itself again: release it.
    automationRing_.ReleaseAll();
}

EngineResource& WbAudioMaster::Resource(const void* kind, std::unique_ptr<EngineResource> (*make)()) {
    WB_NOT_AUDIO_THREAD();
    for (auto& [k, resource] : resources_)
        if (k == kind)
            return *resource;
    resources_.emplace_back(kind, make());
    return *resources_.back().second;
}

int WbAudioMaster::ChooseSubBlockSize(int n) {
    WB_GUI_THREAD();
    constexpr int kNominal = 96;
    if (n < 1)
        return 1;
    if (n < kNominal)
        return n;
    const int i = n / kNominal;
    int b = n;
    for (int k = i; k >= 1; --k) {
        if (n % k == 0) {
            b = n / k;
            break;
        }
    }
    int d = 192 - b;
    if (d < 30)
        d = 30;
    const int u = n / d;
    for (int j = i + 1; j < u; ++j) {
        if (n % j == 0) {
            b = n / j;
            break;
        }
    }
    return b;
}

int WbAudioMaster::AttachRootContainer(ug_container* root, timestamp_t startClock) {
    WB_GUI_THREAD();
    master_ = this;
    clock_ = startClock;
    gridCellStart_ = startClock;
    subBlockEnd_ = startClock;
    blockStart_ = blockEnd_ = startClock;
    halted_.store(false);
    pending_.store(false);
    activeHead_ = nullptr;
    ++listVersion_;
    lastInserted_ = nullptr;
    root_ = root;
    root->SetAudioMaster(this);
    root->Open();
    root->OnGraphOpened();
    pool_.ReserveForRunning();
    return 0;
}

void WbAudioMaster::SetRunning(bool running) {
    WB_GUI_THREAD();
    running_.store(running, std::memory_order_release);
    // Automation queued while the engine was not running is applied at the
    // next block start.
    if (running && automationRing_.HasWaiting())
        SetPending();
}

// ---- block loop -----------------------------------------------------------------

void WbAudioMaster::ProcessBlock(int n) {
    WB_AUDIO_THREAD();
    pace_.BlockStart(SteadyMicroseconds(), n, sampleRate_, hostBlockSize_, ThisThread(), host_);
    if (pending_.load(std::memory_order_acquire))
        ServicePending();
    blockStart_ = clock_;
    blockEnd_ = clock_ + static_cast<timestamp_t>(n > 0 ? n : 0);
    const auto s = static_cast<timestamp_t>(subBlockSize_);
    timestamp_t cellEnd = gridCellStart_ + s;
    while (n > 0) {
        timestamp_t m = cellEnd - clock_;
        if (m == 0) {
            gridCellStart_ = cellEnd;
            cellEnd += s;
            m = s;
        }
        if (m > static_cast<timestamp_t>(n))
            m = static_cast<timestamp_t>(n);
        subBlockEnd_ = clock_ + m;
        RunProcessors(static_cast<int>(m));
        clock_ += m;
        n -= static_cast<int>(m);
    }
}

timestamp_t WbAudioMaster::SubBlockEndAfter(timestamp_t time) const {
    if (time >= clock_ && time < subBlockEnd_)
        return subBlockEnd_;
    const auto s = static_cast<timestamp_t>(subBlockSize_);
    timestamp_t cellEnd = gridCellStart_ + s;
    if (time >= cellEnd)
        cellEnd += (time - cellEnd) / s * s + s;
    return cellEnd;
}

void WbAudioMaster::RunProcessors(int m) noexcept {
    const int offset = static_cast<int>(clock_ - gridCellStart_);
    for (EventProcessor* p = activeHead_; p;) {
        // Read after the run: a processor may leave the list while it runs.
        EventProcessor* self = p;
        if (laneWidth_ > 1) {
            if (EventProcessor* last = self->RunLanes(offset, m, laneWidth_)) {
                ++laneBatches_;
                p = last->next_;
                continue;
            }
        }
        self->RunSubBlock(offset, m);
        p = self->next_;
    }
}

void WbAudioMaster::AddProcessor(EventProcessor* p) {
    const int32_t v = p->sortOrder_;
    EventProcessor* prev = nullptr;
    EventProcessor* cur = activeHead_;
    // The list runs from the highest order to the lowest, so the place is
    // looked for from the processor inserted last: forward when its order is
    // not below the new one's, else back over the lower orders before it. A
    // voice's modules join one after another, in either order, without a
    // walk from the list's head for each.
    if (lastInserted_ && lastInserted_->sortOrder_ >= v) {
        prev = lastInserted_->prev_;
        cur = lastInserted_;
    } else if (lastInserted_) {
        cur = lastInserted_;
        while (cur->prev_ && cur->prev_->sortOrder_ < v)
            cur = cur->prev_;
        prev = cur->prev_;
    }
    while (cur && cur->sortOrder_ >= v) {
        prev = cur;
        cur = cur->next_;
    }
    if (EventProcessor* partner = LastOfLaneGroup(p, prev)) {
        prev = partner;
        cur = partner->next_;
    }
    ++listVersion_;
    p->prev_ = prev;
    p->next_ = cur;
    if (prev)
        prev->next_ = p;
    else
        activeHead_ = p;
    if (cur)
        cur->prev_ = p;
    lastInserted_ = p;

    const timestamp_t joining = (prev && prev->clock_ != subBlockEnd_) ? clock_ : subBlockEnd_;
    p->SetClock(joining);
}

// Clones of one module that join voice by voice would alternate with the
// other modules of their order (filter, envelope, filter, envelope, ...) and
// could never share lanes. So a processor joins right after the last one of
// its lane group in the run of its sort order, when every processor it
// passes over has a group too, which says that their relative order is free
// (ug_base::LaneGroup); else at the end of the run. `last` is the end of the
// run (or what precedes it); null: no such place.
EventProcessor* WbAudioMaster::LastOfLaneGroup(const EventProcessor* p, EventProcessor* last) {
    const void* group = p->LaneGroup();
    if (group == nullptr)
        return nullptr;
    for (EventProcessor* q = last; q && q->sortOrder_ == p->sortOrder_; q = q->prev_) {
        const void* other = q->LaneGroup();
        if (other == group)
            return q == last ? nullptr : q;
        if (other == nullptr)
            return nullptr;
    }
    return nullptr;
}

void WbAudioMaster::RemoveProcessor(EventProcessor* p) {
    lastInserted_ = nullptr;
    if (p->prev_ == nullptr && activeHead_ != p)
        return; // not in the list
    ++listVersion_;
    if (p->prev_)
        p->prev_->next_ = p->next_;
    else
        activeHead_ = p->next_;
    if (p->next_)
        p->next_->prev_ = p->prev_;
    // The next link stays, so a walk that is at p goes on with its successor.
    p->prev_ = nullptr;
}

// ---- queues ---------------------------------------------------------------------

void WbAudioMaster::ServiceQueues() {
    WB_AUDIO_THREAD();
    if (application_)
        application_->GetDspToGuiQueue().PumpQueueClients();
}

bool WbAudioMaster::OnQueueMessage(int32_t handle, int32_t messageId, my_input_stream& stream) {
    WB_AUDIO_THREAD();
    dsp_msg_target* target = FindObjectByHandle(handle);
    if (target == nullptr)
        return false;
    target->OnUiMsg(messageId, stream);
    return true;
}

// ---- host automation ------------------------------------------------------------

void WbAudioMaster::QueueHostAutomation(HostAutomationRecord* record) {
    automationRing_.Queue(record);
    SetPending();
}

void WbAudioMaster::SetPending() {
    // Set whether or not the engine runs: a record queued before the engine
    // runs is applied at its first block.
    automationPending_.store(true);
    pending_.store(true, std::memory_order_release);
}

void WbAudioMaster::RequestQueueService() {
    WB_GUI_THREAD();
    // The GUI side is the only writer of the mark.
    const int64_t written = guiToDsp_.WrittenCount();
    if (written == guiToDspReleased_.load(std::memory_order_relaxed))
        return;
    // Release: the block that reads the mark sees the bytes before it.
    guiToDspReleased_.store(written, std::memory_order_release);
    queueServicePending_.store(true);
    pending_.store(true, std::memory_order_release);
}

void WbAudioMaster::ServicePending() {
    WB_AUDIO_THREAD();
    pending_.store(false);
    // The mark is read after the flag: a release stored after this read
    // raises the flag again for the next block start.
    if (queueServicePending_.exchange(false))
        guiToDsp_.DispatchQueueMessages(*this, guiToDspReleased_.load(std::memory_order_acquire));
    if (automationPending_.exchange(false))
        DrainHostAutomation();
}

void WbAudioMaster::DrainHostAutomation() {
    WB_AUDIO_THREAD();
    automationRing_.Drain([this](HostAutomationRecord* r) {
        // Cleared before the value is read: a value stored from now on
        // queues the record again.
        r->ClearQueued();
        r->ApplyQueued(*this);
    });
}

void WbAudioMaster::Halt() {
    halted_.store(true);
    pending_.store(true);
}

// ---- handles --------------------------------------------------------------------

void WbAudioMaster::RegisterObject(dsp_msg_target* object, int32_t handle) {
    WB_GUI_THREAD();
    handles_.emplace(handle, object);
    object->SetHandle(handle);
}

void WbAudioMaster::RegisterWithNewHandle(dsp_msg_target* object) {
    WB_GUI_THREAD();
    RegisterObject(object, nextInternalHandle_--);
}

dsp_msg_target* WbAudioMaster::FindObjectByHandle(int32_t handle) const {
    auto it = handles_.find(handle);
    return it == handles_.end() ? nullptr : it->second;
}

// ---- messages -------------------------------------------------------------------

void WbAudioMaster::SendNotify(ug_base* module, int32_t code, int32_t value) {
    WB_GUI_THREAD();
    my_msg_que_output_stream s(guiToDsp_, module->GetHandle(), FourCharCode("noti"));
    const int64_t moduleRef = reinterpret_cast<intptr_t>(module);
    const int32_t length = 4 + 4 + 8 + 4 + 4;
    s << length << static_cast<int32_t>(GetTickCount()) << int32_t{0} << moduleRef << code << value;
    s.Send();
}

void WbAudioMaster::SendPlugValueText(UPlug* plug, const CString& text) {
    WB_GUI_THREAD();
    std::vector<uint8_t> bytes;
    const int32_t count = UPlug::EncodeValueText(plug->GetDatatype(), text, bytes);
    my_msg_que_output_stream s(guiToDsp_, plug->GetOwner()->GetHandle(), FourCharCode("pval"));
    const int64_t moduleRef = reinterpret_cast<intptr_t>(plug->GetOwner());
    const int32_t length = 8 + 4 + 4 + (count > 0 ? count : 0);
    s << length << moduleRef << plug->GetIndex() << count;
    if (count > 0)
        s.Write(bytes.data(), count);
    s.Send();
}

void WbAudioMaster::DeliverNotify(my_input_stream& stream) {
    WB_AUDIO_THREAD();
    int32_t time = 0, reserved = 0, code = 0, value = 0;
    int64_t moduleRef = 0;
    stream >> time >> reserved >> moduleRef >> code >> value;
    // The module's own address, put in the message by SendNotify in this process.
    auto* module = reinterpret_cast<ug_base*>(static_cast<intptr_t>(moduleRef)); // NOLINT(performance-no-int-to-ptr)
    if (module == nullptr)
        return;
    if (!IsRunning())
        module->OnUiNotify(code, value);
    else
        module->AddEvent(MakeEvent(subBlockEnd_, UET_UI_NOTIFY, code, value));
}

void WbAudioMaster::SendMessageBox(const CString& text, int32_t boxFlags) {
    SendMessageBox(text.View(), {}, {}, boxFlags);
}

void WbAudioMaster::SendMessageBox(std::u16string_view name, std::u16string_view separator,
                                   std::initializer_list<std::u16string_view> pieces, int32_t boxFlags) {
    if (application_ == nullptr)
        return;
    size_t units = name.size() + separator.size();
    for (const std::u16string_view piece : pieces)
        units += piece.size();
    my_msg_que_output_stream s(application_->GetDspToGuiQueue(), kMasterHandle, FourCharCode("mbox"));
    const auto length = static_cast<int32_t>(2 * units + 8);
    s << length;
    s << static_cast<int32_t>(units); // one string (as WriteString writes it), in pieces
    auto write = [&s](std::u16string_view piece) {
        if (!piece.empty())
            s.Write(piece.data(), static_cast<int32_t>(2 * piece.size()));
    };
    write(name);
    write(separator);
    for (const std::u16string_view piece : pieces)
        write(piece);
    s << boxFlags;
    s.Send();
}

// ---- services -------------------------------------------------------------------

VstTimeInfo* WbAudioMaster::SubBlockTimeInfo(int32_t filter) {
    WB_AUDIO_THREAD();
    if (application_ == nullptr)
        return nullptr;
    const VstTimeInfo* host = application_->GetTimeInfo(filter | kVstPpqPosValid | kVstBarsValid);
    if (host == nullptr)
        return nullptr;
    VstTimeInfo* info = &timeInfo_;
    *info = *host;
    // The grid cell may have begun in the previous host block: a signed
    // difference, so positions move back rather than by 2^32 samples.
    const double offset = static_cast<double>(static_cast<int32_t>(gridCellStart_ - blockStart_));
    const double clocksPerSample = info->tempo * 24.0 / (static_cast<double>(sampleRate_) * 60.0);
    const double clockPosition = info->ppqPos * 24.0 + offset * clocksPerSample;
    info->samplePos += offset;
    // A tempo of 0 (or one that is not a positive number) is no tempo: the
    // position does not move, and there is no next MIDI clock to count to.
    const bool hasTempo = clocksPerSample > 0.0 && std::isfinite(clocksPerSample);
    if (!hasTempo)
        info->flags &= ~kVstTempoValid;
    if (filter & kVstPpqPosValid) {
        if ((info->flags & kVstTransportPlaying) && hasTempo) {
            info->ppqPos = clockPosition / 24.0;
            if (filter & kVstBarsValid)
                info->barStartPos = std::floor(info->ppqPos);
            // Kept within int32 for a tempo so slow that a clock is more than
            // 2^31 samples long.
            const double toNextClock = (std::floor(clockPosition) - clockPosition) / clocksPerSample;
            info->samplesToNextClock = static_cast<int32_t>(std::max(toNextClock, double{INT32_MIN}));
        } else if (info->flags & kVstTransportPlaying) {
            info->samplesToNextClock = 0;
        }
        info->flags |= kVstPpqPosValid;
    }
    return info;
}

intptr_t WbAudioMaster::CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    return application_ ? application_->CallHost(opcode, index, value, ptr, opt) : 0;
}

WirebloomEvent* WbAudioMaster::MakeEvent(timestamp_t time, int32_t type, int32_t parm1, int32_t parm2, int32_t parm3) {
    WirebloomEvent* e = pool_.AllocateEvent();
    e->timeStamp = time;
    e->eventType = type;
    e->parm1 = parm1;
    e->parm2 = parm2;
    e->parm3 = parm3;
    return e;
}
