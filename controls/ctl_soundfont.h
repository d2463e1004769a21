// The panel and document side shared by the "Soundfont Oscillator" (Cosc_sf)
// and "Soundfont Player" (Ctl_SamplePlay2) modules: it loads the bank file
// into a shared, reference-counted SoundFontData that the DSP twins play too,
// keeps the bank, program and on/off state of each MIDI channel, offers banks
// and presets as the automatic enum lists of its "Bank" and "Patch" plugs, and
// draws a small status panel with pop-up menus for channel, bank and preset.
// The oscillator uses MIDI channel 1 only; the player all 16 channels.
//
// The value (the "File Name" plug's text) is the bank file's path, then, once
// a channel table exists, ",%3d %3d %1d" (bank, program, on) for each of the
// 16 channels, then ",".
//
// [gui] The DSP twins share the bank and the panel state
// (SoundFontPanelState): the panel writes the state before it notifies them
// (code 9: a bank was loaded or unloaded; code 1: channel settings changed;
// code 10: a bank is being read for them).
//
// A bank named while the instance runs (a program change, a restored state,
// a file chosen in the panel) is read by the panel's SoundFontBankLoader, on
// a thread of its own: the call that named it returns at once, the twins
// play the bank they have (or nothing) until the new one is published, and
// the panel shows the new bank once it takes the loader's result (at its
// idle step, its refresh or the next change of its value). While the engine
// runs, the voice-0 twin names the bank, by its own value (which program
// changes and the values this side sends set on the DSP side): it asks the
// loader for it and takes it at the sample FileStartRule fixes, so that
// when the UI thread runs never changes what plays; the panel only tells
// the twin to look at its value (code 10) and shows the bank once the twin
// plays it. A bank still on
// its way when the engine starts (resume) is waited for there, as every file
// a project names is read then, so that the first block plays it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "controls/ctl_selfdrawing_control.h"
#include "modules/players/sound_font_loader.h"
#include "modules/players/ug_soundfont_user.h"
#include "platform/win/named_file.h"
#include "types/notifier.h"

class CFile;
class CMenu;
class CWirebloomDocBase;
class Ctl_Soundfont_base;

// The application's idle calls for a panel while a bank is on its way (the
// panel takes the loader's result there). The application may hold the
// watch, or an "idle" message that names it, after the panel is gone: the
// panel and the application each let go of it once, and the last of them
// deletes it. Used by the GUI side (the panel and the application's idle
// step); a registration made off the GUI thread travels as that message.
class SoundFontBankWatch final : public IdleClient {
public:
    explicit SoundFontBankWatch(Ctl_Soundfont_base& panel) : panel_(&panel) {}
    SoundFontBankWatch(const SoundFontBankWatch&) = delete;
    SoundFontBankWatch& operator=(const SoundFontBankWatch&) = delete;

    // Asks the document for idle calls, unless the application holds the
    // watch already.
    void Schedule(CWirebloomDocBase& document);
    // By the panel's destructor: the panel is not called any more.
    void Release();
    // The panel's idle step; true while its bank is still on its way. Once
    // the panel is gone, the watch goes.
    bool OnIdle() override;
    // The application calls no more.
    void OnIdleEnded() override;

private:
    ~SoundFontBankWatch() override = default;
    // One holder less; the last deletes the watch.
    void LetGo();

    Ctl_Soundfont_base* panel_;
    // The panel, and the application while the watch is scheduled.
    std::atomic<int32_t> holders_{1};
    std::atomic<bool> scheduled_{false};
};

class Ctl_Soundfont_base : public Ctl_SelfDrawing {
    DECLARE_SERIAL(Ctl_Soundfont_base)
public:
    static constexpr int32_t kCommandUnload = 34924;
    static constexpr int32_t kCommandFirstItem = 34927;
    static constexpr int32_t kCommandLastItem = 35055;
    static constexpr int32_t kNotifyChannelSettings = 1;
    static constexpr int32_t kNotifyBankLoaded = 9;
    static constexpr int32_t kNotifyBankLoading = kSoundFontBankLoading;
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
    // Sets the "File Name" plug's variable, then NotifyParameterChanged(true):
    // a new load attempt, also of a path that failed before.
    void SetValueText(int32_t index, const CString& text) override;
    // The base notification; then the bank named by the path part is loaded
    // and the rest applied as the channel table.
    void NotifyParameterChanged(bool flag) override;
    void OnVariableChanged(generic_feature* variable) override;

    // Only a path that differs from the loaded one (or names it while the
    // file on disk is not the one read: replaced, rewritten or truncated
    // since, BankFileChanged), and from the one whose load failed since the
    // value was last set, is loaded; a load in flight for another path is
    // dropped. A bank loaded here is not handed to the
    // DSP twins yet (HandOverLoadedBank). In the background
    // (LoadsInBackground), the bank is only made here, to be read by the
    // loader.
    void LoadBank(const CString& path);
    // Only a text that differs from the last parsed one, with a bank loaded
    // or on its way. A bank the twins do not play yet has its presets
    // selected here (a bank on its way: chosen here, selected by the loader
    // once it has read the bank).
    void ApplyChannelTable(const CString& text);
    // Publishes a bank LoadBank loaded, its presets selected for every
    // channel, and tells the twins to take it and the channel settings:
    // their hand-over block exchanges banks and builds no zones (but for a
    // table that plays channel 10 from another bank than the drums). A bank
    // LoadBank made for the loader goes to the loader, and the twins are
    // told that it is on its way.
    void HandOverLoadedBank();
    // Takes the loader's result once the bank on its way is published (or
    // failed: the message shows here); true when it took one.
    bool TakeLoadedBank();
    // The path of the bank on its way, or empty.
    const CString& GetLoadingPath() const { return loadingPath_; }
    // IdleClient: takes the loader's result; its SoundFontBankWatch calls
    // it while a bank is on its way.
    bool OnIdle() override;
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
    // With a DSP object: repaint, the twin's sample state, SyncFromBank.
    void Refresh() override;
    // The CUG behaviour; the SoundFont DSP module follows this panel's state.
    // The engine starts (resume): a bank file changed on disk since it was
    // read is read again first, at once.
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
    const CString& GetLoadedPath() const { return loadedPath_; }
    const CString& GetTableText() const { return tableText_; }
    const ChannelEntry& GetChannel(int32_t channel) const { return channels_[static_cast<size_t>(channel & 15)]; }
    int32_t GetCurrentChannel() const { return channel_; }
    int32_t GetSampleState() const { return sampleState_; }
    SoundFontPanelState& PanelState() { return panelState_; }

protected:
    // The bank file: disk first, then the project's embedded files; or null
    // and why the disk file was not opened.
    virtual std::unique_ptr<CFile> OpenBankFile(const CString& path, NamedFileRefusal& refusal);
    // What opens the bank file on the loader thread, made here on the GUI
    // side with what it needs of the document (OpenBankFile runs it at once).
    virtual SoundFontBankLoader::OpenFunction BankOpener(const CString& path);
    // Whether a bank named now is read in the background: in a document that
    // has been read, unless the module initialises after loading or the
    // engine starts (then it is read at once, as while the project is read).
    virtual bool LoadsInBackground();
    // The file dialog; true with a chosen path.
    virtual bool BrowseForBank(CString& path);
    // Tracks a pop-up menu at (x, y) of the visual; the chosen id or 0.
    virtual int32_t TrackMenu(CMenu& menu, CVisualOb* visual, int32_t x, int32_t y);
    // Posts a UI notification to the DSP twins.
    virtual void NotifyDsp(int32_t code);
    virtual bool HasDsp() { return dsp_ != nullptr; }

private:
    // Sets the "File Name" plug's variable, then NotifyParameterChanged(true).
    void StoreValueText(const CString& text);
    // Applies the value: loads the bank its path names, applies its table
    // and hands a loaded bank over.
    void ApplyValue();
    // Whether the file `path` names now is another than the loaded bank's
    // (its identity, the change time included, differs); false when either
    // has none to compare, or the file cannot be opened now (the bank
    // stays), or while the panel writes its own value. Opens the file,
    // reads nothing.
    bool BankFileChanged(const CString& path);
    CString PathPart();
    void ReleaseBank();
    ChannelEntry BankChannel(const SoundFontData& bank, int32_t channel) const;
    // Makes the bank that the loader is to read for `path`.
    void PrepareBackgroundLoad(const CString& path);
    // Hands the bank made by PrepareBackgroundLoad to the loader.
    void StartBackgroundLoad();
    // Drops the bank on its way; one already published is taken.
    void CancelBackgroundLoad();
    // While the engine runs, the DSP twin asks for the banks its value
    // names, and its loader reads them (SoundFontBankLoader::ServeDsp).
    bool DspNamesBanks();
    // A value names `path` while the DSP twin names the banks: the panel
    // tells the twin to look at its value and awaits the bank.
    void AwaitDspBank(const CString& path);
    // The DSP twin read the bank the panel shows again by itself (its file
    // changed on disk by a resume, or a program away and back that this
    // side did not follow): the panel shows that read, or its failure.
    void TakeBankReadAgain();
    // Asks the document for idle calls while a bank is on its way.
    void WatchTheLoad();
    void UpdateBankPlug();
    void UpdatePatchPlug();
    void SelectBank(int32_t bank);
    void SelectPreset(int32_t program);
    bool HasRamSample(int32_t bank, int32_t program) const;
    void CopyChannelsToPanelState();
    void OpenMenu(CVisualOb* visual, int32_t kind, int32_t y);

    SoundFontData* bank_ = nullptr;
    int32_t sampleState_ = 0;
    int32_t channel_ = 0;
    int32_t menuKind_ = 0;
    CString loadedPath_;
    // The loaded bank's file as it was read.
    FileIdentity loadedIdentity_;
    bool loadedIdentified_ = false;
    // Set while the engine starts: a bank is read at once.
    bool readNow_ = false;
    // Set while the panel writes its own value (BuildValueText), which
    // names no file anew.
    bool writingOwnValue_ = false;
    // Set while the panel follows what the DSP twins chose themselves (a
    // MIDI program change selects a preset on their bank): what it writes
    // then is kept for saving and never goes back to the twins, so that
    // when the UI thread follows changes nothing that plays.
    bool followingDsp_ = false;
    CString failedPath_;
    CString tableText_;
    std::array<ChannelEntry, 16> channels_{};
    uint8_t player_ = 0;
    uint8_t loading_ = 0;
    // A bank loaded and not yet handed over: the GUI thread alone uses it.
    bool handOverPending_ = false;
    // Set while the control writes its own "Bank" and "Patch" plugs, whose
    // change would otherwise select again.
    bool updatingPlugs_ = false;
    SoundFontPanelState panelState_;
    // A bank made for the loader and not yet handed to it (this thread's
    // alone), the path of the bank on its way (empty: none) and the loader's
    // generation of its request. While a bank is on its way the loader
    // publishes, the panel does not.
    SoundFontData* incoming_ = nullptr;
    bool applyingTable_ = false;
    // Set while the panel shows the choices of a value (its channel table,
    // a bank read for it): the twins take them from the value itself, at
    // the block where they take it, and the panel's "Bank" and "Patch"
    // writes are not sent to them (they would land at whatever block
    // follows the UI thread's step, over a choice made by MIDI since).
    bool showingValue_ = false;
    CString loadingPath_;
    uint32_t loadGeneration_ = 0;
    // The bank on its way is one the DSP twin asked for (its result is the
    // loader's newest).
    bool dspLoading_ = false;
    // Started at the first background load; goes before panelState_.
    std::unique_ptr<SoundFontBankLoader> loader_;
    // Made at the first background load of a panel in a document; released
    // (not deleted) with the panel.
    SoundFontBankWatch* watch_ = nullptr;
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
