// The whole stack under faults, one seed at a time: the seed draws a model and a list of events
// (hosts coming, going, stalling and dying, rate, mode and mixer changes, an MME client, transfer
// errors, stalls and lost feedback, sleep, unplugging, a failed allocation, a hostile client),
// and the simulator's checks and the sanitizers judge throughout. At the end the faults stop,
// the device is plugged in anew, and a host's audio must be bit-exact and MIDI must come back.
//
// KX_SEED=n runs seed n alone; without it the seeds below run.
#include "tests/system/fault_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace faults;

std::vector<uint64_t> seedsToRun()
{
    if (const char* seed = std::getenv("KX_SEED"))
        return {std::strtoull(seed, nullptr, 10)};
    // The first few, and those that once found a fault of the drivers or of the machine.
    return {1, 2, 3, 4, 5, 6, 7, 8, 447, 590, 606, 1773, 2736, 3746, 5534, 903};
}

class WholeSystemUnderFaults : public ::testing::TestWithParam<uint64_t> {};

TEST_P(WholeSystemUnderFaults, AudioIsBitExactAndMidiPassesOnceTheFaultsStop)
{
    const Scenario scenario = drawScenario(GetParam());
    // Printed first: a sanitizer or the simulator may end the process without a word of ours.
    std::fprintf(stderr, "%s\nreplay: %s\n", scenario.describe().c_str(),
                 replayCommand(scenario.seed).c_str());
    SCOPED_TRACE(scenario.describe() + "\nreplay: " + replayCommand(scenario.seed));
    FaultRun run(scenario);
    ASSERT_TRUE(run.ready()) << run.error();
    run.play();
    Outcome outcome = run.settleAndCheck();
    run.end();
    ASSERT_TRUE(outcome.problem.empty()) << outcome.problem;
    EXPECT_GT(outcome.framesBack + outcome.framesHeard, 30000u);
    EXPECT_EQ(outcome.inputErrors, 0u) << outcome.framesBack << " input frames checked";
    EXPECT_EQ(outcome.positionJumps, 0u);
    EXPECT_EQ(outcome.playedErrors, 0u) << outcome.framesHeard << " played frames checked";
    if (scenario.midi) {
        EXPECT_TRUE(outcome.midiChecked);
        EXPECT_EQ(outcome.midiBack, outcome.midiSent);
    }
}

std::string seedName(const ::testing::TestParamInfo<uint64_t>& seed)
{
    return "seed" + std::to_string(seed.param);
}

INSTANTIATE_TEST_SUITE_P(Seeds, WholeSystemUnderFaults, ::testing::ValuesIn(seedsToRun()),
                         seedName);

// The same seed draws the same scenario; different seeds draw different ones, over every model.
TEST(FaultScenario, IsDrawnFromItsSeedAlone)
{
    EXPECT_EQ(drawScenario(42).describe(), drawScenario(42).describe());
    std::vector<std::string> models;
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        EXPECT_NE(drawScenario(seed).describe(), drawScenario(seed + 1).describe());
        models.push_back(drawScenario(seed).model);
    }
    for (const std::string& model : streamingModels())
        EXPECT_NE(std::count(models.begin(), models.end(), model), 0) << model;
}

} // namespace
