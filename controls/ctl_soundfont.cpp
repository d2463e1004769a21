#include "controls/ctl_soundfont.h"

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "core/ccontainer.h"
#include "types/conversions.h"
#include "core/cug_programs.h"
#include "core/cwirebloomdocbase.h"
#include "engine/ug_base.h"
#include "engine/wb_audio_master.h"
#include "gui/context_menu.h"
#include "gui/cvisualob.h"
#include "gui/cwndob.h"
#include "gui/skin_info.h"
#include "gui_bindings/variable.h"
#include "modules/players/module_file.h"
#include "parameters/parameter_value.h"
#include "parameters/patch_manager.h"
#include "parameters/patch_parameter.h"
#include "parameters/patch_storage.h"
#include "platform/classlib/cfile.h"
#include "platform/classlib/file_identity.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/cmenu.h"
#include "platform/gfx/gdi_objects.h"
#include "platform/gfx/messages.h"
#include "platform/win/message_box.h"

IMPLEMENT_SERIAL(Ctl_Soundfont_base, Ctl_SelfDrawing, 1)
IMPLEMENT_SERIAL(Cosc_sf, Ctl_Soundfont_base, 1)
IMPLEMENT_SERIAL(Ctl_SamplePlay2, Ctl_Soundfont_base, 1)

namespace {

using FileNameVariable = variable_base<CString, MetaData_filename>;

constexpr int32_t kMenuChannel = 0;
constexpr int32_t kMenuBank = 1;
constexpr int32_t kMenuPreset = 2;
constexpr int32_t kMenuX = 92;
constexpr int32_t kLastBank = 128;
constexpr uint8_t kNoChoice = 255; // a bank channel's bank or program before any selection
constexpr COLORREF kOffColour = RGB(220, 80, 50);
constexpr COLORREF kWarningColour = RGB(240, 0, 0);

bool Inside(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return x >= left && x <= right && y >= top && y <= bottom;
}

CString Formatted3(const char16_t* format, int32_t value) {
    CString text;
    text.Format(format, value);
    return text;
}

} // namespace

// ---- Bank watch -----------------------------------------------------------------

void SoundFontBankWatch::Schedule(CWirebloomDocBase& document) {
    if (scheduled_.exchange(true, std::memory_order_acq_rel))
        return;
    holders_.fetch_add(1, std::memory_order_relaxed);
    // A document without an application never calls the watch.
    if (!document.AddIdleClient(this)) {
        scheduled_.store(false, std::memory_order_release);
        LetGo();
    }
}

void SoundFontBankWatch::Release() {
    panel_ = nullptr;
    LetGo();
}

bool SoundFontBankWatch::OnIdle() {
    if (panel_ && panel_->OnIdle())
        return true;
    scheduled_.store(false, std::memory_order_release);
    LetGo();
    return false;
}

void SoundFontBankWatch::OnIdleEnded() {
    scheduled_.store(false, std::memory_order_release);
    LetGo();
}

void SoundFontBankWatch::LetGo() {
    if (holders_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

// ---- Construction ---------------------------------------------------------------

Ctl_Soundfont_base::Ctl_Soundfont_base(bool player) : player_(player ? 1 : 0) { datatype_ = 1; }

Ctl_Soundfont_base::Ctl_Soundfont_base(Module_Info* type, bool player)
    : Ctl_SelfDrawing(type), player_(player ? 1 : 0) {
    datatype_ = 1;
}

Ctl_Soundfont_base::~Ctl_Soundfont_base() {
    if (watch_)
        watch_->Release();
    // The loader publishes nothing more once it is gone.
    loader_.reset();
    if (incoming_)
        incoming_->Release();
    ReleaseBank();
}

Ctl_SamplePlay2::Ctl_SamplePlay2() : Ctl_Soundfont_base(true) { valueCount_ = 1; }

Ctl_SamplePlay2::Ctl_SamplePlay2(Module_Info* type) : Ctl_Soundfont_base(type, true) { valueCount_ = 1; }

void Ctl_Soundfont_base::Init(bool loading) {
    Ctl_SelfDrawing::Init(loading);
    if (!loading)
        return;
    loading_ = 1;
    NotifyParameterChanged(true);
    loading_ = 0;
}

// ---- Value ---------------------------------------------------------------------

CString Ctl_Soundfont_base::GetValueText(int32_t) {
    IPlug* plug = FindPlugByName(u"File Name");
    if (!plug)
        return CString();
    if (auto* variable = dynamic_cast<FileNameVariable*>(plug->GetGuiVariable()))
        return variable->Get();
    return plug->GetValueText();
}

void Ctl_Soundfont_base::SetValueText(int32_t, const CString& text) {
    // Setting the value is a new attempt, also at a path that failed.
    failedPath_ = CString();
    StoreValueText(text);
}

void Ctl_Soundfont_base::StoreValueText(const CString& text) {
    if (IPlug* plug = FindPlugByName(u"File Name")) {
        if (auto* variable = dynamic_cast<FileNameVariable*>(plug->GetGuiVariable())) {
            // A changed variable tells the module (OnVariableChanged), which
            // applies the value once; a second pass would repeat a failed
            // load and its message.
            if (variable->Get() != text) {
                variable->Set(text, nullptr);
                return;
            }
        } else {
            plug->SetValueText(text);
        }
    }
    NotifyParameterChanged(true);
}

void Ctl_Soundfont_base::OnVariableChanged(generic_feature*) { NotifyParameterChanged(true); }

CString Ctl_Soundfont_base::PathPart() {
    const CString value = GetValueText(-1);
    const int comma = value.Find(u',');
    return comma < 0 ? value : value.Left(comma);
}

void Ctl_Soundfont_base::NotifyParameterChanged(bool flag) {
    CControl::NotifyParameterChanged(flag);
    ApplyValue();
}

void Ctl_Soundfont_base::ApplyValue() {
    TakeLoadedBank();
    const CString value = GetValueText(-1);
    const int comma = value.Find(u',');
    const CString path = comma < 0 ? value : value.Left(comma);
    if (!path.IsEmpty())
        LoadBank(path);
    else
        CancelBackgroundLoad(); // the value names no bank any more
    // The table keeps its leading ",": its first entry starts at position 1.
    ApplyChannelTable(comma < 0 ? CString() : value.Mid(comma));
    HandOverLoadedBank();
}

void Ctl_Soundfont_base::HandOverLoadedBank() {
    if (incoming_) {
        // Not from inside the table's application (its plug updates come
        // back here): the bank goes to the loader once the table is on it.
        if (!applyingTable_)
            StartBackgroundLoad();
        return;
    }
    if (!handOverPending_)
        return;
    handOverPending_ = false;
    CopyChannelsToPanelState();
    NotifyDsp(kNotifyBankLoaded);
    // The take points channel 10 at the drum bank; the channel settings put
    // back a table's other choice there. Every other choice is the bank's
    // already, and selects nothing again on the audio thread.
    if (HasDsp())
        NotifyDsp(kNotifyChannelSettings);
}

// ---- Bank -----------------------------------------------------------------------

void Ctl_Soundfont_base::ReleaseBank() {
    // Withdrawn from the DSP side first: the panel state keeps its own
    // reference until no DSP module can still take or hold the bank.
    panelState_.Publish(nullptr);
    if (bank_)
        bank_->Release();
    bank_ = nullptr;
}

std::unique_ptr<CFile> Ctl_Soundfont_base::OpenBankFile(const CString& path, NamedFileRefusal& refusal) {
    return BankOpener(path)(refusal);
}

SoundFontBankLoader::OpenFunction Ctl_Soundfont_base::BankOpener(const CString& path) {
    CWirebloomDocBase* document = GetDocument();
    // The application reads the disk and then the project's embedded files;
    // it is reached through the engine or, with no engine running, through
    // the document that it owns.
    IDspApplication* application = nullptr;
    if (WbAudioMaster* master = document ? document->GetAudioMaster() : nullptr)
        application = master->GetApplication();
    if (!application && document)
        application = document->GetDspApplication();
    if (application) {
        return [application, path](NamedFileRefusal& refusal) {
            refusal = NamedFileRefusal::none;
            return application->OpenFile(path, CString(u"sf2"), CFile::modeRead, &refusal);
        };
    }
    CString resolved = path;
    if (auto* host = dynamic_cast<ProgramFileHost*>(document))
        resolved = host->ResolveFilePath(path, CString(u"sf2"));
    return [resolved](NamedFileRefusal& refusal) -> std::unique_ptr<CFile> {
        refusal = NamedFileRefusal::none;
        auto file = std::make_unique<CFile>();
        if (!OpenNamedFileForReading(*file, CFile::ToOsPath(resolved), refusal))
            return nullptr;
        return file;
    };
}

bool Ctl_Soundfont_base::LoadsInBackground() {
    // While the project is read the value arrives before Init's loading
    // pass: the document says so.
    const CWirebloomDocBase* document = GetDocument();
    return !readNow_ && loading_ == 0 && document != nullptr && document->IsLoaded();
}

bool Ctl_Soundfont_base::BankFileChanged(const CString& path) {
    if (!loadedIdentified_ || writingOwnValue_)
        return false;
    NamedFileRefusal refusal = NamedFileRefusal::none;
    std::unique_ptr<CFile> file = OpenBankFile(path, refusal);
    FileIdentity now;
    const bool changed = file && GetFileIdentity(*file, now) && !(now == loadedIdentity_);
    if (file)
        file->Close();
    return changed;
}

bool Ctl_Soundfont_base::BrowseForBank(CString& path) {
    auto* host = dynamic_cast<ProgramFileHost*>(GetDocument());
    return host && host->BrowseForFile(true, CString(u"sf2"), path) == 1;
}

void Ctl_Soundfont_base::LoadBank(const CString& path) {
    if (path == loadingPath_)
        return; // on its way
    // Whatever is named now, a bank on its way for another path is not
    // wanted any more.
    CancelBackgroundLoad();
    // A path that failed is not tried again by later notifications (panel
    // refreshes, feature changes): its message shows once per attempt.
    if (path == failedPath_ || (path == loadedPath_ && (DspNamesBanks() || !BankFileChanged(path))))
        return;
    if (LoadsInBackground()) {
        if (DspNamesBanks())
            AwaitDspBank(path);
        else
            PrepareBackgroundLoad(path);
        return;
    }
    loadedPath_ = CString();
    tableText_ = CString(u"x");
    ReleaseBank();
    bank_ = new SoundFontData();
    bank_->AddRef();
    NamedFileRefusal refusal = NamedFileRefusal::none;
    std::unique_ptr<CFile> file = OpenBankFile(path, refusal);
    loadedIdentified_ = file && GetFileIdentity(*file, loadedIdentity_);
    if (!file || bank_->Load(file.get()) != 0) {
        ShowMessageBox((GetTitle() + u": Can't load file: " + DescribeNamedFile(path, refusal)).View(),
                       MB_OK | MB_ICONINFORMATION);
        ReleaseBank();
        failedPath_ = path;
    } else {
        failedPath_ = CString();
        loadedPath_ = path;
        handOverPending_ = true;
        if (loadedIdentified_)
            bank_->SetSource(loadedIdentity_);
    }
    if (file)
        file->Close();
    RequestRepaint();
}

void Ctl_Soundfont_base::PrepareBackgroundLoad(const CString& path) {
    loadingPath_ = path;
    // The next table is applied, to the bank on its way.
    tableText_ = CString(u"x");
    if (incoming_)
        incoming_->Release();
    incoming_ = new SoundFontData();
    incoming_->AddRef();
}

void Ctl_Soundfont_base::StartBackgroundLoad() {
    if (!loader_)
        loader_ = std::make_unique<SoundFontBankLoader>(panelState_);
    loadGeneration_ = loader_->Request(std::exchange(incoming_, nullptr), BankOpener(loadingPath_));
    if (HasDsp())
        NotifyDsp(kNotifyBankLoading);
    WatchTheLoad();
}

bool Ctl_Soundfont_base::DspNamesBanks() { return HasDsp() && loader_ && panelState_.DspServed(); }

void Ctl_Soundfont_base::AwaitDspBank(const CString& path) {
    // The DSP twin asks for the bank its value names (it has the value by
    // the next block, and looks at it once told), and plays it from the
    // sample the start rule gives; the panel shows it once it is read.
    loadingPath_ = path;
    dspLoading_ = true;
    tableText_ = CString(u"x");
    NotifyDsp(kNotifyBankLoading);
    WatchTheLoad();
}

void Ctl_Soundfont_base::TakeBankReadAgain() {
    if (!loadingPath_.IsEmpty() || loadedPath_.IsEmpty() || !DspNamesBanks() || !loader_->NewestIsFor(loadedPath_))
        return;
    loadingPath_ = loadedPath_;
    dspLoading_ = true;
    if (!TakeLoadedBank()) {
        loadingPath_ = CString();
        dspLoading_ = false;
    }
}

void Ctl_Soundfont_base::WatchTheLoad() {
    // The panel takes the result at an idle step.
    if (CWirebloomDocBase* document = GetDocument()) {
        if (!watch_)
            watch_ = new SoundFontBankWatch(*this);
        watch_->Schedule(*document);
    }
}

void Ctl_Soundfont_base::CancelBackgroundLoad() {
    if (incoming_) {
        incoming_->Release();
        incoming_ = nullptr;
    }
    if (loadingPath_.IsEmpty())
        return;
    if (dspLoading_) {
        // The DSP twin follows its value, which names another bank now.
        dspLoading_ = false;
        loadingPath_ = CString();
        return;
    }
    // A bank published before the cancel is the panel's bank now.
    if (loader_ && !loader_->Cancel() && TakeLoadedBank())
        return;
    loadingPath_ = CString();
}

bool Ctl_Soundfont_base::TakeLoadedBank() {
    // Not while a table is applied to the bank the panel holds (its plug
    // updates come back here).
    if (loadingPath_.IsEmpty() || incoming_ || !loader_ || applyingTable_)
        return false;
    // A bank the DSP twin asked for is shown once the twin plays it; the
    // loader keeps it until then.
    std::optional<SoundFontBankLoader::Result> result =
        dspLoading_ ? loader_->TakeNewest(HasDsp()) : loader_->TakeResult(loadGeneration_);
    if (!result)
        return false;
    if (dspLoading_ && result->path != loadingPath_) {
        // The DSP twin's read of a bank its value named before.
        loader_->Retire(result->bank);
        return false;
    }
    dspLoading_ = false;
    const CString path = std::exchange(loadingPath_, CString());
    // The loader published the new bank (or none): the panel's reference
    // on the old one goes (freed by the loader, which lets go of the state's
    // once the twins let go too).
    loader_->Retire(bank_);
    bank_ = result->bank;
    loadedIdentity_ = result->identity;
    loadedIdentified_ = result->identified;
    if (bank_) {
        failedPath_ = CString();
        loadedPath_ = path;
    } else {
        loadedPath_ = CString();
        failedPath_ = path;
        ShowMessageBox((GetTitle() + u": Can't load file: " + DescribeNamedFile(path, result->refusal)).View(),
                       MB_OK | MB_ICONINFORMATION);
    }
    // The "Patch" list is the new bank's.
    if (!loading_) {
        const bool showing = std::exchange(showingValue_, true);
        UpdatePatchPlug();
        showingValue_ = showing;
    }
    RequestRepaint();
    return true;
}

bool Ctl_Soundfont_base::OnIdle() {
    TakeLoadedBank();
    return !loadingPath_.IsEmpty();
}

void Ctl_Soundfont_base::ApplyChannelTable(const CString& text) {
    if (dspLoading_) {
        // The DSP twin's loader chooses the table on the bank it reads; the
        // panel shows it.
        if (text == tableText_)
            return;
        tableText_ = text;
        std::array<SoundFontChannelChoice, SoundFontData::kChannels> parsed;
        const bool hasTable = ParseSoundFontChannelTable(text, parsed);
        for (size_t c = 0; c < channels_.size(); ++c)
            channels_[c] = ChannelEntry{parsed[c].program, parsed[c].bank, parsed[c].on};
        if (!hasTable)
            channels_[9].bank = 128;
        return;
    }
    // The table of a bank on its way is chosen on that bank (not read yet).
    SoundFontData* target = incoming_ ? incoming_ : bank_;
    if (text == tableText_ || !target)
        return;
    applyingTable_ = true;
    struct Applied {
        bool& applying;
        bool& showing;
        bool wasShowing;
        ~Applied() {
            applying = false;
            showing = wasShowing;
        }
    } applied{applyingTable_, showingValue_, std::exchange(showingValue_, true)};
    tableText_ = text;
    std::array<SoundFontChannelChoice, SoundFontData::kChannels> parsed;
    const bool hasTable = ParseSoundFontChannelTable(text, parsed);
    for (size_t c = 0; c < channels_.size(); ++c) {
        channels_[c].bank = parsed[c].bank;
        channels_[c].program = parsed[c].program;
        channels_[c].on = parsed[c].on;
    }
    // With DSP twins that play the bank, the audio thread alone selects
    // presets (a selection rewrites the bank's zones while the twins scan
    // them): the choices go to the twins through the panel state, as the
    // panel's own edits do. A bank not handed over yet is this thread's.
    // While the twin names the banks, it chooses its own value's table
    // itself (at its program change, or when told to look at the value),
    // so that when this side follows a program change changes nothing
    // that plays: this side only tells it to look.
    const bool twins = HasDsp() && !handOverPending_ && target != incoming_;
    const bool twinChooses = twins && DspNamesBanks();
    const int32_t channels = IsPlayer() ? SoundFontData::kChannels : 1;
    for (int32_t c = 0; c < channels; ++c) {
        const ChannelEntry& entry = channels_[static_cast<size_t>(c)];
        if (!twins) {
            target->SetBank(c, entry.bank);
            target->SetProgram(c, entry.program);
        }
        if (!twinChooses)
            target->Channel(c).enabled.store(entry.on, std::memory_order_relaxed);
    }
    if (!hasTable) {
        // Channel 10 plays the drum bank; the twins point it there too when
        // they take a bank.
        if (!twins)
            target->SetBank(9, 128);
        std::array<ChannelEntry, SoundFontData::kChannels> seen = channels_;
        for (int32_t c = twins ? channels : 0; c < SoundFontData::kChannels; ++c)
            seen[static_cast<size_t>(c)] = BankChannel(*target, c);
        seen[9].bank = 128;
        AdoptChannels(seen);
    }
    CopyChannelsToPanelState();
    if (twins)
        NotifyDsp(twinChooses ? kNotifyBankLoading : kNotifyChannelSettings);
    if (!loading_) {
        UpdateBankPlug();
        UpdatePatchPlug();
    }
}

void Ctl_Soundfont_base::CopyChannelsToPanelState() {
    // While a bank is on its way, or the DSP twin names the banks, the
    // loader publishes.
    if (loadingPath_.IsEmpty() && !DspNamesBanks())
        panelState_.Publish(bank_);
    panelState_.selectedChannel = static_cast<int16_t>(channel_);
    for (size_t c = 0; c < channels_.size(); ++c) {
        panelState_.channels[c].bank = channels_[c].bank;
        panelState_.channels[c].program = channels_[c].program;
        panelState_.channels[c].enabled = channels_[c].on;
    }
}

void Ctl_Soundfont_base::BuildValueText() {
    tableText_ = CString();
    const CString path = PathPart();
    if (path.IsEmpty())
        return;
    CString table;
    for (const ChannelEntry& entry : channels_)
        table.AppendFormat(u",%3d %3d %1d", static_cast<int32_t>(entry.bank), static_cast<int32_t>(entry.program),
                           static_cast<int32_t>(entry.on));
    table += u",";
    if (followingDsp_) {
        WriteFollowedTable(table);
        return;
    }
    tableText_ = table;
    // The panel's own write names no file anew.
    const bool outer = !writingOwnValue_;
    writingOwnValue_ = true;
    StoreValueText(path + table);
    writingOwnValue_ = !outer;
}

void Ctl_Soundfont_base::WriteFollowedTable(const CString& table) {
    IPlug* plug = FindPlugByName(u"File Name");
    auto* manager = dynamic_cast<CPatchManager*>(GetPatchManager());
    PatchParameter_base* parameter = plug && manager ? manager->FindParameterByPlug(plug) : nullptr;
    const PatchStorageBase* store = parameter ? parameter->Store(0) : nullptr;
    if (store == nullptr)
        return;
    // The GUI side may still show an older program than the twin's: the
    // choices belong to the value of the twin's program, and only when it
    // names the bank they are on (a bank on its way brings its own table).
    const int32_t program = parameter->ResolveProgram(panelState_.dspProgram.load(std::memory_order_relaxed));
    const CString value = ParameterValue<CString>::FromRaw(store->ElementData(program), store->ElementSize(program));
    const int comma = value.Find(u',');
    const CString path = comma < 0 ? value : value.Left(comma);
    if (path.IsEmpty() || path != loadedPath_)
        return;
    if (program == parameter->CurrentProgramIndex())
        tableText_ = table; // the value's own table: nothing to apply
    const CString text = path + table;
    if (text == value)
        return;
    const std::vector<uint8_t> raw = ParameterValue<CString>::ToRaw(text);
    const bool outer = !writingOwnValue_;
    writingOwnValue_ = true;
    parameter->TakeReportedValue(program, raw.data(), static_cast<int32_t>(raw.size()));
    writingOwnValue_ = !outer;
}

Ctl_Soundfont_base::ChannelEntry Ctl_Soundfont_base::BankChannel(const SoundFontData& bank, int32_t channel) const {
    ChannelEntry entry = channels_[static_cast<size_t>(channel)];
    entry.bank = bank.Channel(channel).bank.load(std::memory_order_relaxed);
    entry.program = bank.Channel(channel).program.load(std::memory_order_relaxed);
    return entry;
}

void Ctl_Soundfont_base::SyncFromBank() {
    if (!bank_)
        return;
    // While an engine runs, the twins select the channels they play on a
    // new bank only once they take it; until then those hold no choice
    // (255), and a refresh the twins asked for earlier (for the bank before)
    // keeps the panel's own there, and so in the value the host saves.
    const int32_t twinChannels = HasDsp() ? (IsPlayer() ? SoundFontData::kChannels : 1) : 0;
    std::array<ChannelEntry, SoundFontData::kChannels> seen;
    for (int32_t c = 0; c < SoundFontData::kChannels; ++c) {
        const ChannelEntry chosen = BankChannel(c);
        const bool noChoice = chosen.bank == kNoChoice || chosen.program == kNoChoice;
        seen[static_cast<size_t>(c)] = c < twinChannels && noChoice ? channels_[static_cast<size_t>(c)] : chosen;
    }
    AdoptChannels(seen);
}

void Ctl_Soundfont_base::AdoptChannels(const std::array<ChannelEntry, SoundFontData::kChannels>& seen) {
    const ChannelEntry& current = seen[static_cast<size_t>(channel_)];
    const ChannelEntry& mine = channels_[static_cast<size_t>(channel_)];
    const bool bankDiffers = mine.bank != current.bank;
    const bool programDiffers = mine.program != current.program;
    for (size_t c = 0; c < seen.size(); ++c) {
        channels_[c].bank = seen[c].bank;
        channels_[c].program = seen[c].program;
    }
    if (bankDiffers)
        UpdateBankPlug();
    if (programDiffers)
        UpdatePatchPlug();
}

void Ctl_Soundfont_base::UpdateBankPlug() {
    if (IPlug* plug = FindPlugByName(u"Bank")) {
        updatingPlugs_ = true;
        plug->SetValueText(IntToString(channels_[static_cast<size_t>(channel_)].bank));
        plug->NotifyUpstream(plug, 47);
        updatingPlugs_ = false;
    }
    BuildValueText();
}

void Ctl_Soundfont_base::UpdatePatchPlug() {
    if (IPlug* plug = FindPlugByName(u"Patch")) {
        updatingPlugs_ = true;
        plug->NotifyUpstream(plug, kPlugCodeEnumConnected);
        plug->SetValueText(IntToString(channels_[static_cast<size_t>(channel_)].program));
        plug->NotifyUpstream(plug, 47);
        updatingPlugs_ = false;
    }
    BuildValueText();
}

bool Ctl_Soundfont_base::HasRamSample(int32_t bank, int32_t program) const {
    return bank_ && bank_->CheckPresetSamples(bank, program) == 0;
}

CString Ctl_Soundfont_base::GetAutoEnumList(IPlug* plug, const CString& text) {
    const CString name = plug->GetName();
    if (name != u"Bank" && name != u"Patch")
        return Ctl_SelfDrawing::GetAutoEnumList(plug, text);
    if (!bank_ || GetValueText(-1).IsEmpty())
        return CString(u"<none>");
    CString list;
    if (name == u"Bank") {
        for (int32_t b = 0; b <= kLastBank; ++b) {
            bool any = false;
            for (int32_t p = 0; p < 128 && !any; ++p)
                any = HasRamSample(b, p);
            if (!any)
                continue;
            if (!list.IsEmpty())
                list += u",";
            list.AppendFormat(u"Bank %3d=%d", b, b);
        }
        return list.IsEmpty() ? CString(u"Bank 0") : list;
    }
    const int32_t bank = channels_[static_cast<size_t>(channel_)].bank;
    int32_t running = 0;
    for (int32_t p = 0; p < 128; ++p) {
        if (!HasRamSample(bank, p))
            continue;
        if (!list.IsEmpty())
            list += u",";
        // An item without "=" takes the previous value plus one.
        if (p == running)
            list.AppendFormat(u"%3d - %s", p + 1, bank_->GetPresetName(bank, p));
        else
            list.AppendFormat(u"%3d - %s=%d", p + 1, bank_->GetPresetName(bank, p), p);
        running = p + 1;
    }
    return list.IsEmpty() ? CString(u"<none>") : list;
}

void Ctl_Soundfont_base::SendPlugValueToDsp(IPlug* plug) {
    // The "Bank" and "Patch" plugs that follow the twins' own choice, or
    // show the choices of a value (which the twins take from the value at
    // the block where they take it), tell them nothing, so that when the UI
    // thread runs changes nothing that plays.
    if (followingDsp_ || showingValue_)
        return;
    Ctl_SelfDrawing::SendPlugValueToDsp(plug);
    if (updatingPlugs_)
        return;
    const CString name = plug->GetName();
    const int32_t value = StringToInt(plug->GetValueText().View(), 10);
    // Only a bank or preset number selects: a value outside them would name
    // another command (-3 is "Unload Soundfont").
    if (value < 0 || value > (name == u"Bank" ? kLastBank : 127))
        return;
    if (name == u"Bank" && value != channels_[static_cast<size_t>(channel_)].bank) {
        menuKind_ = kMenuBank;
        OnCommand(kCommandFirstItem + value);
    } else if (name == u"Patch" && value != channels_[static_cast<size_t>(channel_)].program) {
        menuKind_ = kMenuPreset;
        OnCommand(kCommandFirstItem + value);
    }
}

// ---- Commands -------------------------------------------------------------------

void Ctl_Soundfont_base::NotifyDsp(int32_t code) { NotifyDspClones(code, 0); }

void Ctl_Soundfont_base::AddContextMenuItems(CVisualOb* visual, IContextMenuBuilder* builder, int32_t, int32_t) {
    if (bank_ && builder)
        builder->AddCommand(visual, kCommandUnload, CString(u"Unload Soundfont"), 0, 0);
}

void Ctl_Soundfont_base::SelectBank(int32_t bank) {
    ChannelEntry& entry = channels_[static_cast<size_t>(channel_)];
    if (entry.bank != bank) {
        entry.bank = static_cast<uint8_t>(bank);
        if (!HasDsp() && bank_)
            bank_->SetBank(channel_, bank);
    }
    UpdateBankPlug();
    if (!HasRamSample(bank, entry.program)) {
        for (int32_t p = 0; p < 128; ++p) {
            if (HasRamSample(bank, p)) {
                SelectPreset(p);
                break;
            }
        }
    }
}

void Ctl_Soundfont_base::SelectPreset(int32_t program) {
    ChannelEntry& entry = channels_[static_cast<size_t>(channel_)];
    if (entry.program != program) {
        entry.program = static_cast<uint8_t>(program);
        if (!HasDsp() && bank_)
            bank_->SetProgram(channel_, program);
    }
    UpdatePatchPlug();
}

void Ctl_Soundfont_base::OnCommand(int32_t id) {
    TakeLoadedBank();
    if (id == kCommandUnload) {
        SetValueFromText(CString());
        CancelBackgroundLoad();
        ReleaseBank();
        loadedPath_ = CString();
        RequestRepaint();
        UpdateBankPlug();
        UpdatePatchPlug();
        NotifyDsp(kNotifyBankLoaded);
        return;
    }
    if (id < kCommandFirstItem || id > kCommandLastItem) {
        Ctl_SelfDrawing::OnCommand(id);
        return;
    }
    const int32_t c = id - kCommandFirstItem;
    switch (menuKind_) {
    case kMenuChannel:
        if (c < SoundFontData::kChannels)
            channel_ = c;
        break;
    case kMenuBank: SelectBank(c); break;
    case kMenuPreset:
        if (c < 128)
            SelectPreset(c);
        break;
    default: break;
    }
    CopyChannelsToPanelState();
    if (HasDsp())
        NotifyDsp(kNotifyChannelSettings);
    RequestRepaint();
}

void Ctl_Soundfont_base::Refresh() {
    // The DSP twins ask for a refresh when they let go of a bank: with a
    // loader, it frees what they let go of.
    if (loader_)
        loader_->Collect();
    else
        panelState_.Collect();
    TakeLoadedBank();
    TakeBankReadAgain();
    if (!HasDsp())
        return;
    RequestRepaint();
    if (auto* user = dynamic_cast<ug_soundfont_user*>(dsp_))
        sampleState_ = user->RomSampleFlag() ? 1 : 0;
    // The channels of a bank on its way are the panel's until it arrives.
    if (loadingPath_.IsEmpty()) {
        followingDsp_ = true;
        SyncFromBank();
        followingDsp_ = false;
    }
}

ug_base* Ctl_Soundfont_base::CreateDspObject() {
    // The engine starts (resume): as every file the project names, a bank
    // on its way is read before the first block, which then plays it.
    if (loader_ && !loadingPath_.IsEmpty() && !incoming_ &&
        loader_->WaitUntilFinished(std::chrono::milliseconds(SoundFontPanelState::kLoadWaitLimitMs)))
        TakeLoadedBank();
    // So is the file as it is on disk now: one changed since it was read
    // is read again, at once.
    if (loadingPath_.IsEmpty() && !loadedPath_.IsEmpty() && BankFileChanged(loadedPath_)) {
        readNow_ = true;
        ApplyValue();
        readNow_ = false;
    }
    ug_base* dsp = CUG::CreateDspObject();
    if (auto* user = dynamic_cast<ug_soundfont_user*>(dsp)) {
        CopyChannelsToPanelState();
        user->SetPanel(&panelState_);
        // From now on the DSP twin names the banks to read, by its value.
        if (!loader_)
            loader_ = std::make_unique<SoundFontBankLoader>(panelState_);
        loader_->ServeDsp([this](const CString& path) { return BankOpener(path); });
        panelState_.identifyFile = [this](const CString& path, FileIdentity& now) {
            NamedFileRefusal refusal = NamedFileRefusal::none;
            std::unique_ptr<CFile> file = OpenBankFile(path, refusal);
            const bool identified = file && GetFileIdentity(*file, now);
            if (file)
                file->Close();
            return identified;
        };
    }
    return dsp;
}

// ---- Panel ----------------------------------------------------------------------

void Ctl_Soundfont_base::Paint(CVisualOb* visual, CDC* dc) {
    SkinInfo* skin = visual->GetSkin();
    SkinFontInfo* font = skin ? skin->FindFontStyle(CString(u"tty")) : nullptr;
    CFont* oldFont = font ? dc->SelectObject(font->GetFont()) : nullptr;
    const COLORREF colour = font ? static_cast<COLORREF>(font->colour) : dc->GetTextColor();
    dc->SetTextColor(colour);
    if (bank_) {
        const ChannelEntry& entry = channels_[static_cast<size_t>(channel_)];
        if (IsPlayer()) {
            dc->TextOut(0, 0, Formatted3(u"CH %2d", channel_ + 1));
            if (bank_->ChannelEnabled(channel_)) {
                dc->TextOut(40, 0, u"[ON ]");
            } else {
                dc->SetTextColor(kOffColour);
                dc->TextOut(40, 0, u"[OFF]");
                dc->SetTextColor(colour);
            }
        }
        dc->TextOut(0, 12, Formatted3(u"BNK %3d", entry.bank));
        CString preset = Formatted3(u"%d - ", entry.program + 1);
        switch (bank_->CheckPresetSamples(entry.bank, entry.program)) {
        case 0: preset += bank_->GetPresetName(entry.bank, entry.program); break;
        case 1: preset += u"EMPTY"; break;
        default: preset += u"ROM SAMPLE NA"; break;
        }
        dc->TextOut(0, 24, preset);
        if (sampleState_ != 0) {
            dc->SetTextColor(kWarningColour);
            dc->TextOut(50, 12, sampleState_ == 3 ? u"EMPTY PATCH" : u"ROM SAMPLE");
            dc->SetTextColor(colour);
        }
    } else {
        dc->TextOut(0, 0, u"NOT LOADED");
    }
    dc->TextOut(1, 44, u"[LOAD]");

    const COLORREF fill = (colour & 0xFEFEFE) >> 1;
    CPen pen(PS_SOLID, 1, colour);
    CBrush brush(fill);
    CPen* oldPen = dc->SelectObject(&pen);
    CBrush* oldBrush = dc->SelectObject(&brush);
    for (int32_t y : {3, 15, 27}) {
        if (y == 3 && !IsPlayer())
            continue;
        const POINT triangle[3] = {{kMenuX, y}, {kMenuX + 8, y}, {kMenuX + 4, y + 4}};
        dc->Polygon(triangle, 3);
    }
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
    if (oldFont)
        dc->SelectObject(oldFont);
}

void Ctl_Soundfont_base::OnLButtonDown(CVisualOb* visual, UINT, int32_t, int32_t) {
    // A press selects the panel object.
    if (visual)
        visual->SetFocus();
}

void Ctl_Soundfont_base::OnLButtonUp(CVisualOb* visual, UINT, int32_t x, int32_t y) {
    if (Inside(x, y, 0, 44, 33, 55)) {
        CString path = PathPart();
        if (BrowseForBank(path))
            SetValueText(-1, path);
        return;
    }
    if (!bank_)
        return;
    if (IsPlayer() && Inside(x, y, 40, 0, 62, 12)) {
        ChannelEntry& entry = channels_[static_cast<size_t>(channel_)];
        entry.on = entry.on ? 0 : 1;
        bank_->Channel(channel_).enabled.store(entry.on, std::memory_order_relaxed);
        CopyChannelsToPanelState();
        BuildValueText();
        RequestRepaint();
        return;
    }
    for (int32_t kind : {kMenuChannel, kMenuBank, kMenuPreset}) {
        if (kind == kMenuChannel && !IsPlayer())
            continue;
        const int32_t my = 3 + 12 * kind;
        if (Inside(x, y, 91, my - 1, 101, my + 6)) {
            OpenMenu(visual, kind, my);
            return;
        }
    }
}

void Ctl_Soundfont_base::OpenMenu(CVisualOb* visual, int32_t kind, int32_t y) {
    CMenu menu;
    menu.CreatePopupMenu();
    if (kind == kMenuChannel) {
        for (int32_t c = 0; c < SoundFontData::kChannels; ++c)
            menu.AppendMenu(MF_STRING, static_cast<UINT_PTR>(kCommandFirstItem + c), Formatted3(u"Chan %2d", c + 1));
    } else if (kind == kMenuBank) {
        for (int32_t b = 0; b <= kLastBank; ++b) {
            for (int32_t p = 0; p < 128; ++p) {
                if (HasRamSample(b, p)) {
                    menu.AppendMenu(MF_STRING, static_cast<UINT_PTR>(kCommandFirstItem + b),
                                    Formatted3(u"Bank %3d", b));
                    break;
                }
            }
        }
    } else {
        const int32_t bank = channels_[static_cast<size_t>(channel_)].bank;
        for (int32_t p = 0; p < 128; ++p) {
            if (!HasRamSample(bank, p))
                continue;
            CString text;
            text.Format(u"%3d - %s", p + 1, bank_->GetPresetName(bank, p));
            menu.AppendMenu(MF_STRING, static_cast<UINT_PTR>(kCommandFirstItem + p), text);
        }
    }
    menuKind_ = kind;
    const int32_t id = TrackMenu(menu, visual, 96, y);
    if (id != 0)
        OnCommand(id);
}

int32_t Ctl_Soundfont_base::TrackMenu(CMenu& menu, CVisualOb* visual, int32_t x, int32_t y) {
    CWnd* owner = nullptr;
    POINT at{x, y};
    if (auto* window = dynamic_cast<CWndOb*>(visual)) {
        owner = window->GetWnd();
        if (owner) {
            owner->ClientToScreen(&at);
            if (CWnd* top = owner->GetTopLevelParent())
                owner = top;
        }
    }
    return static_cast<int32_t>(menu.TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, owner));
}
