// "Multistage Env": segments from the editor's list, their timing, the
// sustain hold, panel edits while playing, and the list's use count. The
// document side is a fake source that publishes lists as the editor does.
#include "modules/sound/ug_envelope_ms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "testing/module_bench.h"
#include "tests/modules_midi/pin_table.h"

namespace {

using E = ug_envelope_ms;
using Seg = ug_env_seg;

std::unique_ptr<ug_env_seg_pointer> MakeList(const std::vector<Seg>& records) {
    auto array = std::make_unique<Seg[]>(records.size());
    for (size_t i = 0; i < records.size(); ++i)
        array[i] = records[i];
    return std::make_unique<ug_env_seg_pointer>(std::move(array), static_cast<int32_t>(records.size()));
}

class FakeSegments : public env_segment_source {
public:
    ug_env_seg_pointer* AcquireSegmentList() override {
        if (current)
            current->useCount.fetch_add(1);
        return current;
    }
    ug_env_seg_pointer* current = nullptr;
};

// 1000 Hz, so a rate of 10 per second moves 0.01 per sample. The lists
// outlive the module, as the document keeps them while the count is above 0.
struct EnvBench {
    std::vector<std::unique_ptr<ug_env_seg_pointer>> lists;
    FakeSegments source;
    ModuleBench bench{{1000.0f, 50}};
    E& env;
    ug_env_seg_pointer* list = nullptr;
    explicit EnvBench(const std::vector<Seg>& records) : env(bench.Create<E>()) {
        list = Publish(records);
        env.SetSegmentSource(&source);
        bench.SetAudio(E::PN_GATE, 0, 0.0f);
    }
    ug_env_seg_pointer* Publish(const std::vector<Seg>& records) {
        lists.push_back(MakeList(records));
        source.current = lists.back().get();
        return source.current;
    }
    const std::vector<float>& Out() const { return bench.Audio(E::PN_OUT); }
};

// Gate up at 100, down at 600; the output at chosen samples.
TEST(MultistageEnvelope, StagesAndTimings) {
    struct Probe {
        uint32_t t;
        float v;
    };
    struct Case {
        const char* name;
        std::vector<Seg> records;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"attack, decay to sustain, release",
         {{1.0f, 10.0f, Seg::kPlain}, {0.5f, 5.0f, Seg::kSustain}, {0.0f, 2.5f, Seg::kEnd}},
         {{99, 0.0f},
          {149, 0.5f},
          {199, 1.0f},
          {249, 0.75f},
          {299, 0.5f},
          {599, 0.5f},
          {699, 0.25f},
          {799, 0.0f},
          {999, 0.0f}}},
        {"one end record: ramps to it and stays",
         {{0.7f, 10.0f, Seg::kEnd}},
         {{99, 0.0f}, {169, 0.7f}, {599, 0.7f}, {999, 0.7f}}},
        {"rate 0 jumps in one sample; no sustain record releases at once",
         {{1.0f, 0.0f, Seg::kPlain}, {0.0f, 10.0f, Seg::kEnd}},
         {{99, 0.0f}, {100, 1.0f}, {150, 0.5f}, {200, 0.0f}, {599, 0.0f}}},
        {"gate falling before the sustain jumps to the end segment",
         {{1.0f, 1.0f, Seg::kPlain}, {0.5f, 5.0f, Seg::kSustain}, {0.2f, 1.0f, Seg::kEnd}},
         {{599, 0.5f}, {899, 0.2f}, {999, 0.2f}}},
        {"the end segment ramps to its own level",
         {{0.4f, 10.0f, Seg::kSustain}, {0.3f, 1.0f, Seg::kPlain}, {0.6f, 1.0f, Seg::kEnd}, {0.9f, 1.0f, Seg::kPlain}},
         {{139, 0.4f}, {599, 0.4f}, {698, 0.3f}, {999, 0.6f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnvBench b(c.records);
        b.bench.SetAudio(E::PN_GATE, 100, 0.5f);
        b.bench.SetAudio(E::PN_GATE, 600, 0.0f);
        b.bench.Run(1000, 100);
        for (const Probe& p : c.probes)
            EXPECT_NEAR(b.Out()[p.t], p.v, 1e-4f) << "at " << p.t;
    }
}

// Without a document list the editor's default shape plays: 1.0 after
// 0.1 s, then the sustain level 0.8 after another 0.3 s.
TEST(MultistageEnvelope, DefaultShapeWithoutDocument) {
    ModuleBench bench({1000.0f, 50});
    bench.Create<E>();
    bench.SetAudio(E::PN_GATE, 0, 0.0f);
    bench.SetAudio(E::PN_GATE, 100, 0.5f);
    bench.Run(1000, 100);
    const auto& out = bench.Audio(E::PN_OUT);
    EXPECT_NEAR(out[199], 1.0f, 1e-4f);
    EXPECT_NEAR(out[499], 0.8f, 1e-3f);
    EXPECT_EQ(out[999], out[600]);
}

// A static change of "Overall Level" leaves a static output alone until the
// next segment starts; a streaming one scales the held level per sample.
TEST(MultistageEnvelope, OverallLevel) {
    const std::vector<Seg> adsr{{1.0f, 10.0f, Seg::kPlain}, {0.5f, 5.0f, Seg::kSustain}, {0.0f, 2.5f, Seg::kEnd}};
    {
        EnvBench b(adsr);
        b.bench.SetAudio(E::PN_GATE, 100, 0.5f);
        b.bench.SetAudio(E::PN_OVERALL, 400, 0.5f);
        b.bench.SetAudio(E::PN_GATE, 600, 0.0f);
        b.bench.Run(1000, 100);
        EXPECT_NEAR(b.Out()[599], 0.5f, 1e-4f);
        EXPECT_NEAR(b.Out()[600], 0.25f - 0.00125f, 1e-4f); // the release starts scaled by 0.5
    }
    {
        EnvBench b(adsr);
        auto overall = [](uint32_t t) { return 0.5f + 0.5f * std::sin(static_cast<float>(t) * 0.05f); };
        b.bench.SetAudio(E::PN_GATE, 100, 0.5f);
        b.bench.SetAudioStream(E::PN_OVERALL, 350, overall);
        b.bench.Run(600, 100);
        for (uint32_t t : {400u, 450u, 599u})
            EXPECT_NEAR(b.Out()[t], 0.5f * overall(t), 1e-5f) << t;
    }
}

// A panel edit while the sustain is held moves to the new level at the new
// rate; the old list is given back (use count 0), the new one held.
TEST(MultistageEnvelope, EditWhileHeld) {
    EnvBench b({{1.0f, 10.0f, Seg::kPlain}, {0.5f, 5.0f, Seg::kSustain}, {0.0f, 2.5f, Seg::kEnd}});
    b.bench.SetAudio(E::PN_GATE, 100, 0.5f);
    b.bench.Run(500, 100);
    EXPECT_EQ(b.list->useCount.load(), 1);
    ug_env_seg_pointer* edited =
        b.Publish({{1.0f, 10.0f, Seg::kPlain}, {0.8f, 5.0f, Seg::kSustain}, {0.0f, 2.5f, Seg::kEnd}});
    b.env.PostUiNotify(E::kSegmentsEdited, 0);
    b.bench.Run(500, 100);
    EXPECT_EQ(b.list->useCount.load(), 0);
    EXPECT_EQ(edited->useCount.load(), 1);
    const auto& out = b.Out();
    EXPECT_NEAR(out[499], 0.5f, 1e-4f);
    EXPECT_NEAR(out[500], 0.5f + 0.005f, 1e-4f); // the edit arrives with the next host block
    EXPECT_NEAR(out[559], 0.8f, 1e-4f);
    EXPECT_NEAR(out[999], 0.8f, 1e-4f);
    // An edit that shortens the list while idle past its end does not read
    // past the new end.
    b.Publish({{0.3f, 10.0f, Seg::kEnd}});
    b.bench.SetAudio(E::PN_GATE, 1000, 0.0f);
    b.bench.Run(1000, 100);
    b.env.PostUiNotify(E::kSegmentsEdited, 0);
    b.bench.Run(500, 100);
    EXPECT_EQ(b.env.EndSegmentIndex(), 0);
    EXPECT_EQ(edited->useCount.load(), 0);
}

// A list without an end record ends with its last record.
TEST(MultistageEnvelope, ListWithoutEndRecord) {
    EnvBench b({{0.6f, 10.0f, Seg::kPlain}, {0.4f, 10.0f, Seg::kPlain}});
    b.bench.SetAudio(E::PN_GATE, 100, 0.5f);
    b.bench.Run(500, 100);
    EXPECT_EQ(b.env.EndSegmentIndex(), 1);
    EXPECT_EQ(b.env.SustainSegment(), 1);
    EXPECT_NEAR(b.Out()[499], 0.4f, 1e-4f);
}

// Pin indices are stored in projects.
TEST(MultistageEnvelope, Pins) {
    E env;
    const std::vector<ListedPin> want{
        {u"Gate", 0, DT_AUDIO, u"1", u"", IO_NON_LINEAR},
        {u"Overall Level", 0, DT_AUDIO, u"10", u"", IO_NON_LINEAR},
        {u"Signal Out", 1, DT_AUDIO, u"0", u"", 0},
        {u"Ignore Program Change", 0, DT_BOOL, u"0", u"", IO_MINIMISED},
    };
    EXPECT_EQ(ListedPins(env), want);
}

} // namespace
