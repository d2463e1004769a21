#include "modules/players/sound_font_loader.h"

#include <array>
#include <string>
#include <utility>

#include "modules/players/sound_font_data.h"
#include "modules/players/ug_soundfont_user.h"
#include "platform/classlib/cfile.h"
#include "platform/threads/thread_role.h"

SoundFontBankLoader::SoundFontBankLoader(SoundFontPanelState& panel) : panel_(panel) {
    thread_ = std::thread([this] { Run(); });
}

SoundFontBankLoader::~SoundFontBankLoader() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    // A read under way stops at its next piece; the DSP side asks for
    // nothing more.
    panel_.SetDspServed(false);
    stopRead_.store(true, std::memory_order_relaxed);
    panel_.WakeLoader();
    thread_.join();
    if (job_)
        Drop(job_->bank);
    if (result_)
        Drop(result_->bank);
    for (SoundFontData*& bank : retired_)
        Drop(bank);
    // Nothing more will be published.
    panel_.SetLoadsFinished(requested_);
}

void SoundFontBankLoader::RetireHeld(SoundFontData*& bank) {
    if (bank)
        retired_.push_back(std::exchange(bank, nullptr));
    collect_ = true;
}

void SoundFontBankLoader::Drop(SoundFontData*& bank) {
    if (bank)
        bank->Release();
    bank = nullptr;
}

void SoundFontBankLoader::ServeDsp(OpenerFactory factory) {
    WB_NOT_AUDIO_THREAD();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        dspOpener_ = std::move(factory);
    }
    panel_.SetDspServed(true);
    panel_.WakeLoader();
}

std::optional<SoundFontBankLoader::Result> SoundFontBankLoader::TakeNewest(bool onceDspTookIt) {
    return Take(std::nullopt, onceDspTookIt);
}

bool SoundFontBankLoader::NewestIsFor(const CString& path) {
    WB_NOT_AUDIO_THREAD();
    const std::lock_guard<std::mutex> lock(mutex_);
    return result_ && result_->generation == requested_ && result_->path == path;
}

bool SoundFontBankLoader::TakeDspRequest(Job& job) {
    uint32_t number = 0;
    std::u16string value;
    if (!dspOpener_ || !panel_.ReadDspRequest(dspTaken_, number, value))
        return false;
    dspTaken_ = number;
    const CString text(std::move(value));
    const int comma = text.Find(u',');
    job = Job{};
    job.path = comma < 0 ? text : text.Left(comma);
    job.dspNumber = number;
    job.open = dspOpener_(job.path);
    // The value's channel choices, selected once the bank is read; channel
    // 10 plays the drum bank when the value has no table.
    std::array<SoundFontChannelChoice, SoundFontData::kChannels> channels;
    const bool table = ParseSoundFontChannelTable(comma < 0 ? CString() : text.Mid(comma), channels);
    job.bank = new SoundFontData();
    job.bank->AddRef();
    job.bank->ChooseChannels(channels, table, SoundFontData::kChannels);
    // It supersedes every request before it, the GUI side's too.
    if (job_)
        RetireHeld(job_->bank);
    job_.reset();
    job.generation = ++requested_;
    panel_.SetLoadsRequested(job.generation);
    return true;
}

uint32_t SoundFontBankLoader::Request(SoundFontData* bank, OpenFunction open) {
    WB_NOT_AUDIO_THREAD();
    uint32_t generation = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (job_)
            RetireHeld(job_->bank); // never started: superseded
        generation = ++requested_;
        panel_.SetLoadsRequested(generation);
        job_ = Job{};
        job_->generation = generation;
        job_->bank = bank;
        job_->open = std::move(open);
    }
    panel_.WakeLoader();
    return generation;
}

bool SoundFontBankLoader::Cancel() {
    WB_NOT_AUDIO_THREAD();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (result_ && result_->generation == requested_)
            return false; // published already
        if (job_)
            RetireHeld(job_->bank);
        job_.reset();
        // A read under way finds itself superseded and publishes nothing.
        ++requested_;
        panel_.SetLoadsRequested(requested_);
        panel_.SetLoadsFinished(requested_);
        finishedGeneration_ = requested_;
        finished_.notify_all();
    }
    panel_.WakeLoader();
    return true;
}

bool SoundFontBankLoader::WaitUntilFinished(std::chrono::milliseconds limit) {
    WB_NOT_AUDIO_THREAD();
    std::unique_lock<std::mutex> lock(mutex_);
    return finished_.wait_for(lock, limit, [this] { return finishedGeneration_ == requested_; });
}

std::optional<SoundFontBankLoader::Result> SoundFontBankLoader::TakeResult(uint32_t generation) {
    return Take(generation, false);
}

std::optional<SoundFontBankLoader::Result> SoundFontBankLoader::Take(std::optional<uint32_t> generation,
                                                                     bool onceDspTookIt) {
    WB_NOT_AUDIO_THREAD();
    std::optional<Result> taken;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!result_)
            return std::nullopt;
        if (result_->generation == generation.value_or(requested_)) {
            // Looked at under the lock under which the loader publishes.
            if (onceDspTookIt && result_->dspNumber != 0 && panel_.DspTaken() < result_->dspNumber)
                return std::nullopt;
            taken = result_;
        } else {
            RetireHeld(result_->bank);
        }
        result_.reset();
    }
    if (!taken)
        panel_.WakeLoader();
    return taken;
}

void SoundFontBankLoader::Retire(SoundFontData* bank) {
    WB_NOT_AUDIO_THREAD();
    if (bank == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        retired_.push_back(bank);
        collect_ = true;
    }
    panel_.WakeLoader();
}

void SoundFontBankLoader::Collect() {
    WB_NOT_AUDIO_THREAD();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        collect_ = true;
    }
    panel_.WakeLoader();
}

bool SoundFontBankLoader::Read(Job& job, NamedFileRefusal& refusal) {
    refusal = NamedFileRefusal::none;
    std::unique_ptr<CFile> file = job.open ? job.open(refusal) : nullptr;
    job.identified = file && GetFileIdentity(*file, job.identity);
    if (job.dspNumber != 0)
        panel_.SetDspOpened(job.dspNumber, file ? file->GetLength() : 0);
    const bool read = file && job.bank->Load(file.get(), &stopRead_) == 0;
    if (file)
        file->Close();
    if (read) {
        job.bank->SelectChosenPresets();
        if (job.identified)
            job.bank->SetSource(job.identity);
    }
    return read;
}

void SoundFontBankLoader::Finish(Job& job, bool read, NamedFileRefusal refusal) {
    if (job.generation != requested_) {
        RetireHeld(job.bank); // superseded while it was read
        return;
    }
    // The panel state takes a reference of its own (what it lets go of is
    // collected once the lock is let go); the result's goes to the GUI
    // side, which shows the bank.
    panel_.Publish(read ? job.bank : nullptr, false);
    if (!read)
        RetireHeld(job.bank);
    if (result_)
        RetireHeld(result_->bank);
    result_ = Result{job.generation, std::exchange(job.bank, nullptr), refusal, job.identity, job.identified, job.path,
                     job.dspNumber};
    panel_.SetLoadsFinished(job.generation);
    finishedGeneration_ = job.generation;
    finished_.notify_all();
}

void SoundFontBankLoader::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        // Read before the look: a wake after it moves the count.
        const uint32_t seen = panel_.LoaderWakes();
        if (stop_)
            return; // the destructor frees what is left
        Job job;
        const bool dsp = TakeDspRequest(job);
        if (!dsp && !job_ && !collect_) {
            lock.unlock();
            panel_.WaitForWake(seen);
            lock.lock();
            continue;
        }
        if (!dsp && job_) {
            job = std::move(*job_);
            job_.reset();
        }
        if (job.bank || dsp) {
            lock.unlock();
            NamedFileRefusal refusal = NamedFileRefusal::none;
            const bool read = Read(job, refusal);
            lock.lock();
            if (stopRead_.load(std::memory_order_relaxed))
                RetireHeld(job.bank); // stopped: nothing is published any more
            else
                Finish(job, read, refusal);
            if (job.dspNumber != 0)
                panel_.SetDspDone(job.dspNumber);
        }
        // What the panel and the panel state let go of (a bank the
        // publication replaced among them, a superseded or failed read) is
        // freed here, outside every lock.
        std::vector<SoundFontData*> retired = std::exchange(retired_, {});
        collect_ = false;
        lock.unlock();
        for (SoundFontData*& bank : retired)
            Drop(bank);
        panel_.Collect();
        lock.lock();
    }
}
