/*
 * Plays an envelope from an array of segment records and manages the lifetime of those arrays
 * between the GUI and audio threads. ReadSegments takes a counted list and derives the end and
 * sustain indexes from it. StartSegment turns the record at curSegment_ into a step and a sample
 * count for the base class's segment functions, and NextSegment moves the index on. The callers
 * ask for a ramp by setting moving_ before StartSegment; otherwise the output rests.
 */
#include "modules/sound/ug_envelope_ms.h"

#include <algorithm>
#include <cmath>

#include "modules/sound/sound_pins.h"
#include "platform/classlib/cobject.h"
#include "platform/threads/thread_role.h"

// ---- env_segment_exchange -----------------------------------------------------

env_segment_exchange::~env_segment_exchange() {
    // Cleared before the reader counts are loaded, so a reader announced after such a load finds
    // null instead of a list about to go.
    published_.store(nullptr);
    for (auto& holder : holders_) {
        // The reader count first, as in MayFree: with no reader between its
        // load and its raise, a count of 0 stays 0 and the list is freed
        // here; otherwise the orphaned list goes with its counters.
        const bool noReader = readers_.load() == 0;
        // fetch_or returns the count before the flag. With one user it returns 1 and leaves
        // kOrphaned | 1, the value on which Lower deletes the list.
        const int32_t counted = holder->useCount.fetch_or(ug_env_seg_pointer::kOrphaned);
        if (!noReader || counted != 0)
            (void)holder.release();
    }
}

bool env_segment_exchange::MayFree(const ug_env_seg_pointer& list) const {
    // The left operand must be loaded first. In the other order a reader could raise the count
    // after it was read as 0 and withdraw before readers_ was read, and its list would be freed in
    // use.
    return readers_.load() == 0 && list.useCount.load() == 0;
}

void env_segment_exchange::Publish(std::unique_ptr<ug_env_seg_pointer> list) {
    WB_GUI_THREAD();
    holders_.push_back(std::move(list));
    published_.store(holders_.back().get());
    Collect();
}

void env_segment_exchange::Collect() {
    WB_GUI_THREAD();
    // The published list is kept even at count 0, because a later Acquire can still hand it out.
    const ug_env_seg_pointer* current = published_.load();
    std::erase_if(holders_, [&](const std::unique_ptr<ug_env_seg_pointer>& holder) {
        return holder.get() != current && MayFree(*holder);
    });
}

ug_env_seg_pointer* env_segment_exchange::Acquire() {
    readers_.fetch_add(1);
    ug_env_seg_pointer* list = published_.load();
    if (list)
        list->Raise();
    readers_.fetch_sub(1);
    return list;
}

// ---- ug_envelope_ms -----------------------------------------------------------

ug_envelope_ms::ug_envelope_ms() { SetSegmentFunction(&ug_envelope_base::SegmentStatic); }

ug_envelope_ms::~ug_envelope_ms() { ReleaseSegments(); }

ug_env_seg_pointer& ug_envelope_ms::DefaultSegments() {
    // Built once, on first use, and never changed or freed.
    static ug_env_seg_pointer list = [] {
        // From level 0 the first three records last 1.0 / 10 = 0.1 s, 0.2 / 0.6667 = 0.3 s and 0.8
        // / 1.3333 = 0.6 s. ReadSegments stops at the first end record, so the fourth is not
        // played.
        auto records = std::make_unique<ug_env_seg[]>(4);
        records[0] = {1.0f, 10.0f, ug_env_seg::kPlain};
        records[1] = {0.8f, 0.2f / 0.3f, ug_env_seg::kSustain};
        records[2] = {0.0f, 0.8f / 0.6f, ug_env_seg::kEnd};
        records[3] = {0.0f, 10.0f, ug_env_seg::kEnd};
        // The use count starts without kOrphaned, so Lower never tries to delete this static
        // object.
        return ug_env_seg_pointer(std::move(records), 4);
    }();
    return list;
}

void ug_envelope_ms::ListPins(PlugDescriptionList& list) { ListTablePins(list, kPins, *this); }

env_segment_source* ug_envelope_ms::Source() const {
    if (source_)
        return source_;
    return dynamic_cast<env_segment_source*>(GetDocumentObject());
}

void ug_envelope_ms::ReleaseSegments() {
    // Lower may delete the list, and records_ points into it, so both pointers are dropped.
    if (segments_)
        segments_->Lower();
    segments_ = nullptr;
    records_ = nullptr;
}

void ug_envelope_ms::ReadSegments() {
    ReleaseSegments();
    ug_env_seg_pointer* list = nullptr;
    if (env_segment_source* source = Source())
        list = source->AcquireSegmentList();
    // Without a document list, or with an empty one, the editor's default
    // shape plays.
    if (list == nullptr || list->count <= 0 || !list->records) {
        // An empty list also arrived with its count raised, which must be given back before the
        // pointer is replaced.
        if (list)
            list->Lower();
        list = &DefaultSegments();
        list->Raise();
    }
    segments_ = list;
    records_ = list->records.get();

    // A list without an end record ends with its last record, so that no
    // segment lies outside the array.
    const int n = std::min<int32_t>(list->count, 32767);
    int sustain = -1;
    int end = n - 1;
    // The last sustain record up to the first end record wins. The default list gives sustain 1,
    // end 2 and a segment count of 3.
    for (int i = 0; i < n; ++i) {
        if (records_[i].kind == ug_env_seg::kSustain)
            sustain = i;
        if (records_[i].kind == ug_env_seg::kEnd) {
            end = i;
            break;
        }
    }
    // A sustain record after the end is not part of the envelope.
    if (sustain < 0 || sustain > end)
        sustain = end;
    endSegment_ = static_cast<int16_t>(end);
    sustainSegment_ = static_cast<int16_t>(sustain);
    segmentCount_ = static_cast<int16_t>(end + 1);
}

int ug_envelope_ms::Open() {
    if (GetOriginal() != this)
        SetSortOrder(GetSortOrder() - 1);
    ReadSegments();
    ug_envelope_base::Open();
    step_ = 0.0f;
    moving_ = false;
    // One past the end is a resting place: NextSegment does not advance from there.
    curSegment_ = static_cast<int16_t>(endSegment_ + 1);
    StartSegment();
    return 0;
}

void ug_envelope_ms::StartSegment() {
    sampleRate_ = GetSampleRate();
    if (Streams(gatePin_))
        SetProcessFunction(&ug_envelope_base::ScanGate);
    else
        SetProcessFunction(&ug_envelope_base::RunBlock);
    const int k = curSegment_;
    state_type state = ST_RUN;
    if (moving_ && records_ && k >= 0 && k <= endSegment_) {
        const ug_env_seg& record = records_[k];
        if (Streams(overallPin_))
            SetSegmentFunction(&ug_envelope_base::SegmentLinearOverall);
        else
            SetSegmentFunction(&ug_envelope_base::SegmentLinear);
        overallLevel_ = PresentValue(overallPtr_);
        scaledLevel_ = level_ * overallLevel_;
        targetLevel_ = record.level;
        step_ = std::copysign(record.rate / sampleRate_, targetLevel_ - level_);
        // The step has the sign of the distance, so n is not negative. At 44100 Hz, a rate of 10
        // from level 0 to 1 gives about 4410 samples. A rate of 0 gives infinity or NaN, which the
        // next test turns into 0.
        const float n = std::trunc((targetLevel_ - level_) / step_);
        // A rate of 0 (or a level already reached) gives one sample.
        const int32_t whole = std::isfinite(n) && n < 2147483647.0f ? static_cast<int32_t>(n) : 0;
        remaining_ = whole >= 2 ? whole : 1;
        scaledStep_ = step_ * overallLevel_;
    } else if (!moving_ && Streams(overallPin_)) {
        // At rest under a streaming "Overall Level" the output still changes, so it keeps running
        // instead of reporting ST_STOP.
        SetSegmentFunction(&ug_envelope_base::SegmentHold);
    } else {
        step_ = 0.0f;
        moving_ = false;
        SetSegmentFunction(&ug_envelope_base::SegmentStatic);
        ResetStaticCountdown();
        state = ST_STOP;
    }
    GetPlug(outPin_)->TransmitState(clock_, state);
}

void ug_envelope_ms::NextSegment() {
    step_ = 0.0f;
    moving_ = false;
    if (curSegment_ < endSegment_) {
        // The sustain segment is left only once the gate is at or below 0; the end segment is not
        // left here at all.
        if (curSegment_ != sustainSegment_ || PresentValue(gatePtr_) <= 0.0f) {
            step_ = 1.0f;
            moving_ = true;
            ++curSegment_;
        }
    }
    if (!Streams(gatePin_))
        SetProcessFunction(&ug_envelope_base::RunBlock);
    StartSegment();
}

void ug_envelope_ms::OnPlugStateChange(timestamp_t /*time*/, connector* c, state_type state) {
    UPlug* changed = ChangedPlug(c);
    if (changed == nullptr)
        return;
    if (changed->GetIndex() == gatePin_) {
        if (state == ST_RUN) {
            SetProcessFunction(&ug_envelope_base::ScanGate);
        } else {
            SetProcessFunction(&ug_envelope_base::RunBlock);
            // ScanGate no longer runs from here on, so the value the gate settled at is handled
            // once now.
            HandleGate(PresentValue(gatePtr_));
        }
    }
    StartSegment();
}

void ug_envelope_ms::Resume() {
    moving_ = false;
    ug_envelope_base::Resume();
}

void ug_envelope_ms::OnUiNotify(int32_t code, int32_t value) {
    if (code == kSegmentsEdited)
        ReloadSegments();
    else
        ug_envelope_base::OnUiNotify(code, value);
}

void ug_envelope_ms::ReloadSegments() {
    ReadSegments();
    // The new list may be shorter, and the index must stay inside it before records_ is read
    // below.
    if (endSegment_ < curSegment_)
        curSegment_ = endSegment_;
    // targetLevel_ still holds the level the last ramp aimed at, so a difference means the held
    // level was edited.
    if (curSegment_ >= 0 && curSegment_ == sustainSegment_ && records_[curSegment_].level != targetLevel_) {
        step_ = 1.0f;
        moving_ = true;
        if (Streams(gatePin_))
            SetProcessFunction(&ug_envelope_base::ScanGate);
        else
            SetProcessFunction(&ug_envelope_base::RunBlock);
    }
    // A ramp under way restarts from the present level with the new record; an envelope at its end
    // with level 0 is not woken.
    if (curSegment_ < endSegment_ || level_ != 0.0f) {
        Wake();
        StartSegment();
    }
}
