// The audio thread allocates nothing in steady use. One engine plays a delay
// whose time a patch parameter changes, a text entry fed by a text parameter
// whose values change length, and a panel keyboard; between blocks the GUI
// side sends what its parameters send ("ppc", "CCID" for a learn, "CCSX",
// "meta"), texts typed into the panel ("pval") and bursts of key presses, and the audio side switches programs
// and takes the learnt controller. Every allocation made while the audio
// side runs is counted.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>
#include <thread>

#include "engine/my_msg_que_stream.h"
#include "modules/midi/ug_midi_keyboard.h"
#include "modules/players/ug_midi_player.h"
#include "modules/players/ug_midi_recorder.h"
#include "modules/players/ug_osc_sf.h"
#include "modules/players/ug_wave_in.h"
#include "modules/players/ug_wave_out.h"
#include "modules/sound/ug_delay.h"
#include "modules/utility/ug_slider.h"
#include "testing/module_bench.h"
#include "testing/sf2_fixture.h"
#include "testing/wav_fixture.h"
#include "tests/modules_players/full_disk.h"
#include "tests/modules_players/held_disk.h"
#include "tests/parameters/dsp_fixtures.h"
#include "testing/allocation_count.h"

namespace {

// A module added to the bench's engine beside the module under test.
template <typename M>
M* AddModule(ModuleBench& bench, M* module) {
    bench.Container().AddModule(module);
    bench.Master().RegisterWithNewHandle(module);
    module->CreatePlugsFromPinList();
    module->OnPlugsCreated();
    return module;
}

// The GUI twin's side of the messages, framed as the GUI-side parameters
// frame them: handle, id, payload length, payload.
class GuiTwin {
public:
    explicit GuiTwin(WbAudioMaster& master) : queue_(master.GuiToDspQueue()) {}

    void SendText(int32_t handle, int32_t program, const std::u16string& text) {
        const int32_t size = static_cast<int32_t>(text.size() * 2);
        my_msg_que_output_stream s(queue_, handle, FourCharCode("ppc"));
        s << int32_t{5 + 4 + size} << uint8_t{1} << program << size;
        s.Write(text.data(), size);
        s.Send();
    }
    void SendFloat(int32_t handle, int32_t program, float value) {
        my_msg_que_output_stream s(queue_, handle, FourCharCode("ppc"));
        s << int32_t{5 + 4} << uint8_t{1} << program << value;
        s.Send();
    }
    void SendController(int32_t handle, int32_t controller) {
        my_msg_que_output_stream s(queue_, handle, FourCharCode("CCID"));
        s << int32_t{4} << controller;
        s.Send();
    }
    void SendString(int32_t handle, int32_t id, const std::u16string& text) {
        my_msg_que_output_stream s(queue_, handle, id);
        s << static_cast<int32_t>(4 + 2 * text.size());
        s.WriteString(text);
        s.Send();
    }

private:
    interThreadQue& queue_;
};

std::u16string TextOfLength(size_t n, int seed) {
    std::u16string text;
    for (size_t i = 0; i < n; ++i)
        text += static_cast<char16_t>(u'a' + (i + static_cast<size_t>(seed)) % 26);
    return text;
}

TEST(AudioThreadAllocations, LearnTextsDelayTimesKeyBurstsAndProgramChanges) {
    EnsureParameterClasses();
    ModuleBench bench({.sampleRate = 44100.0f, .subBlockSize = 32, .record = false});
    auto& delay = bench.Create<ug_delay>();
    bench.SetAudioStream(0, 0, [](uint32_t t) { return (t % 100) < 50 ? 0.5f : -0.5f; });
    auto* textEntry = AddModule(bench, new ug_text_entry());
    auto* keyboard = AddModule(bench, new ug_midi_keyboard());
    auto* source = AddModule(bench, new SourceModule());
    auto* setter = AddModule(bench, new SetterModule());
    ug_base::ConnectPlugs(source->GetPlug(1), textEntry->GetPlug(ug_text_entry::PN_PATCH_VALUE));
    ug_base::ConnectPlugs(keyboard->GetPlug(ug_midi_keyboard::PN_MIDI_OUT), textEntry->GetPlug(1));

    FakeContainerLink link;
    link.master = &bench.Master();
    link.setter = setter;
    // The fake link records what it is asked on the audio thread: room for
    // the render's program changes.
    link.voicePrograms.reserve(64);
    link.midiPrograms.reserve(64);
    dsp_patch_manager manager(&bench.Container(), &link);
    auto mirror = [&](int32_t id, int32_t handle, ug_base* owner, int32_t plug) {
        dsp_patch_parameter_base* p = manager.CreateMirror(id);
        p->SetHandle(handle);
        p->AllocateStores(128, 1);
        p->SetAllFromText(id == 22 ? u"0.25" : u"x");
        p->SetControllerId(-1);
        p->SetOwnerHandle(owner->GetHandle());
        p->BindOwnerPlug(plug);
        return p;
    };
    auto* delayTime = mirror(22, 1, &delay, 3); // "Delay Time (secs)"
    auto* text = mirror(20, 2, textEntry, ug_text_entry::PN_PATCH_VALUE);
    auto* choice = mirror(21, 3, textEntry, -1); // an enum list that changes
    GuiTwin gui(bench.Master());
    constexpr int kBlock = 64;
    bench.Run(kBlock, kBlock); // opens the engine: set-up may allocate
    (void)bench.TakeGuiMessages();

    ResetAudioThreadAllocations();
    const int32_t cc7 = MakeControllerId(2, 7);
    float lastTime = 0.25f;
    std::u16string lastText;
    for (int block = 0; block < 400; ++block) {
        // GUI thread: what the panel, the parameters and the keyboard send.
        lastText = TextOfLength(static_cast<size_t>(1 + (block * 7) % 120), block);
        gui.SendText(text->GetHandle(), manager.GetCurrentProgram(), lastText);
        if (block % 10 == 0) {
            lastTime = 0.05f + static_cast<float>((block / 10) % 7) * 0.4f;
            gui.SendFloat(delayTime->GetHandle(), manager.GetCurrentProgram(), lastTime);
        }
        if (block % 25 == 5)
            gui.SendController(delayTime->GetHandle(), kControllerLearn);
        if (block % 20 == 0) {
            gui.SendString(text->GetHandle(), FourCharCode("CCSX"),
                           u"F0 7F " + TextOfLength(static_cast<size_t>(block % 90), 3));
            gui.SendString(choice->GetHandle(), FourCharCode("meta"),
                           u"One, Two, " + TextOfLength(static_cast<size_t>(block % 70), 5));
        }
        if (block % 40 == 20) {
            // A panel value typed into the text entry ("pval", past 64 bytes).
            bench.Master().SendPlugValueText(textEntry->GetPlug(ug_text_entry::PN_PATCH_VALUE),
                                             CString(TextOfLength(static_cast<size_t>(40 + block % 80), 9)));
        }
        if (block % 100 == 50) {
            // A burst of key presses past the keyboard's pending room.
            for (int k = 0; k < 200; ++k) {
                bench.Master().SendNotify(keyboard, ug_midi_keyboard::kKeyDown, 36 + k % 60);
                bench.Master().SendNotify(keyboard, ug_midi_keyboard::kKeyUp, 36 + k % 60);
            }
        }
        {
            AudioThreadScope audio;
            if (block % 30 == 15)
                manager.SetProgram((block / 30) % 4);
            if (block % 25 == 6)
                manager.OnMidiController(bench.Clock(), cc7, static_cast<float>(block % 11) / 10.0f);
            bench.Run(kBlock, kBlock);
        }
        // GUI thread: the reports ("ppc", "lern", "refr") are delivered.
        (void)bench.TakeGuiMessages();
    }
    EXPECT_EQ(AudioThreadAllocations(), 0u);

    // The render did what it was asked.
    EXPECT_EQ(manager.FiledUnder(cc7), std::vector<dsp_patch_parameter_base*>{delayTime});
    EXPECT_EQ(delay.BufferLength(), static_cast<int32_t>(44100.0 * static_cast<double>(lastTime)));
    EXPECT_EQ(text->GetSysexText().GetLength(), 6 + 380 % 90);
}

// A restore whose value messages are four times the GUI-to-DSP queue: the
// block after it takes every message, in order, and allocates nothing.
TEST(AudioThreadAllocations, ARestoreLargerThanTheQueueIsTakenWholeByOneBlock) {
    EnsureParameterClasses();
    ModuleBench bench({.sampleRate = 44100.0f, .subBlockSize = 32, .record = false});
    auto& delay = bench.Create<ug_delay>();
    FakeContainerLink link;
    link.master = &bench.Master();
    dsp_patch_manager manager(&bench.Container(), &link);
    dsp_patch_parameter_base* delayTime = manager.CreateMirror(22);
    delayTime->SetHandle(1);
    delayTime->AllocateStores(128, 1);
    delayTime->SetAllFromText(u"0.25");
    delayTime->SetControllerId(-1);
    delayTime->SetOwnerHandle(delay.GetHandle());
    delayTime->BindOwnerPlug(3); // "Delay Time (secs)"
    GuiTwin gui(bench.Master());
    constexpr int kBlock = 64;
    bench.Run(kBlock, kBlock);
    (void)bench.TakeGuiMessages();

    ResetAudioThreadAllocations();
    for (int restore = 0; restore < 3; ++restore) {
        // Every program's value, again and again: 6400 messages of 21 bytes.
        const float last = 0.1f + 0.2f * static_cast<float>(restore);
        for (int i = 0; i < 6400; ++i) {
            const int32_t program = i % 128;
            const bool final = i >= 6400 - 128;
            gui.SendFloat(delayTime->GetHandle(), program, final ? last : 0.05f * static_cast<float>(i % 19 + 1));
        }
        bench.Master().RequestQueueService();
        {
            AudioThreadScope audio;
            bench.Run(kBlock, kBlock);
        }
        EXPECT_TRUE(bench.Master().GuiToDspQueue().IsEmpty()) << "restore " << restore;
        EXPECT_EQ(delay.BufferLength(), static_cast<int32_t>(44100.0 * static_cast<double>(last)))
            << "restore " << restore;
        (void)bench.TakeGuiMessages();
    }
    EXPECT_EQ(AudioThreadAllocations(), 0u);
}

// A SoundFont oscillator whose value the test sets (a bench has no
// parameter to hold it).
class NamedSoundfont : public ug_osc_sf {
public:
    std::u16string value;

protected:
    std::u16string_view NamedValue() const override { return value; }
};

// A SoundFont oscillator's value names another bank while it plays: it asks
// the loader, takes the bank at its start and lets go of the old one on the
// audio thread, which neither allocates nor frees (the old bank goes back to
// the loader thread).
TEST(AudioThreadAllocations, ASoundfontBankChangeFreesNothingOnTheAudioThread) {
    wav_fixture::TempFolder folder;
    const std::string a = folder.Write("a.sf2", sf2test::StandardBank().Build());
    const std::string b = folder.Write("b.sf2", sf2test::StandardBank().Build());
    ModuleBench bench({.record = false});
    bench.Application().backgroundFileLoads = true;
    auto& osc = bench.Create<NamedSoundfont>();
    osc.value = CString::FromUtf8(a).Str();
    bench.SetAudioStream(ug_osc_sf::PN_GATE, 0, [](uint32_t t) { return (t % 256) < 128 ? 1.0f : 0.0f; });
    bench.Run(1024, 64);
    const SoundFontData* const first = osc.Data();
    ASSERT_NE(first, nullptr);
    osc.value = CString::FromUtf8(b).Str();
    ResetAudioThreadAllocations();
    {
        AudioThreadScope audio;
        osc.OnValueFromGui(nullptr);
        // Until the new bank plays (its start, 0.1 s and more after the
        // request, once the loader read it).
        for (int i = 0; i < 2000 && (osc.Data() == first || osc.Data() == nullptr); ++i) {
            bench.Run(64, 64);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        bench.Run(1024, 64);
    }
    EXPECT_NE(osc.Data(), first) << "the new bank never played";
    EXPECT_EQ(AudioThreadAllocations(), 0u);
    EXPECT_EQ(AudioThreadFrees(), 0u);

    // A bank that cannot be read: the one playing plays on, and the failure
    // is said (worded on the loader thread), without an allocation either.
    const SoundFontData* const second = osc.Data();
    osc.value = CString::FromUtf8(folder.Path("missing.sf2")).Str();
    (void)bench.TakeMessageBoxTexts();
    ResetAudioThreadAllocations();
    std::vector<std::string> said;
    {
        AudioThreadScope audio;
        osc.OnValueFromGui(nullptr);
    }
    for (int i = 0; i < 2000 && said.empty(); ++i) {
        {
            AudioThreadScope audio;
            bench.Run(64, 64);
        }
        said = bench.TakeMessageBoxTexts();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    {
        AudioThreadScope audio;
        bench.Run(1024, 64);
    }
    ASSERT_EQ(said.size(), 1u) << "the failure was not said";
    EXPECT_NE(said[0].find("Can't load file"), std::string::npos) << said[0];
    EXPECT_EQ(osc.Data(), second) << "the bank playing was let go of";
    EXPECT_EQ(AudioThreadAllocations(), 0u);
    EXPECT_EQ(AudioThreadFrees(), 0u);
}

// A player's file name changes while the engine runs: the audio thread asks
// its loader and takes the result, and neither allocates nor frees (the old
// file's data goes back to the loader thread), nor when the new name opens
// nothing (the message is made on the loader thread).
template <typename Player>
void ChangeFileWhilePlaying(int fileNamePin, const wav_fixture::Bytes& first, const wav_fixture::Bytes& second,
                            const char* extension, bool missing = false) {
    wav_fixture::TempFolder folder;
    const std::string a = folder.Write(std::string("a.") + extension, first);
    const std::string b = missing ? folder.Path(std::string("missing.") + extension)
                                  : folder.Write(std::string("b.") + extension, second);
    ModuleBench bench({.record = false});
    bench.Application().backgroundFileLoads = true;
    auto& player = bench.Create<Player>();
    bench.SetValue(fileNamePin, 0, CString::FromUtf8(a));
    bench.SetValue(fileNamePin, 1000, CString::FromUtf8(b));
    bench.Run(960, 64);
    ResetAudioThreadAllocations();
    {
        AudioThreadScope audio;
        // The change, at 1000. Whether the loader is done by the first poll
        // depends on the machine; that the audio thread did not read the
        // file shows in the counts below (a read allocates and frees).
        bench.Run(128, 64);
        // Until the loader's result was taken (a second at most).
        for (int i = 0; i < 1000 && player.RequestPending(); ++i) {
            bench.Run(64, 64);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        bench.Run(640, 64);
    }
    EXPECT_FALSE(player.RequestPending()) << extension;
    EXPECT_EQ(AudioThreadAllocations(), 0u) << extension << (missing ? " missing" : "");
    EXPECT_EQ(AudioThreadFrees(), 0u) << extension << (missing ? " missing" : "");
    const auto boxes = bench.TakeMessageBoxTexts();
    if (missing) {
        EXPECT_FALSE(boxes.empty() || boxes.back().find("missing") == std::string::npos) << extension;
    }
}

TEST(AudioThreadAllocations, APlayerFileChangedWhileRunningIsReadOffTheAudioThread) {
    using namespace wav_fixture;
    const auto midi = [](uint8_t key) {
        return wav_fixture::Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0,    0,   0,   1, 0,    96,   'M',
                                  'T', 'r', 'k', 0,   0, 0, 8, 0, 0x90, key, 100, 0, 0xFF, 0x2F, 0};
    };
    ChangeFileWhilePlaying<ug_midi_player>(ug_midi_player::PN_FILE_NAME, midi(60), midi(72), "mid");
    const auto wav = [](int16_t level) { return Wav(Fmt(1, 2, 44100, 16), Pcm16(std::vector<int16_t>(20000, level))); };
    ChangeFileWhilePlaying<ug_wave_player>(ug_wave_player::PN_FILE_NAME, wav(1000), wav(-1000), "wav");
    ChangeFileWhilePlaying<ug_midi_player>(ug_midi_player::PN_FILE_NAME, midi(60), {}, "mid", true);
    ChangeFileWhilePlaying<ug_wave_player>(ug_wave_player::PN_FILE_NAME, wav(1000), {}, "wav", true);
}

// The recorders hand what they record to their writer thread while the disk
// falls behind: a host that plays in real time drops what does not fit, one
// that renders offline waits for the writer (the disk is let go of once the
// wait has begun); and a write that fails (a limit on the file's size) is
// said on the audio thread as soon as a block sees it. None of these
// allocates or frees on the audio thread.
TEST(AudioThreadAllocations, RecordingAllocatesNothingWhenTheDiskFallsBehindOrFails) {
    enum class Disk { heldLive, heldOffline, fails };
    const struct {
        const char* name;
        Disk disk;
    } cases[] = {{"held, live", Disk::heldLive}, {"held, offline", Disk::heldOffline}, {"a write fails", Disk::fails}};
    wav_fixture::TempFolder folder;
    for (const auto& c : cases) {
        for (const bool wave : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (wave ? ", wave" : ", midi"));
            const std::string name = wave ? "take.wav" : "take.mid";
            ModuleBench bench({.record = false});
            bench.Application().processLevel =
                c.disk == Disk::heldOffline ? kVstProcessLevelOffline : kVstProcessLevelRealtime;
            if (wave) {
                bench.Create<ug_wave_recorder>();
                bench.SetStoredValue(ug_wave_recorder::PN_FILE_NAME, CString::FromUtf8(folder.Path(name)));
                bench.SetStoredValue(ug_wave_recorder::PN_FORMAT, u"1");
                bench.SetStoredValue(ug_wave_recorder::PN_TIME_LIMIT, u"100");
                bench.SetAudioStream(ug_wave_recorder::PN_LEFT, 0, [](uint32_t t) { return std::sin(t * 0.01f); });
            } else {
                bench.Create<ug_midi_recorder>();
                bench.SetStoredValue(ug_midi_recorder::PN_FILE_NAME, CString::FromUtf8(folder.Path(name)));
                for (uint32_t t = 0; t < 44100 * 8; t += 2)
                    bench.SendMidi(ug_midi_recorder::PN_MIDI_IN, t, {0x90, static_cast<uint8_t>(t % 128), 100});
            }
            bench.Run(512, 512);
            const RecordingWriter* writer = wave ? static_cast<ug_wave_out&>(bench.Module()).Writer()
                                                 : static_cast<ug_midi_recorder&>(bench.Module()).Writer();
            const RecordingHandOver* handOver = wave ? static_cast<ug_wave_out&>(bench.Module()).WriterHandOver()
                                                     : static_cast<ug_midi_recorder&>(bench.Module()).WriterHandOver();
            ASSERT_NE(writer, nullptr);
            ResetAudioThreadAllocations();
            bench.Run(44100 * 2, 512);
            if (c.disk == Disk::heldLive) {
                held_disk::Hold hold(bench);
                ASSERT_TRUE(held_disk::RunWithoutWaiting(bench, handOver, 44100 * 6, 512));
                hold.Release();
            } else if (c.disk == Disk::heldOffline) {
                held_disk::Hold hold(bench);
                std::atomic<bool> rendered{false};
                std::thread disk([&] {
                    while (!rendered.load() && handOver->Waits() == 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    hold.Release();
                });
                bench.Run(44100 * 6, 512);
                rendered = true;
                disk.join();
                EXPECT_GT(handOver->Waits(), 0u) << "the audio thread waited for the writer";
            } else {
                // The writer fails at its next write; the blocks after it see
                // the failure and say it.
                const full_disk::FileSizeLimit limit(folder.Read(name).size());
                bench.Run(512, 512);
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (!writer->Failed() && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ASSERT_TRUE(writer->Failed());
                bench.Run(44100, 512);
            }
            EXPECT_EQ(AudioThreadAllocations(), 0u);
            EXPECT_EQ(AudioThreadFrees(), 0u);
            const std::vector<std::string> said = bench.TakeMessageBoxTexts();
            if (c.disk == Disk::fails) {
                ASSERT_EQ(said.size(), 1u);
                EXPECT_EQ(said[0].find("Error writing file : "), 19u) << said[0];
                EXPECT_TRUE(bench.Master().IsHalted());
            } else {
                EXPECT_TRUE(said.empty());
            }
            bench.Module().Close();
            const uint64_t leftOut = wave ? static_cast<ug_wave_out&>(bench.Module()).FramesLeftOut()
                                          : static_cast<ug_midi_recorder&>(bench.Module()).MessagesLeftOut();
            if (c.disk == Disk::heldOffline)
                EXPECT_EQ(leftOut, 0u);
            else
                EXPECT_GT(leftOut, 0u);
        }
    }
}

} // namespace
