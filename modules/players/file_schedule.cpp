/*
 * Moves one request through the phases None, Size, Start and Late, and words the messages about
 * files that came late or never. Asked records the request's timing and either names the sample at
 * which the size is needed or runs Step at once. Step fixes the start from the size, then takes
 * the file, waits for it or turns to Late, and each outcome with `again` set tells the caller when
 * to step next. LoadBeforeBlocks is the other way in and can leave the schedule in Late for Step
 * to finish. The Say functions only format figures on the stack and pass the pieces to the module.
 */
#include "modules/players/file_schedule.h"

#include <algorithm>
#include <charconv>

#include "engine/ug_base.h"
#include "modules/players/module_file.h"

template <typename Ready>
ProgressWord::WaitEnd FileSchedule::WaitWhileMoving(const ScheduledRead& request, Ready ready) const noexcept {
    return request.LoaderProgress().WaitWhileMoving(ready, limits_);
}

// Resets what belongs to one request but leaves notBefore_ alone, so a floor set through
// StartNoEarlierThan or MoveStartTo still holds for this request.
FileSchedule::Outcome FileSchedule::Asked(ScheduledRead& request, timestamp_t asked, double sampleRate, HostMode mode,
                                          HostBlocks blocks) {
    asked_ = startAt_ = asked;
    sampleRate_ = sampleRate;
    mode_ = mode;
    blockFrames_ = blocks.Frames();
    gaveUp_ = false;
    progressAtAsk_ = request.Progress();
    phase_ = Phase::Size;
    // In a live host at 44100 Hz, a request at sample 1000 needs its size at 1000 + 4410 = 5410,
    // so the caller is sent there. Offline gives back `asked` itself, and Step runs within this
    // call.
    const timestamp_t sizeAt = FileStartRule::SizeNeededAt(asked, sampleRate, mode, blockFrames_);
    if (sizeAt > asked)
        return {.again = true, .next = sizeAt};
    return Step(request, asked, blocks);
}

FileSchedule::Outcome FileSchedule::Late(const ScheduledRead& request, timestamp_t now, timestamp_t nextBlock,
                                         std::optional<ProgressWord::WaitEnd> waited) {
    phase_ = Phase::Late;
    // The next step must lie after `now`: with nextBlock equal to `now`, the caller would
    // otherwise step again at the same sample without end.
    Outcome outcome{.again = true, .next = std::max(nextBlock, now + 1)};
    // A wait can end Ready and still bring nothing, when the request stopped pending during it.
    // That is not giving up, and the next Step finds no pending request and clears the phase.
    if (waited && *waited != ProgressWord::WaitEnd::Ready) {
        gaveUp_ = true;
        outcome.gaveUp = true;
        outcome.tooSlow = *waited == ProgressWord::WaitEnd::TooLong;
        outcome.waitedMs = static_cast<int>(limits_.total.count());
        outcome.readBytes = request.Progress() - progressAtAsk_;
        request.OpenedSize(outcome.fileBytes);
    }
    return outcome;
}

FileSchedule::Outcome FileSchedule::LoadBeforeBlocks(FileRequest& request, const CString& text, timestamp_t asked) {
    phase_ = Phase::None;
    // No block runs, so the slot's audio-side fields are this thread's
    // until the engine starts.
    const uint64_t before = request.Progress();
    if (!request.Ask(text, asked))
        return {};
    FileRef<LoadedFile> taken;
    // The condition takes the file itself, so Ready means either that `taken` holds it or that the
    // request ended without one; the return below serves both.
    const ProgressWord::WaitEnd end = request.LoaderProgress().WaitWhileMoving(
        [&] { return !request.Pending() || (taken = request.Take()); }, limits_, ProgressWord::Waiter::OutsideBlocks);
    if (end == ProgressWord::WaitEnd::Ready)
        return {.taken = std::move(taken)};
    asked_ = startAt_ = asked;
    gaveUp_ = true;
    progressAtAsk_ = before;
    phase_ = Phase::Late;
    // The first step at the first block's start: a read done by then plays
    // from there.
    Outcome outcome{.again = true, .next = asked, .gaveUp = true, .tooSlow = end == ProgressWord::WaitEnd::TooLong};
    outcome.readBytes = request.Progress() - before;
    outcome.waitedMs = static_cast<int>(limits_.total.count());
    request.OpenedSize(outcome.fileBytes);
    return outcome;
}

// The phases are tested one after another, not as alternatives, so one call can fix the start and
// take the file at the same sample, as it does offline.
FileSchedule::Outcome FileSchedule::Step(ScheduledRead& request, timestamp_t now, HostBlocks blocks) {
    const timestamp_t nextBlock = blocks.nextBlock;
    if (!request.Pending()) {
        phase_ = Phase::None;
        return {};
    }
    if (phase_ == Phase::Size) {
        uint64_t bytes = 0;
        bool known = request.OpenedSize(bytes);
        std::optional<ProgressWord::WaitEnd> waited;
        if (!known && MayWait(mode_)) {
            // Ready may also mean that the request ended, so Pending is asked again before `bytes`
            // is trusted as a size.
            waited = WaitWhileMoving(request, [&] { return !request.Pending() || request.OpenedSize(bytes); });
            known = *waited == ProgressWord::WaitEnd::Ready && request.Pending();
        }
        if (!known) {
            // Without a size the rule cannot give a start, so lateness is counted from the sample
            // at which the size was due.
            startAt_ = now;
            return Late(request, now, nextBlock, waited ? waited : std::nullopt);
        }
        // The latest of three wins: the present sample, the floor left by the request before, and
        // the rule. Live at 44100 Hz, 20 MB asked for at 0 gives 0.1 + 0.1 s, so 8820, fixed at
        // the size step at 4410. An empty file gives 4410, which is `now`, and goes straight on to
        // the take.
        startAt_ = std::max({now, notBefore_, FileStartRule::StartAt(asked_, bytes, sampleRate_, mode_, blockFrames_)});
        phase_ = Phase::Start;
        if (startAt_ > now)
            return {.again = true, .next = startAt_};
    }
    if (phase_ == Phase::Start) {
        // Tried once before any wait, so a file already read costs no waiting, and a host that may
        // not wait still gets it on time.
        FileRef<LoadedFile> taken = request.Take();
        std::optional<ProgressWord::WaitEnd> waited;
        if (!taken && MayWait(mode_))
            waited = WaitWhileMoving(request, [&] { return !request.Pending() || (taken = request.Take()); });
        if (taken) {
            phase_ = Phase::None;
            return {.taken = std::move(taken)};
        }
        if (!request.Pending()) {
            phase_ = Phase::None;
            return {};
        }
        // startAt_ keeps the fixed start here, so the lateness told later counts from that sample.
        return Late(request, now, nextBlock, waited);
    }
    if (phase_ == Phase::Late) {
        // Its size came after the rule needed it: the file still starts no
        // earlier than the rule puts it for its size (a request plays from
        // its own start), and on time when it is read by then.
        uint64_t bytes = 0;
        if (request.OpenedSize(bytes)) {
            const timestamp_t start =
                std::max(notBefore_, FileStartRule::StartAt(asked_, bytes, sampleRate_, mode_, blockFrames_));
            // Live at 44100 Hz, 20 MB asked for at 0 is due at 8820. If its size is first seen at
            // 4608, the schedule goes back to Start and the file can still be on time. Once that
            // start has passed, startAt_ stays as it was and the take below follows.
            if (start > now) {
                startAt_ = start;
                phase_ = Phase::Start;
                return {.again = true, .next = startAt_};
            }
        }
        // A file due at 8820 and taken at 9216 is reported 396 samples late.
        if (FileRef<LoadedFile> taken = request.Take()) {
            phase_ = Phase::None;
            return {.taken = std::move(taken), .late = true, .lateSamples = now - startAt_, .gaveUp = gaveUp_};
        }
        return {.again = true, .next = std::max(nextBlock, now + 1)};
    }
    return {};
}

namespace {

// `value` with `decimals` decimals and the C locale's point, as UTF-16 in
// `text` (32 units at most): the figure's view.
std::u16string_view Figure(double value, int decimals, char16_t (&text)[32]) {
    char digits[32];
    const auto written = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    // A value too long for the buffer yields an empty figure, not a cut one.
    const size_t length = written.ec == std::errc() ? static_cast<size_t>(written.ptr - digits) : 0;
    for (size_t i = 0; i < length; ++i)
        text[i] = static_cast<char16_t>(digits[i]);
    return {text, length};
}

double SecondsOf(timestamp_t samples, double sampleRate) {
    // A rate of zero or less falls back to 44100, as in FileStartRule, so the division stays
    // finite: 11025 samples then read as 0.25 s.
    return static_cast<double>(samples) / (sampleRate > 0 ? sampleRate : 44100.0);
}

} // namespace

void SayLateFile(ug_base& module, std::u16string_view name, timestamp_t lateSamples, double sampleRate, LateFile what) {
    char16_t text[32];
    const std::u16string_view figure = Figure(SecondsOf(lateSamples, sampleRate), 2, text);
    if (what == LateFile::FromBeginning)
        module.ShowMessage({name, u" came late from the disk: it started from its beginning, ", figure, u" s late"});
    else
        module.ShowMessage({name, u" came late from the disk: its first ", figure, u" s were not played"});
}

void SayFileNotCome(ug_base& module, std::u16string_view name, timestamp_t lateSamples, double sampleRate) {
    char16_t text[32];
    const std::u16string_view figure = Figure(SecondsOf(lateSamples, sampleRate), 2, text);
    module.ShowMessage(
        {name, u" came late from the disk: it had not come ", figure, u" s after its start, when the host stopped"});
}

void SayFileNotInTime(ug_base& module, std::u16string_view name, timestamp_t lateSamples, double sampleRate) {
    char16_t text[32];
    const std::u16string_view figure = Figure(SecondsOf(lateSamples, sampleRate), 2, text);
    module.ShowMessage({name, u" was not read in time to play: the next file started ", figure,
                        u" s after its start, and what played before played on"});
}

void SayDroppedFile(ug_base& module, std::u16string_view name, int held) {
    char16_t text[32];
    // No decimals, since this is a count; a double holds an int exactly.
    const std::u16string_view figure = Figure(static_cast<double>(held), 0, text);
    module.ShowMessage({name, u" was not played: more than ", figure,
                        u" changes were on their way, and what played before played on"});
}

void SayGivenUpFile(ug_base& module, std::u16string_view name, const FileSchedule::Outcome& outcome) {
    // A stall has no useful amount to report, so it gets its own message; the figures below are
    // for a read that was still moving.
    if (!outcome.tooSlow) {
        SayStalledFile(module, name);
        return;
    }
    // One buffer for each figure, because all the views are read together in ShowMessage and a
    // shared buffer would show the last figure everywhere.
    char16_t readText[32];
    char16_t ofText[32];
    char16_t limitText[32];
    // Megabytes are decimal here: 52400000 bytes are written as 52.4.
    const std::u16string_view read = Figure(static_cast<double>(outcome.readBytes) / 1e6, 1, readText);
    const std::u16string_view limit = Figure(static_cast<double>(outcome.waitedMs) / 1000.0, 0, limitText);
    // With the size still unknown, the message leaves out the total, so it never says "of 0.0 MB"
    // for that reason.
    if (outcome.fileBytes > 0) {
        const std::u16string_view of = Figure(static_cast<double>(outcome.fileBytes) / 1e6, 1, ofText);
        module.ShowMessage({name, u" came too slowly from the disk: ", read, u" MB of ", of, u" MB read in ", limit,
                            u" s; what played before plays on until it is read"});
    } else {
        module.ShowMessage({name, u" came too slowly from the disk: ", read, u" MB read in ", limit,
                            u" s; what played before plays on until it is read"});
    }
}
