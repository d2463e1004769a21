/*
 * Splits a module graph into voices and decides at run time which voice plays which key. Set-up
 * has an order: modules join voice 0, AssignVoices marks what is polyphonic and moves drum modules
 * to voices of their own, CreateVoices sorts and clones, and Open gives the modules their master.
 * A note-on takes a voice through AllocateVoice, informs the parameter sink and posts an event to
 * the note source. A note that finds no voice waits in pendingVelocity_ until a voice is suspended
 * and a retry event plays it.
 */
#include "engine/voice_list.h"

#include <algorithm>
#include <cstring>

#include "catalogue/module_info.h"
#include "engine/document_twin.h"
#include "engine/graph_builder.h"
#include "engine/ug_base.h"
#include "engine/wb_audio_master.h"
#include "platform/threads/thread_role.h"

namespace {
const char16_t kSecondNoteSource[] =
    u"You have several 'MIDI to CV', 'Soundfont Player', or 'Drum Trigger' modules together. Put each in it's own "
    u"container.";

// The per-key arrays are indexed directly by key, so callers check this first. It also turns away
// -1, which stands for "no key" here.
bool IsKey(int key) { return key >= 0 && key < 128; }

// Suspended, or stopped by its note source (its sample ended, a new bank
// stopped it), or released before `time` with a module whose sound for the
// note has ended for good by then (ug_base::NoteEndedBy: a player whose
// file another one replaces, which it finds only when it runs there, after
// the notes of its sub-block took their voices): what the voice played has
// ended, and a note at `time` may take it.
bool IsFree(const Voice& v, timestamp_t time) {
    if (v.state == Voice::kIdle || v.releaseTime == kVoiceFree)
        return true;
    // A release exactly at `time` does not count yet: a voice released at 1000 is not free for a
    // note at 1000, but for a note at 1001 its modules are asked.
    if (v.releaseTime == kVoiceHeld || v.releaseTime >= time)
        return false;
    return std::any_of(v.modules.begin(), v.modules.end(),
                       [&v, time](const ug_base* m) { return m->NoteEndedBy(v.noteOnTime, time); });
}
} // namespace

// ---- CUGLookupList ------------------------------------------------------------

ug_base* CUGLookupList::FindClone(ug_base* module) const {
    // A module that is not polyphonic is shared by the voices, so it stands in for its own clone
    // and a cloned wire leads back to the original. Null means a polyphonic module that has no
    // clone in this lookup so far.
    if ((module->GetFlags() & UGF_POLYPHONIC) == 0)
        return module;
    for (const two_ugs& p : pairs_) {
        if (p.source == module)
            return p.clone;
    }
    return nullptr;
}

// ---- Voice: module list ---------------------------------------------------------

Voice::Voice(VoiceList* list, int32_t number) : voiceNumber(number), list_(list) {}

// The first note source keeps its place. A second one still joins the list, but the user gets a
// message and the master, if the module has one already, is halted.
void Voice::AddModule(ug_base* module) {
    modules.push_back(module);
    if ((module->GetFlags() & UGF_NOTE_SOURCE) && SetNoteSource(module)) {
        module->ShowMessage(CString(kSecondNoteSource));
        if (module->AudioMaster())
            module->AudioMaster()->Halt();
    }
}

// Returns true when the place was already taken, which AddModule treats as the error case; false
// means the module is now the source.
bool Voice::SetNoteSource(ug_base* module) {
    if (noteSource)
        return true;
    noteSource = module;
    return false;
}

void Voice::RemoveModule(ug_base* module) {
    modules.erase(std::remove(modules.begin(), modules.end(), module), modules.end());
    if (noteSource == module)
        noteSource = nullptr;
}

ug_base* Voice::FindIoModule() const {
    for (ug_base* m : modules) {
        if (m->GetFlags() & UGF_CONTAINER_IO)
            return m;
    }
    return nullptr;
}

// Searches from the back, so with several watchers the last one in the list wins, unlike
// FindIoModule, which takes the first.
ug_base* Voice::FindParameterWatcher() const {
    for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
        if ((*it)->GetFlags() & UGF_PARAMETER_WATCHER)
            return *it;
    }
    return nullptr;
}

// No flag marks this module, so it is known by its type id. Modules without a document twin or a
// module type are passed over.
ug_base* Voice::FindPatchAutomator() const {
    for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
        DocumentTwin* doc = (*it)->GetDocumentModule();
        if (doc && doc->GetModuleType() && doc->GetModuleType()->GetTypeId() == CString(u"WB Patch Automator"))
            return *it;
    }
    return nullptr;
}

// ---- Voice: building ------------------------------------------------------------

void Voice::SortModules() {
    std::vector<ug_base*> sorted;
    sorted.reserve(modules.size());
    for (ug_base* m : modules) {
        // Before the first module whose order is not lower: equal orders keep
        // their relative order.
        auto at = std::find_if(sorted.begin(), sorted.end(),
                               [m](ug_base* s) { return s->GetSortOrder() >= m->GetSortOrder(); });
        while (at != sorted.end() && (*at)->GetSortOrder() == m->GetSortOrder())
            ++at;
        sorted.insert(at, m);
    }
    modules = std::move(sorted);
    for (ug_base* m : modules) {
        if (VoiceList* nested = AsVoiceList(m))
            nested->CreateVoices();
    }
}

// The modules inside a nested list come before the container that holds them.
void Voice::CollectModules(std::vector<ug_base*>& list) const {
    for (ug_base* m : modules) {
        if (VoiceList* nested = AsVoiceList(m))
            nested->CollectModules(list);
        list.push_back(m);
    }
}

// For a cloning source, a module is polyphonic when it lies both downstream of the note source and
// upstream of a polyphonic non-linear input; either flag alone leaves it shared. A drum source
// takes the other branch, where the voice numbers handed out by AssignDrumVoices decide instead.
// Without a note source nothing is marked.
void Voice::MarkPolyphony() {
    if (noteSource == nullptr)
        return;
    MarkPolyphonicDownstream(noteSource);
    if (auto* drums = dynamic_cast<DrumVoiceAssigner*>(noteSource)) {
        // Number 0 keeps the drum source itself in voice 0, because AssignVoices moves only
        // modules whose number is above 0.
        noteSource->SetVoiceNumber(0);
        drums->AssignDrumVoices();
        for (ug_base* m : modules) {
            const int32_t n = m->GetVoiceNumber();
            if (n > 0) {
                // The number is cleared before the upstream walk receives it, so the walk starts
                // at a module that holds no voice number.
                m->SetVoiceNumber(-1);
                PropagateVoiceUpstream(m, n);
            }
        }
        // A loop of its own, so that it reads the numbers as they stand after all the propagation
        // is done.
        for (ug_base* m : modules) {
            if (m->GetVoiceNumber() > 0)
                m->SetPolyphonic(true);
        }
        return;
    }
    for (ug_base* m : modules) {
        if (HasPolyphonicNonLinearInput(m))
            MarkPolyphonicUpstream(m);
    }
    constexpr int32_t both = UGF_POLYPHONIC_DOWNSTREAM | UGF_POLYPHONIC_UPSTREAM;
    for (ug_base* m : modules) {
        if ((m->GetFlags() & both) == both)
            m->SetPolyphonic(true);
    }
    if (noteSource->GetFlags() & UGF_CLONES_VOICE_ZERO)
        InsertVoiceMutes();
    InsertVoiceMonitors(0);
}

void Voice::InsertVoiceMutes() {
    // Voice mutes and adders join the list while it is walked.
    const std::vector<ug_base*> snapshot = modules;
    for (ug_base* m : snapshot)
        ::InsertVoiceMutes(m, noteSource);
}

// Makes at most one monitor for the voice, and only once an output needs it; the other outputs
// that need one share its plug 1. Only connected audio outputs of polyphonic modules are
// considered. If pass 0 finds none, pass 1 asks OutputNeedsMonitor again with the other pass
// number, and there is no third pass.
void Voice::InsertVoiceMonitors(int pass) {
    ug_base* monitor = nullptr;
    // A copy is walked because a new monitor may join `modules` during the loop, which would
    // invalidate its iterators.
    const std::vector<ug_base*> snapshot = modules;
    for (ug_base* m : snapshot) {
        if ((m->GetFlags() & UGF_POLYPHONIC) == 0)
            continue;
        for (auto it = m->Plugs().rbegin(); it != m->Plugs().rend(); ++it) {
            UPlug* out = *it;
            if (out->GetDirection() != 1 || out->GetDatatype() != DT_AUDIO || !out->IsConnected())
                continue;
            if (!OutputNeedsMonitor(out, pass))
                continue;
            if (monitor == nullptr) {
                monitor = MakeVoiceMonitor(list_, this);
                if (monitor == nullptr)
                    return;
            }
            ConnectPlugsBypassingRedirection(out, monitor->GetPlug(1));
        }
    }
    if (pass == 0 && monitor == nullptr)
        InsertVoiceMonitors(1);
}

// Two passes are needed: a wire can be copied only when the modules at both ends are in the
// lookup, so all modules are cloned before the first connection.
void Voice::CloneFrom(Voice* source) {
    CUGLookupList lookup;
    CloneModules(source, lookup);
    CloneConnections(source, lookup);
}

// Clones are added in the order of the source voice. CreateVoices sorts voice 0 before cloning, so
// the new voices come out sorted without a sort of their own.
void Voice::CloneModules(Voice* source, CUGLookupList& lookup) {
    for (ug_base* m : source->modules) {
        if ((m->GetFlags() & UGF_POLYPHONIC) == 0)
            continue;
        ug_base* clone = CloneModule(m, lookup);
        clone->SetPolyphonic(true);
        // The copied monitor is pointed at this voice, as it would otherwise not be told which
        // voice it now belongs to.
        if (auto* monitor = dynamic_cast<VoiceMonitorLink*>(clone))
            monitor->SetVoice(this);
        AddModule(clone);
        lookup.Add(m, clone);
        // At this point the lookup holds this clone and those made before it, not the ones still
        // to come.
        clone->OnClonedIntoVoice(lookup);
    }
}

void Voice::CloneConnections(Voice* source, CUGLookupList& lookup) {
    for (ug_base* m : source->modules) {
        if ((m->GetFlags() & UGF_POLYPHONIC) == 0)
            continue;
        if (ug_base* clone = lookup.FindClone(m))
            ::CloneConnections(clone, m, lookup);
    }
}

// ---- Voice: running -------------------------------------------------------------

void Voice::Open(WbAudioMaster* m) {
    master = m;
    if (noteSource && (noteSource->GetFlags() & UGF_SORT_MARGIN) == 0)
        list_->SetPatchManagerFromNoteSource(noteSource);
    for (ug_base* module : modules) {
        module->SetAudioMaster(m);
        // Clones learn their voice here; a module that a drum voice owns
        // already carries its number.
        if (module->GetVoiceNumber() <= 0)
            module->SetVoiceNumber(voiceNumber);
        module->Open();
    }
    opened = true;
}

// Does nothing unless Open has run, so a second Close is harmless to the modules.
void Voice::Close() {
    if (!opened)
        return;
    for (ug_base* module : modules)
        module->Close();
    opened = false;
}

void Voice::PostToNoteSource(timestamp_t time, int32_t type, int32_t parm1, int32_t parm2, int32_t parm3) {
    if (noteSource == nullptr || noteSource->AudioMaster() == nullptr)
        return;
    noteSource->AddEvent(noteSource->AudioMaster()->MakeEvent(time, type, parm1, parm2, parm3));
}

// Only an idle voice has its polyphonic modules resumed. A voice that is active or still stopping
// was never suspended, so its modules simply go on with the new note.
void Voice::NoteOn(timestamp_t time, int k) {
    ++notesTaken;
    key = static_cast<int16_t>(k);
    noteOnTime = time;
    releaseTime = kVoiceHeld;
    heldByPedal = false;
    if (state == kIdle) {
        for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
            if ((*it)->GetFlags() & UGF_POLYPHONIC)
                (*it)->Resume();
        }
    }
    state = kActive;
}

void Voice::NoteOff(timestamp_t time, int k) {
    SetReleaseTime(time);
    heldByPedal = false;
    PostToNoteSource(time, UET_NOTE_OFF, 0, k);
}

// A held voice is refused, so a late request cannot cut off a note that has just taken the voice.
// Modules shared with other voices keep running. Once the voice is marked free, waiting notes get
// their chance through ScheduleNoteRetry.
void Voice::Suspend(timestamp_t time) {
    if (releaseTime == kVoiceHeld || state == kIdle)
        return;
    for (ug_base* m : modules) {
        if (m->GetFlags() & UGF_POLYPHONIC)
            m->Suspend();
    }
    state = kIdle;
    releaseTime = kVoiceFree;
    list_->ScheduleNoteRetry(time);
}

// ---- VoiceList: set-up ----------------------------------------------------------

VoiceList::VoiceList() {
    recentKeys_.fill(-1);
    AddVoice();
}

VoiceList::~VoiceList() {
    DeleteModules();
    voices_.clear();
}

// The voices hold plain pointers, but the list owns the modules and deletes them here. A drum
// module sits in one voice's list only, and the shared noteSource pointer of the drum voices is
// not an owner, so nothing is deleted twice.
void VoiceList::DeleteModules() {
    // Wires are cut first so no module is left pointing into a deleted one.
    for (auto& v : voices_) {
        for (ug_base* m : v->modules) {
            for (UPlug* p : m->Plugs()) {
                // The loop ends because deleting a connector takes it out of the plug's list; a
                // connector that stayed there would be deleted again.
                while (!p->connectors.empty())
                    delete p->connectors.back();
            }
        }
    }
    for (auto v = voices_.rbegin(); v != voices_.rend(); ++v) {
        for (auto m = (*v)->modules.rbegin(); m != (*v)->modules.rend(); ++m)
            delete *m;
        (*v)->modules.clear();
        (*v)->noteSource = nullptr;
    }
}

Voice* VoiceList::AddVoice() {
    voices_.push_back(std::make_unique<Voice>(this, static_cast<int32_t>(voices_.size())));
    return voices_.back().get();
}

// Adds or drops no voice: CreateVoices reads the value when it builds them, and AllocateVoice uses
// it as the number of busy voices at which stealing begins.
void VoiceList::SetPolyphony(int n) {
    WB_GUI_THREAD();
    polyphony_ = static_cast<int16_t>(std::clamp(n, 0, kMaxPolyphony));
}

void VoiceList::SetPolyphonyReserve(int n) {
    WB_GUI_THREAD();
    polyphonyReserve_ = std::clamp(n, 0, kMaxPolyphonyReserve);
}

void VoiceList::AddModuleToVoice(Voice* voice, ug_base* module) { voice->AddModule(module); }

// Does its moving only for a drum source. A source that clones voice 0 is left to CreateVoices,
// which copies what MarkPolyphony has marked here, so this call must come first.
void VoiceList::AssignVoices() {
    Voice* v0 = GetVoice(0);
    v0->MarkPolyphony();
    ug_base* source = v0->noteSource;
    if (source == nullptr || (source->GetFlags() & UGF_CLONES_VOICE_ZERO))
        return;
    // Drum voices: each module with its own voice number moves to that voice.
    const std::vector<ug_base*> snapshot = v0->modules;
    for (ug_base* m : snapshot) {
        const int32_t n = m->GetVoiceNumber();
        if (n <= 0)
            continue;
        // Voices are added until index n exists: with voice 0 alone and n = 3, voices 1, 2 and 3
        // are made. Each one shares the drum source and starts with its own number as its key.
        while (GetVoiceCount() <= n) {
            Voice* added = AddVoice();
            added->noteSource = source;
            added->key = static_cast<int16_t>(added->voiceNumber);
        }
        v0->RemoveModule(m);
        GetVoice(n)->modules.push_back(m);
    }
    // MarkPolyphony returns early for drums, before it inserts monitors, so the drum voices get
    // theirs here once their modules have arrived.
    for (int i = GetVoiceCount() - 1; i >= 1; --i)
        GetVoice(i)->InsertVoiceMonitors(0);
}

// The total includes the reserve: a polyphony of 6 and a reserve of 2 give 8 voices, of which
// voice 0 is the original and 7 are clones. The reserve lets a new note start while a stolen voice
// is still stopping.
void VoiceList::CreateVoices() {
    for (int i = GetVoiceCount() - 1; i >= 0; --i)
        GetVoice(i)->SortModules();
    ug_base* source = GetVoice(0)->noteSource;
    if (source == nullptr || (source->GetFlags() & UGF_CLONES_VOICE_ZERO) == 0)
        return;
    const int total = polyphony_ + polyphonyReserve_;
    while (GetVoiceCount() < total)
        AddVoice()->CloneFrom(GetVoice(0));
}

void VoiceList::CollectModules(std::vector<ug_base*>& list) const {
    for (const auto& v : voices_)
        v->CollectModules(list);
}

VoiceParameterSink* VoiceList::Parameters() { return dynamic_cast<VoiceParameterSink*>(GetExistingParameterSetter()); }

// ---- VoiceList: notes -----------------------------------------------------------

void VoiceList::PushRecentKey(int key) {
    recentIndex_ = (recentIndex_ + 1) % kRecentKeys;
    recentKeys_[static_cast<size_t>(recentIndex_)] = static_cast<int8_t>(key);
}

int VoiceList::LowestHeldKey() const {
    for (int k = 0; k < 128; ++k) {
        if (keyHeld_[static_cast<size_t>(k)])
            return k;
    }
    return -1;
}

int VoiceList::HighestHeldKey() const {
    for (int k = 127; k >= 0; --k) {
        if (keyHeld_[static_cast<size_t>(k)])
            return k;
    }
    return -1;
}

// Steps back through the ring from the newest key and empties each slot it visits, so keys
// released earlier are dropped on the way. With 40 then 50 pressed and 50 released, it reaches the
// slot of 40, finds it held and returns 40. An empty slot ends the search with -1.
int VoiceList::WalkBackToHeldKey() {
    for (int steps = 0; steps < kRecentKeys; ++steps) {
        recentIndex_ = (recentIndex_ + kRecentKeys - 1) % kRecentKeys;
        int8_t& slot = recentKeys_[static_cast<size_t>(recentIndex_)];
        const int found = slot;
        slot = -1;
        if (found < 0)
            return -1;
        if (keyHeld_[static_cast<size_t>(found)]) {
            // The next note-on writes the key back into this slot.
            recentIndex_ = (recentIndex_ + kRecentKeys - 1) % kRecentKeys;
            return found;
        }
    }
    return -1;
}

// The low byte of `mode` is the voice mode and the next byte the mono priority. The key is
// recorded as held before anything else, even if it will not sound, so that a later release can
// fall back to it.
Voice* VoiceList::NoteOn(timestamp_t time, int key, int velocity, int32_t mode, int voiceIndex) {
    WB_AUDIO_THREAD();
    if (!IsKey(key))
        return nullptr;
    const int low = mode & 0xFF;
    const bool mono = low >= kMono;
    // Must be read before lastKey_ is overwritten: in kMono a note that follows another still
    // remembered one does not retrigger.
    const bool retrigger = !(low == kMono && lastKey_ != -1);
    lastKey_ = key;
    keyHeld_[static_cast<size_t>(key)] = true;
    keyVelocity_[static_cast<size_t>(key)] = static_cast<uint8_t>(velocity);
    PushRecentKey(key);

    if (mono) {
        const int priority = (mode >> 8) & 0xFF;
        // A lower held key keeps the voice: with 40 held, pressing 50 returns voice 0 unchanged
        // and posts no event.
        if (priority == kPriorityLow && LowestHeldKey() < key)
            return GetVoice(0);
        if (priority == kPriorityHigh && HighestHeldKey() > key)
            return GetVoice(0);
    }
    Voice* voice = nullptr;
    if (voiceIndex >= 0)
        voice = voiceIndex < GetVoiceCount() ? GetVoice(voiceIndex) : nullptr;
    else
        voice = AllocateVoice(time, key, mode);
    // The velocity marks the key as waiting; RetryPendingNotes plays it later.
    if (voice == nullptr) {
        pendingVelocity_[static_cast<size_t>(key)] = static_cast<uint8_t>(velocity);
        return nullptr;
    }
    // Read before Voice::NoteOn, which makes the state active in any case.
    const bool newVoice = voice->state != Voice::kActive;
    voice->NoteOn(time, key);
    OnVoiceStart(time, key, newVoice, retrigger);
    if (VoiceParameterSink* p = Parameters()) {
        if (newVoice)
            p->SetVoiceActive(time, voice->voiceNumber, 1.0f);
        p->SetVoiceId(time, voice->voiceNumber, key);
        p->SetVoiceGate(time, voice->voiceNumber, 1.0f);
    }
    pendingVelocity_[static_cast<size_t>(key)] = 0;
    if (auto* taker = dynamic_cast<NoteHandOff*>(voice->noteSource))
        taker->OnNoteHandedOver(time, key, velocity);
    voice->PostToNoteSource(time, UET_NOTE_ON, GetRawTuning(key), key, velocity);
    return voice;
}

// The voice now counts neither as free nor as busy until it is suspended. `at` dates the parameter
// changes and may be one later than `time`, the release time.
void VoiceList::StopVoice(Voice* voice, timestamp_t time, timestamp_t at) {
    voice->state = Voice::kStopping;
    if (VoiceParameterSink* p = Parameters()) {
        p->SetVoiceActive(at, voice->voiceNumber, 0.0f);
        p->SetVoiceGate(at, voice->voiceNumber, 0.0f);
    }
    ReturnToHeldNote(at, voice->key, kSoftSteal);
    voice->SetReleaseTime(time);
}

bool VoiceList::VoicesFellSilent(timestamp_t time) const {
    return std::all_of(voices_.begin(), voices_.end(), [time](const auto& v) { return IsFree(*v, time); });
}

void VoiceList::LeadVoicesTo(timestamp_t time) {
    // The note source reaches `time` in its own order: its events and the
    // notes it parses are one list.
    const Voice* first = GetVoice(0);
    for (ug_base* m : first->modules) {
        if ((m->GetFlags() & UGF_LEADS_VOICES) && m != first->noteSource)
            m->HandleEventsAhead(time);
    }
}

// Finds a voice for a new note and, when the limit is reached, stops another one to keep within
// it. Null means that the note must wait. A mono mode gets voice 0 without a search.
Voice* VoiceList::AllocateVoice(timestamp_t time, int key, int32_t mode) {
    const int low = mode & 0xFF;
    if (low >= kMono)
        return GetVoice(0);
    const int count = GetVoiceCount();
    // Once the voices fell silent the search starts where it started in a
    // new engine, so the voices that notes take depend only on the notes
    // since: the same notes take the same voices, and the mix adds them in
    // the same order. Only the choice starts over: each voice keeps its
    // modules' state (an oscillator's phase, a filter's memory) and the
    // engine's noise generator goes on, so the same notes need not give the
    // same bytes. A voice freed by its note source (its
    // sample ended, a new bank stopped it) counts before it is suspended:
    // it plays nothing more, and when its suspension comes follows the
    // sample it stopped at, which a live and an offline render of the same
    // calls may set apart (a new bank stops notes at the sub-block end
    // offline).
    LeadVoicesTo(time);
    // Comes after LeadVoicesTo, since events handled there can change whether a voice is free.
    if (VoicesFellSilent(time))
        rotation_ = 0;
    // With 8 voices and rotation_ at 0 the first choice is voice 1, and after voice 7 comes voice
    // 0. With one voice the result stays 0.
    rotation_ = (rotation_ + 1) % count;
    // A freed voice is as free here as in the search below: the voice a note
    // takes must not hang on whether a freed voice was suspended yet.
    Voice* candidate = IsFree(*GetVoice(rotation_), time) ? GetVoice(rotation_) : nullptr;

    int busy = 0;
    Voice* oldest = nullptr;
    // Starting at `time` with a strict comparison means that a voice started at this very moment
    // is not picked as the oldest.
    timestamp_t lowestOn = time;
    Voice* earliest = nullptr;
    // Held voices carry kVoiceHeld and so cannot pass the strict comparison below; `earliest`
    // stays null when no busy voice has been released.
    timestamp_t lowestRelease = kVoiceHeld;
    for (int i = count - 1; i >= 0; --i) {
        Voice* v = GetVoice(i);
        if (IsFree(*v, time)) {
            if (candidate == nullptr)
                candidate = v;
            continue;
        }
        if (v->state == Voice::kStopping)
            continue;
        // The voice that already plays the key takes the new note, in preference to a free one,
        // and is not counted as busy.
        if (v->key == key && low == kSoftSteal) {
            candidate = v;
            continue;
        }
        if (v->key == key && low != kOverlap) {
            // If the old note began at the same time, its switch-off is dated one later: for two
            // notes at 1000, active and gate fall at 1001, after the values the first note set at
            // 1000.
            const timestamp_t at = v->noteOnTime == time ? time + 1 : time;
            v->NoteOff(time, v->key);
            StopVoice(v, time, at);
            continue;
        }
        // The old note is released but sounds on, so it still counts as busy and the new note
        // takes another voice.
        if (low == kOverlap && v->key == key && v->releaseTime == kVoiceHeld) {
            if (VoiceParameterSink* p = Parameters())
                p->SetVoiceGate(time, v->voiceNumber, 0.0f);
            v->NoteOff(time, v->key);
        }
        ++busy;
        if (v->noteOnTime < lowestOn) {
            oldest = v;
            lowestOn = v->noteOnTime;
        }
        if (v->releaseTime < lowestRelease) {
            earliest = v;
            lowestRelease = v->releaseTime;
        }
    }
    // The candidate can be null even below the limit, when the remaining voices are all still
    // stopping.
    if (busy < polyphony_)
        return candidate;
    // With a reserve, a missing free voice means earlier voices are still on their way out, so the
    // note waits for one of them and no further voice is stopped.
    if (candidate == nullptr && polyphonyReserve_ != 0)
        return nullptr;
    // A released voice goes before a held one. Of voices released at 500 and 800 the one from 500
    // is stopped; if none is released, the note that started first goes.
    Voice* stolen = earliest ? earliest : oldest;
    if (stolen == nullptr)
        return nullptr;
    stolen->NoteOff(time, stolen->key);
    StopVoice(stolen, time, time);
    // The stopped voice is not the one returned. Without a free candidate the result is null, and
    // the note is retried after a suspension.
    return candidate;
}

// In mono mode a release may bring back another held key instead of ending the sound. With low
// priority and 40 and 50 held, releasing 40 falls back to 50, while releasing 50 gives no
// fallback, as 40 is the one sounding.
void VoiceList::NoteOff(timestamp_t time, int key, float velocity, bool mono, int priority) {
    WB_AUDIO_THREAD();
    if (!IsKey(key))
        return;
    keyHeld_[static_cast<size_t>(key)] = false;
    int fallback = -1;
    if (mono && priority > 0) {
        if (priority == kPriorityLow) {
            const int k = LowestHeldKey();
            fallback = k > key ? k : -1;
        } else if (priority == kPriorityHigh) {
            const int k = HighestHeldKey();
            fallback = (k >= 0 && k < key) ? k : -1;
        } else if (priority == kPriorityLast && recentIndex_ >= 0 &&
                   recentKeys_[static_cast<size_t>(recentIndex_)] == key) {
            fallback = WalkBackToHeldKey();
        }
    }
    if (fallback >= 0) {
        // The fallback is played as a normal mono note with the velocity it was pressed with; the
        // priority goes into the second byte, where NoteOn reads it.
        NoteOn(time, fallback, keyVelocity_[static_cast<size_t>(fallback)], priority * 256 + kMono, -1);
        return;
    }
    if (holdPedal_)
        HoldKeyByPedal(key);
    else
        ReleaseKey(time, key, static_cast<int>(velocity * 127.0f));
}

// The release time is left alone, so the voice keeps sounding until SetHoldPedal releases the
// marked voices.
void VoiceList::HoldKeyByPedal(int key) {
    if (Voice* v = FindVoiceOfKey(key))
        v->heldByPedal = true;
}

// A negative key releases all voices and returns 0. Otherwise one voice is released and its number
// returned, or -1 if no active voice has the key. A waiting note of that key is cancelled too, so
// it cannot start after its release.
int VoiceList::ReleaseKey(timestamp_t time, int key, int /*velocity*/) {
    WB_AUDIO_THREAD();
    if (key < 0) {
        for (auto& v : voices_)
            v->NoteOff(time, -1);
        return 0;
    }
    if (!IsKey(key))
        return -1;
    pendingVelocity_[static_cast<size_t>(key)] = 0;
    Voice* chosen = nullptr;
    for (auto& v : voices_) {
        if (v->state != Voice::kActive || v->key != key)
            continue;
        // A voice that is held by the finger, not the pedal, is the one this note-off belongs to.
        // Failing that, the latest release time decides.
        if (v->releaseTime == kVoiceHeld && !v->heldByPedal) {
            chosen = v.get();
            break;
        }
        if (chosen == nullptr || v->releaseTime > chosen->releaseTime)
            chosen = v.get();
    }
    if (chosen == nullptr)
        return -1;
    chosen->NoteOff(time, key);
    return chosen->voiceNumber;
}

void VoiceList::StopKey(timestamp_t time, int key) {
    WB_AUDIO_THREAD();
    for (auto& v : voices_) {
        if (v->state == Voice::kActive && v->key == key)
            StopVoice(v.get(), time, time);
    }
}

// Prefers voices as ReleaseKey does, but searches from the last voice and does not look at the
// state, so a stopping voice can be found as well.
Voice* VoiceList::FindVoiceOfKey(int key) const {
    WB_AUDIO_THREAD();
    Voice* best = nullptr;
    for (auto v = voices_.rbegin(); v != voices_.rend(); ++v) {
        if ((*v)->key != key)
            continue;
        if ((*v)->releaseTime == kVoiceHeld && !(*v)->heldByPedal)
            return v->get();
        if (best == nullptr || (*v)->releaseTime > best->releaseTime)
            best = v->get();
    }
    return best;
}

// Forgets a key whose voice was stopped. In a mono mode it then hands the voice to another held
// key, without a UET_NOTE_ON event and without setting the gate; in the other modes it ends after
// the clearing.
void VoiceList::ReturnToHeldNote(timestamp_t time, int key, int32_t mode) {
    WB_AUDIO_THREAD();
    if (!IsKey(key))
        return;
    pendingVelocity_[static_cast<size_t>(key)] = 0;
    if (lastKey_ == key)
        lastKey_ = -1;
    keyHeld_[static_cast<size_t>(key)] = false;
    if ((mode & 0xFF) < kMono)
        return;
    // The ring is wound back for each priority, though only kPriorityLast uses the key found.
    int walked = -1;
    if (recentIndex_ >= 0 && recentKeys_[static_cast<size_t>(recentIndex_)] == key)
        walked = WalkBackToHeldKey();
    const int priority = (mode >> 8) & 0xFF;
    int fallback = -1;
    if (priority == kPriorityLast) {
        fallback = walked;
    } else if (priority == kPriorityLow) {
        const int k = LowestHeldKey();
        fallback = k > key ? k : -1;
    } else if (priority == kPriorityHigh) {
        const int k = HighestHeldKey();
        fallback = (k >= 0 && k < key) ? k : -1;
    }
    if (fallback < 0)
        return;
    keyHeld_[static_cast<size_t>(fallback)] = true;
    PushRecentKey(fallback);
    lastKey_ = fallback;
    Voice* voice = AllocateVoice(time, fallback, mode);
    if (voice == nullptr)
        return;
    voice->NoteOn(time, fallback);
    OnVoiceStart(time, fallback, false, (mode & 0xFF) != kMono);
    if (VoiceParameterSink* p = Parameters()) {
        p->SetVoiceActive(time, voice->voiceNumber, 1.0f);
        p->SetVoiceId(time, voice->voiceNumber, fallback);
    }
}

void VoiceList::SetHoldPedal(timestamp_t time, bool down) {
    WB_AUDIO_THREAD();
    if (down) {
        holdPedal_ = true;
        return;
    }
    holdPedal_ = false;
    for (auto& v : voices_) {
        if (v->heldByPedal)
            v->NoteOff(time, v->key);
    }
}

void VoiceList::KeyAftertouch(timestamp_t time, int key, int32_t value) {
    WB_AUDIO_THREAD();
    if (Voice* v = FindVoiceOfKey(key))
        v->PostToNoteSource(time, UET_KEY_AFTERTOUCH, value, key);
}

void VoiceList::ClearHeldKeys() {
    WB_AUDIO_THREAD();
    keyHeld_.fill(false);
}

void VoiceList::ClearKeyOfNoteSource(ug_base* module) {
    WB_AUDIO_THREAD();
    // Its note-off, which finds voices by key, can no longer reach it: the
    // voice is free now, or it would count as held for good and never be
    // suspended, a voice lost at each such stop.
    for (auto& v : voices_) {
        if (v->noteSource == module) {
            v->key = 0;
            v->releaseTime = kVoiceFree;
            v->heldByPedal = false;
        }
    }
}

// Skips voices that are still held, and those whose note began at or after the stop: if the module
// stopped at 1000 and its voice took a new note at 1200, that note is left alone.
void VoiceList::FreeVoiceOf(ug_base* module, timestamp_t stoppedAt) {
    WB_AUDIO_THREAD();
    for (auto& v : voices_) {
        if (v->releaseTime == kVoiceHeld || v->noteOnTime >= stoppedAt ||
            std::find(v->modules.begin(), v->modules.end(), module) == v->modules.end())
            continue;
        v->key = 0;
        v->releaseTime = kVoiceFree;
        v->heldByPedal = false;
    }
}

// Called when a voice is suspended. If any key waits, a retry event is posted for the end of the
// sub-block, to the note source when it has UGF_SORT_MARGIN and otherwise to the parameter setter.
void VoiceList::ScheduleNoteRetry(timestamp_t /*time*/) {
    const bool pending =
        std::any_of(pendingVelocity_.begin(), pendingVelocity_.end(), [](uint8_t v) { return v != 0; });
    if (!pending)
        return;
    ug_base* source = GetVoice(0)->noteSource;
    ug_base* target = (source && (source->GetFlags() & UGF_SORT_MARGIN)) ? source : GetExistingParameterSetter();
    if (target == nullptr || target->AudioMaster() == nullptr)
        return;
    WbAudioMaster* m = target->AudioMaster();
    target->AddEvent(m->MakeEvent(m->SubBlockEnd(), UET_RETRY_NOTES));
}

void VoiceList::RetryPendingNotes(timestamp_t time) {
    WB_AUDIO_THREAD();
    for (int k = 0; k < 128; ++k) {
        const int velocity = pendingVelocity_[static_cast<size_t>(k)];
        if (velocity == 0)
            continue;
        // Cleared first, because a failing NoteOn writes the velocity back. With 60 and 64 waiting
        // and one voice to be had, 60 plays, 64 is stored again and the loop stops, leaving higher
        // keys waiting too.
        pendingVelocity_[static_cast<size_t>(k)] = 0;
        if (NoteOn(time, k, velocity, kHardSteal, -1) == nullptr)
            return;
    }
}

void VoiceList::ForwardToVoiceOfKey(timestamp_t time, int32_t handle, int32_t pin, int key, int32_t size,
                                    const void* data) {
    WB_AUDIO_THREAD();
    Voice* v = FindVoiceOfKey(key);
    if (v == nullptr || v->master == nullptr)
        return;
    auto* module = dynamic_cast<ug_base*>(v->master->FindObjectByHandle(handle));
    // The handle may name the module of another voice, so the chain of clones is followed to the
    // one with this voice's number; if there is none, the data is dropped.
    while (module && module->GetVoiceNumber() != v->voiceNumber)
        module = module->NextClone();
    if (module && pin >= 0 && pin < module->GetPlugCount())
        module->PostPinData(time, pin, DT_FLOAT, data, size);
}

void VoiceList::SendProgramChange(ug_container* scope, int32_t program, timestamp_t time) {
    WB_AUDIO_THREAD();
    for (auto& v : voices_) {
        if (!v->opened || v->modules.empty())
            continue;
        WbAudioMaster* m = v->modules.front()->AudioMaster();
        if (m == nullptr)
            continue;
        // The placeholder time is resolved for each voice against the master of its first module.
        const timestamp_t at = time == kAtSubBlockEnd ? m->SubBlockEnd() : time;
        for (ug_base* module : v->modules) {
            if (ProgramScopeOf(module) == scope)
                module->OnProgramChange(at, program);
        }
    }
}

// Reaches each active voice on the key, since overlapping notes can have several.
void VoiceList::OnKeyTuningChanged(timestamp_t time, int key, int32_t value) {
    for (auto& v : voices_) {
        if (v->state == Voice::kActive && v->key == key)
            v->PostToNoteSource(time, UET_KEY_TUNING, value, key);
    }
}
