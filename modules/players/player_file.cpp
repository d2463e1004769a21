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

void PlayerFile::Open(ug_base& module, Player& player, ug_func stepEvent, LateFile late,
                      FileLoader::LoadFunction load) {
    module_ = &module;
    player_ = &player;
    stepEvent_ = stepEvent;
    late_ = late;
    if (WbAudioMaster* master = module.AudioMaster(); master != nullptr && request_ == nullptr) {
        FileLoader& loader = FileLoader::Of(*master);
        request_ = shown_ = &loader.NewRequest(load);
        older_.request = &loader.NewRequest(std::move(load));
    }
    // One take at each sample of a host block at most (one at a sample
    // replaces another there): room for all a voice may still ask about.
    if (WbAudioMaster* master = module.AudioMaster())
        timeline_.Reserve(std::max(master->GetHostBlockSize(), kMinTimelineRoom) + master->GetSubBlockSize() + 2);
    // Copied into their room on the audio thread.
    asked_.Preallocate(FileRequest::kMaxText);
    older_.text.Preallocate(FileRequest::kMaxText);
}

void PlayerFile::Close() {
    preloaded_.reset();
    timeline_.Clear();
    for (FileRequest** slot : {&request_, &older_.request})
        if (FileRequest* request = std::exchange(*slot, nullptr))
            FileLoader::Drop(*request);
    shown_ = nullptr;
    older_.schedule.Clear();
    older_.stepAt = kNoStep;
}

FileRef<LoadedFile> PlayerFile::ReadNow(const CString& text) const {
    return request_ ? FileLoader::LoadNow(*request_, text) : nullptr;
}

void PlayerFile::EndRequest(timestamp_t time) {
    if (module_ == nullptr)
        return;
    // The file asked at the start plays until the new one starts, as an old
    // file does: its first step runs before the new name supersedes it.
    if (startStep_)
        StepDue(time);
    module_->CancelFunctionEvents(stepEvent_);
    if (!KeepUnderway()) {
        // Superseded before it came: it was not played from where it was due.
        if (schedule_.LateToSay() && !lateSaid_)
            SayLateFile(*module_, player_->AskedFileName(asked_.View()), time - schedule_.StartsAt(),
                        module_->GetSampleRate());
        if (request_)
            request_->Forget();
    }
    ClearSchedule();
    // The older request's step went with the others.
    if (older_.stepAt != kNoStep)
        module_->PostFunctionEvent(older_.stepAt, stepEvent_);
}

bool PlayerFile::KeepUnderway() {
    if (older_.request == nullptr || older_.schedule.Active() || !schedule_.StartFixed())
        return false;
    std::swap(request_, older_.request);
    std::swap(schedule_, older_.schedule);
    older_.stepAt = std::exchange(stepAt_, kNoStep);
    older_.text = asked_.View();
    older_.lateSaid = lateSaid_;
    older_.askedAgain = askedAgain_;
    return true;
}

void PlayerFile::StepOlder(timestamp_t now) {
    older_.stepAt = kNoStep;
    const FileSchedule::Outcome outcome = older_.schedule.Step(*older_.request, now, module_->AudioMaster()->Blocks());
    if (outcome.again) {
        older_.stepAt = outcome.next;
        module_->PostFunctionEvent(outcome.next, stepEvent_);
    }
    const std::u16string_view name = player_->AskedFileName(older_.text.View());
    if (outcome.gaveUp && !outcome.taken)
        SayGivenUpFile(*module_, name, outcome);
    if (!outcome.taken)
        return;
    if (outcome.late && outcome.taken->playable && !older_.lateSaid) {
        older_.lateSaid = true;
        SayLateFile(*module_, name, outcome.lateSamples, module_->GetSampleRate(), late_);
    }
    if (older_.askedAgain && outcome.taken.get() == Newest())
        return;
    player_->TakeFile(outcome.taken, now);
}

void PlayerFile::EndOlder(timestamp_t now) {
    if (older_.request == nullptr || !older_.schedule.Active())
        return;
    if (older_.schedule.LateToSay() && !older_.lateSaid)
        SayLateFile(*module_, player_->AskedFileName(older_.text.View()), now - older_.schedule.StartsAt(),
                    module_->GetSampleRate());
    older_.schedule.Clear();
    older_.stepAt = kNoStep;
    older_.request->Forget();
}

bool PlayerFile::TakesAtRequest() const {
    WbAudioMaster* master = module_ ? module_->AudioMaster() : nullptr;
    if (request_ == nullptr || master == nullptr)
        return false;
    return LoaderHooks::ReadsAtOnce(*master) || HostModeOf(*master) == HostMode::Offline;
}

timestamp_t PlayerFile::NextStartAfter(timestamp_t time) const {
    timestamp_t first = timeline_.NextChangeAfter(time);
    for (const FileSchedule* schedule : {&older_.schedule, &schedule_})
        if (schedule->StartFixed() && schedule->StartsAt() > time)
            first = std::min(first, schedule->StartsAt());
    return first;
}

void PlayerFile::Preload(const CString& name) {
    preloaded_.reset();
    preloadedName_ = name;
    if (name.IsEmpty())
        return;
    preloaded_ = ReadAtStart(name);
    // Asked and on its way (a host that plays live, one whose first block
    // decides, a read given up on): the name that arrives at the start asks
    // nothing more.
    if (!preloaded_ && Underway()) {
        asked_ = name.View();
        askedAtStart_ = true;
    }
}

bool PlayerFile::Name(const CString& name, timestamp_t time, bool emptyPlaysNothing) {
    if (std::exchange(askedAtStart_, false) && name == asked_)
        return true;
    if (preloaded_ && Newest() == nullptr && preloadedName_ != name && preloaded_->playable) {
        asked_ = preloadedName_.View();
        Hand(preloaded_, time);
    }
    EndRequest(time);
    asked_ = name.View();
    if (preloaded_ && preloadedName_ == name) {
        Hand(std::exchange(preloaded_, {}), time);
        return true;
    }
    preloaded_.reset(); // read for another name: freed on the loader thread
    if (name.IsEmpty() && emptyPlaysNothing) {
        Hand(nullptr, time);
        return true;
    }
    return Ask(name, time);
}

bool PlayerFile::Ask(const CString& text, timestamp_t time) {
    WbAudioMaster* master = module_ ? module_->AudioMaster() : nullptr;
    if (request_ == nullptr || master == nullptr)
        return false;
    if (LoaderHooks::ReadsAtOnce(*master)) {
        Hand(ReadNow(text), time);
        return true;
    }
    if (!request_->Ask(text, time))
        return false;
    // A new request: what was said of the one before (its start, its
    // lateness) does not stand for it (a resume asks again after a take).
    startSaid_ = false;
    lateSaid_ = false;
    Follow(schedule_.Asked(*request_, time, module_->GetSampleRate(), HostModeOf(*master), master->Blocks()), time);
    return true;
}

void PlayerFile::StepDue(timestamp_t now) {
    if (request_ == nullptr)
        return;
    // The older request's step first: its start comes before the newer one's.
    if (older_.stepAt <= now)
        StepOlder(now);
    if (stepAt_ > now)
        return;
    if (askAgain_) {
        askAgain_ = false;
        askedAgain_ = true;
        stepAt_ = kNoStep;
        Ask(againText_, now);
        return;
    }
    if (std::exchange(startStep_, false)) {
        stepAt_ = kNoStep;
        StartStep(now);
        return;
    }
    if (!schedule_.Active())
        return;
    stepAt_ = kNoStep;
    Follow(schedule_.Step(*request_, now, module_->AudioMaster()->Blocks()), now);
}

void PlayerFile::SayIfNeverCame() {
    if (module_ == nullptr || request_ == nullptr)
        return;
    if (older_.schedule.LateToSay() && !older_.lateSaid) {
        older_.lateSaid = true;
        SayFileNotCome(*module_, player_->AskedFileName(older_.text.View()),
                       module_->GetClock() - older_.schedule.StartsAt(), module_->GetSampleRate());
    }
    if (lateSaid_ || !schedule_.LateToSay())
        return;
    lateSaid_ = true;
    SayFileNotCome(*module_, player_->AskedFileName(asked_.View()), module_->GetClock() - schedule_.StartsAt(),
                   module_->GetSampleRate());
}

void PlayerFile::ClearSchedule() {
    // The step events of a request before it, left queued, find no step due.
    stepAt_ = kNoStep;
    schedule_.Clear();
    startSaid_ = false;
    lateSaid_ = false;
    askAgain_ = false;
    askedAgain_ = false;
    askedAtStart_ = false;
    startStep_ = false;
}

FileRef<LoadedFile> PlayerFile::ReadAtStart(const CString& text) {
    WbAudioMaster* master = module_ ? module_->AudioMaster() : nullptr;
    if (request_ == nullptr || master == nullptr)
        return nullptr;
    ClearSchedule();
    if (LoaderHooks::ReadsAtOnce(*master))
        return ReadNow(text);
    const timestamp_t now = module_->GetClock();
    // Asked here, outside any block, on the thread that resumes (a host's
    // UI thread, as a rule).
    const intptr_t level = master->CallHost(audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f);
    if (level == kVstProcessLevelRealtime || level == kVstProcessLevelUser) {
        // Real time: nothing waits here. "User": the answer is about this
        // thread, not about how the host renders. Either way the first
        // block decides (StartStep), where a host that says real time waits
        // for nothing. No block runs, so the slot's audio-side fields are
        // this thread's until the engine starts.
        if (!request_->Ask(text, now))
            return nullptr;
        asked_ = text.View();
        startStep_ = true;
        stepAt_ = now;
        module_->PostFunctionEvent(now, stepEvent_);
        return nullptr;
    }
    // Offline, or never says: the resume waits for the read (the one wait's
    // limits), so that a render made right after loading plays the file
    // from its first sample.
    FileSchedule::Outcome outcome = schedule_.LoadBeforeBlocks(*request_, text, now);
    if (!outcome.again)
        return std::move(outcome.taken);
    // What the messages of the request on its way name.
    asked_ = text.View();
    Follow(outcome, now);
    return nullptr;
}

void PlayerFile::StartStep(timestamp_t now) {
    WbAudioMaster& master = *module_->AudioMaster();
    // The resume's thread answered "user": asked again in the first block,
    // where the answer is about how the host renders. Real time or "user"
    // waits for nothing, as in every later block (host_pace.cpp): the file
    // comes as a change asked here does. Any other answer waits here as an
    // offline block does, so that a render made right after loading plays
    // the file from its first sample.
    const intptr_t level = master.CallHost(audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f);
    const bool live = level == kVstProcessLevelRealtime || level == kVstProcessLevelUser;
    Follow(schedule_.Asked(*request_, now, module_->GetSampleRate(), live ? HostMode::Live : HostMode::Offline,
                           master.Blocks()),
           now);
}

void PlayerFile::AskAgainAtResume(const CString& text) {
    if (request_ == nullptr || module_ == nullptr || text.IsEmpty() || schedule_.Active() || request_->Pending())
        return;
    againText_ = text;
    askAgain_ = true;
    stepAt_ = module_->GetClock();
    module_->PostFunctionEvent(stepAt_, stepEvent_);
}

void PlayerFile::Hand(const FileRef<LoadedFile>& loaded, timestamp_t now) {
    // What the value named later plays from here: an older request's file
    // would have played only until now.
    EndOlder(now);
    if (std::exchange(askedAgain_, false) && loaded && loaded.get() == Newest())
        return;
    player_->TakeFile(loaded, now);
}

void PlayerFile::Follow(const FileSchedule::Outcome& outcome, timestamp_t now) {
    if (outcome.again) {
        // The start is fixed ahead of the request (its file's size known):
        // the player hears of it before any voice has run past it.
        const timestamp_t start = schedule_.StartsAt();
        if (!startSaid_ && outcome.next == start && start > schedule_.AskedAt()) {
            startSaid_ = true;
            player_->FileStartFixed(start);
        }
        stepAt_ = outcome.next;
        module_->PostFunctionEvent(outcome.next, stepEvent_);
        // Starting no later than the older request, it leaves that no sample.
        if (schedule_.StartFixed() && older_.schedule.Active() && start <= older_.schedule.StartsAt())
            EndOlder(now);
    } else {
        stepAt_ = kNoStep;
    }
    if (outcome.gaveUp && !outcome.taken)
        SayGivenUpFile(*module_, player_->AskedFileName(asked_.View()), outcome);
    if (!outcome.taken)
        return;
    // A late file came at last, in any host; a refusal says its own notice
    // instead.
    if (outcome.late && outcome.taken->playable && !lateSaid_) {
        lateSaid_ = true;
        SayLateFile(*module_, player_->AskedFileName(asked_.View()), outcome.lateSamples, module_->GetSampleRate(),
                    late_);
    }
    Hand(outcome.taken, now);
}

void PlayerFile::Played(const FileRef<LoadedFile>& file, timestamp_t from) {
    // No voice asks about a sample before the host block under way.
    WbAudioMaster* master = module_ ? module_->AudioMaster() : nullptr;
    timeline_.Add(file, from, master ? master->BlockStart() : 0);
}
