// The panel and document side shared by the "Soundfont Oscillator" (Cosc_sf)
// and "Soundfont Player" (Ctl_SamplePlay2) modules: it shows the bank the DSP
// twins play (a shared, reference-counted SoundFontData they read), keeps
// the bank, program and on/off state of each MIDI channel, offers banks
// and presets as the automatic enum lists of its "Bank" and "Patch" plugs, and
// draws a small status panel with pop-up menus for channel, bank and preset.
// The oscillator uses MIDI channel 1 only; the player all 16 channels.
//
// The value (the "File Name" plug's text) is the bank file's path, then, once
// a channel table exists, ",%3d %3d %1d" (bank, program, on) for each of the
// 16 channels, then ",".
//
// [gui] The panel reads no bank: a host waits for the thread the panel runs
// on (its creation, its close, its calls). The DSP twin's value names the
// bank: the twin asks the instance's file loader for it and plays it from
// the sample its schedule fixes (ug_soundfont_module.h), and the panel
// shows the bank the twin reports playing (its request slot,
// FileRequest::Playing, looked at when the twin asks for a refresh),
// holding a reference to it; until a twin plays one (before the engine's
// first start) it shows none, with the value's channel table. The panel's
// choices (channel, bank, preset, on/off) reach the twin as its value; the
// panel changes no bank itself.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "controls/ctl_selfdrawing_control.h"
#include "modules/players/sound_font_named_bank.h"
#include "types/notifier.h"

class CMenu;

class Ctl_Soundfont_base : public Ctl_SelfDrawing {
    DECLARE_SERIAL(Ctl_Soundfont_base)
public:
    static constexpr int32_t kCommandUnload = 34924;
    static constexpr int32_t kCommandFirstItem = 34927;
    static constexpr int32_t kCommandLastItem = 35055;
    // The value text is parsed as a channel table only beyond this length.
    static constexpr int32_t kShortestTable = kShortestSoundFontTable;

    struct ChannelEntry {
        uint8_t program = 0;
        uint8_t bank = 0;
        uint8_t on = 1;
    };

    Ctl_Soundfont_base() : Ctl_Soundfont_base(false) {}
    explicit Ctl_Soundfont_base(bool player);
    Ctl_Soundfont_base(Module_Info* type, bool player);
    // Releases the bank.
    ~Ctl_Soundfont_base() override;

    // Loading: the value is applied once more with the loading flag set.
    void Init(bool loading) override;
    // The "File Name" plug's text (empty without the plug).
    CString GetValueText(int32_t index) override;
    using CControl::GetValueText;
    // Sets the "File Name" plug's variable, then NotifyParameterChanged(true).
    void SetValueText(int32_t index, const CString& text) override;
    // The base notification; then the value is applied (ApplyValue).
    void NotifyParameterChanged(bool flag) override;
    void OnVariableChanged(generic_feature* variable) override;

    // Reads nothing: without an engine, a shown bank that `path` does not
    // name is let go of; while an engine runs the bank shown plays on until
    // the twin reports another.
    void LetGoOfBankNotNamed(const CString& path);
    // Only a text that differs from the last parsed one: the table is shown
    // (the twin chooses it from its value).
    void ApplyChannelTable(const CString& text);
    // Writes path and channel table back as the value.
    void BuildValueText();
    // While following the DSP twin's state (Refresh): the table goes into
    // the value of the program the twin is on, when that value names the
    // bank the panel holds, as a report (nothing is sent to the twin).
    void WriteFollowedTable(const CString& table);
    // Takes bank and program of every channel back from the bank and updates
    // the plugs of the current channel that differed.
    virtual bool IsPlayer() { return player_ != 0; }
    virtual void SyncFromBank();
    // The bank's choice for one channel (the on flag is the panel's).
    ChannelEntry BankChannel(int32_t channel) const { return BankChannel(*bank_, channel); }
    // Takes bank and program of every channel from `seen` and updates the
    // plugs of the current channel that differed.
    void AdoptChannels(const std::array<ChannelEntry, 16>& seen);

    // "Bank": the banks with a RAM-sample preset; "Patch": those presets of
    // the current channel's bank.
    CString GetAutoEnumList(IPlug* plug, const CString& text) override;
    // The CControl behaviour; "Bank" and "Patch" select the bank or preset.
    // Not while the panel follows the twins or shows a value's choices.
    void SendPlugValueToDsp(IPlug* plug) override;
    void OnCommand(int32_t id) override;
    // With a DSP object: the bank the twin reports playing, repaint, the
    // twin's sample state, SyncFromBank.
    void Refresh() override;
    // The CUG behaviour; the twin gets the panel's state and the bank shown
    // (one an engine before played; the twin plays it when its value names
    // that file as it is now).
    ug_base* CreateDspObject() override;

    // hasOwnerDrawn.
    void Paint(CVisualOb* visual, CDC* dc) override;
    void OnLButtonDown(CVisualOb* visual, UINT flags, int32_t x, int32_t y) override;
    void OnLButtonUp(CVisualOb* visual, UINT flags, int32_t x, int32_t y) override;
    // "Unload Soundfont" while a bank is loaded.
    void AddContextMenuItems(CVisualOb* visual, IContextMenuBuilder* builder, int32_t x, int32_t y) override;
    using CUG::AddContextMenuItems;
    SIZE GetVisualSize() override { return SIZE{100, 56}; }

    SoundFontData* GetBank() const { return bank_; }
    // [gui] As the instance closes, before its engine goes: the panel lets go
    // of the bank it shows, so that the last reference to a bank the engine
    // read goes with the engine, whose loader thread frees it.
    void LetGoOfBank() { Show(nullptr); }
    const CString& GetLoadedPath() const { return loadedPath_; }
    const CString& GetTableText() const { return tableText_; }
    const ChannelEntry& GetChannel(int32_t channel) const { return channels_[static_cast<size_t>(channel & 15)]; }
    int32_t GetCurrentChannel() const { return channel_; }
    int32_t GetSampleState() const { return sampleState_; }
    SoundFontPanelState& PanelState() { return panelState_; }

protected:
    // The file dialog; true with a chosen path.
    virtual bool BrowseForBank(CString& path);
    // Tracks a pop-up menu at (x, y) of the visual; the chosen id or 0.
    virtual int32_t TrackMenu(CMenu& menu, CVisualOb* visual, int32_t x, int32_t y);
    virtual bool HasDsp() { return dsp_ != nullptr; }
    // What the twin reports playing (a new reference), or null.
    virtual FileRef<LoadedFile> DspPlaying();

private:
    // Sets the "File Name" plug's variable, then NotifyParameterChanged(true).
    void StoreValueText(const CString& text);
    // Applies the value: LetGoOfBankNotNamed with its path, and its table.
    void ApplyValue();
    CString PathPart();
    // Shows `bank` (may hold none) from now on, letting go of the one shown.
    void Show(FileRef<SoundFontBank> bank);
    ChannelEntry BankChannel(const SoundFontData& bank, int32_t channel) const;
    // The twin reports playing another bank: the panel shows it.
    void ShowWhatPlays();
    void UpdateBankPlug();
    void UpdatePatchPlug();
    void SelectBank(int32_t bank);
    void SelectPreset(int32_t program);
    bool HasRamSample(int32_t bank, int32_t program) const;
    void OpenMenu(CVisualOb* visual, int32_t kind, int32_t y);

    // The bank shown (its data in bank_): the one the twin reports playing.
    FileRef<SoundFontBank> shown_;
    SoundFontData* bank_ = nullptr;
    int32_t sampleState_ = 0;
    int32_t channel_ = 0;
    int32_t menuKind_ = 0;
    CString loadedPath_;
    // Set while the panel follows what the DSP twins chose themselves (a
    // MIDI program change selects a preset on their bank): what it writes
    // then is kept for saving and never goes back to the twins, so that
    // when the UI thread follows changes nothing that plays.
    bool followingDsp_ = false;
    // "x" until a table is parsed, so that the first one, an empty one too,
    // is applied.
    CString tableText_{u"x"};
    std::array<ChannelEntry, 16> channels_{};
    uint8_t player_ = 0;
    uint8_t loading_ = 0;
    // Set while the control writes its own "Bank" and "Patch" plugs, whose
    // change would otherwise select again.
    bool updatingPlugs_ = false;
    // Set while the panel shows the choices of a value or a bank (the twins
    // take them from the value itself, at the block where they take it): the
    // panel's "Bank" and "Patch" writes are not sent to them.
    bool showingValue_ = false;
    SoundFontPanelState panelState_;
};

class Cosc_sf : public Ctl_Soundfont_base {
    DECLARE_SERIAL(Cosc_sf)
public:
    Cosc_sf() = default;
    explicit Cosc_sf(Module_Info* type) : Ctl_Soundfont_base(type, false) {}
};

class Ctl_SamplePlay2 : public Ctl_Soundfont_base {
    DECLARE_SERIAL(Ctl_SamplePlay2)
public:
    Ctl_SamplePlay2();
    explicit Ctl_SamplePlay2(Module_Info* type);
};
