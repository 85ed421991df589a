// The rows that exercise the streaming modes of one direction and the callback-based mode, each
// an audio class device with its own clock, FIFOs and loopback.
#pragma once

#include "sim/devices/device_model.h"

namespace kxsim::devices {

// Isochronous OUT only, 2 channels of 24 bits, at 44.1 and 48 kHz.
DeviceRow outOnlyRow();
// Isochronous IN only, 2 channels of 24 bits, a generated signal on each channel.
DeviceRow inOnlyRow();
// The callback-based product: isochronous OUT and IN, 2 channels of 24 bits, looped back.
DeviceRow callbackRow();
// 0644:800F at high speed: isochronous OUT with explicit feedback, bulk IN, 4 channels each way.
DeviceRow mixedRow();

} // namespace kxsim::devices
