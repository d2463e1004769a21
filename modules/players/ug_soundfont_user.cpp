#include "modules/players/ug_soundfont_user.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/graph_builder.h"
#include "engine/ug_container.h"
#include "engine/ulookup.h"
#include "parameters/dsp_patch_manager.h"
#include "parameters/dsp_patch_parameter.h"
#include "platform/threads/thread_role.h"

// ---- SoundFontPanelState --------------------------------------------------------

SoundFontPanelState::~SoundFontPanelState() {
    published_.store(nullptr);
    for (SoundFontData* bank : held_)
        bank->Release();
}

size_t SoundFontPanelState::HeldCount() {
    const std::lock_guard<std::mutex> lock(heldMutex_);
    return held_.size();
}

bool SoundFontPanelState::WaitForLoad() const noexcept {
    return WaitWhile([this] { return LoadInFlight(); });
}

template <typename Pending>
bool SoundFontPanelState::WaitWhile(Pending pending) const noexcept {
    using Clock = std::chrono::steady_clock;
    if (!pending())
        return true;
    waits_.fetch_add(1, std::memory_order_acq_rel);
    const Clock::time_point limit = Clock::now() + std::chrono::milliseconds(kLoadWaitLimitMs);
    while (pending()) {
        if (Clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

uint32_t SoundFontPanelState::AskFromDsp(std::u16string_view value) {
    if (!DspServed())
        return 0;
    const auto length = static_cast<int32_t>(std::min<size_t>(value.size(), kLongestValue));
    const uint32_t sequence = dspSequence_.load(std::memory_order_relaxed);
    dspSequence_.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (int32_t i = 0; i < length; ++i)
        dspValue_[static_cast<size_t>(i)].store(value[static_cast<size_t>(i)], std::memory_order_relaxed);
    dspLength_.store(length, std::memory_order_relaxed);
    dspSequence_.store(sequence + 2, std::memory_order_release);
    WakeLoader();
    return (sequence + 2) / 2;
}

bool SoundFontPanelState::ReadDspRequest(uint32_t after, uint32_t& number, std::u16string& value) const {
    const uint32_t before = dspSequence_.load(std::memory_order_acquire);
    if ((before & 1) != 0 || before / 2 <= after)
        return false;
    const int32_t length = dspLength_.load(std::memory_order_relaxed);
    value.assign(static_cast<size_t>(length), u'\0');
    for (int32_t i = 0; i < length; ++i)
        value[static_cast<size_t>(i)] = dspValue_[static_cast<size_t>(i)].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (dspSequence_.load(std::memory_order_relaxed) != before)
        return false;
    number = before / 2;
    return true;
}

void SoundFontPanelState::SetDspOpened(uint32_t number, uint64_t bytes) {
    dspBytes_.store(bytes, std::memory_order_relaxed);
    dspOpened_.store(number, std::memory_order_release);
}

void SoundFontPanelState::SetDspDone(uint32_t number) { dspDone_.store(number, std::memory_order_release); }

uint64_t SoundFontPanelState::WaitForDspBytes(uint32_t number) const noexcept {
    // A newer request's opening stands for this one's too (the request
    // that asks is then superseded, and its start is moot).
    if (!WaitWhile([&] { return dspOpened_.load(std::memory_order_acquire) < number; }))
        return 0;
    return dspBytes_.load(std::memory_order_relaxed);
}

bool SoundFontPanelState::WaitForDspDone(uint32_t number) const noexcept {
    return WaitWhile([&] { return dspDone_.load(std::memory_order_acquire) < number; });
}

bool SoundFontPanelState::MayRelease(const SoundFontData& bank) const {
    return takers_.load() == 0 && bank.ReferenceCount() == 1;
}

void SoundFontPanelState::Publish(SoundFontData* bank, bool collect) {
    WB_NOT_AUDIO_THREAD();
    std::vector<SoundFontData*> unused;
    {
        const std::lock_guard<std::mutex> lock(heldMutex_);
        if (bank == published_.load())
            return;
        // A bank published again (the panel's own, after a bank the loader
        // published was dropped) keeps the one reference the state holds: a
        // second would never let it be freed.
        if (bank && std::find(held_.begin(), held_.end(), bank) == held_.end()) {
            bank->AddRef();
            held_.push_back(bank);
        }
        published_.store(bank);
        if (collect)
            unused = CollectHeld();
    }
    ReleaseAll(unused);
}

void SoundFontPanelState::Collect() {
    WB_NOT_AUDIO_THREAD();
    std::vector<SoundFontData*> unused;
    {
        const std::lock_guard<std::mutex> lock(heldMutex_);
        unused = CollectHeld();
    }
    ReleaseAll(unused);
}

std::vector<SoundFontData*> SoundFontPanelState::CollectHeld() {
    const SoundFontData* current = published_.load();
    std::vector<SoundFontData*> unused;
    std::erase_if(held_, [&](SoundFontData* bank) {
        if (bank == current || !MayRelease(*bank))
            return false;
        unused.push_back(bank);
        return true;
    });
    return unused;
}

void SoundFontPanelState::ReleaseAll(const std::vector<SoundFontData*>& banks) {
    // No one else holds them (nor can take them: none is published), so
    // the last reference goes outside the lock.
    for (SoundFontData* bank : banks)
        bank->Release();
}

SoundFontData* SoundFontPanelState::Take() {
    takers_.fetch_add(1);
    SoundFontData* bank = published_.load();
    if (bank)
        bank->AddRef();
    takers_.fetch_sub(1);
    return bank;
}

// ---- ug_soundfont_user ----------------------------------------------------------

ug_soundfont_user::~ug_soundfont_user() { ReleaseData(); }

void ug_soundfont_user::FindNameParameter(ug_base& module) {
    nameParameter_ = nullptr;
    bankRequest_ = 0;
    startAt_ = 0;
    namedPath_.reserve(SoundFontPanelState::kLongestValue);
    bankTable_.reserve(SoundFontPanelState::kLongestValue);
    askedTable_.reserve(SoundFontPanelState::kLongestValue);
    ug_container* scope = ProgramScopeOf(&module);
    dsp_patch_manager* manager = scope ? scope->GetDspPatchManager() : module.GetDspPatchManager();
    if (manager == nullptr)
        return;
    for (const dsp_patch_parameter_base* parameter : manager->Parameters()) {
        if (parameter->GetOwnerHandle() == module.GetHandle() &&
            dynamic_cast<const dsp_patch_parameter<CString, MetaData_filename>*>(parameter)) {
            nameParameter_ = parameter;
            break;
        }
    }
    ReportProgram();
    NamedFileChanged();
    // The panel chose the value's table on the bank it hands over.
    askedTable_.assign(NamedTable());
    bankTable_.assign(askedTable_);
    bankTableKnown_ = true;
}

bool ug_soundfont_user::AskAgainWhenChanged(timestamp_t now, timestamp_t& at) {
    if (panel_ == nullptr || !panel_->identifyFile || bankRequest_ != 0 || namedPath_.empty() || data_ == nullptr ||
        !data_->HasSource())
        return false;
    FileIdentity onDisk;
    if (panel_->identifyFile(CString(namedPath_), onDisk) && onDisk == data_->Source())
        return false;
    bankRequest_ = panel_->AskFromDsp(NamedValue());
    if (bankRequest_ == 0)
        return false;
    askedTable_.assign(NamedTable());
    askedAt_ = now;
    requestOffline_ = true;
    startAt_ = std::max<timestamp_t>(now, 1);
    at = startAt_;
    panel_->WaitForDspDone(bankRequest_);
    return true;
}

void ug_soundfont_user::ReportProgram() {
    if (nameParameter_ && panel_)
        panel_->dspProgram.store(nameParameter_->CurrentProgramIndex(), std::memory_order_relaxed);
}

std::u16string_view ug_soundfont_user::NamedValue() const {
    const PatchStorageBase* store = nameParameter_ ? nameParameter_->Store(0) : nullptr;
    if (store == nullptr)
        return {};
    const int32_t program = nameParameter_->CurrentProgramIndex();
    const auto* text = static_cast<const char16_t*>(store->ElementData(program));
    const int32_t bytes = store->ElementSize(program);
    return text && bytes > 0 ? std::u16string_view(text, static_cast<size_t>(bytes / 2)) : std::u16string_view();
}

bool ug_soundfont_user::NamedFileChanged() {
    if (nameParameter_ == nullptr)
        return false;
    std::u16string_view path = NamedValue();
    path = path.substr(0, std::min(path.find(u','), static_cast<size_t>(SoundFontPanelState::kLongestValue)));
    if (path == namedPath_)
        return false;
    namedPath_.assign(path);
    return true;
}

std::u16string_view ug_soundfont_user::NamedTable() const {
    const std::u16string_view value = NamedValue();
    const size_t comma = value.find(u',');
    if (comma == std::u16string_view::npos)
        return {};
    return value.substr(comma, SoundFontPanelState::kLongestValue);
}

void ug_soundfont_user::FollowNamedTable() {
    if (bankRequest_ != 0 || data_ == nullptr || panel_ == nullptr || !panel_->DspServed())
        return;
    ChooseNamedTable();
}

void ug_soundfont_user::ChooseNamedTable() {
    const std::u16string_view table = NamedTable();
    if (bankTableKnown_ && table == bankTable_)
        return;
    bankTable_.assign(table);
    bankTableKnown_ = true;
    std::array<SoundFontChannelChoice, SoundFontData::kChannels> channels;
    const bool fromTable = ParseSoundFontChannelTable(table, channels);
    data_->ChooseChannels(channels, fromTable, tableChannels_);
}

void ug_soundfont_user::TookNamedBank() {
    bankTable_.assign(askedTable_);
    bankTableKnown_ = true;
    if (data_ != nullptr)
        ChooseNamedTable();
}

ug_soundfont_user::NamedBankStep ug_soundfont_user::StepNamedBank(timestamp_t now, double sampleRate, timestamp_t& at) {
    if (bankRequest_ == 0 || panel_ == nullptr)
        return NamedBankStep::none;
    if (startAt_ == 0) {
        if (now < FileStartRule::SizeNeededAt(askedAt_, sampleRate, requestOffline_))
            return NamedBankStep::none; // planned for an older request
        // The start needs the file's size: the loader has opened it by now
        // unless it is late.
        const uint64_t bytes = panel_->WaitForDspBytes(bankRequest_);
        startAt_ = std::max<timestamp_t>(FileStartRule::StartAt(askedAt_, bytes, sampleRate, requestOffline_), 1);
        if (now < startAt_) {
            at = startAt_;
            return NamedBankStep::later;
        }
    }
    if (now < startAt_)
        return NamedBankStep::none; // planned for an older request
    // The bank's start: the read is over by now unless it is late.
    panel_->WaitForDspDone(bankRequest_);
    panel_->SetDspTaken(bankRequest_);
    bankRequest_ = 0;
    return NamedBankStep::take;
}

void ug_soundfont_user::ReleaseData() {
    hasZone_ = false;
    if (data_) {
        data_->Release();
        data_ = nullptr;
    }
}

void ug_soundfont_user::TakePanelData(SoundFontPanelState* panel) {
    ReleaseData();
    data_ = panel ? panel->Take() : nullptr;
    if (data_)
        data_->SetBank(9, 128);
}

bool ug_soundfont_user::SelectZone(int32_t channel, int32_t key, int32_t velocity) {
    hasZone_ = false;
    hasPartner_ = false;
    if (data_ == nullptr)
        return false;
    const Jzone* zone = data_->FindZone(channel, key, velocity);
    if (zone == nullptr)
        return false;
    const sfSample* header = data_->GetSampleHeader(static_cast<uint16_t>(zone->GetGenerator(SF2_SAMPLE_ID)));
    if (header == nullptr)
        return false;
    zone_ = *zone;
    header_ = *header;
    hasZone_ = true;
    if (header_.type & kSf2RomSample)
        return true;

    if (const sfSample* partner = StereoPartner(zone->GetGenerator(SF2_SAMPLE_ID))) {
        partnerHeader_ = *partner;
        hasPartner_ = true;
        // The main sample is the right one, the partner the left one.
        if (header_.type & kSf2LeftSample)
            std::swap(header_, partnerHeader_);
    }

    auto offset = [this](int32_t fine, int32_t coarse) {
        return static_cast<int64_t>(zone_.GetGenerator(fine)) +
               static_cast<int64_t>(zone_.GetGenerator(coarse)) * 32768;
    };
    const int64_t sampleCount = data_->SampleCount();
    current_ = header_.start + offset(SF2_START_OFFSET, SF2_START_COARSE_OFFSET);
    end_ = std::min<int64_t>(header_.end + offset(SF2_END_OFFSET, SF2_END_COARSE_OFFSET), sampleCount);
    loopStart_ = header_.loopStart + offset(SF2_LOOP_START_OFFSET, SF2_LOOP_START_COARSE_OFFSET);
    loopEnd_ = header_.loopEnd + offset(SF2_LOOP_END_OFFSET, SF2_LOOP_END_COARSE_OFFSET);
    if (current_ < 0 || current_ >= end_) {
        hasZone_ = false; // the sample does not lie in the bank
        return false;
    }
    partnerDistance_ = hasPartner_ ? static_cast<int64_t>(partnerHeader_.start) - header_.start : 0;
    sampleMode_ = zone_.GetGenerator(SF2_SAMPLE_MODES) & 3;
    if ((sampleMode_ & 1) && !(loopStart_ >= 0 && loopStart_ < loopEnd_ && loopEnd_ <= end_))
        sampleMode_ &= ~1;
    if ((sampleMode_ & 1) == 0)
        loopEnd_ = end_;
    segmentEnd_ = std::min(loopEnd_, end_);
    return true;
}

const sfSample* ug_soundfont_user::StereoPartner(uint16_t index) const {
    // Banks in the wild mark left and right samples with links that lead
    // nowhere (every link 0): a pair is only trusted when each sample is the
    // other's partner, one left and one right, both in RAM.
    const sfSample* sample = data_->GetSampleHeader(index);
    if (sample == nullptr || (sample->type & kSf2RomSample) != 0)
        return nullptr;
    const uint16_t kind = sample->type & (kSf2LeftSample | kSf2RightSample | kSf2MonoSample);
    if (kind != kSf2LeftSample && kind != kSf2RightSample)
        return nullptr;
    const sfSample* partner = data_->GetSampleHeader(sample->link);
    if (partner == nullptr || sample->link == index || partner->link != index)
        return nullptr;
    const uint16_t partnerKind = partner->type & (kSf2LeftSample | kSf2RightSample | kSf2MonoSample | kSf2RomSample);
    return partnerKind == (kind ^ (kSf2LeftSample | kSf2RightSample)) ? partner : nullptr;
}

float ug_soundfont_user::InterpolateSample(int64_t p, uint32_t f) const noexcept {
    const int32_t k = static_cast<int32_t>(f >> 19);
    const float* phaseA = sincTable_ + k * kSincTaps;
    const float* phaseB = phaseA + kSincTaps;
    const int16_t* samples = data_->Samples();
    const int64_t count = data_->SampleCount();
    float a = 0.0f;
    float b = 0.0f;
    if (p - 3 >= 0 && p + 4 < count) {
        const int16_t* tap = samples + (p - 3);
        for (int32_t i = 0; i < kSincTaps; ++i) {
            a += static_cast<float>(tap[i]) * phaseA[i];
            b += static_cast<float>(tap[i]) * phaseB[i];
        }
    } else {
        for (int32_t i = 0; i < kSincTaps; ++i) {
            const int64_t at = p - 3 + i;
            const float tap = (at >= 0 && at < count) ? static_cast<float>(samples[at]) : 0.0f;
            a += tap * phaseA[i];
            b += tap * phaseB[i];
        }
    }
    const float w = static_cast<float>(f & 0x7FFFF);
    return (a * (524288.0f - w) + b * w) * 1.4551915e-11f;
}

int32_t ug_soundfont_user::RootKey() const {
    const int16_t overriding = zone_.GetGenerator(SF2_OVERRIDING_ROOT_KEY);
    return overriding >= 0 ? overriding : header_.rootKey;
}

double ug_soundfont_user::TuningSemitones() const {
    return (zone_.GetGenerator(SF2_FINE_TUNE) + header_.pitchCorrection) * 0.01 + zone_.GetGenerator(SF2_COARSE_TUNE);
}

int32_t ug_soundfont_user::IncrementFromRatio(float ratio) {
    const float x = ratio * 16777216.0f;
    if (!(x > 0.0f))
        return 0; // also a ratio that is not a number
    if (x >= 2147483647.0f)
        return 2147483647;
    return static_cast<int32_t>(x);
}
