// The SoundFont panel controls: loading a bank named by the value, the
// channel table in the value text, the oscillator's one channel and the
// player's sixteen, bank and preset selection, the automatic lists of the
// "Bank" and "Patch" plugs, the notifications to the DSP twins, and the panel.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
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

// A SoundFont control whose files come from memory and whose DSP twins are
// a record of the notifications; with `engine` set, it has a twin, which
// reports playing `playing`.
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
    FileRef<LoadedFile> playing;
    // Files from disk, as the control opens them itself.
    bool fromDisk = false;

protected:
    bool HasDsp() override { return engine; }
    FileRef<LoadedFile> DspPlaying() override { return playing; }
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
        FileOpener FindFile(const CString& name, const CString& extension, UINT) override {
            opened.push_back(name + u"|" + extension);
            return [embedded = name == u"embedded.sf2"](NamedFileRefusal&) -> std::unique_ptr<CFile> {
                if (!embedded)
                    return nullptr;
                return std::make_unique<CMemFile>(BankBytes().data(), static_cast<UINT>(BankBytes().size()));
            };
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

    // While no engine runs the panel reads the bank at once, in a loaded
    // document as while the document is read.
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

// While an engine runs the twin's value names the bank: the panel reads,
// publishes and frees no bank and sends the twin nothing; a value naming
// another bank opens no file, the panel's choices go into the value alone,
// and the panel shows the bank the twin reports playing, holding it.
TEST(SoundfontControls, WithAnEngineThePanelOnlyShowsWhatTheTwinPlays) {
    auto player = NewSoundfont<Ctl_SamplePlay2>(u"Soundfont Player");
    player->SetValueFromText(CString(u"bank.sf2"));
    SoundFontData* const first = player->GetBank();
    ASSERT_NE(first, nullptr);
    player->engine = true;
    player->notifications.clear();
    player->opened.clear();

    CString second(u"second.sf2");
    for (int32_t c = 0; c < 16; ++c)
        second += Entry(0, c == 2 ? 3 : 0, 1);
    second += u",";
    player->SetValueFromText(second);
    EXPECT_TRUE(player->opened.empty()) << "the panel opened a bank while an engine runs";
    EXPECT_EQ(player->GetBank(), first);
    EXPECT_EQ(player->GetLoadedPath(), CString(u"bank.sf2"));
    EXPECT_EQ(player->GetValueText(), second);
    // The value's table is shown.
    EXPECT_EQ(player->GetChannel(2).program, 3);

    // A preset chosen in the panel: the value holds it; the bank the twin
    // plays is the audio thread's, and the twin is told nothing.
    const int32_t before = first->Channel(0).program;
    player->FindPlugByName(CString(u"Patch"))->SetValueText(CString(u"2"));
    EXPECT_EQ(player->GetChannel(0).program, 2);
    EXPECT_TRUE(player->GetValueText().View().starts_with(u"second.sf2" + ToStdWString(Entry(0, 2, 1))))
        << player->GetValueText().ToUtf8();
    EXPECT_EQ(first->Channel(0).program, before);
    // So is a channel switched off.
    TestRoot root;
    CVisualOb* visual = player->CreateVisual(&root);
    visual->SetRect(RECT{0, 0, 100, 56});
    player->OnLButtonUp(visual, 0, 45, 5);
    EXPECT_EQ(player->GetChannel(0).on, 0);
    EXPECT_TRUE(first->ChannelEnabled(0));
    EXPECT_TRUE(player->notifications.empty());

    // The twin reports playing the second bank: the panel shows it (its
    // list is the new bank's) and holds it; nothing is opened.
    sf2test::Bank other = sf2test::StandardBank();
    auto* read = sf2test::LoadBank(other.Build());
    ASSERT_NE(read, nullptr);
    read->SetBank(2, 0);
    read->SetProgram(2, 3);
    player->playing = FileRef<LoadedFile>(new SoundFontBank(read, CString(u"second.sf2")));
    player->Refresh();
    EXPECT_EQ(player->GetBank(), read);
    EXPECT_EQ(player->GetLoadedPath(), CString(u"second.sf2"));
    EXPECT_TRUE(player->opened.empty());
    player->playing.reset();
    EXPECT_EQ(read->Channel(2).program, 3) << "the panel let go of the bank it shows";

    // Unloading empties the value; the twin, whose value names no bank
    // then, reports a bank without data: the panel shows none.
    player->OnCommand(Ctl_Soundfont_base::kCommandUnload);
    EXPECT_EQ(player->GetValueText(), CString());
    EXPECT_EQ(player->GetBank(), read) << "unloaded before the twin let go";
    player->playing = FileRef<LoadedFile>(new SoundFontBank(nullptr, CString()));
    player->Refresh();
    EXPECT_EQ(player->GetBank(), nullptr);
    EXPECT_TRUE(player->notifications.empty());
    player->engine = false;
}

// A bank file changed on disk since it was read is read again when the value
// names it again while no engine runs (an engine's twin looks at it when it
// opens and at a resume): renamed over, rewritten in place at the same size
// with its times kept (only its change time tells), truncated. A file left
// as it was is not read again.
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
    for (const Change change : {Change::none, Change::renamedOver, Change::rewrittenTimesKept, Change::truncated}) {
        SCOPED_TRACE(static_cast<int>(change));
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
        player->SetValueFromText(value);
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
    std::filesystem::remove_all(folder);
}
