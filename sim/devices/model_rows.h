// The rows of the device table that are not probes, each built in a file of its own.
#pragma once

#include "sim/devices/device_model.h"

namespace kxsim::devices {

// An audio class device at full speed with 2 channels out and 2 in, 44.1 and 48 kHz.
DeviceRow classAudioRow();
// A device of the maker's own protocol, with the same kind of streaming interfaces at 24 bits.
DeviceRow vendorProtocolRow();

} // namespace kxsim::devices
