#include "modules/players/player_file.h"

#include <utility>

#include "engine/ug_base.h"
#include "engine/wb_audio_master.h"
#include "modules/players/module_file.h"

void PlayerFile::Open(ug_base& module, Player& player, ug_func stepEvent, LateFile late,
                      FileLoader::LoadFunction load) {
    module_ = &module;
    player_ = &player;
    stepEvent_ = stepEvent;
    late_ = late;
    if (WbAudioMaster* master = module.AudioMaster(); master != nullptr && request_ == nullptr)
        request_ = &FileLoader::Of(*master).NewRequest(std::move(load));
}

void PlayerFile::Close() {
    if (request_)
        FileLoader::Drop(*request_);
    request_ = nullptr;
}

FileRef<LoadedFile> PlayerFile::ReadNow(const CString& text) const {
    return request_ ? FileLoader::LoadNow(*request_, text) : nullptr;
}

void PlayerFile::EndRequest(timestamp_t time) {
    if (module_ == nullptr)
        return;
    module_->CancelFunctionEvents(stepEvent_);
    stepAt_ = kNoStep;
    // Superseded before it came: it was not played from where it was due.
    if (schedule_.LateToSay() && !lateSaid_)
        SayLateFile(*module_, player_->AskedFileName(), time - schedule_.StartsAt(), module_->GetSampleRate());
    schedule_.Clear();
    startSaid_ = false;
    lateSaid_ = false;
    if (request_)
        request_->Forget();
}

bool PlayerFile::Ask(const CString& text, timestamp_t time) {
    WbAudioMaster* master = module_ ? module_->AudioMaster() : nullptr;
    if (request_ == nullptr || master == nullptr)
        return false;
    if (ReadsPlayerFilesAtOnce(*master)) {
        player_->TakeFile(ReadNow(text), time);
        return true;
    }
    if (!request_->Ask(text, time))
        return false;
    Follow(schedule_.Asked(*request_, time, module_->GetSampleRate(), HostModeOf(*master), master->Blocks()), time);
    return true;
}

void PlayerFile::StepDue(timestamp_t now) {
    if (request_ == nullptr || !schedule_.Active() || stepAt_ > now)
        return;
    stepAt_ = kNoStep;
    Follow(schedule_.Step(*request_, now, module_->AudioMaster()->Blocks()), now);
}

void PlayerFile::SayIfNeverCame() {
    if (module_ == nullptr || request_ == nullptr || lateSaid_ || !schedule_.LateToSay())
        return;
    lateSaid_ = true;
    SayFileNotCome(*module_, player_->AskedFileName(), module_->GetClock() - schedule_.StartsAt(),
                   module_->GetSampleRate());
}

FileRef<LoadedFile> PlayerFile::ReadOnResume(const CString& text) {
    WbAudioMaster* master = module_ ? module_->AudioMaster() : nullptr;
    if (request_ == nullptr || master == nullptr)
        return nullptr;
    // The step events of a request before it, left queued, find no step due.
    stepAt_ = kNoStep;
    schedule_.Clear();
    startSaid_ = false;
    lateSaid_ = false;
    if (ReadsPlayerFilesAtOnce(*master))
        return ReadNow(text);
    const timestamp_t now = module_->GetClock();
    FileSchedule::Outcome outcome = schedule_.LoadBeforeBlocks(*request_, text, now);
    if (!outcome.again)
        return std::move(outcome.taken);
    Follow(outcome, now);
    return nullptr;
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
    } else {
        stepAt_ = kNoStep;
    }
    if (outcome.gaveUp && !outcome.taken)
        SayGivenUpFile(*module_, player_->AskedFileName(), outcome);
    if (!outcome.taken)
        return;
    // A late file came at last (after a wait that gave up, or in a host that
    // never says); a refusal says its own notice instead.
    if (outcome.late && outcome.sayLate && outcome.taken->playable && !lateSaid_) {
        lateSaid_ = true;
        SayLateFile(*module_, player_->AskedFileName(), outcome.lateSamples, module_->GetSampleRate(), late_);
    }
    player_->TakeFile(outcome.taken, now);
}
