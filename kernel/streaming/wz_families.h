// The products whose small-family pipes differ from the default: packet formats, IN formats and
// the one product with a codec parameter block.
#pragma once

#include "shared/usb_id.h"

// At high speed: one MIDI port per packet, with the wide frame table.
inline constexpr UsbId kWzOnePortDevices[] = {
    {0x15E4, 0x0071}, {0x15E4, 0x002C}, {0x15E4, 0x0079}, {0x15E4, 0x0026}, {0x15E4, 0x0075},
};
// At high speed: MIDI in plain bulk packets.
inline constexpr UsbId kWzBulkSenderDevice{0x09E8, 0x207F};
inline constexpr UsbId kWzCodecDevice{0x1346, 0x100A};

// IN formats other than the default 9-byte packet.
inline constexpr UsbId kWzLx50Devices[] = {{0x0644, 0x8040}, {0x0644, 0x8041}};
inline constexpr UsbId kWzFormatBDevices[] = {
    {0x0644, 0x800E}, {0x0644, 0x8021}, {0x0644, 0x800F}, {0x0644, 0x8020}, {0x0644, 0x8017},
    {0x0644, 0x8030}, {0x0644, 0x8034}, {0x0644, 0x8035}, {0x0644, 0x8025}, {0x0A4A, 0x0014},
    {0x1210, 0x001A}, {0x1210, 0x0018}, {0x1210, 0x0019},
};
inline constexpr UsbId kWzFormatCDevice{0x0A4A, 0xD064};
