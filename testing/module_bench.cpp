/*
 * Plays scripted input into one module and records what comes out, with a container and an audio
 * master around it. Install places the module between BenchDriver and BenchCapture and wires them.
 * The Set and Send calls then append to the driver's scripts, and Run processes blocks in which
 * the driver turns due items into samples and events, and the capture stores the module's output.
 * Scripts and recordings share one numbering: voice times plug count plus plug index. Install must
 * come first, since nearly everything else uses the objects it creates.
 */
#include "testing/module_bench.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "catalogue/interface_object.h"
#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "types/conversions.h"
#include "testing/allocation_count.h"
#include "testing/thread_roles.h"

// ---- the driver: one output per input of the module under test --------------

namespace {
// The kind decides which payload counts: `constant`, `signal`, or `bytes` for both Value and Midi.
// `time` is on the driver's sample clock, not relative to a block.
struct ScriptItem {
    enum Kind { AudioConstant, AudioStream, Value, Midi };
    ScriptItem(Kind k, uint32_t t) : kind(k), time(t) {}
    Kind kind;
    uint32_t time;
    float constant = 0.0f;
    std::function<float(uint32_t)> signal;
    std::vector<uint8_t> bytes;
};

// `next` moves forward only, and items are taken in the order they were added, so a pin's script
// should be added in time order: an early item placed behind a later one waits for it.
struct DriverPin {
    UPlug* plug = nullptr;
    std::vector<ScriptItem> script;
    size_t next = 0;
    // Current audio signal: a constant, or a stream when `signal` is set.
    float constant = 0.0f;
    // Stays in force across sub-blocks until a script item replaces it.
    std::function<float(uint32_t)> signal;
};
} // namespace

class BenchDriver : public ug_base {
public:
    ug_base* Create() override { return new BenchDriver(); }

    int Open() override {
        ResetStaticCountdown();
        AudioMaster()->AddProcessor(this);
        SetFlag(UGF_OPEN);
        return 0;
    }

    void RunSubBlock(int offset, int count) noexcept override {
        // Notifications (a plug value set from the GUI side) are due at the
        // start of the sub-block: the driver runs first.
        while (WirebloomEvent* e = events_.PopHead()) {
            HandleEvent(e);
            DeleteEvent(e);
        }
        // The sub-block covers the times from `start` up to but not including `end`; an item at
        // exactly `end` waits for the next one.
        const uint32_t start = clock_;
        const uint32_t end = clock_ + static_cast<uint32_t>(count);
        // Runs once, ahead of the scripts, so an item at time 0 comes after the default value and
        // overrides it.
        if (!started_) {
            // The pins' default values, as hidden sources send them.
            TransmitChangedOutputs();
            started_ = true;
        }
        for (DriverPin& pin : pins) {
            if (pin.plug == nullptr)
                continue;
            uint32_t pos = start;
            while (pin.next < pin.script.size() && pin.script[pin.next].time < end) {
                ScriptItem& item = pin.script[pin.next++];
                // An item whose time has already passed takes effect at the start of this
                // sub-block. With start 64, an item for sample 40 is sent at 64.
                const uint32_t t = std::max(item.time, start);
                if (pin.plug->GetDatatype() == DT_AUDIO) {
                    // Fills up to the change with the old signal before switching. In a sub-block
                    // from 64 to 128 with an item at 80, this writes 64 to 79, and the call after
                    // the loop writes 80 to 127.
                    Write(pin, offset, start, pos, t);
                    pos = t;
                    if (item.kind == ScriptItem::AudioStream) {
                        // Copying the function may allocate, which must not be counted against the
                        // module under test.
                        const UncountedScope script;
                        pin.signal = item.signal;
                        pin.plug->TransmitState(t, ST_RUN);
                    } else {
                        // Write prefers a set signal to the constant, so the old stream has to be
                        // cleared.
                        pin.signal = nullptr;
                        pin.constant = item.constant;
                        pin.plug->TransmitState(t, ST_STATIC);
                    }
                } else if (item.kind == ScriptItem::Midi) {
                    // MIDI goes out as an event only, without changing a value held by the plug.
                    SendPlugData(t, pin.plug, static_cast<int32_t>(item.bytes.size()), item.bytes.data());
                } else {
                    // The plug must hold the new value first, because SendPlugValue is given no
                    // value and works from the plug.
                    pin.plug->ApplyRawValue(item.bytes.data(), static_cast<int32_t>(item.bytes.size()));
                    SendPlugValue(t, pin.plug);
                }
            }
            if (pin.plug->GetDatatype() == DT_AUDIO)
                Write(pin, offset, start, pos, end);
        }
        clock_ = end;
    }

    std::vector<DriverPin> pins;

private:
    // The signal is called with absolute time, so a waveform runs on smoothly over sub-block
    // borders. `offset` places the sub-block in the plug's buffer, and `t - start` the sample
    // within it. An empty range writes nothing.
    static void Write(DriverPin& pin, int offset, uint32_t start, uint32_t from, uint32_t to) {
        const UncountedScope script; // the test's own signal functions
        float* out = pin.plug->GetSamplePtr() + offset;
        for (uint32_t t = from; t < to; ++t)
            out[t - start] = pin.signal ? pin.signal(t) : pin.constant;
    }
    bool started_ = false;
};

// ---- the capture: one input per output of the module under test --------------

class BenchCapture : public ug_base {
public:
    BenchCapture() { SetProcessFunction(&BenchCapture::Capture); }
    ug_base* Create() override { return new BenchCapture(); }

    // Records an event under the module's output, translating the capture's own plug index through
    // sourceOf. All events but MIDI then go on to the base class, even when recording is off.
    void HandleEvent(WirebloomEvent* e) override {
        if (record && (IsPinEventType(e->eventType) || e->eventType == UET_EVENT_MIDI)) {
            const UncountedScope recording;
            const int pin = sourceOf[static_cast<size_t>(e->parm1)];
            BenchEvent rec;
            rec.time = e->timeStamp;
            rec.type = e->eventType;
            // Only these two types have their payload copied, with parm2 as its length in bytes;
            // other events keep an empty `bytes`.
            if (e->eventType == UET_EVENT_SETPIN || e->eventType == UET_EVENT_MIDI)
                rec.bytes.assign(e->Data(), e->Data() + e->parm2);
            events[static_cast<size_t>(pin)].push_back(std::move(rec));
        }
        if (e->eventType != UET_EVENT_MIDI)
            ug_base::HandleEvent(e);
    }

    // Appends each sub-block to the recording of its output, so samples line up in processing
    // order. The growing vectors allocate, hence the uncounted scope.
    void Capture(int offset, int count) noexcept {
        if (!record)
            return;
        const UncountedScope recording;
        for (UPlug* p : plugs) {
            if (p->GetDatatype() != DT_AUDIO)
                continue;
            const float* in = p->GetSamplePtr() + offset;
            auto& out = audio[static_cast<size_t>(sourceOf[static_cast<size_t>(p->GetIndex())])];
            out.insert(out.end(), in, in + count);
        }
    }

    bool record = true;
    // By the module's output plug index.
    std::vector<std::vector<float>> audio;
    std::vector<std::vector<BenchEvent>> events;
    // Capture plug index -> the module's output plug index.
    std::vector<int> sourceOf;
};

// ---- BenchEvent ---------------------------------------------------------------

float BenchEvent::AsFloat() const {
    float v = 0.0f;
    // A payload shorter than four bytes fills only the first ones and leaves the rest zero; an
    // empty one gives 0.
    std::memcpy(&v, bytes.data(), std::min<size_t>(4, bytes.size()));
    return v;
}

// Copies bytes without converting: the payload of a float pin comes back as its bit pattern, so
// 1.0f reads as 1065353216.
int32_t BenchEvent::AsInt() const {
    int32_t v = 0;
    std::memcpy(&v, bytes.data(), std::min<size_t>(4, bytes.size()));
    return v;
}

// ---- ModuleBench --------------------------------------------------------------

ModuleBench::ModuleBench(ModuleBenchOptions options) : options_(options), app_(options.sampleRate) {
    master_ = std::make_unique<WbAudioMaster>(&app_);
    master_->SetSubBlockSize(options.subBlockSize);
    master_->SetHostBlockSize(options.hostBlockSize);
    container_ = std::make_unique<ug_container>();
    container_->SetAudioMaster(master_.get());
}

ModuleBench::~ModuleBench() {
    // Modules go before the master whose event pool they use.
    container_.reset();
    master_.reset();
}

// The order matters: plugs must exist before the clones are made and before anything is wired, and
// the default texts must be read before the driver's outputs are given their values.
ug_base& ModuleBench::Install(ug_base* module) {
    if (module_)
        throw std::logic_error("ModuleBench: one module per bench");
    module_ = module;
    driver_ = new BenchDriver();
    capture_ = new BenchCapture();
    capture_->record = options_.record;
    // The driver has the highest order and runs first, then the module, then the capture, so a
    // scripted input and the output it causes meet in the same sub-block.
    driver_->SetSortOrder(2);
    module_->SetSortOrder(1);
    capture_->SetSortOrder(0);
    container_->AddModule(driver_);
    container_->AddModule(module_);
    container_->AddModule(capture_);
    master_->RegisterWithNewHandle(driver_);
    master_->RegisterWithNewHandle(module_);
    master_->RegisterWithNewHandle(capture_);

    module_->CreatePlugsFromPinList();
    module_->OnPlugsCreated();
    // Voice 0 is the module itself. With options_.voices at 1 or less no clone is made.
    voices_.assign(1, module_);
    for (int v = 1; v < options_.voices; ++v) {
        ug_base* clone = module_->Clone();
        clone->OnPlugsCreated();
        container_->AddModule(clone);
        voices_.push_back(clone);
    }

    // Default texts of the pins, by plug index.
    std::vector<CString> defaults(static_cast<size_t>(module_->GetPlugCount()));
    {
        PlugDescriptionList list;
        module_->ListPins(list);
        size_t k = 0;
        for (InterfaceObject* d : list) {
            // Descriptions that make no DSP plug are passed over without advancing k, so k stays
            // equal to the plug index.
            if (ug_base::MakesDspPlug(*d) && k < defaults.size())
                defaults[k++] = d->DefaultRef();
        }
        // The texts have been copied by now, so the descriptions can go.
        DeletePlugDescriptionList(list);
    }

    // Voice v's plug i is driven and captured at index v * n + i.
    const int n = module_->GetPlugCount();
    const auto slots = static_cast<size_t>(n) * voices_.size();
    driver_->pins.resize(slots);
    capture_->audio.resize(slots);
    capture_->events.resize(slots);
    for (size_t v = 0; v < voices_.size(); ++v) {
        for (int i = 0; i < n; ++i) {
            UPlug* p = voices_[v]->GetPlug(i);
            // With five plugs per voice, plug 3 of voice 2 has slot 2 * 5 + 3 = 13.
            const size_t slot = v * static_cast<size_t>(n) + static_cast<size_t>(i);
            if (p->GetDirection() == 0) {
                auto* out = new UPlug(driver_, 1, p->GetDatatype());
                driver_->AddPlug(out);
                out->AllocateStorage();
                if (p->GetDatatype() != DT_MIDI) {
                    // As the hidden source of an unconnected input would.
                    out->ParseValue(defaults[static_cast<size_t>(i)]);
                    // The parsed default becomes the signal that plays until the first script
                    // item, and is what DefaultAudio reports.
                    if (p->GetDatatype() == DT_AUDIO && out->GetSamplePtr())
                        driver_->pins[slot].constant = out->GetSamplePtr()[0];
                    // Marks the value for TransmitChangedOutputs, which sends it in the first
                    // sub-block.
                    out->SetFlag(UPF_CHANGED);
                }
                ug_base::ConnectPlugs(out, p);
                // Slots of outputs keep a null plug; RunSubBlock skips them and Append refuses
                // them.
                driver_->pins[slot].plug = out;
            } else if (std::find(options_.unwiredOutputs.begin(), options_.unwiredOutputs.end(), i) ==
                       options_.unwiredOutputs.end()) {
                auto* in = new UPlug(capture_, 0, p->GetDatatype());
                capture_->AddPlug(in);
                in->AllocateStorage();
                ug_base::ConnectPlugs(p, in);
                // Pushed once for each plug added to the capture, which keeps this list in step
                // with the capture's plug indices even when outputs are left out.
                capture_->sourceOf.push_back(static_cast<int>(slot));
            }
        }
    }
    return *module_;
}

// Directs later Set and Send calls to one voice. Items already scripted stay where they are, and
// SetStoredValue reaches all voices regardless.
void ModuleBench::ScriptVoice(int voice) {
    if (voice < 0 || voice >= static_cast<int>(voices_.size()))
        throw std::invalid_argument("ModuleBench: no such voice");
    scriptVoice_ = voice;
}

ug_base& ModuleBench::CreateFromCatalogue(const CString& typeId) {
    Module_Info* type = ModuleRegistry::Instance().Find(typeId);
    // An unknown type and a type without a DSP object both end in the exception below.
    ug_base* module = type ? type->CreateDspObject() : nullptr;
    if (module == nullptr)
        throw std::invalid_argument("ModuleBench: no DSP module type " + typeId.ToUtf8());
    return Install(module);
}

int ModuleBench::Pin(const CString& name) const {
    UPlug* plug = module_->FindPlugByName(name);
    if (plug == nullptr)
        throw std::invalid_argument("ModuleBench: no pin " + name.ToUtf8());
    return plug->GetIndex();
}

float ModuleBench::DefaultAudio(int pin) const {
    return driver_->pins.at(static_cast<size_t>(scriptVoice_ * module_->GetPlugCount() + pin)).constant;
}

// Starts the engine in the GUI thread's role. Run calls this when needed, so an explicit call only
// serves a test that has something to do between opening and the first block.
void ModuleBench::Open() {
    OnGuiSide([&] {
        master_->AttachRootContainer(container_.get());
        master_->SetRunning(true);
    });
    open_ = true;
}

namespace {
// `pin` is the driver's slot of the input (voice * plug count + plug index).
ScriptItem& Append(std::vector<DriverPin>& pins, int pin, ScriptItem item) {
    // The checked access throws on a slot out of range, which makes the unchecked one below valid.
    auto& script = pins.at(static_cast<size_t>(pin)).script;
    if (pins[static_cast<size_t>(pin)].plug == nullptr)
        throw std::invalid_argument("ModuleBench: not an input pin");
    script.push_back(std::move(item));
    return script.back();
}

// The value's bytes as they lie in memory, in the machine's own byte order.
template <typename T>
std::vector<uint8_t> Bytes(T v) {
    std::vector<uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}
} // namespace

void ModuleBench::SetAudio(int pin, uint32_t time, float value) {
    ScriptItem item(ScriptItem::AudioConstant, time);
    item.constant = value;
    Append(driver_->pins, scriptVoice_ * module_->GetPlugCount() + pin, std::move(item));
}

void ModuleBench::SetAudioStream(int pin, uint32_t time, std::function<float(uint32_t)> signal) {
    ScriptItem item(ScriptItem::AudioStream, time);
    item.signal = std::move(signal);
    Append(driver_->pins, scriptVoice_ * module_->GetPlugCount() + pin, std::move(item));
}

void ModuleBench::SetRaw(int pin, uint32_t time, std::vector<uint8_t> bytes) {
    ScriptItem item(ScriptItem::Value, time);
    item.bytes = std::move(bytes);
    Append(driver_->pins, scriptVoice_ * module_->GetPlugCount() + pin, std::move(item));
}

void ModuleBench::SetValue(int pin, uint32_t time, float value) { SetRaw(pin, time, Bytes(value)); }
void ModuleBench::SetValue(int pin, uint32_t time, int32_t value) { SetRaw(pin, time, Bytes(value)); }
// A bool travels as a four-byte int32 of 0 or 1, not as a single byte.
void ModuleBench::SetValue(int pin, uint32_t time, bool value) { SetRaw(pin, time, Bytes<int32_t>(value ? 1 : 0)); }
void ModuleBench::SetValue(int pin, uint32_t time, double value) { SetRaw(pin, time, Bytes(value)); }

void ModuleBench::SetValue(int pin, uint32_t time, const CString& text) {
    std::vector<uint8_t> bytes;
    const int32_t datatype = module_->GetPlug(pin)->GetDatatype();
    // Text that the pin's data type cannot encode gives a negative result, and then nothing is
    // scripted.
    if (UPlug::EncodeValueText(datatype, text, bytes) >= 0)
        SetRaw(pin, time, std::move(bytes));
}

void ModuleBench::SetStoredValue(int pin, const CString& text) {
    // Every clone holds it too, as the engine copies a stored value into
    // each clone it wires.
    for (ug_base* voice : voices_) {
        UPlug* in = voice->GetPlug(pin);
        in->ParseValue(text);
        // The driver's output feeding this input gets the same text, so that its first
        // transmission does not bring back the pin's default. front() needs a connection, so `pin`
        // must be an input and Install must have run.
        in->connectors.front()->from->ParseValue(text);
    }
}

void ModuleBench::SendMidi(int pin, uint32_t time, std::vector<uint8_t> bytes) {
    ScriptItem item(ScriptItem::Midi, time);
    item.bytes = std::move(bytes);
    Append(driver_->pins, scriptVoice_ * module_->GetPlugCount() + pin, std::move(item));
}

// Splits the run into host blocks: Run(1000, 256) processes 256, 256, 256 and 232 samples. A
// hostBlock of zero or less means a single block. Time goes on from one call to the next.
void ModuleBench::Run(int samples, int hostBlock) {
    if (!open_)
        Open();
    if (hostBlock <= 0)
        hostBlock = samples;
    while (samples > 0) {
        const int n = std::min(samples, hostBlock);
        // Without a GUI thread of its own, the bench asks for the queue service itself before each
        // block.
        if (!options_.guiThreadOfItsOwn)
            master_->RequestQueueService();
        OnAudioThread([&] {
            // The first block opens the engine, which may allocate; every
            // later one is counted (testing/allocation_count.h).
            std::optional<AudioThreadScope> counted;
            if (blocksRun_ > 0)
                counted.emplace();
            // Queues are serviced before the samples, so that waiting messages can take effect in
            // this block.
            master_->ServiceQueues();
            master_->ProcessBlock(n);
        });
        ++blocksRun_;
        samples -= n;
    }
}

// The slot of an input or of an unwired output exists but is empty; only an index beyond all
// voices throws.
const std::vector<float>& ModuleBench::Audio(int pin, int voice) const {
    return capture_->audio.at(static_cast<size_t>(voice * module_->GetPlugCount() + pin));
}

const std::vector<BenchEvent>& ModuleBench::Events(int pin, int voice) const {
    return capture_->events.at(static_cast<size_t>(voice * module_->GetPlugCount() + pin));
}

// Reduces the recorded events to changes between running and static, leaving out values and MIDI.
std::vector<std::pair<uint32_t, state_type>> ModuleBench::States(int pin) const {
    std::vector<std::pair<uint32_t, state_type>> states;
    for (const BenchEvent& e : Events(pin)) {
        if (e.type == UET_EVENT_STREAMING_START)
            states.emplace_back(e.time, ST_RUN);
        else if (e.type == UET_EVENT_STREAMING_STOP)
            states.emplace_back(e.time, ST_STATIC);
    }
    return states;
}

std::vector<std::pair<uint32_t, std::vector<uint8_t>>> ModuleBench::Midi(int pin, int voice) const {
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> messages;
    for (const BenchEvent& e : Events(pin, voice)) {
        if (e.type == UET_EVENT_MIDI)
            messages.emplace_back(e.time, e.bytes);
    }
    return messages;
}

std::vector<CapturedMessage> ModuleBench::TakeGuiMessages() { return app_.TakeMessages(); }

// Expects a payload of an int32 length n, n UTF-16 units and then, if present, int32 flags. For
// "Hi", n is 2, the text ends at byte 8 and the flags fill bytes 8 to 11. Messages with another id
// are skipped and not handed back.
std::vector<CapturedMessageBox> ModuleBench::TakeMessageBoxes() {
    std::vector<CapturedMessageBox> boxes;
    for (const CapturedMessage& m : TakeGuiMessages()) {
        if (m.id != FourCharCode("mbox"))
            continue;
        CapturedMessageBox box;
        // Stays -1 when the payload is too short to hold a length, which leads to the damaged text
        // below.
        int32_t n = -1;
        if (m.payload.size() >= 4)
            std::memcpy(&n, m.payload.data(), 4);
        // Clamped at zero, because a negative n cast to size_t would become a huge number.
        const size_t textEnd = 4 + 2 * static_cast<size_t>(std::max(n, 0));
        if (n < 0 || m.payload.size() < textEnd) {
            box.text = "(damaged message box)";
        } else {
            std::u16string text(static_cast<size_t>(n), u' ');
            std::memcpy(text.data(), m.payload.data() + 4, textEnd - 4);
            box.text = CString(text).ToUtf8();
            // A message that ends after its text is still accepted; its flags keep their initial
            // value.
            if (m.payload.size() >= textEnd + 4)
                std::memcpy(&box.flags, m.payload.data() + textEnd, 4);
        }
        boxes.push_back(std::move(box));
    }
    return boxes;
}

// Uses up the messages just as TakeMessageBoxes does, so a test that needs the flags too must call
// that one instead.
std::vector<std::string> ModuleBench::TakeMessageBoxTexts() {
    std::vector<std::string> texts;
    for (CapturedMessageBox& box : TakeMessageBoxes())
        texts.push_back(std::move(box.text));
    return texts;
}
