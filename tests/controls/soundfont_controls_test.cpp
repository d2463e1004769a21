// The SoundFont panel controls: the bank the DSP twin plays and no file
// read, the channel table in the value text, the oscillator's one channel and
// the player's sixteen, bank and preset selection, the automatic lists of the
// "Bank" and "Patch" plugs, and the panel.
#include <gtest/gtest.h>

#include <memory>
#include <string>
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

// A SoundFont control whose DSP twin is a stand-in: with `engine` set, it
// has a twin, which reports playing `playing`.
template <class Base>
class TestSoundfont : public Base {
public:
    using Base::Base;
    CString browseAnswer;
    int32_t menuAnswer = 0;
    int menuItems = -1;
    bool engine = false;
    FileRef<LoadedFile> playing;

    // The engine runs and the twin reports playing the test bank as `path`
    // (read by the sound side); the panel looks, as at the twin's refresh.
    SoundFontData* Play(const CString& path) {
        engine = true;
        SoundFontData* bank = sf2test::LoadBank(BankBytes());
        playing = FileRef<LoadedFile>(new SoundFontBank(bank, path));
        this->Refresh();
        return bank;
    }

protected:
    bool HasDsp() override { return engine; }
    FileRef<LoadedFile> DspPlaying() override { return playing; }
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

// The panel reads no bank, however its value is set (the project being
// read, a host's call, the panel's own browse): a host waits for the thread
// it runs on. It shows the value's channel table (the defaults, with channel
// 10 on the drum bank, when it has none) and no bank until a twin plays one.
TEST(SoundfontControls, ThePanelOpensNoBankAndShowsTheValuesTable) {
    class BankApplication : public TestDspApplication {
    public:
        std::vector<CString> found;
        FileOpener FindFile(const CString& name, const CString& extension, UINT) override {
            found.push_back(name + u"|" + extension);
            return [](NamedFileRefusal&) -> std::unique_ptr<CFile> {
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
    CString stored(u"bank.sf2");
    for (int32_t c = 0; c < 16; ++c)
        stored += Entry(c == 3 ? 128 : 0, c == 2 ? 3 : 0, c == 5 ? 0 : 1);
    stored += u",";
    enum class Way { projectRead, valueSet, browsed };
    struct Case {
        const char* name;
        Way way;
        CString value;
    } const cases[] = {
        {"read with its table", Way::projectRead, stored},
        {"read without a table", Way::projectRead, CString(u"bank.sf2")},
        {"set", Way::valueSet, stored},
        {"set without a table", Way::valueSet, CString(u"bank.sf2")},
        {"browsed", Way::browsed, CString(u"bank.sf2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BankApplication application;
        Document document;
        document.application = &application;
        CContainer root;
        root.SetDocument(&document);
        TestSoundfont<Ctl_SamplePlay2> player(ModuleRegistry::Instance().Find(CString(u"Soundfont Player")));
        player.AttachTo(&root);
        MessageBoxCapture boxes;
        switch (c.way) {
        case Way::projectRead:
            document.SetLoaded(false);
            player.FindPlugByName(CString(u"File Name"))->SetValueText(c.value);
            player.Init(true);
            break;
        case Way::valueSet:
            player.Init(false);
            player.SetValueFromText(c.value);
            break;
        case Way::browsed:
            player.Init(false);
            player.browseAnswer = c.value;
            player.OnLButtonUp(nullptr, 0, 10, 50);
            break;
        }
        EXPECT_TRUE(application.found.empty()) << "the panel asked for " << application.found.front().ToUtf8();
        EXPECT_EQ(player.GetBank(), nullptr);
        EXPECT_TRUE(boxes.Texts().empty());
        const bool table = c.value != CString(u"bank.sf2");
        EXPECT_EQ(player.GetChannel(2).program, table ? 3 : 0);
        EXPECT_EQ(player.GetChannel(3).bank, table ? 128 : 0);
        EXPECT_EQ(player.GetChannel(5).on, table ? 0 : 1);
        EXPECT_EQ(player.GetChannel(9).bank, table ? 0 : 128);
        EXPECT_EQ(player.GetAutoEnumList(player.FindPlugByName(CString(u"Patch")), CString()), CString(u"<none>"));
        player.AttachTo(nullptr);
    }
}

// Until the twin plays a bank the panel says so; it shows the one the twin
// reports, and lets go of it when no engine runs and the value names
// another bank or none (it does not read that one either).
TEST(SoundfontControls, ThePanelShowsTheBankTheTwinPlaysAndLetsGoOfItWhenNotNamed) {
    auto osc = NewSoundfont<Cosc_sf>(u"Soundfont Oscillator");
    osc->SetValueFromText(CString(u"bank.sf2"));
    EXPECT_EQ(osc->GetBank(), nullptr);
    SoundFontData* const played = osc->Play(CString(u"bank.sf2"));
    EXPECT_EQ(osc->GetBank(), played);
    EXPECT_EQ(osc->GetLoadedPath(), CString(u"bank.sf2"));

    // The engine goes (a host's restart): the bank shown stays while the
    // value names it, and goes when it names another.
    osc->engine = false;
    osc->playing.reset();
    osc->SetValueFromText(CString(u"bank.sf2"));
    EXPECT_EQ(osc->GetBank(), played);
    osc->SetValueFromText(CString(u"other.sf2"));
    EXPECT_EQ(osc->GetBank(), nullptr);
    EXPECT_EQ(osc->GetLoadedPath(), CString());

    osc->Play(CString(u"other.sf2"));
    osc->engine = false;
    osc->playing.reset();
    osc->OnCommand(Ctl_Soundfont_base::kCommandUnload);
    EXPECT_EQ(osc->GetValueText(), CString());
    EXPECT_EQ(osc->GetBank(), nullptr);
}

// "Bank" and "Patch" values outside the bank and preset numbers select
// nothing (they would otherwise name other menu commands).
TEST(SoundfontControls, PlugValuesOutsideTheNumbersSelectNothing) {
    auto osc = NewSoundfont<Cosc_sf>(u"Soundfont Oscillator");
    osc->SetValueFromText(CString(u"bank.sf2"));
    ASSERT_NE(osc->Play(CString(u"bank.sf2")), nullptr);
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

TEST(SoundfontControls, ListsOfBanksAndPresetsAndSelection) {
    auto osc = NewSoundfont<Cosc_sf>(u"Soundfont Oscillator");
    IPlug* bank = osc->FindPlugByName(CString(u"Bank"));
    IPlug* patch = osc->FindPlugByName(CString(u"Patch"));
    ASSERT_NE(bank, nullptr);
    ASSERT_NE(patch, nullptr);
    EXPECT_EQ(osc->GetAutoEnumList(bank, CString()), CString(u"<none>"));
    osc->SetValueFromText(CString(u"bank.sf2"));
    SoundFontData* const played = osc->Play(CString(u"bank.sf2"));
    // Bank 1 holds only a ROM-sample preset; a gap in the presets carries "=".
    EXPECT_EQ(osc->GetAutoEnumList(bank, CString()), CString(u"Bank   0=0,Bank 128=128"));
    EXPECT_EQ(osc->GetAutoEnumList(patch, CString()), CString(u"  1 - Grand,  3 - Half=2,  4 - Held"));

    // Choosing preset 3, then a bank without it: the bank's first RAM preset.
    // The choices go into the value; the bank played is the twin's.
    patch->SetValueText(CString(u"3"));
    EXPECT_EQ(osc->GetChannel(0).program, 3);
    EXPECT_EQ(played->Channel(0).program, 255);
    bank->SetValueText(CString(u"128"));
    EXPECT_EQ(osc->GetChannel(0).bank, 128);
    EXPECT_EQ(osc->GetChannel(0).program, 0);
    EXPECT_EQ(patch->GetValueText(), CString(u"0"));
    EXPECT_EQ(bank->GetValueText(), CString(u"128"));
    EXPECT_TRUE(osc->GetValueText().View().starts_with(u"bank.sf2" + ToStdWString(Entry(128, 0, 1))));

    // Unloading empties the value, which the twin follows.
    osc->OnCommand(Ctl_Soundfont_base::kCommandUnload);
    EXPECT_EQ(osc->GetValueText(), CString());
}

TEST(SoundfontControls, PanelClicksLoadToggleChannelsAndOpenMenus) {
    auto player = NewSoundfont<Ctl_SamplePlay2>(u"Soundfont Player");
    TestRoot root;
    CVisualOb* visual = player->CreateVisual(&root);
    visual->SetRect(RECT{0, 0, 100, 56});

    player->browseAnswer = CString(u"bank.sf2");
    player->OnLButtonUp(visual, 0, 10, 50);
    EXPECT_EQ(player->GetValueText().Left(8), CString(u"bank.sf2"));
    ASSERT_NE(player->Play(CString(u"bank.sf2")), nullptr);

    // The channel's on switch: the value holds it (the twin takes it there).
    player->OnLButtonUp(visual, 0, 45, 5);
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

// While an engine runs the twin's value names the bank: the panel publishes
// and frees no bank and changes none; a value naming another bank keeps the
// one shown until the twin plays the new one, the panel's choices go into
// the value alone, and the panel shows the bank the twin reports playing,
// holding it.
TEST(SoundfontControls, WithAnEngineThePanelOnlyShowsWhatTheTwinPlays) {
    auto player = NewSoundfont<Ctl_SamplePlay2>(u"Soundfont Player");
    player->SetValueFromText(CString(u"bank.sf2"));
    SoundFontData* const first = player->Play(CString(u"bank.sf2"));
    ASSERT_NE(first, nullptr);

    CString second(u"second.sf2");
    for (int32_t c = 0; c < 16; ++c)
        second += Entry(0, c == 2 ? 3 : 0, 1);
    second += u",";
    player->SetValueFromText(second);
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
    player->engine = false;
}
