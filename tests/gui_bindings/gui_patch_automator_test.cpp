// The GUI patch automator: parameter fields exposed as GUI pins and kept in
// step both ways, first over a scripted parameter host (pin kinds, voices,
// sharing, refusals, teardown), then over a real patch manager (storage, the
// "ppc" message to the DSP side, the host report, program changes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "catalogue/module_info.h"
#include "types/conversions.h"
#include "engine/inter_thread_que.h"
#include "engine/my_msg_que_stream.h"
#include "gui_bindings/gui_patch_automator.h"
#include "parameters/patch_manager.h"
#include "parameters/patch_parameter.h"
#include "parameters/persistance_registry.h"
#include "tests/gui_bindings/binding_log.h"
#include "tests/parameters/patch_test_support.h"

using StrList = std::vector<std::string>;

namespace {

// One scripted parameter: a datatype per field, raw bytes per field and voice.
class ScriptedParameter final : public IGuiHostParameter {
public:
    int32_t Reserved() override { return 0; }
    // The comma expression first assigns the out parameter and then returns 0, the result code
    // used by all these calls.
    int32_t IsAutomatable(bool& a) override { return a = true, 0; }
    int32_t IsPolyphonic(bool& p) override { return p = polyphonic, 0; }
    int32_t AlwaysReportsToHost(bool& a) override { return a = false, 0; }
    int32_t IsPrivate(bool& p) override { return p = false, 0; }
    int32_t GetHandle(int32_t& h) override { return h = handle, 0; }
    int32_t GetFieldDatatype(int32_t field, int32_t& datatype) override {
        auto it = datatypes.find(field);
        // An unknown field reports datatype -1 while the call still returns 0, so the caller has
        // to look at the datatype to notice it.
        datatype = it == datatypes.end() ? -1 : it->second;
        return 0;
    }
    int32_t WriteField(int32_t field, int32_t voice, const void* data, int32_t size) override {
        auto& bytes = values[{field, voice}];
        bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        // Writes are recorded only here. Store() bypasses the record, so its size tells how often
        // the automator wrote, without the test's own changes.
        writes.push_back({field, voice});
        return 0;
    }
    int32_t GetFieldSize(int32_t field, int32_t voice, int32_t& size) override {
        // Asking for a field and voice that were never stored creates an empty entry and reports
        // size 0.
        size = static_cast<int32_t>(values[{field, voice}].size());
        return 0;
    }
    int32_t GetFieldData(int32_t field, int32_t voice, void*& data) override {
        const auto& bytes = values[{field, voice}];
        // The caller owns the block and must free it. The extra byte avoids malloc(0), which may
        // return null.
        data = std::malloc(bytes.size() + 1);
        // An empty vector may have a null data pointer, which must not go to memcpy even with size
        // 0.
        if (!bytes.empty())
            std::memcpy(data, bytes.data(), bytes.size());
        return 0;
    }
    template <typename T>
    void Store(int32_t field, int32_t voice, const T& value) {
        // The value takes the same raw form that the automator reads, so tests can store typed
        // values and the pins can decode them.
        void* data = nullptr;
        int32_t size = 0;
        RawBlockFromValue(value, data, size);
        auto* b = static_cast<uint8_t*>(data);
        values[{field, voice}].assign(b, b + size);
        std::free(data);
    }
    template <typename T>
    T Read(int32_t field, int32_t voice) {
        T value{};
        const auto& bytes = values[{field, voice}];
        ValueFromRawBlock(bytes.data(), static_cast<int32_t>(bytes.size()), value);
        return value;
    }

    int32_t handle = 0;
    bool polyphonic = false;
    std::map<int32_t, int32_t> datatypes;
    std::map<std::pair<int32_t, int32_t>, std::vector<uint8_t>> values;
    std::vector<std::pair<int32_t, int32_t>> writes;
};

// The host keeps watchers as plain pointers and owns none of them; each must remove itself before
// it dies.
class ScriptedHost final : public IGuiHost {
public:
    int32_t AddWatcher(IPluginGui* w) override {
        watchers.push_back(w);
        return 0;
    }
    int32_t RemoveWatcher(IPluginGui* w) override {
        // Removing a watcher that is not registered does nothing.
        auto it = std::find(watchers.begin(), watchers.end(), w);
        if (it != watchers.end())
            watchers.erase(it);
        return 0;
    }
    int32_t GetParameter(int32_t handle, IGuiHostParameter*& p) override {
        auto it = parameters.find(handle);
        // Map elements do not move when others are added, so this pointer and the reference from
        // Add() stay valid. An unknown handle gives null, again with result 0.
        p = it == parameters.end() ? nullptr : &it->second;
        return 0;
    }
    int32_t CreateParameterIterator(int32_t, IGuiHostParameterIterator*& it) override {
        it = nullptr;
        return 0;
    }
    ScriptedParameter& Add(int32_t handle, int32_t valueDatatype, bool polyphonic = false) {
        ScriptedParameter& p = parameters[handle];
        p.handle = handle;
        p.polyphonic = polyphonic;
        // Field 0 gets the datatype the test asks for. Fields 1, 7 and 8 hold text and field 15 a
        // float; other fields do not exist unless a test adds them.
        p.datatypes = {{0, valueDatatype}, {1, 1}, {7, 1}, {8, 1}, {15, 6}};
        return p;
    }
    // The host tells its watchers of a field change, as a patch manager does.
    template <typename T>
    void Change(int32_t handle, int32_t field, int32_t voice, const T& value) {
        ScriptedParameter& p = parameters[handle];
        // The new bytes are stored before the watchers are told, so a watcher that reads the
        // parameter during the call finds the new value.
        p.Store(field, voice, value);
        const auto& bytes = p.values[{field, voice}];
        // The loop runs over a copy, so a watcher may register or leave during the call without
        // invalidating the iteration.
        for (IPluginGui* w : std::vector<IPluginGui*>(watchers))
            w->OnParameterFieldChanged(handle, field, voice, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    std::vector<IPluginGui*> watchers;
    std::map<int32_t, ScriptedParameter> parameters;
};

} // namespace

TEST(GuiPatchAutomator, WatchesItsHostForItsLifetime) {
    ScriptedHost host;
    {
        // Construction alone registers the automator, and the end of the scope has to take it off
        // the list again.
        GuiPatchAutomator automator(&host);
        EXPECT_EQ(host.watchers, std::vector<IPluginGui*>{&automator});
        host.Add(7, 6);
        host.Change(7, 0, 0, 1.0f); // no pin for it: nothing happens
        EXPECT_EQ(automator.FindPin(7, 0), nullptr);
        EXPECT_EQ(automator.GetPinCount(), 0);
    }
    EXPECT_TRUE(host.watchers.empty());
}

TEST(GuiPatchAutomator, TwoModulePinsShareOnePinAndWriteTheFieldOnce) {
    ScriptedHost host;
    ScriptedParameter& p = host.Add(7, 6);
    // The value is stored before a pin connects, so the first update must come from reading the
    // parameter and not from a change message.
    p.Store(0, 0, 0.25f);
    GuiPatchAutomator automator(&host);
    // The log is declared before the pins and so outlives them; delegates can still write to it
    // while the pins are destroyed.
    BindingLog log;
    GuiPinIn<float> a, b;
    a.AddDelegate(new LoggingDelegate(log, "a"));
    b.AddDelegate(new LoggingDelegate(log, "b"));
    automator.ConnectPin(7, 0, &a, false);
    automator.ConnectPin(7, 0, &b, false);
    // The second connection finds the pin made for handle 7, field 0, and joins it.
    EXPECT_EQ(automator.GetCreatedPinCount(), 1);
    EXPECT_EQ(automator.GetPin(0), automator.FindPin(7, 0));
    EXPECT_EQ(a.GetValue(), 0.25f);
    EXPECT_EQ(b.GetValue(), 0.25f);
    EXPECT_EQ(log, (StrList{"a.update0", "b.update0"}));

    log.clear();
    a.SetValue(0.5f);
    EXPECT_EQ(b.GetValue(), 0.5f);
    // The pin that writes does not hear of its own write. The value goes from a to the shared pin,
    // and from there to b and once to the parameter.
    EXPECT_EQ(log, StrList{"b.update0"});
    ASSERT_EQ(p.writes.size(), 1u);
    EXPECT_EQ(p.Read<float>(0, 0), 0.5f);

    // The parameter changes (host, automation, program): both pins follow and
    // nothing is written back.
    log.clear();
    // Now the change comes from the parameter, so a is told too. The write count stays at 1
    // because the automator does not echo a value it is just receiving.
    host.Change(7, 0, 0, 0.75f);
    EXPECT_EQ(a.GetValue(), 0.75f);
    EXPECT_EQ(log, (StrList{"a.update0", "b.update0"}));
    EXPECT_EQ(p.writes.size(), 1u);
}

namespace {

// A module pin whose delegate writes a value back while it is told.
class WriteBack : public IGuiPinUpdateDelegate {
public:
    explicit WriteBack(GuiPinIn<int>& pin) : pin_(pin) {}
    void Release() override { delete this; }
    void OnUpdate(int32_t) override {
        // Disarmed at first, since connecting the pin already calls OnUpdate and would otherwise
        // cause a write.
        if (armed)
            pin_.SetValue(pin_.GetValue() + 1);
    }
    bool OnDisconnect() override { return false; }
    bool armed = false;

private:
    GuiPinIn<int>& pin_;
};

} // namespace

TEST(GuiPatchAutomator, AControlWritingBackFromItsNotificationIsDropped) {
    ScriptedHost host;
    ScriptedParameter& p = host.Add(3, 8);
    GuiPatchAutomator automator(&host);
    GuiPinIn<int> pin;
    auto* writeBack = new WriteBack(pin);
    pin.AddDelegate(writeBack);
    automator.ConnectPin(3, 0, &pin, false);
    writeBack->armed = true;
    // While the pin is told of 10, the delegate tries to set 11. Both the pin and the parameter
    // keep the host's value, so a control that reacts to its own update cannot start a loop.
    host.Change(3, 0, 0, 10);
    EXPECT_EQ(pin.GetValue(), 10);
    EXPECT_TRUE(p.writes.empty());
}

TEST(GuiPatchAutomator, PolyphonicParameterOnAPerVoicePin) {
    ScriptedHost host;
    ScriptedParameter& p = host.Add(5, 6, true);
    // Each voice gets its own number, so a value delivered to the wrong voice would show.
    for (int32_t v = 0; v < 128; ++v)
        p.Store(0, v, static_cast<float>(v));
    GuiPatchAutomator automator(&host);
    BindingLog log;
    GuiArrayPin<float, StoragePolicyInput> pin;
    pin.AddDelegate(new LoggingDelegate(log, "pin"));
    automator.ConnectPin(5, 0, &pin, true);
    // Connecting delivers every voice separately, which gives 128 updates for voices 0 to 127.
    EXPECT_EQ(log.size(), 128u);
    EXPECT_EQ(RawValueOf<float>(pin, 127), 127.0f);

    SetRaw(pin, 50.5f, 5);
    ASSERT_EQ(p.writes.size(), 1u);
    // Just the voice that was written goes out, as field 0, voice 5; the other 127 are not sent
    // again.
    EXPECT_EQ(p.writes[0], (std::pair<int32_t, int32_t>{0, 5}));
    EXPECT_EQ(p.Read<float>(0, 5), 50.5f);

    // A change of voice 9 reaches the pin and is not written back.
    log.clear();
    host.Change(5, 0, 9, -1.0f);
    EXPECT_EQ(log, StrList{"pin.update9"});
    EXPECT_EQ(RawValueOf<float>(pin, 9), -1.0f);
    // Still the single write from voice 5 above.
    EXPECT_EQ(p.writes.size(), 1u);
}

TEST(GuiPatchAutomator, PolyphonicParameterOnASingleValuePinShowsVoice127AndWritesVoice0) {
    ScriptedHost host;
    ScriptedParameter& p = host.Add(5, 8, true);
    // Voice 127 holds 127 * 2 = 254, so reading 254 from the pin identifies the voice it shows.
    for (int32_t v = 0; v < 128; ++v)
        p.Store(0, v, v * 2);
    GuiPatchAutomator automator(&host);
    GuiPinIn<int> pin;
    automator.ConnectPin(5, 0, &pin, false);
    EXPECT_EQ(pin.GetValue(), 254);
    pin.SetValue(1);
    ASSERT_EQ(p.writes.size(), 1u);
    // The write goes to voice 0 although the value shown came from voice 127; a single-value pin
    // has no other voice to name.
    EXPECT_EQ(p.writes[0], (std::pair<int32_t, int32_t>{0, 0}));
}

TEST(GuiPatchAutomator, SingleValueParameterOnAPerVoicePinFillsVoice0Only) {
    ScriptedHost host;
    ScriptedParameter& p = host.Add(5, 8, false);
    p.Store(0, 0, 33);
    GuiPatchAutomator automator(&host);
    GuiArrayPin<int, StoragePolicyInput> pin;
    automator.ConnectPin(5, 0, &pin, true);
    EXPECT_EQ(RawValueOf<int>(pin, 0), 33);
    // The parameter has one value, so it fills one voice; voice 1 keeps the pin's initial 0 and is
    // not given a copy of 33.
    EXPECT_EQ(RawValueOf<int>(pin, 1), 0);
}

TEST(GuiPatchAutomator, PinTypesFollowTheField) {
    ScriptedHost host;
    ScriptedParameter& p = host.Add(4, 0); // enum value
    p.Store(0, 0, 2);
    p.Store(7, 0, CString(u"a,b,c"));
    GuiPatchAutomator automator(&host);

    control_std<short, MetaData_enum> shortControl;
    // The control matches the field's datatype 0, yet the connection fails because the automator's
    // pin for an enum value is an int pin.
    automator.ConnectPinOfType(4, 0, 0, &shortControl, false);
    EXPECT_FALSE(shortControl.IsBound()); // enum values travel in int pins
    GuiPinIn<int> intPin;
    automator.ConnectPin(4, 0, &intPin, false);
    EXPECT_EQ(intPin.GetValue(), 2);
    // The pin reports datatype 8, the int type, and not the field's own 0.
    EXPECT_EQ(automator.FindPin(4, 0)->GetDatatype(), 8);

    GuiPinIn<CString> listPin;
    automator.ConnectPin(4, 7, &listPin, false);
    EXPECT_EQ(listPin.GetValue(), CString(u"a,b,c"));
    EXPECT_EQ(automator.FindPin(4, 7)->GetDatatype(), 1);
    GuiPinIn<float> wrong;
    // Field 8 holds text, so its pin cannot take a float control.
    automator.ConnectPin(4, 8, &wrong, false);
    EXPECT_FALSE(wrong.IsBound());
    // Fields 0, 7 and 8 have one pin each. The one for field 8 was made although the float control
    // could not attach to it, so a type mismatch does not undo the creation.
    EXPECT_EQ(automator.GetCreatedPinCount(), 3);
}

TEST(GuiPatchAutomator, RefusedConnectionsMakeNothing) {
    ScriptedHost host;
    host.Add(4, 6).datatypes[20] = 5; // an audio field has no pins
    GuiPatchAutomator automator(&host);
    GuiPinIn<float> pin;
    automator.ConnectPin(99, 0, &pin, false); // unknown handle
    automator.ConnectPin(4, 20, &pin, false);
    automator.ConnectPin(4, 30, &pin, false); // no such field
    GuiPinOut<float> output;
    // Handle 4, field 0 would be valid here. The automator makes no pin for it because the object
    // offered cannot be attached at all, unlike a control of the wrong type.
    automator.ConnectPin(4, 0, &output, false); // not a control
    automator.ConnectPin(4, 0, nullptr, false);
    EXPECT_EQ(automator.GetCreatedPinCount(), 0);
    EXPECT_FALSE(pin.IsBound());
    // A change report for an absent pin has to be ignored, as late calls can arrive from modules.
    automator.OnPinChanged(4, 0); // no such pin: nothing
}

TEST(GuiPatchAutomator, DestructionDisconnectsEveryModulePin) {
    ScriptedHost host;
    host.Add(1, 6);
    host.Add(2, 1);
    BindingLog log;
    GuiPinIn<float> a;
    GuiPinIn<CString> b;
    a.AddDelegate(new LoggingDelegate(log, "a"));
    b.AddDelegate(new LoggingDelegate(log, "b"));
    {
        GuiPatchAutomator automator(&host);
        automator.ConnectPin(1, 0, &a, false);
        automator.ConnectPin(2, 0, &b, false);
        // The updates from connecting are dropped, so what remains in the log comes from the
        // automator's destruction.
        log.clear();
    }
    // There is no release entry: the delegates belong to the module pins and stay with them after
    // the disconnect.
    EXPECT_EQ(log, (StrList{"b.disconnect", "a.disconnect"})); // last pin made goes first
    EXPECT_FALSE(a.IsBound());
    EXPECT_FALSE(b.IsBound());
}

// ---- over a real patch manager -----------------------------------------------------

namespace {

struct CapturedMessage {
    int32_t handle;
    int32_t id;
    std::vector<uint8_t> payload;
};

// This host supplies the queue the manager sends to and also reads it, standing in for the DSP
// side, so a test can inspect what was sent.
class ManagerHost final : public PatchManagerHost, public interThreadQueUser {
public:
    interThreadQue* GetDspQueue() override { return &queue; }
    void AutomateParameter(PatchParameter_base* parameter, int32_t hostIndex, float normalised) override {
        // The flag is read while the report is made, because it describes the change in progress
        // and may differ later.
        reports.push_back({hostIndex, normalised, parameter->IsFromDsp()});
    }
    void SetPluginProgram(int32_t) override {}
    void UpdateHostDisplay() override {}
    bool ContainerIgnoresProgramChange(CUG*) override { return false; }
    void RunProgramMenuCommand(int32_t) override {}
    void OpenAssignControllerDialog(IGuiHost*, IGuiHostParameter*) override {}

    bool OnQueueMessage(int32_t handle, int32_t id, my_input_stream& stream) override {
        CapturedMessage m{handle, id, {}};
        auto* s = dynamic_cast<my_msg_que_input_stream*>(&stream);
        // The payload size is known only for a queue stream; another kind of stream is recorded
        // with an empty payload.
        m.payload.resize(static_cast<size_t>(s ? s->Remaining() : 0));
        if (!m.payload.empty())
            stream.Read(m.payload.data(), static_cast<int32_t>(m.payload.size()));
        messages.push_back(std::move(m));
        return true;
    }
    std::vector<CapturedMessage> Take() {
        // Each call starts afresh: messages from an earlier Take() are dropped and those waiting
        // in the queue are returned as a copy. Calling it without using the result simply empties
        // the queue.
        messages.clear();
        queue.DispatchQueueMessages(*this);
        return messages;
    }

    struct Report {
        int32_t index;
        float normalised;
        bool fromDsp;
    };
    interThreadQue queue{65536};
    std::vector<CapturedMessage> messages;
    std::vector<Report> reports;
};

struct ManagerFixture {
    ManagerFixture() {
        EnsureParameterClasses();
        manager.SetHost(&host);
        ModuleParameterInfo info;
        info.id = 0;
        info.datatype = 6;
        // The checks below show that this parameter runs from 0 to 10: 2.5 reads as 0.25
        // normalised and 7.5 as 0.75.
        info.defaultText = u"2.5";
        info.name = u"Cutoff";
        parameter = dynamic_cast<PatchParameterFloat*>(manager.CreateParameterFromInfo(nullptr, info));
        // The index 3 must reappear in each automation report.
        parameter->SetHostIndex(3);
        // Creating the parameter may already have sent messages and reports. Both are cleared, so
        // a test counts only what it causes itself.
        host.Take();
        host.reports.clear();
    }
    // As the host is declared before the manager, it is still alive while the manager is
    // destroyed.
    ManagerHost host;
    CPatchManager manager;
    PatchParameterFloat* parameter = nullptr;
};

} // namespace

TEST(GuiPatchAutomatorWithPatchManager, APinWriteIsStoredSentToTheDspAndReportedOnce) {
    ManagerFixture f;
    GuiPatchAutomator automator(&f.manager);
    BindingLog log;
    GuiPinIn<float> knob, label;
    knob.AddDelegate(new LoggingDelegate(log, "knob"));
    label.AddDelegate(new LoggingDelegate(log, "label"));
    automator.ConnectPin(f.parameter->GetHandle(), kFieldValue, &knob, false);
    automator.ConnectPin(f.parameter->GetHandle(), kFieldValue, &label, false);
    EXPECT_EQ(knob.GetValue(), 2.5f);

    log.clear();
    knob.SetValue(7.5f);
    EXPECT_EQ(f.parameter->GetValue(), 7.5f);
    EXPECT_EQ(label.GetValue(), 7.5f);
    EXPECT_EQ(log, StrList{"label.update0"});

    const auto sent = f.host.Take();
    // Two pins show this parameter, but one write still makes one message.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, FourCharCode("ppc"));
    EXPECT_EQ(sent[0].handle, f.parameter->GetHandle());
    // flag 0, program 0, the float.
    ASSERT_EQ(sent[0].payload.size(), 9u);
    EXPECT_EQ(sent[0].payload[0], 0);
    float sentValue = 0;
    // The float starts at offset 5, after one byte of flag and four bytes of program. It is copied
    // out because that offset need not be aligned for a float.
    std::memcpy(&sentValue, sent[0].payload.data() + 5, 4);
    EXPECT_EQ(sentValue, 7.5f);

    ASSERT_FALSE(f.host.reports.empty());
    // The number of reports is left open, but each one must carry the same index and value, 7.5 /
    // 10 = 0.75.
    for (const auto& r : f.host.reports) {
        EXPECT_EQ(r.index, 3);
        EXPECT_FLOAT_EQ(r.normalised, 0.75f);
        EXPECT_FALSE(r.fromDsp);
    }

    // Writing the same value again changes and sends nothing.
    f.host.reports.clear();
    // The value is equal to the stored one, so nothing may reach the queue or the host.
    knob.SetValue(7.5f);
    EXPECT_TRUE(f.host.Take().empty());
    EXPECT_TRUE(f.host.reports.empty());
}

TEST(GuiPatchAutomatorWithPatchManager, AParameterChangeReachesThePinsWithoutAWriteBack) {
    ManagerFixture f;
    GuiPatchAutomator automator(&f.manager);
    BindingLog log;
    GuiPinIn<float> knob;
    GuiPinIn<float> normalised;
    knob.AddDelegate(new LoggingDelegate(log, "knob"));
    automator.ConnectPin(f.parameter->GetHandle(), kFieldValue, &knob, false);
    // A second pin on another field of the same parameter: it is separate from the value pin, yet
    // has to follow the same change.
    automator.ConnectPin(f.parameter->GetHandle(), kFieldNormalized, &normalised, false);
    EXPECT_FLOAT_EQ(normalised.GetValue(), 0.25f);

    // The host automates the parameter.
    log.clear();
    // One change updates two fields: normalised 0.5 gives the value 0.5 * 10 = 5.
    f.parameter->SetNormalised(0.5f);
    EXPECT_EQ(knob.GetValue(), 5.0f);
    EXPECT_FLOAT_EQ(normalised.GetValue(), 0.5f);
    EXPECT_EQ(log, StrList{"knob.update0"});
    // One "ppc" for the host's change; none echoed from the pins.
    const auto sent = f.host.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, FourCharCode("ppc"));
}

TEST(GuiPatchAutomatorWithPatchManager, AProgramChangeShowsTheNewProgramsValue) {
    ManagerFixture f;
    // The parameter has to take part in program changes, or SetProgram would not bring up the
    // value stored for program 1.
    f.parameter->SetIgnoreProgramChange(false);
    const float four = 4.0f;
    // This writes to program 1 while another program is in use, so the knob connected below still
    // shows 2.5.
    f.parameter->SetValueRaw(1, &four, 4);
    GuiPatchAutomator automator(&f.manager);
    GuiPinIn<float> knob;
    automator.ConnectPin(f.parameter->GetHandle(), kFieldValue, &knob, false);
    EXPECT_EQ(knob.GetValue(), 2.5f);
    // No pin or parameter is set directly here; the manager has to tell its watchers that the
    // value in use has changed.
    f.manager.SetProgram(1);
    EXPECT_EQ(knob.GetValue(), 4.0f);
}

TEST(GuiPatchAutomatorWithPatchManager, ADspReportIsShownButNotSentBack) {
    ManagerFixture f;
    GuiPatchAutomator automator(&f.manager);
    GuiPinIn<float> knob;
    automator.ConnectPin(f.parameter->GetHandle(), kFieldValue, &knob, false);
    f.host.Take();

    // "ppc" from the DSP side: flag 1 (learned from MIDI), voice 0, program 0.
    interThreadQue q(4096);
    {
        my_msg_que_output_stream s(q, f.parameter->GetHandle(), FourCharCode("ppc"));
        const float value = 9.0f;
        // The length comes first and counts what follows it: 1 for the flag, then 4 each for
        // voice, program, float and the closing int, 17 in all. This layout has a voice, which the
        // 9-byte message to the DSP side lacks.
        s << int32_t{1 + 4 + 4 + 4 + 4} << uint8_t{1} << int32_t{0} << int32_t{0};
        s.Write(&value, 4);
        s << int32_t{-1};
        s.Send();
    }
    struct Receiver : interThreadQueUser {
        PatchParameter_base* p;
        bool OnQueueMessage(int32_t, int32_t id, my_input_stream& stream) override {
            // The handle is not looked up, because the queue holds just the one message for this
            // parameter.
            p->OnDspMsg(id, stream);
            return true;
        }
    } r;
    r.p = f.parameter;
    q.DispatchQueueMessages(r);
    EXPECT_EQ(knob.GetValue(), 9.0f);
    // The knob changed, but the value came from the DSP side, so sending it back would be an echo.
    // The automation host is still told, with the origin marked.
    EXPECT_TRUE(f.host.Take().empty());
    ASSERT_FALSE(f.host.reports.empty());
    EXPECT_TRUE(f.host.reports.front().fromDsp);
}

namespace {

// A module pin that asks the automator again while being disconnected.
class CallsBackOnDisconnect : public IGuiPinUpdateDelegate {
public:
    CallsBackOnDisconnect(GuiPatchAutomator& automator, GuiPinIn<float>& pin) : automator_(automator), pin_(pin) {}
    void Release() override { delete this; }
    void OnUpdate(int32_t) override {}
    bool OnDisconnect() override {
        // These calls arrive while the automator is being destroyed. Its pins must already be out
        // of reach, or the calls would use a pin that is about to go or is gone.
        automator_.OnPinChanged(1, 0);
        automator_.OnPinChanged(2, 0);
        // A new connection must be refused at this stage too, since it would attach the pin to an
        // automator that is going away.
        automator_.ConnectPin(1, 0, &pin_, false);
        return false;
    }

private:
    GuiPatchAutomator& automator_;
    GuiPinIn<float>& pin_;
};

} // namespace

TEST(GuiPatchAutomator, AModuleCallingBackWhileTheAutomatorGoesFindsNothing) {
    ScriptedHost host;
    ScriptedParameter& p1 = host.Add(1, 6);
    host.Add(2, 6);
    GuiPinIn<float> a, b;
    {
        auto* automator = new GuiPatchAutomator(&host);
        automator->ConnectPin(1, 0, &a, false);
        automator->ConnectPin(2, 0, &b, false);
        // The delegate sits on b, whose pin was made last and is disconnected first. Its calls
        // therefore come while a still waits for its own disconnect, the moment when stale lookups
        // would do harm.
        b.AddDelegate(new CallsBackOnDisconnect(*automator, a));
        delete automator; // ASan: no pin is used after it was deleted
    }
    EXPECT_FALSE(a.IsBound());
    EXPECT_FALSE(b.IsBound());
    // Neither the calls from the delegate nor the teardown itself may write to the parameter.
    EXPECT_TRUE(p1.writes.empty());
}

TEST(GuiPatchAutomator, AConnectedPinLeavesItsDefaultAndIsListedOnce) {
    ScriptedHost host;
    host.Add(1, 8).Store(0, 0, 4);
    GuiPatchAutomator automator(&host);
    BindingLog log;
    GuiPinIn<int> pin;
    // The default text gives the pin a variable with the value 9. Connecting must replace it, and
    // the pin then shows the parameter's 4.
    pin.SetDefaultText(u"9"); // a default variable first (ASan: freed when left)
    pin.AddDelegate(new LoggingDelegate(log, "pin"));
    automator.ConnectPin(1, 0, &pin, false);
    // Connecting the same pin twice is allowed: it is not listed a second time, but it does
    // receive the current value again, hence the two updates in the log.
    automator.ConnectPin(1, 0, &pin, false); // connected again
    EXPECT_EQ(pin.GetValue(), 4);
    auto* automatorPin = dynamic_cast<GuiPinOut<int>*>(automator.FindPin(1, 0));
    ASSERT_NE(automatorPin, nullptr);
    EXPECT_EQ(automatorPin->Controls().size(), 1u);
    EXPECT_EQ(log, (StrList{"pin.update0", "pin.update0"}));
}
