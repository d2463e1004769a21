// The hand-overs between the GUI thread and the audio thread, and between the
// audio threads of two plug-in instances, driven from both sides at once:
// - two instances' panel-control modules take their MIDI-automation pin
//   values, each on its own audio thread;
// - the frequency analyser writes spectra while its panel paints them;
// - the multistage envelope takes segment lists while its editor publishes
//   and frees them;
// - a SoundFont panel takes new channel tables while its oscillator selects
//   zones.
// Under ThreadSanitizer a shared variable without its protocol is reported.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "shell/builtin_modules.h"
#include "catalogue/module_registry.h"
#include "controls/ctl_env_edit.h"
#include "controls/ctl_freqan.h"
#include "controls/ctl_soundfont.h"
#include "core/cug.h"
#include "engine/inter_thread_que.h"
#include "engine/ug_control.h"
#include "gui/cvisualob.h"
#include "gui_bindings/gui_binding_ops.h"
#include "modules/players/ug_osc_sf.h"
#include "modules/sound/ug_envelope_ms.h"
#include "modules/utility/ug_freq_anal.h"
#include "platform/gfx/cdc.h"
#include "platform/gfx/gdi_objects.h"
#include "testing/module_bench.h"
#include "tests/controls/widget_fixtures.h"
#include "testing/sf2_fixture.h"
#include "platform/threads/thread_role.h"

namespace {

// Runs the audio side in host blocks until the GUI side has finished, then
// a little more so that its last messages are delivered.
void RunUntil(ModuleBench& bench, const std::atomic<bool>& guiDone, int hostBlock = 64) {
    while (!guiDone.load())
        bench.Run(hostBlock, hostBlock);
    // Messages the GUI thread wrote while the ring was full wait in the
    // queue's overflow until the writer side pumps it, as the editor's timer
    // does; the GUI thread has finished, so this thread takes its place.
    interThreadQue& queue = bench.Master().GuiToDspQueue();
    bench.Master().RequestQueueService();
    for (int i = 0; i < 1000 && !queue.IsEmpty(); ++i) {
        queue.PumpQueueClients();
        bench.Master().RequestQueueService();
        bench.Run(hostBlock, hostBlock);
    }
    bench.Run(hostBlock * 8, hostBlock);
}

TEST(SharedState, TwoInstancesControlModulesKeepTheirOwnPins) {
    constexpr int kSamples = 20000;
    std::vector<std::unique_ptr<ModuleBench>> benches;
    for (int i = 0; i < 2; ++i) {
        auto bench = std::make_unique<ModuleBench>(ModuleBenchOptions{.subBlockSize = 16});
        bench->Create<ug_control>();
        // "Channel" (pin 0) and "MIDI In" (pin 1) change all the time.
        for (uint32_t t = 0; t < kSamples; t += 16) {
            bench->SetValue(0, t, static_cast<int32_t>((t / 16 + static_cast<uint32_t>(i)) % 17) - 1);
            bench->SendMidi(1, t, {0x90, 60, 100});
        }
        bench->SetValue(3, 0, int32_t{i + 5});
        benches.push_back(std::move(bench));
    }
    std::vector<std::thread> audio;
    for (auto& bench : benches)
        audio.emplace_back([&bench] { bench->Run(kSamples, 64); });
    for (auto& t : audio)
        t.join();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(static_cast<ug_control&>(benches[static_cast<size_t>(i)]->Module()).midiControllerId, i + 5);
}

TEST(SharedState, FrequencyAnalyserSpectraWhileThePanelPaints) {
    ResetWidgetGlobals();
    ModuleBench bench;
    auto& analyser = bench.Create<ug_freq_anal>();
    Ctl_FreqAn panel;
    TestRoot root;
    CVisualOb* visual = panel.CreateVisual(&root);
    visual->SetRect(RECT{0, 0, 128, 50});
    analyser.SetDocumentModule(&panel);
    analyser.SetPanelArrays(panel.LinearBuffer(), panel.LogBuffer());
    bench.SetAudioStream(ug_freq_anal::PN_SIGNAL_IN, 0, [](uint32_t t) { return (t % 64) < 32 ? 0.5f : -0.5f; });
    bench.Run(64, 64);

    std::atomic<bool> guiDone{false};
    std::thread gui([&] {
        ThreadRoleScope role(ThreadRole::Gui);
        CDC dc;
        dc.CreateCompatibleDC(nullptr);
        CBitmap bitmap;
        bitmap.CreateBitmap(128, 50, 1, 32, nullptr);
        CBitmap* old = dc.SelectObject(&bitmap);
        for (int frame = 0; frame < 200; ++frame) {
            // What the delivery of "refr" does: the analyser may capture again.
            panel.SetRefreshMark(false);
            panel.Paint(visual, &dc);
        }
        dc.SelectObject(old);
        guiDone.store(true);
    });
    RunUntil(bench, guiDone, 256);
    gui.join();
    // The square wave's fundamental (bin 16 of 1024) stands well above the floor.
    EXPECT_GT(panel.LinearBuffer()[16].load(), -60.0f);
    analyser.SetDocumentModule(nullptr);
}

// An envelope editor linked to its DSP twin on a bench.
class LinkedEnvEdit : public Ctl_Env_Edit {
public:
    explicit LinkedEnvEdit(ug_envelope_ms* dsp)
        : Ctl_Env_Edit(ModuleRegistry::Instance().Find(CString(u"Multistage Env"))), envelope_(dsp) {
        dsp_ = dsp;
        dsp->SetDocumentModule(this);
    }
    // As when a plug-in closes, the DSP side lets go of the editor's list
    // (the engine has stopped) before the editor frees its lists.
    ~LinkedEnvEdit() override {
        envelope_->SetDocumentModule(nullptr);
        envelope_->ReadSegments();
        dsp_ = nullptr;
    }

private:
    ug_envelope_ms* envelope_;
};

TEST(SharedState, EnvelopeSegmentListsHandedOverWhileTheEditorEdits) {
    RegisterBuiltinModules();
    InstallGuiBindings();
    ModuleBench bench({.sampleRate = 1000.0f, .subBlockSize = 16, .guiThreadOfItsOwn = true});
    auto& envelope = bench.Create<ug_envelope_ms>();
    auto edit = std::make_unique<LinkedEnvEdit>(&envelope);
    bench.SetAudioStream(ug_envelope_ms::PN_GATE, 0, [](uint32_t t) { return (t % 200) < 100 ? 1.0f : 0.0f; });
    bench.Run(64, 64);

    std::atomic<bool> guiDone{false};
    std::thread gui([&] {
        ThreadRoleScope role(ThreadRole::Gui);
        const char16_t* texts[] = {u"(0.05,0.5)S(0.1,0.2)(0.3,0.0)", u"(0.02,1.0)(0.04,0.0)",
                                   u"(0.01,0.3)S(0.02,0.9)(0.05,0.1)(0.06,0.0)"};
        for (int i = 0; i < 3000; ++i) {
            edit->SetValueText(-1, CString(texts[i % 3]));
            bench.Master().RequestQueueService(); // as the host call's end does
            if (i % 8 == 0)
                std::this_thread::yield();
        }
        guiDone.store(true);
    });
    RunUntil(bench, guiDone);
    gui.join();
    // One more edit while no block runs: lists are freed when the editor
    // publishes, and this time no reader can be between its load and its count.
    edit->SetValueText(-1, CString(u"(0.02,1.0)(0.04,0.0)"));
    RunUntil(bench, guiDone);
    // The envelope holds the last list; of 3001 lists at most the one it
    // held before is still waiting to be freed.
    EXPECT_EQ(edit->CurrentSegmentList()->useCount.load(), 1);
    EXPECT_LE(edit->HolderCount(), 2u);
    edit.reset();
}

// A SoundFont oscillator panel whose bank comes from memory, linked to its
// DSP twin on a bench.
class LinkedSoundfont : public Cosc_sf {
public:
    LinkedSoundfont() : Cosc_sf(ModuleRegistry::Instance().Find(CString(u"Soundfont Oscillator"))) {}
    ~LinkedSoundfont() override { Unlink(); }
    void Link(ug_osc_sf* dsp) {
        dsp_ = dsp;
        dsp->SetDocumentModule(this);
        dsp->SetPanel(&PanelState());
    }
    void Unlink() {
        if (dsp_)
            dsp_->SetDocumentModule(nullptr);
        dsp_ = nullptr;
    }

    // Banks named from now on are read by the panel's loader.
    bool background = false;

protected:
    std::unique_ptr<CFile> OpenBankFile(const CString&, NamedFileRefusal&) override {
        return std::make_unique<CMemFile>(bytes_.data(), static_cast<UINT>(bytes_.size()));
    }
    bool LoadsInBackground() override { return background; }
    SoundFontBankLoader::OpenFunction BankOpener(const CString&) override {
        return [this](NamedFileRefusal&) -> std::unique_ptr<CFile> {
            return std::make_unique<CMemFile>(bytes_.data(), static_cast<UINT>(bytes_.size()));
        };
    }

private:
    const std::vector<uint8_t> bytes_ = sf2test::StandardBank().Build();
};

TEST(SharedState, SoundfontChannelTablesWhileTheOscillatorSelectsZones) {
    RegisterBuiltinModules();
    InstallGuiBindings();
    auto panel = std::make_unique<LinkedSoundfont>();
    panel->Init(false);
    panel->SetValueFromText(CString(u"bank.sf2"));
    ASSERT_NE(panel->GetBank(), nullptr);
    ModuleBench bench({.guiThreadOfItsOwn = true});
    auto& osc = bench.Create<ug_osc_sf>();
    panel->Link(&osc);
    // A new zone at every gate rise, keys across the instrument's splits.
    bench.SetAudioStream(ug_osc_sf::PN_GATE, 0, [](uint32_t t) { return (t % 96) < 48 ? 1.0f : 0.0f; });
    bench.SetAudioStream(ug_osc_sf::PN_PITCH, 0, [](uint32_t t) { return static_cast<float>(t % 960) / 2000.0f; });
    bench.Run(64, 64);

    // Stored channel tables (a program change or a chunk): channel 1
    // switches between the presets of bank 0.
    std::vector<CString> tables;
    for (int program : {0, 3, 2}) {
        CString table(u"bank.sf2");
        for (int c = 0; c < 16; ++c)
            table.AppendFormat(u",%3d %3d %1d", 0, c == 0 ? program : 0, 1);
        tables.push_back(table + u",");
    }
    std::atomic<bool> guiDone{false};
    std::thread gui([&] {
        ThreadRoleScope role(ThreadRole::Gui);
        for (int i = 0; i < 600; ++i) {
            panel->SetValueFromText(tables[static_cast<size_t>(i % 3)]);
            // What the delivery of "refr" does: the panel reads the bank back.
            if (i % 16 == 0)
                panel->Refresh();
            bench.Master().RequestQueueService(); // as the host call's end does
            if (i % 4 == 0)
                std::this_thread::yield();
        }
        guiDone.store(true);
    });
    RunUntil(bench, guiDone);
    gui.join();
    // The last table reached the bank through the oscillator.
    EXPECT_EQ(panel->GetBank()->Channel(0).program.load(), 2);
    panel.reset();
}

// The panel loads bank after bank (each a new SoundFontData, notification 9
// each) while the oscillator takes them on the audio thread and plays: a
// bank the panel lets go of must not be freed while the audio side may still
// take it, and the audio side lets go of banks without freeing them.
TEST(SharedState, SoundfontBankReloadsWhileTheOscillatorTakesThem) {
    RegisterBuiltinModules();
    InstallGuiBindings();
    auto panel = std::make_unique<LinkedSoundfont>();
    panel->Init(false);
    panel->SetValueFromText(CString(u"a.sf2"));
    ASSERT_NE(panel->GetBank(), nullptr);
    ModuleBench bench({.subBlockSize = 16, .guiThreadOfItsOwn = true});
    auto& osc = bench.Create<ug_osc_sf>();
    panel->Link(&osc);
    bench.SetAudioStream(ug_osc_sf::PN_GATE, 0, [](uint32_t t) { return (t % 64) < 32 ? 1.0f : 0.0f; });
    bench.Run(64, 64);

    std::atomic<bool> guiDone{false};
    std::thread gui([&] {
        ThreadRoleScope role(ThreadRole::Gui);
        for (int i = 0; i < 3000; ++i) {
            // A path that differs from the loaded one loads a new bank.
            panel->SetValueFromText(CString(i % 2 ? u"a.sf2" : u"b.sf2"));
            // What the delivery of "refr" does after the oscillator let go.
            if (i % 8 == 0)
                panel->Refresh();
            bench.Master().RequestQueueService(); // as the host call's end does
        }
        guiDone.store(true);
    });
    RunUntil(bench, guiDone, 16);
    gui.join();
    ThreadRoleScope role(ThreadRole::Gui);
    // The last notification gave the oscillator the panel's last bank, and
    // every bank before it was freed on the GUI side once let go.
    EXPECT_EQ(osc.Data(), panel->GetBank());
    panel->Refresh();
    EXPECT_EQ(panel->PanelState().HeldCount(), 1u);
    panel.reset();
}

// The same with every bank read by the panel's loader: the GUI side names
// bank after bank (and goes back to the one it has) while the loader reads
// and publishes them and the oscillator takes each once its load is over.
TEST(SharedState, SoundfontBanksReadByTheLoaderWhileTheOscillatorTakesThem) {
    RegisterBuiltinModules();
    InstallGuiBindings();
    auto panel = std::make_unique<LinkedSoundfont>();
    panel->Init(false);
    panel->SetValueFromText(CString(u"a.sf2"));
    ASSERT_NE(panel->GetBank(), nullptr);
    ModuleBench bench({.subBlockSize = 16, .guiThreadOfItsOwn = true});
    auto& osc = bench.Create<ug_osc_sf>();
    panel->Link(&osc);
    bench.SetAudioStream(ug_osc_sf::PN_GATE, 0, [](uint32_t t) { return (t % 64) < 32 ? 1.0f : 0.0f; });
    bench.Run(64, 64);
    panel->background = true;

    std::atomic<bool> guiDone{false};
    std::thread gui([&] {
        ThreadRoleScope role(ThreadRole::Gui);
        static const char16_t* const kPaths[] = {u"b.sf2", u"c.sf2", u"a.sf2", u"c.sf2"};
        for (int i = 0; i < 800; ++i) {
            panel->SetValueFromText(CString(kPaths[i % 4]));
            // What an idle step and the delivery of "refr" do.
            if (i % 3 == 0)
                panel->OnIdle();
            if (i % 8 == 0)
                panel->Refresh();
            bench.Master().RequestQueueService(); // as the host call's end does
            if (i % 16 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        guiDone.store(true);
    });
    RunUntil(bench, guiDone, 16);
    gui.join();
    // The last bank named is read, published, taken by the oscillator at a
    // look, and by the panel at its idle step.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (panel->PanelState().LoadInFlight() || osc.Data() != panel->PanelState().Published()) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "the oscillator never took the last bank";
        bench.Run(64, 16);
    }
    ThreadRoleScope role(ThreadRole::Gui);
    panel->OnIdle();
    EXPECT_EQ(panel->GetLoadedPath(), CString(u"c.sf2"));
    EXPECT_EQ(osc.Data(), panel->GetBank());
    // Every bank before it is freed by the loader, once let go (a bank
    // published twice kept a reference of the state's too many).
    while (panel->PanelState().HeldCount() != 1) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "banks let go of were never freed";
        panel->Refresh();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    panel.reset();
}

} // namespace
