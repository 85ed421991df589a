// Products that several steps of the device object's configuration, start and format change test
// by name. Lists used by one step only stay beside that step.
#pragma once

#include "shared/usb_id.h"

namespace Products {
inline constexpr UsbId kLx20{0x0644, 0x8020};
inline constexpr UsbId kLx30{0x0644, 0x8035};
inline constexpr UsbId kLx50{0x0644, 0x8041};
inline constexpr UsbId kClockSourceDevice{0x0DBA, 0x1000};
inline constexpr UsbId kBigEndianDevice{0x0DBA, 0x3000};
inline constexpr UsbId kClockRegisterDevice{0x0926, 0x0100};
inline constexpr UsbId kWaitingStarter{0x0A4E, 0x4040};
inline constexpr UsbId kPhonoDevice{0x0A4A, 0x5B01};
inline constexpr UsbId kVendorRequestDevice{0x0CCD, 0x0014};
inline constexpr UsbId kUnconfiguredOnReset{0x1654, 0x0104};

// Three bytes per sample sent high, low, mid, when they stream one channel.
inline constexpr UsbId kHighLowMidDevices[] = {
    {0x0A4E, 0x4040},
    {0x0A4E, 0x2040},
    {0x133E, 0x6000},
};
// The rate is sent to them at every configuration.
inline constexpr UsbId kRateAtConfiguration[] = {
    {0x0A4E, 0x4040},
    {0x133E, 0x6000},
    {0x133E, 0x0815},
    {0x133E, 0x0816},
};
// Streamed on interface 1, alternate 1, whatever the negotiation chose.
inline constexpr UsbId kFixedInputAlternate[] = {
    {0x15E4, 0x0070}, {0x15E4, 0x0079}, {0x15E4, 0x0026}, {0x15E4, 0x0071},
    {0x15E4, 0x002C}, {0x15E4, 0x0075}, {0x15E4, 0x0074}, {0x15E4, 0x0078},
    {0x15E4, 0x0040}, {0x09E8, 0x0010}, {0x0763, 0x4002}, {0x09E8, 0x207F},
};
} // namespace Products
