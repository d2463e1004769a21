#include "engine/ug_base.h"

#include <cxxabi.h>

#include <typeinfo>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "catalogue/interface_object.h"
#include "types/conversions.h"
#include "types/mp_blob.h"
#include "engine/document_twin.h"
#include "engine/graph_builder.h"
#include "engine/lanes.h"
#include "engine/midi_output.h"
#include "engine/my_msg_que_stream.h"
#include "engine/ulookup.h"
#include "engine/ug_container.h"
#include "engine/wb_audio_master.h"
#include "platform/threads/thread_role.h"

namespace {

std::vector<bool (*)(const ug_base&)>& LaneClassTests() {
    static std::vector<bool (*)(const ug_base&)> tests;
    return tests;
}

} // namespace

bool LaneCapableClasses::Add(Test isA) {
    LaneClassTests().push_back(isA);
    return true;
}

bool LaneCapableClasses::Offers(const ug_base& module) {
    for (const Test isA : LaneClassTests())
        if (isA(module))
            return true;
    return false;
}

ug_base::ug_base() : clonedFrom(this) { laneKey_ = this; }

ug_base::~ug_base() {
    laneRunChecked_ = nullptr; // the events that remain are deleted after laneRuns_ has gone
    for (auto it = plugs.rbegin(); it != plugs.rend(); ++it) {
        UPlug* p = *it;
        while (!p->connectors.empty())
            delete p->connectors.back();
    }
    for (UPlug* p : plugs)
        delete p;
    plugs.clear();
}

// ---- messages -------------------------------------------------------------------

void ug_base::OnUiMsg(int32_t msgId, my_input_stream& stream) {
    if (idle_ && (flags_ & UGF_SUSPENDED) == 0)
        Wake();
    OnDspMessage(msgId, stream);
}

void ug_base::OnDspMessage(int32_t msgId, my_input_stream& stream) {
    WB_AUDIO_THREAD();
    if (msgId == FourCharCode("noti"))
        master_->DeliverNotify(stream);
    else if (msgId == FourCharCode("pval"))
        ApplyPlugValueMessage(stream);
}

// "pval" payload: the module instance (8 bytes: clones share the
// handle of their voice-0 module), int32 plug index, int32 byte count (-1: no
// value), the value's raw bytes.
void ug_base::ApplyPlugValueMessage(my_input_stream& stream) {
    int64_t moduleRef = 0;
    int32_t plugIndex = 0;
    int32_t count = 0;
    stream >> moduleRef >> plugIndex >> count;
    // The module's own address, put in the message by the GUI side of this process.
    auto* module = reinterpret_cast<ug_base*>(static_cast<intptr_t>(moduleRef)); // NOLINT(performance-no-int-to-ptr)
    if (module == nullptr || plugIndex < 0 || plugIndex >= module->GetPlugCount())
        return;
    UPlug* plug = module->GetPlug(plugIndex);
    if (count >= 0) {
        std::unique_ptr<uint8_t[]> large; // values beyond the master's room
        uint8_t* bytes = master_->ValueRoom();
        if (count > WbAudioMaster::kValueRoom) {
            large = std::make_unique<uint8_t[]>(static_cast<size_t>(count));
            bytes = large.get();
        }
        stream.Read(bytes, count);
        plug->ApplyRawValue(bytes, count);
    }
    plug->SetFlag(UPF_CHANGED);
    if (master_->IsRunning())
        module->AddEvent(master_->MakeEvent(master_->SubBlockEnd(), UET_UI_NOTIFY, 1, 0));
    else
        module->OnUiNotify(1, 0);
}

void ug_base::PostUiNotify(int32_t code, int32_t value) {
    WB_GUI_THREAD();
    if (master_)
        master_->SendNotify(this, code, value);
}

void ug_base::OnUiNotify(int32_t code, int32_t /*value*/) {
    WB_AUDIO_THREAD();
    if (code == 1)
        TransmitChangedOutputs();
}

void ug_base::RequestGuiRefresh() {
    // While the mark is set the document module has a refresh waiting.
    if (refreshMark_ == nullptr || refreshMark_->exchange(true))
        return;
    my_msg_que_output_stream s(master_->GetApplication()->GetDspToGuiQueue(), GetHandle(), FourCharCode("refr"));
    s << int32_t{0};
    s.Send();
}

bool ug_base::GuiRefreshPending() const {
    WB_AUDIO_THREAD();
    return refreshMark_ != nullptr && refreshMark_->load();
}

void ug_base::SetDocumentModule(DocumentTwin* doc) {
    WB_GUI_THREAD();
    documentModule = doc;
    refreshMark_ = doc ? &doc->RefreshMark() : nullptr;
    documentObject_ = doc ? doc->GetArchiveObject() : nullptr;
    moduleName_ = doc ? doc->GetModuleTitle() : CString();
}

void ug_base::ShowMessage(const CString& text, int32_t boxFlags) { ShowMessage({text.View()}, boxFlags); }

void ug_base::ShowMessage(std::initializer_list<std::u16string_view> pieces, int32_t boxFlags) {
    // The name as Open kept it (GetModuleName), or, before Open, made here.
    const CString made = moduleName_.IsEmpty() ? GetModuleName() : CString();
    master_->SendMessageBox(moduleName_.IsEmpty() ? made.View() : moduleName_.View(), u" : ", pieces, boxFlags);
}

CString ug_base::GetModuleName() const {
    if (documentModule)
        return moduleName_;
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : mangled;
    std::free(demangled);
    if (name.rfind("class ", 0) == 0)
        name.erase(0, 6);
    return CString::FromUtf8(name);
}

void ug_base::GetSharedLookupTable(const CString& name, ULookup** table, int32_t key) {
    master_->GetApplication()->GetLookupTables().FindOrCreateLookupTable(name, reinterpret_cast<LookupTable**>(table),
                                                                         key, false);
}

void ug_base::GetSharedIntegerLookupTable(const CString& name, ULookup_Integer** table, int32_t key) {
    master_->GetApplication()->GetLookupTables().FindOrCreateLookupTable(name, reinterpret_cast<LookupTable**>(table),
                                                                         key, true);
}

float* ug_base::GetSincInterpolationTable() {
    return SharedSincInterpolationTable(master_->GetApplication()->GetLookupTables());
}

dsp_patch_manager* ug_base::GetDspPatchManager() { return container ? container->GetDspPatchManager() : nullptr; }

// ---- plugs ----------------------------------------------------------------------

UPlug* ug_base::FindPlugById(int32_t pinId) const {
    for (auto it = plugs.rbegin(); it != plugs.rend(); ++it) {
        if ((*it)->pinId == pinId)
            return *it;
    }
    return nullptr;
}

UPlug* ug_base::FindPlugByName(const CString& name) {
    PlugDescriptionList list;
    ListPins(list);
    // Plugs are made in list order for the pins that have one (GUI pins and
    // document-made pins have none), so the plug's place counts only those.
    UPlug* found = nullptr;
    size_t place = 0;
    for (const InterfaceObject* d : list) {
        const bool hasPlug = MakesDspPlug(*d);
        if (d->NameRef().Compare(name.View()) == 0) {
            if (hasPlug && place < plugs.size())
                found = plugs[place];
            break;
        }
        if (hasPlug)
            ++place;
    }
    DeletePlugDescriptionList(list);
    return found;
}

void ug_base::AddPlug(UPlug* plug) {
    plug->owner = this;
    plug->index = static_cast<int32_t>(plugs.size());
    if (plug->pinId == -1)
        plug->pinId = plug->index;
    plugs.push_back(plug);
}

void ug_base::AllocatePlugStorage() {
    for (auto it = plugs.rbegin(); it != plugs.rend(); ++it)
        (*it)->AllocateStorage();
}

void ug_base::OnPlugsCreated() {
    WB_GUI_THREAD();
    for (auto it = plugs.rbegin(); it != plugs.rend(); ++it) {
        if ((*it)->datatype == DT_AUDIO)
            (*it)->AllocateStorage();
    }
}

ug_base* ug_base::FirstDownstreamModule() const {
    for (auto it = plugs.rbegin(); it != plugs.rend(); ++it) {
        if ((*it)->direction == 1 && !(*it)->connectors.empty())
            return (*it)->connectors.front()->to->owner;
    }
    return nullptr;
}

bool ug_base::MakesDspPlug(const InterfaceObject& d) {
    const int32_t f = d.Flags();
    if ((f & IO_GUI_PIN) && !(f & IO_PATCH_PARAMETER))
        return false; // a GUI pin without a parameter has no DSP plug
    // Container IO and auto-duplicating pins get their plugs from the document.
    return (f & (IO_CONTAINER_IO | IO_AUTO_DUPLICATE)) == 0;
}

void ug_base::CreatePlugsFromPinList() {
    PlugDescriptionList list;
    ListPins(list);
    for (InterfaceObject* d : list) {
        if (MakesDspPlug(*d))
            AddPlug(new UPlug(this, d));
    }
    DeletePlugDescriptionList(list);
}

void ug_base::CopyPlugsFrom(const ug_base* source) {
    CreatePlugsFromPinList();
    for (size_t i = plugs.size(); i < source->plugs.size(); ++i)
        AddPlug(new UPlug(this, source->plugs[i]));
}

void ug_base::ConnectPlugs(UPlug* from, UPlug* to) { ConnectPlugsSumming(from, to); }

void ug_base::ConnectPlugsDirect(UPlug* from, UPlug* to) {
    new connector(from, to);
    if (from->datatype == DT_MIDI) {
        // The module's MIDI output member learns its plug when it is wired
        // (a plug's own MIDI cell is only its send state).
        if (from->valuePtr && !from->HasFlag(UPF_OWNS_STORAGE))
            static_cast<midi_output*>(from->valuePtr)->SetPlug(from);
        return;
    }
    if (!from->valuePtr || !to->valuePtr)
        return;
    switch (to->datatype) {
    case DT_ENUM: *static_cast<int16_t*>(to->valuePtr) = *static_cast<int16_t*>(from->valuePtr); break;
    case DT_TEXT: *static_cast<CString*>(to->valuePtr) = *static_cast<CString*>(from->valuePtr); break;
    case DT_DOUBLE: *static_cast<double*>(to->valuePtr) = *static_cast<double*>(from->valuePtr); break;
    case DT_BOOL: *static_cast<bool*>(to->valuePtr) = *static_cast<bool*>(from->valuePtr); break;
    case DT_AUDIO:
        if (to->direction == 0 && from->direction == 1 && !to->HasFlag(UPF_OWNS_STORAGE)) {
            // The input reads the source's buffer in place.
            if (to->valuePtr == &to->cellBlock)
                to->cellBlock = from->GetSampleBlock();
        }
        break;
    case DT_FLOAT: *static_cast<float*>(to->valuePtr) = *static_cast<float*>(from->valuePtr); break;
    case DT_INT: *static_cast<int32_t*>(to->valuePtr) = *static_cast<int32_t*>(from->valuePtr); break;
    default: break;
    }
}

CObject* ug_base::GetDocumentObject() const { return documentObject_; }

void ug_base::ApplyDocumentPlugDefaults() {
    WB_GUI_THREAD();
    if (documentModule == nullptr)
        return;
    int index = 0;
    for (const DocumentPlugFacts& plug : documentModule->GetPlugFacts()) {
        // Document plugs without a DSP twin.
        if (plug.spareDuplicate || plug.guiOnly)
            continue;
        if (index >= GetPlugCount())
            break;
        if (plug.usesStoredValue) {
            if (plug.hostConnect)
                documentModule->ConnectHostControl(plug.hostConnectName, GetPlug(index));
            else
                GetPlug(index)->SetValueText(plug.valueText);
        }
        ++index;
    }
}

// ---- clones ---------------------------------------------------------------------

ug_base* ug_base::Clone() {
    WB_GUI_THREAD();
    ug_base* clone = Create();
    InitClone(clone);
    return clone;
}

void ug_base::InitClone(ug_base* clone) {
    ug_base* last = this;
    while (last->nextClone)
        last = last->nextClone;
    last->nextClone = clone;
    clone->clonedFrom = this;
    clone->laneKey_ = this;
    if (!laneRuns_) {
        laneRuns_ = std::make_shared<LaneRunCache>();
        laneRunChecked_ = &laneRuns_->checked;
    }
    clone->laneRuns_ = laneRuns_;
    clone->laneRunChecked_ = laneRunChecked_;
    clone->documentModule = documentModule;
    clone->refreshMark_ = refreshMark_;
    clone->documentObject_ = documentObject_;
    clone->moduleName_ = moduleName_;
    clone->SetHandle(GetHandle());
    clone->sortOrder_ = sortOrder_;
    clone->container = container;
    clone->master_ = master_;
    clone->CopyPlugsFrom(this);
    clone->flags_ = flags_ & ~(UGF_SUSPENDED | UGF_OPEN);
}

// ---- clock --------------------------------------------------------------------

int ug_base::BlockPosition() const { return static_cast<int>(clock_ - master_->GridCellStart()); }

float ug_base::GetSampleRate() const { return master_->SampleRate(); }

int ug_base::ResetStaticCountdown() {
    staticCountdown.Restart(master_->GetSubBlockSize());
    return staticCountdown.Left();
}

// ---- values to other modules ----------------------------------------------------

void ug_base::PostPinData(timestamp_t time, int32_t pinIndex, int32_t datatype, const void* bytes, int32_t count,
                          const void* bytes2, int32_t count2) {
    if (datatype != DT_MIDI && (flags_ & UGF_SUSPENDED))
        DropOlderPinEvents(pinIndex);
    const int32_t total = count + count2;
    WirebloomEvent* e =
        master_->MakeEvent(time, datatype == DT_MIDI ? UET_EVENT_MIDI : UET_EVENT_SETPIN, pinIndex, total);
    uint8_t* dest = e->inlineData;
    if (total > 4) {
        e->extraData = master_->Pool().AllocateData(static_cast<size_t>(total));
        dest = e->extraData;
    }
    if (count > 0)
        std::memcpy(dest, bytes, static_cast<size_t>(count));
    if (count2 > 0)
        std::memcpy(dest + count, bytes2, static_cast<size_t>(count2));
    AddEvent(e);
}

void ug_base::SendPlugData(timestamp_t time, UPlug* output, int32_t count, const void* bytes) {
    for (connector* c : output->connectors) {
        UPlug* to = c->to;
        to->owner->PostPinData(time, to->index, to->datatype, bytes, count);
    }
}

void ug_base::SendPlugValue(timestamp_t time, UPlug* output) {
    uint8_t scratch[8] = {};
    const uint8_t* bytes = scratch;
    const int32_t count = output->SerializeValue(bytes, scratch);
    SendPlugData(time, output, count, bytes);
}

void ug_base::TransmitChangedOutputs() {
    for (auto it = plugs.rbegin(); it != plugs.rend(); ++it) {
        UPlug* p = *it;
        if (p->direction != 1 || !p->HasFlag(UPF_CHANGED))
            continue;
        if (p->datatype == DT_AUDIO)
            p->TransmitState(clock_, ST_STATIC);
        else
            SendPlugValue(clock_, p);
        p->ClearFlag(UPF_CHANGED);
    }
}

bool ug_base::TextArrivingAtStart(int pin, CString& text) const {
    WB_GUI_THREAD();
    const UPlug* plug = GetPlug(pin);
    if (plug == nullptr || plug->datatype != DT_TEXT)
        return false;
    bool found = false;
    for (const WirebloomEvent* e = events_.Head(); e != nullptr && e->timeStamp <= clock_; e = EventList::Next(e)) {
        if (e->eventType != UET_EVENT_SETPIN || e->parm1 != pin)
            continue;
        text = CString(std::u16string(reinterpret_cast<const char16_t*>(e->Data()), static_cast<size_t>(e->parm2 / 2)));
        found = true;
    }
    if (found)
        return true;
    if (plug->connectors.empty())
        return false;
    const UPlug* source = plug->connectors.front()->from;
    return source->owner->TextAtStart(source, text);
}

void ug_base::CancelFunctionEvents(ug_func function) {
    WirebloomEvent* e = events_.Head();
    while (e != nullptr) {
        WirebloomEvent* next = EventList::Next(e);
        if (e->eventType == UET_CALL_FUNCTION && e->function == function) {
            events_.Unlink(e);
            DeleteEvent(e);
        }
        e = next;
    }
}

void ug_base::PostFunctionEvent(timestamp_t time, ug_func function) {
    WirebloomEvent* e = master_->MakeEvent(time, UET_CALL_FUNCTION);
    e->function = function;
    AddEvent(e);
}

void ug_base::PostFunctionEventAhead(timestamp_t time, ug_func function) {
    WirebloomEvent* e = master_->MakeEvent(time, UET_CALL_FUNCTION);
    e->function = function;
    AddEventAhead(e);
}

void ug_base::ApplyPinValueEvent(const WirebloomEvent* event) {
    WB_AUDIO_THREAD();
    UPlug* plug = GetPlug(event->parm1);
    if (plug->valuePtr == nullptr)
        return;
    const uint8_t* bytes = event->Data();
    switch (plug->datatype) {
    case DT_ENUM:
    case DT_TEXT:
    case DT_DOUBLE:
    case DT_BOOL:
    case DT_FLOAT:
    case DT_INT:
    case DT_BLOB: plug->ApplyRawValue(bytes, event->parm2); break;
    default: break; // MIDI and audio values do not arrive as value events
    }
}

void ug_base::HandleEventsAhead(timestamp_t time) {
    WB_AUDIO_THREAD();
    // What a wired value input receives by then comes first: the module that
    // sends it handles its own such events (a text entry passing a
    // program's value on). Audio and MIDI come from modules that run. Only
    // the modules wired straight in: a walk further up could go round a
    // loop of wires, and costs each note the whole graph above.
    for (UPlug* plug : plugs) {
        if (plug->GetDirection() != 0 || plug->GetDatatype() == DT_AUDIO || plug->GetDatatype() == DT_MIDI)
            continue;
        for (connector* c : plug->connectors)
            if (c->from->owner != this)
                c->from->owner->HandleOwnEventsAhead(time);
    }
    HandleOwnEventsAhead(time);
}

void ug_base::HandleOwnEventsAhead(timestamp_t time) {
    const timestamp_t clock = clock_;
    for (;;) {
        WirebloomEvent* e = events_.Head();
        while (e != nullptr && e->timeStamp <= time && !HandlesAhead(*e))
            e = EventList::Next(e);
        if (e == nullptr || e->timeStamp > time)
            break;
        events_.Unlink(e);
        MarkLaneRunStale();
        // A handler that reads the clock reads the event's sample; what it
        // posts for that sample or later keeps its time.
        clock_ = e->timeStamp;
        if (e->eventType == UET_EVENT_SETPIN)
            ApplyPinValueEvent(e);
        HandleEvent(e);
        DeleteEvent(e);
        clock_ = clock;
    }
}

// ---- the sub-block loop ---------------------------------------------------------

void ug_base::RunSubBlock(int offset, int count) noexcept {
    WB_AUDIO_THREAD();
    for (;;) {
        WirebloomEvent* first = events_.Head();
        if (first == nullptr) {
            (this->*processFunction_)(offset, count);
            clock_ += static_cast<uint32_t>(count);
            return;
        }
        const timestamp_t end = clock_ + static_cast<uint32_t>(count);
        int n = count;
        if (first->timeStamp < end)
            n = static_cast<int>(first->timeStamp - clock_);
        if (n != 0) {
            (this->*processFunction_)(offset, n);
            count -= n;
            clock_ += static_cast<uint32_t>(n);
            if (count == 0)
                return;
            offset += n;
        }
        // Every pin value due now is in place before any event of this time runs.
        for (WirebloomEvent* e = events_.Head(); e && e->timeStamp == clock_; e = EventList::Next(e)) {
            if (e->eventType == UET_EVENT_SETPIN)
                ApplyPinValueEvent(e);
        }
        while (events_.Head() && events_.Head()->timeStamp == clock_) {
            WirebloomEvent* e = events_.PopHead();
            HandleEvent(e);
            DeleteEvent(e);
        }
    }
}

// Batching is safe because it keeps the order between the modules of a voice:
// the clones batched here are consecutive in the active list, so nothing runs
// between them; they are clones of one module, so they share its sort order,
// and no data path leads from one to another (a voice's clone feeds only
// modules that sort after it, of its own voice or mixing the voices); each
// is as far on its clock as when the scalar walk reaches it, with no event
// inside the span, so it runs the one process function the scalar path would
// run, over the same samples. Every module of a voice therefore still reads
// inputs computed before it, and a lane computes exactly what the module
// alone computes. A batched function must therefore do nothing but its
// lanes' sample loops: no events, no other module's state; or run a lane's
// own process function in its place, in lane order, which is the scalar walk
// itself. A clone that differs (another process function, an event inside the
// span) ends the batch and runs alone. Clones of one module join the list
// side by side (LaneGroup), so voices that start one after another still
// meet in one batch. A batch is every such clone in a row (up to
// kMaxBatchLanes), so that a kernel can run several groups of lanes in one
// sample loop. Whether a processor may join is one field (laneKey_): the run
// of processors with this one's key is read from the list once and kept
// (laneRuns_) until the list changes, so that the clones' objects are reached
// from one array, side by side, rather than one link at a time; each clone
// keeps its place in it, so that the batch that follows a clone that ran
// alone starts from the same array. What the last check of the run found is
// kept with it, so that in a sub-block in which no clone took an event or
// changed its process function the batch is run without reading a clone to
// decide it.
EventProcessor* ug_base::RunLanes(int offset, int count, int width) noexcept {
    WB_AUDIO_THREAD();
    LaneRunCache* run = laneRuns_.get();
    if (run == nullptr)
        return nullptr; // a module without clones batches with nothing
    const uint64_t version = master_->ActiveListVersion();
    int n = run->batch;
    if (!run->checked || run->lanes[run->first] != this || run->listVersion != version || n < 2 ||
        static_cast<timestamp_t>(count) > run->freeSamples) {
        if (!LaneReady(count))
            return nullptr;
        if (run->listVersion != version || laneIndex_ >= run->count || run->lanes[laneIndex_] != this)
            ReadLaneRun(*run, version);
        n = CheckLaneRun(*run, count);
        if (n < 2)
            return nullptr;
    }
    ug_base* const* lanes = run->lanes + run->first;
    // A batch kept from an earlier sub-block is what a fresh check would
    // find only while every change to a clone marked it stale; a missed mark
    // would run a clone past its next event, which its own sub-block loop
    // then never reaches.
    assert(BatchHolds(lanes, n, count));
    laneFunction_(lanes, n, width, offset, count);
    // Four clones a turn: each clone's clock is one add to its object, so
    // the loop's own counting would cost as much again.
    const auto step = static_cast<uint32_t>(count);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        lanes[i]->clock_ += step;
        lanes[i + 1]->clock_ += step;
        lanes[i + 2]->clock_ += step;
        lanes[i + 3]->clock_ += step;
    }
    for (; i < n; ++i)
        lanes[i]->clock_ += step;
    run->freeSamples -= static_cast<timestamp_t>(count);
    return lanes[n - 1];
}

// The run holds the clones of this one's key side by side in the list, from
// the first of them on, or, in a longer run, from the start of the stretch of
// kMaxBatchLanes that holds this clone. A clone that runs alone, ahead of the
// others or among them, therefore leaves the run as it is for the clones
// after it and for the next sub-block.
void ug_base::ReadLaneRun(LaneRunCache& run, uint64_t version) {
    const void* key = laneKey_;
    EventProcessor* first = this;
    int place = 0;
    for (EventProcessor* q = PrevProcessor(); q && q->LaneKey() == key; q = q->PrevProcessor(), ++place)
        first = q;
    for (int skip = place - place % kMaxBatchLanes; skip > 0; --skip)
        first = first->NextProcessor();
    int m = 0;
    for (EventProcessor* q = first; q && m < kMaxBatchLanes && q->LaneKey() == key; q = q->NextProcessor()) {
        auto* clone = static_cast<ug_base*>(q);
        clone->laneIndex_ = m;
        run.lanes[m++] = clone;
    }
    run.count = m;
    run.listVersion = version;
}

// This clone is ready (LaneReady) and in the run. Free samples are counted
// from the clones' clock, which the batch then moves on by the span.
int ug_base::CheckLaneRun(LaneRunCache& run, int count) const {
    ug_base* const* lanes = run.lanes + laneIndex_;
    const int available = run.count - laneIndex_;
    timestamp_t free = ~timestamp_t{0};
    int n = 0;
    while (n < available) {
        const ug_base* clone = lanes[n];
        if (n > 0 && !JoinsBatch(*clone, count))
            break;
        if (const WirebloomEvent* first = clone->events_.Head())
            free = std::min(free, first->timeStamp - clone->clock_);
        ++n;
    }
    run.first = laneIndex_;
    run.batch = n;
    run.freeSamples = free;
    run.checked = true;
    return n;
}

bool ug_base::JoinsBatch(const ug_base& clone, int count) const {
    return clone.processFunction_ == processFunction_ && clone.laneFunction_ == laneFunction_ && clone.LaneReady(count);
}

bool ug_base::BatchHolds(const ug_base* const* lanes, int n, int count) const {
    for (int i = 0; i < n; ++i)
        if (!JoinsBatch(*lanes[i], count))
            return false;
    return true;
}

// The graph sort gives a module its order only once every module it feeds
// has one, and then a higher one: 1 + the highest of theirs when it starts a
// sort pass, 4 + the highest when it is taken from the queue (a feeder already
// sorted lower is a feedback loop and stops the build). The voice monitor's
// fixed 0 takes part as a sorted module, so what feeds it sorts above it, and
// clones copy the order of the module they copy, whose wiring they repeat.
// Every wire therefore runs from a higher order to a strictly lower one, and
// so does every path: two modules of one order have no path between them,
// and the order in which they run changes no sample either reads. Modules
// that step their order down after the sort (the clones of note sources and
// of the multistage envelope) can share an order with a module they feed, so
// they have no group and are never passed over. Nor are modules that have no
// clones: among them are those that reach other modules by events rather
// than wires (the host output delivers the GUI's messages); a voice's modules
// reach other modules of their order by wires only.
const void* ug_base::LaneGroup() const {
    const bool voiceModule = clonedFrom != this || nextClone != nullptr;
    if (!voiceModule || sortOrder_ < 0 || sortOrder_ != clonedFrom->GetSortOrder())
        return nullptr;
    return clonedFrom;
}

bool ug_base::LaneReady(int count) const {
    if (laneFunction_ == nullptr || laneFunctionFor_ != processFunction_)
        return false;
    const WirebloomEvent* first = events_.Head();
    return first == nullptr || first->timeStamp >= clock_ + static_cast<uint32_t>(count);
}

void ug_base::HandleEvent(WirebloomEvent* e) {
    WB_AUDIO_THREAD();
    switch (e->eventType) {
    case UET_SUSPEND:
        if (container)
            container->SuspendReleasedVoice(e->pointer, e->timeStamp, e->parm1);
        break;
    case UET_UI_NOTIFY: OnUiNotify(e->parm1, e->parm2); break;
    case UET_CALL_FUNCTION: (this->*(e->function))(); break;
    case UET_DEACTIVATE_VOICE:
        if (container)
            container->DeactivateReleasedVoice(e->pointer, e->timeStamp, e->parm1);
        break;
    case UET_EVENT_SETPIN:
    case UET_EVENT_STREAMING_START:
    case UET_EVENT_STREAMING_STOP: {
        UPlug* plug = GetPlug(e->parm1);
        const state_type s = e->eventType == UET_EVENT_STREAMING_START ? ST_RUN : ST_STATIC;
        plug->SetState(s);
        OnPlugStateChange(e->timeStamp, plug->connectors.empty() ? nullptr : plug->connectors.front(), s);
        if (plug->GetState() == ST_STATIC)
            plug->SetState(ST_STOP);
        break;
    }
    default: break;
    }
}

// ---- sleeping, suspension, open -------------------------------------------------

void ug_base::DoNothing(int, int) noexcept {}

void ug_base::SleepWhenIdle(int, int) noexcept {
    if (HasNoPendingEvents())
        SleepIfIdle();
}

void ug_base::SleepIfIdle() {
    if (HasEvents() || idle_)
        return;
    master_->RemoveProcessor(this);
    idle_ = true;
}

bool ug_base::CountdownStatic(int count, CountdownRule rule) {
    if (staticCountdown.Count(count, rule))
        return true;
    if (rule.maySleep)
        SetProcessFunction(&ug_base::SleepWhenIdle);
    return false;
}

void ug_base::Unsettle(uint32_t delay) {
    if (!settle_.settled)
        return;
    settle_.settled = false;
    if (delay == 0)
        CheckSettling();
    else
        PostFunctionEvent(GetClock() + delay, &ug_base::CheckSettling);
}

void ug_base::CheckSettling() {
    if (settle_.settled || settle_.test == nullptr)
        return;
    if (!(this->*settle_.test)()) {
        uint32_t delay = settle_.nextDelay;
        if (delay == 0)
            delay = settle_.options.period != 0 ? settle_.options.period : static_cast<uint32_t>(GetSampleRate());
        settle_.nextDelay = 0;
        PostFunctionEvent(GetClock() + delay, &ug_base::CheckSettling);
        return;
    }
    settle_.settled = true;
    if (settle_.hold == nullptr) {
        ReportSettledOutputs(GetClock());
        SetProcessFunction(&ug_base::SleepWhenIdle);
        return;
    }
    ResetStaticCountdown();
    SetProcessFunction(settle_.hold);
}

void ug_base::CountdownSettled(int count) {
    if (CountdownStatic(count))
        return;
    ReportSettledOutputs(GetClock() + (settle_.options.stopAfterCount ? static_cast<uint32_t>(count) : 0u));
}

void ug_base::ReportSettledOutputs(timestamp_t time) {
    for (int i = 0; i < settle_.outputCount; ++i)
        GetPlug(settle_.outputs[i])->TransmitState(time, ST_STOP);
}

void ug_base::Suspend() {
    if (flags_ & UGF_NEVER_SUSPEND)
        return;
    master_->RemoveProcessor(this);
    flags_ |= UGF_SUSPENDED;
}

void ug_base::Resume() {
    WB_AUDIO_THREAD();
    if ((flags_ & UGF_SUSPENDED) == 0)
        return;
    flags_ &= ~UGF_SUSPENDED;
    if (!idle_)
        master_->AddProcessor(this);
    else if (HasEvents())
        Wake();
    staticCountdown.RestartIfRunning(master_->GetSubBlockSize());
}

int ug_base::Open() {
    // A module without a document twin (a test bench) names itself by its
    // class, made here rather than in a block that shows a message.
    if (moduleName_.IsEmpty())
        moduleName_ = GetModuleName();
    ResetStaticCountdown();
    master_->AddProcessor(this);
    for (auto it = plugs.rbegin(); it != plugs.rend(); ++it) {
        UPlug* p = *it;
        if (p->bufferPtrVar)
            *p->bufferPtrVar = p->GetSamplePtr();
    }
    flags_ |= UGF_OPEN;
    AddEvent(master_->MakeEvent(0, UET_START));
    return 0;
}

int ug_base::Close() {
    flags_ &= ~UGF_OPEN;
    return 0;
}
