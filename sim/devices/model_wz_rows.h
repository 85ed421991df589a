// Devices of the small families as far as their MIDI and control pipes go: one vendor interface
// with an OUT and an IN pipe, under the product id that chooses the packet formats. They record
// every packet that crosses those pipes; MIDI in is what a test puts into the IN endpoint's FIFO.
#pragma once

#include "sim/devices/device_model.h"

namespace kxsim::devices {

inline constexpr uint8_t kWzOutEndpoint = 0x02;
inline constexpr uint8_t kWzInEndpoint = 0x81;

// Interrupt pipes of 64 bytes, or bulk pipes of the bus's bulk packet size.
DeviceRow wzRow(std::string_view name, uint16_t vendor, uint16_t product, Speed speed,
                bool bulkPipes, uint8_t outEndpoint = kWzOutEndpoint);

// A whole device of a small family at full speed: the vendor-protocol audio model under the
// family's id, so that it configures and streams. Its MIDI pipes are a pair of interrupt pipes on
// the OUT streaming alternate, beside a vendor interface 3 that the MIDI child stands for.
inline constexpr uint8_t kWzMidiInterface = 3;
DeviceRow wzAudioRow(std::string_view name, uint16_t vendor, uint16_t product);

} // namespace kxsim::devices
