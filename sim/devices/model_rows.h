// The rows of the device table that are not probes, each built in a file of its own.
#pragma once

#include "sim/devices/device_model.h"

namespace kxsim::devices {

// An audio class device at full speed with 2 channels out and 2 in, 44.1 and 48 kHz.
DeviceRow classAudioRow();
// The same device with a MIDI streaming interface whose bulk endpoints loop back.
inline constexpr uint8_t kClassMidiOutEndpoint = 0x03;
inline constexpr uint8_t kClassMidiInEndpoint = 0x83;
DeviceRow classMidiRow();
// A device of the maker's own protocol, with the same kind of streaming interfaces at 24 bits.
DeviceRow vendorProtocolRow();

// Bulk-streaming devices at high speed: 8 bit-transposed channels each way (0A4A:FFDB); 8 out
// and up to 32 in, the inputs in 16-bit lanes beyond 16 (0A4A:0003); plain sample blocks of 32,
// 16 or 8 channels by the rate, up to 192 kHz (0A4A:D064).
DeviceRow bulkRow();
DeviceRow bulkWideRow();
DeviceRow q48Row();

// The LX50 at high speed, its switches at power-on as given: the button released and the
// 4-channel output layout unless told otherwise. Six host channels each way; the wire carries
// 2, 4 or 6 of them by the layout.
inline constexpr uint8_t kLx50ButtonReleased = 0x02;
inline constexpr uint8_t kLx50SixOutputs = 0x08;
inline constexpr uint8_t kLx50StereoMix = 0x10;
DeviceRow lx50Row(std::string_view name = "lx50", uint8_t switches = kLx50ButtonReleased);

} // namespace kxsim::devices
