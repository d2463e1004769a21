// SoundFontBankLoader: reads SoundFont banks on a thread of its own, so that
// no host thread waits for a read of hundreds of megabytes, and publishes
// each bank in the panel's SoundFontPanelState, where the DSP modules take
// it. Requests come from two sides:
// - the panel (Request), for a bank its value names while no engine runs (a
//   restored state, a file chosen in the panel): the GUI side makes the bank
//   object, applies the value's channel choices to it (they are stored on
//   the unread bank), and hands it over with a function that opens the file.
// - the DSP side, once the engine runs (ServeDsp): the voice-0 module asks
//   for the bank its own value names (SoundFontPanelState::AskFromDsp); the
//   loader makes the bank with the value's channel table, says the file's
//   size once it has opened it and when the request is over, and the module
//   takes the published bank at the sample FileStartRule fixes.
// The loader opens and reads the file, selects the chosen presets on the
// bank (still its own, so the block in which the DSP modules take it builds
// no zones), and publishes it, or no bank when the file cannot be read. A
// newer request of either side (or Cancel) supersedes an older one: the
// older bank is never published, and is freed here.
//
// The GUI side takes the request's result afterwards (TakeResult,
// TakeNewest) to show the bank, or the failure, in the panel. Banks are freed
// here too: a superseded one, a stale result, the panel's old one (Retire)
// and those the panel state lets go of (Collect), all on the loader thread
// and outside every lock, so that no host thread spends (or waits for
// another thread that spends) the tens of milliseconds that freeing a large
// bank takes. The DSP modules of an engine that opens while a panel's read is under way
// learn from the panel state that a load is in flight
// (SoundFontPanelState::LoadInFlight) and take the published bank once it
// is not.
//
// Threads: Request, Cancel, TakeResult and the destructor on the GUI side
// (serialised by the instance's GUI-side lock); the loader thread otherwise.
// mutex_ guards the request and the result; the audio thread never takes it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/classlib/cstring.h"
#include "platform/classlib/file_identity.h"
#include "platform/win/named_file.h"

class CFile;
class SoundFontData;
struct SoundFontPanelState;

class SoundFontBankLoader {
public:
    // Opens the bank file on the loader thread; null with the refusal.
    using OpenFunction = std::function<std::unique_ptr<CFile>(NamedFileRefusal& refusal)>;
    // Makes the OpenFunction of a path, on the loader thread.
    using OpenerFactory = std::function<OpenFunction(const CString& path)>;

    // What became of a request.
    struct Result {
        uint32_t generation = 0;
        // One reference, the taker's; null when the file could not be read.
        SoundFontData* bank = nullptr;
        NamedFileRefusal refusal = NamedFileRefusal::none;
        // The read file as it was on disk (GetFileIdentity), so that a
        // change made to it later is seen; `identified` false: none.
        FileIdentity identity;
        bool identified = false;
        // The path read (a request of the DSP side names it in its value).
        CString path;
        // The DSP side's request number, or 0 (a request of the GUI side).
        uint32_t dspNumber = 0;
    };

    // [gui] Starts the loader thread, which publishes into `panel` (which
    // outlives the loader).
    explicit SoundFontBankLoader(SoundFontPanelState& panel);
    // [gui] Drops what is not published yet, stops and joins the thread: a
    // read under way stops at its next piece (SoundFontData::Load).
    ~SoundFontBankLoader();
    SoundFontBankLoader(const SoundFontBankLoader&) = delete;
    SoundFontBankLoader& operator=(const SoundFontBankLoader&) = delete;

    // [gui] Reads `bank` (one reference, which passes to the loader) from
    // the file `open` opens. Supersedes every earlier request. Returns the
    // request's generation.
    uint32_t Request(SoundFontData* bank, OpenFunction open);
    // [gui] Drops the newest request unless its bank is published already
    // (false: take its result).
    bool Cancel();
    // [gui] The result of request `generation` once it is published; a
    // result of an older request is dropped.
    std::optional<Result> TakeResult(uint32_t generation);
    // [gui] (the engine's start, which reads the files a project names)
    // Waits until the newest request is published or dropped, at most
    // `limit`; false when it is still being read then.
    bool WaitUntilFinished(std::chrono::milliseconds limit);
    // [gui] (the engine's start) From now on the loader also reads the banks
    // the DSP side asks for (SoundFontPanelState::AskFromDsp), opening them
    // with `factory`, which the loader thread calls. Such a request
    // supersedes every earlier one; its bank gets the value's channel table
    // (SelectChosenPresets) and is published, and its result goes to the
    // GUI side like any other (TakeNewest).
    void ServeDsp(OpenerFactory factory);
    // [gui] The result of the newest request once it is published (any
    // request, the DSP side's too); an older one is dropped. With
    // `onceDspTookIt`, the result of a DSP side's request stays here until
    // the DSP side took its bank (SoundFontPanelState::SetDspTaken), so that
    // what the GUI side does with the bank comes after it plays: checked
    // under the lock under which the result is published.
    std::optional<Result> TakeNewest(bool onceDspTookIt);
    // [gui] Whether the newest request's result, published and not taken
    // yet, is one of `path`.
    bool NewestIsFor(const CString& path);
    // [gui] Releases the caller's reference on `bank` (may be null) on the
    // loader thread.
    void Retire(SoundFontData* bank);
    // [gui] Has the panel state let go of the banks no one holds any longer
    // (SoundFontPanelState::Collect), on the loader thread.
    void Collect();

private:
    struct Job {
        uint32_t generation = 0;
        SoundFontData* bank = nullptr;
        OpenFunction open;
        FileIdentity identity;
        bool identified = false;
        CString path;
        uint32_t dspNumber = 0; // the DSP side's request, or 0
    };
    // Under mutex_: the DSP side's newest request as a job (its bank made
    // with the value's channel table); false when there is none.
    bool TakeDspRequest(Job& job);
    // The result of request `generation` (none: the newest), as TakeResult
    // and TakeNewest say.
    std::optional<Result> Take(std::optional<uint32_t> generation, bool onceDspTookIt);
    void Run();
    // Reads the job's bank; false when the file could not be read (or the
    // loader stopped meanwhile).
    bool Read(Job& job, NamedFileRefusal& refusal);
    // Publishes the job's outcome unless a newer request came; under mutex_.
    void Finish(Job& job, bool read, NamedFileRefusal refusal);
    // Under mutex_: hands the reference `bank` holds (may be null) to the
    // loader thread, which frees it outside the lock.
    void RetireHeld(SoundFontData*& bank);
    static void Drop(SoundFontData*& bank);

    SoundFontPanelState& panel_;
    std::mutex mutex_;
    std::condition_variable finished_;
    uint32_t finishedGeneration_ = 0;
    uint32_t requested_ = 0; // the newest request's generation
    std::optional<Job> job_; // a request the thread has not started
    std::optional<Result> result_;
    std::vector<SoundFontData*> retired_; // one reference each
    OpenerFactory dspOpener_;             // set: the DSP side's requests are read
    uint32_t dspTaken_ = 0;               // the DSP side's newest request taken
    bool collect_ = false;
    bool stop_ = false;
    // Set by the destructor: a read under way stops between two pieces.
    std::atomic<bool> stopRead_{false};
    std::thread thread_;
};
