#include "modules/players/ug_soundfont_user.h"

#include <algorithm>
#include <utility>

#include "engine/graph_builder.h"
#include "engine/ug_container.h"
#include "engine/ulookup.h"
#include "modules/players/module_file.h"
#include "parameters/dsp_patch_manager.h"
#include "parameters/dsp_patch_parameter.h"
#include "platform/threads/thread_role.h"
#include "platform/win/message_box.h"

// ---- the bank a value names -------------------------------------------------------

namespace {

// What a load that made no bank hands over: the notice says why.
FileRef<LoadedFile> Refused(const SoundFontBankSource& source, const CString& path, NamedFileRefusal refusal,
                            const char16_t* why = u"") {
    auto* refused = new SoundFontBank(nullptr, path);
    refused->playable = false;
    refused->notice = source.title + u": Can't load file: " + DescribeNamedFile(path, refusal) + why;
    return FileRef<LoadedFile>(refused);
}

// A bank read from a file that ends before the end it declares: refused
// when no preset was read, else it plays what the file holds, and says so.
FileRef<LoadedFile> CutShortOrPlayable(const SoundFontBankSource& source, const CString& path, SoundFontData* bank) {
    // The preset table ends with a terminal record.
    if (bank->CutShort() && bank->PresetCount() < 2) {
        bank->Release();
        return Refused(source, path, NamedFileRefusal::none, u" (the file is cut short)");
    }
    auto* loaded = new SoundFontBank(bank, path);
    if (bank->CutShort())
        loaded->notice = source.title + u": " + path + u" is cut short: it plays as far as its data reaches";
    return FileRef<LoadedFile>(loaded);
}

} // namespace

FileRef<LoadedFile> LoadSoundFontBank(const SoundFontBankSource& source, const CString& value, LoadJob& job) {
    WB_NOT_AUDIO_THREAD();
    const int comma = value.Find(u',');
    const CString path = comma < 0 ? value : value.Left(comma);
    SoundFontData* atStart = source.atStart ? source.atStart->exchange(nullptr) : nullptr;
    if (atStart != nullptr && source.valueless) {
        // MIDI channel 10 plays the drum bank.
        atStart->SetBank(9, 128);
        job.SayOpenedSize(LoadJob::kNoFile);
        return FileRef<LoadedFile>(new SoundFontBank(atStart, CString()));
    }
    if (path.IsEmpty()) {
        // The value names no bank: none plays.
        if (atStart != nullptr)
            atStart->Release();
        job.SayOpenedSize(LoadJob::kNoFile);
        return FileRef<LoadedFile>(new SoundFontBank(nullptr, path));
    }
    NamedFileRefusal refusal = NamedFileRefusal::none;
    std::unique_ptr<CFile> file =
        source.master
            ? job.Open([&] { return FindModuleFile(*source.master, path, CString(u"sf2"), CFile::modeRead); }, refusal)
            : nullptr;
    const std::optional<FileIdentity> identity = IdentityOf(file.get());
    if (atStart != nullptr) {
        // The panel read this very file (as it is on disk now) for the value
        // the engine starts with: its choices are the value's already.
        if (SameFileAsRead(atStart->Source(), identity)) {
            job.SayOpenedSize(file->GetLength());
            file->Close();
            return CutShortOrPlayable(source, path, atStart);
        }
        atStart->Release();
    }
    job.SayOpenedSize(file ? file->GetLength() : LoadJob::kNoFile);
    if (!file)
        return Refused(source, path, refusal);
    auto* bank = new SoundFontData();
    bank->AddRef();
    // The value's channel choices, selected once the bank is read; channel
    // 10 plays the drum bank when the value has no table.
    std::array<SoundFontChannelChoice, SoundFontData::kChannels> channels;
    const bool table = ParseSoundFontChannelTable(comma < 0 ? CString() : value.Mid(comma), channels);
    bank->ChooseChannels(channels, table, SoundFontData::kChannels);
    const bool read = bank->Load(file.get(), [&job](uint64_t bytes) {
        job.Add(bytes);
        return !job.Stopping();
    }) == 0;
    file->Close();
    if (!read) {
        bank->Release();
        return Refused(source, path, NamedFileRefusal::none);
    }
    bank->SelectChosenPresets();
    bank->SetSource(identity);
    return CutShortOrPlayable(source, path, bank);
}

// ---- ug_soundfont_user ----------------------------------------------------------

ug_soundfont_user::~ug_soundfont_user() = default;

void ug_soundfont_user::OpenNamedBank(ug_base& module, PlayerFile::Player& player, ug_func stepEvent,
                                      SoundFontData* panelBank) {
    WB_NOT_AUDIO_THREAD();
    nameParameter_ = nullptr;
    refusalSaid_ = panel_ ? NoticeHash(panel_->TakeRefusalSaid()) : 0;
    namedPath_.reserve(FileRequest::kMaxText);
    askedText_.Preallocate(FileRequest::kMaxText);
    bankTable_.reserve(FileRequest::kMaxText);
    askedTable_.reserve(FileRequest::kMaxText);
    ug_container* scope = ProgramScopeOf(&module);
    dsp_patch_manager* manager = scope ? scope->GetDspPatchManager() : module.GetDspPatchManager();
    if (manager != nullptr) {
        for (const dsp_patch_parameter_base* parameter : manager->Parameters()) {
            if (parameter->GetOwnerHandle() == module.GetHandle() &&
                dynamic_cast<const dsp_patch_parameter<CString, MetaData_filename>*>(parameter)) {
                nameParameter_ = parameter;
                break;
            }
        }
    }
    ReportProgram();
    WbAudioMaster* master = module.AudioMaster();
    if (master == nullptr) {
        if (panelBank)
            panelBank->Release();
        return;
    }
    SoundFontBankSource source;
    source.master = master;
    source.title = module.GetModuleName();
    source.atStart = atStart_ = std::make_shared<std::atomic<SoundFontData*>>(panelBank);
    source.valueless = nameParameter_ == nullptr;
    playerFile_.Open(module, player, stepEvent, LateFile::NotPlayed,
                     [source](const CString& value, LoadJob& job) { return LoadSoundFontBank(source, value, job); });
    AskForValue();
    if (!namedPath_.empty() || (source.valueless && panelBank != nullptr)) {
        FileRef<LoadedFile> read = playerFile_.ReadAtStart(askedText_);
        if (read)
            SayNotice(*read, *master);
        if (read && read->playable)
            AdoptNamedBank(read.As<SoundFontBank>(), module.GetClock());
    }
    // What the panel read and the load did not take.
    if (SoundFontData* unused = atStart_->exchange(nullptr))
        unused->Release();
}

void ug_soundfont_user::CloseNamedBank() {
    playerFile_.Close();
    if (atStart_) {
        if (SoundFontData* unused = atStart_->exchange(nullptr))
            unused->Release();
    }
}

void ug_soundfont_user::AskAgainWhenChanged(ug_base& module) {
    WB_NOT_AUDIO_THREAD();
    WbAudioMaster* master = module.AudioMaster();
    if (playerFile_.Request() == nullptr || master == nullptr || namedPath_.empty())
        return;
    const SoundFontData* held = NamedData();
    if (held != nullptr && held->Source()) {
        NamedFileRefusal refusal = NamedFileRefusal::none;
        std::unique_ptr<CFile> file =
            OpenModuleFile(*master, CString(namedPath_), CString(u"sf2"), CFile::modeRead, refusal);
        const bool same = SameFileAsRead(held->Source(), IdentityOf(file.get()));
        if (file)
            file->Close();
        if (same)
            return;
    } else if (held != nullptr) {
        return; // nothing to compare with
    }
    askedText_ = NamedValue();
    askedTable_.assign(NamedTable());
    playerFile_.AskAgainAtResume(askedText_);
}

void ug_soundfont_user::SayNotice(const LoadedFile& taken, WbAudioMaster& master) {
    // Refused, or cut short; a refusal said already (by the panel, or at
    // the resume before) is not said again.
    if (!taken.notice.IsEmpty() && NoticeHash(taken.notice) != refusalSaid_)
        master.SendMessageBox(taken.notice, MB_OK | MB_ICONINFORMATION);
    refusalSaid_ = taken.playable ? 0 : NoticeHash(taken.notice);
}

size_t ug_soundfont_user::NoticeHash(const CString& notice) {
    return notice.IsEmpty() ? 0 : std::hash<std::u16string_view>{}(notice.View());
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
    const auto length = std::min<size_t>(bytes > 0 ? static_cast<size_t>(bytes / 2) : 0, FileRequest::kMaxText);
    return text && length > 0 ? std::u16string_view(text, length) : std::u16string_view();
}

bool ug_soundfont_user::ValueNamesAnotherFile() const {
    const std::u16string_view value = NamedValue();
    return value.substr(0, value.find(u',')) != namedPath_;
}

void ug_soundfont_user::AskForValue() {
    const std::u16string_view value = NamedValue();
    namedPath_.assign(value.substr(0, value.find(u',')));
    askedText_ = value;
    askedTable_.assign(NamedTable());
}

std::u16string_view ug_soundfont_user::NamedTable() const {
    const std::u16string_view value = NamedValue();
    const size_t comma = value.find(u',');
    if (comma == std::u16string_view::npos)
        return {};
    return value.substr(comma);
}

bool ug_soundfont_user::ChooseNamedTable() {
    SoundFontData* bank = NamedData();
    // A request on its way brings its own table.
    if (bank == nullptr || playerFile_.Underway())
        return false;
    const std::u16string_view table = NamedTable();
    if (bankTableKnown_ && table == bankTable_)
        return false;
    bankTable_.assign(table);
    bankTableKnown_ = true;
    std::array<SoundFontChannelChoice, SoundFontData::kChannels> channels;
    const bool fromTable = ParseSoundFontChannelTable(table, channels);
    bank->ChooseChannels(channels, fromTable, tableChannels_);
    return true;
}

void ug_soundfont_user::AdoptNamedBank(const FileRef<SoundFontBank>& bank, timestamp_t from) {
    playerFile_.Played(FileRef<LoadedFile>(bank.get()), from);
    bankTable_.assign(askedTable_);
    bankTableKnown_ = true;
    ChooseNamedTable();
    if (FileRequest* request = playerFile_.Request())
        request->ShowPlaying(FileRef<LoadedFile>(bank.get()));
}

void ug_soundfont_user::ReleaseData() {
    hasZone_ = false;
    playing_.reset();
    data_ = nullptr;
}

bool ug_soundfont_user::SelectZone(int32_t channel, int32_t key, int32_t velocity) {
    return SelectZone(data_ ? data_->FindZone(channel, key, velocity) : nullptr);
}

bool ug_soundfont_user::SelectZone(const Jzone* zone) {
    hasZone_ = false;
    hasPartner_ = false;
    inLoop_ = false;
    wentRound_ = false;
    if (data_ == nullptr || zone == nullptr)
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
    FollowLoop();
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
    return InterpolateSample(p, f, TapLoop{});
}

ug_soundfont_user::TapWindow ug_soundfont_user::WindowOf(const TapLoop& loop, int64_t count) noexcept {
    TapWindow window{.low = 0, .high = count, .loop = loop};
    if (loop.end <= loop.start) {
        window.loop.ahead = window.loop.behind = false; // no loop
        return window;
    }
    if (loop.behind)
        window.low = std::max<int64_t>(loop.start, 0);
    if (loop.ahead)
        window.high = std::min(loop.end, count);
    return window;
}

float ug_soundfont_user::InterpolateSample(int64_t p, uint32_t f, const TapLoop& loop) const noexcept {
    const int16_t* samples = data_->Samples();
    const int64_t count = data_->SampleCount();
    const TapWindow window = WindowOf(loop, count);
    if (p - 3 >= window.low && p + 4 < window.high)
        return sample_interpolation::Interpolate(samples + (p - 3), sincTable_, f);
    const TapLoop& in = window.loop;
    const int64_t length = in.end - in.start;
    std::array<float, kSincTaps> taps;
    for (int32_t i = 0; i < kSincTaps; ++i) {
        // A tap lies less than a loop's length beyond it unless the loop is
        // shorter than the taps: the division only then.
        int64_t at = p - 3 + i;
        if (in.ahead && at >= in.end) {
            const int64_t over = at - in.end;
            at = in.start + (over < length ? over : over % length);
        } else if (in.behind && at < in.start) {
            const int64_t under = in.start - 1 - at;
            at = in.end - 1 - (under < length ? under : under % length);
        }
        taps[static_cast<size_t>(i)] = (at >= 0 && at < count) ? static_cast<float>(samples[at]) : 0.0f;
    }
    return sample_interpolation::Interpolate(taps.data(), sincTable_, f);
}

int ug_soundfont_user::SamplesInPlace(bool stereo, int count) const noexcept {
    // A note's first sample (its fraction still holds minus the increment)
    // and negative increments take the careful path.
    if (fraction_ > 0xFFFFFF || increment_ < 0 || current_ - 3 < mainTaps_.low)
        return 0;
    int64_t limit = std::min(segmentEnd_, mainTaps_.high - 4);
    if (stereo) {
        if (current_ + partnerDistance_ - 3 < partnerTaps_.low)
            return 0;
        limit = std::min(limit, partnerTaps_.high - 4 - partnerDistance_);
    }
    if (current_ >= limit)
        return 0;
    // The position after n samples is current + ((fraction + n increment)
    // >> 24); every one of them stays below the limit while that sum stays
    // at or below `room`.
    const auto increment = static_cast<uint64_t>(increment_);
    const uint64_t room = (static_cast<uint64_t>(limit - current_) << 24) - 1 - fraction_;
    if (increment == 0 || static_cast<uint64_t>(count) * increment <= room)
        return count;
    return static_cast<int>(room / increment);
}

template <bool Stereo, bool Enveloped>
int ug_soundfont_user::RenderNote(float* left, float* right, int count, bool looping, float& level,
                                  float step) noexcept {
    KeepLoop(looping);
    const int16_t* samples = data_->Samples();
    const sample_interpolation::RunFunction run = sample_interpolation::PickRun(laneWidth_, Stereo, Enveloped);
    int i = 0;
    while (i < count) {
        if (const int n = SamplesInPlace(Stereo, count - i); n > 0) {
            sample_interpolation::Run in{.taps = samples + (current_ - 3),
                                         .partner = static_cast<ptrdiff_t>(partnerDistance_),
                                         .table = sincTable_,
                                         .fraction = fraction_,
                                         .increment = static_cast<uint32_t>(increment_),
                                         .level = level,
                                         .step = step};
            run(in, left + i, right + i, n);
            current_ = (in.taps - samples) + 3;
            fraction_ = in.fraction;
            level = in.level;
            i += n;
            continue;
        }
        if (!Advance(looping))
            return i;
        const float value = MainValue();
        sample_interpolation::Store<Stereo, Enveloped>(left, right, i, value, Stereo ? PartnerValue() : 0.0f, level,
                                                       step);
        ++i;
    }
    return i;
}

template int ug_soundfont_user::RenderNote<false, false>(float*, float*, int, bool, float&, float) noexcept;
template int ug_soundfont_user::RenderNote<true, false>(float*, float*, int, bool, float&, float) noexcept;
template int ug_soundfont_user::RenderNote<false, true>(float*, float*, int, bool, float&, float) noexcept;
template int ug_soundfont_user::RenderNote<true, true>(float*, float*, int, bool, float&, float) noexcept;

void ug_soundfont_user::FollowLoop() noexcept {
    const int64_t count = data_ ? data_->SampleCount() : 0;
    const TapLoop loop{.start = loopStart_, .end = loopEnd_, .ahead = inLoop_, .behind = wentRound_};
    mainTaps_ = WindowOf(loop, count);
    TapLoop partner = loop;
    partner.start += partnerDistance_;
    partner.end += partnerDistance_;
    partnerTaps_ = WindowOf(partner, count);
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
