/*
 * Turns a seed into a scenario: a model, then 8 to 20 events whose kinds follow the weights in one
 * table. All random numbers come from one engine in a fixed order, so adding, removing or
 * reordering draws, table rows or models changes what an existing seed plays. describe() and
 * replayCommand() give the text that identifies a run and repeats it.
 */
#include "tests/system/fault_scenario.h"

#include <cstdio>

namespace faults {

namespace {

struct KindRow {
    EventKind kind;
    const char* name;
    uint32_t weight;
    uint32_t lowest, highest; // the argument's range
};

// How often each event comes, and its argument.
constexpr KindRow kKinds[] = {
    {EventKind::HostStart, "host-start", 10, 0, 1},
    {EventKind::HostStop, "host-stop", 5, 0, 1},
    {EventKind::HostStall, "host-stall", 4, 20, 250},
    {EventKind::HostDie, "host-die", 3, 0, 1},
    {EventKind::ClientStart, "client-start", 3, 0, 0},
    {EventKind::ClientDie, "client-die", 3, 0, 0},
    {EventKind::RateChange, "rate", 4, 0, 3},
    {EventKind::ModeChange, "mode", 4, 1, 6},
    {EventKind::MixerChange, "mixer", 3, 0, 0},
    {EventKind::MmeCome, "mme-come", 4, 0, 0},
    {EventKind::MmeGo, "mme-go", 3, 0, 0},
    {EventKind::TransferErrors, "transfer-errors", 5, 1, 60},
    {EventKind::EndpointStall, "stall", 3, 0, 0},
    {EventKind::LostFeedback, "lost-feedback", 2, 30, 90},
    {EventKind::SleepWake, "sleep-wake", 2, 50, 400},
    {EventKind::Replug, "replug", 2, 0, 0},
    {EventKind::FailAllocation, "fail-allocation", 3, 1, 3000},
    {EventKind::Hostile, "hostile", 5, 0, 0xFFFF},
    {EventKind::Midi, "midi", 4, 0, 0},
};

// drawEvent uses the drawn argument as an index here, so the RateChange range of 0 to 3 must match
// these four entries.
constexpr uint32_t kRates[] = {44100, 48000, 88200, 96000};

const KindRow& rowOf(EventKind kind)
{
    for (const KindRow& row : kKinds)
        if (row.kind == kind)
            return row;
    return kKinds[0];
}

// Both ends are included. The standard leaves the distribution's algorithm to the library, so a
// seed is sure to replay exactly only with the same one.
uint32_t draw(std::mt19937_64& random, uint32_t lowest, uint32_t highest)
{
    return std::uniform_int_distribution<uint32_t>(lowest, highest)(random);
}

Event drawEvent(std::mt19937_64& random)
{
    uint32_t total = 0;
    for (const KindRow& row : kKinds)
        total += row.weight;
    // The weights add up to 72. A draw of 12 passes host-start, which takes 10, and the remaining
    // 2 falls within host-stop's 5.
    uint32_t at = draw(random, 0, total - 1);
    const KindRow* chosen = &kKinds[0];
    for (const KindRow& row : kKinds) {
        if (at < row.weight) {
            chosen = &row;
            break;
        }
        at -= row.weight;
    }
    Event event{chosen->kind, draw(random, chosen->lowest, chosen->highest)};
    if (event.kind == EventKind::RateChange)
        event.argument = kRates[event.argument];
    event.pick = draw(random, 0, 0xFFFF);
    event.waitMs = draw(random, 10, 250);
    return event;
}

} // namespace

const std::vector<std::string>& streamingModels()
{
    static const std::vector<std::string> models = {
        "class", "vendor", "bulk", "bulk-wide", "q48", "out-only", "in-only", "callback", "mixed"};
    return models;
}

Scenario drawScenario(uint64_t seed)
{
    // The multiplier is odd, so the product modulo 2^64 keeps different seeds different; seed 0
    // gives the engine 1.
    std::mt19937_64 random(seed * 0x9E3779B97F4A7C15ull + 1);
    Scenario scenario;
    scenario.seed = seed;
    const auto& models = streamingModels();
    scenario.model = models[draw(random, 0, uint32_t(models.size() - 1))];
    scenario.midi = scenario.model == "class";
    uint32_t count = draw(random, 8, 20);
    for (uint32_t i = 0; i < count; ++i)
        scenario.events.push_back(drawEvent(random));
    return scenario;
}

std::string Scenario::describe() const
{
    std::string text = "seed " + std::to_string(seed) + ", model " + model +
                       (midi ? " with MIDI" : "") + ", events:";
    for (const Event& event : events) {
        // The longest entry, with a 15-character name and three 10-digit numbers, takes 52
        // characters, so none is cut short.
        char line[96];
        std::snprintf(line, sizeof line, " %s(%u,%u)+%ums", rowOf(event.kind).name, event.argument,
                      event.pick, event.waitMs);
        text += line;
    }
    return text;
}

std::string replayCommand(uint64_t seed)
{
    return "KX_SEED=" + std::to_string(seed) +
           " build/debug/system_tests --gtest_filter='Seeds/WholeSystemUnderFaults.*'";
}

} // namespace faults
