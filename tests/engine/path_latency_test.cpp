// The delay a graph puts on a module's output: module latencies add up along
// a wire path, the slowest path counts, modules after it do not, and a loop
// ends the walk.
#include "engine/path_latency.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "engine/ug_base.h"
#include "engine/uplug.h"

namespace {

class Stage : public ug_base {
public:
    explicit Stage(int32_t latency) : latency_(latency) {
        AddPlug(new UPlug(this, 0, DT_AUDIO));
        AddPlug(new UPlug(this, 1, DT_AUDIO));
    }
    ug_base* Create() override { return new Stage(latency_); }
    int32_t GetLatency() const override { return latency_; }

private:
    int32_t latency_;
};

TEST(PathLatency, SlowestPathOfSummedLatencies) {
    struct Case {
        const char* name;
        std::vector<int32_t> latencies;
        std::vector<std::pair<int, int>> wires; // from, to
        int sink;
        int32_t want;
    };
    const Case cases[] = {
        {"alone", {7}, {}, 0, 7},
        {"a chain adds up", {32, 0, 32}, {{0, 1}, {1, 2}}, 2, 64},
        {"the slowest branch", {32, 64, 5}, {{0, 2}, {1, 2}}, 2, 69},
        {"a module after the sink", {0, 32}, {{0, 1}}, 0, 0},
        {"a loop", {32, 16}, {{0, 1}, {1, 0}}, 1, 48},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<Stage>> stages;
        for (int32_t latency : c.latencies)
            stages.push_back(std::make_unique<Stage>(latency));
        for (const auto& [from, to] : c.wires)
            new connector(stages[static_cast<size_t>(from)]->Plugs()[1], stages[static_cast<size_t>(to)]->Plugs()[0]);
        EXPECT_EQ(PathLatency(*stages[static_cast<size_t>(c.sink)]), c.want) << c.name;
        // Connectors go with their modules: the plugs' lists are emptied
        // before any module is destroyed.
        for (auto& stage : stages) {
            for (UPlug* plug : stage->Plugs()) {
                while (!plug->connectors.empty())
                    delete plug->connectors.back();
            }
        }
    }
}

} // namespace
