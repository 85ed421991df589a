#include "sim/devices/feature_units.h"

#include <algorithm>

namespace kxsim::devices {

namespace {
constexpr uint8_t kClassSpecificInterface = 0x24;
constexpr uint8_t kFeatureUnitSubtype = 0x06;
constexpr uint8_t kControlBytes = 1;
constexpr uint8_t kMuteBit = 0x01;
constexpr uint8_t kVolumeBit = 0x02;

constexpr uint8_t kSetCur = 0x01;
constexpr uint8_t kGetCur = 0x81;
constexpr uint8_t kGetMin = 0x82;
constexpr uint8_t kGetMax = 0x83;
constexpr uint8_t kGetRes = 0x84;
constexpr uint8_t kMuteControl = 0x01;
constexpr uint8_t kVolumeControl = 0x02;
constexpr uint16_t kMuteBytes = 1;
constexpr uint16_t kVolumeBytes = 2;

std::vector<uint8_t> littleEndian(int16_t value)
{
    auto bits = static_cast<uint16_t>(value);
    return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8)};
}
} // namespace

void appendFeatureUnitDescriptor(std::vector<uint8_t>& bytes, const FeatureUnitRow& unit)
{
    auto length = static_cast<uint8_t>(7 + (unit.channels + 1) * kControlBytes);
    bytes.insert(bytes.end(), {length, kClassSpecificInterface, kFeatureUnitSubtype, unit.id,
                               unit.source, kControlBytes});
    bytes.insert(bytes.end(), unit.channels + 1u, kMuteBit | kVolumeBit);
    bytes.push_back(0); // no name string
}

FeatureUnits::FeatureUnits(const FeatureUnitSide& side) : mSide(side)
{
    for (const FeatureUnitRow& unit : mSide.units) {
        for (uint8_t channel = 0; channel <= unit.channels; ++channel)
            mControls[{unit.id, channel}] = {mSide.startVolume, false};
    }
}

bool FeatureUnits::request(uint8_t request, bool in, uint16_t value, uint16_t index,
                           uint16_t length, std::span<const uint8_t> data,
                           std::vector<uint8_t>& reply)
{
    if ((index & 0xFF) != mSide.interfaceNumber)
        return false;
    auto found = mControls.find({static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(value)});
    if (found == mControls.end())
        return false;
    switch (value >> 8) {
    case kVolumeControl:
        return volumeRequest(found->second, request, in, length, data, reply);
    case kMuteControl:
        return muteRequest(found->second, request, in, length, data, reply);
    default:
        return false;
    }
}

// A volume outside the range is taken as the nearest end of it, as a codec's register would.
bool FeatureUnits::volumeRequest(ChannelState& control, uint8_t request, bool in, uint16_t length,
                                 std::span<const uint8_t> data, std::vector<uint8_t>& reply) const
{
    if (request == kSetCur && !in && length == kVolumeBytes && data.size() == kVolumeBytes) {
        auto volume = static_cast<int16_t>(data[0] | data[1] << 8);
        control.volume = std::clamp(volume, mSide.minimum, mSide.maximum);
        return true;
    }
    std::optional<int16_t> answer = volumeAttribute(control, request);
    if (!in || length < kVolumeBytes || !answer)
        return false;
    reply = littleEndian(*answer);
    return true;
}

std::optional<int16_t> FeatureUnits::volumeAttribute(const ChannelState& control,
                                                     uint8_t request) const
{
    switch (request) {
    case kGetCur:
        return control.volume;
    case kGetMin:
        return mSide.minimum;
    case kGetMax:
        return mSide.maximum;
    case kGetRes:
        return mSide.resolution;
    default:
        return std::nullopt;
    }
}

// Mute has only a current value.
bool FeatureUnits::muteRequest(ChannelState& control, uint8_t request, bool in, uint16_t length,
                               std::span<const uint8_t> data, std::vector<uint8_t>& reply) const
{
    if (request == kSetCur && !in && length == kMuteBytes && data.size() == kMuteBytes) {
        control.muted = data[0] != 0;
        return true;
    }
    if (request == kGetCur && in && length >= kMuteBytes) {
        reply = {static_cast<uint8_t>(control.muted)};
        return true;
    }
    return false;
}

std::optional<FeatureUnits::ChannelState> FeatureUnits::state(uint8_t unit, uint8_t channel) const
{
    auto found = mControls.find({unit, channel});
    if (found == mControls.end())
        return std::nullopt;
    return found->second;
}

} // namespace kxsim::devices
