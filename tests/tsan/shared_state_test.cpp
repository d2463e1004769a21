// The hand-overs between the GUI thread and the audio thread, and between the
// audio threads of two plug-in instances, driven from both sides at once:
// - two instances' panel-control modules take their MIDI-automation pin
//   values, each on its own audio thread;
// - the frequency analyser writes spectra while its panel paints them;
// - the multistage envelope takes segment lists while its editor publishes
//   and frees them;
// - a SoundFont panel shows the bank its oscillator plays while the
//   oscillator's value names bank after bank.
// Under ThreadSanitizer a shared variable without its protocol is reported.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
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
#include "testing/wav_fixture.h"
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

// A SoundFont oscillator whose value the test sets on the audio thread (a
// bench has no parameter to hold it).
class NamedSoundfont : public ug_osc_sf {
public:
    std::u16string value;

protected:
    std::u16string_view NamedValue() const override { return value; }
};

// A SoundFont oscillator panel linked to its DSP twin on a bench.
class LinkedSoundfont : public Cosc_sf {
public:
    LinkedSoundfont() : Cosc_sf(ModuleRegistry::Instance().Find(CString(u"Soundfont Oscillator"))) {}
    ~LinkedSoundfont() override { Unlink(); }
    void Link(ug_osc_sf* dsp) {
        dsp_ = dsp;
        dsp->SetDocumentModule(this);
    }
    void Unlink() {
        if (dsp_)
            dsp_->SetDocumentModule(nullptr);
        dsp_ = nullptr;
    }
};

// The oscillator's value names bank after bank while it plays: the loader
// reads them, the oscillator takes each at its start and lets go of the one
// before, and the panel, on its own thread, shows what the oscillator
// reports playing (holding it, and letting go of the one it showed) and
// lists its presets. The last release of a bank, on whichever thread, hands
// it to the loader thread.
TEST(SharedState, SoundfontBanksNamedWhileThePanelShowsWhatPlays) {
    RegisterBuiltinModules();
    InstallGuiBindings();
    wav_fixture::TempFolder folder;
    const std::string paths[] = {folder.Write("a.sf2", sf2test::StandardBank().Build()),
                                 folder.Write("b.sf2", sf2test::StandardBank().Build()),
                                 folder.Write("c.sf2", sf2test::StandardBank().Build())};
    auto panel = std::make_unique<LinkedSoundfont>();
    panel->Init(false);
    ModuleBench bench({.subBlockSize = 16, .guiThreadOfItsOwn = true});
    bench.Application().backgroundFileLoads = true;
    auto& osc = bench.Create<NamedSoundfont>();
    osc.value = CString::FromUtf8(paths[0]).Str();
    panel->Link(&osc);
    bench.SetAudioStream(ug_osc_sf::PN_GATE, 0, [](uint32_t t) { return (t % 64) < 32 ? 1.0f : 0.0f; });
    bench.Run(64, 64);

    std::atomic<bool> guiDone{false};
    std::thread gui([&] {
        ThreadRoleScope role(ThreadRole::Gui);
        IPlug* patch = panel->FindPlugByName(CString(u"Patch"));
        for (int i = 0; i < 3000 && !guiDone.load(); ++i) {
            // What the delivery of "refr" does, and a look at the lists.
            panel->Refresh();
            if (patch)
                (void)panel->GetAutoEnumList(patch, CString());
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    // Each bank plays before the next is named (its start lies 0.1 s and a
    // little more after its request).
    for (int i = 0; i < 60; ++i) {
        osc.value = CString::FromUtf8(paths[static_cast<size_t>(i % 3)]).Str();
        osc.OnValueFromGui(nullptr);
        for (int block = 0; block < 100; ++block)
            bench.Run(64, 64);
    }
    // The last bank named plays once read, and the panel shows it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (osc.Data() == nullptr || osc.BankRequest()->Playing().get() == nullptr ||
           osc.BankRequest()->Playing().As<SoundFontBank>()->Path() != CString::FromUtf8(paths[59 % 3])) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "the last bank never played";
        bench.Run(64, 64);
    }
    guiDone.store(true);
    gui.join();
    ThreadRoleScope role(ThreadRole::Gui);
    panel->Refresh();
    EXPECT_EQ(panel->GetLoadedPath(), CString::FromUtf8(paths[59 % 3]));
    panel.reset();
}

} // namespace
