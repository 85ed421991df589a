// What reached the device model behind the bridge: the rates set on its endpoints, from its
// control log, and the volumes and mutes that its feature units hold.
#pragma once

#include "sim/devices/device_model.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bridge {

// The model's feature units as they stand, by unit and channel.
using UnitLevels =
    std::map<std::pair<uint8_t, uint8_t>, kxsim::devices::FeatureUnits::ChannelState>;
UnitLevels unitLevels(const kxsim::devices::Device& device);

// One line for each rate set on the device after `from` entries of its control log, in the order
// they arrived, then one for each volume or mute that its units hold now and did not in `before`.
std::vector<std::string> reportRequests(const kxsim::devices::Device& device, size_t from,
                                        const UnitLevels& before);

} // namespace bridge
