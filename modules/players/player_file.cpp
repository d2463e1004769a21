#include "modules/players/player_file.h"

#include <algorithm>
#include <utility>

#include "engine/ug_base.h"
#include "engine/wb_audio_master.h"
#include "modules/players/module_file.h"
#include "platform/vst2/vst2_interface.h"

namespace {
// The room a timeline gets when the host announced a smaller block, or none.
constexpr int kMinTimelineRoom = 4096;
} // namespace

bool PlayerFile::Read::OpenedSize(uint64_t& out) const {
    if (!sized && slot != nullptr && slot->OpenedSize(bytes))
        sized = true;
    if (!sized && !arrived)
        return false;
    // A file here needs no time to read, whatever its size.
    out = sized ? bytes : 0;
    return true;
}

FileRef<LoadedFile> PlayerFile::Read::Take() {
    if (!arrived && slot != nullptr) {
        uint64_t size = 0;
        OpenedSize(size); // kept: the slot forgets it once taken
        if (FileRef<LoadedFile> made = slot->Take()) {
            file = std::move(made);
            arrived = true;
        }
    }
    return arrived ? file : nullptr;
}

void PlayerFile::Read::Free() {
    if (slot != nullptr && !arrived && slot->Pending())
        slot->Cancel();
    file.reset(); // its last release hands it to the loader thread
    busy = arrived = again = sized = false;
}

void PlayerFile::Open(ug_base& module, Player& player, ug_func stepEvent, LateFile late,
                      const FileLoader::LoadFunction& load) {
    module_ = &module;
    player_ = &player;
    stepEvent_ = stepEvent;
    late_ = late;
    if (WbAudioMaster* master = module.AudioMaster(); master != nullptr && shown_ == nullptr) {
        FileLoader& loader = FileLoader::Of(*master);
        for (Read& read : reads_) {
            read.slot = &loader.NewRequest(load);
            // Copied into their room on the audio thread.
            read.text.Preallocate(FileRequest::kMaxText);
        }
        shown_ = reads_[0].slot;
    }
    // One take at each sample of a host block at most (one at a sample
    // replaces another there): room for all a voice may still ask about.
    if (WbAudioMaster* master = module.AudioMaster())
        timeline_.Reserve(std::max(master->GetHostBlockSize(), kMinTimelineRoom) + master->GetSubBlockSize() + 2);
    asked_.Preallocate(FileRequest::kMaxText);
    playingName_.Preallocate(FileRequest::kMaxText);
}

void PlayerFile::Close() {
    preloaded_.reset();
    timeline_.Clear();
    count_ = 0;
    playing_ = -1;
    for (Read& read : reads_) {
        read.file.reset();
        read.busy = read.arrived = false;
        if (FileRequest* slot = std::exchange(read.slot, nullptr))
            FileLoader::Drop(*slot);
    }
    shown_ = nullptr;
}

FileRef<LoadedFile> PlayerFile::ReadNow(const CString& text, const FileRef<LoadedFile>& held) const {
    return shown_ ? FileLoader::LoadNow(*shown_, text, held) : nullptr;
}

void PlayerFile::Preload(const CString& name) {
    preloaded_.reset();
    preloadedName_ = name;
    if (name.IsEmpty())
        return;
    preloaded_ = ReadAtStart(name);
    preloadedBytes_ = startBytes_;
    // Asked and on its way (a host that plays live, one whose first block
    // decides, a read given up on): the name that arrives at the start asks
    // nothing more.
    if (!preloaded_ && Pending()) {
        asked_ = name.View();
        askedAtStart_ = true;
    }
}

int PlayerFile::KeptRead(const CString& text, const FileRef<LoadedFile>& file, uint64_t bytes) {
    const int read = FreeRead();
    if (read < 0)
        return -1;
    Read& r = reads_[static_cast<size_t>(read)];
    r.text = text.View();
    r.file = file;
    r.busy = r.arrived = r.sized = true;
    r.bytes = bytes;
    return read;
}

bool PlayerFile::Name(const CString& name, timestamp_t time, bool emptyPlaysNothing) {
    // Names come from every voice's module, and a clone runs each sub-block
    // after voice 0 ran all of it: a name at a sample before the newest one
    // is behind it (the value voice 0 had there, which a clone that slept
    // hears only when it wakes, or one the newer name supersedes). Held
    // after the newer request, it would bring an older value back.
    if (time < namedAt_)
        return true;
    namedAt_ = time;
    if (std::exchange(askedAtStart_, false) && name == asked_)
        return true;
    if (preloaded_ && Newest() == nullptr && preloadedName_ != name && preloaded_->playable) {
        asked_ = preloadedName_.View();
        EndBefore(count_, time);
        Hand(preloaded_, time, KeptRead(preloadedName_, preloaded_, preloadedBytes_), false);
    }
    asked_ = name.View();
    if (preloaded_ && preloadedName_ == name) {
        const FileRef<LoadedFile> file = std::exchange(preloaded_, {});
        EndBefore(count_, time);
        Hand(file, time, KeptRead(name, file, preloadedBytes_), false);
        return true;
    }
    preloaded_.reset(); // read for another name: freed on the loader thread
    if (name.IsEmpty() && emptyPlaysNothing) {
        EndBefore(count_, time); // nothing plays from here
        Hand(nullptr, time, -1, false);
        return true;
    }
    return Ask(name, time);
}

bool PlayerFile::Ask(const CString& text, timestamp_t time) { return AskRead(text, time, false); }

bool PlayerFile::AskRead(const CString& text, timestamp_t time, bool again) {
    WbAudioMaster* master = module_ ? module_->AudioMaster() : nullptr;
    if (shown_ == nullptr || master == nullptr || text.GetLength() > FileRequest::kMaxText)
        return false;
    if (LoaderHooks::ReadsAtOnce(*master)) {
        EndBefore(count_, time);
        Hand(ReadNow(text, again ? FileRef<LoadedFile>(Newest()) : nullptr), time, -1, again);
        return true;
    }
    // The steps due by now first: the requests before this one stand where
    // they are.
    StepDue(time);
    MakeRoom();
    const int read = ReadFor(text, time, again);
    if (read < 0)
        return false;
    HeldRequest& request = Hold(read);
    request.askedAgain = again;
    const int i = count_ - 1;
    request.schedule.StartNoEarlierThan(StartBefore(i));
    Follow(
        i,
        request.schedule.Asked(ReadOf(request), time, module_->GetSampleRate(), HostModeOf(*master), master->Blocks()),
        time);
    return true;
}

void PlayerFile::StepDue(timestamp_t now) {
    if (shown_ == nullptr)
        return;
    if (askAgain_ && againAt_ <= now) {
        askAgain_ = false;
        AskRead(againText_, now, true);
    }
    // Each step leaves its request's next step after `now`, or ends it. The
    // steps that fix a start from a size come first, the newest request's
    // first: one whose start is `now`, or that is late from there, crosses
    // every request before it due at `now` (taken first, such a one would
    // play until the later one comes), and an older start fixed after it
    // takes its start with it (MoveLaterStarts).
    for (;;) {
        int due = -1;
        for (int i = count_ - 1; i >= 0 && due < 0; --i)
            if (Held(i).stepAt <= now && Held(i).schedule.SizeDue())
                due = i;
        for (int i = 0; i < count_ && due < 0; ++i)
            if (Held(i).stepAt <= now)
                due = i;
        if (due < 0)
            return;
        StepRequest(due, now);
    }
}

void PlayerFile::StepRequest(int i, timestamp_t now) {
    HeldRequest& request = Held(i);
    request.stepAt = kNoStep;
    if (std::exchange(request.firstStep, false)) {
        StartStep(i, now);
        return;
    }
    request.schedule.StartNoEarlierThan(StartBefore(i));
    Follow(i, request.schedule.Step(ReadOf(request), now, module_->AudioMaster()->Blocks()), now);
}

void PlayerFile::SayIfNeverCame() {
    if (module_ == nullptr || shown_ == nullptr)
        return;
    for (int i = 0; i < count_; ++i) {
        HeldRequest& request = Held(i);
        if (!request.schedule.LateToSay() || request.said || request.gaveUpSaid)
            continue;
        request.said = true;
        SayFileNotCome(*module_, NameOf(request), module_->GetClock() - request.schedule.StartsAt(),
                       module_->GetSampleRate());
    }
}

FileRef<LoadedFile> PlayerFile::ReadAtStart(const CString& text) {
    WbAudioMaster* master = module_ ? module_->AudioMaster() : nullptr;
    if (shown_ == nullptr || master == nullptr)
        return nullptr;
    while (count_ > 0)
        Remove(0);
    askAgain_ = false;
    askedAtStart_ = false;
    namedAt_ = 0;
    startBytes_ = 0;
    if (LoaderHooks::ReadsAtOnce(*master)) {
        playingName_ = text;
        return ReadNow(text);
    }
    const timestamp_t now = module_->GetClock();
    // Asked here, outside any block, on the thread that resumes (a host's
    // UI thread, as a rule). No block runs, so the slots' audio-side fields
    // are this thread's until the engine starts.
    const intptr_t level = master->CallHost(audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f);
    if (level == kVstProcessLevelRealtime || level == kVstProcessLevelUser) {
        // Real time: nothing waits here. "User": the answer is about this
        // thread, not about how the host renders. Either way the first
        // block decides (StartStep), where a host that says real time or
        // "user" waits for nothing.
        const int read = ReadFor(text, now, false);
        if (read < 0)
            return nullptr;
        asked_ = text.View();
        HeldRequest& request = Hold(read);
        request.firstStep = true;
        request.stepAt = now;
        module_->PostFunctionEvent(now, stepEvent_);
        return nullptr;
    }
    // Offline, or never says: the resume waits for the read (the one wait's
    // limits), so that a render made right after loading plays the file
    // from its first sample.
    const int read = FreeRead();
    if (read < 0)
        return nullptr;
    Read& r = reads_[static_cast<size_t>(read)];
    FileSchedule schedule;
    FileSchedule::Outcome outcome = schedule.LoadBeforeBlocks(*r.slot, text, now);
    if (!outcome.again) {
        startBytes_ = 0;
        r.slot->NewestOpenedSize(startBytes_);
        if (outcome.taken && outcome.taken->playable) {
            // What plays from the first block: a request that names it
            // again takes it without a read.
            playingName_ = text;
            const int kept = KeptRead(text, outcome.taken, startBytes_);
            Unname(std::exchange(playing_, kept), false);
        }
        return std::move(outcome.taken);
    }
    r.text = text.View();
    r.busy = true;
    asked_ = text.View();
    Hold(read).schedule = schedule;
    Follow(count_ - 1, outcome, now);
    return nullptr;
}

void PlayerFile::StartStep(int i, timestamp_t now) {
    WbAudioMaster& master = *module_->AudioMaster();
    // The resume's thread answered "user" or real time: asked again in the
    // first block, where the answer is about how the host renders. Real
    // time or "user" waits for nothing, as in every later block
    // (host_pace.cpp): the file comes as a change asked here does. Any
    // other answer waits here as an offline block does, so that a render
    // made right after loading plays the file from its first sample.
    const intptr_t level = master.CallHost(audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f);
    const bool live = level == kVstProcessLevelRealtime || level == kVstProcessLevelUser;
    HeldRequest& request = Held(i);
    Follow(i,
           request.schedule.Asked(ReadOf(request), now, module_->GetSampleRate(),
                                  live ? HostMode::Live : HostMode::Offline, master.Blocks()),
           now);
}

void PlayerFile::AskAgainAtResume() {
    if (shown_ == nullptr || module_ == nullptr || playingName_.IsEmpty() || Newest() == nullptr || count_ > 0)
        return;
    againText_ = playingName_;
    askAgain_ = true;
    againAt_ = module_->GetClock();
    module_->PostFunctionEvent(againAt_, stepEvent_);
}

int PlayerFile::FreeRead() {
    for (size_t i = 0; i < std::size(reads_); ++i)
        if (!reads_[i].busy)
            return static_cast<int>(i);
    // A read that no request names any more, kept in case one joins it.
    for (size_t i = 0; i < std::size(reads_); ++i)
        if (!Named(static_cast<int>(i))) {
            reads_[i].Free();
            return static_cast<int>(i);
        }
    return -1;
}

int PlayerFile::ReadFor(const CString& text, timestamp_t time, bool again) {
    if (!again)
        for (size_t i = 0; i < std::size(reads_); ++i) {
            const Read& r = reads_[i];
            if (r.busy && !r.again && r.text == text && (r.arrived || r.slot->Pending()))
                return static_cast<int>(i);
        }
    const int read = FreeRead();
    if (read < 0)
        return -1;
    Read& r = reads_[static_cast<size_t>(read)];
    if (!r.slot->Ask(text, time, again ? FileRef<LoadedFile>(Newest()) : nullptr))
        return -1;
    r.text = text.View();
    r.busy = true;
    r.again = again;
    return read;
}

bool PlayerFile::Named(int read) const {
    if (read < 0)
        return false;
    if (playing_ == read)
        return true;
    for (int i = 0; i < count_; ++i)
        if (Held(i).read == read)
            return true;
    return false;
}

void PlayerFile::Unname(int read, bool lazy) {
    if (read < 0 || Named(read))
        return;
    Read& r = reads_[static_cast<size_t>(read)];
    // A read under way runs on (lazy) until its room is wanted: a request
    // that names its file again joins it. What came and no one plays goes.
    if (r.arrived || !lazy || r.again)
        r.Free();
}

PlayerFile::HeldRequest& PlayerFile::Hold(int read) {
    HeldRequest& request = Held(count_++);
    request = HeldRequest{};
    request.read = read;
    return request;
}

void PlayerFile::MakeRoom() {
    if (count_ < kMaxRequests)
        return;
    // The oldest request whose start is not reached; all reached: the
    // oldest.
    int drop = 0;
    for (int i = 0; i < count_; ++i)
        if (!Held(i).schedule.LateToSay()) {
            drop = i;
            break;
        }
    const HeldRequest& request = Held(drop);
    if (!request.said && !request.gaveUpSaid)
        SayDroppedFile(*module_, NameOf(request), kMaxRequests);
    Remove(drop);
}

void PlayerFile::Remove(int i) {
    const int read = Held(i).read;
    for (int j = i; j + 1 < count_; ++j)
        Held(j) = Held(j + 1);
    --count_;
    Unname(read, true);
}

timestamp_t PlayerFile::FixedStart(int i) const {
    const FileSchedule& schedule = Held(i).schedule;
    return schedule.StartFixed() || schedule.LateToSay() ? schedule.StartsAt() : kNoStep;
}

timestamp_t PlayerFile::StartBefore(int i) const {
    for (int j = i - 1; j >= 0; --j)
        if (const timestamp_t start = FixedStart(j); start != kNoStep)
            return start;
    return 0;
}

void PlayerFile::EndBefore(int i, timestamp_t now) {
    for (; i > 0; --i) {
        const HeldRequest& request = Held(0);
        if (request.schedule.LateToSay() && !request.said && !request.gaveUpSaid)
            SayFileNotInTime(*module_, NameOf(request), now - request.schedule.StartsAt(), module_->GetSampleRate());
        Remove(0);
    }
}

void PlayerFile::MoveLaterStarts(int i) {
    const timestamp_t start = Held(i).schedule.StartsAt();
    for (int k = i + 1; k < count_; ++k) {
        HeldRequest& later = Held(k);
        if (!later.schedule.StartFixed() || later.schedule.StartsAt() >= start)
            continue;
        // Its step at the old start finds nothing due.
        later.schedule.MoveStartTo(start);
        later.stepAt = start;
        module_->PostFunctionEvent(start, stepEvent_);
    }
}

void PlayerFile::DropCrossed() {
    // A request whose start a later one's start reached plays nowhere.
    for (int j = 0; j < count_; ++j) {
        const timestamp_t start = FixedStart(j);
        if (start == kNoStep || Held(j).schedule.LateToSay())
            continue;
        for (int k = j + 1; k < count_; ++k)
            if (const timestamp_t later = FixedStart(k); later != kNoStep && later <= start) {
                Remove(j--);
                break;
            }
    }
}

void PlayerFile::Follow(int i, const FileSchedule::Outcome& outcome, timestamp_t now) {
    HeldRequest& request = Held(i);
    if (outcome.again) {
        request.stepAt = outcome.next;
        module_->PostFunctionEvent(outcome.next, stepEvent_);
    }
    if (outcome.gaveUp && !outcome.taken && !request.gaveUpSaid) {
        request.gaveUpSaid = true;
        SayGivenUpFile(*module_, NameOf(request), outcome);
    }
    if (outcome.taken) {
        // A late file came at last, in any host; a refusal says its own
        // notice instead.
        if (outcome.late && outcome.taken->playable && !request.said) {
            request.said = true;
            SayLateFile(*module_, NameOf(request), outcome.lateSamples, module_->GetSampleRate(), late_);
        }
        const int read = request.read;
        const bool again = request.askedAgain;
        EndBefore(i, now); // its passage begins: theirs are over
        Hand(outcome.taken, now, read, again);
        Remove(0);
        return;
    }
    if (!outcome.again) {
        Remove(i); // nothing came of it: what plays plays on
        return;
    }
    if (request.schedule.LateToSay())
        EndBefore(i, now); // its start is reached: the passages before it are over
    else if (request.schedule.StartFixed()) {
        MoveLaterStarts(i);
        DropCrossed();
    }
}

void PlayerFile::Hand(const FileRef<LoadedFile>& loaded, timestamp_t now, int read, bool again) {
    // A resume's read that brought what plays (unchanged on disk) changes
    // nothing.
    if (again && loaded && loaded.get() == Newest())
        return;
    playingName_ = read >= 0 ? reads_[static_cast<size_t>(read)].text.View() : asked_.View();
    const int before = std::exchange(playing_, read);
    if (before != read)
        Unname(before, false);
    player_->TakeFile(loaded, now);
}

void PlayerFile::Played(const FileRef<LoadedFile>& file, timestamp_t from) {
    // No voice asks about a sample before the host block under way.
    WbAudioMaster* master = module_ ? module_->AudioMaster() : nullptr;
    timeline_.Add(file, from, master ? master->BlockStart() : 0);
}
