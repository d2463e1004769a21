#include "controls/ctl_soundfont.h"

#include <utility>
#include <vector>

#include "core/ccontainer.h"
#include "types/conversions.h"
#include "core/cug_programs.h"
#include "core/cwirebloomdocbase.h"
#include "engine/ug_base.h"
#include "gui/context_menu.h"
#include "gui/cvisualob.h"
#include "gui/cwndob.h"
#include "gui/skin_info.h"
#include "gui_bindings/variable.h"
#include "parameters/parameter_value.h"
#include "parameters/patch_manager.h"
#include "parameters/patch_parameter.h"
#include "parameters/patch_storage.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/cmenu.h"
#include "platform/gfx/gdi_objects.h"
#include "platform/gfx/messages.h"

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

// ---- Construction ---------------------------------------------------------------

Ctl_Soundfont_base::Ctl_Soundfont_base(bool player) : player_(player ? 1 : 0) { datatype_ = 1; }

Ctl_Soundfont_base::Ctl_Soundfont_base(Module_Info* type, bool player)
    : Ctl_SelfDrawing(type), player_(player ? 1 : 0) {
    datatype_ = 1;
}

Ctl_Soundfont_base::~Ctl_Soundfont_base() = default;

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

void Ctl_Soundfont_base::SetValueText(int32_t, const CString& text) { StoreValueText(text); }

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
    const CString value = GetValueText(-1);
    const int comma = value.Find(u',');
    const CString path = comma < 0 ? value : value.Left(comma);
    LetGoOfBankNotNamed(path);
    // The table keeps its leading ",": its first entry starts at position 1.
    ApplyChannelTable(comma < 0 ? CString() : value.Mid(comma));
}

// ---- Bank -----------------------------------------------------------------------

void Ctl_Soundfont_base::Show(FileRef<SoundFontBank> bank) {
    shown_ = std::move(bank);
    bank_ = shown_ ? shown_->Bank() : nullptr;
}

bool Ctl_Soundfont_base::BrowseForBank(CString& path) {
    auto* host = dynamic_cast<ProgramFileHost*>(GetDocument());
    return host && host->BrowseForFile(true, CString(u"sf2"), path) == 1;
}

void Ctl_Soundfont_base::LetGoOfBankNotNamed(const CString& path) {
    // The bank is read for the twin, on the sound side, and shown once the
    // twin plays it: the panel never opens a file (a host waits for the
    // thread it runs on). While an engine runs the bank shown until then
    // plays on; without one, a bank shown that the value no longer names is
    // let go of.
    if (HasDsp() || path == loadedPath_)
        return;
    loadedPath_ = CString();
    Show(nullptr);
    RequestRepaint();
}

void Ctl_Soundfont_base::ShowWhatPlays() {
    FileRef<LoadedFile> playing = DspPlaying();
    if (!playing || playing.get() == static_cast<const LoadedFile*>(shown_.get()))
        return;
    auto bank = playing.As<SoundFontBank>();
    // The path the twin's value named; a bank without data: none (an empty
    // value).
    loadedPath_ = bank->Bank() ? bank->Path() : CString();
    Show(std::move(bank));
    // The "Patch" list is the new bank's.
    if (!loading_) {
        const bool showing = std::exchange(showingValue_, true);
        UpdatePatchPlug();
        showingValue_ = showing;
    }
    RequestRepaint();
}

FileRef<LoadedFile> Ctl_Soundfont_base::DspPlaying() {
    auto* named = dynamic_cast<SoundFontNamedBank*>(dsp_);
    FileRequest* request = named ? named->BankRequest() : nullptr;
    return request ? request->Playing() : FileRef<LoadedFile>();
}

void Ctl_Soundfont_base::ApplyChannelTable(const CString& text) {
    // The twin chooses the table from its value (on the bank it plays, or
    // on the one it asks for): the panel shows it.
    if (text == tableText_)
        return;
    struct Showing {
        bool& showing;
        bool was;
        ~Showing() { showing = was; }
    } showing{showingValue_, std::exchange(showingValue_, true)};
    tableText_ = text;
    std::array<SoundFontChannelChoice, SoundFontData::kChannels> parsed;
    const bool hasTable = ParseSoundFontChannelTable(text, parsed);
    for (size_t c = 0; c < channels_.size(); ++c)
        channels_[c] = ChannelEntry{parsed[c].program, parsed[c].bank, parsed[c].on};
    if (!hasTable)
        channels_[9].bank = 128; // channel 10 plays the drum bank
    panelState_.selectedChannel.store(static_cast<int16_t>(channel_), std::memory_order_relaxed);
    if (!loading_) {
        UpdateBankPlug();
        UpdatePatchPlug();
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
    StoreValueText(path + table);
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
    parameter->TakeReportedValue(program, raw.data(), static_cast<int32_t>(raw.size()));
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

void Ctl_Soundfont_base::AddContextMenuItems(CVisualOb* visual, IContextMenuBuilder* builder, int32_t, int32_t) {
    if (bank_ && builder)
        builder->AddCommand(visual, kCommandUnload, CString(u"Unload Soundfont"), 0, 0);
}

void Ctl_Soundfont_base::SelectBank(int32_t bank) {
    ChannelEntry& entry = channels_[static_cast<size_t>(channel_)];
    entry.bank = static_cast<uint8_t>(bank);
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
    entry.program = static_cast<uint8_t>(program);
    UpdatePatchPlug();
}

void Ctl_Soundfont_base::OnCommand(int32_t id) {
    if (id == kCommandUnload) {
        // The twin's value, empty now, names no bank (without an engine the
        // panel lets go of the bank it shows).
        SetValueFromText(CString());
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
    panelState_.selectedChannel.store(static_cast<int16_t>(channel_), std::memory_order_relaxed);
    RequestRepaint();
}

void Ctl_Soundfont_base::Refresh() {
    if (!HasDsp())
        return;
    // Everything the panel writes here follows the twins (a bank they took,
    // the choices they made on it): kept for saving, never sent back, as
    // what a refresh sees depends on when the UI thread ran.
    followingDsp_ = true;
    ShowWhatPlays();
    RequestRepaint();
    if (auto* named = dynamic_cast<SoundFontNamedBank*>(dsp_))
        sampleState_ = named->RomSampleFlag() ? 1 : 0;
    SyncFromBank();
    followingDsp_ = false;
}

ug_base* Ctl_Soundfont_base::CreateDspObject() {
    ug_base* dsp = CUG::CreateDspObject();
    if (auto* named = dynamic_cast<SoundFontNamedBank*>(dsp)) {
        panelState_.selectedChannel.store(static_cast<int16_t>(channel_), std::memory_order_relaxed);
        named->SetPanel(&panelState_);
        // The bank an engine before this one played (a restart at a new
        // rate): the twin plays it when its file is as it was read (it
        // looks at Open).
        if (bank_)
            bank_->AddRef();
        panelState_.HandOverAtStart(bank_);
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
            if (entry.on) {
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
        // The twin takes it from the value.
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
