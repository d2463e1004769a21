#include "modules/players/sound_font_named_bank.h"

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

// What a load that made no bank hands over: the notice says why (the
// file's name, then the reason in brackets).
FileRef<LoadedFile> Refused(const SoundFontBankSource& source, const CString& path, NamedFileRefusal refusal,
                            const CString& why = CString(), const CString& lookedIn = CString()) {
    auto* refused = new SoundFontBank(nullptr, path);
    refused->playable = false;
    const CString described = DescribeNamedFile(path, refusal, lookedIn);
    refused->notice =
        source.title + u": Can't load file: " + (why.IsEmpty() ? described : DescribeFileFailure(path, why.ToUtf8()));
    return FileRef<LoadedFile>(refused);
}

// A bank read whole or in part: refused when no preset was read (the file
// is cut short, or what its preset table lacks), else it plays what the
// file holds, and says what it lacks: the file is cut short, or a chunk's
// size is damaged.
FileRef<LoadedFile> CutShortOrPlayable(const SoundFontBankSource& source, const CString& path, SoundFontData* bank) {
    // The preset table ends with a terminal record.
    if (bank->PresetCount() < 2) {
        const CString why = bank->CutShort() ? CString(u"the file is cut short") : bank->Fault();
        bank->Release();
        return Refused(source, path, NamedFileRefusal::none, why);
    }
    auto* loaded = new SoundFontBank(bank, path);
    if (bank->CutShort())
        loaded->notice = source.title + u": " + path + u" is cut short: it plays as far as its data reaches";
    else if (!bank->Fault().IsEmpty())
        loaded->notice =
            source.title + u": " + path + u" is damaged (" + bank->Fault() + u"): it plays what can be read";
    return FileRef<LoadedFile>(loaded);
}

} // namespace

FileRef<LoadedFile> LoadSoundFontBank(const SoundFontBankSource& source, const CString& value, LoadJob& job) {
    WB_NOT_AUDIO_THREAD();
    // What played, when a resume asks its value again: handed back when its
    // file is unchanged on disk.
    const FileRef<LoadedFile>& held = job.HeldFile();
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
    CString lookedIn;
    std::unique_ptr<CFile> file =
        source.master ? job.Open(
                            [&] {
                                lookedIn = LookedInFolder(*source.master, path);
                                return FindModuleFile(*source.master, path, CString(u"sf2"), CFile::modeRead);
                            },
                            refusal)
                      : nullptr;
    const std::optional<FileIdentity> identity = IdentityOf(file.get());
    const SoundFontData* heldBank = held ? static_cast<const SoundFontBank&>(*held).Bank() : nullptr;
    if (heldBank != nullptr && SameFileAsRead(heldBank->Source(), identity)) {
        // What the module plays, unchanged on disk: it plays on.
        job.SayOpenedSize(file->GetLength());
        file->Close();
        if (atStart != nullptr)
            atStart->Release();
        return held;
    }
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
        return Refused(source, path, refusal, CString(), lookedIn);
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
        const CString why = bank->Fault();
        bank->Release();
        return Refused(source, path, NamedFileRefusal::none, why);
    }
    bank->SelectChosenPresets();
    bank->SetSource(identity);
    return CutShortOrPlayable(source, path, bank);
}

// ---- SoundFontNamedBank ---------------------------------------------------------

SoundFontNamedBank::~SoundFontNamedBank() {
    // What the panel read and no load took.
    if (atStart_) {
        if (SoundFontData* unused = atStart_->exchange(nullptr))
            unused->Release();
    }
}

void SoundFontNamedBank::OpenNamedBank(ug_base& module, const std::function<void(FileLoader::LoadFunction)>& openFile,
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
    openFile([source](const CString& value, LoadJob& job) { return LoadSoundFontBank(source, value, job); });
    AskForValue();
    if (!namedPath_.empty() || (source.valueless && panelBank != nullptr)) {
        // Asked for the first block, where the module takes it (TakeFile);
        // read here on a bench that reads at once.
        FileRef<LoadedFile> read = file_.ReadAtStart(askedText_);
        if (read)
            SayNotice(*read, *master);
        if (read && read->playable)
            AdoptNamedBank(read.As<SoundFontBank>(), module.GetClock());
    }
    // What the panel read, when no load on its way takes it (a load takes
    // it, or lets it go, on the loader thread).
    if (!file_.Pending())
        if (SoundFontData* unused = atStart_->exchange(nullptr))
            unused->Release();
}

void SoundFontNamedBank::LookAtValue(ug_base& module, timestamp_t time) {
    ReportProgram();
    if (!ValueNamesAnotherFile()) {
        if (ChooseNamedTable()) {
            valueChoseAt_ = time;
            // The panel follows the channels as the table chose them, as
            // it follows a choice by MIDI: what it shows at a rebuild of
            // the engine (its "Bank" and "Patch") is the sound side's.
            module.RequestGuiRefresh();
        }
        return;
    }
    if (file_.Request() == nullptr) {
        AskForValue();
        return;
    }
    AskForValue();
    const LoadedFile* before = file_.Newest();
    file_.Ask(askedText_, time);
    if (file_.Newest() != before)
        valueChoseAt_ = time; // taken at the request (offline, or a bench that reads at once)
}

void SoundFontNamedBank::SayNotice(const LoadedFile& taken, WbAudioMaster& master) {
    // Refused, or cut short; a refusal said already (by the panel, or at
    // the resume before) is not said again.
    if (!taken.notice.IsEmpty() && NoticeHash(taken.notice) != refusalSaid_)
        master.SendMessageBox(taken.notice, MB_OK | MB_ICONINFORMATION);
    refusalSaid_ = taken.playable ? 0 : NoticeHash(taken.notice);
}

size_t SoundFontNamedBank::NoticeHash(const CString& notice) {
    return notice.IsEmpty() ? 0 : std::hash<std::u16string_view>{}(notice.View());
}

void SoundFontNamedBank::ReportProgram() {
    if (nameParameter_ && panel_)
        panel_->dspProgram.store(nameParameter_->CurrentProgramIndex(), std::memory_order_relaxed);
}

std::u16string_view SoundFontNamedBank::NamedValue() const {
    const PatchStorageBase* store = nameParameter_ ? nameParameter_->Store(0) : nullptr;
    if (store == nullptr)
        return {};
    const int32_t program = nameParameter_->CurrentProgramIndex();
    const auto* text = static_cast<const char16_t*>(store->ElementData(program));
    const int32_t bytes = store->ElementSize(program);
    const auto length = std::min<size_t>(bytes > 0 ? static_cast<size_t>(bytes / 2) : 0, FileRequest::kMaxText);
    return text && length > 0 ? std::u16string_view(text, length) : std::u16string_view();
}

bool SoundFontNamedBank::ValueNamesAnotherFile() const {
    const std::u16string_view value = NamedValue();
    return value.substr(0, value.find(u',')) != namedPath_;
}

void SoundFontNamedBank::AskForValue() {
    const std::u16string_view value = NamedValue();
    namedPath_.assign(value.substr(0, value.find(u',')));
    askedText_ = value;
    askedTable_.assign(NamedTable());
}

std::u16string_view SoundFontNamedBank::NamedTable() const {
    const std::u16string_view value = NamedValue();
    const size_t comma = value.find(u',');
    if (comma == std::u16string_view::npos)
        return {};
    return value.substr(comma);
}

bool SoundFontNamedBank::ChooseNamedTable() {
    SoundFontData* bank = NamedData();
    // A request on its way brings its own table.
    if (bank == nullptr || file_.Pending())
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

void SoundFontNamedBank::AdoptNamedBank(const FileRef<SoundFontBank>& bank, timestamp_t from) {
    file_.Played(FileRef<LoadedFile>(bank.get()), from);
    bankTable_.assign(askedTable_);
    bankTableKnown_ = true;
    ChooseNamedTable();
    if (FileRequest* request = file_.Request())
        request->ShowPlaying(FileRef<LoadedFile>(bank.get()));
}
