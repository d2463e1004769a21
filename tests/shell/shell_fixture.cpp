/*
 * Puts a plug-in instance between a recording host and a small made-up project, so that tests can
 * drive it through the binary interface. The harness hands the shell a loader that fills the
 * document from a ShellProject and, unless the project builds its own root, a graph builder that
 * wires input module, test patch and output module in a row. Parameter and program changes travel
 * through the engine's GUI-to-DSP queue and reach their DSP objects by handle, so the handles
 * given out in the harness constructor and in the graph builder must agree. Host callbacks carry
 * no pointer to a host object, so the hosts are found through static or thread-local pointers.
 */
#include "tests/shell/shell_fixture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "catalogue/interface_object.h"
#include "catalogue/module_info.h"
#include "catalogue/module_registry.h"
#include "core/ccontainer.h"
#include "types/conversions.h"
#include "engine/graph_builder.h"
#include "engine/my_msg_que_stream.h"
#include "engine/wb_audio_master.h"
#include "gui/gui_side_lock.h"
#include "engine/ug_container.h"
#include "engine/wirebloom_event.h"
#include "platform/classlib/carchive.h"
#include "shell/cwirebloom_doc_vst.h"
#include "shell/ug_vst_io.h"
#include "shell/vst_entry.h"

namespace {

// The host of the calling thread's instance; calls from other threads (the
// audio threads of the tests) go to the first host still alive.
thread_local FakeHost* tHost = nullptr;
// Atomic because the audio threads load it while the test's thread may set or clear it. A host
// made while another is registered here does not replace it.
std::atomic<FakeHost*> gHost{nullptr};

// ---- root patch types ----------------------------------------------------------

template <int I, int O, bool M>
ug_base* MakePatch() {
    // A type's factory is a plain function without arguments, so the shape has to be part of the
    // function itself; each combination is an instantiation of its own.
    return new TestPatchDsp(I, O, M);
}

CUG* MakeContainer(Module_Info* type) { return new CContainer(type); }

using PatchFactory = ug_base* (*)();

template <int I, int O, bool M>
constexpr PatchFactory kFactory = &MakePatch<I, O, M>;

template <int I, bool M, std::size_t... O>
constexpr std::array<PatchFactory, sizeof...(O)> FactoriesByOutputs(std::index_sequence<O...>) {
    // Expands to one factory per output count: with an index sequence of 7 these are the shapes
    // with 0 to 6 outputs.
    return {kFactory<I, static_cast<int>(O), M>...};
}

PatchFactory FactoryFor(int inputs, int outputs, bool midi) {
    static const std::array<std::array<PatchFactory, 7>, 6> table = {
        FactoriesByOutputs<0, false>(std::make_index_sequence<7>()),
        FactoriesByOutputs<1, false>(std::make_index_sequence<7>()),
        FactoriesByOutputs<2, false>(std::make_index_sequence<7>()),
        FactoriesByOutputs<0, true>(std::make_index_sequence<7>()),
        FactoriesByOutputs<1, true>(std::make_index_sequence<7>()),
        FactoriesByOutputs<2, true>(std::make_index_sequence<7>())};
    // Checked before the lookup because the table covers just 0 to 2 inputs and 0 to 6 outputs.
    if (inputs < 0 || inputs > 2 || outputs < 0 || outputs > 6)
        throw std::invalid_argument("no such test patch shape");
    // The rows without MIDI come first, then those with it: 1 input, 2 outputs and MIDI is row 1 +
    // 3 = 4, column 2.
    return table[static_cast<size_t>(inputs + (midi ? 3 : 0))][static_cast<size_t>(outputs)];
}

// ---- the flat graph -------------------------------------------------------------

CUG* ChildOfType(CContainer& top, const char16_t* typeId) {
    // Looks at direct children, and the first match wins. BuildFlatGraph dereferences the result,
    // so the top container must hold both "VST Input" and "VST Output".
    for (CDocOb* child : top.Children()) {
        if (child->GetType() && child->GetType()->GetTypeId() == CString(typeId))
            return dynamic_cast<CUG*>(child);
    }
    return nullptr;
}

ug_base* SetUp(ug_container& root, WbAudioMaster& master, CUG& document, int audioPlugs, int32_t direction,
               int32_t sortOrder) {
    // The document module makes its DSP object with the plugs of its
    // document plugs (the wired duplicates of "Audio" included).
    ug_base* module = document.CreateDspObject();
    module->SetAudioMaster(&master);
    // An object that came with plugs is left as it is. Otherwise it is registered and gets the
    // plugs of its pin list, then the audio plugs; OnPlugsCreated comes last because it may count
    // on the full set.
    if (module->GetPlugCount() == 0) {
        master.RegisterWithNewHandle(module);
        module->CreatePlugsFromPinList();
        for (int i = 0; i < audioPlugs; ++i)
            module->AddPlug(new UPlug(module, direction, DT_AUDIO));
        module->OnPlugsCreated();
    }
    module->SetSortOrder(sortOrder);
    root.AddModule(module);
    return module;
}

GraphBuildResult BuildFlatGraph(ShellHarness& harness, CContainer& top, WbAudioMaster& master) {
    // Counted before anything can throw, so builds that fail are included.
    ++harness.builds;
    CContainer* rootDoc = harness.Root();
    // The top container's own DSP object, as the document's build makes it:
    // after a throw the application still finds it there and deletes it.
    auto* root = dynamic_cast<ug_container*>(top.CreateDspObject());
    root->SetAudioMaster(&master);
    // The counts come from the root container's document plugs: direction 0 for its inputs, 1 for
    // its outputs.
    const int inputs = rootDoc->CountAudioPlugs(0);
    const int outputs = rootDoc->CountAudioPlugs(1);
    // The project's inputs are outputs of the input module, hence direction 1 here and 0 for the
    // output module. The sort orders 30, 20 and 10 fall along the signal path.
    ug_base* in = SetUp(*root, master, *ChildOfType(top, u"VST Input"), inputs, 1, 30);
    ug_base* patch = SetUp(*root, master, *rootDoc, 0, 0, 20);
    ug_base* out = SetUp(*root, master, *ChildOfType(top, u"VST Output"), outputs, 0, 10);
    // Holds because this builder is installed just for projects without buildRoot, whose root is
    // of a type from TestPatchType.
    auto* p = static_cast<TestPatchDsp*>(patch);
    const int m = p->MidiPins();
    // Plug 0 of the input and output modules is MIDI, so their audio starts at 1. In the patch the
    // MIDI pins come first, then the inputs, then the outputs: with MIDI and 2 inputs, the inputs
    // are plugs 2 and 3 and the first output is plug 4.
    for (int i = 0; i < inputs; ++i)
        ug_base::ConnectPlugs(in->GetPlug(1 + i), patch->GetPlug(m + i));
    for (int i = 0; i < outputs; ++i)
        ug_base::ConnectPlugs(patch->GetPlug(m + inputs + i), out->GetPlug(1 + i));
    if (p->midi_) {
        ug_base::ConnectPlugs(in->GetPlug(0), patch->GetPlug(0));
        ug_base::ConnectPlugs(patch->GetPlug(1), out->GetPlug(0));
    }
    // These are the handles the harness constructor gave the fake parameters, so an edit of
    // parameter i arrives at DSP parameter i.
    for (size_t i = 0; i < harness.dspParameters.size(); ++i)
        master.RegisterObject(harness.dspParameters[i].get(), static_cast<int32_t>(1000 + i));
    // The fake patch manager's programs reach the patch by handle.
    if (master.FindObjectByHandle(patch->GetHandle()) != patch)
        master.RegisterWithNewHandle(patch);
    // The failures come after the wiring, so the caller has to cope with a finished graph that it
    // never gets as a result. The first two carry the modules concerned; "throw" is an ordinary
    // exception without them.
    if (harness.project.failBuild == "feedback")
        throw WbException(1, patch, out);
    if (harness.project.failBuild == "engine")
        throw WbException(2, patch, out);
    if (harness.project.failBuild == "throw")
        throw std::runtime_error("broken module");
    GraphBuildResult result;
    result.root = root;
    return result;
}

} // namespace

Module_Info* TestPatchType(int inputs, int outputs, bool midi) {
    EnsureShellRegistrations();
    // The shape is part of the name: 2 inputs, 2 outputs and MIDI give "Shell Test Patch 2/2m".
    const std::string id =
        "Shell Test Patch " + std::to_string(inputs) + "/" + std::to_string(outputs) + (midi ? "m" : "");
    ModuleRegistry& registry = ModuleRegistry::Instance();
    // The registry outlives a single test, so a shape that an earlier test used is found here and
    // not registered twice.
    if (Module_Info* type = registry.Find(CString::FromUtf8(id)))
        return type;
    registry.RegisterModule(
        new Module_Info(id.c_str(), 0, 0, &MakeContainer, FactoryFor(inputs, outputs, midi), 0x100));
    return registry.Find(CString::FromUtf8(id));
}

// ---- TestPatchDsp ----------------------------------------------------------------

void TestPatchDsp::ListPins(PlugDescriptionList& list) {
    // The order of this list sets the plug numbers that Open, Copy and BuildFlatGraph count on:
    // MIDI in is 0, MIDI out is 1, and the audio plugs follow, or start at 0 without MIDI.
    if (midi_) {
        list.push_back(new InterfaceObject(&midiInCell_, PinValueType::MidiIn, u"MIDI In", 0, DT_MIDI, u"0", u"", 0));
        list.push_back(new InterfaceObject(&midiOut_, PinValueType::MidiOut, u"MIDI Out", 1, DT_MIDI, u"0", u"", 0));
    }
    for (int i = 0; i < inputs_; ++i) {
        const CString name = CString(u"Audio In ") + IntToString(i + 1);
        list.push_back(new InterfaceObject(nullptr, PinValueType::SampleBlockPointer, name, 0, DT_AUDIO, u"", u"", 0));
    }
    for (int i = 0; i < outputs_; ++i) {
        const CString name = CString(u"Output Channel Number ") + IntToString(i + 1);
        list.push_back(new InterfaceObject(nullptr, PinValueType::SampleBlockPointer, name, 1, DT_AUDIO, u"", u"", 0));
    }
}

int TestPatchDsp::Open() {
    // Plug 1 is the MIDI output that ListPins put second; without MIDI that number belongs to an
    // audio plug or to none.
    if (midi_)
        midiOut_.SetPlug(GetPlug(1));
    ug_base::Open();
    SetProcessFunction(&TestPatchDsp::Copy);
    return 0;
}

// Static, so the flags act on all test patches at once. A test sets `hold` and waits for `inside`
// to know that a block is stuck in Copy.
std::atomic<bool> TestPatchDsp::hold{false};
std::atomic<bool> TestPatchDsp::inside{false};

void TestPatchDsp::Copy(int offset, int count) noexcept {
    // Spins and does not block, so the audio thread stays inside the block until `hold` is
    // cleared. A test must clear it, or the thread never gets out.
    while (hold.load()) {
        inside.store(true);
        std::this_thread::yield();
    }
    inside.store(false);
    const int m = MidiPins();
    // Output i copies input i, and outputs without an input are silent: with 1 input and 2 outputs
    // the first passes the signal and the second is zeros. Inputs beyond the outputs are ignored.
    for (int i = 0; i < outputs_; ++i) {
        float* out = GetPlug(m + inputs_ + i)->GetSamplePtr() + offset;
        if (i < inputs_)
            std::memcpy(out, GetPlug(m + i)->GetSamplePtr() + offset, sizeof(float) * static_cast<size_t>(count));
        else
            std::memset(out, 0, sizeof(float) * static_cast<size_t>(count));
    }
}

void TestPatchDsp::OnUiMsg(int32_t messageId, my_input_stream& stream) {
    // Messages of other kinds are dropped. The programs are kept in the order they arrive, so a
    // test can check the order as well as the last one.
    if (messageId != FourCharCode("fprg"))
        return;
    int32_t program = 0;
    stream >> program;
    programs.push_back(program);
}

void TestPatchDsp::HandleEvent(WirebloomEvent* event) {
    // MIDI is noted and sent on with its time unchanged, so what the host gets back can be
    // compared with what it sent; parm2 is the number of bytes. Other events go to the base class.
    if (event->eventType == UET_EVENT_MIDI) {
        midiIn.push_back({event->timeStamp, std::vector<uint8_t>(event->Data(), event->Data() + event->parm2)});
        midiOut_.SendBytes(event->timeStamp, event->Data(), event->parm2);
        return;
    }
    ug_base::HandleEvent(event);
}

// ---- host ------------------------------------------------------------------------

FakeHost::FakeHost() {
    // The newest host of a thread takes that thread's calls, but the shared pointer is taken just
    // when it is empty.
    tHost = this;
    FakeHost* none = nullptr;
    gHost.compare_exchange_strong(none, this);
}

FakeHost::~FakeHost() {
    // Cleared only if it still points here, so destroying an older host does not cut off a newer
    // one on the same thread. The older one is not put back when the newer one goes.
    if (tHost == this)
        tHost = nullptr;
    FakeHost* self = this;
    gHost.compare_exchange_strong(self, nullptr);
}

// Callers get a reference to the pointer itself, so a test can install its host and take it out
// again by storing null.
std::atomic<MutexHost*>& MutexHost::Installed() {
    static std::atomic<MutexHost*> host{nullptr};
    return host;
}

// Plays a host that takes its own lock in each callback. If the plug-in calls while another thread
// holds that lock and waits for the plug-in, the wait here runs out.
intptr_t MutexHost::Callback(AEffect*, int32_t opcode, int32_t index, intptr_t, void* ptr, float opt) {
    MutexHost* host = Installed().load();
    if (host == nullptr)
        return 0;
    const auto giveUp = std::chrono::steady_clock::now() + kWait;
    while (!host->mutex.try_lock()) {
        // Giving up turns a deadlock into a count the test can check, where a plain lock would
        // hang the run. Such a call is not recorded and gets 0.
        if (std::chrono::steady_clock::now() > giveUp) {
            ++host->deadlocks;
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    {
        // The record has a lock of its own, so a test can read the calls while it holds the host's
        // mutex.
        std::lock_guard record(host->recordMutex_);
        // `ptr` means something different for each opcode, so it is read as a time info for this
        // one alone; other calls get 0.0.
        const bool time = opcode == audioMasterSetTime && ptr != nullptr;
        host->calls_.push_back(
            {opcode, index, opt, std::this_thread::get_id(), time ? static_cast<VstTimeInfo*>(ptr)->samplePos : 0.0});
    }
    host->mutex.unlock();
    switch (opcode) {
    case audioMasterVersion: return kVstVersion;
    case audioMasterCanDo: return 1;
    case audioMasterGetVendorString:
        if (ptr != nullptr)
            std::strcpy(static_cast<char*>(ptr), kVendor);
        return 1;
    default: return 0;
    }
}

// Gives copies in the order of the calls, made under the record's lock, so the result stays the
// same while other threads go on calling.
std::vector<MutexHost::Call> MutexHost::Calls(std::initializer_list<int32_t> opcodes) {
    std::lock_guard record(recordMutex_);
    std::vector<Call> found;
    for (const Call& call : calls_)
        if (std::find(opcodes.begin(), opcodes.end(), call.opcode) != opcodes.end())
            found.push_back(call);
    return found;
}

// Searches from the newest call back and gives null when there was none. The result points into
// the record, so read it before further calls are recorded.
const HostCall* FakeHost::Last(int32_t opcode) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if (it->opcode == opcode)
            return &*it;
    return nullptr;
}

int32_t FakeHost::Count(int32_t opcode) const {
    int32_t n = 0;
    for (const HostCall& call : calls)
        n += call.opcode == opcode ? 1 : 0;
    return n;
}

intptr_t FakeHost::Callback(AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // A thread that made no host of its own, such as an audio thread, falls back to the shared
    // one. With neither, the call goes unrecorded and gets 0.
    FakeHost* host = tHost != nullptr ? tHost : gHost.load();
    if (host == nullptr)
        return 0;
    host->calls.push_back({opcode, index, value, opt});
    switch (opcode) {
    case audioMasterVersion: return host->version;
    case audioMasterGetCurrentProcessLevel: return host->processLevel;
    case audioMasterProcessEvents: {
        auto* events = static_cast<VstEvents*>(ptr);
        std::vector<HostEvent> block;
        // The bytes are copied because the events belong to the plug-in and need not outlive this
        // call.
        for (int32_t i = 0; i < events->numEvents; ++i) {
            // The structure declares a short array at its end while numEvents gives the real
            // length, so the index goes through a pointer to the first element.
            const VstEvent* e = (&events->events[0])[i];
            HostEvent copy{e->type, e->deltaFrames, {}};
            if (e->type == kVstMidiType) {
                const auto* m = reinterpret_cast<const VstMidiEvent*>(e);
                copy.bytes.assign(m->midiData, m->midiData + 4);
            } else if (e->type == kVstSysExType) {
                // A SysEx event holds a pointer to its data and a length, unlike the four bytes
                // stored inside a MIDI event.
                const auto* s = reinterpret_cast<const VstMidiSysexEvent*>(e);
                copy.dumpBytes = s->dumpBytes;
                copy.bytes.assign(s->sysexDump, s->sysexDump + s->dumpBytes);
            }
            block.push_back(std::move(copy));
        }
        host->eventBlocks.push_back(std::move(block));
        // Thrown after the block is recorded, so a test can still see what was sent when the host
        // failed.
        if (host->throwOnEvents)
            throw std::runtime_error("the host failed");
        return 1;
    }
    default: return 0;
    }
}

// ---- parameters ------------------------------------------------------------------

CString FakeParameter::ValueText() {
    CString text;
    text.Format(u"%.2f", static_cast<double>(value));
    return text;
}

void FakeParameter::SetNormalised(float v) {
    // The value is stored first, then queued for the engine, and the host is told last, so a host
    // that asks back during the call finds the new value.
    ++setCalls;
    value = v;
    SendToDsp(effect, handle, FourCharCode("fval"), &v);
    // The effect is null until the harness has created it; until then a change just sets the
    // value.
    if (effect != nullptr)
        effect->AutomateParameter(vstIndex, v);
}

void SendToDsp(WbVst* effect, int32_t handle, int32_t messageId, const void* bytes) {
    WbAudioMaster* engine = effect != nullptr ? effect->Application().GetEngine() : nullptr;
    // Without an engine or a handle there is nobody to receive the message, so it is dropped and
    // not kept for later.
    if (engine == nullptr || handle == 0)
        return;
    my_msg_que_output_stream s(engine->GuiToDspQueue(), handle, messageId);
    // The size of the payload goes ahead of it. `bytes` must point to at least 4 bytes, which the
    // int32_t program and the float value both fill.
    s << int32_t{4};
    s.Write(bytes, 4);
    s.Send();
}

void FakeDspParameter::OnUiMsg(int32_t messageId, my_input_stream& stream) {
    if (messageId != FourCharCode("fval"))
        return;
    float value = 0.0f;
    // Kept one by one, so a test can see each value that arrived and not just the last.
    stream >> value;
    applied.push_back(value);
}

void FakePatchManager::SetProgram(int32_t program) {
    // Runs before anything changes, so a test that steps in here still sees the old program.
    if (duringSetProgram)
        duringSetProgram();
    programCalls.push_back(program);
    current = program;
    if (TestPatchDsp* patch = harness != nullptr ? harness->Patch() : nullptr)
        SendToDsp(harness->vst, patch->GetHandle(), FourCharCode("fprg"), &program);
}

CString FakePatchManager::GetProgramName(int32_t index) const {
    // A negative index asks for the current program.
    if (index < 0)
        index = current;
    // An index of 128 or more does not reach the array and gets a made-up name, as an unnamed
    // program does. The number is padded to three places: index 127 gives "Patch 128", index 4
    // gives "Patch" and a 5 after three spaces.
    if (index < 128 && !names[index].IsEmpty())
        return names[index];
    CString name;
    name.Format(u"Patch %3d", index + 1);
    return name;
}

void FakePatchManager::CopyProgram(int32_t first, int32_t last) {
    // Both ends are included and count from 0, so they must lie within 0 to 127. A range that
    // contains the current program assigns it to itself, which changes nothing; a first above last
    // copies nothing.
    for (int32_t p = first; p <= last; ++p)
        programValues[static_cast<size_t>(p)] = programValues[static_cast<size_t>(current)];
}

void FakePatchManager::WritePrograms(CArchive& ar, bool singleProgram) {
    // The record is a four-byte mark, the number of programs, then for each program its value
    // count and values. One program with two values takes 4 + 4 + 4 + 8 = 20 bytes. ReadPrograms
    // must follow the same layout.
    ar.Write("WBCK", 4);
    const int32_t first = singleProgram ? current : 0;
    const int32_t count = singleProgram ? 1 : 128;
    ar << count;
    for (int32_t p = first; p < first + count; ++p) {
        const auto& values = programValues[static_cast<size_t>(p)];
        ar << static_cast<int32_t>(values.size());
        for (float v : values)
            ar << v;
    }
}

void FakePatchManager::ReadPrograms(CArchive& ar, bool singleProgram) {
    char magic[4];
    ar.ReadExact(magic, 4);
    if (std::memcmp(magic, "WBCK", 4) != 0)
        throw std::runtime_error("not a program record");
    int32_t count = 0;
    ar >> count;
    // Keeps a whole bank from being read as a single program and the other way round.
    if (count != (singleProgram ? 1 : 128))
        throw std::runtime_error("wrong program count");
    // A single program goes into the one that is current now, whichever it was saved from.
    const int32_t first = singleProgram ? current : 0;
    for (int32_t p = first; p < first + count; ++p) {
        int32_t n = 0;
        ar >> n;
        // Checked before the vector is made, so a damaged count can neither turn into a huge size
        // nor ask for a vast amount of memory.
        if (n < 0 || n > 1000)
            throw std::runtime_error("bad value count");
        // Filled apart from the stored program, so one whose values break off half way keeps its
        // old ones.
        std::vector<float> values(static_cast<size_t>(n));
        for (float& v : values)
            ar >> v;
        // Stored at once on purpose: a damaged record leaves earlier programs changed.
        programValues[static_cast<size_t>(p)] = std::move(values);
    }
}

void FakePatchManager::BuildVstParameterList(std::vector<HostParameterLink*>& list) {
    for (auto& parameter : parameters) {
        // Private parameters are left out, so a position in this list can differ from the one in
        // `parameters`: with the second of three private, the third comes at index 1. The manager
        // still owns what the list points to.
        if (!parameter->isPrivate)
            list.push_back(parameter.get());
    }
}

// ---- harness ---------------------------------------------------------------------

WbVstOptions ShellHarness::Options(ShellHarness* harness) {
    WbVstOptions options;
    options.libraryPath = "/nonexistent/test-plugin.so";
    // The loader keeps the harness pointer and reads the project when it runs, so the harness must
    // outlive the effect.
    options.loader = [harness](CWirebloomDocVST& document, const std::string&) {
        const ShellProject& p = harness->project;
        auto top = std::make_unique<CContainer>(ModuleRegistry::Instance().Find(CString(u"Container")));
        top->SetTitle(CString(u"Main"));
        document.SetTopContainer(std::move(top));
        // Fetched from the document because the local pointer was emptied by the move.
        CContainer* topPtr = document.GetTopContainer();
        if (p.buildRoot) {
            auto* root = new CContainer(ModuleRegistry::Instance().Find(CString(u"Container")));
            root->SetTitle(p.title);
            root->SetPatchManager(p.manager ? p.manager : &harness->patchManager);
            // The root joins the top container and is initialised before the project's own
            // function adds modules to it.
            topPtr->AddWire(root);
            root->Init(false);
            p.buildRoot(*root);
        } else if (!p.noRoot) {
            auto* root = new CContainer(TestPatchType(p.inputs, p.outputs, p.midi));
            root->SetTitle(p.title);
            root->SetDisabledFlag(p.rootDisabled);
            root->SetPatchManager(p.manager ? p.manager : &harness->patchManager);
            topPtr->AddWire(root);
            if (p.automator) {
                Module_Info* type = ModuleRegistry::Instance().FindOrCreate("WB Patch Automator");
                root->AddWire(new CUG(type));
            }
        }
        document.SetUniqueIdText(p.uniqueId);
        document.SetPluginFlags(p.flags);
        document.SetMonoFlag(p.mono);
        document.SetVendorText(p.vendor);
        document.SetProgramCount(p.programCount);
        document.SetPanelSize(p.panelWidth, p.panelHeight);
        return true;
    };
    // A project with its own root gets no builder here, since BuildFlatGraph can wire just a test
    // patch. Its graph is left to the document.
    if (!harness || !harness->project.buildRoot) {
        options.graphBuilder = [harness](CContainer& top, WbAudioMaster& master) {
            return BuildFlatGraph(*harness, top, master);
        };
    }
    return options;
}

ShellHarness::ShellHarness(ShellProject p) : project(std::move(p)) {
    for (const auto& spec : project.parameters) {
        // The size is taken before the parameter is added, so the first handle is 1000. The DSP
        // parameter added below gets the same index, and BuildFlatGraph registers it under the
        // same handle.
        const auto handle = static_cast<int32_t>(1000 + patchManager.parameters.size());
        patchManager.parameters.push_back(
            std::make_unique<FakeParameter>(spec.name, spec.stored, spec.isPrivate, spec.value, handle));
        patchManager.parameters.back()->readOnly = spec.readOnly;
        dspParameters.push_back(std::make_unique<FakeDspParameter>());
    }
    // The loader and the graph builder read the project and both parameter lists through `this`,
    // so these are filled before the effect is created.
    const WbVstOptions options = Options(this);
    effect = CreateWirebloomEffect(project.callback ? project.callback : &FakeHost::Callback, &options);
    vst = effect ? static_cast<WbVst*>(AudioEffect::FromRecord(effect)) : nullptr;
    // The parameters were made before there was an effect, so they learn of it here. If creation
    // failed they get null and their edits go nowhere.
    for (auto& parameter : patchManager.parameters)
        parameter->effect = vst;
    // Set last, so a program chosen while the effect was being created is noted by the manager but
    // not sent to the patch.
    patchManager.harness = this;
}

ShellHarness::~ShellHarness() {
    // Closing here, before the members are destroyed, lets the document still use the patch
    // manager and the project while it shuts down.
    if (effect != nullptr)
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

intptr_t ShellHarness::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

void ShellHarness::Start(float rate, int32_t block) {
    // Rate and block size come before the switch to on, since a host sets them while the plug-in
    // is suspended.
    Dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    Dispatch(effSetBlockSize, 0, block);
    Dispatch(effMainsChanged, 0, 1);
}

void ShellHarness::Process(std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out, bool replacing) {
    std::vector<float*> inPtr;
    std::vector<float*> outPtr;
    for (auto& c : in)
        inPtr.push_back(c.data());
    for (auto& c : out)
        outPtr.push_back(c.data());
    // The length comes from the first output, or the first input when there are no outputs, or is
    // 0. The other channels must be at least as long, and there must be as many as the effect
    // declares.
    const auto frames = static_cast<int32_t>(out.empty() ? (in.empty() ? 0 : in[0].size()) : out[0].size());
    // processReplacing overwrites the outputs, while process adds to what they hold, so the
    // caller's starting values matter there.
    if (replacing)
        effect->processReplacing(effect, inPtr.data(), outPtr.data(), frames);
    else
        effect->process(effect, inPtr.data(), outPtr.data(), frames);
}

CContainer* ShellHarness::Root() const { return vst ? vst->GetRootContainer() : nullptr; }

TestPatchDsp* ShellHarness::Patch() const {
    // Null before a graph is built, and also when the root's DSP object is not a test patch, as
    // with a project that builds its own root.
    return Root() ? dynamic_cast<TestPatchDsp*>(Root()->GetDspObject()) : nullptr;
}

// ---- EditingIdleClient -------------------------------------------------------------

bool EditingIdleClient::OnIdle() {
    // Until Attach has armed it, a call does nothing, so the one made during registration changes
    // no parameter.
    if (!attached_)
        return true;
    if (before)
        before();
    // Edits the first parameter, so the project must define at least one.
    h_.patchManager.parameters[0]->SetNormalised(next_);
    // Climbs by 0.1 and starts over at 0.1 after about 0.9, so two edits in a row differ. The
    // limit of 0.85 lies between two steps, which keeps the rounding of the sums from mattering.
    next_ = next_ >= 0.85f ? 0.1f : next_ + 0.1f;
    return true;
}

void EditingIdleClient::Attach() {
    // The GUI side is held until the end of the method, so the client is registered and armed as
    // one step for others that take this lock.
    GuiSideLock guiSide(h_.vst->GetGuiSide());
    // Registration on the GUI thread runs the client once at once: not armed yet.
    h_.vst->Application().AddIdleClient(this);
    attached_ = true;
}

void EditingIdleClient::Detach() {
    GuiSideLock guiSide(h_.vst->GetGuiSide());
    // Makes a second Detach, or one without an Attach, do nothing.
    if (attached_)
        h_.vst->Application().RemoveIdleClient(this);
    attached_ = false;
}
