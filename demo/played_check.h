// What the device played, compared with the host's signal: from the first frame of the signal on,
// every frame must be the next one.
#pragma once

#include "sim/devices/device_model.h"

#include <cstdint>

namespace kzx8demo {

struct PlayedCheck {
    uint64_t frames = 0;
    uint64_t errors = 0;
};

// `written` is how many frames of the signal the host wrote; the first two channels are compared.
PlayedCheck checkPlayed(kxsim::devices::Device& device, const kxsim::devices::DeviceRow& row,
                        uint64_t written);

} // namespace kzx8demo
