#include "tests/wine/bridge/server_model.h"

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace bridge {

namespace {

using kxsim::devices::ControlRecord;
using kxsim::devices::ControlReply;
using kxsim::devices::SetupPacket;

constexpr uint8_t kClassToInterface = 0x21;
constexpr uint8_t kClassFromInterface = 0xA1;
constexpr uint8_t kClassToEndpoint = 0x22;
constexpr uint8_t kSetCur = 0x01, kGetCur = 0x81, kGetMin = 0x82, kGetMax = 0x83, kGetRes = 0x84;
constexpr uint8_t kMuteControl = 0x01, kVolumeControl = 0x02;
constexpr uint16_t kSamplingFrequencyControl = 0x0100;

// The feature units of the class model's product in the kernel driver's mixer table.
constexpr uint8_t kFeatureUnits[] = {4, 7, 10};

// In 1/256 dB, as audio class devices give volume: -60 dB to 0 dB in 1 dB steps.
constexpr int16_t kVolumeMinimum = -60 * 256, kVolumeMaximum = 0, kVolumeStep = 256;
constexpr int16_t kVolumeDefault = -10 * 256;

struct FeatureUnits {
    // (unit, channel) -> volume; unit -> mute.
    std::map<std::pair<uint8_t, uint8_t>, int16_t> volume;
    std::map<uint8_t, uint8_t> mute;
};

bool isFeatureUnit(uint8_t unit)
{
    for (uint8_t known : kFeatureUnits)
        if (known == unit)
            return true;
    return false;
}

ControlReply word(int16_t value)
{
    auto bits = static_cast<uint16_t>(value);
    return {kxsim::devices::Handshake::Ack,
            {static_cast<uint8_t>(bits & 0xFF), static_cast<uint8_t>(bits >> 8)}};
}

std::optional<ControlReply> volumeRequest(FeatureUnits& units, const SetupPacket& setup,
                                          std::span<const uint8_t> data)
{
    auto key = std::make_pair(static_cast<uint8_t>(setup.index >> 8),
                              static_cast<uint8_t>(setup.value & 0xFF));
    auto found = units.volume.try_emplace(key, kVolumeDefault).first;
    switch (setup.request) {
    case kSetCur:
        if (data.size() >= 2)
            found->second = static_cast<int16_t>(data[0] | data[1] << 8);
        return ControlReply{};
    case kGetCur:
        return word(found->second);
    case kGetMin:
        return word(kVolumeMinimum);
    case kGetMax:
        return word(kVolumeMaximum);
    case kGetRes:
        return word(kVolumeStep);
    default:
        return std::nullopt;
    }
}

std::optional<ControlReply> muteRequest(FeatureUnits& units, const SetupPacket& setup,
                                        std::span<const uint8_t> data)
{
    uint8_t& mute = units.mute[static_cast<uint8_t>(setup.index >> 8)];
    if (setup.request == kSetCur) {
        if (!data.empty())
            mute = data[0] ? 1 : 0;
        return ControlReply{};
    }
    if (setup.request == kGetCur)
        return ControlReply{kxsim::devices::Handshake::Ack, {mute}};
    return std::nullopt;
}

int16_t volumeOf(const ControlRecord& record)
{
    return record.data.size() >= 2 ? static_cast<int16_t>(record.data[0] | record.data[1] << 8) : 0;
}

uint32_t rateOf(const ControlRecord& record)
{
    return record.data.size() >= 3 ? uint32_t(record.data[0]) | uint32_t(record.data[1]) << 8 |
                                         uint32_t(record.data[2]) << 16
                                   : 0;
}

} // namespace

// Bus side, at DISPATCH_LEVEL; the hook keeps the units' state itself.
void addFeatureUnits(kxsim::devices::Device& device)
{
    auto units = std::make_shared<FeatureUnits>();
    device.controlHook = [units](const SetupPacket& setup,
                                 std::span<const uint8_t> data) -> std::optional<ControlReply> {
        bool classRequest =
            setup.requestType == kClassToInterface || setup.requestType == kClassFromInterface;
        if (!classRequest || !isFeatureUnit(static_cast<uint8_t>(setup.index >> 8)))
            return std::nullopt;
        uint8_t control = static_cast<uint8_t>(setup.value >> 8);
        if (control == kVolumeControl)
            return volumeRequest(*units, setup, data);
        if (control == kMuteControl)
            return muteRequest(*units, setup, data);
        return std::nullopt;
    };
}

// Volumes and mutes only where they changed: the kernel sends the whole mixer again at each
// configuration, with the values it read from the model.
std::vector<std::string> reportRequests(const kxsim::devices::Device& device, size_t from)
{
    std::vector<std::string> lines;
    std::map<std::pair<unsigned, unsigned>, int> volumes;
    std::map<unsigned, unsigned> mutes;
    const std::vector<ControlRecord>& log = device.controlLog();
    char line[128];
    for (size_t i = from; i < log.size(); ++i) {
        const SetupPacket& setup = log[i].setup;
        if (setup.request != kSetCur)
            continue;
        unsigned control = setup.value >> 8, unit = setup.index >> 8;
        if (setup.requestType == kClassToEndpoint && setup.value == kSamplingFrequencyControl) {
            std::snprintf(line, sizeof line, "rate set: endpoint 0x%02X %u Hz", setup.index,
                          rateOf(log[i]));
        } else if (setup.requestType == kClassToInterface && control == kVolumeControl) {
            auto& known =
                volumes.try_emplace({unit, setup.value & 0xFFu}, kVolumeDefault).first->second;
            int value = volumeOf(log[i]);
            if (value == known)
                continue;
            std::snprintf(line, sizeof line, "volume changed: unit %u channel %u from %d to %d",
                          unit, setup.value & 0xFFu, known, value);
            known = value;
        } else if (setup.requestType == kClassToInterface && control == kMuteControl) {
            unsigned value = log[i].data.empty() ? 0u : log[i].data[0];
            unsigned& known = mutes[unit];
            if (value == known)
                continue;
            std::snprintf(line, sizeof line, "mute changed: unit %u to %u", unit, value);
            known = value;
        } else {
            continue;
        }
        lines.emplace_back(line);
    }
    return lines;
}

} // namespace bridge
