// SoundFontNamedBank: the bank a SoundFont DSP module's value names, as
// voice 0 of "Soundfont Player" or "Soundfont Oscillator" owns it while the
// engine runs (its voices play it through ug_soundfont_user): the value (the
// DSP twin of the panel's "File Name" value: path, then the channel table),
// which program changes and the values the GUI side sets change; the module's
// PlayerFile (modules/players/player_file.h), through which it asks the
// instance's file loader (modules/players/file_loader.h) for the bank the
// value names and takes it at the sample its schedule fixes; the channel
// table chosen on the bank it plays; and what it shares with its panel. The
// panel shows what the request slot says voice 0 plays.
//
// Beside it, what a load makes of a value (LoadSoundFontBank) and what the
// panel hands over at the engine's start (SoundFontPanelState).
//
// [audio] Except where a member says otherwise.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/timestamp.h"
#include "modules/players/file_loader.h"
#include "modules/players/player_file.h"
#include "modules/players/sound_font_data.h"

class dsp_patch_parameter_base;
class ug_base;
class WbAudioMaster;

// What a SoundFont panel module shares with its DSP module (the panel owns
// it and hands it over, SetPanel, before the engine starts): the MIDI
// channel the panel has selected, whose bank and program the module's
// "Bank" and "Patch" plugs choose, and the program of the value the module
// plays, into which the panel writes what it follows of the module's own
// choices. Both are written by one side and read by the other, relaxed.
// And, for the engine's start, the bank the panel read.
struct SoundFontPanelState {
    SoundFontPanelState() = default;
    SoundFontPanelState(const SoundFontPanelState&) = delete;
    SoundFontPanelState& operator=(const SoundFontPanelState&) = delete;
    ~SoundFontPanelState() { HandOverAtStart(nullptr); }
    // [gui] (the panel, when it makes its DSP module) The bank it read (one
    // reference, taken over; may be null), for the original module's Open,
    // and what it said when it could not read it (empty: nothing), so that
    // Open does not say the same again.
    void HandOverAtStart(SoundFontData* bank, const CString& refusalSaid = CString()) {
        if (bankAtStart_)
            bankAtStart_->Release();
        bankAtStart_ = bank;
        refusalSaid_ = refusalSaid;
    }
    // [gui] (the original module's Open) That bank and its reference, once.
    SoundFontData* TakeAtStart() { return std::exchange(bankAtStart_, nullptr); }
    // [gui] (the original module's Open) What the panel said, once.
    CString TakeRefusalSaid() { return std::exchange(refusalSaid_, CString()); }

    std::atomic<int16_t> selectedChannel{0};
    std::atomic<int32_t> dspProgram{0};

private:
    SoundFontData* bankAtStart_ = nullptr;
    CString refusalSaid_;
};

// A SoundFont bank as the instance's file loader hands it over
// (modules/players/file_loader.h): one reference on the bank, and the path
// the value named. Freed where its last reference goes, which for a bank a
// module took is the loader thread. A load that failed hands over a
// SoundFontBank without a bank (`playable` false, its notice saying why).
class SoundFontBank final : public LoadedFile {
public:
    // Takes over one reference on `bank` (may be null).
    SoundFontBank(SoundFontData* bank, const CString& path) : bank_(bank), path_(path) {}
    // [any] The bank; its channel choices are the audio thread's to change
    // while a module plays it (see SoundFontData).
    SoundFontData* Bank() const { return bank_; }
    const CString& Path() const { return path_; }

private:
    ~SoundFontBank() override {
        if (bank_)
            bank_->Release();
    }
    SoundFontData* bank_;
    CString path_;
};

// What a SoundFont module's load function needs, captured by value when the
// voice-0 module opens (it runs on the loader thread, and must not touch the
// module).
struct SoundFontBankSource {
    WbAudioMaster* master = nullptr; // opens the file (OpenModuleFile)
    CString title;                   // the module's name, for what a failure says
    // The bank the panel read before the engine started (one reference), for
    // the load at the start (asked in Open): used when the value names the
    // file it was read from, as that file is on disk now, and as it is when
    // the module has no value to name a file (a bench).
    std::shared_ptr<std::atomic<SoundFontData*>> atStart;
    bool valueless = false;
};

// [not audio] (the loader thread, or a bench's thread: FileLoader::LoadNow)
// Reads the bank a value names (its path, then its channel table): opens
// the file, says its size, reads it in pieces (counted, and stopped between
// two once the job should stop), chooses the table's channels and selects
// their presets. A file that cannot be opened or read, or holds no preset,
// hands over a bank without data whose notice says so and why ("<title>:
// Can't load file: <path> (<reason>)": the system's reason, or which chunk
// is wrong and how).
FileRef<LoadedFile> LoadSoundFontBank(const SoundFontBankSource& source, const CString& value, LoadJob& job);

class SoundFontNamedBank {
public:
    // `file`: the module's PlayerFile, opened by OpenNamedBank's `openFile`.
    explicit SoundFontNamedBank(PlayerFile& file) : file_(file) {}
    SoundFontNamedBank(const SoundFontNamedBank&) = delete;
    SoundFontNamedBank& operator=(const SoundFontNamedBank&) = delete;
    virtual ~SoundFontNamedBank();

    // [gui] Before the engine starts: the panel whose selected channel the
    // module's "Bank" and "Patch" plugs follow (none: channel 1).
    void SetPanel(SoundFontPanelState* panel) { panel_ = panel; }
    // Meaningful on the voice-0 module; the panel reads it on refresh.
    bool RomSampleFlag() const { return romSample_.load(std::memory_order_relaxed); }
    // [gui] (the voice-0 module) The request slot through which the module
    // asks the instance's file loader for the banks its value names, and
    // which shows the bank it plays (FileRequest::Playing); null before Open.
    FileRequest* BankRequest() const { return file_.Request(); }

protected:
    // The bank voice 0 plays new notes with, whose channel choices MIDI and
    // the "Bank" and "Patch" plugs change (the voice-0 module's own).
    SoundFontData* NamedData() const {
        const auto* named = static_cast<const SoundFontBank*>(file_.Newest());
        return named ? named->Bank() : nullptr;
    }
    // [gui] (Open) Finds the module's "File Name" parameter, opens the
    // module's file (`openFile` opens its PlayerFile with the load function
    // given) and asks for the bank the value names now, for the first block
    // (PlayerFile::ReadAtStart; the bank the panel read for it is taken when
    // its file is unchanged). A bank that cannot be read is said. `module`
    // is the module itself.
    void OpenNamedBank(ug_base& module, const std::function<void(FileLoader::LoadFunction)>& openFile,
                       SoundFontData* panelBank);
    // [audio] (the original) The value at `time`: another file is asked for;
    // the same file with another table has the table chosen there and then.
    // `module` is the module itself.
    void LookAtValue(ug_base& module, timestamp_t time);
    // Says what a load made says, once: a bank refused (the same refusal
    // read again is not said again) or cut short.
    void SayNotice(const LoadedFile& taken, WbAudioMaster& master);
    // The path the value named last.
    std::u16string_view NamedPath() const { return namedPath_; }
    // [audio] A bank taken (one the load made, playable): every voice plays
    // it from `from` on, its table the one asked for (a table the value
    // names since is chosen on it now), and the slot shows it.
    void AdoptNamedBank(const FileRef<SoundFontBank>& bank, timestamp_t from);
    // Tells the panel the program the value is on.
    void ReportProgram();

    PlayerFile& file_;
    SoundFontPanelState* panel_ = nullptr;
    // The sample at which a look at the value took a new bank or chose
    // another table there and then (kNoChoice: none yet).
    static constexpr timestamp_t kNoChoice = ~timestamp_t{0};
    timestamp_t valueChoseAt_ = kNoChoice;
    std::atomic<bool> romSample_{false};
    // The channels a table chooses: the player's 16, the oscillator's first.
    int32_t tableChannels_ = SoundFontData::kChannels;

    // The value's text (empty without the parameter; a bench, which has
    // none, gives its own).
    virtual std::u16string_view NamedValue() const;

private:
    // [audio] Whether the value names another file than the one asked for
    // last.
    bool ValueNamesAnotherFile() const;
    // [audio] The value becomes the one asked for last: its text is the one
    // to ask for, its path the one named (NamedPath).
    void AskForValue();
    // [audio] Chooses the value's table on the bank voice 0 plays, when it
    // differs from the one chosen there (not while a request brings its
    // own; no allocation: the bank has room for every preset's zones); true
    // when it did.
    bool ChooseNamedTable();
    // The value's channel table (from the path's comma on; empty without).
    std::u16string_view NamedTable() const;

    const dsp_patch_parameter_base* nameParameter_ = nullptr;
    std::u16string namedPath_; // room for FileRequest::kMaxText units, reserved at Open
    CString askedText_;        // the same
    // The table the bank voice 0 plays had chosen, and the newest request's
    // (room for FileRequest::kMaxText units, reserved at Open).
    std::u16string bankTable_;
    std::u16string askedTable_;
    bool bankTableKnown_ = false;
    // What the last refusal of a bank said (NoticeHash: compared without
    // allocating on the audio thread), so that the same refusal read again
    // at the next resume is not said again; 0 once a bank plays.
    size_t refusalSaid_ = 0;
    static size_t NoticeHash(const CString& notice);
    // The bank the panel read, handed to the load at Open (see
    // SoundFontBankSource::atStart).
    std::shared_ptr<std::atomic<SoundFontData*>> atStart_;
};
