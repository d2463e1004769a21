#include "modules/players/file_schedule.h"

#include <algorithm>
#include <charconv>

#include "engine/ug_base.h"

template <typename Ready>
bool FileSchedule::WaitWhileMoving(const FileRequest& request, Ready ready) noexcept {
    return request.LoaderProgress().WaitWhileMoving(ready, FileLoader::kWaitLimits) == ProgressWord::WaitEnd::Ready;
}

FileSchedule::Outcome FileSchedule::Asked(FileRequest& request, timestamp_t asked, double sampleRate, HostMode mode,
                                          HostBlocks blocks) {
    asked_ = startAt_ = asked;
    sampleRate_ = sampleRate;
    mode_ = mode;
    blockFrames_ = blocks.Frames();
    gaveUp_ = false;
    phase_ = Phase::Size;
    const timestamp_t sizeAt = FileStartRule::SizeNeededAt(asked, sampleRate, mode, blockFrames_);
    if (sizeAt > asked)
        return {.again = true, .next = sizeAt};
    return Step(request, asked, blocks);
}

FileSchedule::Outcome FileSchedule::Late(timestamp_t now, timestamp_t nextBlock, bool gaveUp) {
    phase_ = Phase::Late;
    gaveUp_ = gaveUp_ || gaveUp;
    return {.again = true, .next = std::max(nextBlock, now + 1), .gaveUp = gaveUp};
}

FileSchedule::Outcome FileSchedule::LoadBeforeBlocks(FileRequest& request, const CString& text, timestamp_t asked) {
    phase_ = Phase::None;
    // No block runs, so the slot's audio-side fields are this thread's
    // until the engine starts.
    if (!request.Ask(text, asked))
        return {};
    FileRef<LoadedFile> taken;
    const ProgressWord::WaitEnd end =
        request.LoaderProgress().WaitWhileMoving([&] { return !request.Pending() || (taken = request.Take()); },
                                                 FileLoader::kWaitLimits, ProgressWord::Waiter::OutsideBlocks);
    if (end == ProgressWord::WaitEnd::Ready)
        return {.taken = std::move(taken)};
    asked_ = startAt_ = asked;
    gaveUp_ = true;
    phase_ = Phase::Late;
    // The first step at the first block's start: a read done by then plays
    // from there.
    return {.again = true, .next = asked, .gaveUp = true};
}

FileSchedule::Outcome FileSchedule::Step(FileRequest& request, timestamp_t now, HostBlocks blocks) {
    const timestamp_t nextBlock = blocks.nextBlock;
    if (!request.Pending()) {
        phase_ = Phase::None;
        return {};
    }
    if (phase_ == Phase::Size) {
        uint64_t bytes = 0;
        bool known = request.OpenedSize(bytes);
        bool waited = false;
        if (!known && MayWait(mode_)) {
            waited = true;
            known = WaitWhileMoving(request, [&] { return !request.Pending() || request.OpenedSize(bytes); }) &&
                    request.Pending();
        }
        if (!known) {
            startAt_ = now;
            return Late(now, nextBlock, waited);
        }
        startAt_ = std::max(now, FileStartRule::StartAt(asked_, bytes, sampleRate_, mode_, blockFrames_));
        phase_ = Phase::Start;
        if (startAt_ > now)
            return {.again = true, .next = startAt_};
    }
    if (phase_ == Phase::Start) {
        FileRef<LoadedFile> taken = request.Take();
        bool waited = false;
        if (!taken && MayWait(mode_)) {
            waited = true;
            WaitWhileMoving(request, [&] { return !request.Pending() || (taken = request.Take()); });
        }
        if (taken) {
            phase_ = Phase::None;
            return {.taken = std::move(taken)};
        }
        if (!request.Pending()) {
            phase_ = Phase::None;
            return {};
        }
        return Late(now, nextBlock, waited);
    }
    if (phase_ == Phase::Late) {
        if (FileRef<LoadedFile> taken = request.Take()) {
            phase_ = Phase::None;
            return {.taken = std::move(taken), .late = true, .lateSamples = now - startAt_, .gaveUp = gaveUp_};
        }
        return {.again = true, .next = std::max(nextBlock, now + 1)};
    }
    return {};
}

void SayLateFile(ug_base& module, std::u16string_view name, timestamp_t lateSamples, double sampleRate, LateFile what) {
    char digits[32];
    const double seconds = static_cast<double>(lateSamples) / (sampleRate > 0 ? sampleRate : 44100.0);
    const auto written = std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed, 2);
    char16_t text[32];
    const size_t length = written.ec == std::errc() ? static_cast<size_t>(written.ptr - digits) : 0;
    for (size_t i = 0; i < length; ++i)
        text[i] = static_cast<char16_t>(digits[i]);
    const std::u16string_view figure(text, length);
    if (what == LateFile::FromBeginning)
        module.ShowMessage({name, u" came late from the disk: it started from its beginning, ", figure, u" s late"});
    else
        module.ShowMessage({name, u" came late from the disk: its first ", figure, u" s were not played"});
}
