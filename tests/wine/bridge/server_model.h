// The device model behind the bridge: the class-compliant model, with the feature units that the
// kernel driver's mixer table names for its product answering volume and mute, and the report of
// what reached it.
#pragma once

#include "sim/devices/device_model.h"

#include <string>
#include <vector>

namespace bridge {

// Volume (range and current value per unit and channel) and mute of the feature units, kept
// in the model's control hook. Every other request goes to the model as it stands.
void addFeatureUnits(kxsim::devices::Device& device);

// One line for each rate set on the device after `from` entries of its control log, and for each
// volume or mute that changed, in the order they arrived.
std::vector<std::string> reportRequests(const kxsim::devices::Device& device, size_t from);

} // namespace bridge
