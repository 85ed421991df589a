#include "tests/wine/bridge/server_model.h"

#include <cstdio>

namespace bridge {

namespace {

using kxsim::devices::ControlRecord;
using kxsim::devices::SetupPacket;

constexpr uint8_t kClassToEndpoint = 0x22;
constexpr uint8_t kSetCur = 0x01;
constexpr uint16_t kSamplingFrequencyControl = 0x0100;

uint32_t rateOf(const ControlRecord& record)
{
    return record.data.size() >= 3 ? uint32_t(record.data[0]) | uint32_t(record.data[1]) << 8 |
                                         uint32_t(record.data[2]) << 16
                                   : 0;
}

void reportRates(const kxsim::devices::Device& device, size_t from, std::vector<std::string>& lines)
{
    const std::vector<ControlRecord>& log = device.controlLog();
    char line[128];
    for (size_t i = from; i < log.size(); ++i) {
        const SetupPacket& setup = log[i].setup;
        if (setup.request != kSetCur || setup.requestType != kClassToEndpoint ||
            setup.value != kSamplingFrequencyControl)
            continue;
        std::snprintf(line, sizeof line, "rate set: endpoint 0x%02X %u Hz", setup.index,
                      rateOf(log[i]));
        lines.emplace_back(line);
    }
}

} // namespace

UnitLevels unitLevels(const kxsim::devices::Device& device)
{
    UnitLevels levels;
    const kxsim::devices::FeatureUnits* units = device.featureUnits();
    for (const auto& unit : device.row().featureUnits.units) {
        for (uint8_t channel = 0; units && channel <= unit.channels; ++channel) {
            if (auto state = units->state(unit.id, channel))
                levels[{unit.id, channel}] = *state;
        }
    }
    return levels;
}

// The kernel sends the whole mixer again at each configuration, with the values it read from the
// model, so only what the units hold differently tells a change.
std::vector<std::string> reportRequests(const kxsim::devices::Device& device, size_t from,
                                        const UnitLevels& before)
{
    std::vector<std::string> lines;
    reportRates(device, from, lines);
    char line[128];
    for (const auto& [control, now] : unitLevels(device)) {
        auto found = before.find(control);
        if (found == before.end())
            continue;
        auto [unit, channel] = control;
        if (now.volume != found->second.volume) {
            std::snprintf(line, sizeof line, "volume changed: unit %u channel %u from %d to %d",
                          unit, channel, found->second.volume, now.volume);
            lines.emplace_back(line);
        }
        if (now.muted != found->second.muted) {
            std::snprintf(line, sizeof line, "mute changed: unit %u channel %u to %d", unit,
                          channel, now.muted ? 1 : 0);
            lines.emplace_back(line);
        }
    }
    return lines;
}

} // namespace bridge
