// WbAudioMaster::ProcessBlock over graphs of many small modules: all
// streaming, all streaming with a value event per module and block, and all
// asleep. Reports the time per module per sample and the heap allocations
// per host block (every allocation of the process is counted).
//
// BM_EventFlood: a host block's worth of MIDI (1k, 4k, 10k events spread
// over 512 samples, in time order or shuffled) posted to one processor and
// taken off its list again, as a flood from the host reaches a module.
//
//   wb_bench_engine [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "catalogue/interface_object.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "engine/wb_audio_master.h"
#include "testing/test_dsp_application.h"

namespace {
std::atomic<long> g_allocations{0};
}

// Replacements that count every allocation. Kept out of line so the compiler
// does not pair an inlined malloc with an inlined free across them.
[[gnu::noinline]] void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new(std::size_t n, std::align_val_t a) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t align = static_cast<std::size_t>(a);
    if (void* p = std::aligned_alloc(align, (n + align - 1) / align * align))
        return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new[](std::size_t n, std::align_val_t a) { return ::operator new(n, a); }
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::align_val_t a) noexcept { ::operator delete(p, a); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept { ::operator delete(p, a); }
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept { ::operator delete(p, a); }

namespace {

// Streams a ramp, or a constant once `still` is set.
class Source : public ug_base {
public:
    Source() { SetProcessFunction(&Source::Run); }
    ug_base* Create() override { return new Source(); }
    void ListPins(PlugDescriptionList& list) override {
        list.push_back(new InterfaceObject(nullptr, PinValueType::SampleBlockPointer, u"Out", 1, DT_AUDIO, u"", u"", 0,
                                           u"", reinterpret_cast<USampBlock**>(&out)));
    }
    int Open() override {
        int r = ug_base::Open();
        GetPlug(0)->TransmitState(0, still ? ST_STATIC : ST_RUN);
        if (still)
            SetProcessFunction(&ug_base::SleepWhenIdle);
        return r;
    }
    void Run(int offset, int count) noexcept {
        for (int i = 0; i < count; ++i)
            out[offset + i] = phase += 0.001f;
    }
    float* out = nullptr;
    float phase = 0.0f;
    bool still = false;
};

// out = in * gain; follows its input's stream state and sleeps when static.
class Gain : public ug_base {
public:
    Gain() { SetProcessFunction(&Gain::Stream); }
    ug_base* Create() override { return new Gain(); }
    void ListPins(PlugDescriptionList& list) override {
        list.push_back(new InterfaceObject(nullptr, PinValueType::SampleBlockPointer, u"In", 0, DT_AUDIO, u"0", u"", 0,
                                           u"", reinterpret_cast<USampBlock**>(&in)));
        list.push_back(new InterfaceObject(&gain, PinValueType::Float, u"Gain", 0, DT_FLOAT, u"1", u"", 0));
        list.push_back(new InterfaceObject(nullptr, PinValueType::SampleBlockPointer, u"Out", 1, DT_AUDIO, u"", u"", 0,
                                           u"", reinterpret_cast<USampBlock**>(&out)));
    }
    void OnPlugStateChange(timestamp_t time, connector*, state_type s) override {
        if (GetPlug(0)->GetState() == ST_RUN) {
            GetPlug(2)->TransmitState(time, ST_RUN);
            SetProcessFunction(&Gain::Stream);
        } else if (s == ST_STATIC && GetPlug(0)->GetState() != ST_RUN) {
            GetPlug(2)->TransmitState(time, ST_STATIC);
            ResetStaticCountdown();
            SetProcessFunction(&Gain::Static);
        }
    }
    void Stream(int offset, int count) noexcept {
        const float* i = in + offset;
        float* o = out + offset;
        const float g = gain;
        for (int k = 0; k < count; ++k)
            o[k] = i[k] * g;
    }
    void Static(int offset, int count) noexcept {
        Stream(offset, count);
        CountdownStatic(count);
    }
    float* in = nullptr;
    float* out = nullptr;
    float gain = 1.0f;
};

// Sends a new gain value to every module once per host block.
class Automator : public ug_base {
public:
    Automator() { SetProcessFunction(&Automator::Run); }
    ug_base* Create() override { return new Automator(); }
    void Run(int, int) noexcept {
        if (GetClock() == AudioMaster()->BlockStart()) {
            value = value == 1.0f ? 0.5f : 1.0f;
            for (Gain* g : targets)
                g->PostPinData(GetClock() + 7, 1, DT_FLOAT, &value, 4);
        }
    }
    std::vector<Gain*> targets;
    float value = 1.0f;
};

enum class Load { Streaming, StreamingWithEvents, Sleeping };

struct Graph {
    Graph(int modules, int hostBlock, Load load) : master(&app) {
        master.SetSubBlockSize(WbAudioMaster::ChooseSubBlockSize(hostBlock));
        root = std::make_unique<ug_container>();
        root->SetAudioMaster(&master);
        auto* src = Add(new Source(), 1000000);
        src->still = load == Load::Sleeping;
        UPlug* prev = src->GetPlug(0);
        Automator* automator = nullptr;
        if (load == Load::StreamingWithEvents)
            automator = Add(new Automator(), 2000000);
        for (int i = 0; i < modules; ++i) {
            auto* g = Add(new Gain(), modules - i);
            ug_base::ConnectPlugs(prev, g->GetPlug(0));
            g->GetPlug(1)->SetValueText(u"1"); // an unconnected value input gets its hidden source
            prev = g->GetPlug(2);
            if (automator)
                automator->targets.push_back(g);
        }
        // The hidden sources of the gain inputs live on the container's IO
        // module, which announces their values at the start: it runs first,
        // as the graph builder sorts a module ahead of what it feeds.
        root->GetIoModule()->SetSortOrder(3000000);
        master.AttachRootContainer(root.get());
        master.SetRunning(true);
    }
    ~Graph() { root.reset(); }

    template <typename T>
    T* Add(T* m, int32_t sortOrder) {
        root->AddModule(m);
        m->SetSortOrder(sortOrder);
        master.RegisterWithNewHandle(m);
        m->CreatePlugsFromPinList();
        m->OnPlugsCreated();
        return m;
    }

    TestDspApplication app;
    WbAudioMaster master;
    std::unique_ptr<ug_container> root;
};

void ProcessBlock(benchmark::State& state, Load load) {
    const int modules = static_cast<int>(state.range(0));
    const int hostBlock = static_cast<int>(state.range(1));
    Graph graph(modules, hostBlock, load);
    for (int i = 0; i < 50; ++i) { // warm up: pools grow, modules settle or fall asleep
        graph.master.ServiceQueues();
        graph.master.ProcessBlock(hostBlock);
    }
    const long before = g_allocations.load();
    for (auto _ : state)
        graph.master.ProcessBlock(hostBlock);
    const long allocations = g_allocations.load() - before;
    state.counters["allocs_per_block"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
    state.counters["time_per_module_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * modules * hostBlock,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["active"] = 0;
    for (EventProcessor* p = graph.master.FirstActiveProcessor(); p; p = p->NextProcessor())
        state.counters["active"] += 1;
}

void BM_ProcessBlock_Streaming(benchmark::State& s) { ProcessBlock(s, Load::Streaming); }
void BM_ProcessBlock_StreamingWithEvents(benchmark::State& s) { ProcessBlock(s, Load::StreamingWithEvents); }
void BM_ProcessBlock_Sleeping(benchmark::State& s) { ProcessBlock(s, Load::Sleeping); }

// Takes its events off the list in order, as the sub-block loop does.
class FloodTarget : public EventProcessor {
public:
    using EventProcessor::EventProcessor;
    void TakeAll() {
        while (WirebloomEvent* e = events_.PopHead())
            DeleteEvent(e);
    }
};

void BM_EventFlood(benchmark::State& state) {
    const auto count = static_cast<uint32_t>(state.range(0));
    const bool shuffled = state.range(1) != 0;
    TestDspApplication app;
    WbAudioMaster master(&app);
    master.Pool().Reserve(count);
    std::vector<uint32_t> offsets(count);
    for (uint32_t i = 0; i < count; ++i)
        offsets[i] = static_cast<uint32_t>(static_cast<uint64_t>(i) * 512 / count);
    if (shuffled)
        std::shuffle(offsets.begin(), offsets.end(), std::mt19937(7));
    FloodTarget processor(&master);
    timestamp_t blockStart = 0;
    for (auto _ : state) {
        for (uint32_t offset : offsets)
            processor.AddEvent(master.MakeEvent(blockStart + offset, UET_EVENT_MIDI));
        benchmark::DoNotOptimize(processor.Events().Tail());
        processor.TakeAll();
        blockStart += 512;
        processor.SetClock(blockStart);
    }
    state.counters["ns_per_event"] = benchmark::Counter(static_cast<double>(state.iterations()) * count,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_EventFlood)
    ->ArgNames({"events", "shuffled"})
    ->Args({1000, 0})
    ->Args({4000, 0})
    ->Args({10000, 0})
    ->Args({1000, 1})
    ->Args({4000, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_ProcessBlock_Streaming)->Args({100, 512})->Args({1000, 512})->Args({1000, 64});
BENCHMARK(BM_ProcessBlock_StreamingWithEvents)->Args({100, 512})->Args({1000, 512});
BENCHMARK(BM_ProcessBlock_Sleeping)->Args({100, 512})->Args({1000, 512})->Args({1000, 64});

} // namespace

BENCHMARK_MAIN();
