// The SoundFont panel controls: loading a bank named by the value, the
// channel table in the value text, the oscillator's one channel and the
// player's sixteen, bank and preset selection, the automatic lists of the
// "Bank" and "Patch" plugs, the notifications to the DSP twins, and the panel.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/builtin_modules.h"
#include "catalogue/module_registry.h"
#include "core/ccontainer.h"
#include "core/cwirebloomdocbase.h"
#include "engine/ug_base.h"
#include "controls/ctl_soundfont.h"
#include "gui_bindings/gui_binding_ops.h"
#include "platform/gfx/cmenu.h"
#include "platform/win/message_box.h"
#include "testing/control_fixtures.h"
#include "testing/test_dsp_application.h"
#include "testing/thread_roles.h"
#include "tests/controls/widget_fixtures.h"
#include "testing/sf2_fixture.h"

namespace {

const std::vector<uint8_t>& BankBytes() {
    static const std::vector<uint8_t> bytes = sf2test::StandardBank().Build();
    return bytes;
}

// A read that waits until the test lets it go (at most a minute, so that a
// test that fails never hangs).
class ReadGate {
public:
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        opened_.wait_for(lock, std::chrono::minutes(1), [this] { return open_; });
    }
    void Open() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// A SoundFont control whose files come from memory and whose DSP twins are
// a record of the notifications. With `background` set, its banks are read
// by its loader, through `gate` when one is set.
template <class Base>
class TestSoundfont : public Base {
public:
    using Base::Base;
    std::vector<int32_t> notifications;
    std::vector<CString> opened;
    CString browseAnswer;
    int32_t menuAnswer = 0;
    int menuItems = -1;
    bool engine = false;
    bool background = false;
    // Files from disk, as the control opens them itself.
    bool fromDisk = false;
    std::shared_ptr<ReadGate> gate;
    // The paths the loader opened, in order.
    std::vector<CString> ReadInBackground() {
        const std::lock_guard<std::mutex> lock(reads_->mutex);
        return reads_->paths;
    }

protected:
    bool HasDsp() override { return engine; }
    bool LoadsInBackground() override { return background; }
    SoundFontBankLoader::OpenFunction BankOpener(const CString& path) override {
        if (fromDisk)
            return Base::BankOpener(path);
        // The loader may still read while the control goes (its base stops
        // the loader): the read reaches only what it shares.
        return [reads = reads_, path, gate = gate](NamedFileRefusal&) -> std::unique_ptr<CFile> {
            {
                const std::lock_guard<std::mutex> lock(reads->mutex);
                reads->paths.push_back(path);
            }
            if (gate)
                gate->Wait();
            if (path == u"missing.sf2")
                return nullptr;
            return std::make_unique<CMemFile>(BankBytes().data(), static_cast<UINT>(BankBytes().size()));
        };
    }
    std::unique_ptr<CFile> OpenBankFile(const CString& path, NamedFileRefusal& refusal) override {
        if (fromDisk)
            return Base::OpenBankFile(path, refusal);
        opened.push_back(path);
        if (path != u"bank.sf2")
            return nullptr;
        return std::make_unique<CMemFile>(BankBytes().data(), static_cast<UINT>(BankBytes().size()));
    }
    bool BrowseForBank(CString& path) override {
        if (browseAnswer.IsEmpty())
            return false;
        path = browseAnswer;
        return true;
    }
    int32_t TrackMenu(CMenu& menu, CVisualOb*, int32_t, int32_t) override {
        menuItems = menu.GetMenuItemCount();
        return menuAnswer;
    }
    void NotifyDsp(int32_t code) override { notifications.push_back(code); }

private:
    struct Reads {
        std::mutex mutex;
        std::vector<CString> paths;
    };
    std::shared_ptr<Reads> reads_ = std::make_shared<Reads>();
};

template <class T>
std::unique_ptr<TestSoundfont<T>> NewSoundfont(const char16_t* typeId) {
    RegisterBuiltinModules();
    InstallGuiBindings();
    auto* type = ModuleRegistry::Instance().Find(CString(typeId));
    auto module = std::make_unique<TestSoundfont<T>>(type);
    module->Init(false);
    return module;
}

// Takes the panel's loader result, waiting for it up to `limit`; false
// when the loader published nothing by then.
bool TakeBankWithin(Ctl_Soundfont_base& control, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!control.TakeLoadedBank()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

CString Entry(int bank, int program, int on) {
    CString text;
    text.Format(u",%3d %3d %1d", bank, program, on);
    return text;
}

} // namespace

TEST(SoundfontControls, ANewFileWithoutTableAppliesTheDefaultChannels) {
    auto osc = NewSoundfont<Cosc_sf>(u"Soundfont Oscillator");
    osc->SetValueFromText(CString(u"bank.sf2"));
    ASSERT_NE(osc->GetBank(), nullptr);
    EXPECT_EQ(osc->GetLoadedPath(), CString(u"bank.sf2"));
    EXPECT_EQ(osc->notifications, std::vector<int32_t>{9});
    EXPECT_EQ(osc->GetBank()->Channel(0).bank, 0);
    EXPECT_EQ(osc->GetBank()->Channel(0).program, 0);
    EXPECT_EQ(osc->GetBank()->Channel(9).bank, 128);
    // The oscillator applies channel 0 only.
    EXPECT_EQ(osc->GetBank()->Channel(1).bank, 255);
    const CString value = osc->GetValueText();
    EXPECT_TRUE(value.View().starts_with(u"bank.sf2" + ToStdWString(Entry(0, 0, 1)))) << ToStdString(value);
    EXPECT_EQ(value.GetLength(), 8 + 16 * 10 + 1);

    auto player = NewSoundfont<Ctl_SamplePlay2>(u"Soundfont Player");
    EXPECT_EQ(player->GetValueCount(), 1);
    player->SetValueFromText(CString(u"bank.sf2"));
    ASSERT_NE(player->GetBank(), nullptr);
    for (int32_t c = 0; c < 16; ++c) {
        EXPECT_EQ(player->GetBank()->Channel(c).bank, c == 9 ? 128 : 0) << c;
        EXPECT_EQ(player->GetBank()->Channel(c).program, 0) << c;
        EXPECT_EQ(player->GetChannel(c).bank, c == 9 ? 128 : 0) << c;
    }
    CString expected(u"bank.sf2");
    for (int32_t c = 0; c < 16; ++c)
        expected += Entry(c == 9 ? 128 : 0, 0, 1);
    expected += u",";
    EXPECT_EQ(player->GetValueText(), expected);
}

TEST(SoundfontControls, AStoredChannelTableIsAppliedAndAMissingFileReported) {
    auto player = NewSoundfont<Ctl_SamplePlay2>(u"Soundfont Player");
    CString value(u"bank.sf2");
    for (int32_t c = 0; c < 16; ++c)
        value += Entry(c == 3 ? 128 : 0, c == 2 ? 3 : 0, c == 5 ? 0 : 1);
    value += u",";
    player->SetValueFromText(value);
    ASSERT_NE(player->GetBank(), nullptr);
    EXPECT_EQ(player->GetBank()->Channel(2).program, 3);
    EXPECT_EQ(player->GetBank()->Channel(3).bank, 128);
    EXPECT_FALSE(player->GetBank()->ChannelEnabled(5));
    EXPECT_TRUE(player->GetBank()->ChannelEnabled(4));
    EXPECT_EQ(player->GetValueText(), value);
    // The same file is not read again: named again, it is only opened to
    // see that it is the one read.
    SoundFontData* const read = player->GetBank();
    player->SetValueFromText(value);
    EXPECT_EQ(player->opened.size(), 2u);
    EXPECT_EQ(player->GetBank(), read);

    MessageBoxCapture boxes;
    player->SetTitle(CString(u"Piano"));
    player->SetValueFromText(CString(u"missing.sf2"));
    EXPECT_EQ(player->GetBank(), nullptr);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], u"Piano: Can't load file: missing.sf2");
    EXPECT_EQ(player->GetLoadedPath(), CString());
}

// A bank that fails to load is reported once per attempt: setting the value
// and the browse button are attempts, later notifications are not.
TEST(SoundfontControls, AFailedBankIsReportedOncePerLoadAttempt) {
    auto player = NewSoundfont<Ctl_SamplePlay2>(u"Soundfont Player");
    MessageBoxCapture boxes;
    player->SetTitle(CString(u"Piano"));
    player->SetValueFromText(CString(u"missing.sf2"));
    ASSERT_EQ(boxes.Texts().size(), 1u);
    player->OnPanelRefresh();
    player->NotifyParameterChanged(true);
    player->NotifyParameterChanged(false);
    EXPECT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(player->opened.size(), 1u);

    player->SetValueText(-1, CString(u"missing.sf2"));
    EXPECT_EQ(boxes.Texts().size(), 2u);
    player->browseAnswer = CString(u"missing.sf2");
    player->OnLButtonUp(nullptr, 0, 10, 50);
    EXPECT_EQ(boxes.Texts().size(), 3u);
    player->OnPanelRefresh();
    EXPECT_EQ(boxes.Texts().size(), 3u);

    // After a bank that loads, the failing path is a new attempt again.
    player->SetValueText(-1, CString(u"bank.sf2"));
    ASSERT_NE(player->GetBank(), nullptr);
    player->SetValueFromText(CString(u"missing.sf2"));
    EXPECT_EQ(boxes.Texts().size(), 4u);
    EXPECT_EQ(player->GetBank(), nullptr);
}

// "Bank" and "Patch" values outside the bank and preset numbers select
// nothing (they would otherwise name other menu commands).
TEST(SoundfontControls, PlugValuesOutsideTheNumbersSelectNothing) {
    auto osc = NewSoundfont<Cosc_sf>(u"Soundfont Oscillator");
    osc->SetValueFromText(CString(u"bank.sf2"));
    ASSERT_NE(osc->GetBank(), nullptr);
    struct Case {
        const char16_t* plug;
        const char16_t* value;
    } const cases[] = {{u"Bank", u"-3"}, {u"Bank", u"-1"}, {u"Bank", u"129"}, {u"Patch", u"-3"}, {u"Patch", u"128"}};
    for (const Case& c : cases) {
        const CString before = osc->GetValueText();
        osc->FindPlugByName(CString(c.plug))->SetValueText(CString(c.value));
        EXPECT_NE(osc->GetBank(), nullptr) << CString(c.plug).ToUtf8() << " " << CString(c.value).ToUtf8();
        EXPECT_EQ(osc->GetValueText(), before) << CString(c.plug).ToUtf8() << " " << CString(c.value).ToUtf8();
    }
}

// With no engine running, the bank file is opened by the application that
// owns the document (disk first, then the project's embedded files).
TEST(SoundfontControls, WithoutAnEngineTheDocumentsApplicationOpensTheBank) {
    class BankApplication : public TestDspApplication {
    public:
        std::vector<CString> opened;
        std::unique_ptr<CFile> OpenFile(const CString& name, const CString& extension, UINT,
                                        NamedFileRefusal*) override {
            opened.push_back(name + u"|" + extension);
            if (name != u"embedded.sf2")
                return nullptr;
            return std::make_unique<CMemFile>(BankBytes().data(), static_cast<UINT>(BankBytes().size()));
        }
    };
    class Document : public CWirebloomDocBase {
    public:
        IDspApplication* application = nullptr;
        IDspApplication* GetDspApplication() const override { return application; }
    };
    RegisterBuiltinModules();
    InstallGuiBindings();
    BankApplication application;
    Document document;
    document.application = &application;
    CContainer root;
    root.SetDocument(&document);
    Cosc_sf osc(ModuleRegistry::Instance().Find(CString(u"Soundfont Oscillator")));
    osc.AttachTo(&root);
    osc.Init(false);
    ASSERT_EQ(document.GetAudioMaster(), nullptr);

    // In a loaded document the bank is read by the panel's loader; while the
    // document is read, at once, as every file a project names (so that the
    // value the host saves holds the channel table from the start).
    struct Case {
        const char16_t* path;
        bool documentLoaded;
        bool loads;
    } const cases[] = {{u"embedded.sf2", true, true}, {u"elsewhere.sf2", true, false}, {u"embedded.sf2", false, true}};
    for (const Case& c : cases) {
        MessageBoxCapture boxes;
        application.opened.clear();
        document.SetLoaded(c.documentLoaded);
        osc.SetValueFromText(CString(c.path));
        if (c.documentLoaded)
            ASSERT_TRUE(TakeBankWithin(osc, std::chrono::seconds(10))) << CString(c.path).ToUtf8();
        else
            EXPECT_TRUE(osc.GetLoadingPath().IsEmpty()) << "the bank was left to the loader while the project loads";
        ASSERT_EQ(application.opened.size(), 1u) << CString(c.path).ToUtf8();
        EXPECT_EQ(application.opened[0], CString(c.path) + u"|sf2");
        EXPECT_EQ(osc.GetBank() != nullptr, c.loads) << CString(c.path).ToUtf8();
        EXPECT_EQ(boxes.Texts().size(), c.loads ? 0u : 1u) << CString(c.path).ToUtf8();
    }
    osc.AttachTo(nullptr);
}

TEST(SoundfontControls, ListsOfBanksAndPresetsAndSelection) {
    auto osc = NewSoundfont<Cosc_sf>(u"Soundfont Oscillator");
    IPlug* bank = osc->FindPlugByName(CString(u"Bank"));
    IPlug* patch = osc->FindPlugByName(CString(u"Patch"));
    ASSERT_NE(bank, nullptr);
    ASSERT_NE(patch, nullptr);
    EXPECT_EQ(osc->GetAutoEnumList(bank, CString()), CString(u"<none>"));
    osc->SetValueFromText(CString(u"bank.sf2"));
    // Bank 1 holds only a ROM-sample preset; a gap in the presets carries "=".
    EXPECT_EQ(osc->GetAutoEnumList(bank, CString()), CString(u"Bank   0=0,Bank 128=128"));
    EXPECT_EQ(osc->GetAutoEnumList(patch, CString()), CString(u"  1 - Grand,  3 - Half=2,  4 - Held"));

    // Choosing preset 3, then a bank without it: the bank's first RAM preset.
    patch->SetValueText(CString(u"3"));
    EXPECT_EQ(osc->GetChannel(0).program, 3);
    EXPECT_EQ(osc->GetBank()->Channel(0).program, 3);
    bank->SetValueText(CString(u"128"));
    EXPECT_EQ(osc->GetChannel(0).bank, 128);
    EXPECT_EQ(osc->GetChannel(0).program, 0);
    EXPECT_EQ(patch->GetValueText(), CString(u"0"));
    EXPECT_EQ(bank->GetValueText(), CString(u"128"));
    EXPECT_TRUE(osc->GetValueText().View().starts_with(u"bank.sf2" + ToStdWString(Entry(128, 0, 1))));

    // Unloading: no bank, an empty value, the twins told with code 9.
    osc->notifications.clear();
    osc->OnCommand(Ctl_Soundfont_base::kCommandUnload);
    EXPECT_EQ(osc->GetBank(), nullptr);
    EXPECT_EQ(osc->GetValueText(), CString());
    EXPECT_EQ(osc->notifications, std::vector<int32_t>{9});
}

TEST(SoundfontControls, PanelClicksLoadToggleChannelsAndOpenMenus) {
    auto player = NewSoundfont<Ctl_SamplePlay2>(u"Soundfont Player");
    TestRoot root;
    CVisualOb* visual = player->CreateVisual(&root);
    visual->SetRect(RECT{0, 0, 100, 56});

    player->browseAnswer = CString(u"bank.sf2");
    player->OnLButtonUp(visual, 0, 10, 50);
    ASSERT_NE(player->GetBank(), nullptr);

    // The channel's on switch.
    player->OnLButtonUp(visual, 0, 45, 5);
    EXPECT_FALSE(player->GetBank()->ChannelEnabled(0));
    EXPECT_EQ(player->GetChannel(0).on, 0);
    EXPECT_TRUE(player->GetValueText().View().starts_with(u"bank.sf2" + ToStdWString(Entry(0, 0, 0))));

    // The channel menu lists 16 channels; choosing 3 selects it.
    player->menuAnswer = Ctl_Soundfont_base::kCommandFirstItem + 2;
    player->OnLButtonUp(visual, 0, 95, 4);
    EXPECT_EQ(player->menuItems, 16);
    EXPECT_EQ(player->GetCurrentChannel(), 2);
    // The bank menu lists the banks with RAM samples.
    player->menuAnswer = Ctl_Soundfont_base::kCommandFirstItem + 128;
    player->OnLButtonUp(visual, 0, 95, 16);
    EXPECT_EQ(player->menuItems, 2);
    EXPECT_EQ(player->GetChannel(2).bank, 128);
    // The preset menu lists the bank's RAM presets; nothing chosen: no change.
    player->menuAnswer = 0;
    player->OnLButtonUp(visual, 0, 95, 28);
    EXPECT_EQ(player->menuItems, 1);

    // Painting: "[OFF]" is red-orange for channel 1 when it is off.
    player->menuAnswer = Ctl_Soundfont_base::kCommandFirstItem;
    player->OnLButtonUp(visual, 0, 95, 4);
    CDC dc;
    CBitmap bitmap;
    dc.CreateCompatibleDC(nullptr);
    bitmap.CreateBitmap(100, 56, 1, 32, nullptr);
    CBitmap* old = dc.SelectObject(&bitmap);
    dc.FillSolidRect(0, 0, 100, 56, RGB(255, 255, 255));
    player->Paint(visual, &dc);
    int off = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 40; x < 100; ++x)
            off += dc.GetPixel(x, y) == RGB(220, 80, 50);
    EXPECT_GT(off, 0);
    dc.SelectObject(old);
}

TEST(SoundfontControls, ArchiveRecordsAreTheSelfDrawingForm) {
    RegisterBuiltinModules();
    SetDocumentVersion(kCurrentDocumentVersion);
    for (const CRuntimeClass* record :
         {RUNTIME_CLASS(Cosc_sf), RUNTIME_CLASS(Ctl_SamplePlay2), RUNTIME_CLASS(Ctl_Soundfont_base)}) {
        ControlFixture fixture(record);
        fixture.panelRect[2] = 100;
        fixture.panelRect[3] = 56;
        const auto bytes = WriteFixtureArchive([&](CArchive& ar) { ar << static_cast<CObject*>(&fixture); });
        CMemFile file(bytes);
        CArchive ar(&file, CArchive::load);
        std::unique_ptr<CObject> object(ar.ReadObject(record));
        auto* control = dynamic_cast<Ctl_Soundfont_base*>(object.get());
        ASSERT_NE(control, nullptr) << record->m_lpszClassName;
        EXPECT_EQ(control->GetRect(128), (WbRect{0, 0, 100, 56}));
        EXPECT_EQ(control->IsPlayer(), record == RUNTIME_CLASS(Ctl_SamplePlay2));
        EXPECT_EQ(control->GetValueCount(), record == RUNTIME_CLASS(Ctl_SamplePlay2) ? 1 : 128);
    }
}

TEST(SoundfontControls, WithAnEngineEditsGoToTheTwinsAsChannelSettings) {
    auto osc = NewSoundfont<Cosc_sf>(u"Soundfont Oscillator");
    osc->SetValueFromText(CString(u"bank.sf2"));
    osc->engine = true;
    osc->notifications.clear();
    IPlug* patch = osc->FindPlugByName(CString(u"Patch"));
    ASSERT_NE(patch, nullptr);
    patch->SetValueText(CString(u"2"));
    // The panel state the twins read holds the choice before they are told.
    EXPECT_EQ(osc->PanelState().channels[0].program, 2);
    EXPECT_EQ(osc->PanelState().Published(), osc->GetBank());
    EXPECT_EQ(osc->notifications, std::vector<int32_t>{1});
    // While the engine runs the twins switch the bank's channel themselves.
    EXPECT_EQ(osc->GetBank()->Channel(0).program, 0);

    // A bank loaded while the twins play another (a program change, a
    // chunk naming another file) has the stored channel table's presets
    // selected here, before the twins take it: no twin scans its zones
    // yet, and the block in which they take it builds none. A table too
    // short to read gives the same choices as without twins.
    for (bool withTable : {true, false}) {
        auto player = NewSoundfont<Ctl_SamplePlay2>(u"Soundfont Player");
        player->engine = true;
        CString value(u"bank.sf2");
        if (withTable) {
            for (int32_t c = 0; c < 16; ++c)
                value += Entry(c == 3 ? 128 : 0, c == 2 ? 3 : 0, 1);
            value += u",";
        }
        player->SetValueFromText(value);
        ASSERT_NE(player->GetBank(), nullptr);
        EXPECT_EQ(player->notifications, (std::vector<int32_t>{9, 1})) << withTable;
        EXPECT_FALSE(player->GetBank()->Zones().empty()) << "no zones built before the twins take the bank";
        for (int32_t c = 0; c < 16; ++c) {
            const int bank = withTable ? (c == 3 ? 128 : 0) : (c == 9 ? 128 : 0);
            EXPECT_EQ(player->GetBank()->Channel(c).bank, bank) << c;
            EXPECT_EQ(player->GetBank()->Channel(c).program, withTable && c == 2 ? 3 : 0) << c;
            EXPECT_EQ(player->PanelState().channels[c].bank, bank) << c;
            EXPECT_EQ(player->PanelState().channels[c].program, withTable && c == 2 ? 3 : 0) << c;
        }
        if (!withTable) {
            CString expected(u"bank.sf2");
            for (int32_t c = 0; c < 16; ++c)
                expected += Entry(c == 9 ? 128 : 0, 0, 1);
            EXPECT_EQ(player->GetValueText(), expected + u",");
        }
        // A refresh the twins ask for once they took the bank (the take
        // points channel 10 at the drums, the channel settings put the
        // table's choice back) leaves the value the host saves as it was.
        const CString before = player->GetValueText();
        player->GetBank()->SetBank(9, 128);
        player->GetBank()->SetBank(9, player->PanelState().channels[9].bank);
        player->Refresh();
        EXPECT_EQ(player->GetValueText().ToUtf8(), before.ToUtf8()) << withTable;
        EXPECT_EQ(player->GetChannel(2).program, withTable ? 3 : 0) << withTable;
    }
}

// A bank named while the engine runs (a program change, a restored state)
// is read by the panel's loader: the call that names it returns while the
// read is held, the twins keep the bank they play and are told that another
// is on its way, and the loader publishes it, its table's presets selected,
// once read. Naming the loaded bank again drops the one on its way; a newer
// request supersedes an older one still being read; a bank that cannot be
// read is reported when the panel takes the result, and none plays.
TEST(SoundfontControls, ABankNamedWhileRunningIsReadByTheLoaderAndNoCallerWaits) {
    auto player = NewSoundfont<Ctl_SamplePlay2>(u"Soundfont Player");
    player->SetValueFromText(CString(u"bank.sf2"));
    SoundFontData* const first = player->GetBank();
    ASSERT_NE(first, nullptr);
    player->engine = true;
    player->background = true;
    player->notifications.clear();

    // Names a bank from a host thread of its own; false when the call did
    // not return while the read was held.
    auto nameFromHostThread = [&](const CString& value) {
        std::packaged_task<void()> call([&] { OnGuiSide([&] { player->SetValueFromText(value); }); });
        std::future<void> returned = call.get_future();
        std::thread caller(std::move(call));
        const bool inTime = returned.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!inTime && player->gate)
            player->gate->Open();
        caller.join();
        return inTime;
    };

    CString second(u"second.sf2");
    for (int32_t c = 0; c < 16; ++c)
        second += Entry(0, c == 2 ? 3 : 0, 1);
    second += u",";
    player->gate = std::make_shared<ReadGate>();
    ASSERT_TRUE(nameFromHostThread(second)) << "naming a bank waited for its read";
    EXPECT_EQ(player->GetBank(), first);
    EXPECT_EQ(player->PanelState().Published(), first) << "the twins lost their bank before the new one was read";
    EXPECT_TRUE(player->PanelState().LoadInFlight());
    EXPECT_EQ(player->notifications, std::vector<int32_t>{Ctl_Soundfont_base::kNotifyBankLoading});
    EXPECT_EQ(player->GetLoadingPath(), CString(u"second.sf2"));
    EXPECT_EQ(player->GetValueText(), second);
    EXPECT_EQ(player->PanelState().channels[2].program, 3);
    EXPECT_FALSE(player->TakeLoadedBank());

    player->gate->Open();
    ASSERT_TRUE(TakeBankWithin(*player, std::chrono::seconds(10)));
    SoundFontData* const read = player->GetBank();
    ASSERT_NE(read, first);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(player->PanelState().Published(), read);
    EXPECT_FALSE(player->PanelState().LoadInFlight());
    EXPECT_EQ(player->GetLoadedPath(), CString(u"second.sf2"));
    EXPECT_TRUE(player->GetLoadingPath().IsEmpty());
    // Selected by the loader, before the twins take it.
    EXPECT_EQ(read->Channel(2).program, 3);
    EXPECT_NE(read->FindZone(2, 50, 10), nullptr);
    EXPECT_EQ(player->GetValueText(), second);

    // A third bank, held; the value names the second again: the third is
    // dropped at once, and the second stays published.
    player->gate = std::make_shared<ReadGate>();
    const std::shared_ptr<ReadGate> held = player->gate;
    ASSERT_TRUE(nameFromHostThread(CString(u"third.sf2")));
    EXPECT_TRUE(player->PanelState().LoadInFlight());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (player->ReadInBackground().size() < 2) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "the loader never started the third bank";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    player->gate.reset();
    ASSERT_TRUE(nameFromHostThread(second));
    EXPECT_FALSE(player->PanelState().LoadInFlight());
    EXPECT_TRUE(player->GetLoadingPath().IsEmpty());
    EXPECT_EQ(player->PanelState().Published(), read);
    // A fourth while the third's read is still held: the loader reads it
    // after the third, which it never publishes.
    ASSERT_TRUE(nameFromHostThread(CString(u"fourth.sf2")));
    held->Open();
    ASSERT_TRUE(TakeBankWithin(*player, std::chrono::seconds(10)));
    EXPECT_EQ(player->GetLoadedPath(), CString(u"fourth.sf2"));
    EXPECT_EQ(player->PanelState().Published(), player->GetBank());
    EXPECT_EQ(player->ReadInBackground(),
              (std::vector<CString>{CString(u"second.sf2"), CString(u"third.sf2"), CString(u"fourth.sf2")}));

    MessageBoxCapture boxes;
    player->SetTitle(CString(u"Piano"));
    player->gate = std::make_shared<ReadGate>();
    ASSERT_TRUE(nameFromHostThread(CString(u"missing.sf2")));
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(player->PanelState().Published(), player->GetBank());
    player->gate->Open();
    ASSERT_TRUE(TakeBankWithin(*player, std::chrono::seconds(10)));
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], u"Piano: Can't load file: missing.sf2");
    EXPECT_EQ(player->GetBank(), nullptr);
    EXPECT_EQ(player->PanelState().Published(), nullptr);
    EXPECT_FALSE(player->PanelState().LoadInFlight());
}

// While a bank is on its way the panel asks its document for idle calls
// through a watch of its own, which the application may still hold (listed,
// or named by an "idle" message not read yet) when the panel is gone: the
// watch takes the bank while the panel lives, is asked for once however
// often banks are named, and goes with the last of its holders, whichever
// call of the application comes last.
TEST(SoundfontControls, TheIdleCallsForABankOnItsWayOutliveThePanel) {
    class IdleDocument : public CWirebloomDocBase {
    public:
        bool takes = true;
        std::vector<IdleClient*> clients;
        bool AddIdleClient(IdleClient* client) override {
            if (takes)
                clients.push_back(client);
            return takes;
        }
        void RemoveIdleClient(IdleClient* client) override { std::erase(clients, client); }
    };
    enum class LastCall { idle, ended, none };
    for (const LastCall last : {LastCall::idle, LastCall::ended, LastCall::none}) {
        SCOPED_TRACE(static_cast<int>(last));
        IdleDocument document;
        document.takes = last != LastCall::none;
        CContainer root;
        root.SetDocument(&document);
        auto osc = NewSoundfont<Cosc_sf>(u"Soundfont Oscillator");
        osc->AttachTo(&root);
        osc->background = true;
        osc->gate = std::make_shared<ReadGate>();
        osc->SetValueFromText(CString(u"second.sf2"));
        osc->SetValueFromText(CString(u"third.sf2"));
        if (last == LastCall::none) {
            EXPECT_TRUE(document.clients.empty());
        } else {
            ASSERT_EQ(document.clients.size(), 1u) << "one watch, asked for once";
            EXPECT_NE(document.clients[0], static_cast<IdleClient*>(osc.get()));
            osc->gate->Open();
            IdleClient* watch = document.clients[0];
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (watch->OnIdle())
                ASSERT_LT(std::chrono::steady_clock::now(), end) << "the idle calls never took the bank";
            document.clients.clear();
            EXPECT_EQ(osc->GetLoadedPath(), CString(u"third.sf2"));
            EXPECT_TRUE(osc->GetLoadingPath().IsEmpty());
            // Asked for again by the next bank; then the panel goes first.
            osc->gate = std::make_shared<ReadGate>();
            osc->SetValueFromText(CString(u"fourth.sf2"));
            ASSERT_EQ(document.clients.size(), 1u);
        }
        osc->gate->Open();
        osc->AttachTo(nullptr);
        osc.reset();
        // The watch reaches no freed panel (AddressSanitizer), and its
        // last holder frees it (LeakSanitizer).
        if (last == LastCall::idle)
            EXPECT_FALSE(document.clients[0]->OnIdle());
        else if (last == LastCall::ended)
            document.clients[0]->OnIdleEnded();
    }
}

// A bank file changed on disk since it was read is read again when the value
// names it again (in the background while an engine runs) and when the
// engine starts: renamed over, rewritten in place at the same size with its
// times kept (only its change time tells), truncated. A file left as it was
// is not read again.
TEST(SoundfontControls, ABankFileChangedOnDiskIsReadAgainWhenNamed) {
    const std::vector<uint8_t> first = BankBytes();
    // The same size, other sample words.
    sf2test::Bank other = sf2test::StandardBank();
    for (int16_t& word : other.samples)
        word = static_cast<int16_t>(word / 2);
    const std::vector<uint8_t> second = other.Build();
    ASSERT_EQ(first.size(), second.size());
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("wb-sf-identity-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "bank.sf2").string();
    auto write = [](const std::string& to, const std::vector<uint8_t>& bytes, const char* mode) {
        std::FILE* file = std::fopen(to.c_str(), mode);
        if (file == nullptr)
            return false;
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        return std::fclose(file) == 0 && written;
    };
    enum class Change { none, renamedOver, rewrittenTimesKept, truncated };
    enum class Naming { valueAgain, valueAgainWithEngine, engineStart };
    for (const Naming naming : {Naming::valueAgain, Naming::valueAgainWithEngine, Naming::engineStart}) {
        for (const Change change : {Change::none, Change::renamedOver, Change::rewrittenTimesKept, Change::truncated}) {
            SCOPED_TRACE(static_cast<int>(naming) * 10 + static_cast<int>(change));
            ASSERT_TRUE(write(path, first, "wb"));
            auto player = NewSoundfont<Ctl_SamplePlay2>(u"Soundfont Player");
            player->fromDisk = true;
            const CString value = CString::FromUtf8(path.c_str());
            player->SetValueFromText(value);
            SoundFontData* const read = player->GetBank();
            ASSERT_NE(read, nullptr);
            const int16_t firstWord = read->Samples()[0];
            ASSERT_NE(firstWord, 0);

            struct stat before {};
            ASSERT_EQ(::stat(path.c_str(), &before), 0);
            switch (change) {
            case Change::none: break;
            case Change::renamedOver: {
                const std::string fresh = path + ".new";
                ASSERT_TRUE(write(fresh, second, "wb"));
                ASSERT_EQ(std::rename(fresh.c_str(), path.c_str()), 0);
                break;
            }
            case Change::rewrittenTimesKept: {
                ASSERT_TRUE(write(path, second, "r+b"));
                const timespec times[2] = {before.st_atim, before.st_mtim};
                ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
                struct stat after {};
                ASSERT_EQ(::stat(path.c_str(), &after), 0);
                ASSERT_EQ(after.st_size, before.st_size);
                ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
                break;
            }
            case Change::truncated: std::filesystem::resize_file(path, first.size() / 2); break;
            }

            MessageBoxCapture boxes;
            switch (naming) {
            case Naming::valueAgain: player->SetValueFromText(value); break;
            case Naming::valueAgainWithEngine:
                player->engine = true;
                player->background = true;
                player->SetValueFromText(value);
                if (change != Change::none) {
                    ASSERT_TRUE(TakeBankWithin(*player, std::chrono::seconds(10)));
                }
                break;
            case Naming::engineStart: {
                std::unique_ptr<ug_base> dsp(player->CreateDspObject());
                player->ReleaseDspObject();
                dsp->SetDocumentModule(nullptr);
                break;
            }
            }
            if (change == Change::none) {
                EXPECT_EQ(player->GetBank(), read) << "a file left as it was was read again";
                continue;
            }
            EXPECT_NE(player->GetBank(), read) << "the changed file was not read again";
            if (change == Change::truncated) {
                // Read again: what it still holds, or refused and said.
                EXPECT_TRUE(player->GetBank() != nullptr || boxes.Texts().size() == 1u);
            } else {
                ASSERT_NE(player->GetBank(), nullptr);
                EXPECT_EQ(player->GetBank()->Samples()[0], firstWord / 2);
            }
        }
    }
    std::filesystem::remove_all(folder);
}

// A player panel on bank.sf2 whose DSP twin runs and names the banks (the
// panel's loader serves it); the twin goes with the panel's engine.
struct PlayerWithTwin {
    std::unique_ptr<TestSoundfont<Ctl_SamplePlay2>> panel = NewSoundfont<Ctl_SamplePlay2>(u"Soundfont Player");
    std::unique_ptr<ug_base> dsp;
    PlayerWithTwin() {
        panel->SetValueFromText(CString(u"bank.sf2"));
        panel->background = true;
        dsp.reset(panel->CreateDspObject());
        panel->engine = true;
    }
    PlayerWithTwin(const PlayerWithTwin&) = delete;
    PlayerWithTwin& operator=(const PlayerWithTwin&) = delete;
    ~PlayerWithTwin() {
        panel->engine = false;
        panel->ReleaseDspObject();
        dsp->SetDocumentModule(nullptr);
    }
};

// While the engine runs, the DSP twin names the banks by its own value: a
// value the panel gets names a bank that the panel neither reads nor asks
// for (it tells the twin to look at its value, code 10), and shows once the
// twin's request is read and the twin plays it. The twin's request reads the
// bank with the value's channel table.
TEST(SoundfontControls, WithAnEngineTheTwinAsksForTheBankAndThePanelShowsItOncePlayed) {
    PlayerWithTwin running;
    auto& player = running.panel;
    SoundFontData* const first = player->GetBank();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(player->PanelState().DspServed());
    player->notifications.clear();

    CString second(u"second.sf2");
    for (int32_t c = 0; c < 16; ++c)
        second += Entry(0, c == 2 ? 3 : 0, 1);
    second += u",";
    player->SetValueFromText(second);
    EXPECT_EQ(player->notifications, std::vector<int32_t>{Ctl_Soundfont_base::kNotifyBankLoading});
    EXPECT_EQ(player->GetLoadingPath(), CString(u"second.sf2"));
    EXPECT_EQ(player->GetBank(), first);
    EXPECT_EQ(player->PanelState().Published(), first);
    EXPECT_EQ(player->GetChannel(2).program, 3) << "the panel does not show the value's table";

    // The twin asks (on the audio thread, by its value).
    const std::u16string value(second.View());
    const uint32_t request = player->PanelState().AskFromDsp(value);
    ASSERT_NE(request, 0u);
    ASSERT_TRUE(player->PanelState().WaitForDspDone(request));
    EXPECT_GT(player->PanelState().WaitForDspBytes(request), 0u);
    SoundFontData* const read = player->PanelState().Published();
    ASSERT_NE(read, first);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Channel(2).program, 3) << "the twin's bank lacks the value's table";
    EXPECT_NE(read->FindZone(2, 50, 10), nullptr);
    EXPECT_EQ(player->ReadInBackground(), std::vector<CString>{CString(u"second.sf2")});
    // Shown once the twin plays it, not before.
    EXPECT_FALSE(player->TakeLoadedBank());
    player->PanelState().SetDspTaken(request);
    ASSERT_TRUE(player->TakeLoadedBank());
    EXPECT_EQ(player->GetBank(), read);
    EXPECT_EQ(player->GetLoadedPath(), CString(u"second.sf2"));
    EXPECT_TRUE(player->GetLoadingPath().IsEmpty());
    EXPECT_EQ(player->GetValueText(), second);

    // The twin reads that bank again by itself (its file changed on disk,
    // seen at a resume): the panel shows the new read once the twin plays
    // it, at the refresh the twin asks for.
    const uint32_t again = player->PanelState().AskFromDsp(value);
    ASSERT_TRUE(player->PanelState().WaitForDspDone(again));
    SoundFontData* const reread = player->PanelState().Published();
    ASSERT_NE(reread, read);
    ASSERT_NE(reread, nullptr);
    player->PanelState().SetDspTaken(again);
    player->Refresh();
    EXPECT_EQ(player->GetBank(), reread) << "the panel shows the bank read before";
    EXPECT_EQ(player->GetLoadedPath(), CString(u"second.sf2"));
    EXPECT_TRUE(player->GetLoadingPath().IsEmpty());

    // A failure is shown the same way.
    MessageBoxCapture boxes;
    player->SetTitle(CString(u"Piano"));
    player->SetValueFromText(CString(u"missing.sf2"));
    const uint32_t missing = player->PanelState().AskFromDsp(u"missing.sf2");
    ASSERT_TRUE(player->PanelState().WaitForDspDone(missing));
    EXPECT_EQ(player->PanelState().WaitForDspBytes(missing), 0u);
    EXPECT_EQ(player->PanelState().Published(), nullptr);
    player->PanelState().SetDspTaken(missing);
    ASSERT_TRUE(player->TakeLoadedBank());
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], u"Piano: Can't load file: missing.sf2");
    EXPECT_EQ(player->GetBank(), nullptr);
}

// The panel looks for the twin's bank at every idle step while the loader
// reads it, so the read's end can fall between any two of its steps (or
// inside one): it takes the bank only once the twin plays it, however the
// two meet.
TEST(SoundfontControls, ThePanelTakesTheTwinsBankOnlyOnceTheTwinPlaysIt) {
    PlayerWithTwin running;
    auto& player = running.panel;
    ASSERT_TRUE(player->PanelState().DspServed());

    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        CString value(round % 2 == 0 ? u"second.sf2" : u"third.sf2");
        for (int32_t c = 0; c < 16; ++c)
            value += Entry(0, c == 0 ? 1 + round % 5 : 0, 1);
        value += u",";
        player->SetValueFromText(value);
        SoundFontData* const before = player->PanelState().Published();
        const uint32_t request = player->PanelState().AskFromDsp(std::u16string(value.View()));
        ASSERT_NE(request, 0u);
        // Steps while the loader reads, and on for a while after it published.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int stepsAfter = 0;
        while (stepsAfter < 200 && std::chrono::steady_clock::now() < end) {
            if (player->PanelState().Published() != before)
                ++stepsAfter;
            ASSERT_FALSE(player->TakeLoadedBank()) << "the panel took the bank before the twin played it";
        }
        ASSERT_EQ(stepsAfter, 200) << "the loader published nothing";
        player->PanelState().SetDspTaken(request);
        ASSERT_TRUE(player->TakeLoadedBank());
        EXPECT_EQ(player->GetBank(), player->PanelState().Published());
        EXPECT_EQ(player->GetChannel(0).program, 1 + round % 5);
    }
}
